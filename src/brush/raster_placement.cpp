// Transformed raster placement: one source raster through Viewbox, Viewport,
// TileMode and a brush-to-device transform into at most one image, tile or
// mask record (opcodes 11-14, 111, 112) whose BrushPayload stores each
// source sample at most once, with repeat counts that spread the stored
// columns and rows over the device box. This file holds the geometry (the
// viewbox scaling, the device corners in 18.14, the cell order and tile
// shape), the clip classification and the payload framing; raster_rows.cpp
// fills the payload.
#include <cmath>
#include <cstring>

#include "brush/raster.h"
#include "displaylist/displaylist.h"
#include "geometry/geometry.h"
#include "scan/scan.h"

namespace {

bool IsFiniteFloat(float v) { return std::isfinite(v); }

// Saturates instead of wrapping, so a count or margin beyond 32 bits keeps its sign and stays at
// the end of the range.
int32_t ClampToInt32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// A column count as a 64-bit integer, kept far from the ends of the range so
// that the margin arithmetic cannot overflow.
int64_t CeilToCount(double v) {
  // 2^40 is far beyond any 32-bit source size, yet leaves room to add and subtract such sizes in
  // 64 bits.
  constexpr int64_t kLimit = int64_t(1) << 40;
  const int64_t n = TruncToInt64(std::ceil(v));
  return n > kLimit ? kLimit : n < -kLimit ? -kLimit : n;
}

// 18.14 of a device float; 0 (does not fit) when it lies outside the 32-bit
// range or is not a number.
int ToFixed14(float pixels, int32_t* out) {
  // Truncates towards zero after scaling: 1.5 pixels gives 24576. The limit is 131072 pixels
  // either side of the origin, and *out is left unwritten when the value does not fit.
  const float v = pixels * 16384.0f;
  // The comparison is written in the negative so that a NaN, which fails both tests, is refused as
  // well. It must come before the cast, which is undefined for a value outside the range.
  if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
  *out = static_cast<int32_t>(v);
  return 1;
}

int FitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// One axis of the viewbox scaling: first column (row), columns inside the
// viewbox, the margin after it and the visible extent in source pixels.
void ScaleAxis(float k, float position, float size, uint32_t source, uint32_t tile_mode,
               float* translation, int32_t* first, int32_t* count, int32_t* margin,
               float* visible) {
  // Works in source pixels: k is dpi / 96, so at 192 dpi a viewbox from 10 with size 50 gives x0 =
  // 20, vis = 100 and e = 120. With a 200-pixel source, untiled, that is first 20, count 100 and
  // margin 80.
  const float x0 = k * position;
  float vis = k * size;
  const float e = x0 + vis;
  int64_t f, n, m;
  if (tile_mode == TILE_NONE) {
    // A viewbox that begins before the source is cut to source column 0, and the translation takes
    // up the shift so the image does not move. With k = 2, position -10 and size 50, x0 is -20 and
    // e is 80: first 0, count 80, visible 80.
    if (x0 < 0.0f) {
      *translation += x0;
      vis = e;
      f = 0;
      // If the viewbox ends at or before the source begins, e is not positive and the count
      // becomes 0, which makes PlaceRaster draw nothing.
      n = CeilToCount(static_cast<double>(e));
    } else {
      // The fraction of the viewbox origin is dropped: the first stored
      // column is the whole source column the viewbox begins in.
      f = TruncToInt32(x0);
      // Counting from the truncated f rather than x0 keeps the last partly covered column: x0 =
      // 2.7 and e = 5.7 give f = 2 and ceil(3.7) = 4, columns 2 to 5.
      n = CeilToCount(static_cast<double>(e - static_cast<float>(f)));
    }
    // The part past the end of the source is taken off the visible extent too, so the device
    // corners shrink with the count: with e = 120 and a 100-pixel source, 100 visible pixels
    // become 80.
    if (e - static_cast<float>(source) > 0.0f) vis -= e - static_cast<float>(source);
    // Untiled, a negative margin is folded back into the count, so no column outside the source is
    // asked for. A viewbox that starts past the source gives a negative n here, stored as 0.
    m = static_cast<int64_t>(source) - f - n;
    if (m < 0) {
      m = 0;
      n = static_cast<int64_t>(source) - f;
    }
  } else {
    // Tiled, the columns outside the source stay in the tile as empty space, because they are part
    // of its period. With x0 = -4, e = 12 and a 10-pixel source, f = -4, n = 16 and m = -2: four
    // empty columns before the source and two after, which is what sets NeedsMask.
    f = TruncToInt32(x0);
    n = static_cast<int64_t>(TruncToInt32(e)) - f;
    m = static_cast<int64_t>(source) - n - f;
  }
  *first = ClampToInt32(f);
  *count = n > 0 ? ClampToInt32(n) : 0;
  *margin = ClampToInt32(m);
  *visible = vis;
}

}  // namespace

