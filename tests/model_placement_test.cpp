// Page placement, checked through where the page's corners land under the
// resulting DeviceMatrix and through the page clip rectangle. The expected
// values come from a separate computation in double precision that maps the
// corners directly (rotation, then scale and alignment offset per axis).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "conversion_test.h"
#include "fake_host.h"
#include "model/model.h"

using testhost::FakeHost;

namespace {

struct PageShape {
  float width, height;
  int content_present;
  float content[4];
  int bleed_present;
  float bleed[4];
};

struct Device {
  uint32_t xres, yres;
  uint32_t orientation, mode, alignment;
};

// Device values in 1/1000 mm: A4 paper, a printable area inset by 5 mm, a
// placement size of 100 x 150 mm and a percentage of 50.
int SetDevice(ConversionContext* ctx, const Device& d) {
  return XpsSetPageDevice(ctx, 1, 0, 210000, 297000, 5000, 6000, 200000, 285000, d.xres, d.yres,
                          d.orientation, d.mode, d.alignment, 50, 100000, 150000, 0, 0, 8);
}

struct Expected {
  double corners[4][2];
  double clip[4];  // dots
};

Expected Compute(const ConversionContext* ctx, const PageShape& page, const Device& d) {
  const double sx = d.xres / 96.0, sy = d.yres / 96.0;
  const double pw = ctx->PageWidthDots, ph = ctx->PageHeightDots;
  // Device mapping before placement, by orientation.
  double D[6];
  auto set = [&](double a, double b, double c, double e, double f, double g) {
    D[0] = a, D[1] = b, D[2] = c, D[3] = e, D[4] = f, D[5] = g;
  };
  switch (d.orientation) {
    case 3: set(0, sx, -sy, 0, pw, 0); break;
    case 4: set(-sx, 0, 0, -sy, pw, ph); break;
    case 5: set(0, -sx, sy, 0, 0, ph); break;
    default: set(sx, 0, 0, sy, 0, 0); break;
  }
  Expected e;
  const double W = page.width, H = page.height;
  const double px[4] = {0, W, 0, W}, py[4] = {0, 0, H, H};
  e.clip[0] = std::trunc(ctx->PrintableX);
  e.clip[1] = std::trunc(ctx->PrintableY);
  e.clip[2] = std::trunc(ctx->PrintableX + ctx->PrintableWidth - 1.0f);
  e.clip[3] = std::trunc(ctx->PrintableY + ctx->PrintableHeight - 1.0f);

  double box[4] = {0, 0, W, H};
  const int uses_bleed = d.mode >= 8 && d.mode <= 11;
  const int uses_page = d.mode == 4 || d.mode == 5 || d.mode == 6;
  if (!uses_page && !uses_bleed && page.content_present) {
    box[0] = std::max<double>(page.content[0], 0);
    box[1] = std::max<double>(page.content[1], 0);
    box[2] = std::min<double>(page.content[2], W);
    box[3] = std::min<double>(page.content[3], H);
  }
  if (uses_bleed && page.bleed_present) {
    box[0] = std::min<double>(page.bleed[0], 0);
    box[1] = std::min<double>(page.bleed[1], 0);
    box[2] = std::max<double>(page.bleed[2], W);
    box[3] = std::max<double>(page.bleed[3], H);
  }
  double kx = 1, ky = 1, tx = 0, ty = 0;
  if (d.mode <= 11) {
    const int fit_page = d.mode == 1 || d.mode == 9;
    const int fit_size = d.mode == 2 || d.mode == 6 || d.mode == 10;
    const int percent = d.mode == 3 || d.mode == 7 || d.mode == 11;
    const double bw = box[2] - box[0], bh = box[3] - box[1];
    if ((d.orientation == 0 || d.orientation == 1) && bw > bh) {
      if (d.orientation == 0) set(0, sx, -sy, 0, pw, 0);
      else set(0, -sx, sy, 0, 0, ph);
    }
    // The box as the device mapping lays it down: its bounds give the size
    // that is fitted and the corner that is aligned.
    double bx0 = 1e300, by0 = 1e300, bx1 = -1e300, by1 = -1e300;
    for (double x : {box[0], box[2]})
      for (double y : {box[1], box[3]}) {
        const double u = D[0] * x + D[2] * y + D[4], v = D[1] * x + D[3] * y + D[5];
        bx0 = std::min(bx0, u), by0 = std::min(by0, v);
        bx1 = std::max(bx1, u), by1 = std::max(by1, v);
      }
    const double bW = bx1 - bx0, bH = by1 - by0, ox = bx0, oy = by0;
    double X = ctx->PrintableX, Y = ctx->PrintableY;
    double TW = ctx->PrintableWidth, TH = ctx->PrintableHeight;
    if (fit_page) X = Y = 0, TW = pw, TH = ph;
    if (fit_size) X = Y = 0, TW = ctx->PlacementWidth, TH = ctx->PlacementHeight;
    const double fx = percent ? 0.5 : TW / bW, fy = percent ? 0.5 : TH / bH;
    const double s = std::min(fx, fy);
    kx = fx, ky = fy;
    if (d.alignment <= 8) {
      const double w = bW * s, h = bH * s;
      const int ha = d.alignment % 3, va = d.alignment / 3;
      auto offset = [](int a, double t, double c) { return a == 0 ? 0.0 : a == 1 ? (t - c) / 2 : t - c; };
      double hoff = offset(ha, TW, w), voff = offset(va, TH, h);
      auto narrow = [&](int a, double origin, double t, double c, double off, double* lo, double* hi) {
        if (a == 0) *hi = std::trunc(origin + c);
        else if (a == 1) *lo = std::trunc(origin + off), *hi = std::trunc(origin + c + off);
        else *lo = std::trunc(origin + t - c);
      };
      if (!percent) {
        if (fy > fx) {
          ky = fx, hoff = 0;
          narrow(va, Y, TH, h, voff, &e.clip[1], &e.clip[3]);
        } else if (fx > fy) {
          kx = fy, voff = 0;
          narrow(ha, X, TW, w, hoff, &e.clip[0], &e.clip[2]);
        } else {
          hoff = voff = 0;
        }
      } else {
        if (TW > w) narrow(ha, X, TW, w, hoff, &e.clip[0], &e.clip[2]);
        if (TH > h) narrow(va, Y, TH, h, voff, &e.clip[1], &e.clip[3]);
      }
      tx = X - ox * s + hoff;
      ty = Y - oy * s + voff;
    }
  }
  for (int i = 0; i < 4; ++i) {
    const double x = D[0] * px[i] + D[2] * py[i] + D[4];
    const double y = D[1] * px[i] + D[3] * py[i] + D[5];
    e.corners[i][0] = kx * x + tx;
    e.corners[i][1] = ky * y + ty;
  }
  return e;
}

class ModelPlacementTest : public testhost::ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    ASSERT_NE(ctx, nullptr);
  }
  void TearDown() override {
    ConversionTest::TearDown();
  }
  // Pushes a page with the shape and its first child; returns the page.
  FixedPageObject* Place(const PageShape& shape) {
    if (!ctx->Operations.PushElement(FIXEDPAGE_TYPE, ctx)) return nullptr;
    auto* page = CurrentFixedPage(ctx);
    page->Width = shape.width;
    page->Height = shape.height;
    page->ContentBoxPresent = static_cast<uint8_t>(shape.content_present);
    std::memcpy(page->ContentBox, shape.content, sizeof page->ContentBox);
    page->BleedBoxPresent = static_cast<uint8_t>(shape.bleed_present);
    std::memcpy(page->BleedBox, shape.bleed, sizeof page->BleedBox);
    if (!ctx->Operations.PushElement(CANVAS_TYPE, ctx)) return nullptr;
    return page;
  }
};

