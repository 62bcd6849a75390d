// The paint pipeline installers: the slots chosen for every combination of
// fill, stroke, mask and opacity that the group and measure tables name; the
// runner's checks around the painter and group-end slots; and the runner
// itself, for a Path and for an element that draws its own fill.
#include <gtest/gtest.h>

#include <cstring>

#include "brush/brush.h"
#include "brush/paint_pipeline.h"
#include "color/color.h"
#include "displaylist/displaylist.h"
#include "fake_host.h"
#include "model/model.h"
#include "paint_support.h"
#include "scan/scan.h"
#include "stroke/stroke.h"

namespace {

// Builds brushes by hand, lets the installer choose the pipeline's function pointers and compares
// them as letters, then runs single slots and the whole runner and reads the records back from the
// context's display list. Each test has its own context, opened in SetUp and closed in TearDown.
// PaintRunnerTest adds an open Path whose Pipeline the runner fills in. Tests that make the host
// fail must switch this off again before they end, and g_drawn_source must be cleared before a run
// that is judged by it.
class PaintPipelineTest : public painttest::LedgerTest {
 protected:
  void SetUp() override {
    painttest::LedgerTest::SetUp();
    ctx = host.Open();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(painttest::SetPixelDevice(ctx), 1);
  }
  void TearDown() override {
    // The context is closed before the base TearDown, the reverse of SetUp, so that it has given
    // back its blocks by then.
    XPS2SPDLClose(ctx);
    painttest::LedgerTest::TearDown();
  }
  // A brush of the kind; solids get an sRGB colour with the alpha byte.
  BrushRecord Brush(uint32_t kind, float opacity = 1.0f, uint8_t alpha = 255) {
    BrushRecord b;
    // For BRUSH_NONE the zeroed record is the result, and InitBrush is not called for it.
    std::memset(&b, 0, sizeof b);
    if (kind == BRUSH_NONE) return b;
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void.
    EXPECT_EQ(InitBrush(&b, kind, ctx), 1);
    b.Opacity = opacity;
    if (kind == BRUSH_SOLID) {
      b.ColorKind = COLOR_SRGB_ALPHA;
      // The alpha is the last of the four bytes; the colour bytes stay as InitBrush left them.
      b.Channels.Bytes[3] = alpha;
    }
    return b;
  }
  testhost::FakeHost host;
  ConversionContext* ctx = nullptr;
};

// Group steps: N none, G begin group, R begin replace group, O end with the
// opacity, Q end opaque, M the mask painter. Measure: N none, B bounds, U union.
char GroupLetter(PipelineGroupBeginFn f) {
  // DoNothing exists for several slot signatures, and the cast selects the one with this slot's
  // type.
  if (f == static_cast<PipelineGroupBeginFn>(DoNothing)) return 'N';
  if (f == BeginGroupStep) return 'G';
  if (f == BeginReplaceGroupStep) return 'R';
  // No expected string contains a question mark, so an unexpected function always fails the
  // comparison.
  return '?';
}
char EndLetter(PipelinePainterFn f, uint32_t mask_kind) {
  if (f == static_cast<PipelinePainterFn>(DoNothing)) return 'N';
  if (f == EndGroupOpacityStep) return 'O';
  if (f == EndGroupOpaqueStep) return 'Q';
  // The mask painter differs by brush kind, so the caller passes the kind the mask has after the
  // installer ran.
  if (f == MaskPainterForKind(mask_kind)) return 'M';
  return '?';
}
char MeasureLetter(PipelineMeasureFn f) {
  // Any function other than DoNothing counts as a measurement; which one it is stays unchecked.
  return f == static_cast<PipelineMeasureFn>(DoNothing) ? 'N' : 'B';
}
char UnionLetter(PipelineUnionFn f) {
  if (f == static_cast<PipelineUnionFn>(DoNothing)) return 'N';
  return f == UnionBox ? 'U' : '?';
}

TEST_F(PaintPipelineTest, SlotsByBrushKindsOpacityAndMask) {
  struct Case {
    uint32_t fill, stroke;
    float stroke_opacity;  // below 1 makes the stroke translucent
    uint32_t mask;         // 0, or BRUSH_IMAGE with Opacity 0.5 (kept)
    float opacity;
    // Asks for a box each for fill and stroke. In the table two solids give BBU with 1, and NBN
    // with 0, where the stroke's box is the only one measured.
    uint32_t separate;
    const char* groups;    // slots 0, 4, 8, 10
    const char* measures;  // slots 1, 5, 9
  };
  // Reading GRQO: G and O enclose the whole element and apply its opacity, R and Q enclose the
  // translucent stroke and close opaque. A fill without a stroke needs no group at opacity 0.5,
  // but 0.999 with both brushes already does. With a mask and no fill, the mask painter closes the
  // stroke's group in slot 8 and slot 10 stays empty.
  const Case cases[] = {
      // The group table.
      {BRUSH_SOLID, BRUSH_SOLID, 1, BRUSH_IMAGE, 1, 0, "GRQM", "NBN"},
      {BRUSH_SOLID, BRUSH_NONE, 1, BRUSH_IMAGE, 1, 0, "GNNM", "BNN"},
      {BRUSH_NONE, BRUSH_SOLID, 1, BRUSH_IMAGE, 0.5f, 0, "NRMN", "NBN"},
      {BRUSH_NONE, BRUSH_NONE, 1, BRUSH_IMAGE, 1, 0, "NNNN", "NNN"},
      {BRUSH_SOLID, BRUSH_SOLID, 0.5f, 0, 1, 0, "NRON", "NBN"},
      {BRUSH_NONE, BRUSH_SOLID, 0.5f, 0, 1, 0, "NRON", "NBN"},
      {BRUSH_SOLID, BRUSH_SOLID, 1, 0, 1, 0, "NNNN", "NBN"},
      {BRUSH_SOLID, BRUSH_SOLID, 0.5f, 0, 0.5f, 0, "GRQO", "NBN"},
      {BRUSH_SOLID, BRUSH_SOLID, 1, 0, 0.5f, 0, "GNNO", "NBN"},
      {BRUSH_NONE, BRUSH_SOLID, 1, 0, 0.5f, 0, "NRON", "NBN"},
      {BRUSH_SOLID, BRUSH_NONE, 1, 0, 0.5f, 0, "NNNN", "BNN"},
      {BRUSH_SOLID, BRUSH_SOLID, 1, 0, 0.999f, 0, "GNNO", "NBN"},
      // The measure table.
      {BRUSH_SOLID, BRUSH_SOLID, 1, 0, 1, 1, "NNNN", "BBU"},
      {BRUSH_IMAGE, BRUSH_SOLID, 1, 0, 1, 0, "NNNN", "NBN"},
      {BRUSH_VISUAL, BRUSH_NONE, 1, 0, 1, 1, "NNNN", "BNN"},
      {BRUSH_LINEAR_GRADIENT, BRUSH_SOLID, 1, 0, 1, 1, "NNNN", "BBU"},
      {BRUSH_LINEAR_GRADIENT, BRUSH_SOLID, 1, 0, 1, 0, "NNNN", "BNN"},
      {BRUSH_RADIAL_GRADIENT, BRUSH_NONE, 1, 0, 1, 1, "NNNN", "BNN"},
      {BRUSH_NONE, BRUSH_SOLID, 1, 0, 1, 1, "NNNN", "NBN"},
      {BRUSH_NONE, BRUSH_NONE, 1, 0, 1, 1, "NNNN", "NNN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fill " << c.fill << " stroke " << c.stroke << "/"
                                    << c.stroke_opacity << " mask " << c.mask << " opacity "
                                    << c.opacity << " separate " << c.separate);
    BrushRecord fill = Brush(c.fill);
    BrushRecord stroke = Brush(c.stroke, c.stroke_opacity);
    BrushRecord mask = Brush(c.mask, 0.5f);
    // The installer may write through this pointer, so it gets a copy and the table value remains
    // for the check below.
    float opacity = c.opacity;
    PaintPipeline p;
    // With the record zeroed, a group slot that the installer skipped is null and reads as a
    // question mark.
    std::memset(&p, 0, sizeof p);
    EXPECT_EQ(InstallPathPaintPipeline(&fill, &stroke, &mask, &opacity, c.separate, &p, ctx), 1);
    std::string groups = {GroupLetter(p.BeginElementGroup), GroupLetter(p.BeginStrokeGroup),
                          EndLetter(p.EndStrokeGroup, mask.Kind),
                          EndLetter(p.EndElementGroup, mask.Kind)};
    std::string measures = {MeasureLetter(p.MeasureFill), MeasureLetter(p.MeasureStroke),
                            UnionLetter(p.UnionBounds)};
    EXPECT_EQ(groups, c.groups);
    EXPECT_EQ(measures, c.measures);
    EXPECT_EQ(p.PaintFillBrush, BrushPainterForKind(c.fill));
    EXPECT_EQ(p.PaintStrokeBrush, BrushPainterForKind(c.stroke));
    // Both sides are truth values: the geometry step must be empty exactly when there is no brush,
    // not merely in one direction.
    EXPECT_EQ(p.FillGeometry == DoNothingStep, c.fill == BRUSH_NONE);
    EXPECT_EQ(p.StrokeGeometry == DoNothingStep, c.stroke == BRUSH_NONE);
    EXPECT_EQ(opacity, c.opacity) << "a kept mask leaves the opacity";
    ReleaseBrushBuffers(&fill, ctx);
    ReleaseBrushBuffers(&stroke, ctx);
    ReleaseBrushBuffers(&mask, ctx);
  }
}

TEST_F(PaintPipelineTest, SolidMasksFoldIntoTheOpacity) {
  BrushRecord fill = Brush(BRUSH_SOLID);
  BrushRecord stroke = Brush(BRUSH_NONE);
  PaintPipeline p;
  // A translucent solid mask multiplies its alpha into the opacity; no group.
  BrushRecord mask = Brush(BRUSH_SOLID, 1.0f, 128);
  float opacity = 1.0f;
  EXPECT_EQ(InstallPathPaintPipeline(&fill, &stroke, &mask, &opacity, 0, &p, ctx), 1);
  // 128 / 255 is about 0.502. The comparison allows for float rounding.
  EXPECT_FLOAT_EQ(opacity, 128.0f / 255.0f);
  // The installer changes the caller's mask record: once folded into the opacity it must not be
  // applied again as a mask.
  EXPECT_EQ(mask.Kind, BRUSH_NONE);
  EXPECT_EQ(GroupLetter(p.BeginElementGroup), 'N');
  // An opaque one is dropped and changes nothing.
  BrushRecord opaque = Brush(BRUSH_SOLID);
  opacity = 0.5f;
  EXPECT_EQ(InstallPathPaintPipeline(&fill, &stroke, &opaque, &opacity, 0, &p, ctx), 1);
  EXPECT_EQ(opacity, 0.5f);
  EXPECT_EQ(opaque.Kind, BRUSH_NONE);
}

TEST_F(PaintPipelineTest, UnionBoxGrowsTheFirstBox) {
  float a[4] = {5, 6, 7, 8};
  float b[4] = {1, 7, 9, 8};
  // The first two values take the minimum and the last two the maximum: 5 and 1 give 1, 6 and 7
  // give 6, 7 and 9 give 9, 8 and 8 give 8.
  EXPECT_EQ(UnionBox(a, b), 1);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[1], 6);
  EXPECT_EQ(a[2], 9);
  EXPECT_EQ(a[3], 8);
}