// Alpha counts as a sample: COLOR_SRGB has 3, COLOR_SRGB_ALPHA 4. A kind not listed gives 0, which
// PlaceRaster answers with RASTER_NOTHING before it computes any corner.
uint32_t SamplesPerPixelOfKind(uint32_t kind) {
  switch (kind) {
    case COLOR_SRGB:
    case COLOR_SCRGB: return 3;
    case COLOR_SRGB_ALPHA:
    case COLOR_SCRGB_ALPHA:
    case COLOR_CONTEXT3:
    case COLOR_FOUR:
    case COLOR_CONTEXT3_COLOR: return 4;
    case COLOR_GRAY:
    case COLOR_ALPHA_ONLY: return 1;
    case COLOR_GRAY_ALPHA: return 2;
    case COLOR_CONTEXT4: return 5;
    case COLOR_CONTEXT5: return 6;
    case COLOR_CONTEXT6: return 7;
    case COLOR_CONTEXT7: return 8;
    case COLOR_CONTEXT8: return 9;
    default: return 0;
  }
}

// Planes in the output, independent of the samples read per source pixel. A format not listed
// counts as four planes, so nothing is refused here.
uint32_t PlaneCountOfFormat(uint32_t format) {
  switch (format) {
    case OUT_RGB:
    case OUT_RGB_FLOAT: return 3;
    case OUT_GRAY:
    case OUT_ALPHA: return 1;
    case OUT_GRAY_ALPHA: return 2;
    default: return 4;
  }
}

// Builds the map from brush space to source pixels, counted from the first column and row kept.
// With viewbox 0,0,50,50, viewport 10,10,100,100 and 192 dpi, m11 is 50 / 100 * 2 = 1 and dx is
// -10, so the viewport's left edge lands on source column 0. The divisions rely on PlaceRaster
// having refused a viewport without positive size.
int ComputeViewboxScaling(RasterPlacement* rp) {
  const float kx = rp->SourceDpiX / 96.0f;
  const float ky = rp->SourceDpiY / 96.0f;
  const float* vb = rp->Viewbox;
  const float* vp = rp->Viewport;
  AffineMatrix& m = rp->BrushToSource;
  m.m11 = vb[2] / vp[2] * kx;
  m.m12 = 0.0f;
  m.m21 = 0.0f;
  m.m22 = vb[3] / vp[3] * ky;
  m.dx = -vp[0] * m.m11;
  m.dy = -vp[1] * m.m22;
  // ScaleAxis may still change dx, so the translation must be set before this call and the matrix
  // inverted only after it.
  ScaleAxis(kx, vb[0], vb[2], rp->SourceWidth, rp->TileMode, &m.dx, &rp->FirstColumn,
            &rp->Columns, &rp->RightMargin, &rp->VisibleWidth);
  ScaleAxis(ky, vb[1], vb[3], rp->SourceHeight, rp->TileMode, &m.dy, &rp->FirstRow, &rp->Rows,
            &rp->BottomMargin, &rp->VisibleHeight);
  rp->TileColumns = rp->Columns;
  rp->TileRows = rp->Rows;
  // A flipped tile holds the source and its mirror image, so its period doubles: 80 columns make a
  // tile of 160. Columns keeps the unmirrored count, while VisibleWidth doubles so that the device
  // corners enclose both halves.
  if (rp->TileMode == TILE_FLIP_X || rp->TileMode == TILE_FLIP_XY) {
    rp->TileColumns = ClampToInt32(2 * static_cast<int64_t>(rp->Columns));
    rp->VisibleWidth *= 2.0f;
  }
  if (rp->TileMode == TILE_FLIP_Y || rp->TileMode == TILE_FLIP_XY) {
    rp->TileRows = ClampToInt32(2 * static_cast<int64_t>(rp->Rows));
    rp->VisibleHeight *= 2.0f;
  }
  rp->NeedsMask = rp->FirstColumn < 0 || rp->FirstRow < 0 || rp->RightMargin < 0 ||
                  rp->BottomMargin < 0;
  // Each row is rounded up to whole bytes before it is multiplied by the height: ten pixels of one
  // 1-bit sample take 2 bytes a row. The cast to 64 bits comes first, so the product is not formed
  // in 32.
  rp->SourceBytes =
      (static_cast<uint64_t>(rp->SamplesPerPixel) * rp->BitsPerSample * rp->SourceWidth + 7) / 8 *
      rp->SourceHeight;
  return 1;
}

