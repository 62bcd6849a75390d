// Linear gradients: which part of the axis the element's box sees, the
// trimming of stops to that part, and the one-row ramp tile (with pad
// extensions for Pad, mirrored for Reflect) that the raster placement repeats
// across the axis.
#include <cmath>
#include <cstring>

#include "brush/brush.h"
#include "brush/raster.h"
#include "geometry/geometry.h"

namespace {

// The verdict table over the parameters of the four box corners.
uint32_t AxisVerdict(const float t[4], float* s, float* p, float* q, bool set_range) {
  float lo = t[0], hi = t[0];
  for (int c = 1; c < 4; ++c) {
    if (!(t[c] == t[c])) return AXIS_AFTER_END;  // NaN: no usable axis
    lo = t[c] < lo ? t[c] : lo;
    hi = t[c] > hi ? t[c] : hi;
  }
  // The loop tests t[1] to t[3] only. A NaN in t[0] stays in lo, because comparisons with NaN are
  // false, and is caught here.
  if (!(lo == lo) || !std::isfinite(lo) || !std::isfinite(hi)) return AXIS_AFTER_END;
  if (hi < 0.0f) return AXIS_BEFORE_START;
  if (lo > 1.0f) return AXIS_AFTER_END;
  // The range starts as the whole axis, and a case narrows it only at an end the box does not
  // reach past. Corners from -0.5 to 0.8 give AXIS_BEFORE_ONLY with s 0.5 and the range 0 to 0.8.
  float ps = 0.0f, qs = 1.0f;
  uint32_t verdict;
  if (lo >= 0.0f && hi <= 1.0f) {
    verdict = AXIS_INSIDE;
    *s = 0.0f;
    ps = lo;
    qs = hi;
  } else if (lo < 0.0f && hi <= 1.0f) {
    verdict = AXIS_BEFORE_ONLY;
    *s = -lo;
    qs = hi;
  } else if (lo >= 0.0f) {
    verdict = AXIS_BEYOND_END;
    *s = hi - 1.0f;
    ps = lo;
  } else {
    verdict = AXIS_BEYOND_BOTH;
    *s = -lo > hi - 1.0f ? -lo : hi - 1.0f;
  }
  // s has been written even when the range is not wanted.
  if (set_range) {
    *p = ps;
    *q = qs;
  }
  return verdict;
}

void BoxCorners(const float box[4], FloatPoint corner[4]) {
  corner[0] = {box[0], box[1]};
  corner[1] = {box[2], box[1]};
  corner[2] = {box[2], box[3]};
  corner[3] = {box[0], box[3]};
}

// Iso-lines perpendicular to S'E' on the device.
uint32_t MeasureAxisPerpendicular(FloatPoint a, FloatPoint b, const float box[4], float* s,
                                  float* p, float* q) {
  const float ux = b.x - a.x, uy = b.y - a.y;
  const float len2 = ux * ux + uy * uy;
  // Distinct end points can still have a squared length that underflows to 0; the negated test
  // stops that and NaN before the division.
  if (!(len2 > 0.0f)) return AXIS_AFTER_END;
  FloatPoint corner[4];
  BoxCorners(box, corner);
  float t[4];
  // Projection on the axis in units of its length: with a at (0, 0) and b at (100, 0), a corner at
  // x = 150 gives 150 * 100 / 10000 = 1.5.
  for (int c = 0; c < 4; ++c) t[c] = ((corner[c].x - a.x) * ux + (corner[c].y - a.y) * uy) / len2;
  return AxisVerdict(t, s, p, q, true);
}

// Iso-lines parallel to the device direction D.
uint32_t MeasureAxisAlongDirection(FloatPoint a, FloatPoint b, FloatPoint d, const float box[4],
                                   float* s) {
  FloatPoint corner[4];
  BoxCorners(box, corner);
  float t[4];
  // For a nearly horizontal or vertical d the factor of d cancels out of num / den, so t becomes a
  // plain ratio of heights or widths.
  const bool horizontal = std::fabs(d.y) <= 0.01f;
  const bool vertical = !horizontal && std::fabs(d.x) <= 0.01f;
  // t of P: where the iso-line through P crosses the axis, 0 at S', 1 at E'.
  const float den = horizontal ? b.y - a.y
                    : vertical ? b.x - a.x
                               : d.x * (b.y - a.y) - d.y * (b.x - a.x);
  // An axis parallel to its iso-lines sees one parameter only.
  if (!(den != 0.0f) || !std::isfinite(den)) return AXIS_AFTER_END;
  // Ratio of two cross products with d. With d (1, 1), a (0, 0) and b (10, 0), den is -10; a
  // corner at (4, 2) gives num -2 and t 0.2, as its iso-line meets the axis at x = 2.
  for (int c = 0; c < 4; ++c) {
    const float px = corner[c].x - a.x, py = corner[c].y - a.y;
    const float num = horizontal ? py : vertical ? px : d.x * py - d.y * px;
    t[c] = num / den;
  }
  float unused_p = 0.0f, unused_q = 1.0f;
  return AxisVerdict(t, s, &unused_p, &unused_q, false);
}

}  // namespace

