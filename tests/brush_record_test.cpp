// Brush records: initial values, set-once rules, opacity, the current-brush
// lookup, the stop array's growth and sort, and release with the ledger
// balanced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "brush/brush.h"
#include "conversion_test.h"
#include "fake_host.h"

using testhost::FakeHost;

namespace {

// The fixture supplies ctx, an open conversion context that the brush calls take as their last
// argument. Tests that store heap buffers in a record release it themselves, because a BrushRecord
// is a plain local here and no destructor is relied on.
class BrushTest : public testhost::ConversionTest {
 protected:
  // Zeroing comes first because InitBrush accepts a record only while its Kind is BRUSH_NONE, so
  // uninitialised stack bytes could be refused as a brush already in use. Returning the record by
  // value is harmless at this point: it owns no buffer yet, so no two copies can free the same
  // one. EXPECT is used because the ASSERT macros cannot return from a function that has a result.
  BrushRecord Make(uint32_t kind) {
    BrushRecord b;
    std::memset(&b, 0, sizeof b);
    EXPECT_EQ(InitBrush(&b, kind, ctx), 1);
    return b;
  }
};

TEST_F(BrushTest, InitBrushSetsInitialValuesOnceAndOnlyForKnownKinds) {
  BrushRecord b;
  // The 0xEE fill makes a field that InitBrush forgets show up as garbage. Only Kind is then set
  // by hand, since it alone marks the record as free; the pointers still hold stale bytes that
  // must not be taken for owned buffers.
  std::memset(&b, 0xEE, sizeof b);
  b.Kind = BRUSH_NONE;
  ASSERT_EQ(InitBrush(&b, BRUSH_IMAGE, ctx), 1);
  EXPECT_EQ(b.Opacity, 1.0f);
  EXPECT_EQ(b.TileMode, uint32_t{TILE_NONE});
  EXPECT_EQ(b.Transform.m11, 1.0f);
  EXPECT_EQ(b.Transform.m12, 0.0f);
  EXPECT_EQ(b.Transform.m22, 1.0f);
  EXPECT_EQ(b.Source, nullptr) << "stale bytes of the free record are cleared";
  EXPECT_EQ(b.TransformGiven, 0);
  EXPECT_EQ(b.ColorKind, 0u);
  EXPECT_STREQ(b.ProfileUri, "") << "the profile URI reads as empty";
  for (uint8_t byte : b.Channels.Bytes) EXPECT_EQ(byte, 0);
  EXPECT_EQ(b.Stops, nullptr);
  EXPECT_EQ(b.Profile, nullptr);
  EXPECT_EQ(b.VisualText, nullptr);
  EXPECT_EQ(InitBrush(&b, BRUSH_SOLID, ctx), 0) << "a record holds one brush";

  BrushRecord free_record{};
  EXPECT_EQ(InitBrush(&free_record, BRUSH_NONE, ctx), 0);
  // The value 6 names no brush kind. The refusal must leave the record free, and the opacity read
  // below depends on that: a free record and a null pointer both read as 1.0, the neutral factor.
  EXPECT_EQ(InitBrush(&free_record, 6, ctx), 0);
  EXPECT_EQ(InitBrush(nullptr, BRUSH_SOLID, ctx), 0);
  EXPECT_EQ(GetBrushOpacity(&free_record), 1.0f);
  EXPECT_EQ(GetBrushOpacity(nullptr), 1.0f);
}

TEST_F(BrushTest, OpacityMultipliesAndRefusesValuesOutsideZeroToOne) {
  BrushRecord b = Make(BRUSH_SOLID);
  // The factors multiply up, 1.0 * 0.5 = 0.5 and then 0.5 * 0.5 = 0.25. These values are exact in
  // binary floating point, so the comparisons need no tolerance.
  EXPECT_EQ(MultiplyBrushOpacity(&b, 0.5f, ctx), 1);
  EXPECT_EQ(GetBrushOpacity(&b), 0.5f);
  EXPECT_EQ(MultiplyBrushOpacity(&b, 0.5f, ctx), 1) << "no set-once rule";
  EXPECT_EQ(GetBrushOpacity(&b), 0.25f);
  EXPECT_EQ(MultiplyBrushOpacity(&b, 1.5f, ctx), 0);
  EXPECT_EQ(MultiplyBrushOpacity(&b, -0.1f, ctx), 0);
  // NaN compares false with both bounds, so a range check written as "less than 0 or greater than
  // 1" would let it through and spoil the product for good.
  EXPECT_EQ(MultiplyBrushOpacity(&b, std::nanf(""), ctx), 0);
  EXPECT_EQ(GetBrushOpacity(&b), 0.25f) << "refused values change nothing";
  // Zero is inside the allowed range and is accepted, unlike the values just outside either end.
  // From here on no further factor could raise the opacity again.
  EXPECT_EQ(MultiplyBrushOpacity(&b, 0.0f, ctx), 1);
  EXPECT_EQ(GetBrushOpacity(&b), 0.0f);
  BrushRecord free_record{};
  EXPECT_EQ(MultiplyBrushOpacity(&free_record, 0.5f, ctx), 0);
}

TEST_F(BrushTest, SetOnceFieldsRefuseASecondValueAndTheWrongKind) {
  const AffineMatrix m = {2, 0, 0, 2, 1, 1};
  const float box[4] = {0, 0, 10, 10};
  // One row per setter, wrapped so that setters with different parameters share one signature. The
  // member is a plain function pointer, so only lambdas without captures fit, and that is why the
  // rows build their own matrices and boxes instead of using m and box from above.
  struct Case {
    uint32_t kind;
    int (*set)(BrushRecord*, ConversionContext*);
    const char* what;
  };
  static const Case kCases[] = {
      {BRUSH_LINEAR_GRADIENT, [](BrushRecord* b, ConversionContext* c) {
         const AffineMatrix t = {1, 2, 3, 4, 5, 6};
         return SetBrushTransform(b, &t, c);
       }, "Transform"},
      {BRUSH_LINEAR_GRADIENT, [](BrushRecord* b, ConversionContext* c) {
         return SetGradientColorInterpolationMode(b, 2, c);
       }, "ColorInterpolationMode"},
      {BRUSH_RADIAL_GRADIENT, [](BrushRecord* b, ConversionContext* c) {
         return SetGradientSpreadMethod(b, 3, c);
       }, "SpreadMethod"},
      {BRUSH_LINEAR_GRADIENT, [](BrushRecord* b, ConversionContext* c) {
         return SetLinearGradientStartPoint(b, 1, 2, c);
       }, "StartPoint"},
      {BRUSH_LINEAR_GRADIENT, [](BrushRecord* b, ConversionContext* c) {
         return SetLinearGradientEndPoint(b, 1, 2, c);
       }, "EndPoint"},
      {BRUSH_RADIAL_GRADIENT, [](BrushRecord* b, ConversionContext* c) {
         return SetRadialGradientCenter(b, 1, 2, c);
       }, "Center"},
      {BRUSH_RADIAL_GRADIENT, [](BrushRecord* b, ConversionContext* c) {
         return SetRadialGradientOrigin(b, 1, 2, c);
       }, "GradientOrigin"},
      {BRUSH_RADIAL_GRADIENT, [](BrushRecord* b, ConversionContext* c) {
         return SetRadialGradientRadiusX(b, 3, c);
       }, "RadiusX"},
      {BRUSH_RADIAL_GRADIENT, [](BrushRecord* b, ConversionContext* c) {
         return SetRadialGradientRadiusY(b, 3, c);
       }, "RadiusY"},
      {BRUSH_IMAGE, [](BrushRecord* b, ConversionContext* c) { return SetTileMode(b, 3, c); },
       "TileMode"},
      {BRUSH_VISUAL, [](BrushRecord* b, ConversionContext* c) {
         const float v[4] = {1, 2, 3, 4};
         return SetViewbox(b, v, c);
       }, "Viewbox"},
      {BRUSH_IMAGE, [](BrushRecord* b, ConversionContext* c) {
         const float v[4] = {1, 2, 3, 4};
         return SetViewport(b, v, c);
       }, "Viewport"},
  };
  // Each row runs four times: the first value is taken, an identical second one is refused, and a
  // solid brush and a null brush are refused. Repeating the same value shows that the rule asks
  // whether the field was given, not whether the value changes.
  for (const Case& c : kCases) {
    BrushRecord b = Make(c.kind);
    EXPECT_EQ(c.set(&b, ctx), 1) << c.what;
    EXPECT_EQ(c.set(&b, ctx), 0) << c.what << ": second value";
    BrushRecord solid = Make(BRUSH_SOLID);
    EXPECT_EQ(c.set(&solid, ctx), 0) << c.what << " on a solid brush";
    EXPECT_EQ(c.set(nullptr, ctx), 0) << c.what << " without a brush";
  }
  // Being a gradient is not enough for the radial setters: a linear gradient refuses a Center just
  // as a solid brush does.
  BrushRecord linear = Make(BRUSH_LINEAR_GRADIENT);
  EXPECT_EQ(SetRadialGradientCenter(&linear, 0, 0, ctx), 0);
  BrushRecord image = Make(BRUSH_IMAGE);
  ASSERT_EQ(SetBrushTransform(&image, &m, ctx), 1);
  AffineMatrix out;
  ASSERT_EQ(GetBrushTransform(&image, &out), 1);
  EXPECT_EQ(out.m11, 2.0f);
  // This getter gives the address of the matrix inside the record, not a copy like
  // GetBrushTransform, so the pointer is good only as long as the record itself.
  EXPECT_EQ(GetBrushTransformPointer(&image), &image.Transform.m11);
  float got[4];
  // A viewport has no default to fall back on: the getter reports 0 until one is set. TileMode
  // below differs, as it reads as TILE_NONE without having been given.
  EXPECT_EQ(GetViewport(&image, got), 0) << "not given yet";
  ASSERT_EQ(SetViewport(&image, box, ctx), 1);
  ASSERT_EQ(GetViewport(&image, got), 1);
  EXPECT_EQ(got[2], 10.0f);
  EXPECT_EQ(GetTileMode(&image), uint32_t{TILE_NONE});
}

TEST_F(BrushTest, GradientGettersGiveDefaultsAndZeroForOtherKinds) {
  BrushRecord radial = Make(BRUSH_RADIAL_GRADIENT);
  EXPECT_EQ(GetGradientSpreadMethod(&radial), uint32_t{SPREAD_PAD});
  EXPECT_EQ(GetGradientColorInterpolationMode(&radial), 0u);
  // The default does not count as a given value, so the first explicit SpreadMethod is still
  // accepted after the getter has already answered SPREAD_PAD.
  ASSERT_EQ(SetGradientSpreadMethod(&radial, SPREAD_REFLECT, ctx), 1);
  EXPECT_EQ(GetGradientSpreadMethod(&radial), uint32_t{SPREAD_REFLECT});
  BrushRecord image = Make(BRUSH_IMAGE);
  EXPECT_EQ(GetGradientSpreadMethod(&image), 0u);
  EXPECT_EQ(GetGradientHasTransparency(&image), 0);
  EXPECT_EQ(GetGradientStopCount(&image), 0u);
  EXPECT_EQ(GetGradientStopArray(&image), nullptr);
}

TEST_F(BrushTest, PointerSlotsStoreOnceAndClearWithNull) {
  BrushRecord visual = Make(BRUSH_VISUAL);
  // The slots receive addresses of locals, so these records must not go to ReleaseBrushBuffers,
  // which would try to free them. For the same reason, clearing a slot with null may only drop the
  // pointer and must not free what it pointed to.
  char a = 'a', b = 'b';
  EXPECT_EQ(SetBrushSource(&visual, &a, ctx), 1);
  EXPECT_EQ(SetBrushSource(&visual, &b, ctx), 0);
  EXPECT_EQ(GetBrushSource(&visual), &a);
  EXPECT_EQ(SetBrushSource(&visual, nullptr, ctx), 1);
  EXPECT_EQ(GetBrushSource(&visual), nullptr);
  EXPECT_EQ(SetVisual(&visual, &a, ctx), 1);
  EXPECT_EQ(SetVisual(&visual, &b, ctx), 0);
  EXPECT_EQ(SetImageData(&visual, reinterpret_cast<uint8_t*>(&a), ctx), 0) << "images only";
  BrushRecord image = Make(BRUSH_IMAGE);
  EXPECT_EQ(SetImageData(&image, reinterpret_cast<uint8_t*>(&a), ctx), 1);
  EXPECT_EQ(SetImageData(&image, reinterpret_cast<uint8_t*>(&b), ctx), 0);
  EXPECT_EQ(SetImageProfileSize(&image, 77, ctx), 1);
  EXPECT_EQ(image.ProfileSize, 77u);
  EXPECT_EQ(SetVisual(&image, &a, ctx), 0);
  BrushRecord solid = Make(BRUSH_SOLID);
  EXPECT_EQ(SetBrushSource(&solid, &a, ctx), 0);
}

TEST_F(BrushTest, TransformInvertibility) {
  struct Case {
    uint32_t kind;
    AffineMatrix m;
    int expected;
  };
  // The expected result follows from the determinant of the first four numbers; the last two, the
  // translation, play no part. The second row gives 1*4 - 2*3 = -2, the rotation 0*0 - 1*(-1) = 1,
  // and the third row 0 in spite of its translation of 5, 5.
  const Case kCases[] = {
      {BRUSH_IMAGE, {1, 2, 2, 4, 0, 0}, 0},            // 1*4 - 2*2 = 0
      {BRUSH_IMAGE, {1, 2, 3, 4, 0, 0}, 1},
      {BRUSH_LINEAR_GRADIENT, {0, 0, 0, 0, 5, 5}, 0},
      {BRUSH_RADIAL_GRADIENT, {0, 1, -1, 0, 0, 0}, 1},  // a rotation
      {BRUSH_VISUAL, {1, 0, 0, 1, 0, 0}, 1},
  };
  for (const Case& c : kCases) {
    BrushRecord b = Make(c.kind);
    // The matrix is written directly, past SetBrushTransform, so TransformGiven stays 0. The check
    // must therefore look at the matrix itself and not at that flag.
    b.Transform = c.m;
    EXPECT_EQ(IsBrushTransformInvertible(&b), c.expected) << c.kind;
  }
  BrushRecord solid = Make(BRUSH_SOLID);
  // Even an all-zero matrix leaves a solid brush invertible, because its transform is not
  // consulted. A free record gets the same answer, while the unknown kind 6 below is refused
  // outright.
  solid.Transform = {0, 0, 0, 0, 0, 0};
  EXPECT_EQ(IsBrushTransformInvertible(&solid), 1);
  BrushRecord none{};
  EXPECT_EQ(IsBrushTransformInvertible(&none), 1);
  none.Kind = 6;
  EXPECT_EQ(IsBrushTransformInvertible(&none), 0);
}

TEST_F(BrushTest, SolidColorCopiesOnlyTheChannelsOfItsKind) {
  struct Case {
    uint32_t kind;
    int ok;
    uint32_t bytes;
  };
  // The byte counts are the channel data of each kind: three or four single bytes for sRGB, three
  // or four 4-byte floats for scRGB. The context kinds take one 4-byte slot more than the number
  // in their name, so 4 * (3 + 1) = 16, 4 * (4 + 1) = 20 and 4 * (8 + 1) = 36. A count of 0 goes
  // with a kind that is refused.
  const Case kCases[] = {
      {COLOR_NONE, 0, 0},      {COLOR_SRGB, 1, 3},       {COLOR_SRGB_ALPHA, 1, 4},
      {COLOR_SCRGB, 1, 12},    {COLOR_SCRGB_ALPHA, 1, 16}, {COLOR_CONTEXT3, 1, 16},
      {COLOR_CONTEXT3_COLOR, 1, 16}, {COLOR_CONTEXT4, 1, 20}, {COLOR_CONTEXT8, 1, 36},
      {COLOR_GRAY, 0, 0},      {COLOR_ALPHA_ONLY, 0, 0},
  };
  for (const Case& c : kCases) {
    BrushRecord b = Make(BRUSH_SOLID);
    // The source is filled with 0x5A and the target with zeros, so both a missing byte and one
    // copied too many are visible. For COLOR_SRGB, bytes 0 to 2 must read 0x5A and bytes 3 to 35
    // must still be 0.
    std::memset(b.Channels.Bytes, 0x5A, sizeof b.Channels);
    b.ColorKind = c.kind;
    uint32_t kind = 99;
    ColorChannels out;
    std::memset(&out, 0, sizeof out);
    ASSERT_EQ(GetSolidBrushColor(&b, &kind, &out), c.ok) << c.kind;
    if (!c.ok) continue;
    EXPECT_EQ(kind, c.kind);
    for (uint32_t i = 0; i < 36; ++i) {
      EXPECT_EQ(out.Bytes[i], i < c.bytes ? 0x5A : 0) << "kind " << c.kind << " byte " << i;
    }
  }
  BrushRecord linear = Make(BRUSH_LINEAR_GRADIENT);
  uint32_t kind;
  ColorChannels out;
  EXPECT_EQ(GetSolidBrushColor(&linear, &kind, &out), 0);
}

// An element object as the model lays it out: the brush head first.
struct FakeElement {
  // This must stay the first member: the lookup receives only an untyped object pointer and reads
  // the head from its start. The three records after it are reached through the pointers in the
  // head, so their order is free.
  ElementBrushHead head;
  BrushRecord fill, mask, stroke;
};
// A global, because the callback is a plain function pointer that gets nothing but the context.
// Null stands for having no element object.
FakeElement* g_element = nullptr;
void* FakeCurrentObject(ConversionContext*) { return g_element; }

TEST_F(BrushTest, CurrentBrushFollowsElementTypeAndSelector) {
  FakeElement e{};
  e.head = {BRUSH_SELECT_FILL, &e.fill, &e.mask, &e.stroke};
  g_element = &e;
  // The whole operation table is saved and put back at the end, since only this test may see the
  // fake object. An ASSERT that fails in between would skip the restore.
  const ContextOperations saved = ctx->Operations;
  ctx->Operations.GetCurrentElementObject = FakeCurrentObject;

  ctx->CurrentElementType = PATH_TYPE;
  EXPECT_EQ(GetCurrentBrushRecord(ctx), &e.fill);
  EXPECT_EQ(SelectElementBrush(BRUSH_SELECT_STROKE, ctx), 1);
  EXPECT_EQ(GetCurrentBrushRecord(ctx), &e.stroke);
  EXPECT_EQ(SelectElementBrush(BRUSH_SELECT_OPACITY_MASK, ctx), 1);
  EXPECT_EQ(GetCurrentBrushRecord(ctx), &e.mask);
  // SelectElementBrush stores the selector without judging it and still returns 1; the lookup is
  // what turns an unknown value into null.
  EXPECT_EQ(SelectElementBrush(7, ctx), 1);
  EXPECT_EQ(GetCurrentBrushRecord(ctx), nullptr) << "an unknown selector names no brush";

  ctx->CurrentElementType = GLYPHS_TYPE;
  e.head.Stroke = nullptr;
  EXPECT_EQ(SelectElementBrush(BRUSH_SELECT_STROKE, ctx), 1);
  EXPECT_EQ(GetCurrentBrushRecord(ctx), nullptr) << "Glyphs have no stroke";

  ctx->CurrentElementType = CANVAS_TYPE;
  // The selector still says stroke from the Glyphs step, so this shows that a Canvas ignores it
  // altogether.
  EXPECT_EQ(GetCurrentBrushRecord(ctx), &e.mask) << "a Canvas always hands out its mask";
  EXPECT_EQ(IsCurrentBrushTranslucent(ctx), 0) << "a free mask record";
  ASSERT_EQ(InitBrush(&e.mask, BRUSH_VISUAL, ctx), 1);
  // The mask was only just initialised and has an opacity of 1.0, so the visual kind by itself is
  // enough to count as translucent.
  EXPECT_EQ(IsCurrentBrushTranslucent(ctx), 1);
  EXPECT_EQ(SelectElementBrush(BRUSH_SELECT_FILL, ctx), 0);

  ctx->CurrentElementType = FIXEDPAGE_TYPE;
  EXPECT_EQ(GetCurrentBrushRecord(ctx), nullptr);
  EXPECT_EQ(SelectElementBrush(BRUSH_SELECT_FILL, ctx), 0);

  g_element = nullptr;
  // With a type that does have brushes but no object behind it, both the lookup and the selection
  // must stop at the null object instead of reading a head through it.
  ctx->CurrentElementType = PATH_TYPE;
  EXPECT_EQ(GetCurrentBrushRecord(ctx), nullptr) << "no element object";
  EXPECT_EQ(SelectElementBrush(BRUSH_SELECT_FILL, ctx), 0);
  ctx->Operations = saved;
  ctx->CurrentElementType = 0;
}

// Defines `count` stops the way the GradientStop handlers do.
int DefineStops(BrushRecord* b, uint32_t count, const float* offsets, ConversionContext* ctx) {
  // The order matters: PrepareGradientStop may enlarge and move the array, so the current stop is
  // fetched only afterwards, and AdvanceGradientStop comes last because it counts the stop and
  // moves on to the next. On a failure the function returns 0 at once and leaves the earlier stops
  // in place.
  for (uint32_t i = 0; i < count; ++i) {
    if (!PrepareGradientStop(b, ctx)) return 0;
    GradientStop* stop = GetCurrentGradientStop(b);
    if (!stop) return 0;
    stop->ColorKind = COLOR_SRGB;
    // The index goes into both the colour and the URI, so a sort that moved only part of a stop
    // would be noticed. The byte holds the index modulo 256; longer lists need a second byte to
    // stay distinct.
    stop->Channels.Bytes[0] = static_cast<uint8_t>(i);
    std::snprintf(stop->ProfileUri, sizeof stop->ProfileUri, "/stop%u.icc", i);
    // Without given offsets the values run downwards, for example 3, 2, 1 for three stops, which
    // leaves a later sort real work to do.
    if (!SetGradientStopOffset(b, offsets ? offsets[i] : static_cast<float>(count - i), ctx)) {
      return 0;
    }
    if (!AdvanceGradientStop(b, ctx)) return 0;
  }
  return 1;
}

TEST_F(BrushTest, StopArrayGrowsByOneHundredStopsAndSortsAll) {
  BrushRecord b = Make(BRUSH_RADIAL_GRADIENT);
  EXPECT_EQ(SetGradientStopOffset(&b, 0.5f, ctx), 0) << "no array yet";
  EXPECT_EQ(SortGradientStops(&b, ctx), 0);
  const uint64_t blocks_before = testhost::Ledger().outstanding_blocks;
  ASSERT_EQ(StartGradientStopArray(&b, ctx), 1);
  EXPECT_EQ(b.StopCapacity, 100u);
  EXPECT_EQ(testhost::BlockSize(b.Stops), 100 * sizeof(GradientStop));
  EXPECT_EQ(StartGradientStopArray(&b, ctx), 0) << "a second array would orphan the first";
  // Growth happens when room is prepared, not when a stop is counted: filling the last of the 100
  // places leaves the capacity alone, and only preparing stop 101 asks for more.
  ASSERT_EQ(DefineStops(&b, 100, nullptr, ctx), 1);
  EXPECT_EQ(b.StopCapacity, 100u) << "100 stops fit";
  ASSERT_EQ(DefineStops(&b, 1, nullptr, ctx), 1);
  EXPECT_EQ(b.StopCapacity, 200u) << "the 101st stop grows the array";
  // 101 + 149 = 250 stops, so this call crosses 200 once and the capacity goes from 200 to 300.
  // Together with the step before, that makes the two reallocations checked below.
  ASSERT_EQ(DefineStops(&b, 149, nullptr, ctx), 1);
  EXPECT_EQ(b.StopCapacity, 300u) << "and the 201st again";
  EXPECT_EQ(GetGradientStopCount(&b), 250u);
  EXPECT_EQ(testhost::Ledger().reallocations, 2u);
  ASSERT_EQ(SortGradientStops(&b, ctx), 1);
  // The three batches repeat some offsets, so neighbours may be equal and the check is "not
  // greater" instead of "less".
  for (uint32_t i = 1; i < 250; ++i) EXPECT_LE(b.Stops[i - 1].Offset, b.Stops[i].Offset);
  EXPECT_EQ(b.Stops[250].ColorKind, 0u) << "grown room starts cleared";
  ReleaseBrushBuffers(&b, ctx);
  EXPECT_EQ(b.Kind, uint32_t{BRUSH_NONE});
  EXPECT_EQ(testhost::Ledger().outstanding_blocks, blocks_before);
}

TEST_F(BrushTest, SortIsStableAndMovesWholeStops) {
  struct Case {
    std::vector<float> offsets;
    std::vector<int> order;  // original indices after sorting
    const char* why;
  };
  const float nan = std::nanf("");
  // In the NaN row only the last pair is exchanged, as 0.1 > 0.0. The 0.0 then stops at the NaN,
  // since a comparison with NaN is false, and 0.9 cannot move right past it either. The largest
  // offset therefore stays in front, giving 0, 1, 3, 2.
  const std::vector<Case> kCases = {
      {{0.5f, 0.2f, 0.5f, 0.1f}, {3, 1, 0, 2}, "equal Offsets keep document order"},
      {{0.7f}, {0}, "one stop"},
      {{0.9f, nan, 0.1f, 0.0f}, {0, 1, 3, 2}, "nothing crosses a NaN"},
      {{1, 1, 1}, {0, 1, 2}, "all equal"},
      {{3, 2, 1, 0}, {3, 2, 1, 0}, "reversed"},
  };
  for (const Case& c : kCases) {
    BrushRecord b = Make(BRUSH_LINEAR_GRADIENT);
    ASSERT_EQ(StartGradientStopArray(&b, ctx), 1);
    ASSERT_EQ(DefineStops(&b, static_cast<uint32_t>(c.offsets.size()), c.offsets.data(), ctx), 1);
    ASSERT_EQ(SortGradientStops(&b, ctx), 1) << c.why;
    for (size_t i = 0; i < c.order.size(); ++i) {
      const GradientStop& s = b.Stops[i];
      EXPECT_EQ(s.Channels.Bytes[0], c.order[i]) << c.why << " at " << i;
      char uri[32];
      std::snprintf(uri, sizeof uri, "/stop%d.icc", c.order[i]);
      EXPECT_STREQ(s.ProfileUri, uri) << c.why;
    }
    ReleaseBrushBuffers(&b, ctx);
  }
}

// The exchange sort the stop order is defined by: passes from the end, a
// stop moving left only past a strictly greater Offset.
void ExchangeSort(std::vector<GradientStop>* v) {
  // The strict comparison fixes the order of special values: equal offsets are never exchanged,
  // 0.0 and -0.0 count as equal, and NaN blocks both sides. Writing the bound as i + 1 < n also
  // covers an empty list, where n - 1 would wrap around. It takes quadratic time, so it serves
  // only as the reference for short lists.
  const size_t n = v->size();
  for (size_t i = 0; i + 1 < n; ++i)
    for (size_t j = n - 1; j > i; --j)
      if ((*v)[j - 1].Offset > (*v)[j].Offset) std::swap((*v)[j - 1], (*v)[j]);
}

TEST_F(BrushTest, SortGivesTheExchangeOrderAndLongListsStayCheap) {
  // Random lists with ties, signed zeros and NaN barriers, every stop told
  // apart by its colour bytes and URI: the whole array byte for byte.
  const float kOffsets[] = {0.0f, -0.0f, 0.25f, 0.5f, 1.0f, -1.0f, 2.0f, std::nanf("")};
  // The fixed seed gives the same lists on each run, so a failing round number can be reproduced.
  std::mt19937 rng(16);
  for (int round = 0; round < 240; ++round) {
    // The first 200 rounds use 1 to 40 stops and the last 40 use up to 300, which takes in both
    // short lists and ones that outgrow the first array of 100.
    const uint32_t n = 1 + rng() % (round < 200 ? 40 : 300);
    const bool with_nan = round % 3 == 0;
    std::vector<float> offsets(n);
    // NaN is last in the table, so drawing modulo 7 leaves it out and modulo 8 lets it in.
    for (float& o : offsets) o = kOffsets[rng() % (with_nan ? 8 : 7)];
    if (round % 5 == 1) std::sort(offsets.begin(), offsets.end());
    BrushRecord b = Make(BRUSH_LINEAR_GRADIENT);
    ASSERT_EQ(StartGradientStopArray(&b, ctx), 1);
    ASSERT_EQ(DefineStops(&b, n, offsets.data(), ctx), 1);
    // The first colour byte repeats after 256 stops; the high byte here keeps longer lists
    // distinct, with stop 299 stored as 43 and 1.
    for (uint32_t i = 0; i < n; ++i) b.Stops[i].Channels.Bytes[1] = static_cast<uint8_t>(i >> 8);
    std::vector<GradientStop> want(b.Stops, b.Stops + n);
    ExchangeSort(&want);
    ASSERT_EQ(SortGradientStops(&b, ctx), 1) << round;
    // Comparing bytes is stricter than comparing offsets: it tells 0.0 from -0.0, and it lets
    // identical NaN values match, which == would not.
    EXPECT_EQ(std::memcmp(b.Stops, want.data(), n * sizeof(GradientStop)), 0)
        << "round " << round << ", " << n << " stops";
    ReleaseBrushBuffers(&b, ctx);
  }
  // 50,000 stops in reverse order, in pairs of equal Offsets: the pairs keep
  // their order. Moving each stop past all those before it would be ~1.2e9
  // stop moves.
  const uint32_t n = 50000;
  BrushRecord b = Make(BRUSH_RADIAL_GRADIENT);
  // The array made at once (growing it by 100 stops 500 times is slow under
  // the sanitizers).
  auto* all = HostAllocateArray<GradientStop>(n, ctx);
  ASSERT_NE(all, nullptr);
  // The brush takes over the array, so it is not freed here but by ReleaseBrushBuffers. The
  // pointer all still names the same memory and is used to fill the stops.
  ASSERT_EQ(SetGradientStopArray(&b, all, n, ctx), 1);
  for (uint32_t i = 0; i < n; ++i) {
    all[i] = GradientStop{};
    // Integer division forms the pairs: stops 0 and 1 both get 24999, and the last two both get 0.
    // The original index goes into a colour slot, so the order inside a pair can be checked after
    // the sort.
    all[i].Offset = static_cast<float>((n - 1 - i) / 2);
    std::memcpy(&all[i].Channels.Slots[1], &i, sizeof i);
  }
  // The stops were written straight into the array without AdvanceGradientStop, so the count has
  // to be set by hand; the sort would otherwise see an empty list.
  b.StopIndex = n;
  const uint64_t blocks = testhost::Ledger().outstanding_blocks;
  ASSERT_EQ(SortGradientStops(&b, ctx), 1);
  EXPECT_EQ(testhost::Ledger().outstanding_blocks, blocks);
  // Mismatches are counted and checked once, so that a broken sort gives one message and not up to
  // 50,000.
  uint32_t bad = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t from;
    std::memcpy(&from, &b.Stops[i].Channels.Slots[1], sizeof from);
    // The pairs come back in reverse while each keeps its inner order: positions 0 and 1 hold the
    // original stops 49998 and 49999, and position 49999 holds stop 1.
    const uint32_t want = (n - 2 - (i & ~1u)) + (i & 1u);  // pair (2k, 2k+1) from the end
    bad += from != want || b.Stops[i].Offset != static_cast<float>(i / 2);
  }
  EXPECT_EQ(bad, 0u);
  ReleaseBrushBuffers(&b, ctx);