// Writes the indices of the top, right, bottom and left corner. q is the small cell that decides
// the order; p, the whole placement, is consulted only when the cell's top and bottom turn out to
// be neighbours. For an upright cell (0,0), (1,0), (1,1), (0,1) the result is 0, 1, 2, 3.
void OrderCellCorners(const RasterPoint q[4], const RasterPoint p[4], uint32_t order[4]) {
  auto extremes = [](const RasterPoint* pts, uint32_t* top, uint32_t* bottom) {
    *top = 0;
    *bottom = 0;
    for (uint32_t i = 1; i < 4; ++i) {
      const RasterPoint& t = pts[*top];
      const RasterPoint& b = pts[*bottom];
      // Ties need a fixed rule, since an upright cell has two corners at each extreme height: top
      // takes the smaller x and bottom the larger, which makes them diagonal to each other.
      if (pts[i].y < t.y || (pts[i].y == t.y && pts[i].x < t.x)) *top = i;
      if (pts[i].y > b.y || (pts[i].y == b.y && pts[i].x > b.x)) *bottom = i;
    }
  };
  uint32_t top, bottom;
  extremes(q, &top, &bottom);
  if ((top + 4 - bottom) % 2 == 1) extremes(p, &top, &bottom);  // neighbours: use the corners
  // With top and bottom opposite, the corner following each one in index order is one of the two
  // side corners, so a and b cover both.
  uint32_t a = (top + 1) % 4;
  uint32_t b = (bottom + 1) % 4;
  const float dxa = static_cast<float>(q[a].x - q[top].x) / 16384.0f;
  const float dya = static_cast<float>(q[a].y - q[top].y) / 16384.0f;
  const float dxb = static_cast<float>(q[b].x - q[top].x) / 16384.0f;
  const float dyb = static_cast<float>(q[b].y - q[top].y) / 16384.0f;
  // A dx of zero gives an infinity or NaN here. The squares are read only in the two branches
  // where both dx are non-zero, so no decision depends on such a value.
  const float ra = dya / dxa, rb = dyb / dxb;
  const float sa = ra * ra, sb = rb * rb;
  bool swap;
  // When both edges leave the top towards the same side, steepness decides: towards the right the
  // flatter edge is the right one, towards the left the flatter edge is the left one.
  if (dxa > 0 && dxb > 0)
    swap = sa > sb;
  else if (dxa < 0 && dxb < 0)
    swap = sb > sa;
  else if (dxa >= 0 && dxb < 0)
    swap = false;
  else if (dxa > 0 && dxb == 0)
    swap = false;
  else
    swap = true;
  if (swap) {
    const uint32_t t = a;
    a = b;
    b = t;
  }
  uint32_t right = a, left = b;
  // Device x travelled per unit of y along the edge from the top corner, in 18.14. A horizontal
  // edge has no such ratio and reports 0.
  auto edge_step = [&](uint32_t i) -> int64_t {
    const int64_t dy = static_cast<int64_t>(q[i].y) - q[top].y;
    if (dy == 0) return 0;
    return (static_cast<int64_t>(q[i].x) - q[top].x) * 16384 / dy;
  };
  const int64_t er = edge_step(right), el = edge_step(left);
  // A last check on the exact integer corners: the left edge must not run further right than the
  // right edge. A right edge with step 0, horizontal or vertical, is left alone, which keeps the
  // order of upright cells.
  if (er != 0 && el > er) {
    const uint32_t t = right;
    right = left;
    left = t;
  }
  order[0] = top;
  order[1] = right;
  order[2] = bottom;
  order[3] = left;
}

void CopyOrderedCorners(const RasterPoint q[4], const uint32_t order[4], RasterPoint out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = q[order[i]];
}

// Describes the tile as a parallelogram cut by horizontal lines. The corner order comes from the
// cell but is applied to the full corners. In pixels, top (40,0), right (100,30) and left (0,60)
// give near = right, far = left, FarOffset -40, Height 60 and SideSpan 30; the line from top to
// far is at x = 20 at height 30, so NearX is 20 and Width 80.
void MeasureTileShape(const RasterPlacement* rp, TileShape* shape, int* fits) {
  const RasterPoint& t = rp->Corners[rp->CornerOrder[0]];
  const RasterPoint& r = rp->Corners[rp->CornerOrder[1]];
  const RasterPoint& l = rp->Corners[rp->CornerOrder[3]];
  const RasterPoint *near, *far;
  int64_t side;
  // Near is the side corner that is higher on the device, far the lower one. The side span is
  // measured differently in the two cases, but in both it ends at the left corner.
  if (r.y > l.y) {
    near = &l;
    far = &r;
    side = static_cast<int64_t>(l.y) - t.y;
  } else {
    near = &r;
    far = &l;
    side = static_cast<int64_t>(l.y) - r.y;
  }
  const int64_t far_offset = static_cast<int64_t>(far->x) - t.x;
  const int64_t dy = static_cast<int64_t>(far->y) - t.y;
  const int64_t height = dy < 0 ? -dy : dy;
  int64_t xe;
  const int64_t fy = static_cast<int64_t>(far->y) - t.y;
  // A far corner level with the top would divide by zero. The Height of 0 that follows makes
  // ComputeRasterCorners refuse the placement anyway.
  if (fy == 0)
    xe = far->x;
  else
    xe = t.x + (static_cast<int64_t>(near->y) - t.y) * far_offset / fy;
  int64_t near_x, width;
  if (xe < near->x) {
    near_x = xe;
    width = near->x - xe;
  } else {
    near_x = near->x;
    width = xe - near->x;
  }
  *fits = FitsInt32(side) && FitsInt32(far_offset) && FitsInt32(height) && FitsInt32(near_x) &&
          FitsInt32(width);
  // The fields are clamped only to hold defined values; the caller must look at fits before it
  // uses them.
  shape->NearX = ClampToInt32(near_x);
  shape->Width = ClampToInt32(width);
  shape->NearY = near->y;
  shape->Height = ClampToInt32(height);
  shape->FarOffset = ClampToInt32(far_offset);
  shape->SideSpan = ClampToInt32(side);
}

