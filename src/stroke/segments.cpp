// Segment widening and polygon output: a segment's direction, pen length and
// four corners, and the emitters that write each stroke piece at once as one
// record: a rectangle (40) for an axis-parallel segment of a circular pen, a
// one-span-per-row list (30), or under a clip region the piece's rows cut by
// the region (30 in its prefixed form, or a span list 20).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "displaylist/displaylist.h"
#include "scan/scan.h"
#include "stroke/stroker.h"

namespace {



int16_t FloorToInt16(float v) { return SaturateToInt16(TruncToInt64(std::floor(v))); }

void PutU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void PutI16(uint8_t* p, int16_t v) { std::memcpy(p, &v, 2); }

// The points of the polygon to emit, a dot (count 1) made the translated pen
// polygon. Returns the count, 0 when the pen cannot be built.
uint32_t GatherPolygon(Stroker* s, ConversionContext* ctx, FloatPoint* out) {
  if (s->PolygonCount == 1) {
    if (!EnsurePenPolygon(s, ctx)) return 0;
    FloatPoint c = s->PolygonPoints[0];
    for (uint32_t i = 0; i < s->PenCount; ++i)
      out[i] = {c.x + s->PenPolygon[i].x, c.y + s->PenPolygon[i].y};
    return s->PenCount;
  }
  std::memcpy(out, s->PolygonPoints, s->PolygonCount * sizeof(FloatPoint));
  return s->PolygonCount;
}

// Scales to 24.8; false when a coordinate needs the float way.
bool ToFixed(const FloatPoint* in, uint32_t n, FixedPoint* out) {
  bool integer_way = true;
  for (uint32_t i = 0; i < n; ++i) {
    if (!FitsIntegerClipper(in[i].x) || !FitsIntegerClipper(in[i].y)) integer_way = false;
    float x = ScaleFloatUp256(in[i].x), y = ScaleFloatUp256(in[i].y);
    out[i] = {TruncToInt32(x), TruncToInt32(y)};
  }
  return integer_way;
}

// Copies the closed list pts[0..n) (the last repeats the first) into out,
// starting and ending at its topmost point (the first one on ties); gives the
// smallest and largest y.
void RotateToTop(const FixedPoint* pts, uint32_t n, FixedPoint* out, int32_t* min_y,
                 int32_t* max_y) {
  uint32_t open = n - 1;
  uint32_t top = 0;
  int32_t hi = pts[0].y;
  for (uint32_t i = 1; i < open; ++i) {
    if (pts[i].y < pts[top].y) top = i;
    if (pts[i].y > hi) hi = pts[i].y;
  }
  *min_y = pts[top].y;
  *max_y = hi;
  for (uint32_t i = 0; i < open; ++i) out[i] = pts[(top + i) % open];
  out[open] = out[0];
}

int WriteRowRect(int16_t y0, int64_t rows, int16_t x0, int16_t x1, Stroker* s,
                 ConversionContext* ctx) {
  if (rows <= 0 || x1 < x0) return 1;
  if (!ChargeStrokeRecord(16, s)) return 0;
  uint8_t payload[8];
  PutI16(payload, y0);
  PutU16(payload + 2, static_cast<uint16_t>(rows > 65535 ? 65535 : rows));
  PutI16(payload + 4, x0);
  PutI16(payload + 6, x1);
  return WriteDisplayListRecord(DL_FILL_RECT, payload, 8, ctx);
}

// Clips the polygon (fixed or float way) against `rect`, rotates the result to
// its top and hands it to the row emitter.
int ClipAndEmit(const FloatPoint* pts, uint32_t n, bool integer_way, const int32_t* rect,
                GeometryObject* clip, Stroker* s, ConversionContext* ctx) {
  uint32_t count = 0;
  int ok;
  if (integer_way) {
    FixedPoint* fixed = s->FixedPoints;
    fixed[n] = fixed[0];
    ok = ClipPolygonToRect(fixed, n + 1, &s->ClippedPoints, &s->ClippedCapacity, rect, &count,
                           ctx);
  } else {
    FloatPoint closed[kPolygonPoints + 1];
    std::memcpy(closed, pts, n * sizeof(FloatPoint));
    closed[n] = pts[0];
    ok = ClipPolygonToRectFloat(closed, n + 1, &s->ClippedPoints, &s->ClippedCapacity, rect,
                                &count, ctx);
  }
  if (!ok) return 0;
  if (count < 3) return 1;
  if (!GrowArray(&s->RotatedPoints, &s->RotatedCapacity, count, ctx)) return 0;
  int32_t min_y, max_y;
  RotateToTop(s->ClippedPoints, count, s->RotatedPoints, &min_y, &max_y);
  return s->EmitRows(count, min_y >> 8, max_y >> 8, s->RotatedPoints, clip, s, ctx);
}

}  // namespace