const PageShape kPortrait = {600, 900, 1, {50, 60, 500, 800}, 1, {-10, -20, 620, 910}};
const PageShape kLandscape = {1000, 700, 1, {100, 50, 900, 650}, 0, {0, 0, 0, 0}};
const PageShape kTall = {300, 1000, 0, {0, 0, 0, 0}, 0, {0, 0, 0, 0}};
// A ContentBox beyond the page on every side is clamped to it; a BleedBox
// inside the page is widened to it.
const PageShape kOverhang = {600, 900, 1, {-20, 10, 650, 1000}, 1, {10, 10, 500, 800}};

TEST_F(ModelPlacementTest, CornersLandWhereTheModeAndAlignmentPutThem) {
  int cases = 0;
  for (const PageShape* shape : {&kPortrait, &kLandscape, &kTall, &kOverhang})
    for (uint32_t yres : {600u, 300u})
      for (uint32_t orientation = 0; orientation <= 5; ++orientation)
        for (uint32_t mode = 0; mode <= 12; ++mode)
          for (uint32_t alignment = 0; alignment <= 9; ++alignment) {
            const Device d = {600, yres, orientation, mode, alignment};
            ASSERT_EQ(SetDevice(ctx, d), 1);
            FixedPageObject* page = Place(*shape);
            ASSERT_NE(page, nullptr);
            const Expected e = Compute(ctx, *shape, d);
            const AffineMatrix& m = ctx->DeviceMatrix;
            const std::string where = std::string(1, 'w').append(std::to_string(shape->width)) + " yres " +
                                      std::to_string(yres) + " orientation " +
                                      std::to_string(orientation) + " mode " +
                                      std::to_string(mode) + " alignment " +
                                      std::to_string(alignment);
            const float px[4] = {0, shape->width, 0, shape->width};
            const float py[4] = {0, 0, shape->height, shape->height};
            for (int i = 0; i < 4; ++i) {
              const double x = double(m.m11) * px[i] + double(m.m21) * py[i] + m.dx;
              const double y = double(m.m12) * px[i] + double(m.m22) * py[i] + m.dy;
              ASSERT_NEAR(x, e.corners[i][0], 0.05) << where << " corner " << i;
              ASSERT_NEAR(y, e.corners[i][1], 0.05) << where << " corner " << i;
            }
            EXPECT_EQ(std::memcmp(&page->Data->PageTransform, &m, sizeof m), 0) << where;
            const GeometryObject* g = page->Data->Geometry;
            const int32_t clip[4] = {g->ClipLeft, g->ClipTop, g->ClipRight, g->ClipBottom};
            for (int i = 0; i < 4; ++i) {
              EXPECT_EQ(clip[i] & 0xFF, 0) << where;
              ASSERT_NEAR(clip[i] >> 8, e.clip[i], 1.0) << where << " clip " << i;
            }
            ctx->Operations.UnwindElementStack(ctx);
            ++cases;
          }
  EXPECT_EQ(cases, 4 * 2 * 6 * 13 * 10);
}