// Painters standing in for the image painter: the alpha-only colour and then
// a brush record, or the colour alone (a raster that could not be placed).
int PaintColourAndBrush(float, const AffineMatrix*, float*, ConversionContext* ctx) {
  uint32_t payload[4] = {0, 0, 0, 0};
  // The order matters: the brush record after the colour is what tells the slot that a raster was
  // placed.
  return EmitAlphaOnlyColor(0.5f, ctx) &&
         WriteDisplayListRecord(DL_IMAGE_BRUSH, payload, sizeof payload, ctx);
}
int PaintColourOnly(float, const AffineMatrix*, float*, ConversionContext* ctx) {
  return EmitAlphaOnlyColor(0.5f, ctx);
}
// In a painter slot a return of 0 is a failure of the paint.
int PaintFailing(float, const AffineMatrix*, float*, ConversionContext*) { return 0; }
// In a group-end slot the same 0 only says that no end was written, and RunGroupEndSlot then
// writes one.
int EndWritesNothing(float, const AffineMatrix*, float*, ConversionContext*) { return 0; }

std::vector<std::string> Records(ConversionContext* ctx) {
  std::vector<std::string> lines;
  const DisplayListStore* s = ctx->CurrentStore;
  // A context has no store until its first record is written, which here simply means no lines.
  if (!s) return lines;
  for (const DisplayListChunk* c = s->FirstChunk; c; c = c->Next) {
    // The free space of the last chunk is kept in the store, that of earlier chunks in the chunk
    // itself. A last chunk with a capacity of 100 and 70 bytes free in the store holds 30 bytes of
    // records.
    uint32_t used = c->Capacity - (c == s->LastChunk ? s->BytesFree : c->BytesFree);
    if (!c->Data || !used) continue;
    // Every chunk is parsed by itself, which works only as long as no record crosses from one
    // chunk into the next.
    std::vector<spdl::Record> records;
    std::string error;
    EXPECT_TRUE(spdl::ParseRecords(c->Data, used, &records, &error)) << error;
    for (const auto& r : records) lines.push_back(painttest::Describe(r));
  }
  return lines;
}