// s is written only for the verdicts AXIS_BEYOND_BOTH, AXIS_BEYOND_END, AXIS_BEFORE_ONLY and
// AXIS_INSIDE; with the other two it keeps the caller's value, while p and q always hold at least
// the defaults 0 and 1.
uint32_t ComputeLinearGradientAxis(const float start[2], const float end[2], const AffineMatrix* m,
                                   const float box[4], float* s, float* p, float* q) {
  const FloatPoint a = TransformPoint(m, start[0], start[1]);
  const FloatPoint b = TransformPoint(m, end[0], end[1]);
  *p = 0.0f;
  *q = 1.0f;
  if (a.x == b.x && a.y == b.y) return AXIS_AFTER_END;
  // Squared device lengths of the brush-space unit vectors. When they agree within 0.01, iso-lines
  // are taken as perpendicular to the device axis; otherwise their direction has to be carried
  // through the transform.
  const float lx = m->m11 * m->m11 + m->m12 * m->m12;
  const float ly = m->m21 * m->m21 + m->m22 * m->m22;
  if (std::fabs(lx - ly) < 0.01f) return MeasureAxisPerpendicular(a, b, box, s, p, q);
  float nx, ny;  // brush-space perpendicular of the axis
  if (start[1] == end[1]) {
    nx = 0.0f;
    ny = 1.0f;
  } else if (start[0] == end[0]) {
    nx = 1.0f;
    ny = 0.0f;
  } else {
    // The branches above took the axes with an equal coordinate, so neither difference is zero
    // here. An axis from (0, 0) to (2, 1) has slope 0.5 and normal (1, -2).
    const float slope = (start[1] - end[1]) / (start[0] - end[0]);
    nx = 1.0f;
    ny = -1.0f / slope;
  }
  // A direction, so the translation of m is left out.
  const FloatPoint d = {m->m11 * nx + m->m21 * ny, m->m12 * nx + m->m22 * ny};
  return MeasureAxisAlongDirection(a, b, d, box, s);
}

// Offsets are divided by q - p, so the two must differ, and the stops are expected in ascending
// order. A refusal comes before anything is changed.
int TrimGradientStops(uint32_t format, float p, float q, float start[2], float end[2],
                      GradientStop* s, uint32_t count, uint32_t) {
  const uint32_t ch = GradientChannelCount(format);
  if (ch == 0 || !s || count == 0) return 0;
  const float range = q - p;
  auto at = [format](const GradientStop& a, const GradientStop& b, float x) {
    return InterpolateStop(a, b, x, format);
  };
  bool ended = false;
  // Each pass rewrites the offset of a but leaves that of b for the next pass, unless q falls
  // between them. With p 0.25 and q 0.75, stops at 0, 0.5 and 1 become 0, 0.5 and 1: the outer two
  // take the colours at 0.25 and 0.75, and the middle one is (0.5 - 0.25) / 0.5.
  for (uint32_t j = 0; j + 1 < count && !ended; ++j) {
    GradientStop& a = s[j];
    GradientStop& b = s[j + 1];
    const float oa = a.Offset, ob = b.Offset;
    if (oa < p && ob > q) {
      // Both colours are computed before either stop is written, since each needs the original
      // pair.
      const ColorChannels cp = at(a, b, p), cq = at(a, b, q);
      a.Channels = cp;
      b.Channels = cq;
      a.Offset = 0.0f;
      b.Offset = 1.0f;
      // Puts the next stop past the end of the range, so that it does not compete with the new
      // stop at 1.
      if (j + 2 < count) s[j + 2].Offset = 1.5f;
      ended = true;
    } else if (oa < p && p < ob) {
      a.Channels = at(a, b, p);
      a.Offset = 0.0f;
    } else if (oa < p && ob <= p) {
      // The whole segment lies before p; a negative offset keeps the stop out of the visible
      // range.
      a.Offset = -1.0f;
    } else if (p <= oa && oa < q && q < ob) {
      // Interpolate first: the offsets of a and b must still be on the old scale.
      b.Channels = at(a, b, q);
      b.Offset = 1.0f;
      a.Offset = (oa - p) / range;
      if (j + 2 < count) s[j + 2].Offset = 1.5f;
      ended = true;
    } else {
      a.Offset = (oa - p) / range;
    }
  }
  // The last stop is never a in the loop, so it is still on the old scale unless a segment reached
  // past q. A single stop is handled here too.
  if (!ended) {
    GradientStop& last = s[count - 1];
    last.Offset = last.Offset < p ? -1.0f : (last.Offset - p) / range;
  }
  // Copies, because the new end is computed from the old start, which is overwritten first.
  const float sx = start[0], sy = start[1], ex = end[0], ey = end[1];
  start[0] = sx * (1.0f - p) + ex * p;
  start[1] = sy * (1.0f - p) + ey * p;
  end[0] = sx * (1.0f - q) + ex * q;
  end[1] = sy * (1.0f - q) + ey * q;
  return 1;
}