TEST_F(ModelPlacementTest, EqualFactorsTranslateOnlyAndKeepTheClip) {
  // At 96 dpi one unit is one dot: a page the size of the printable area
  // fits with both factors exactly 1, for every alignment.
  for (uint32_t alignment = 0; alignment <= 8; ++alignment) {
    ASSERT_EQ(SetDevice(ctx, {96, 96, 0, 0, alignment}), 1);
    const PageShape shape = {ctx->PrintableWidth, ctx->PrintableHeight, 0, {}, 0, {}};
    FixedPageObject* page = Place(shape);
    ASSERT_NE(page, nullptr);
    const AffineMatrix& m = ctx->DeviceMatrix;
    EXPECT_EQ(m.m11, 1.0f) << alignment;
    EXPECT_EQ(m.m22, 1.0f) << alignment;
    EXPECT_FLOAT_EQ(m.dx, ctx->PrintableX) << alignment;
    EXPECT_FLOAT_EQ(m.dy, ctx->PrintableY) << alignment;
    const GeometryObject* g = page->Data->Geometry;
    EXPECT_EQ(g->ClipLeft, TruncToInt32(ctx->PrintableX) << 8);
    EXPECT_EQ(g->ClipTop, TruncToInt32(ctx->PrintableY) << 8);
    EXPECT_EQ(g->ClipRight, TruncToInt32(ctx->PrintableX + ctx->PrintableWidth - 1) << 8);
    EXPECT_EQ(g->ClipBottom, TruncToInt32(ctx->PrintableY + ctx->PrintableHeight - 1) << 8);
    ctx->Operations.UnwindElementStack(ctx);
  }
}