  // A long unsorted list needs work memory: refused, the sort fails and
  // leaves nothing.
  BrushRecord c = Make(BRUSH_LINEAR_GRADIENT);
  ASSERT_EQ(StartGradientStopArray(&c, ctx), 1);
  ASSERT_EQ(DefineStops(&c, 40, nullptr, ctx), 1);
  const uint64_t held = testhost::Ledger().outstanding_blocks;
  // Failures are armed by attempt number, so one more than the current count hits exactly the next
  // allocation, here the sort's work memory. Arming 0 afterwards switches this off.
  testhost::FailAttempt(testhost::Ledger().attempts + 1);
  EXPECT_EQ(SortGradientStops(&c, ctx), 0);
  testhost::FailAttempt(0);
  EXPECT_EQ(testhost::Ledger().outstanding_blocks, held);
  ReleaseBrushBuffers(&c, ctx);
}

TEST_F(BrushTest, StopArrayFailuresKeepWhatWasThere) {
  BrushRecord b = Make(BRUSH_LINEAR_GRADIENT);
  testhost::FailAttempt(testhost::Ledger().attempts + 1);
  EXPECT_EQ(StartGradientStopArray(&b, ctx), 0);
  EXPECT_EQ(b.Stops, nullptr);
  // The retry works without disarming, because the armed attempt number has already gone by. It
  // also needs Stops to have stayed null, since a second array is refused.
  ASSERT_EQ(StartGradientStopArray(&b, ctx), 1);
  ASSERT_EQ(DefineStops(&b, 100, nullptr, ctx), 1);
  // The old pointer is kept for comparison: a growth that stored its failed result in Stops would
  // lose the 100 stops and leak their block.
  GradientStop* before = b.Stops;
  testhost::FailAttempt(testhost::Ledger().attempts + 1);
  EXPECT_EQ(PrepareGradientStop(&b, ctx), 0);
  EXPECT_EQ(b.Stops, before);
  EXPECT_EQ(b.StopCapacity, 100u);
  // The count and the capacity are both 100 now, so index 100 would lie just past the array. The
  // three calls must each notice this by themselves, as a caller may carry on after the failed
  // PrepareGradientStop.
  EXPECT_EQ(GetCurrentGradientStop(&b), nullptr) << "no room for a 101st stop";
  EXPECT_EQ(AdvanceGradientStop(&b, ctx), 0) << "the count never passes the array";
  EXPECT_EQ(SetGradientStopOffset(&b, 1.0f, ctx), 0);
  testhost::FailAttempt(0);
  ReleaseBrushBuffers(&b, ctx);
}

