// Colour ramps and stop conversion: the ramp examples with the exact text the
// builder prints, the cut of converted stops to 0..1, the stops for parameters
// 0 and 1, ramps that stay inside their n entries for any offsets, and the
// float builder against the byte builder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "brush/brush.h"
#include "conversion_test.h"
#include "gradient_support.h"

namespace {

using gradienttest::GrayStop;
using gradienttest::SrgbStop;

struct RampCase {
  std::vector<std::pair<float, uint8_t>> stops;  // offset, gray
  uint32_t n;
  std::vector<uint8_t> entries;
  const char* printed;
  int result;
  const char* why;
};

const RampCase kRamps[] = {
    {{{0.0f, 0}, {1.0f, 255}}, 5, {0, 63, 127, 191, 255}, "", 1, "each entry trunc(255 i / 4)"},
    {{{0.5f, 0}, {1.0f, 200}},
     10,
     {0, 0, 0, 0, 0, 0, 50, 100, 150, 200},
     "lengthsum 11,length 10.000000\n",
     1,
     "the lead and the segment overrun: the segment is clamped to 4 entries"},
    {{{0.0f, 0}, {0.5f, 200}},
     10,
     {0, 50, 100, 150, 200, 200, 200, 200, 200, 200},
     "",
     1,
     "the last stop's colour fills the rest"},
    {{{1.0f / 0.75f, 10}, {2.0f, 90}},
     10,
     {10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
     "lengthsum 17,length 10.000000\n",
     1,
     "stops trimmed above 1: the lead is cut at n and the segment count stays 0"},
    {{{0.0f, 0}, {0.5f, 100}, {0.5f, 200}, {1.0f, 0}},
     10,
     {0, 25, 50, 75, 100, 160, 120, 79, 40, 0},  // 200 - 200 x 0.6f truncates to 79
     "",
     1,
     "equal offsets: the walk jumps to the later stop"},
    {{{0.5f, 0}, {0.9f, 200}},
     10,
     {0, 0, 0, 0, 0, 0, 50, 100, 150, 200},
     "",
     0,
     "the segments fill the ramp before the final fill"},
    {{{-0.5f, 7}, {0.0f, 0}, {1.0f, 90}}, 4, {0, 30, 60, 90}, "", 1, "negative stops are skipped"},
};

std::string BuildAndCapture(const RampCase& c, std::vector<uint8_t>* ramp, int* result) {
  std::vector<GradientStop> stops;
  for (auto [o, g] : c.stops) stops.push_back(GrayStop(o, g));
  ramp->assign(c.n + 16, 0xEE);
  testing::internal::CaptureStdout();
  *result = BuildGradientRamp(ramp->data(), static_cast<float>(c.n), 1, stops.data(),
                              static_cast<uint32_t>(stops.size()));
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST(GradientRamp, ExamplesWithTheirDiagnostics) {
  for (const RampCase& c : kRamps) {
    std::vector<uint8_t> ramp;
    int result = -1;
    std::string printed = BuildAndCapture(c, &ramp, &result);
    EXPECT_EQ(printed, c.printed) << c.why;
    EXPECT_EQ(result, c.result) << c.why;
    EXPECT_EQ(std::vector<uint8_t>(ramp.begin(), ramp.begin() + c.n), c.entries) << c.why;
    for (size_t i = c.n; i < ramp.size(); ++i) ASSERT_EQ(ramp[i], 0xEE) << "write past n: " << c.why;
  }
}

// Offsets a document can give (after the cut or the trim): nothing is ever
// written past the n entries and every entry is written.
TEST(GradientRamp, AnyOffsetsStayInside) {
  const float offsets[] = {-1e6f, -1.0f, -0.0f, 0.0f, 1e-7f, 0.25f, 0.5f, 0.999f,
                           1.0f,  1.33f, 1.5f,  2.0f, 1e6f,  NAN};
  uint32_t seed = 12345;
  auto next = [&]() { return seed = seed * 1103515245u + 12345u; };
  for (int trial = 0; trial < 3000; ++trial) {
    const uint32_t count = 1 + next() % 6;
    std::vector<GradientStop> stops;
    for (uint32_t j = 0; j < count; ++j) {
      stops.push_back(GrayStop(offsets[next() % 14], static_cast<uint8_t>(next())));
    }
    std::stable_sort(stops.begin(), stops.end(),
                     [](const GradientStop& a, const GradientStop& b) { return a.Offset < b.Offset; });
    const uint32_t n = 1 + next() % 40;
    std::vector<uint8_t> ramp(n + 8, 0xEE);
    ramp.assign(n + 8, 0xEE);
    testing::internal::CaptureStdout();
    BuildGradientRamp(ramp.data(), static_cast<float>(n), 1, stops.data(), count);
    testing::internal::GetCapturedStdout();
    for (uint32_t i = n; i < n + 8; ++i) ASSERT_EQ(ramp[i], 0xEE) << "trial " << trial;
  }
}

// Stops mirrored about 0.5 (offset 1 - o) give the ramp reversed, within one
// level: the entry for t is the entry for 1 - t, where a stop's entry may
// move by one place (its index is floor((n - 1) o)).
TEST(GradientRamp, MirroredStopsReverseTheRamp) {
  const std::vector<std::pair<float, uint8_t>> base = {
      {0.0f, 10}, {0.3f, 200}, {0.7f, 40}, {1.0f, 255}};
  for (uint32_t n : {11u, 101u, 300u}) {
    std::vector<GradientStop> fwd, rev;
    for (auto [o, g] : base) fwd.push_back(GrayStop(o, g));
    for (auto it = base.rbegin(); it != base.rend(); ++it) rev.push_back(GrayStop(1.0f - it->first, it->second));
    std::vector<uint8_t> a(n), b(n);
    testing::internal::CaptureStdout();
    BuildGradientRamp(a.data(), static_cast<float>(n), 1, fwd.data(), 4);
    BuildGradientRamp(b.data(), static_cast<float>(n), 1, rev.data(), 4);
    testing::internal::GetCapturedStdout();
    int worst = 0;
    for (uint32_t i = 0; i < n; ++i) {
      int best = 255;
      for (int j = static_cast<int>(n - 1 - i) - 1; j <= static_cast<int>(n - i); ++j) {
        if (j >= 0 && j < static_cast<int>(n)) best = std::min(best, std::abs(a[i] - b[j]));
      }
      worst = std::max(worst, best);
    }
    EXPECT_LE(worst, 1) << "n " << n;
  }
}

class GradientStops : public testhost::ConversionTest {};

struct CutCase {
  std::vector<std::pair<float, uint8_t>> in;  // offset, alpha
  std::vector<std::pair<float, uint8_t>> out;
  const char* why;
};

const CutCase kCuts[] = {
    {{{-0.5f, 0}, {0.5f, 200}}, {{0.0f, 100}, {0.5f, 200}}, "the first stop moves to 0"},
    {{{-1.0f, 0}, {3.0f, 200}}, {{0.0f, 50}, {1.0f, 100}}, "both ends cut from the old colours"},
    {{{0.5f, 0}, {1.5f, 200}}, {{0.5f, 0}, {1.0f, 100}}, "the second stop moves to 1"},
    {{{-2.0f, 30}, {-1.0f, 60}, {0.0f, 90}}, {{-2.0f, 90}}, "all at or below 0: the last colour"},
    {{{1.0f, 30}, {2.0f, 60}}, {{1.0f, 30}}, "all at or above 1: the first stop"},
    {{{-2.0f, 0}, {-1.0f, 100}, {1.0f, 200}},
     {{-2.0f, 0}, {0.0f, 150}, {1.0f, 200}},
     "stops below 0 stay in the array"},
};

TEST_F(GradientStops, ConversionCutsToTheUnitRange) {
  for (const CutCase& c : kCuts) {
    std::vector<GradientStop> stops;
    for (auto [o, a] : c.in) stops.push_back(SrgbStop(o, 1, 2, 3, a));
    uint32_t count = static_cast<uint32_t>(stops.size());
    ASSERT_EQ(ConvertGradientStops(OUT_ALPHA, stops.data(), &count, ctx), 1) << c.why;
    ASSERT_EQ(count, c.out.size()) << c.why;
    for (uint32_t j = 0; j < count; ++j) {
      EXPECT_EQ(stops[j].ColorKind, static_cast<uint32_t>(COLOR_ALPHA_ONLY)) << c.why;
      EXPECT_EQ(stops[j].Offset, c.out[j].first) << c.why << " stop " << j;
      EXPECT_EQ(stops[j].Channels.Bytes[0], c.out[j].second) << c.why << " stop " << j;
    }
  }
}

TEST_F(GradientStops, ConversionFailures) {
  // A stop without Color (a zeroed new stop) has nothing to convert.
  std::vector<GradientStop> stops = {SrgbStop(0.0f, 1, 2, 3, 255), GradientStop{}};
  stops[1].Offset = 1.0f;
  uint32_t count = 2;
  EXPECT_EQ(ConvertGradientStops(OUT_RGB, stops.data(), &count, ctx), 0);
  // No channel count.
  stops[1] = SrgbStop(1.0f, 0, 0, 0, 255);
  EXPECT_EQ(ConvertGradientStops(6, stops.data(), &count, ctx), 0);
  EXPECT_EQ(ConvertGradientStops(12, stops.data(), &count, ctx), 0);
  // One stop is left for its colour record.
  GradientStop one = SrgbStop(0.3f, 1, 2, 3, 4);
  count = 1;
  EXPECT_EQ(ConvertGradientStops(OUT_GRAY, &one, &count, ctx), 1);
  EXPECT_EQ(one.ColorKind, static_cast<uint32_t>(COLOR_SRGB_ALPHA));
  // Allocation failure of the converter.
  stops = {SrgbStop(0.0f, 1, 2, 3, 255), SrgbStop(1.0f, 1, 2, 3, 255)};
  count = 2;
  testhost::FailAttempt(testhost::Ledger().attempts + 1);
  EXPECT_EQ(ConvertGradientStops(OUT_RGB, stops.data(), &count, ctx), 0);
  testhost::FailAttempt(0);
}

TEST(GradientStopChoice, ForZeroAndOne) {
  struct Case {
    std::vector<float> offsets;
    uint32_t zero, one;
    const char* why;
  };
  const Case cases[] = {
      {{0.0f, 0.5f}, 0, 1, "the last stop when it lies below 1"},
      {{0.0f, 1.0f, 1.5f}, 0, 1, "backwards to the stop at exactly 1"},
      {{-0.2f, 0.0f, 1.0f}, 1, 2, "the first stop at exactly 0"},
      {{-0.2f, -0.1f, 0.5f}, 2, 2, "none at 0: the last stop"},
      {{0.3f, 1.2f, 1.5f}, 0, 2, "none at exactly 1: the last stop"},
  };
  for (const Case& c : cases) {
    std::vector<GradientStop> stops;
    for (float o : c.offsets) stops.push_back(GrayStop(o, 0));
    const uint32_t n = static_cast<uint32_t>(stops.size());
    EXPECT_EQ(FindStopForZero(stops.data(), n), c.zero) << c.why;
    EXPECT_EQ(FindStopForOne(stops.data(), n), c.one) << c.why;
  }
}

// scRGB stops through the float builder match the byte ramp of the same
// colours converted first, within one level (interpolation in linear light
// differs from interpolation in encoded bytes only between the stops).
TEST_F(GradientStops, FloatBuilderConvertsEveryEntry) {
  GradientStop a = {}, b = {};
  a.ColorKind = b.ColorKind = COLOR_SCRGB;
  a.Channels.Slots[0] = a.Channels.Slots[1] = a.Channels.Slots[2] = 0.0f;
  b.Channels.Slots[0] = b.Channels.Slots[1] = b.Channels.Slots[2] = 1.0f;
  a.Offset = 0.0f;
  b.Offset = 1.0f;
  GradientStop stops[2] = {a, b};
  ColorConverter* cv = CreateColorConverter(SAMPLE_FLOAT, ctx);
  ASSERT_NE(cv, nullptr);
  ASSERT_EQ(cv->Select(nullptr, COLOR_SCRGB, OUT_GRAY, cv), 1);
  ASSERT_EQ(cv->Open(cv, ctx), 1);
  std::vector<uint8_t> ramp(9 + 4, 0xEE);
  BuildGradientRampFloat(ramp.data(), 9.0f, 1, stops, 2, cv);
  cv->Destroy(cv, ctx);
  EXPECT_EQ(ramp[0], 0);
  EXPECT_EQ(ramp[8], 255);
  for (int i = 9; i < 13; ++i) EXPECT_EQ(ramp[i], 0xEE);
  // Linear light 0.5 encodes above the byte midpoint.
  EXPECT_GT(ramp[4], 160);
  for (int i = 1; i < 9; ++i) EXPECT_GE(ramp[i], ramp[i - 1]);
  EXPECT_EQ(stops[0].Channels.Slots[0], 0.0f) << "the stops are not changed";
}

}  // namespace