int ResetStrokeSegments(Stroker* s) {
  s->Previous.Flag = 0;
  s->First.Flag = 0;
  // The limit-1 miter is for the join after a zero-length segment within
  // its subpath; a new subpath starts with the plain one.
  if (s->Join == MiterJoinUnitLimit) s->Join = MiterJoin;
  return 1;
}

int ComputeSegmentDirection(Stroker* s) {
  StrokeSegment& c = s->Current;
  c.d = {c.P1.x - c.P0.x, c.P1.y - c.P0.y};
  bool circular = s->PenKind == PEN_CIRCULAR;
  if (std::fabs(c.d.x) < 1e-8f && std::fabs(c.d.y) < 1e-8f) {
    c.L = 0;
    c.u = {0, 0};
    c.d = {0, 0};
    c.AxisClass = AXIS_HORIZONTAL;
    return 1;
  }
  if (c.d.x == 0.0f) {
    float sign = c.d.y >= 0 ? 1.0f : -1.0f;
    c.L = circular ? std::fabs(c.d.y) : s->SqrtA * std::fabs(c.d.y);
    c.u = {0.0f, circular ? sign : sign / s->SqrtA};
    c.AxisClass = AXIS_VERTICAL;
    return 1;
  }
  if (c.d.y == 0.0f) {
    float sign = c.d.x >= 0 ? 1.0f : -1.0f;
    c.L = circular ? std::fabs(c.d.x) : s->SqrtB * std::fabs(c.d.x);
    c.u = {circular ? sign : sign / s->SqrtB, 0.0f};
    c.AxisClass = AXIS_HORIZONTAL;
    return 1;
  }
  c.AxisClass = AXIS_GENERAL;
  // In double: the squares of a long segment's differences overflow a float
  // (an infinite L would make u zero and the dash walk endless).
  double dx = c.d.x, dy = c.d.y, length;
  if (circular) {
    length = std::sqrt(dx * dx + dy * dy);
  } else {
    double q = dy * dy * s->A + dx * dx * s->B - 2.0 * s->K * dx * dy;
    if (q < 0) {
      const AffineMatrix& m = s->Transform;
      double a = dy * m.m11 - dx * m.m12;
      double b = dx * m.m22 - dy * m.m21;
      q = a * a + b * b;
    }
    length = std::sqrt(q);
  }
  c.u = {static_cast<float>(dx / length), static_cast<float>(dy / length)};
  c.L = static_cast<float>(std::fmin(length, double(FLT_MAX)));
  return 1;
}

int ComputeSegmentCorners(Stroker* s) {
  StrokeSegment& c = s->Current;
  if (s->PenKind == PEN_CIRCULAR) {
    float x = s->Scale * s->F;
    c.o = {-c.u.y * x, c.u.x * x};
  } else {
    c.o = {c.u.x * s->Kf - c.u.y * s->Af, c.u.x * s->Bf - c.u.y * s->Kf};
  }
  c.Corner[0] = {c.P0.x + c.o.x, c.P0.y + c.o.y};
  c.Corner[1] = {c.P0.x - c.o.x, c.P0.y - c.o.y};
  c.Corner[2] = {c.P1.x - c.o.x, c.P1.y - c.o.y};
  c.Corner[3] = {c.P1.x + c.o.x, c.P1.y + c.o.y};
  return 1;
}

int EmitStrokePolygon(const FloatPoint* points, uint32_t count, uint16_t hint, Stroker* s,
                      ConversionContext* ctx) {
  // A piece with a non-finite point (an overflowing miter, a huge pen) has no
  // area that can be placed on the page.
  for (uint32_t i = 0; i < count; ++i)
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return 1;
  if (count == 0 || count > kPolygonPoints) return 1;
  s->PolygonPoints = points;
  s->PolygonCount = count;
  s->RectHint = hint;
  int ok = s->EmitPolygon(s->ClipGeometry, s, ctx);
  s->PolygonPoints = nullptr;
  s->PolygonCount = 0;
  s->RectHint = 0;
  return ok;
}

