// Page placement: which box of the FixedPage is placed (ContentBox, the page
// box or BleedBox), whether it is turned to match the paper, how it is scaled
// (fitted to the printable area, the page or a given size, or by a
// percentage) and where it is aligned. The result becomes the DeviceMatrix and
// the page transform; the page clip rectangle may shrink to the placed content.
#include <cmath>

#include "model/model.h"

enum PlacementTarget {
  TARGET_PRINTABLE_AREA,
  TARGET_PAGE,
  TARGET_PLACEMENT_SIZE,
  TARGET_PERCENT,
};

struct Placement {
  float TargetX, TargetY, TargetW, TargetH;  // target origin and size, dots
  float W, H;                                // box size in dots
  float Ox, Oy;                              // box origin in dots
  float Fx, Fy;
  float S;
};

static void ReadClipRectangle(const GeometryObject* g, int32_t r[4]) {
  r[0] = g->ClipLeft;
  r[1] = g->ClipTop;
  r[2] = g->ClipRight;
  r[3] = g->ClipBottom;
}

static void WriteClipRectangle(GeometryObject* g, const int32_t r[4], ConversionContext* ctx) {
  g->Ops->SetClipRectangle(r[0], r[1], r[2], r[3], g, ctx);
}

// Horizontal offset of content of width w inside a target of width tw for
// alignment column h (0 left, 1 centre, 2 right); the same for rows.
static float AlignOffset(uint32_t h, float tw, float w) {
  if (h == 1) return (tw - w) * 0.5f;
  if (h == 2) return tw - w;
  return 0.0f;
}

// Narrows one axis of the clip rectangle to the placed content.
static void NarrowAxis(int32_t* lo, int32_t* hi, uint32_t align, float origin, float target,
                       float content, float offset) {
  if (align == 0) {
    *hi = DotsToFixed(origin + content);
  } else if (align == 1) {
    *lo = DotsToFixed(origin + offset);
    *hi = DotsToFixed(origin + content + offset);
  } else {
    *lo = DotsToFixed(origin + target - content);
  }
}

static int AlignPlacement(AffineMatrix* p, GeometryObject* g, const Placement& pl, float w,
                          float h, float xs, float ys, uint32_t alignment, int fitted,
                          ConversionContext* ctx) {
  const uint32_t horizontal = alignment % 3;
  const uint32_t vertical = alignment / 3;
  float hoff = AlignOffset(horizontal, pl.TargetW, w);
  float voff = AlignOffset(vertical, pl.TargetH, h);
  int32_t clip[4] = {0, 0, 0, 0};
  if (g) ReadClipRectangle(g, clip);
  int narrowed = 0;
  if (fitted) {
    if (p->m22 > p->m11) {
      p->m22 = p->m11;
      hoff = 0.0f;
      NarrowAxis(&clip[1], &clip[3], vertical, pl.TargetY, pl.TargetH, h, voff);
      narrowed = 1;
    } else if (p->m11 > p->m22) {
      p->m11 = p->m22;
      voff = 0.0f;
      NarrowAxis(&clip[0], &clip[2], horizontal, pl.TargetX, pl.TargetW, w, hoff);
      narrowed = 1;
    } else {
      hoff = 0.0f;
      voff = 0.0f;
    }
  } else {
    if (pl.TargetW > w) {
      NarrowAxis(&clip[0], &clip[2], horizontal, pl.TargetX, pl.TargetW, w, hoff);
      narrowed = 1;
    }
    if (pl.TargetH > h) {
      NarrowAxis(&clip[1], &clip[3], vertical, pl.TargetY, pl.TargetH, h, voff);
      narrowed = 1;
    }
  }
  if (narrowed && g) WriteClipRectangle(g, clip, ctx);
  p->dx = pl.TargetX - xs + hoff;
  p->dy = pl.TargetY - ys + voff;
  return 1;
}

