// Colour records (opcode 10) from the solid-brush painter, EmitColorRecord and
// EmitAlphaOnlyColor on RGB and gray devices, compared after decoding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brush/brush.h"
#include "color/color.h"
#include "conversion_test.h"
#include "displaylist/displaylist.h"
#include "fake_host.h"
#include "spdl_decode.h"

using testhost::FakeHost;

namespace {

// Every test here paints through ctx and then reads back what reached the host. Records() empties
// the host's chunks after decoding them, so a test can call it once per case and compare only the
// records written since the last call.
class ColorRecordTest : public testhost::ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    // A fatal failure in SetUp makes gtest skip the test body, so no test body starts with a null
    // context.
    ASSERT_NE(ctx, nullptr);
    // Formula conversions must never need the colour folder.
    setenv("WINDIR", "/nonexistent-color-folder", 1);
  }
  void TearDown() override {
    // The base class is set up first and torn down last, so the store is freed while ctx is still
    // the fixture's.
    FreeDisplayListStore(ctx);
    unsetenv("WINDIR");
    ConversionTest::TearDown();
  }
  // The records written so far, decoded; the store is flushed.
  std::vector<std::string> Records() {
    // The flush has to come first, because it hands the stored records to host.pending. EXPECT is
    // used here and below since gtest's ASSERT macros work only in functions returning void.
    EXPECT_EQ(FlushDisplayList(ctx), 1);
    std::vector<std::string> out;
    for (const auto& chunk : host.pending.chunks) {
      std::vector<spdl::Record> records;
      std::string error;
      EXPECT_TRUE(spdl::ParseRecords(chunk.data(), chunk.size(), &records, &error)) << error;
      for (const auto& r : records) out.push_back(spdl::DescribeRecord(r));
    }
    // Without this the next call would decode the same chunks again, and the one-record
    // comparisons in the table loops would fail from the second case on.
    host.pending.chunks.clear();
    return out;
  }
  // Fills the colour fields directly instead of parsing a text, so a test can also set up colours
  // that cannot be painted. Callers give either bytes or slots, never both, and Opacity stays as
  // InitBrush left it.
  BrushRecord Solid(uint32_t kind, std::vector<uint8_t> bytes, std::vector<float> slots = {}) {
    BrushRecord b{};
    EXPECT_EQ(InitBrush(&b, BRUSH_SOLID, ctx), 1);
    b.ColorKind = kind;
    for (size_t i = 0; i < slots.size(); ++i) b.Channels.Slots[i] = slots[i];
    for (size_t i = 0; i < bytes.size(); ++i) b.Channels.Bytes[i] = bytes[i];
    return b;
  }
};

