// Source-row readers: every specialised row loop gives the bytes of the
// per-pixel converter on random rows (random needed columns, a cropped first
// column), rows cut short by the end of the data read as 0, and the packed
// and planar readers take their samples where the formats put them.
#include <gtest/gtest.h>

#include <random>

#include "conversion_test.h"
#include "raster_support.h"

namespace {

class RowReaderTest : public testhost::ConversionTest {
 protected:
  struct Rows {
    std::vector<std::vector<uint8_t>> buffers;
    uint8_t* pointers[9] = {};
  };
  void Prepare(Rows* rows, uint32_t planes, uint32_t width) {
    rows->buffers.assign(planes, std::vector<uint8_t>(width, 0xCD));
    for (uint32_t p = 0; p < planes; ++p) rows->pointers[p] = rows->buffers[p].data();
  }
};

TEST_F(RowReaderTest, EverySpecialisedLoopEqualsThePerPixelConverter) {
  std::mt19937 rng(11);
  int loops = 0;
  for (uint32_t kind = 1; kind < COLOR_KIND_COUNT; ++kind) {
    for (uint32_t format = 1; format < OUTPUT_COLOR_FORMAT_COUNT; ++format) {
      if (!FindRowConverter(kind, format)) continue;
      ++loops;
      ColorConverter* cv = CreateColorConverter(SAMPLE_BYTE, ctx);
      ASSERT_NE(cv, nullptr);
      ASSERT_EQ(cv->Select(nullptr, kind, format, cv), 1) << kind << " -> " << format;
      ASSERT_EQ(cv->Open(cv, ctx), 1);
      for (int trial = 0; trial < 20; ++trial) {
        const uint32_t width = 1 + rng() % 97;
        RasterPlacement rp{};
        rp.SourceWidth = width;
        rp.SourceHeight = 1;
        rp.SamplesPerPixel = SamplesPerPixelOfKind(kind);
        rp.PlaneCount = PlaneCountOfFormat(format);
        rp.BitsPerSample = 8;
        rp.Converter = cv;
        rp.SampleScale = 1.0f;
        rp.FirstColumn = static_cast<int32_t>(rng() % width);
        std::vector<uint8_t> source(size_t(width) * rp.SamplesPerPixel);
        for (uint8_t& b : source) b = static_cast<uint8_t>(rng());
        const std::vector<uint8_t> kept = source;
        rp.SourcePixels = source.data();
        rp.SourceBytes = source.size();
        // Every other trial a run without gaps (the loops' contiguous form).
        const bool run = trial % 2 == 0;
        std::vector<uint32_t> needed;
        const uint32_t start = run ? static_cast<uint32_t>(rng() % 4) : 0;
        for (uint32_t k = start; k + rp.FirstColumn < width; ++k)
          if (run || rng() % 3) needed.push_back(k);
        RasterPipeline fast{}, slow{};
        Rows a, b;
        Prepare(&a, rp.PlaneCount, width);
        Prepare(&b, rp.PlaneCount, width);
        for (RasterPipeline* pl : {&fast, &slow}) {
          pl->PlaneCount = rp.PlaneCount;
          pl->Needed = needed.data();
          pl->NeededCount = static_cast<uint32_t>(needed.size());
        }
        std::memcpy(fast.RowBuffers, a.pointers, sizeof a.pointers);
        fast.RowConvert = FindRowConverter(kind, format);
        fast.NeededContiguous = run;
        std::memcpy(slow.RowBuffers, b.pointers, sizeof b.pointers);
        ReadConvertedRow(&rp, &fast, 0);
        ReadConvertedRowPerPixel(&rp, &slow, 0);
        ASSERT_EQ(a.buffers, b.buffers) << kind << " -> " << format << " trial " << trial;
        ASSERT_EQ(source, kept) << "the source is never written";
      }
      cv->Destroy(cv, ctx);
    }
  }
  EXPECT_GE(loops, 10);
}

TEST_F(RowReaderTest, PackedAndPlanarReadersAndShortData) {
  ColorConverter* cv = CreateColorConverter(SAMPLE_BYTE, ctx);
  ASSERT_NE(cv, nullptr);
  ASSERT_EQ(cv->Select(nullptr, COLOR_GRAY, OUT_GRAY, cv), 1);
  RasterPlacement rp{};
  rp.Converter = cv;
  rp.SampleScale = 1.0f;
  rp.SourceWidth = 8;
  rp.SourceHeight = 2;
  rp.SamplesPerPixel = 1;
  rp.PlaneCount = 1;
  std::vector<uint32_t> needed = {0, 1, 2, 3, 4, 5, 6, 7};
  RasterPipeline pl{};
  pl.PlaneCount = 1;
  pl.Needed = needed.data();
  pl.NeededCount = 8;
  Rows rows;
  Prepare(&rows, 1, 8);
  std::memcpy(pl.RowBuffers, rows.pointers, sizeof rows.pointers);

  // 1 bit per sample, most significant bit first, rows on byte boundaries.
  const uint8_t bits[2] = {0xA5, 0x0F};
  rp.SourcePixels = bits;
  rp.BitsPerSample = 1;
  rp.SourceBytes = 2;
  ReadPackedRow(&rp, &pl, 1);
  EXPECT_EQ(rows.buffers[0], (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 1, 1}));
  // 4 bits per sample: the second row is cut short by the end of the data.
  const uint8_t nibbles[5] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  rp.SourcePixels = nibbles;
  rp.BitsPerSample = 4;
  rp.SourceBytes = 5;
  ReadPackedRow(&rp, &pl, 1);
  EXPECT_EQ(rows.buffers[0], (std::vector<uint8_t>{9, 10, 0, 0, 0, 0, 0, 0}));

  // Planar rows: the alpha reader takes the last plane, scaled.
  const uint8_t planar[16] = {1, 2, 3, 4, 5, 6, 7, 8, 200, 100, 50, 25, 10, 0, 255, 254};
  rp.SourcePixels = planar;
  rp.PlanarSource = 1;
  rp.BitsPerSample = 8;
  rp.SamplesPerPixel = 2;
  rp.SourceBytes = 16;
  rp.SampleScale = 0.5f;
  ReadPlanarAlphaRow(&rp, &pl, 0);
  EXPECT_EQ(rows.buffers[0], (std::vector<uint8_t>{100, 50, 25, 12, 5, 0, 127, 127}));
  cv->Destroy(cv, ctx);
}

}  // namespace
