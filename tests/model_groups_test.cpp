// Group records and the brush tests behind them: the alpha byte of an
// opacity, the alpha of a solid brush, translucency by brush kind, and mask
// folding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "brush/brush.h"
#include "displaylist/displaylist.h"
#include "conversion_test.h"
#include "fake_host.h"

using testhost::FakeHost;

namespace {

// Fixture for brushes built on the stack against the open conversion. The tests that emit records
// read them back byte by byte from the first chunk of ctx->CurrentStore.
class ModelGroupsTest : public testhost::ConversionTest {
 protected:
  // Builds a solid brush whose alpha sits where its colour kind keeps it: a byte for
  // COLOR_SRGB_ALPHA, a float slot for the other kinds with alpha, nowhere for the rest, where
  // alpha_value has no effect on the result.
  BrushRecord Solid(uint32_t color_kind, float alpha_value, float opacity = 1.0f) {
    BrushRecord b;
    std::memset(&b, 0, sizeof b);
    EXPECT_EQ(InitBrush(&b, BRUSH_SOLID, ctx), 1);
    b.ColorKind = color_kind;
    b.Opacity = opacity;
    if (color_kind == COLOR_SRGB_ALPHA) b.Channels.Bytes[3] = static_cast<uint8_t>(alpha_value);
    // Slots 3 to 8 get a decoy of 0.25, so code that reads alpha from the wrong slot returns a
    // visibly wrong value. This must run before the real alpha is stored, or it would overwrite
    // it.
    for (int slot = 3; slot < 9; ++slot) b.Channels.Slots[slot] = 0.25f;
    // Indexed by colour kind; 0 means no float alpha. Kinds 4, 6 and 10 use slot 3, and kinds 11
    // to 15 use slots 4 to 8. The test against 16 keeps the index inside the table.
    const int alpha_slot[] = {0, 0, 0, 0, 3, 0, 3, 0, 0, 0, 3, 4, 5, 6, 7, 8};
    if (color_kind < 16 && alpha_slot[color_kind]) b.Channels.Slots[alpha_slot[color_kind]] = alpha_value;
    return b;
  }
};

TEST_F(ModelGroupsTest, OpacityBecomesASaturatedAlphaByte) {
  struct Case { float opacity; uint16_t alpha; const char* why; };
  // The scale is 255: 0.999 gives 254.745, which truncates to 254 where rounding would give 255.
  const Case cases[] = {
      {1.0f, 255, "opaque"},        {0.999f, 254, "truncated, not rounded"},
      {0.5f, 127, "127.5 truncates"}, {0.0f, 0, "transparent"},
      {2.0f, 255, "above 1 saturates"}, {-0.5f, 0, "below 0 saturates"},
      {NAN, 0, "NaN gives 0"},      {INFINITY, 255, "infinity saturates"},
  };
  for (const Case& c : cases) EXPECT_EQ(OpacityToAlpha(c.opacity), c.alpha) << c.why;
}

TEST_F(ModelGroupsTest, GroupRecordsAndTheOpacityTheyReset) {
  float opacity = 0.5f;
  ASSERT_EQ(EmitBeginGroup(&opacity, ctx), 1);
  // The begin calls write 1 back through the pointer, while the end calls take opacity by value,
  // so a caller that needs the old value at the close must save it first.
  EXPECT_EQ(opacity, 1.0f);
  opacity = 0.25f;
  ASSERT_EQ(EmitBeginReplaceGroup(&opacity, ctx), 1);
  EXPECT_EQ(opacity, 1.0f);
  ASSERT_EQ(EmitEndGroupOpaque(0.1f, nullptr, nullptr, ctx), 1);
  ASSERT_EQ(EmitEndGroupOpacity(0.999f, nullptr, nullptr, ctx), 1);
  const DisplayListStore* s = ctx->CurrentStore;
  ASSERT_NE(s, nullptr);
  const uint8_t* d = s->FirstChunk->Data;
  // Copies the bytes out, so the read depends on neither alignment nor aliasing.
  auto u32 = [&](size_t at) { uint32_t v; std::memcpy(&v, d + at, 4); return v; };
  // Records lie back to back, each opening with a 32-bit operation and a 32-bit length in bytes
  // that counts this header. Lengths 8, 8 and 12 put the records at 0, 8, 16 and 28.
  EXPECT_EQ(u32(0), 108u);
  EXPECT_EQ(u32(4), 8u);
  EXPECT_EQ(u32(8), 109u);
  EXPECT_EQ(u32(12), 8u);
  EXPECT_EQ(u32(16), 110u);
  EXPECT_EQ(u32(20), 12u);
  // The alpha is a little-endian 16-bit value 8 bytes into the end record (16 + 8 = 24). The
  // opaque form writes 255 even though it was passed 0.1.
  EXPECT_EQ(d[24] | d[25] << 8, 255);
  EXPECT_EQ(u32(28), 110u);
  EXPECT_EQ(d[36] | d[37] << 8, 254);
}

TEST_F(ModelGroupsTest, BeginFailureLeavesTheOpacity) {
  float opacity = 0.5f;
  // Makes the next allocation and those after it fail. No record has been emitted yet, so the
  // first emit has no store to write to and must leave none behind.
  testhost::FailFromAttempt(testhost::Ledger().attempts + 1);
  EXPECT_EQ(EmitBeginGroup(&opacity, ctx), 0);
  EXPECT_EQ(EmitBeginReplaceGroup(&opacity, ctx), 0);
  EXPECT_EQ(EmitEndGroupOpacity(0.5f, nullptr, nullptr, ctx), 0);
  testhost::FailFromAttempt(0);
  EXPECT_EQ(opacity, 0.5f);
  EXPECT_EQ(ctx->CurrentStore, nullptr);
}

TEST_F(ModelGroupsTest, SolidBrushAlphaByColourKind) {
  struct Case { uint32_t kind; float alpha; float opacity; float expected; };
  // Kinds without alpha return Opacity alone, and those with alpha return the product, as in 0.5 *
  // 0.5 = 0.25. COLOR_GRAY and COLOR_NONE return 0 even at Opacity 1.
  const Case cases[] = {
      {COLOR_SRGB, 0, 0.5f, 0.5f},          {COLOR_SCRGB, 0, 0.75f, 0.75f},
      {COLOR_SRGB_ALPHA, 128, 1.0f, 128.0f / 255.0f},
      {COLOR_SCRGB_ALPHA, 0.5f, 0.5f, 0.25f}, {COLOR_CONTEXT3, 0.5f, 1.0f, 0.5f},
      {COLOR_CONTEXT3_COLOR, 0.5f, 1.0f, 0.5f}, {COLOR_CONTEXT4, 0.75f, 1.0f, 0.75f},
      {COLOR_CONTEXT5, 0.75f, 1.0f, 0.75f}, {COLOR_CONTEXT8, 0.75f, 1.0f, 0.75f},
      {COLOR_GRAY, 0, 1.0f, 0.0f},          {COLOR_NONE, 0, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    BrushRecord b = Solid(c.kind, c.alpha, c.opacity);
    EXPECT_FLOAT_EQ(GetSolidBrushAlpha(&b), c.expected) << "kind " << c.kind;
  }
}

TEST_F(ModelGroupsTest, TranslucencyByBrushKind) {
  BrushRecord opaque = Solid(COLOR_SRGB_ALPHA, 255);
  EXPECT_EQ(IsBrushTranslucent(&opaque), 0);
  BrushRecord half = Solid(COLOR_SRGB_ALPHA, 128);
  EXPECT_EQ(IsBrushTranslucent(&half), 1);
  BrushRecord faded = Solid(COLOR_SRGB, 0, 0.5f);
  EXPECT_EQ(IsBrushTranslucent(&faded), 1);
  BrushRecord nan_alpha = Solid(COLOR_SCRGB_ALPHA, NAN);
  EXPECT_EQ(IsBrushTranslucent(&nan_alpha), 1) << "NaN is not 1";
  BrushRecord gray = Solid(COLOR_GRAY, 0);
  // GetSolidBrushAlpha gives 0 for this kind, yet the brush is not translucent, so that alpha
  // alone does not decide translucency.
  EXPECT_EQ(IsBrushTranslucent(&gray), 0);

  BrushRecord gradient;
  std::memset(&gradient, 0, sizeof gradient);
  ASSERT_EQ(InitBrush(&gradient, BRUSH_LINEAR_GRADIENT, ctx), 1);
  EXPECT_EQ(IsBrushTranslucent(&gradient), 0) << "opaque stops, Opacity 1";
  gradient.Opacity = 0.5f;
  EXPECT_EQ(IsBrushTranslucent(&gradient), 1)
      << "a gradient's Opacity counts: as a mask it must not be dropped";
  gradient.Opacity = 1.0f;
  gradient.HasTransparency = 1;
  EXPECT_EQ(IsBrushTranslucent(&gradient), 1);

  BrushRecord image;
  std::memset(&image, 0, sizeof image);
  ASSERT_EQ(InitBrush(&image, BRUSH_IMAGE, ctx), 1);
  EXPECT_EQ(IsBrushTranslucent(&image), 0) << "no image";
  uint8_t header[32] = {};
  image.Source = header;
  for (uint8_t format = 0; format < 12; ++format) {
    // Byte 17 of the image header selects the pixel format; with Opacity still 1, only formats 8
    // to 10 make the brush translucent.
    header[17] = format;
    EXPECT_EQ(IsBrushTranslucent(&image), format >= 8 && format <= 10) << int(format);
  }
  image.Opacity = 0.5f;
  // Format 1 is not translucent by itself, so the result here comes from Opacity.
  header[17] = 1;
  EXPECT_EQ(IsBrushTranslucent(&image), 1);
  image.Source = nullptr;

  BrushRecord visual;
  std::memset(&visual, 0, sizeof visual);
  ASSERT_EQ(InitBrush(&visual, BRUSH_VISUAL, ctx), 1);
  EXPECT_EQ(IsBrushTranslucent(&visual), 1);
  // A zeroed record that never went through InitBrush must read as not translucent.
  BrushRecord none;
  std::memset(&none, 0, sizeof none);
  EXPECT_EQ(IsBrushTranslucent(&none), 0);
}

TEST_F(ModelGroupsTest, FoldingAMask) {
  float opacity = 1.0f;
  BrushRecord half = Solid(COLOR_SRGB_ALPHA, 128);
  // A solid mask is uniform, so it folds into a single number: 1 * 128/255. The brush then becomes
  // BRUSH_NONE, which keeps the mask from being applied twice.
  EXPECT_EQ(FoldOpacityMask(&opacity, &half, ctx), 1);
  EXPECT_FLOAT_EQ(opacity, 128.0f / 255.0f);
  EXPECT_EQ(half.Kind, BRUSH_NONE);

  opacity = 0.5f;
  BrushRecord opaque = Solid(COLOR_SRGB_ALPHA, 255);
  FoldOpacityMask(&opacity, &opaque, ctx);
  EXPECT_EQ(opacity, 0.5f) << "an opaque mask is dropped";
  EXPECT_EQ(opaque.Kind, BRUSH_NONE);

  BrushRecord gradient;
  std::memset(&gradient, 0, sizeof gradient);
  ASSERT_EQ(InitBrush(&gradient, BRUSH_RADIAL_GRADIENT, ctx), 1);
  // Allocates stops, so that dropping the mask has something to release.
  ASSERT_EQ(StartGradientStopArray(&gradient, ctx), 1);
  FoldOpacityMask(&opacity, &gradient, ctx);
  EXPECT_EQ(gradient.Kind, BRUSH_NONE);
  EXPECT_EQ(gradient.Stops, nullptr) << "the opaque gradient's stops are released";

  BrushRecord visual;
  std::memset(&visual, 0, sizeof visual);
  ASSERT_EQ(InitBrush(&visual, BRUSH_VISUAL, ctx), 1);
  // A visual has no single alpha to multiply in, so both brush and opacity stay as they were for
  // the caller to handle.
  FoldOpacityMask(&opacity, &visual, ctx);
  EXPECT_EQ(visual.Kind, BRUSH_VISUAL) << "kept";
  EXPECT_EQ(opacity, 0.5f);
}

TEST_F(ModelGroupsTest, AMaskThatCannotBeBuiltStillClosesTheGroup) {
  float opacity = 0.5f;
  ASSERT_EQ(EmitBeginGroup(&opacity, ctx), 1);
  // No image is supplied, yet the call must succeed and write the end record, or the group begun
  // above would stay open. The begin record takes 8 bytes, so the end record starts at 8 and its
  // alpha is at 16, where 0.5 becomes 127.
  EXPECT_EQ(CloseGroupWithMask(BRUSH_IMAGE, 0.5f, nullptr, nullptr, ctx), 1);
  const uint8_t* d = ctx->CurrentStore->FirstChunk->Data;
  uint32_t op;
  std::memcpy(&op, d + 8, 4);
  EXPECT_EQ(op, 110u);
  EXPECT_EQ(d[16], 127) << "closed with the element's opacity";
}

}  // namespace