int ChargeStrokeRecord(uint64_t bytes, Stroker* s) {
  if (bytes > s->ByteBudget - s->BytesWritten) return 0;
  s->BytesWritten += bytes;
  return 1;
}

int EmitSegmentQuad(Stroker* s, ConversionContext* ctx) {
  return EmitStrokePolygon(s->Current.Corner, 4, s->Current.AxisClass, s, ctx);
}

int EmitPolygonInside(GeometryObject* clip, Stroker* s, ConversionContext* ctx) {
  FloatPoint pts[kPolygonPoints + 1];
  FixedPoint* fixed = s->FixedPoints;
  FixedPoint rotated[kPolygonPoints + 1];
  if (s->PolygonCount == 1) {
    // A dot: the pen polygon starts at its topmost point.
    uint32_t n = GatherPolygon(s, ctx, pts);
    if (!n) return 0;
    ToFixed(pts, n, rotated);
    rotated[n] = rotated[0];
    FloatPoint c = s->PolygonPoints[0];
    int32_t first = FloatToFixed24_8(c.y + s->PenTop) >> 8;
    int32_t last = FloatToFixed24_8(c.y + s->PenBottom) >> 8;
    return s->EmitRows(n + 1, first, last, rotated, clip, s, ctx);
  }
  const FloatPoint* p = s->PolygonPoints;
  if (s->PenKind == PEN_CIRCULAR && s->RectHint && s->EmitRows == EmitRowsRect &&
      s->PolygonCount == 4) {
    int16_t y0 = FloorToInt16(std::fmin(p[0].y, p[2].y));
    int64_t rows = static_cast<int64_t>(FloorToInt16(std::fmax(p[0].y, p[2].y))) - y0 + 1;
    int16_t x0 = FloorToInt16(std::fmin(p[0].x, p[2].x));
    int16_t x1 = FloorToInt16(std::fmax(p[0].x, p[2].x));
    return WriteRowRect(y0, rows, x0, x1, s, ctx);
  }
  uint32_t n = s->PolygonCount;
  ToFixed(p, n, fixed);
  fixed[n] = fixed[0];
  int32_t min_y, max_y;
  RotateToTop(fixed, n + 1, rotated, &min_y, &max_y);
  return s->EmitRows(n + 1, min_y >> 8, max_y >> 8, rotated, clip, s, ctx);
}

int EmitPolygonRectClip(GeometryObject* clip, Stroker* s, ConversionContext* ctx) {
  FloatPoint pts[kPolygonPoints + 1];
  uint32_t n = GatherPolygon(s, ctx, pts);
  if (!n) return 0;
  FixedPoint* fixed = s->FixedPoints;
  bool integer_way = ToFixed(pts, n, fixed);
  const int32_t* c = s->Clip;
  if (s->PolygonCount == 4 && s->PenKind == PEN_CIRCULAR && s->RectHint &&
      s->EmitRows == EmitRowsRect) {
    if (integer_way) {
      int32_t x0 = fixed[0].x, x1 = fixed[0].x, y0 = fixed[0].y, y1 = fixed[0].y;
      for (uint32_t i = 1; i < 4; ++i) {
        x0 = std::min(x0, fixed[i].x);
        x1 = std::max(x1, fixed[i].x);
        y0 = std::min(y0, fixed[i].y);
        y1 = std::max(y1, fixed[i].y);
      }
      if (!(x0 <= c[2] && c[0] <= x1 && y0 <= c[3] && c[1] <= y1)) return 1;
      int32_t ry0 = std::max(y0, c[1]) >> 8;
      int64_t rows = static_cast<int64_t>(std::min(y1, c[3]) >> 8) - ry0 + 1;
      return WriteRowRect(SaturateToInt16(ry0), rows, SaturateToInt16(std::max(x0, c[0]) >> 8),
                          SaturateToInt16(std::min(x1, c[2]) >> 8), s, ctx);
    }
    float x0 = pts[0].x, x1 = pts[0].x, y0 = pts[0].y, y1 = pts[0].y;
    for (uint32_t i = 1; i < 4; ++i) {
      x0 = std::fmin(x0, pts[i].x);
      x1 = std::fmax(x1, pts[i].x);
      y0 = std::fmin(y0, pts[i].y);
      y1 = std::fmax(y1, pts[i].y);
    }
    float cl = ScaleFloatDown256(float(c[0])), ct = ScaleFloatDown256(float(c[1]));
    float cr = ScaleFloatDown256(float(c[2])), cb = ScaleFloatDown256(float(c[3]));
    if (!(x0 <= cr && cl <= x1 && y0 <= cb && ct <= y1)) return 1;
    int16_t ry0 = FloorToInt16(std::fmax(y0, ct));
    int64_t rows = static_cast<int64_t>(FloorToInt16(std::fmin(y1, cb))) - ry0 + 1;
    return WriteRowRect(ry0, rows, FloorToInt16(std::fmax(x0, cl)),
                        FloorToInt16(std::fmin(x1, cr)), s, ctx);
  }
  return ClipAndEmit(pts, n, integer_way, c, clip, s, ctx);
}