// The common steps of the four workers.
static int PlaceBox(const float box[4], GeometryObject* g, PlacementTarget target,
                    ConversionContext* ctx) {
  const float bw = box[2] - box[0];
  const float bh = box[3] - box[1];
  const float xres = static_cast<float>(ctx->XResolution);
  const float yres = static_cast<float>(ctx->YResolution);
  const float sx = xres / 96.0f;
  const float sy = yres / 96.0f;
  // turned: the device mapping carries the page's y along the device x axis
  // (orientations 3 and 5, or 0 and 1 with a box wider than tall).
  int turned;
  switch (ctx->PageOrientation) {
    case 0:
      turned = bw > bh;
      if (turned) ctx->DeviceMatrix = {0.0f, sx, -sy, 0.0f, ctx->PageWidthDots, 0.0f};
      break;
    case 1:
      turned = bw > bh;
      if (turned) ctx->DeviceMatrix = {0.0f, -sx, sy, 0.0f, 0.0f, ctx->PageHeightDots};
      break;
    case 2:
    case 4: turned = 0; break;
    case 3:
    case 5: turned = 1; break;
    default: return 0;
  }

  // The box as the device mapping lays it on the paper, before scaling: its
  // size and top-left corner in dots. A mirrored axis (orientations 3, 4 and
  // 5) starts from the far edge of the paper, so the corner comes from the
  // box's far edge; the alignment below then moves exactly what is drawn.
  Placement pl{};
  const uint32_t o = ctx->PageOrientation;
  const float pw = ctx->PageWidthDots;
  const float ph = ctx->PageHeightDots;
  if (!turned) {
    pl.W = bw * xres / 96.0f;
    pl.H = bh * yres / 96.0f;
    pl.Ox = o == 4 ? pw - box[2] * xres / 96.0f : box[0] * xres / 96.0f;
    pl.Oy = o == 4 ? ph - box[3] * yres / 96.0f : box[1] * yres / 96.0f;
  } else {
    const int mirrored_x = o != 1 && o != 5;  // the orientation-3 mapping
    pl.W = bh * yres / 96.0f;
    pl.H = bw * xres / 96.0f;
    pl.Ox = mirrored_x ? pw - box[3] * yres / 96.0f : box[1] * yres / 96.0f;
    pl.Oy = mirrored_x ? box[0] * xres / 96.0f : ph - box[2] * xres / 96.0f;
  }
  switch (target) {
    case TARGET_PRINTABLE_AREA:
    case TARGET_PERCENT:
      pl.TargetX = ctx->PrintableX;
      pl.TargetY = ctx->PrintableY;
      pl.TargetW = ctx->PrintableWidth;
      pl.TargetH = ctx->PrintableHeight;
      break;
    case TARGET_PAGE:
      pl.TargetW = ctx->PageWidthDots;
      pl.TargetH = ctx->PageHeightDots;
      break;
    case TARGET_PLACEMENT_SIZE:
      pl.TargetW = ctx->PlacementWidth;
      pl.TargetH = ctx->PlacementHeight;
      break;
  }
  const int fitted = target != TARGET_PERCENT;
  if (fitted) {
    pl.Fx = pl.TargetW / pl.W;
    pl.Fy = pl.TargetH / pl.H;
    pl.S = pl.Fx < pl.Fy ? pl.Fx : pl.Fy;
  } else {
    pl.Fx = pl.Fy = pl.S = static_cast<float>(ctx->PlacementPercent) / 100.0f;
  }
  AffineMatrix p = {pl.Fx, 0.0f, 0.0f, pl.Fy, 0.0f, 0.0f};
  const float w = pl.W * pl.S;
  const float h = pl.H * pl.S;
  const float xs = pl.Ox * pl.S;
  const float ys = pl.Oy * pl.S;
  if (ctx->PlacementAlignment <= 8)
    AlignPlacement(&p, g, pl, w, h, xs, ys, ctx->PlacementAlignment, fitted, ctx);
  MultiplyMatrixInPlace(&ctx->DeviceMatrix, &p);
  return 1;
}