TEST_F(ModelPlacementTest, LandscapePageTurnsOnAPortraitDevice) {
  ASSERT_EQ(SetDevice(ctx, {600, 600, 0, 0, 0}), 1);
  ASSERT_NE(Place(kLandscape), nullptr);
  const AffineMatrix& m = ctx->DeviceMatrix;
  EXPECT_EQ(m.m11, 0.0f);
  EXPECT_GT(m.m12, 0.0f) << "the page's x runs down the device";
  EXPECT_LT(m.m21, 0.0f);
  EXPECT_EQ(m.m22, 0.0f);
  // Turned, the ContentBox (800 x 600 units) is fitted with its height
  // across the printable width, the tighter of the two factors.
  EXPECT_NEAR(600 * -m.m21, ctx->PrintableWidth, 0.5);
  EXPECT_LT(800 * m.m12, ctx->PrintableHeight);
}

TEST_F(ModelPlacementTest, ModesBeyondElevenAndEmptyBoxesLeaveTheDeviceMatrix) {
  for (uint32_t mode : {12u, 200u}) {
    ASSERT_EQ(SetDevice(ctx, {600, 600, 4, mode, 0}), 1);
    const AffineMatrix before = ctx->DeviceMatrix;
    FixedPageObject* page = Place(kPortrait);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(std::memcmp(&ctx->DeviceMatrix, &before, sizeof before), 0);
    EXPECT_EQ(ctx->PagePlacementDone, 1u);
    ctx->Operations.UnwindElementStack(ctx);
  }
  const PageShape empty[] = {
      {0, 0, 0, {}, 0, {}},
      {600, 900, 1, {300, 0, 300, 900}, 0, {}},
      {600, 900, 1, {0, 0, NAN, 900}, 0, {}},
      {INFINITY, 900, 0, {}, 0, {}},
  };
  for (const PageShape& shape : empty) {
    ASSERT_EQ(SetDevice(ctx, {600, 600, 0, 0, 4}), 1);
    const AffineMatrix before = ctx->DeviceMatrix;
    FixedPageObject* page = Place(shape);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(std::memcmp(&ctx->DeviceMatrix, &before, sizeof before), 0) << shape.width;
    EXPECT_EQ(ctx->PagePlacementDone, 1u);
    ctx->Operations.UnwindElementStack(ctx);
  }
}

TEST_F(ModelPlacementTest, PlacedMatrixPersistsToLaterPages) {
  ASSERT_EQ(SetDevice(ctx, {600, 600, 0, 3, 0}), 1);
  ASSERT_NE(Place(kPortrait), nullptr);
  const AffineMatrix placed = ctx->DeviceMatrix;
  EXPECT_FLOAT_EQ(placed.m11, 0.5f * 6.25f);
  ctx->Operations.UnwindElementStack(ctx);
  FixedPageObject* second = Place(kLandscape);  // no new device set-up: not placed again
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::memcmp(&ctx->DeviceMatrix, &placed, sizeof placed), 0);
  EXPECT_EQ(std::memcmp(&second->Data->PageTransform, &placed, sizeof placed), 0);
}

}  // namespace
