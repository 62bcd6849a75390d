// Mask stop conversion: every stop to one alpha byte times the mask's factor,
// the cut to 0..1, and the reduction to one stop for a uniform mask.
#include <gtest/gtest.h>

#include <vector>

#include "brush/brush.h"
#include "conversion_test.h"
#include "gradient_support.h"

namespace {

// Runs lists of gradient stops through ConvertGradientStopsToMask and compares what it leaves
// behind. The conversion works in place, with the array and the count both input and output, so
// each table row is built into a fresh vector. A result of 1 means converted; the failure test
// expects 0.
GradientStop AlphaStop(float offset, uint8_t alpha) {
  return gradienttest::SrgbStop(offset, 0, 0, 0, alpha);
}

struct MaskCase {
  float factor;
  std::vector<std::pair<float, uint8_t>> in;   // offset, alpha
  std::vector<std::pair<float, uint8_t>> out;
  const char* why;
};

// Alpha at a cut is interpolated: 0 lies halfway from -0.5 (alpha 0) to 0.5 (alpha 200), giving
// 100. Scaling drops the fraction: 255 * 0.5 = 127.5 becomes 127.
const MaskCase kMasks[] = {
    {1.0f, {{-0.5f, 0}, {0.5f, 200}}, {{0.0f, 100}, {0.5f, 200}}, "the first stop moves to 0"},
    {1.0f, {{0.5f, 0}, {1.5f, 200}}, {{0.5f, 0}, {1.0f, 100}}, "the last stop moves to 1"},
    {0.5f, {{0.0f, 255}, {1.0f, 100}}, {{0.0f, 127}, {1.0f, 50}}, "alphas scaled, truncated"},
    {0.5f, {{0.0f, 90}, {0.7f, 90}, {1.0f, 90}}, {{0.0f, 45}}, "uniform: one stop"},
    {1.0f, {{-2.0f, 10}, {-1.0f, 60}, {0.0f, 90}}, {{-2.0f, 90}}, "all at or below 0: the last"},
    {1.0f, {{1.0f, 10}, {2.0f, 60}}, {{1.0f, 10}}, "all at or above 1: the first"},
    {1.0f, {{0.3f, 77}}, {{0.3f, 77}}, "a lone stop is converted too"},
};

class MaskStops : public testhost::ConversionTest {};

TEST_F(MaskStops, Table) {
  for (const MaskCase& c : kMasks) {
    std::vector<GradientStop> stops;
    for (auto [o, a] : c.in) stops.push_back(AlphaStop(o, a));
    uint32_t count = static_cast<uint32_t>(stops.size());
    ASSERT_EQ(ConvertGradientStopsToMask(c.factor, stops.data(), &count, ctx), 1) << c.why;
    // Must stop the test on a mismatch, since the loop below indexes c.out by count.
    ASSERT_EQ(count, c.out.size()) << c.why;
    for (uint32_t j = 0; j < count; ++j) {
      EXPECT_EQ(stops[j].ColorKind, static_cast<uint32_t>(COLOR_ALPHA_ONLY)) << c.why;
      EXPECT_FLOAT_EQ(stops[j].Offset, c.out[j].first) << c.why << " stop " << j;
      EXPECT_EQ(stops[j].Channels.Bytes[0], c.out[j].second) << c.why << " stop " << j;
    }
  }
}

TEST_F(MaskStops, Failures) {
  std::vector<GradientStop> stops = {AlphaStop(0, 1), GradientStop{}};
  uint32_t count = 2;
  EXPECT_EQ(ConvertGradientStopsToMask(1.0f, stops.data(), &count, ctx), 0)
      << "a stop without Color";
  stops[1] = AlphaStop(1, 2);
  // Attempts are counted from the ledger's running total, so +1 fails the next one.
  testhost::FailAttempt(testhost::Ledger().attempts + 1);
  EXPECT_EQ(ConvertGradientStopsToMask(1.0f, stops.data(), &count, ctx), 0) << "no converter";
  // Disarmed here so that the null array alone accounts for the last 0.
  testhost::FailAttempt(0);
  EXPECT_EQ(ConvertGradientStopsToMask(1.0f, nullptr, &count, ctx), 0);
}

}  // namespace