TEST_F(ColorRecordTest, SolidFillOnRgbAndGrayDevices) {
  struct Case {
    uint32_t color_mode;
    uint32_t kind;
    std::vector<uint8_t> bytes;
    std::vector<float> slots;
    // The first is stored in the brush and the second is passed to the painter. They multiply, so
    // 0.5 in either place gives the same record.
    float brush_opacity, opacity;
    const char* record;
    const char* why;
  };
  // Codes 3 and 1 carry RGB and gray, 103 and 101 the same with an alpha byte. Alpha is scaled and
  // its fraction dropped: 255 * 0.5 = 127.5 is written as 127, and 128 * 0.5 as 64. With opacity
  // 1.5 an alpha of 200 would be 300, so it stops at 255.
  const Case kCases[] = {
      {0, COLOR_SRGB, {255, 0, 0}, {}, 1.0f, 1.0f, "COLOR code=3 255 0 0 end=0", "opaque sRGB: code 3"},
      {0, COLOR_SRGB, {255, 0, 0}, {}, 1.0f, 0.5f, "COLOR code=103 255 0 0 127 end=0", "opacity makes it RGBA"},
      {0, COLOR_SRGB, {255, 0, 0}, {}, 0.5f, 1.0f, "COLOR code=103 255 0 0 127 end=0", "so does the brush Opacity"},
      {1, COLOR_SRGB, {255, 0, 0}, {}, 1.0f, 1.0f, "COLOR code=1 76 end=0", "gray device"},
      {1, COLOR_SRGB, {255, 0, 0}, {}, 1.0f, 0.5f, "COLOR code=101 76 127 end=0", "gray with alpha"},
      {0, COLOR_SRGB_ALPHA, {255, 0, 0, 255}, {}, 1.0f, 1.0f, "COLOR code=103 255 0 0 255 end=0", "an alpha kind stays RGBA"},
      {1, COLOR_SRGB_ALPHA, {255, 0, 0, 255}, {}, 1.0f, 1.0f, "COLOR code=101 76 255 end=0", "and gray-alpha"},
      {0, COLOR_SRGB_ALPHA, {0, 0, 255, 128}, {}, 1.0f, 0.5f, "COLOR code=103 0 0 255 64 end=0", "alpha times opacity"},
      {0, COLOR_SCRGB, {}, {1.0f, 0.5f, 0.0f}, 1.0f, 1.0f, "COLOR code=3 255 179 0 end=0", "scRGB encoded"},
      {0, COLOR_SCRGB_ALPHA, {}, {1.0f, 0.5f, 0.0f, 0.5f}, 1.0f, 1.0f, "COLOR code=103 255 179 0 127 end=0", "scRGB alpha"},
      {1, COLOR_SCRGB, {}, {1.0f, 0.5f, 0.0f}, 1.0f, 1.0f, "COLOR code=1 182 end=0", "scRGB on gray"},
      {2, COLOR_SRGB, {1, 2, 3}, {}, 1.0f, 1.0f, "COLOR code=3 1 2 3 end=0", "colour mode 2 is RGB"},
      {3, COLOR_SRGB, {1, 2, 3}, {}, 1.0f, 0.5f, "COLOR code=103 1 2 3 127 end=0", "every mode but 1 is RGB"},
      {0, COLOR_SRGB_ALPHA, {9, 9, 9, 200}, {}, 1.0f, 1.5f, "COLOR code=103 9 9 9 255 end=0", "an opacity above 1 saturates"},
      {0, COLOR_SRGB_ALPHA, {9, 9, 9, 200}, {}, 1.0f, -0.5f, "COLOR code=103 9 9 9 0 end=0", "a negative opacity gives 0"},
      {0, COLOR_SRGB_ALPHA, {9, 9, 9, 200}, {}, 1.0f, std::nanf(""), "COLOR code=103 9 9 9 0 end=0", "NaN gives 0"},
  };
  for (const Case& c : kCases) {
    ctx->ColorMode = c.color_mode;
    BrushRecord b = Solid(c.kind, c.bytes, c.slots);
    b.Opacity = c.brush_opacity;
    ASSERT_EQ(PaintSolidBrushRecord(&b, c.opacity, ctx), 1) << c.why;
    // Comparing with a one-element vector also catches an extra record, not just a wrong one.
    EXPECT_EQ(Records(), std::vector<std::string>{c.record}) << c.why;
  }
}

TEST_F(ColorRecordTest, RecordBytesAreFramedToFourBytes) {
  BrushRecord b = Solid(COLOR_SRGB, {255, 0, 0});
  ASSERT_EQ(PaintSolidBrushRecord(&b, 1.0f, ctx), 1);
  ctx->ColorMode = 1;
  ASSERT_EQ(PaintSolidBrushRecord(&b, 1.0f, ctx), 1);
  // Flushed by hand rather than through Records(), since the raw bytes are wanted and not their
  // decoded form. A single flush leaves both records in one chunk.
  ASSERT_EQ(FlushDisplayList(ctx), 1);
  ASSERT_EQ(host.pending.chunks.size(), 1u);
  // The header is the opcode and the record's size, both 32-bit little-endian, and the size counts
  // the header itself. The first record is 8 header + 2 code + 3 colour + 7 zero bytes = 20, the
  // second 8 + 2 + 1 + 5 = 16.
  const std::vector<uint8_t> expected = {
      10, 0, 0, 0, 20, 0, 0, 0, 3, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // code 3, R, G, B, end, pad
      10, 0, 0, 0, 16, 0, 0, 0, 1, 0, 76, 0, 0, 0, 0, 0,               // code 1, gray, end, pad
  };
  EXPECT_EQ(host.pending.chunks[0], expected);
  host.pending.chunks.clear();
}