TEST_F(PaintPipelineTest, RasterPaintThatPlacesNothingLeavesATransparentColour) {
  AffineMatrix t = {1, 0, 0, 1, 0, 0};
  float box[4] = {0, 0, 10, 10};
  // The painter wrote its brush record, so the slot adds nothing.
  ASSERT_EQ(RunBrushPainterSlot(PaintColourAndBrush, BRUSH_IMAGE, 1.0f, &t, box, ctx), 1);
  EXPECT_EQ(painttest::Join(Records(ctx)), "COLOR 103 0 0 0 127\nIMAGE_BRUSH\n");
  // Here only the colour came. The slot adds a colour with alpha 0, since otherwise the shapes
  // that follow would be painted in half-transparent black.
  ASSERT_EQ(RunBrushPainterSlot(PaintColourOnly, BRUSH_VISUAL, 1.0f, &t, box, ctx), 1);
  // Records returns everything since the context was opened, so the two lines of the first run
  // come again.
  EXPECT_EQ(painttest::Join(Records(ctx)),
            "COLOR 103 0 0 0 127\nIMAGE_BRUSH\nCOLOR 103 0 0 0 127\nCOLOR 103 0 0 0 0\n");
  // Gradients and solids are left alone: their single colour is their paint.
  ASSERT_EQ(RunBrushPainterSlot(PaintColourOnly, BRUSH_LINEAR_GRADIENT, 1.0f, &t, box, ctx), 1);
  EXPECT_EQ(Records(ctx).back(), "COLOR 103 0 0 0 127");
  EXPECT_EQ(RunBrushPainterSlot(PaintFailing, BRUSH_IMAGE, 1.0f, &t, box, ctx), 0);
}