namespace {

// Bytes per ramp entry, one for each channel; 0 marks a format that cannot be a ramp.
uint32_t RampEntryBytes(uint32_t format) {
  switch (format) {
    case OUT_RGB: return 3;
    case OUT_RGBA: return 4;
    case OUT_GRAY:
    case OUT_ALPHA: return 1;
    case OUT_GRAY_ALPHA: return 2;
    default: return 0;
  }
}

}  // namespace

int BuildLinearGradientTile(const float start[2], const float end[2], uint32_t ramp_format,
                            uint32_t stop_format, uint32_t spread, const GradientStop* stops,
                            uint32_t count, float resolution, const AffineMatrix* element,
                            const AffineMatrix* brush_transform, float s,
                            LinearGradientTile* out, ConversionContext* ctx) {
  // The origins of Viewbox and Viewport stay 0, and after a failure Ramp is null, so releasing the
  // tile does nothing.
  std::memset(out, 0, sizeof *out);
  const uint32_t w = RampEntryBytes(ramp_format);
  if (w == 0 || spread < SPREAD_PAD || spread > SPREAD_REPEAT || !stops || count == 0) return 0;
  AffineMatrix t;
  MultiplyMatrix(brush_transform, element, &t);
  const float dx = end[0] - start[0], dy = end[1] - start[1];
  const float length = std::sqrt(dx * dx + dy * dy);
  // Negated so that a NaN length is refused as well.
  if (!(length <= 1e9f)) return 0;
  // Ramp entries per brush unit of 1/96 inch: at 300 dpi k is 3.125, and an axis of 192 units gets
  // 600 entries.
  const float k = resolution / 96.0f;
  // Sizes in 64 bits: a long axis at 300 dpi passes 2^32 entries.
  double n_exact = std::ceil(static_cast<double>(k * length));
  if (!(n_exact <= static_cast<double>(kMaxLinearRampEntries))) return 0;
  uint64_t n = static_cast<uint64_t>(n_exact);
  // An axis of length 0 still gets one entry; n is a divisor below.
  if (n == 0) n = 1;
  uint64_t pad = 0;
  if (spread == SPREAD_PAD) {
    // s is in axis lengths, so n * s entries reach the farthest corner of the box. With n 600 and
    // s 0.5 the pad is 301 and the tile 1202 entries; with s 0 the pad is still 1.
    const double pad_exact = std::ceil(static_cast<double>(static_cast<float>(n) * s)) + 1.0;
    // Checked as a double, because casting a value out of range to an integer is undefined.
    if (!(pad_exact >= 1.0 && pad_exact <= static_cast<double>(kMaxLinearRampEntries))) return 0;
    pad = static_cast<uint64_t>(pad_exact);
  }
  const uint64_t entries = 2 * pad + n;
  // The placement refuses wider rows; fail before allocating.
  if (entries > kMaxLinearRampEntries) return 0;

  uint8_t* ramp = HostAllocateArray<uint8_t>(entries * w, ctx);
  if (!ramp) return 0;
  const GradientStop& zero = stops[FindStopForZero(stops, count)];
  const GradientStop& one = stops[FindStopForOne(stops, count)];
  uint8_t* body = ramp + pad * w;
  uint8_t* tail = body + n * w;
  // Copies, since the converter changes colours in place and the stops are const.
  ColorChannels c0 = zero.Channels, c1 = one.Channels;
  if (stop_format == ramp_format) {
    BuildGradientRamp(body, static_cast<float>(n), w, stops, count);
  } else {
    ColorConverter* cv = CreateColorConverter(SAMPLE_FLOAT, ctx);
    if (!cv || !cv->Select(nullptr, stop_format, ramp_format, cv) || !cv->Open(cv, ctx)) {
      if (cv) cv->Destroy(cv, ctx);
      HostFreeBlock(ramp, ctx);
      return 0;
    }
    BuildGradientRampFloat(body, static_cast<float>(n), w, stops, count, cv);
    cv->Convert(&c0, cv);
    cv->Convert(&c1, cv);
    cv->Destroy(cv, ctx);
  }
  // Only Pad has entries here: the colours for 0 and 1 are carried outwards, so the box does not
  // see the tile repeat.
  for (uint64_t i = 0; i < pad; ++i) {
    std::memcpy(ramp + i * w, c0.Bytes, w);
    std::memcpy(tail + i * w, c1.Bytes, w);
  }

  const float nf = static_cast<float>(n);
  // Rounding n up is undone here: n entries span n / k tile units, and times ux that is exactly
  // dx. A length of 100 at 300 dpi gives 313 entries and a scale of 312.5 / 313.
  const float ux = dx * k / nf, uy = dy * k / nf;
  const float back = static_cast<float>(pad) * 96.0f / resolution;
  // Turns tile x onto the axis and moves the origin back by the pad, so that the first ramp entry,
  // not the first pad entry, lands on start.
  const AffineMatrix r = {ux, uy, -uy, ux, start[0] - ux * back, start[1] - uy * back};
  MultiplyMatrix(&r, &t, &out->Transform);
  const float width = static_cast<float>(entries) * 96.0f / resolution;
  // The single row is one unit high at 96 dpi and is stretched to 100 units across the axis;
  // tiling covers the rest.
  out->Viewbox[2] = width;
  out->Viewbox[3] = 1.0f;
  out->Viewport[2] = width;
  out->Viewport[3] = 100.0f;
  out->Ramp = ramp;
  out->Entries = static_cast<uint32_t>(entries);
  out->RampEntries = static_cast<uint32_t>(n);
  out->PadEntries = static_cast<uint32_t>(pad);
  out->EntryBytes = w;
  out->TileMode = spread == SPREAD_REFLECT ? TILE_FLIP_X : TILE_TILE;
  return 1;
}