TEST_F(ColorRecordTest, AlphaOnlyColorOnEveryDevice) {
  struct Case {
    uint32_t color_mode;
    float opacity;
    const char* record;
  };
  // The colour is black and the alpha comes from the opacity argument alone, no brush being
  // involved. At 1.5 the product is 382, which cut to a byte would be 126; the expected 255 shows
  // that clamping comes before the narrowing.
  const Case kCases[] = {
      {0, 1.0f, "COLOR code=103 0 0 0 255 end=0"},
      {0, 0.5f, "COLOR code=103 0 0 0 127 end=0"},
      {1, 0.5f, "COLOR code=103 0 0 0 127 end=0"},  // also on gray devices
      {0, 0.0f, "COLOR code=103 0 0 0 0 end=0"},
      {0, 1.5f, "COLOR code=103 0 0 0 255 end=0"},  // saturated, not wrapped to 126
      {0, -0.5f, "COLOR code=103 0 0 0 0 end=0"},
      {0, std::nanf(""), "COLOR code=103 0 0 0 0 end=0"},
  };
  for (const Case& c : kCases) {
    ctx->ColorMode = c.color_mode;
    ASSERT_EQ(EmitAlphaOnlyColor(c.opacity, ctx), 1);
    EXPECT_EQ(Records(), std::vector<std::string>{c.record}) << c.opacity;
  }
}

TEST_F(ColorRecordTest, PaintFailsWithoutAConvertibleColour) {
  BrushRecord none = Solid(COLOR_NONE, {});
  EXPECT_EQ(PaintSolidBrushRecord(&none, 1.0f, ctx), 0) << "a malformed colour stored nothing";
  EXPECT_EQ(PaintSolidBrushRecord(nullptr, 1.0f, ctx), 0);
  // Five channels followed by the alpha in slot 5.
  BrushRecord five = Solid(COLOR_CONTEXT5, {}, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 1.0f});
  std::strcpy(five.ProfileUri, "/five.icc");
  EXPECT_EQ(PaintSolidBrushRecord(&five, 1.0f, ctx), 0) << "no conversion for five channels";
  BrushRecord context = Solid(COLOR_CONTEXT3, {}, {0.5f, 0, 0, 1.0f});
  std::strcpy(context.ProfileUri, "/p.icc");
  // The source profile can be found here, so this case gets further than a missing file would.
  host.profiles["/p.icc"] = {1, 2, 3};
  EXPECT_EQ(PaintSolidBrushRecord(&context, 1.0f, ctx), 0) << "no output profile in the folder";
  BrushRecord image{};
  ASSERT_EQ(InitBrush(&image, BRUSH_IMAGE, ctx), 1);
  EXPECT_EQ(PaintSolidBrushRecord(&image, 1.0f, ctx), 0);
  // A failed paint must leave no partial record behind, while flushing the empty store still
  // succeeds.
  EXPECT_TRUE(Records().empty());
}

TEST_F(ColorRecordTest, RecordThatCannotBeReservedFailsThePaint) {
  BrushRecord b = Solid(COLOR_SRGB, {1, 2, 3});
  // The converter is the first allocation, the store's blocks come after.
  for (uint64_t n = 1; n <= 8; ++n) {
    // Attempts are counted over the whole run, so the n-th allocation from here is the current
    // count plus n. The loop moves the failure one allocation later each round until a paint
    // succeeds without reaching it.
    testhost::FailAttempt(testhost::Ledger().attempts + n);
    int r = PaintSolidBrushRecord(&b, 1.0f, ctx);
    testhost::FailAttempt(0);
    // Freed each round so that the next paint has to allocate its blocks again and the later
    // failure points are really reached.
    FreeDisplayListStore(ctx);
    if (r) break;
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 1u) << "only the context; attempt " << n;
  }
  testhost::FailAttempt(testhost::Ledger().attempts + 1);
  EXPECT_EQ(EmitAlphaOnlyColor(1.0f, ctx), 0);
  testhost::FailAttempt(0);
  FreeDisplayListStore(ctx);
}

// An element object with the brush head, so that the current brush exists.
struct FakeElement {
  // Kept first, because the object is handed over as a void pointer and the brush head is looked
  // for at its start.
  ElementBrushHead head;
  BrushRecord fill;
};
// The operation is a plain function pointer and can capture nothing, so the element reaches it
// through this global. Tests reset it before their local element goes away.
FakeElement* g_element = nullptr;
void* FakeCurrentObject(ConversionContext*) { return g_element; }