// Carries the source rectangle to the device: corners, bounds, corner order, tile shape and axis
// alignment. It returns 0 for a collapsed or unrepresentable placement, reported as
// RASTER_NOT_PLACED. Later steps read all of these fields, so ComputeViewboxScaling comes before
// it and the clip classification after.
int ComputeRasterCorners(RasterPlacement* rp) {
  // The zero test must stay first, as it guards the division. The limit is per sample depth: 32000
  // pixels at 8 bits, 16000 at 16.
  if (rp->BitsPerSample == 0 || rp->SourceWidth > 256000 / rp->BitsPerSample) return 0;
  AffineMatrix inv;
  if (!InvertMatrix(&rp->BrushToSource, &inv)) return 0;
  const AffineMatrix& t = rp->BrushTransform;
  // The linear parts of source-to-brush and brush-to-device multiplied together, as row vectors:
  // (d11, d12) is the device step for one source column and (d21, d22) for one source row.
  const float d11 = inv.m11 * t.m11 + inv.m12 * t.m21;
  const float d12 = inv.m11 * t.m12 + inv.m12 * t.m22;
  const float d21 = inv.m21 * t.m11 + inv.m22 * t.m21;
  const float d22 = inv.m21 * t.m12 + inv.m22 * t.m22;
  const float d[4] = {d11, d12, d21, d22};
  for (int i = 0; i < 4; ++i)
    if (!ToFixed14(d[i], &rp->DeviceStep[i])) return 0;
  // The device position of the kept source origin: solving BrushToSource for 0 gives the brush
  // point (bx, by), which then goes through the full transform. With m11 = 1 and dx = -10, bx is
  // 10.
  const float dx = rp->BrushToSource.dx, dy = rp->BrushToSource.dy;
  const float bx = -(dx * inv.m11 + dy * inv.m21);
  const float by = -(dx * inv.m12 + dy * inv.m22);
  const float ox = t.m11 * bx + t.m21 * by + t.dx;
  const float oy = t.m12 * bx + t.m22 * by + t.dy;
  RasterPoint* c = rp->Corners;
  if (!ToFixed14(ox, &c[0].x) || !ToFixed14(oy, &c[0].y)) return 0;
  // A corner that leaves the 18.14 range fails like a collapsed placement.
  int32_t w1, w2, h1, h2;
  if (!ToFixed14(rp->VisibleWidth * d11, &w1) || !ToFixed14(rp->VisibleWidth * d12, &w2) ||
      !ToFixed14(rp->VisibleHeight * d21, &h1) || !ToFixed14(rp->VisibleHeight * d22, &h2))
    return 0;
  // The sums are made in 64 bits so that overflow is seen, not wrapped. All corners share the same
  // integer edge vectors, which makes opposite edges exactly equal; the equality tests behind
  // AxisAligned depend on that.
  const int64_t p1x = static_cast<int64_t>(c[0].x) + w1, p1y = static_cast<int64_t>(c[0].y) + w2;
  const int64_t p3x = static_cast<int64_t>(c[0].x) + h1, p3y = static_cast<int64_t>(c[0].y) + h2;
  const int64_t p2x = p1x + h1, p2y = p1y + h2;
  if (!FitsInt32(p1x) || !FitsInt32(p1y) || !FitsInt32(p2x) || !FitsInt32(p2y) ||
      !FitsInt32(p3x) || !FitsInt32(p3y))
    return 0;
  c[1] = {static_cast<int32_t>(p1x), static_cast<int32_t>(p1y)};
  c[2] = {static_cast<int32_t>(p2x), static_cast<int32_t>(p2y)};
  c[3] = {static_cast<int32_t>(p3x), static_cast<int32_t>(p3y)};
  rp->MinX = rp->MaxX = c[0].x;
  rp->MinY = rp->MaxY = c[0].y;
  for (int i = 1; i < 4; ++i) {
    if (c[i].x < rp->MinX) rp->MinX = c[i].x;
    if (c[i].x > rp->MaxX) rp->MaxX = c[i].x;
    if (c[i].y < rp->MinY) rp->MinY = c[i].y;
    if (c[i].y > rp->MaxY) rp->MaxY = c[i].y;
  }
  // The device image of one source pixel at the origin.
  RasterPoint cell[4];
  cell[0] = c[0];
  if (!ToFixed14(ox + d11, &cell[1].x) || !ToFixed14(oy + d12, &cell[1].y) ||
      !ToFixed14(ox + (d11 + d21), &cell[2].x) || !ToFixed14(oy + (d12 + d22), &cell[2].y) ||
      !ToFixed14(ox + d21, &cell[3].x) || !ToFixed14(oy + d22, &cell[3].y))
    return 0;
  // Must precede MeasureTileShape, which looks its corners up through CornerOrder.
  OrderCellCorners(cell, c, rp->CornerOrder);
  CopyOrderedCorners(cell, rp->CornerOrder, rp->OrderedCell);
  int fits = 0;
  MeasureTileShape(rp, &rp->Shape, &fits);
  if (!fits || rp->Shape.Height == 0 || rp->Shape.Width == 0) return 0;

  // Pixel-grid nudge: an upright cell on whole pixels would otherwise cover
  // one device column (row) more than it reaches.
  const RasterPoint* o = rp->OrderedCell;
  if (o[0].x == o[3].x && o[0].y == o[1].y) {
    bool whole_x = true, whole_y = true;
    for (int i = 0; i < 4; ++i) {
      // The low 14 bits are the fraction, so the test also holds for negative two's complement
      // values. The two axes are judged separately.
      whole_x = whole_x && (cell[i].x & (kFixed14One - 1)) == 0;
      whole_y = whole_y && (cell[i].y & (kFixed14One - 1)) == 0;
    }
    if (whole_x) {
      // 1638 is just under a tenth of a pixel: a MaxX of 10 pixels, 163840, becomes 162202 and
      // then falls in column 9 under the shift by 14. Only the bounds move; Corners and Shape keep
      // their values.
      rp->MinX -= 1638;
      rp->MaxX -= 1638;
    }
    if (whole_y) {
      rp->MinY -= 1638;
      rp->MaxY -= 1638;
    }
  }
  // Two cases count as upright: corner 1 level with corner 0 (columns run along device x), or
  // corner 3 level with it (a quarter turn).
  rp->AxisAligned = (c[1].x == c[2].x && c[1].y == c[0].y && c[3].x == c[0].x && c[3].y == c[2].y) ||
                    (c[3].x == c[2].x && c[3].y == c[0].y && c[1].x == c[0].x && c[1].y == c[2].y);
  return 1;
}