TEST_F(PaintPipelineTest, RasterPaintRuleHoldsWhenTheStoreIsCreatedByThePainter) {
  AffineMatrix t = {1, 0, 0, 1, 0, 0};
  float box[4] = {0, 0, 10, 10};
  // The precondition of this test: the slot has no store to look at before the painter runs, yet
  // must still notice that only a colour was added.
  ASSERT_EQ(ctx->CurrentStore, nullptr);
  ASSERT_EQ(RunBrushPainterSlot(PaintColourOnly, BRUSH_IMAGE, 1.0f, &t, box, ctx), 1);
  EXPECT_EQ(painttest::Join(Records(ctx)), "COLOR 103 0 0 0 127\nCOLOR 103 0 0 0 0\n");
}

TEST_F(PaintPipelineTest, GroupEndThatWritesNothingClosesWithTheOpacity) {
  AffineMatrix t = {1, 0, 0, 1, 0, 0};
  float box[4] = {0, 0, 10, 10};
  float opacity = 0.5f;
  ASSERT_EQ(BeginGroupStep(&opacity, ctx), 1);
  // The group's end will apply the opacity, so the value for everything inside the group becomes
  // 1. That is why 0.5 is passed to the end slots separately.
  EXPECT_EQ(opacity, 1.0f);
  ASSERT_EQ(RunGroupEndSlot(EndWritesNothing, 0.5f, &t, box, ctx), 1);
  // This step writes its own END 255, so the slot must not add a second one with the opacity.
  ASSERT_EQ(RunGroupEndSlot(EndGroupOpaqueStep, 0.5f, &t, box, ctx), 1);
  EXPECT_EQ(painttest::Join(Records(ctx)), "GROUP\nEND 127\nEND 255\n");
}