// Clearing the pointer makes a second call harmless.
void ReleaseLinearGradientTile(LinearGradientTile* tile, ConversionContext* ctx) {
  if (tile->Ramp) HostFreeBlock(tile->Ramp, ctx);
  tile->Ramp = nullptr;
}

int RasterizeLinearGradient(const float start[2], const float end[2], uint32_t ramp_format,
                            uint32_t output_format, uint32_t stop_format, uint32_t spread,
                            const GradientStop* stops, uint32_t count, float resolution,
                            const AffineMatrix* element, const AffineMatrix* brush_transform,
                            float s, ConversionContext* ctx) {
  LinearGradientTile tile;
  if (!BuildLinearGradientTile(start, end, ramp_format, stop_format, spread, stops, count,
                               resolution, element, brush_transform, s, &tile, ctx)) {
    return 0;
  }
  // A second conversion, from ramp format to output format, applied during placement. The tile
  // already owns its ramp, so a failure here must release it.
  ColorConverter* cv = CreateColorConverter(SAMPLE_FLOAT, ctx);
  if (!cv || !cv->Select(nullptr, ramp_format, output_format, cv) || !cv->Open(cv, ctx)) {
    if (cv) cv->Destroy(cv, ctx);
    ReleaseLinearGradientTile(&tile, ctx);
    return 0;
  }
  const GeometryObject* clip = CurrentClipGeometry(ctx);
  int result = LINEAR_FAILED;
  if (clip) {
    const uint32_t failures = ctx->AllocationFailures;
    const int placed = PaintTransformedRaster(tile.Ramp, tile.Entries, 1, resolution, 96.0f,
                                              ctx->DeviceValue18, tile.Viewbox, tile.Viewport,
                                              &tile.Transform, tile.TileMode, cv, 1.0f, ctx, clip);
    // The placement reports success when it lost its work memory and wrote
    // nothing; a mask would leave its group open, a fill paint black. The
    // callers settle a placement that recorded nothing.
    if (ctx->AllocationFailures == failures) {
      result = placed == RASTER_RECORDED  ? LINEAR_RECORDED
               : placed == RASTER_NOTHING ? LINEAR_NOTHING_RECORDED
                                          : LINEAR_FAILED;
    }
  }
  cv->Destroy(cv, ctx);
  ReleaseLinearGradientTile(&tile, ctx);
  return result;
}