// Turns the bounds into whole device pixels and cuts them by a rectangular clip. For any other
// non-empty clip kind the box is kept whole. Returns 0, with no crop set, when the placement is
// not upright.
int ClampAxisAlignedBox(RasterPlacement* rp) {
  if (!rp->AxisAligned) {
    rp->ClipCrop = 0;
    return 0;
  }
  auto clamp = [](int32_t v) {
    // The shift rounds down, not towards zero, so a bound just left of the origin falls in pixel
    // -1.
    v >>= 14;
    // With both ends held within 30000, the positions fit 16 signed bits and the row count, at
    // most 60001, fits 16 unsigned ones.
    return v < -kMaxBoxPixel ? -kMaxBoxPixel : v > kMaxBoxPixel ? kMaxBoxPixel : v;
  };
  const int32_t y0 = clamp(rp->MinY), y1 = clamp(rp->MaxY);
  const int32_t x0 = clamp(rp->MinX), x1 = clamp(rp->MaxX);
  RowRect r = {static_cast<int16_t>(y0), static_cast<uint16_t>(y1 - y0 + 1),
               static_cast<int16_t>(x0), static_cast<int16_t>(x1)};
  bool empty = false;
  if (rp->ClipKind == CLIP_EMPTY)
    empty = true;
  else if (rp->ClipKind == CLIP_RECT)
    empty = !ClipRectToBox(&r, rp->ClipBox);
  rp->CropFirstRow = r.y0;
  // Zero rows is how an empty result is passed on; ClassifyRasterClip tests for exactly that.
  rp->CropRows = empty ? 0 : r.rows;
  rp->CropFirstColumn = r.x0;
  rp->CropLastColumn = r.x1;
  rp->ClipCrop = 1;
  return 1;
}

int ClassifyRasterClip(RasterPlacement* rp, const GeometryObject* clip) {
  rp->ClipKind = clip->ClipKind;
  rp->ClipBox[0] = clip->ClipLeft;
  rp->ClipBox[1] = clip->ClipTop;
  rp->ClipBox[2] = clip->ClipRight;
  rp->ClipBox[3] = clip->ClipBottom;
  if (rp->ClipKind == CLIP_EMPTY) return 1;  // nothing is visible
  // Drops the fraction of a 24.8 value and rescales it to 18.14: 10.5 pixels is 2688, cut to 2560,
  // then shifted to 163840, which is 10 pixels. The fraction is dropped downwards for negative
  // values too.
  auto to14 = [](int32_t v) { return static_cast<int64_t>(v & ~0xFF) << 6; };
  const int64_t cx0 = to14(rp->ClipBox[0]), cy0 = to14(rp->ClipBox[1]);
  const int64_t cx1 = to14(rp->ClipBox[2]), cy1 = to14(rp->ClipBox[3]);
  rp->ClipCrop = 0;
  // The bounds describe a single tile, whose repeats may reach the clip even when it does not, so
  // a tiled brush is neither rejected nor cropped here.
  if (rp->TileMode != TILE_NONE) return 0;
  const bool overlaps = cx1 > rp->MinX && rp->MaxX > cx0 && cy0 < rp->MaxY && rp->MinY < cy1;
  const bool inside = rp->MinX >= cx0 && rp->MaxX <= cx1 && rp->MaxY <= cy1 && rp->MinY >= cy0;
  // An image wholly outside the clip box shows nothing; recording it would
  // put its far-away box into 16-bit head fields.
  if (!overlaps) return 1;
  // Wholly inside the clip box there is nothing to cut, and ClipCrop stays 0.
  if (inside) return 0;
  ClampAxisAlignedBox(rp);
  // A skewed placement leaves ClipCrop at 0 and so goes on uncropped, even though it crosses the
  // clip box.
  return rp->ClipCrop && rp->CropRows == 0;
}

// ---------------------------------------------------------------------------
// The payload.

static uint32_t HeadBytes(uint32_t planes) { return 8 + ((planes + 4) & ~3u); }