TEST_F(BrushTest, ReleaseFreesEveryOwnedBuffer) {
  BrushRecord image = Make(BRUSH_IMAGE);
  // A pointer handed to the record now belongs to it. These come from the test host's allocator so
  // that the release can free them and the ledger can account for them.
  ASSERT_EQ(SetBrushSource(&image, testhost::Allocate(600), ctx), 1);
  ASSERT_EQ(SetImageData(&image, static_cast<uint8_t*>(testhost::Allocate(128)), ctx), 1);
  BrushRecord visual = Make(BRUSH_VISUAL);
  ASSERT_EQ(SetVisual(&visual, static_cast<char*>(testhost::Allocate(8)), ctx), 1);
  ASSERT_EQ(SetBrushSource(&visual, testhost::Allocate(600), ctx), 1);
  ReleaseBrushBuffers(&image, ctx);
  ReleaseBrushBuffers(&visual, ctx);
  // The first release sets Kind back to BRUSH_NONE, and that is what keeps a repeated release from
  // freeing the same buffers twice.
  ReleaseBrushBuffers(&visual, ctx);  // a free record: nothing left to free
  ReleaseBrushBuffers(nullptr, ctx);
}

}  // namespace

namespace {

// The head contract with the element objects that the model really builds.
TEST(BrushHeadTest, CurrentBrushOfRealElements) {
  // The ledger is reset before the host opens the context, so that the balance of 0 at the end
  // also covers what the context and its elements allocate.
  testhost::ResetLedger();
  FakeHost host;
  ConversionContext* ctx = host.Open();
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(host.SetA4(ctx), 1);
  // Only start events are fed, so FixedPage and Canvas are both still open when the context is
  // closed, and their release is left to the close.
  ASSERT_EQ(testhost::Feed(ctx, {{testhost::Event::kStart, "FixedPage", {{"Width", "816"}, {"Height", "1056"}}},
                                 {testhost::Event::kStart, "Canvas", {}}}),
            1);
  ASSERT_EQ(ctx->CurrentElementType, uint32_t{CANVAS_TYPE});
  BrushRecord* mask = GetCurrentBrushRecord(ctx);
  ASSERT_NE(mask, nullptr);
  // A fresh element starts with a free mask record; InitBrush would refuse it otherwise.
  EXPECT_EQ(mask->Kind, uint32_t{BRUSH_NONE});
  ASSERT_EQ(InitBrush(mask, BRUSH_LINEAR_GRADIENT, ctx), 1);
  ASSERT_EQ(StartGradientStopArray(mask, ctx), 1);  // released with the Canvas
  EXPECT_EQ(GetCurrentBrushRecord(ctx), mask);
  EXPECT_EQ(SelectElementBrush(BRUSH_SELECT_FILL, ctx), 0) << "a Canvas has no selector";
  // The Path is pushed straight through the operation table instead of by an event. Its object
  // becomes the current one, so the lookup must now give the fill of the Path and no longer the
  // mask of the Canvas.
  ASSERT_EQ(ctx->Operations.PushElement(PATH_TYPE, ctx), 1);
  ASSERT_EQ(ctx->CurrentElementType, uint32_t{PATH_TYPE});
  BrushRecord* fill = GetCurrentBrushRecord(ctx);
  ASSERT_NE(fill, nullptr);
  EXPECT_NE(fill, mask);
  ASSERT_EQ(SelectElementBrush(BRUSH_SELECT_STROKE, ctx), 1);
  BrushRecord* stroke = GetCurrentBrushRecord(ctx);
  ASSERT_NE(stroke, nullptr);
  EXPECT_NE(stroke, fill);
  ASSERT_EQ(InitBrush(stroke, BRUSH_IMAGE, ctx), 1);
  ASSERT_EQ(SetBrushSource(stroke, testhost::Allocate(600), ctx), 1);  // released with the Path
  ASSERT_EQ(SelectElementBrush(BRUSH_SELECT_FILL, ctx), 1);
  EXPECT_EQ(GetCurrentBrushRecord(ctx), fill);
  // Path, Canvas and FixedPage are still open here. The stop array in the mask and the source in
  // the stroke are released by nothing else in this test, so a balance of 0 shows that closing
  // releases the brushes of open elements too. The context must not be used after this call.
  XPS2SPDLClose(ctx);
  EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u);
  EXPECT_TRUE(testhost::Ledger().errors.empty());
}

}  // namespace