TEST_F(ColorRecordTest, EmitColorRecordUsesTheCurrentBrushOpacityAndConvertsTheStop) {
  FakeElement e{};
  e.head = {BRUSH_SELECT_FILL, &e.fill, nullptr, nullptr};
  ASSERT_EQ(InitBrush(&e.fill, BRUSH_LINEAR_GRADIENT, ctx), 1);
  e.fill.Opacity = 0.5f;
  g_element = &e;
  const ContextOperations saved = ctx->Operations;
  ctx->Operations.GetCurrentElementObject = FakeCurrentObject;
  ctx->CurrentElementType = PATH_TYPE;

  GradientStop stop{};
  stop.ColorKind = COLOR_SCRGB_ALPHA;
  stop.Channels.Slots[0] = 1.0f;
  stop.Channels.Slots[3] = 1.0f;
  // The alpha of 1.0 in slot 3 times the brush's 0.5 gives the 127 expected below. The call
  // overwrites the stop with its converted colour.
  ASSERT_EQ(EmitColorRecord(1.0f, &stop, ctx), 1);
  EXPECT_EQ(stop.Channels.Bytes[0], 255) << "converted in place";
  GradientStop opaque{};
  opaque.ColorKind = COLOR_SRGB;
  opaque.Channels.Bytes[1] = 200;
  e.fill.Opacity = 1.0f;
  ASSERT_EQ(EmitColorRecord(1.0f, &opaque, ctx), 1);
  EXPECT_EQ(EmitColorRecord(1.0f, nullptr, ctx), 0);
  ctx->Operations = saved;
  ctx->CurrentElementType = 0;
  g_element = nullptr;
  EXPECT_EQ(Records(), (std::vector<std::string>{"COLOR code=103 255 0 0 127 end=0",
                                                 "COLOR code=3 0 200 0 end=0"}));
}

TEST_F(ColorRecordTest, PipelinePainterPaintsTheCurrentBrush) {
  FakeElement e{};
  e.head = {BRUSH_SELECT_FILL, &e.fill, nullptr, nullptr};
  ASSERT_EQ(InitBrush(&e.fill, BRUSH_SOLID, ctx), 1);
  e.fill.ColorKind = COLOR_SRGB;
  e.fill.Channels.Bytes[2] = 9;
  g_element = &e;
  const ContextOperations saved = ctx->Operations;
  ctx->Operations.GetCurrentElementObject = FakeCurrentObject;
  ctx->CurrentElementType = GLYPHS_TYPE;
  const float box[4] = {0, 0, 1, 1};
  const AffineMatrix m = {1, 0, 0, 1, 0, 0};
  EXPECT_EQ(PaintSolidColorBrush(1.0f, &m, box, ctx), 1);
  // The head has only its fill pointer set, so selecting the opacity mask leaves no brush to paint
  // and no second record.
  e.head.BrushSelector = BRUSH_SELECT_OPACITY_MASK;
  EXPECT_EQ(PaintSolidColorBrush(1.0f, &m, box, ctx), 0) << "no such brush";
  ctx->Operations = saved;
  ctx->CurrentElementType = 0;
  g_element = nullptr;
  EXPECT_EQ(Records(), std::vector<std::string>{"COLOR code=3 0 0 9 end=0"});
}

TEST(ColorRecordDecode, MalformedPayloadsAreReportedNotOverrun) {
  // The size of 12 is consistent, so the framing parses. After the two-byte code only two bytes
  // remain where code 103 needs four for R, G, B and alpha.
  const uint8_t short_record[] = {10, 0, 0, 0, 12, 0, 0, 0, 103, 0, 1, 0};
  std::vector<spdl::Record> records;
  std::string error;
  ASSERT_TRUE(spdl::ParseRecords(short_record, sizeof short_record, &records, &error));
  EXPECT_EQ(spdl::DescribeRecord(records[0]), "COLOR code=103 malformed");
  const uint8_t empty[] = {10, 0, 0, 0, 8, 0, 0, 0};
  // Emptied so that records[0] below can only be the new record.
  records.clear();
  ASSERT_TRUE(spdl::ParseRecords(empty, sizeof empty, &records, &error));
  EXPECT_EQ(spdl::DescribeRecord(records[0]), "COLOR malformed");
}

}  // namespace
