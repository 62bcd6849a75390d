// Stroker set-up and output paths: the pen form from the element transform,
// the curve tolerance, the bounds margins and the emitter each clip and
// classification selects, the pen polygon and its arcs, region clips, the
// stroke step read from a Path element object, and every allocation failure.
#include "model/model.h"
#include "scan/scan.h"
#include "stroke/stroker.h"
#include "stroke_support.h"

namespace stroketest {
namespace {

// Checks the stroker from the inside out: the plain tests call one helper at a time with values
// small enough to work out by hand, while the fixture tests run whole strokes and decode the
// records they leave behind. Records() is the link between the two halves of a comparison. It is
// read after one stroke and again after the next, and the tests count on the second read holding
// just the newer output. Strokers, clips and paths built here come from ctx and are destroyed by
// the test that made them, because the last test compares the number of outstanding blocks.
class StrokeSetupTest : public StrokeTest {};

TEST(StrokePenShape, TransformsGiveCircularOrEllipticalPens) {
  struct Case {
    AffineMatrix m;
    int ok;
    uint32_t kind;
    float scale;       // circular pens
    float half_width;  // w for thickness 2
    float f;           // f for thickness 2
    const char* why;
  };
  const Case cases[] = {
      {{1, 0, 0, 1, 0, 0}, 1, PEN_CIRCULAR, 1, 1, 1, "identity"},
      {{0, 3, -3, 0, 0, 0}, 1, PEN_CIRCULAR, 3, 3, -1, "quarter turn: axes swapped, D < 0"},
      {{2, 0, 0, 0, 0, 0}, 1, PEN_CIRCULAR, 2, 2, 1, "m22 = 0 repaired to a scale of 2"},
      {{0, 0, 0, 5, 0, 0}, 1, PEN_CIRCULAR, 5, 5, 1, "m11 = 0 repaired from the second row"},
      {{0.6f, 0.8f, -0.8f, 0.6f, 0, 0}, 1, PEN_ELLIPTICAL, 1, 1, 1, "rotation"},
      {{2, 0, 0, 1, 0, 0}, 1, PEN_ELLIPTICAL, 1, 2, 1, "non-uniform scale"},
      {{1, 1, 1, 1, 0, 0}, 0, 0, 0, 0, 0, "singular with both diagonal terms"},
      {{1e20f, 0, 0, 1e20f, 0, 0}, 0, 0, 0, 0, 0, "D * D * f beyond 1e38"},
      {{NAN, 0, 0, 1, 0, 0}, 0, 0, 0, 0, 0, "NaN term"},
  };
  for (const Case& c : cases) {
    Stroker s{};
    // PreparePenShape takes the matrix by pointer and may write to it, so the const table row is
    // copied first.
    AffineMatrix m = c.m;
    ASSERT_EQ(PreparePenShape(&m, 2.0f, &s), c.ok) << c.why;
    // A rejected pen has no meaningful outputs; the zeros in those rows are fillers and are not
    // compared.
    if (!c.ok) continue;
    EXPECT_EQ(s.PenKind, c.kind) << c.why;
    // Scale is defined here for circular pens alone, so the 1 in the elliptical rows is never
    // checked.
    if (c.kind == PEN_CIRCULAR) {
      EXPECT_FLOAT_EQ(s.Scale, c.scale) << c.why;
    }
    EXPECT_FLOAT_EQ(s.HalfWidth, c.half_width) << c.why;
    EXPECT_FLOAT_EQ(s.F, c.f) << c.why;
  }
  // Same matrix as the third table row, but here the caller's copy is examined: m22 goes in as 0
  // and must come back as 2, so code that uses the matrix afterwards sees an invertible one.
  AffineMatrix m = {2, 0, 0, 0, 0, 0};
  Stroker s{};
  ASSERT_EQ(PreparePenShape(&m, 1.0f, &s), 1);
  EXPECT_EQ(m.m22, 2.0f) << "the transform itself is repaired";
}

TEST(StrokePenShape, ToleranceShrinksWithThePen) {
  AffineMatrix id = {1, 0, 0, 1, 0, 0};
  // The expected values fit 1 - thickness * scale / 30000. Thickness 2 at scale 1 gives 1 -
  // 2/30000 = 1 - 1/15000, and thickness 30000 would give 0, which is raised to the floor of 0.05.
  EXPECT_FLOAT_EQ(ComputeStrokeTolerance(2, 1, &id), 1.0f - 1.0f / 15000);
  EXPECT_FLOAT_EQ(ComputeStrokeTolerance(30000, 1, &id), 0.05f);
  // With m11 = 0 the scale has to come from the other term of the row, taken without its sign: 2 *
  // 4 / 30000 = 4/15000.
  AffineMatrix turned = {0, -4, 4, 0, 0, 0};
  EXPECT_FLOAT_EQ(ComputeStrokeTolerance(2, 1, &turned), 1.0f - 4.0f / 15000) << "|m12| wins";
}

TEST(StrokePenShape, MarginsCoverThePenUnderRotation) {
  float mx, my;
  AffineMatrix id = {1, 0, 0, 1, 0, 0};
  // The margin is thickness times limit, 1 * 10 = 10, in full rather than by the half width.
  ComputeStrokeMargins(&id, 1, 10, LINE_MITER, &mx, &my);
  EXPECT_EQ(mx, 10);
  EXPECT_EQ(my, 10);
  ComputeStrokeMargins(&id, 1, 1, LINE_ROUND, &mx, &my);
  EXPECT_EQ(mx, 2) << "round joins count a limit of 2";
  ComputeStrokeMargins(&id, 1, 0.1f, LINE_MITER, &mx, &my);
  EXPECT_EQ(mx, 1) << "a limit below 1 counts as 1";
  const float c = 0.70710678f;
  // Here m21 + m22 = -c + c = 0, so a margin built from that signed sum would vanish although the
  // pen still reaches out; the result must stay at least the thickness, 2.
  AffineMatrix turned = {c, c, -c, c, 0, 0};  // 45 degrees: |m21 + m22| = 0
  ComputeStrokeMargins(&turned, 2, 1, LINE_MITER, &mx, &my);
  EXPECT_GE(my, 2.0f) << "never below the pen";
  EXPECT_GE(mx, 2.0f);
}

TEST_F(StrokeSetupTest, PenPolygonStartsAtTheTopAndStaysOnThePen) {
  Stroker* s = CreateStroker(ctx);
  ASSERT_NE(s, nullptr);
  for (float t : {0.0f, 3.0f, 40.0f, 4e6f}) {
    // The columns of this matrix are perpendicular with lengths 1 and 2, so the pen is a rotated
    // ellipse. At t = 40 the half thickness is 20 and the semi-axes are 20 and 40. The transform
    // is set anew for each thickness because PreparePenShape may alter it.
    s->Transform = {0.8f, 0.6f, -1.2f, 1.6f, 0, 0};
    ASSERT_EQ(PreparePenShape(&s->Transform, t, s), 1);
    ASSERT_EQ(EnsurePenPolygon(s, ctx), 1);
    // Even thickness 0 must leave one vertex, since the checks below read PenPolygon[0].
    ASSERT_GE(s->PenCount, 1u);
    ASSERT_LE(s->PenCount, kPenPolygonPoints);
    for (uint32_t i = 0; i < s->PenCount; ++i) {
      // Y grows downwards, so the top vertex is the one with the smallest y; ties are allowed. The
      // slack on the radius grows with t because float rounding does too.
      EXPECT_GE(s->PenPolygon[i].y, s->PenPolygon[0].y) << "t=" << t;
      EXPECT_LE(std::hypot(s->PenPolygon[i].x, s->PenPolygon[i].y), s->PenBound + 1e-3 * t)
          << "t=" << t;
    }
    EXPECT_EQ(s->PenTop, s->PenPolygon[0].y);
    if (t == 40) {
      EXPECT_GT(s->PenCount, 16u) << "a large pen is flattened finely";
    }
    // Both blocks are released and their pointers cleared so that the next thickness starts
    // without a polygon and DestroyStroker is not left with dangling pointers.
    HostFreeBlock(s->PenPolygon, ctx);
    HostFreeBlock(s->PenScratch, ctx);
    s->PenPolygon = s->PenScratch = nullptr;
  }
  DestroyStroker(s, ctx);
}

// The search runs counterclockwise from a to b and reports the first and last pen vertex passed.
// Indices are cyclic, so first may exceed last: from (1, 0.1) to (-1, 0.1) it passes right (3),
// top (0) and left (1), giving first 3 and last 1. A caller has to walk such a range through the
// end of the array.
TEST(StrokePenArc, FindsTheVerticesBetweenTwoDirections) {
  // A diamond, counterclockwise on the page (y down): top, left, bottom, right.
  const FloatPoint pen[4] = {{0, -1}, {-1, 0}, {0, 1}, {1, 0}};
  struct Case {
    FloatPoint a, b;
    int ok;
    uint32_t first, last;
    const char* why;
  };
  const Case cases[] = {
      {{0.7f, -0.7f}, {-0.7f, -0.7f}, 1, 0, 0, "top vertex between"},
      {{1, 0.1f}, {-1, 0.1f}, 1, 3, 1, "more than a half turn: right, top and left"},
      {{-0.7f, 0.7f}, {0.7f, 0.7f}, 1, 2, 2, "bottom vertex"},
      {{0.7f, 0.7f}, {0.7f, -0.7f}, 1, 3, 3, "wraps through the end"},
      {{0.9f, -0.4f}, {0.4f, -0.9f}, 0, 0, 0, "no vertex strictly between"},
  };
  for (const Case& c : cases) {
    // 99 is no valid index for four vertices, so an output left unwritten on success shows up as a
    // mismatch.
    uint32_t first = 99, last = 99;
    ASSERT_EQ(FindPenArc(c.a.x, c.a.y, c.b.x, c.b.y, &first, &last, pen, 4, -1), c.ok) << c.why;
    if (!c.ok) continue;
    EXPECT_EQ(first, c.first) << c.why;
    EXPECT_EQ(last, c.last) << c.why;
  }
}

TEST_F(StrokeSetupTest, ClassificationPicksTheEmitter) {
  // A path 1.5 pixels inside the clip box on every side.
  GeometryObject* clip = Clip(0, 0, 99, 99);
  // Margin 1 widens the path's box to 0.5..98.5, still within 0..99; margin 2 widens it to
  // -0.5..99.5, which crosses on both sides. Classification 0 means inside and 2 means crossing.
  GeometryObject* path = Path("M 1.5,1.5 L 97.5,97.5");
  struct Case {
    uint32_t join;
    float limit;
    int classification;
    const char* why;
  };
  const Case cases[] = {
      {LINE_MITER, 1, 0, "margin 1: inside"},
      {LINE_ROUND, 1, 2, "round joins count limit 2: margin 2 crosses"},
      {LINE_MITER, 10, 2, "margin 10 crosses"},
  };
  for (const Case& c : cases) {
    Stroker* s = CreateStroker(ctx);
    ASSERT_NE(s, nullptr);
    // ClassifyStrokeBounds receives nothing but the stroker, so clip, path, transform and pen
    // parameters must be in place before it is called.
    s->ClipGeometry = clip;
    s->PathGeometry = path;
    StrokePen pen = DefaultPen();
    pen.LineJoin = c.join;
    pen.MiterLimit = c.limit;
    s->Transform = pen.Transform;
    ASSERT_EQ(ReadPenParameters(&pen, s), 1);
    EXPECT_EQ(ClassifyStrokeBounds(s), c.classification) << c.why;
    ASSERT_EQ(InstallStrokeOperations(CLIP_RECT, c.classification, &pen, s), 1);
    EXPECT_EQ(s->EmitPolygon, c.classification == 0 ? EmitPolygonInside : EmitPolygonRectClip)
        << c.why;
    // Under a region the classification no longer matters: even a stroke inside the clip box may
    // meet a gap in the region, so both values must select the region emitters.
    ASSERT_EQ(InstallStrokeOperations(CLIP_REGION_EVENODD, c.classification, &pen, s), 1);
    EXPECT_EQ(s->EmitPolygon, EmitPolygonRegionClip) << c.why;
    EXPECT_EQ(s->EmitRows, EmitRowsRegionClip) << c.why;
    DestroyStroker(s, ctx);
  }
  // The stroker merely borrows its geometries. They outlive several DestroyStroker calls in the
  // loop and are destroyed once, here.
  DestroyGeometry(path, ctx);
  DestroyGeometry(clip, ctx);
}

TEST_F(StrokeSetupTest, HorizontalSegmentIsCutToTheClipBox) {
  StrokePen pen = DefaultPen();
  pen.Thickness = 4;
  ASSERT_EQ(Stroke(pen, "M 50,20.5 L 150,20.5", 99, 99), 1);
  auto records = Records();
  ASSERT_EQ(Opcodes(records), "40");
  const uint8_t* p = records[0].payload.data();
  // Half the thickness is 2, so the stroke spans y 18.5 to 22.5 and touches rows 18 to 22: first
  // row 18, row count 5. The next two values are the first and last column, both inclusive.
  EXPECT_EQ(I16(p), 18);
  EXPECT_EQ(U16(p + 2), 5);
  EXPECT_EQ(I16(p + 4), 50);
  EXPECT_EQ(I16(p + 6), 99) << "the crossing emitter cuts it at the last column";
  ASSERT_EQ(Stroke(pen, "M 150,20.5 L 250,20.5", 99, 99), 1);
  EXPECT_TRUE(Records().empty()) << "wholly outside";
}

TEST_F(StrokeSetupTest, DiagonalSegmentIsOneSpanPerRow) {
  StrokePen pen = DefaultPen();
  pen.Thickness = 2;
  ASSERT_EQ(Stroke(pen, "M 20,20 L 60,50"), 1);
  auto records = Records();
  ASSERT_EQ(Opcodes(records), "30");
  const uint8_t* p = records[0].payload.data();
  // Corners at y = 20 -/+ 0.8 and 50 -/+ 0.8.
  EXPECT_EQ(I16(p), 19);
  // The direction is (40, 30) / 50 = (0.8, 0.6), so a half width of 1 moves the corners by 0.8 in
  // y. The outline runs from 19.2 to 50.8 and touches rows 19 to 50, which is 32 rows.
  EXPECT_EQ(U16(p + 2), 32);
}

TEST_F(StrokeSetupTest, CrossingDiagonalIsClippedAndHugeCoordinatesGoTheFloatWay) {
  StrokePen pen = DefaultPen();
  pen.Thickness = 3;
  // All three lines cross the clip box, so an empty result is an error; the last passes x = 0 at y
  // = 50. In 24.8 form 3e6 becomes about 7.7e8, which fits a signed 32-bit integer, but 4e7
  // becomes about 1.0e10, which does not.
  for (const char* text : {"M -50,-40 L 250,200", "M -3e6,-3e6 L 3e6,3e6", "M -4e7,10 L 4e7,90"}) {
    ASSERT_EQ(Stroke(pen, text, 99, 99), 1) << text;
    PixelSet px = Pixels(Records());
    EXPECT_FALSE(px.empty()) << text;
    for (const Pixel& q : px)
      ASSERT_TRUE(q.first >= 0 && q.first <= 99 && q.second >= 0 && q.second <= 99) << text;
  }
}

// A region of two column bands: x 0..60 and 120..399, rows 0..399.
std::vector<uint8_t> TwoColumnRegion() {
  // Eight header bytes are followed by eight bytes a row: two pairs of 16-bit first and last
  // columns, both inclusive. Row 399 starts at 8 + 8 * 399 = 3200 and ends exactly at the buffer
  // size, 3208.
  std::vector<uint8_t> r(8 + 400 * 8);
  auto put = [&](size_t at, uint16_t v) { std::memcpy(r.data() + at, &v, 2); };
  put(0, 0);
  put(2, 400);
  put(4, 2);
  put(6, 400);
  for (int row = 0; row < 400; ++row) {
    put(8 + 8 * row, 0);
    put(10 + 8 * row, 60);
    put(12 + 8 * row, 120);
    put(14 + 8 * row, 399);
  }
  return r;
}

TEST_F(StrokeSetupTest, RegionClipCutsEveryPiece) {
  auto region_bytes = TwoColumnRegion();
  auto stroke_under_region = [&](const StrokePen& pen, const char* text) {
    GeometryObject* clip = Clip(0, 0, 399, 399);
    // The clip takes over this block, so it needs a fresh host allocation for each call and is not
    // freed here; DestroyGeometry on the clip releases it. The block count in the allocation
    // failure test relies on this.
    auto* region = static_cast<uint8_t*>(HostAllocateChecked(region_bytes.size(), ctx));
    std::memcpy(region, region_bytes.data(), region_bytes.size());
    clip->Ops->SetClipRuns(CLIP_REGION_NONZERO, 2, region, uint32_t(region_bytes.size()), 0, 0,
                           399 * 256, 399 * 256, clip, ctx);
    GeometryObject* path = Path(text);
    EXPECT_EQ(StrokePathWithPen(&pen, clip, path, ctx), 1);
    DestroyGeometry(path, ctx);
    DestroyGeometry(clip, ctx);
    return Records();
  };
  StrokePen pen = DefaultPen();
  pen.Thickness = 6;
  pen.LineJoin = LINE_ROUND;
  pen.StartLineCap = pen.EndLineCap = LINE_ROUND;
  const char* text = "M 20,30 L 300,60 L 40,200 L 380,380";
  auto clipped = stroke_under_region(pen, text);
  PixelSet under_region = Pixels(clipped);
  PixelSet plain = StrokePixels(pen, text);
  // The reference is the same stroke under a plain box clip with columns 61 to 119 removed. Set
  // equality then catches both pixels leaking into the gap and pixels lost beside it.
  PixelSet expect;
  for (const Pixel& q : plain)
    if (q.first <= 60 || q.first >= 120) expect.insert(q);
  EXPECT_EQ(under_region, expect);
  bool span_list = false, prefixed = false;
  for (const auto& r : clipped) {
    span_list |= r.opcode == DL_SPAN_LIST;
    // A prefixed row list is recognised by two leading 16-bit zeros; the size test comes first so
    // that short payloads are not read past their end.
    prefixed |= r.opcode == DL_ROW_SPANS && r.payload.size() >= 4 && U16(r.payload.data()) == 0 &&
                U16(r.payload.data() + 2) == 0;
    EXPECT_NE(r.opcode, uint32_t(DL_RECTANGLE)) << "no rectangle shortcut under a region";
  }
  EXPECT_TRUE(span_list) << "pieces across the gap keep two spans a row";
  EXPECT_TRUE(prefixed) << "pieces inside one column become prefixed row lists";
}

TEST_F(StrokeSetupTest, PaintStrokeStrokesWithThePenGatheredFromThePath) {
  ASSERT_EQ(ctx->Operations.PushElement(FIXEDPAGE_TYPE, ctx), 1);
  ASSERT_EQ(ctx->Operations.PushElement(PATH_TYPE, ctx), 1);
  auto* path_object = static_cast<PathObject*>(ctx->Operations.GetCurrentElementObject(ctx));
  ASSERT_NE(path_object, nullptr);
  const PathOperations* ops = path_object->Operations;
  ASSERT_EQ(ops->SetPathStrokeThickness(path_object, 6), 1);
  ASSERT_EQ(ops->SetPathStrokeLineJoin(path_object, LINE_ROUND), 1);
  ASSERT_EQ(ops->SetPathStrokeEndLineCap(path_object, LINE_TRIANGLE), 1);
  ASSERT_EQ(ops->SetPathStrokeDashCap(path_object, LINE_ROUND), 1);
  // The path object is handed this pointer and the test does not free it. The check of dashes[0]
  // further down therefore comes before the element is popped.
  auto* dashes = static_cast<float*>(HostAllocateChecked(2 * sizeof(float), ctx));
  dashes[0] = 3;
  dashes[1] = 2;
  ASSERT_EQ(ops->SetPathStrokeDashArray(path_object, dashes), 1);
  ASSERT_EQ(ops->SetPathStrokeDashCount(path_object, 2), 1);
  // The selector decides which of the path's geometries the set and get calls below refer to. It
  // must name the own geometry before SetPathGeometry, and is switched to the clip later so that
  // GetPathGeometry returns the clip.
  ctx->Operations.SetPathGeometrySelector(GEOMETRY_OWN, ctx);
  GeometryObject* own = Path("M 20,20 L 200,40 L 60,180");
  ASSERT_EQ(ops->SetPathGeometry(path_object, own), 1);
  PaintArguments arguments;
  StrokePen gathered;
  GatherPathPaintArguments(path_object, &arguments, &gathered);
  EXPECT_EQ(arguments.StrokeGeometry, own) << "no geometry of its own: the stroke takes Data";
  ASSERT_EQ(PaintStroke(&arguments, ctx), 1);
  auto from_element = Records();
  EXPECT_GT(from_element.size(), 10u);

  // The pen is rebuilt by hand with the values given to the element; the start cap is left at its
  // default on both sides. Transform and clip are read back from the element, so a difference in
  // the records can only come from gathering or from PaintStroke.
  StrokePen pen = DefaultPen();
  pen.Thickness = 6;
  pen.LineJoin = LINE_ROUND;
  pen.EndLineCap = LINE_TRIANGLE;
  pen.DashCap = LINE_ROUND;
  const float values[] = {3, 2};
  pen.DashValues = values;
  pen.DashCount = 2;
  ops->GetPathRenderTransform(path_object, &pen.Transform);
  ctx->Operations.SetPathGeometrySelector(GEOMETRY_CLIP, ctx);
  GeometryObject* clip = ops->GetPathGeometry(path_object);
  ASSERT_EQ(StrokePathWithPen(&pen, clip, own, ctx), 1);
  auto direct = Records();
  ASSERT_EQ(from_element.size(), direct.size());
  for (size_t i = 0; i < direct.size(); ++i) {
    EXPECT_EQ(from_element[i].opcode, direct[i].opcode);
    EXPECT_EQ(from_element[i].payload, direct[i].payload);
  }
  EXPECT_EQ(dashes[0], 3) << "the element's dash values are not changed";
  ASSERT_EQ(ctx->Operations.PopElement(PATH_TYPE, nullptr, ctx), 1);
  ASSERT_EQ(ctx->Operations.PopElement(FIXEDPAGE_TYPE, nullptr, ctx), 1);
  arguments = PaintArguments{};
  EXPECT_EQ(PaintStroke(&arguments, ctx), 1) << "no pen, path or clip: nothing";
}

TEST_F(StrokeSetupTest, EveryAllocationFailureFailsTheStrokeAndLeaksNothing) {
  auto region_bytes = TwoColumnRegion();
  for (int region = 0; region < 2; ++region) {
    StrokePen pen = DefaultPen();
    pen.Thickness = 5;
    pen.LineJoin = LINE_ROUND;
    pen.StartLineCap = LINE_ROUND;
    pen.EndLineCap = LINE_SQUARE;
    pen.DashCap = LINE_ROUND;
    const float values[] = {4, 1};
    pen.DashValues = values;
    pen.DashCount = 2;
    int failures_seen = 0;
    // Fails the k-th allocation of the stroke, for k = 1, 2, 3 and so on, until a run finishes
    // without reaching the chosen attempt. If a stroke made 5 allocations, k = 1 to 5 would fail
    // and k = 6 would succeed and end the loop with failures_seen at 5.
    for (uint64_t k = 1; k < 200; ++k) {
      // Counted before the clip and path exist, so the comparison at the end also covers their
      // blocks and the region handed to the clip.
      uint64_t blocks_before = testhost::Ledger().outstanding_blocks;
      GeometryObject* clip = Clip(0, 0, 399, 399);
      if (region) {
        auto* r = static_cast<uint8_t*>(HostAllocateChecked(region_bytes.size(), ctx));
        std::memcpy(r, region_bytes.data(), region_bytes.size());
        clip->Ops->SetClipRuns(CLIP_REGION_NONZERO, 2, r, uint32_t(region_bytes.size()), 0, 0,
                               399 * 256, 399 * 256, clip, ctx);
      }
      GeometryObject* path = Path("M 20,20 L 300,40 C 400,400 0,400 50,50 Z M 10,300 L 10,300");
      uint64_t injected = testhost::Ledger().injected_failures;
      // The attempt number is taken after the geometries are built, so k counts from the stroke's
      // own first allocation. It is disarmed right after the call, or a late k could strike the
      // set-up of the next round.
      testhost::FailAttempt(testhost::Ledger().attempts + k);
      int result = StrokePathWithPen(&pen, clip, path, ctx);
      testhost::FailAttempt(0);
      // Whether a failure happened is read from the ledger, not from the result, so a stroke that
      // swallowed a failed allocation and still returned 1 would be caught.
      bool failed = testhost::Ledger().injected_failures != injected;
      EXPECT_EQ(result, failed ? 0 : 1) << "attempt " << k;
      DestroyGeometry(path, ctx);
      DestroyGeometry(clip, ctx);
      Records();  // what was written before the failure stays valid
      EXPECT_EQ(testhost::Ledger().outstanding_blocks, blocks_before) << "attempt " << k;
      if (!failed) break;
      ++failures_seen;
    }
    // Guards against a loop that proves nothing: at least four separate allocations must have been
    // made to fail under each kind of clip.
    EXPECT_GT(failures_seen, 3) << "region " << region;
  }
}

}  // namespace
}  // namespace stroketest