// Stores the low 16 bits, low byte first. Writing single bytes puts no alignment demand on the
// destination, and negative positions go out in two's complement.
static void PutU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// The whole part goes first, then the fraction, each low byte first: 1.5, or 0x18000, is stored as
// 01 00 00 80.
static void PutFixed16(uint8_t* p, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  PutU16(p, u >> 16);
  PutU16(p + 2, u & 0xFFFF);
}

// Sizes the record, begins it and writes all but the samples, leaving in the pipeline the pointers
// where the row loops put them. Returns 1 when done, 0 when the record would be too large and -1
// when it could not be begun.
int EmitImagePayload(RasterPlacement* rp, RasterPipeline* pl, ConversionContext* ctx) {
  const uint32_t planes = pl->PlaneCount;
  const uint16_t kind = pl->Kind;
  const bool skewed = kind == BRUSH_SKEWED || kind == BRUSH_SKEWED_MASKED;
  const bool masked = kind == BRUSH_MASKED || kind == BRUSH_SKEWED_MASKED;
  const uint64_t cols = pl->RecordColumns, rows = pl->RecordRows;
  // Counted in 16-bit entries. BRUSH_ROWS adds two more arrays per row, the first column and the
  // column count.
  const uint64_t arrays = kind == BRUSH_ROWS ? cols + 3 * rows : cols + rows;
  const uint64_t cells = cols * rows;
  const uint64_t body = 2 * arrays + (planes + (masked ? 1 : 0)) * cells;
  // HeadBytes is the 8-byte box plus the plane count and one byte per plane, padded to four: 12
  // bytes for 3 planes, 16 for 4. The 12 more hold kind, step flag, two fractions and the grid
  // size.
  const uint64_t head = HeadBytes(planes) + 12 + (skewed ? 12 : 0);
  const uint64_t size = head + ((body + 3) & ~uint64_t(3));
  if (size > kMaxRasterWorkBytes) return 0;
  // A probe leaves after the size check, so it refuses the same oversized records as a real run
  // but begins none.
  if (rp->SizesOnly) return 1;
  auto* p = static_cast<uint8_t*>(BeginDisplayListRecord(static_cast<uint32_t>(size), ctx));
  if (!p) return -1;
  std::memset(p, 0, size);  // planes, mask, head padding and end padding
  pl->Payload = p;
  pl->PayloadSize = static_cast<uint32_t>(size);
  PutU16(p + 0, static_cast<uint16_t>(pl->Y));
  PutU16(p + 2, static_cast<uint32_t>(pl->Rows));
  PutU16(p + 4, static_cast<uint16_t>(pl->X));
  PutU16(p + 6, static_cast<uint32_t>(pl->Width));
  // The plane index bytes that follow stay zero until EmitBrushSelectRecord copies them in.
  p[8] = static_cast<uint8_t>(planes);
  uint8_t* b = p + HeadBytes(planes);
  PutU16(b + 0, kind);
  PutU16(b + 2, pl->ColumnStep == 0 && pl->RowStep == 0 ? 1 : 0);
  PutU16(b + 4, pl->XFraction);
  PutU16(b + 6, pl->YFraction);
  uint8_t* at = b + 8;
  if (skewed) {
    // The tile height in 16.16, the divisor of everything below, so it must not be zero. FarOffset
    // has 14 fraction bits and gains 18, so the quotient has 16: an offset of -40 pixels over 60
    // rows gives -43690, about -0.667 pixels per row.
    const int64_t py = static_cast<int64_t>(pl->Rows) * 65536 + pl->YFraction;
    const int64_t skew = static_cast<int64_t>(rp->Shape.FarOffset) * (int64_t(1) << 18) / py;
    // The side span counts modulo the tile period: readers need
    // 0 <= SideSpanRows < rows * 65536.
    int64_t side = static_cast<int64_t>(rp->Shape.SideSpan) * 4 % py;
    // The C++ remainder keeps the sign of the dividend, so one period is added to bring it into
    // range. A span of 70 pixels with a period of 60 counts as 10; with 30 stored rows that is
    // side_rows 5.0, or 327680.
    if (side < 0) side += py;
    const int64_t side_rows = static_cast<int64_t>(rows) * 65536 * side / py;
    PutFixed16(at, ClampToInt32(skew));
    PutFixed16(at + 4, static_cast<int32_t>(side));
    PutFixed16(at + 8, static_cast<int32_t>(side_rows));
    at += 12;
  }
  PutU16(at, static_cast<uint32_t>(cols));
  PutU16(at + 2, static_cast<uint32_t>(rows));
  at += 4;
  // Counts in device order.
  auto put_counts = [&](const uint32_t* table, uint32_t n, bool reversed) {
    // Entries with count 0 have no stored column or row and are left out. The non-zero entries
    // must therefore number exactly cols and rows, or the arrays and planes after them would not
    // line up with the size computed above.
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t v = table[reversed ? n - 1 - i : i];
      if (v == 0) continue;
      PutU16(at, v);
      at += 2;
    }
  };
  // The grid is stored in device order, so a table is reversed where the source runs against the
  // device. After a quarter turn source rows lie along device x, so the row table supplies the
  // first array. A skewed grid keeps source order.
  const uint32_t wc = pl->WriterCode;
  if (!rp->AxisAligned) {
    put_counts(pl->ColumnCounts, pl->ColumnEntries, false);
    put_counts(pl->RowCounts, pl->RowEntries, false);
  } else if (pl->XOrientation <= 1) {
    put_counts(pl->ColumnCounts, pl->ColumnEntries, pl->XOrientation == 1);
    put_counts(pl->RowCounts, pl->RowEntries, wc == WRITE_ROWS_UP);
  } else {
    put_counts(pl->RowCounts, pl->RowEntries, wc == WRITE_COLUMNS_LEFT);
    put_counts(pl->ColumnCounts, pl->ColumnEntries, pl->XOrientation == 3);
  }
  if (kind == BRUSH_ROWS) {
    // Both arrays lie inside the record and hold zeros at this point.
    pl->RowFirstColumn = reinterpret_cast<uint16_t*>(at);
    pl->RowColumnCount = reinterpret_cast<uint16_t*>(at + 2 * rows);
    at += 4 * rows;
  }
  if (masked) {
    // The mask comes before the colour planes in memory although it has the last index in
    // PayloadPlanes.
    pl->PayloadPlanes[planes] = at;
    at += cells;
  }
  for (uint32_t i = 0; i < planes; ++i) {
    pl->PayloadPlanes[i] = at;
    at += cells;
  }
  return 1;
}