int EmitPolygonRegionClip(GeometryObject* clip, Stroker* s, ConversionContext* ctx) {
  FloatPoint pts[kPolygonPoints + 1];
  uint32_t n = GatherPolygon(s, ctx, pts);
  if (!n) return 0;
  bool integer_way = ToFixed(pts, n, s->FixedPoints);
  return ClipAndEmit(pts, n, integer_way, s->Clip, clip, s, ctx);
}

int EmitRowsRect(uint32_t count, int32_t, int32_t, const FixedPoint* points, GeometryObject*,
                 Stroker* s, ConversionContext* ctx) {
  uint64_t size = MeasureConvexPolygonRows(points, count);
  if (size == 0) return 1;
  if (size > kMaxRegionBytes) return 0;
  // The measure bounds what is written: a record that fits it fits the budget.
  if (s->BytesWritten + size + 8 > s->ByteBudget) return 0;
  void* record = BeginDisplayListRecord(static_cast<uint32_t>(size), ctx);
  if (!record) return 0;
  uint64_t written = ConvexPolygonToRows(points, count, static_cast<uint8_t*>(record), size,
                                         s->Clip[0] >> 8, s->Clip[2] >> 8);
  if (written == 0) {
    DiscardDisplayListRecord(ctx);
    return 1;
  }
  if (written < size && !TrimDisplayListRecord(static_cast<uint32_t>(size - written), ctx)) {
    DiscardDisplayListRecord(ctx);
    return 0;
  }
  (void)ChargeStrokeRecord(written + 8, s);
  return FinishDisplayListRecord(DL_FILL_SPANS, ctx);
}

int GrowStrokeBuffer(uint8_t** buffer, uint32_t* size, uint64_t need, ConversionContext* ctx) {
  if (need <= *size && *buffer) return 1;
  const uint64_t want = (need / 1024 + 1) * 1024;
  auto* bigger = static_cast<uint8_t*>(HostAllocateChecked(want, ctx));
  if (!bigger) return 0;
  HostFreeBlock(*buffer, ctx);
  *buffer = bigger;
  *size = static_cast<uint32_t>(want);
  return 1;
}

int EmitRowsRegionClip(uint32_t count, int32_t, int32_t, const FixedPoint* points,
                       GeometryObject* clip, Stroker* s, ConversionContext* ctx) {
  if (!clip->ClipRegion) return 1;
  uint64_t list_size = MeasureConvexPolygonRows(points, count);
  if (list_size == 0) return 1;
  if (list_size > kMaxRegionBytes) return 0;
  if (list_size > s->RowBufferSize && !GrowStrokeBuffer(&s->RowBuffer, &s->RowBufferSize, list_size, ctx))
    return 0;
  uint64_t list = ConvexPolygonToRows(points, count, s->RowBuffer, s->RowBufferSize,
                                      s->Clip[0] >> 8, s->Clip[2] >> 8);
  if (list == 0) return 1;
  for (int pass = 0; pass < 2; ++pass) {
    uint64_t size =
        IntersectSpanRegionWithSpans(clip->ClipRegion, clip->ClipRegionSize, s->RowBuffer,
                                     static_cast<uint32_t>(list), s->RegionBuffer,
                                     s->RegionBufferSize);
    if (size == 0) return 1;
    if (size <= s->RegionBufferSize) {
      // Header and the tail of a span list counted whichever form is written.
      if (!ChargeStrokeRecord(size + 8 + kRegionTailBytes, s)) return 0;
      return WriteRegionRecord(s->RegionBuffer, static_cast<uint32_t>(size), ctx);
    }
    if (size > kMaxRegionBytes ||
        !GrowStrokeBuffer(&s->RegionBuffer, &s->RegionBufferSize, size, ctx))
      return 0;
  }
  return 0;
}