int FitBoxToPrintableArea(const float box[4], GeometryObject* g, ConversionContext* ctx) {
  return PlaceBox(box, g, TARGET_PRINTABLE_AREA, ctx);
}
int FitBoxToPage(const float box[4], GeometryObject* g, ConversionContext* ctx) {
  return PlaceBox(box, g, TARGET_PAGE, ctx);
}
int FitBoxToPlacementSize(const float box[4], GeometryObject* g, ConversionContext* ctx) {
  return PlaceBox(box, g, TARGET_PLACEMENT_SIZE, ctx);
}
int ScaleBoxByPercent(const float box[4], GeometryObject* g, ConversionContext* ctx) {
  return PlaceBox(box, g, TARGET_PERCENT, ctx);
}

enum PlacedBox { BOX_CONTENT, BOX_PAGE, BOX_BLEED };

struct PlacementModeEntry {
  PlacedBox Box;
  int (*Worker)(const float box[4], GeometryObject* g, ConversionContext* ctx);
};

static constexpr PlacementModeEntry kPlacementModes[] = {
    {BOX_CONTENT, FitBoxToPrintableArea}, {BOX_CONTENT, FitBoxToPage},
    {BOX_CONTENT, FitBoxToPlacementSize}, {BOX_CONTENT, ScaleBoxByPercent},
    {BOX_PAGE, FitBoxToPrintableArea},    {BOX_PAGE, FitBoxToPrintableArea},
    {BOX_PAGE, FitBoxToPlacementSize},    {BOX_CONTENT, ScaleBoxByPercent},
    {BOX_BLEED, FitBoxToPrintableArea},   {BOX_BLEED, FitBoxToPage},
    {BOX_BLEED, FitBoxToPlacementSize},   {BOX_BLEED, ScaleBoxByPercent},
};
static constexpr uint32_t kPlacementModeCount = sizeof kPlacementModes / sizeof kPlacementModes[0];

int PlaceFixedPage(FixedPageObject* page, ConversionContext* ctx) {
  const float width = page->Width;
  const float height = page->Height;
  float content[4] = {0.0f, 0.0f, width, height};
  if (page->ContentBoxPresent) {
    for (int i = 0; i < 4; ++i) content[i] = page->ContentBox[i];
    if (content[0] < 0.0f) content[0] = 0.0f;
    if (content[1] < 0.0f) content[1] = 0.0f;
    if (content[2] > width) content[2] = width;
    if (content[3] > height) content[3] = height;
  }
  float bleed[4] = {0.0f, 0.0f, width, height};
  if (page->BleedBoxPresent) {
    for (int i = 0; i < 4; ++i) bleed[i] = page->BleedBox[i];
    if (bleed[0] > 0.0f) bleed[0] = 0.0f;
    if (bleed[1] > 0.0f) bleed[1] = 0.0f;
    if (bleed[2] < width) bleed[2] = width;
    if (bleed[3] < height) bleed[3] = height;
  }
  const float page_box[4] = {0.0f, 0.0f, width, height};
  if (ctx->PlacementMode < kPlacementModeCount) {
    const PlacementModeEntry& e = kPlacementModes[ctx->PlacementMode];
    const float* box = e.Box == BOX_CONTENT ? content : e.Box == BOX_PAGE ? page_box : bleed;
    // A box without area (or with a non-finite edge) would make the fit
    // factors infinite or NaN and the page matrix meaningless: leave the
    // device mapping as the set-up made it.
    const float bw = box[2] - box[0];
    const float bh = box[3] - box[1];
    if (std::isfinite(bw) && std::isfinite(bh) && bw > 0.0f && bh > 0.0f)
      e.Worker(box, page->Data->Geometry, ctx);
  }
  page->Data->PageTransform = ctx->DeviceMatrix;
  ctx->PagePlacementDone = 1;
  return 1;
}