// Completes the record begun by EmitImagePayload, once its samples are in place. Without a begun
// record there is nothing to finish, and that counts as success.
int EmitBrushSelectRecord(RasterPlacement* rp, RasterPipeline* pl, ConversionContext* ctx) {
  if (!pl->Payload) return 1;
  std::memcpy(pl->Payload + 9, pl->PlaneIndex, pl->PlaneCount);
  uint32_t opcode;
  const bool tiled = rp->TileMode != TILE_NONE;
  if (!pl->HasAlpha)
    opcode = tiled ? DL_TILE_BRUSH : DL_IMAGE_BRUSH;
  else if (pl->PlaneCount == 1)
    opcode = tiled ? DL_END_GROUP_TILE_MASK : DL_END_GROUP_IMAGE_MASK;
  else
    opcode = tiled ? DL_TILE_BRUSH_ALPHA : DL_IMAGE_BRUSH_ALPHA;
  // The top bit of each index goes into the record but is cleared in the pipeline, so this must
  // follow the copy. Dropping Payload makes a second call do nothing.
  for (uint8_t& b : pl->PlaneIndex) b &= 0x7F;
  pl->Payload = nullptr;
  return FinishDisplayListRecord(opcode, ctx);
}

// ---------------------------------------------------------------------------

namespace {

// The placement of pixels or of a row source (exactly one of the two; none
// when only the sizes are probed).
int PlaceRaster(const uint8_t* pixels, const RasterRowSource* source, uint32_t width,
                uint32_t height, float dpi_x, float dpi_y, uint32_t format, const float* viewbox,
                const float* viewport, const AffineMatrix* transform, uint32_t tile_mode,
                ColorConverter* converter, float sample_scale, ConversionContext* ctx,
                const GeometryObject* clip, bool sizes_only = false) {
  // A viewbox or viewport without a positive finite size shows nothing.
  for (int i = 0; i < 4; ++i)
    if (!IsFiniteFloat(viewbox[i]) || !IsFiniteFloat(viewport[i])) return RASTER_NOTHING;
  // Checked up front because ComputeViewboxScaling divides by the viewport size.
  if (!(viewbox[2] > 0.0f && viewbox[3] > 0.0f && viewport[2] > 0.0f && viewport[3] > 0.0f))
    return RASTER_NOTHING;
  if (!(dpi_x > 0.0f) || !(dpi_y > 0.0f) || !IsFiniteFloat(dpi_x) || !IsFiniteFloat(dpi_y))
    return RASTER_NOTHING;
  if ((!pixels && !source && !sizes_only) || !clip || !converter) return RASTER_NOTHING;
  // Unlike the refusals above, this reports RASTER_NOT_PLACED, so a caller can tell an unsupported
  // request from one that shows nothing.
  if (tile_mode < TILE_NONE || tile_mode > TILE_FLIP_XY) return RASTER_NOT_PLACED;

  // The zeroed block matters: Pipeline is null until the setup runs, yet the release at the end is
  // reached on the early results too.
  auto* rp = static_cast<RasterPlacement*>(HostAllocateZeroed(sizeof(RasterPlacement), ctx));
  if (!rp) return RASTER_NO_MEMORY;
  rp->SourcePixels = pixels;
  rp->RowSource = source;
  rp->SizesOnly = sizes_only;
  rp->SourceWidth = width;
  rp->SourceHeight = height;
  rp->SourceDpiX = dpi_x;
  rp->SourceDpiY = dpi_y;
  // The low seven bits are the sample depth and bit 7 marks planar rows: 136 means planar with 8
  // bits.
  rp->BitsPerSample = format & 0x7F;
  rp->PlanarSource = (format >> 7) & 1;
  std::memcpy(rp->Viewbox, viewbox, sizeof rp->Viewbox);
  std::memcpy(rp->Viewport, viewport, sizeof rp->Viewport);
  rp->BrushTransform = *transform;
  rp->TileMode = tile_mode;
  rp->Converter = converter;
  rp->SampleScale = sample_scale;
  rp->SamplesPerPixel = SamplesPerPixelOfKind(converter->InputKind);
  rp->PlaneCount = PlaneCountOfFormat(converter->OutputFormat);

  int result = RASTER_NOTHING;
  // The order is fixed: the corners need the scaling, the clip test needs the bounds, and the
  // setup needs all three. The first step that fails decides the result.
  ComputeViewboxScaling(rp);
  if (rp->Columns == 0 || rp->Rows == 0 || rp->SamplesPerPixel == 0) {
    result = RASTER_NOTHING;
  } else if (!ComputeRasterCorners(rp)) {
    result = RASTER_NOT_PLACED;
  } else if (ClassifyRasterClip(rp, clip)) {
    result = RASTER_NOTHING;
  } else if (source && tile_mode != TILE_NONE && !rp->AxisAligned) {
    result = RASTER_NOT_PLACED;  // a tiled row source is stored upright only
  } else {
    const int32_t d11 = rp->DeviceStep[0], d12 = rp->DeviceStep[1];
    // Device direction of increasing source columns: 0 right, 1 left, 2 down, 3 up.
    // EmitImagePayload picks the order of its count tables from it.
    rp->XOrientation = d11 > 0 ? 0 : d11 < 0 ? 1 : d12 > 0 ? 2 : 3;
    const int ready = SetupRasterPipeline(rp, ctx);
    if (ready < 0) {
      result = RASTER_NO_MEMORY;
    } else if (ready > 0 && sizes_only) {
      result = RASTER_RECORDED;
    } else if (ready > 0) {
      const int ok = rp->AxisAligned ? PaintRasterAxisAligned(rp, ctx) : PaintRasterGeneral(rp, ctx);
      if (ok) {
        result = RASTER_RECORDED;
      } else {
        // A begun record whose loop failed is dropped, never left as opcode 0.
        DiscardDisplayListRecord(ctx);
        result = RASTER_NO_MEMORY;
      }
    }
  }
  // Released before the record that points to the pipeline is freed, on every path after the
  // allocation.
  ReleaseRasterPipeline(rp, ctx);
  HostFreeBlock(rp, ctx);
  return result;
}

}  // namespace