TEST_F(PaintPipelineTest, GroupStepsThatCannotWriteFail) {
  float opacity = 0.5f;
  AffineMatrix t = {1, 0, 0, 1, 0, 0};
  float box[4] = {0, 0, 10, 10};
  // Every attempt from the next one on fails. The context has no store yet, so even the first
  // record needs memory.
  testhost::FailFromAttempt(testhost::Ledger().attempts + 1);
  EXPECT_EQ(BeginGroupStep(&opacity, ctx), 0);
  EXPECT_EQ(opacity, 0.5f) << "the opacity stays when no group opened";
  // The end that the slot writes in place of the step can fail too, and that must not pass as
  // success.
  EXPECT_EQ(RunGroupEndSlot(EndWritesNothing, 0.5f, &t, box, ctx), 0);
  testhost::FailFromAttempt(0);
}

// The runner on a Path pushed on the element stack: Data "M 10,10 L 20,10
// 20,20 10,20 Z" filled with an opaque black solid, nothing else.
class PaintRunnerTest : public PaintPipelineTest {
 protected:
  void SetUp() override {
    PaintPipelineTest::SetUp();
    // The Path is pushed as a child of a FixedPage, and CurrentPath then finds it as the open
    // element.
    ASSERT_EQ(ctx->Operations.PushElement(FIXEDPAGE_TYPE, ctx), 1);
    ASSERT_EQ(ctx->Operations.PushElement(PATH_TYPE, ctx), 1);
    path = CurrentPath(ctx);
    ASSERT_NE(path, nullptr);
    GeometryObject* g = CreatePathGeometry(ctx);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->Ops->ParseAbbreviatedGeometry("M 10,10 L 20,10 20,20 10,20 Z", g, ctx), 1);
    path->Data->OwnGeometry = g;
    path->Data->Fill = Brush(BRUSH_SOLID);
    path->Data->StrokeThickness = 0.0f;  // no margins: the box is the square's
  }
  PaintResult Run(float* box) {
    // Gathered anew on every call, so changes a test makes to the Path between two runs take
    // effect.
    GatherPathPaintArguments(path, &arguments, &pen);
    return RunPaintPipeline(&arguments, &path->Pipeline, box, ctx);
  }
  PathObject* path = nullptr;
  PaintArguments arguments{};
  StrokePen pen{};
};

TEST_F(PaintRunnerTest, APathFillIsWrittenAndItsBoxReported) {
  // No real coordinate here is -1, so a box the runner did not touch can be recognised.
  float box[4] = {-1, -1, -1, -1};
  ASSERT_EQ(Run(box), PAINT_WRITTEN);
  EXPECT_EQ(box[0], 10.0f);
  EXPECT_EQ(box[1], 10.0f);
  EXPECT_EQ(box[2], 20.0f);
  EXPECT_EQ(box[3], 20.0f);
  std::vector<std::string> lines = Records(ctx);
  ASSERT_EQ(lines.size(), 2u);
  // rfind with position 0 tests for a prefix: the colour has to come before the shape it paints.
  EXPECT_EQ(lines[0].rfind("COLOR", 0), 0u) << lines[0];
  EXPECT_EQ(path->Pipeline.FillGeometry, static_cast<PipelineStepFn>(PaintPathFill))
      << "the element's record holds the installed slots";
}

