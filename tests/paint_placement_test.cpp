// Page placement end to end: a page wider than tall goes through the exports
// on a portrait device for every orientation and the placement modes that fit
// the page box, and its filled rectangle must be drawn where the turned (or
// mirrored) page, fitted or scaled and centred, puts it. The expectation maps
// the page's corners in double precision independently of the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "fake_host.h"
#include "paint_support.h"

namespace {

using painttest::End;
using painttest::Event;
using painttest::Start;

// 96 dpi, so one XPS unit is one dot before scaling: paper about 200 x 300
// dots, printable area inset by about 10 dots, placement size about
// 100 x 150 dots, percentage 50.
constexpr uint32_t kPaperW = 52917, kPaperH = 79375, kInset = 2646;
constexpr uint32_t kPrintW = 47625, kPrintH = 74083, kSizeW = 26458, kSizeH = 39688;

double Dots(uint32_t v) { return v * 96.0 / 25.399 / 1000.0; }

struct Box {
  double x0, y0, x1, y1;
};

// Where the rectangle (100,100)-(300,200) of a 400 x 300 page lands.
Box Expected(uint32_t orientation, uint32_t mode) {
  const double pw = Dots(kPaperW), ph = Dots(kPaperH);
  // The device mapping: a page wider than tall turns on orientations 0 and 1.
  double D[6] = {1, 0, 0, 1, 0, 0};
  auto set = [&](double a, double b, double c, double d, double e, double f) {
    D[0] = a, D[1] = b, D[2] = c, D[3] = d, D[4] = e, D[5] = f;
  };
  switch (orientation) {
    case 0:
    case 3: set(0, 1, -1, 0, pw, 0); break;
    case 1:
    case 5: set(0, -1, 1, 0, 0, ph); break;
    case 4: set(-1, 0, 0, -1, pw, ph); break;
    default: break;
  }
  auto map = [&](double x, double y, double* dx, double* dy) {
    *dx = D[0] * x + D[2] * y + D[4];
    *dy = D[1] * x + D[3] * y + D[5];
  };
  auto bounds = [&](double x0, double y0, double x1, double y1) {
    Box b = {1e9, 1e9, -1e9, -1e9};
    for (double x : {x0, x1})
      for (double y : {y0, y1}) {
        double dx, dy;
        map(x, y, &dx, &dy);
        b.x0 = std::min(b.x0, dx), b.y0 = std::min(b.y0, dy);
        b.x1 = std::max(b.x1, dx), b.y1 = std::max(b.y1, dy);
      }
    return b;
  };
  const Box page = bounds(0, 0, 400, 300);
  double X = Dots(kInset), Y = Dots(kInset), TW = Dots(kPrintW), TH = Dots(kPrintH);
  if (mode == 1) X = Y = 0, TW = pw, TH = ph;
  if (mode == 2 || mode == 6) X = Y = 0, TW = Dots(kSizeW), TH = Dots(kSizeH);
  const double bw = page.x1 - page.x0, bh = page.y1 - page.y0;
  const double s = mode == 3 ? 0.5 : std::min(TW / bw, TH / bh);
  // Centred in the target on both axes (the fitted axis has no room anyway).
  const double tx = X + (TW - bw * s) / 2 - page.x0 * s;
  const double ty = Y + (TH - bh * s) / 2 - page.y0 * s;
  const Box r = bounds(100, 100, 300, 200);
  return {r.x0 * s + tx, r.y0 * s + ty, r.x1 * s + tx, r.y1 * s + ty};
}

class PaintPlacementTest : public painttest::LedgerTest {};

TEST_F(PaintPlacementTest, LandscapePageIsDrawnWhereThePlacementPutsIt) {
  for (uint32_t orientation = 0; orientation <= 5; ++orientation)
    for (uint32_t mode = 0; mode <= 6; ++mode) {
      const std::string where =
          "orientation " + std::to_string(orientation) + " mode " + std::to_string(mode);
      testhost::FakeHost host;
      ConversionContext* ctx = host.Open();
      ASSERT_NE(ctx, nullptr);
      ASSERT_EQ(XpsSetPageDevice(ctx, 1, 0, kPaperW, kPaperH, kInset, kInset, kPrintW, kPrintH, 96,
                                 96, orientation, mode, 4, 50, kSizeW, kSizeH, 0, 0, 8),
                1);
      const std::vector<Event> events = {
          Start("FixedPage", {{"xmlns", "http://schemas.microsoft.com/xps/2005/06"},
                              {"Width", "400"},
                              {"Height", "300"}}),
          Start("Path", {{"Fill", "#ff000000"}, {"Data", "M 100,100 L 300,100 L 300,200 L 100,200 Z"}}),
          End("Path"),
          End("FixedPage")};
      ASSERT_EQ(testhost::Feed(ctx, events), 1) << where;
      XPS2SPDLClose(ctx);
      painttest::PageResult page;
      painttest::ReadPages(host, &page);
      ASSERT_TRUE(page.valid) << where << ": " << page.error;

      int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
      uint64_t count = 0;
      for (const spdl::Record& r : page.records) {
        spdl::ShapePixels px;
        std::string error;
        if (!spdl::DecodeShapePixels(r, &px, &error)) continue;  // the colour record
        count += px.Count();
        for (const auto& [y, spans] : px.rows) {
          y0 = std::min(y0, y), y1 = std::max(y1, y);
          x0 = std::min(x0, spans.front().first), x1 = std::max(x1, spans.back().second);
        }
      }
      const Box e = Expected(orientation, mode);
      ASSERT_GT(count, 0u) << where << ": nothing drawn";
      EXPECT_NEAR(x0, e.x0, 1.0) << where;
      EXPECT_NEAR(y0, e.y0, 1.0) << where;
      EXPECT_NEAR(x1 + 1, e.x1, 1.0) << where;
      EXPECT_NEAR(y1 + 1, e.y1, 1.0) << where;
      // Every pixel of the rectangle is there: nothing is cut by the clip.
      const double area = (e.x1 - e.x0) * (e.y1 - e.y0);
      EXPECT_NEAR(static_cast<double>(count), area, (e.x1 - e.x0 + e.y1 - e.y0) * 1.5) << where;
    }
}

}  // namespace