int PaintTransformedRaster(const uint8_t* pixels, uint32_t width, uint32_t height, float dpi_x,
                           float dpi_y, uint32_t format, const float* viewbox,
                           const float* viewport, const AffineMatrix* transform,
                           uint32_t tile_mode, ColorConverter* converter, float sample_scale,
                           ConversionContext* ctx, const GeometryObject* clip) {
  return PlaceRaster(pixels, nullptr, width, height, dpi_x, dpi_y, format, viewbox, viewport,
                     transform, tile_mode, converter, sample_scale, ctx, clip);
}

int PaintTransformedRowSource(const RasterRowSource* source, uint32_t width, uint32_t height,
                              float dpi_x, float dpi_y, uint32_t format, const float* viewbox,
                              const float* viewport, const AffineMatrix* transform,
                              ColorConverter* converter, float sample_scale,
                              ConversionContext* ctx, const GeometryObject* clip) {
  // Only the low byte of the format is compared: planar with 8-bit samples, the layout in which a
  // row source hands over its rows.
  if (!source || (format & 0xFF) != 128 + 8) return RASTER_NOT_PLACED;
  return PlaceRaster(nullptr, source, width, height, dpi_x, dpi_y, format, viewbox, viewport,
                     transform, TILE_NONE, converter, sample_scale, ctx, clip);
}

int ProbeTransformedRaster(uint32_t width, uint32_t height, float dpi_x, float dpi_y,
                           uint32_t format, const float* viewbox, const float* viewport,
                           const AffineMatrix* transform, uint32_t tile_mode,
                           ColorConverter* converter, float sample_scale, ConversionContext* ctx,
                           const GeometryObject* clip) {
  // Neither pixels nor a row source is passed; the final flag is what lets PlaceRaster accept
  // that.
  return PlaceRaster(nullptr, nullptr, width, height, dpi_x, dpi_y, format, viewbox, viewport,
                     transform, tile_mode, converter, sample_scale, ctx, clip, true);
}

int PaintUprightRowSource(const RasterRowSource* source, uint32_t width, uint32_t height,
                          float dpi_x, float dpi_y, uint32_t format, const float* viewbox,
                          const float* viewport, const AffineMatrix* transform, uint32_t tile_mode,
                          ColorConverter* converter, float sample_scale, ConversionContext* ctx,
                          const GeometryObject* clip) {
  if (!source || (format & 0xFF) != 128 + 8) return RASTER_NOT_PLACED;
  const AffineMatrix& t = *transform;
  // Exact zeros are required: either no cross terms, or only cross terms as in a quarter turn.
  // This also refuses a slightly rotated untiled source, which PlaceRaster by itself would accept.
  if (!((t.m12 == 0.0f && t.m21 == 0.0f) || (t.m11 == 0.0f && t.m22 == 0.0f)))
    return RASTER_NOT_PLACED;
  return PlaceRaster(nullptr, source, width, height, dpi_x, dpi_y, format, viewbox, viewport,
                     transform, tile_mode, converter, sample_scale, ctx, clip);
}