TEST_F(PaintRunnerTest, NothingToDrawLeavesTheBoxAndWritesNothing) {
  float box[4] = {-1, -1, -1, -1};
  path->Data->Fill.Kind = BRUSH_NONE;
  EXPECT_EQ(Run(box), PAINT_NOTHING_TO_DRAW) << "no brush";
  EXPECT_TRUE(Records(ctx).empty());
  path->Data->Fill = Brush(BRUSH_SOLID);
  path->Data->ClipGeometry->ClipKind = CLIP_EMPTY;
  EXPECT_EQ(Run(box), PAINT_NOTHING_TO_DRAW) << "an empty clip measures nothing";
  EXPECT_EQ(box[0], -1.0f);
  // The fill's colour may still be written under an empty clip, so COLOR lines are tolerated and
  // any other record fails.
  for (const std::string& line : Records(ctx))
    EXPECT_EQ(line.rfind("COLOR", 0), 0u) << "no shape under an empty clip: " << line;
}

TEST_F(PaintRunnerTest, AFailedRecordFailsTheRun) {
  float box[4] = {-1, -1, -1, -1};
  testhost::FailFromAttempt(testhost::Ledger().attempts + 1);
  // Running out of memory must be told apart from having nothing to draw, which also leaves no
  // shape.
  EXPECT_EQ(Run(box), PAINT_FAILED);
  testhost::FailFromAttempt(0);
}

// An element that draws its fill itself (as a glyph run does): no stroke,
// no pen, its own slots 1 and 3.
const void* g_drawn_source = nullptr;
// Draws no record and only notes which source it was given, so any shape found afterwards must
// come from the path fill.
int DrawOwnFill(const PaintArguments* a, ConversionContext*) {
  g_drawn_source = a->FillSource;
  return 1;
}
MeasureResult MeasureOwnFill(const PaintArguments*, GeometryObject*, float* box,
                             ConversionContext*) {
  box[0] = 1.0f, box[1] = 2.0f, box[2] = 3.0f, box[3] = 4.0f;
  return MEASURED_BOX;
}

TEST_F(PaintRunnerTest, AnElementWithItsOwnFillStepUsesTheSameRunner) {
  static const int run = 7;
  // Gathering supplies the common arguments; the lines below then take away the stroke, the pen
  // and both geometries and put in the element's own steps.
  GatherPathPaintArguments(path, &arguments, &pen);
  arguments.Stroke = nullptr;
  arguments.Pen = nullptr;
  arguments.FillGeometry = nullptr;
  arguments.StrokeGeometry = nullptr;
  arguments.DrawFill = DrawOwnFill;
  arguments.MeasureFill = MeasureOwnFill;
  // Only the address of run is compared, never its value.
  arguments.FillSource = &run;
  g_drawn_source = nullptr;
  float box[4] = {0, 0, 0, 0};
  ASSERT_EQ(RunPaintPipeline(&arguments, &path->Pipeline, box, ctx), PAINT_WRITTEN);
  EXPECT_EQ(g_drawn_source, &run);
  // The 4 can only come from MeasureOwnFill, since the box was zeroed and the square would have
  // given 20.
  EXPECT_EQ(box[3], 4.0f);
  EXPECT_EQ(painttest::Join(Records(ctx)).rfind("COLOR", 0), 0u) << "the fill painter still runs";
  EXPECT_EQ(Records(ctx).size(), 1u) << "and the path fill does not";
  // Without a fill nothing of it runs.
  path->Data->Fill.Kind = BRUSH_NONE;
  g_drawn_source = nullptr;
  // The arguments are not gathered again, so the runner has to see the changed brush kind through
  // what they refer to.
  EXPECT_EQ(RunPaintPipeline(&arguments, &path->Pipeline, box, ctx), PAINT_NOTHING_TO_DRAW);
  EXPECT_EQ(g_drawn_source, nullptr);
}

}  // namespace
