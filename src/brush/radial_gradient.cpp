// Radial gradients as a ring raster. The element's box is mapped into circle
// space, where the brush's ellipse is a circle of radius r at the origin and
// GradientOrigin lies on the positive y axis at distance d. The gradient is a
// family of circles (parameter t: centre (0, d(1 - t)), radius r t, top row
// i = d - t(d + r)); each circle yields one span per raster row, and only the
// ring between two successive discs is written. An origin on or outside the
// ellipse widens each circle by its tangent lines from the origin (the cone).
// A row's pixels depend on that row's spans only, so the loop can paint any
// set of rows: the placement asks for the rows it reads.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "brush/brush.h"
#include "brush/raster.h"
#include "geometry/geometry.h"

namespace {

uint32_t RadialPlaneCount(uint32_t format) {
  switch (format) {
    case OUT_RGB: return 3;
    case OUT_RGBA: return 4;
    case OUT_FOUR_ALPHA: return 5;
    case OUT_FOUR: return 4;
    case OUT_GRAY:
    case OUT_ALPHA: return 1;
    case OUT_GRAY_ALPHA: return 2;
    default: return 0;
  }
}

constexpr AffineMatrix Scale(float sx, float sy) { return {sx, 0.0f, 0.0f, sy, 0.0f, 0.0f}; }

AffineMatrix Then(const AffineMatrix& a, const AffineMatrix& b) {
  AffineMatrix out;
  MultiplyMatrix(&a, &b, &out);
  return out;
}

// The span of a row whose circle covers the columns -h..h.
SpanPair SpanFromHalfWidth(double h, int32_t xmin, int32_t xmax, uint32_t width) {
  if (!(h >= 0.0)) return {0, 0};  // a negative root argument: the row misses the circle
  if (h < xmin || -h > xmax) return {0, 0};
  if (h > xmax && -h < xmin) return {0, width};
  double x0 = -h - xmin, x1 = h - xmin + 1.0;
  if (x0 < 0.0) x0 = 0.0;
  if (x1 > width) x1 = width;
  if (x0 > width) x0 = width;
  if (x1 < x0) x1 = x0;
  return {static_cast<uint32_t>(x0), static_cast<uint32_t>(x1)};
}

double CircleHalfWidth(int64_t y, float cy, float rho) {
  const float dy = static_cast<float>(y) - cy;
  const float arg = rho * rho - dy * dy;
  if (!(arg >= 0.0f)) return -1.0;
  return std::floor(static_cast<double>(static_cast<float>(std::sqrt(static_cast<double>(arg)))));
}

thread_local uint64_t t_pixels_painted = 0;
thread_local uint64_t t_spans_computed = 0;

// A run that keeps, instead of pixels, whether each sample of some planes is
// non-zero: for each plane of Planes (bit p) in turn, PlaneWords words of one
// bit a pixel for columns [Lo, Lo + Span) of each kept row, row after row.
struct PlaneBits {
  uint64_t* Bits;
  uint32_t Planes, Lo, Span;
  uint64_t PlaneWords;
};

// Sets (on) or clears bits [from, from + n) of `words`.
void SetBitRun(uint64_t* words, uint64_t from, uint64_t n, bool on) {
  const uint64_t end = from + n;
  while (from < end) {
    const uint64_t bit = from & 63, take = end - from < 64 - bit ? end - from : 64 - bit;
    const uint64_t mask = (take == 64 ? ~uint64_t(0) : (uint64_t(1) << take) - 1) << bit;
    uint64_t& word = words[from >> 6];
    word = on ? word | mask : word & ~mask;
    from += take;
  }
}

// Where the spans of raster row v go: rows of W planes of Width bytes one
// after another, or (Windows set) only columns [Windows[2v], Windows[2v + 1])
// of row v, its planes one after another from byte At[v], or (Bits set)
// only the bits of Bits.
struct RowTarget {
  uint8_t* Raster;
  uint32_t Width, W;
  const uint32_t* Windows;
  const uint64_t* At;
  const PlaneBits* Bits;
};

void FillSpan(const RowTarget& t, uint32_t v, uint32_t x0, uint32_t x1, const uint8_t* colour) {
  if (t.Bits) {
    const PlaneBits& b = *t.Bits;
    if (x0 < b.Lo) x0 = b.Lo;
    if (x1 > b.Lo + b.Span) x1 = b.Lo + b.Span;
    if (x1 <= x0) return;
    t_pixels_painted += x1 - x0;
    const uint64_t at = uint64_t(v) * b.Span + (x0 - b.Lo);
    uint64_t* plane = b.Bits;
    for (uint32_t p = 0; p < t.W; ++p) {
      if (!(b.Planes >> p & 1)) continue;
      SetBitRun(plane, at, x1 - x0, colour[p] != 0);
      plane += b.PlaneWords;
    }
    return;
  }
  if (t.Windows) {
    const uint32_t lo = t.Windows[2 * v], hi = t.Windows[2 * v + 1];
    if (x0 < lo) x0 = lo;
    if (x1 > hi) x1 = hi;
    if (x1 <= x0) return;
    t_pixels_painted += x1 - x0;
    uint8_t* row = t.Raster + t.At[v] + (x0 - lo);
    for (uint32_t p = 0; p < t.W; ++p) std::memset(row + uint64_t(p) * (hi - lo), colour[p], x1 - x0);
    return;
  }
  if (x1 <= x0) return;
  t_pixels_painted += x1 - x0;
  for (uint32_t p = 0; p < t.W; ++p) {
    std::memset(t.Raster + (static_cast<uint64_t>(v) * t.W + p) * t.Width + x0, colour[p], x1 - x0);
  }
}

// A disc's rows [Lo, Hi) span the whole raster row; their entries in Spans
// are not written.
struct FullRows {
  uint32_t Lo, Hi;
};

SpanPair SpanAt(const DiscSpans* d, FullRows full, uint32_t v, uint32_t width) {
  return v >= full.Lo && v < full.Hi ? SpanPair{0, width} : d->Spans[v];
}

void FillRingTo(const RowTarget& t, const DiscSpans* o, const DiscSpans* in, FullRows ofull = {},
                FullRows ifull = {}) {
  const uint32_t end = o->EndRow > o->FirstRow ? o->EndRow : o->FirstRow;
  uint32_t v = o->FirstRow;
  const uint32_t before = in->FirstRow < end ? in->FirstRow : end;
  for (; v < before; ++v) {
    const SpanPair os = SpanAt(o, ofull, v, t.Width);
    FillSpan(t, v, os.x0, os.x1, o->Colour);
  }
  const uint32_t shared = in->EndRow < end ? in->EndRow : end;
  // Rows full in both discs paint nothing.
  const uint32_t both_lo = ofull.Lo > ifull.Lo ? ofull.Lo : ifull.Lo;
  const uint32_t both_hi = ofull.Hi < ifull.Hi ? ofull.Hi : ifull.Hi;
  for (; v < shared; ++v) {
    if (v >= both_lo && v < both_hi) {
      v = (both_hi < shared ? both_hi : shared) - 1;
      continue;
    }
    const SpanPair os = SpanAt(o, ofull, v, t.Width), is = SpanAt(in, ifull, v, t.Width);
    if (os.x0 == os.x1) continue;
    if (is.x0 == is.x1) {
      FillSpan(t, v, os.x0, os.x1, o->Colour);
      continue;
    }
    if (is.x0 > os.x0) FillSpan(t, v, os.x0, is.x0, o->Colour);
    if (os.x1 > is.x1) FillSpan(t, v, is.x1, os.x1, o->Colour);
  }
  for (; v < end; ++v) {
    const SpanPair os = SpanAt(o, ofull, v, t.Width);
    FillSpan(t, v, os.x0, os.x1, o->Colour);
  }
}

void FillDiscTo(const RowTarget& t, const DiscSpans* disc, FullRows full = {}) {
  const uint32_t end = disc->EndRow > disc->FirstRow ? disc->EndRow : disc->FirstRow;
  for (uint32_t v = disc->FirstRow; v < end; ++v) {
    const SpanPair s = SpanAt(disc, full, v, t.Width);
    FillSpan(t, v, s.x0, s.x1, disc->Colour);
  }
}

}  // namespace

int TransformedBoxBounds(const AffineMatrix* m, const float box[4], float out[4],
                         uint8_t integer) {
  const float xs[4] = {box[0], box[0], box[2], box[2]};
  const float ys[4] = {box[3], box[1], box[1], box[3]};
  for (int c = 0; c < 4; ++c) {
    const FloatPoint p = TransformPoint(m, xs[c], ys[c]);
    if (c == 0) {
      out[0] = out[2] = p.x;
      out[1] = out[3] = p.y;
      continue;
    }
    if (p.x < out[0]) out[0] = p.x;
    else if (p.x > out[2]) out[2] = p.x;
    if (p.y < out[1]) out[1] = p.y;
    else if (p.y > out[3]) out[3] = p.y;
  }
  if (integer) {
    out[0] = static_cast<float>(std::floor(static_cast<double>(out[0])));
    out[1] = static_cast<float>(std::floor(static_cast<double>(out[1])));
    out[2] = static_cast<float>(std::ceil(static_cast<double>(out[2])));
    out[3] = static_cast<float>(std::ceil(static_cast<double>(out[3])));
  }
  return 1;
}

uint32_t ComputeCircleSpans(SpanPair* spans, uint32_t rows, int64_t y, float cy, float rho,
                            int32_t xmin, int32_t xmax, uint32_t width) {
  const int64_t last = TruncToInt64(static_cast<double>(cy + rho));
  for (; y <= last && rows > 0; ++y, --rows) {
    *spans++ = SpanFromHalfWidth(CircleHalfWidth(y, cy, rho), xmin, xmax, width);
    ++t_spans_computed;
  }
  return rows;
}

namespace {

// The last row of the hull's circle part (rows below it follow the tangents).
int64_t HullTangentRow(float cy, float rho, int64_t apex) {
  const float apex_f = static_cast<float>(apex);
  if (apex_f == cy) return TruncToInt64(static_cast<double>(cy));
  const float t = rho * rho / (apex_f - cy) + cy;
  return TruncToInt64(t > 0.0f ? std::ceil(static_cast<double>(t))
                               : std::floor(static_cast<double>(t)));
}

double HullHalfWidth(int64_t y, float cy, float rho, float slope, int64_t apex, int64_t tangent) {
  if (y == apex) return 0.0;
  if (y > tangent) return -std::floor(static_cast<double>(static_cast<float>(y - apex) * slope));
  return CircleHalfWidth(y, cy, rho);
}

}  // namespace

uint32_t ComputeFocalHullSpans(SpanPair* spans, uint32_t rows, int64_t y, float cy, float rho,
                               int32_t xmin, int32_t xmax, uint32_t width, float slope,
                               int64_t apex) {
  const int64_t tangent = HullTangentRow(cy, rho, apex);
  for (; y <= apex && rows > 0; ++y, --rows) {
    *spans++ = SpanFromHalfWidth(HullHalfWidth(y, cy, rho, slope, apex, tangent), xmin, xmax, width);
    ++t_spans_computed;
  }
  return rows;
}

void FillRing(uint8_t* raster, const DiscSpans* o, const DiscSpans* in, uint32_t width,
              uint32_t w) {
  FillRingTo({raster, width, w, nullptr, nullptr, nullptr}, o, in);
}

void FillDisc(uint8_t* raster, const DiscSpans* disc, uint32_t width, uint32_t w) {
  FillDiscTo({raster, width, w, nullptr, nullptr, nullptr}, disc);
}

uint32_t MeasureRampRun(uint32_t mode, const uint8_t* ramp, uint32_t* index, uint32_t length,
                        uint32_t* direction, uint32_t w) {
  if (length == 0 || w == 0 || w > 8) return 0;
  if (mode < SPREAD_PAD || mode > SPREAD_REPEAT) return 0;
  uint8_t copy[8];
  std::memcpy(copy, ramp + static_cast<uint64_t>(*index) * w, w);
  const bool up = mode == SPREAD_REFLECT && *direction == 1;
  const uint32_t end = up ? length - 1 : 0;
  if (*index == end) {  // at the turn
    if (mode == SPREAD_REFLECT) *direction = up ? 0 : 1;
    if (mode == SPREAD_REPEAT) *index = length - 1;
    return 1;
  }
  // Step towards the end until an entry differs from the copy.
  uint32_t count = 0;
  while (*index != end) {
    *index = up ? *index + 1 : *index - 1;
    ++count;
    if (std::memcmp(ramp + static_cast<uint64_t>(*index) * w, copy, w) != 0) return count;
  }
  if (mode == SPREAD_PAD) return count;
  // The run reached the turn: Reflect turns, Repeat starts again at L - 1.
  if (mode == SPREAD_REFLECT) *direction = up ? 0 : 1;
  if (mode == SPREAD_REPEAT) *index = length - 1;
  return count + 1;
}

namespace {

// Everything the ring loop works on.
struct RingPainter {
  RowTarget Target;
  uint32_t Width, Height, W;
  int32_t Xmin, Xmax, Ymin;
  const uint8_t* Ramp;
  uint32_t Length;
  uint32_t Index, Direction, Mode;
  DiscSpans Outer, Inner;
  uint64_t Work, Rings;
  // The raster rows kept (ascending; null: all), Count of them; the planes
  // some / every painted colour has non-zero (bit p: plane p).
  const uint32_t* RowList;
  uint32_t Count;
  uint32_t AnyNonZero, AllNonZero;
  FullRows OuterFull, InnerFull;

  void Note(const uint8_t* colour) {
    for (uint32_t p = 0; p < W; ++p) {
      if (colour[p]) AnyNonZero |= 1u << p;
      else AllNonZero &= ~(1u << p);
    }
  }

  const uint8_t* Entry(uint32_t j) const { return Ramp + static_cast<uint64_t>(j) * W; }
  void SetIndex(int64_t j) {
    Index = j < 0 ? 0 : j >= Length ? Length - 1 : static_cast<uint32_t>(j);
  }

  // Raster row of kept row m.
  uint32_t RowOf(uint32_t m) const { return RowList ? RowList[m] : m; }

  // One circle of top row i: 1 to go on, 0 when it lies below the raster, -1
  // when the work limit is reached. The work counts every row the circle
  // reaches, computed or not, so the limit does not depend on the rows kept.
  template <class SpanOp>
  int Ring(int64_t i, SpanOp spans) {
    uint32_t first = 0, rows = Height;
    if (i > Ymin) {
      const int64_t below = static_cast<int64_t>(Height) - (i - Ymin);
      if (below < 0) return 0;
      first = static_cast<uint32_t>(i - Ymin);
      rows = static_cast<uint32_t>(below);
    }
    Work += rows + 1;
    if (Work > kMaxRadialSpanRows) return -1;
    Note(Outer.Colour);
    const uint32_t n = RowList ? static_cast<uint32_t>(
                                     std::lower_bound(RowList, RowList + Count, first) - RowList)
                               : first;
    Inner.FirstRow = n;
    InnerFull = {n, n};
    Inner.EndRow = spans.Write(Inner.Spans, n, &InnerFull);
    FillRingTo(Target, &Outer, &Inner, OuterFull, InnerFull);
    Swap();
    return 1;
  }
  // The inner disc becomes the outer.
  void Swap() {
    const DiscSpans old = Outer;
    Outer = Inner;
    Inner.Spans = old.Spans;
    OuterFull = InnerFull;
    ++Rings;
  }
  uint32_t Advance() {
    const uint32_t n = MeasureRampRun(Mode, Ramp, &Index, Length, &Direction, W);
    std::memcpy(Inner.Colour, Entry(Index), W);
    return n;
  }
  // Start entry of a circle above the ellipse's top row.
  void StartBeyond(int64_t i0, float r) {
    const double m_exact = std::trunc(static_cast<double>(-static_cast<float>(i0) - r));
    const uint64_t m = m_exact > 0.0 ? static_cast<uint64_t>(m_exact) : 0;
    uint64_t q = m / Length, e = m % Length;
    if (Mode == SPREAD_REPEAT) {
      SetIndex(static_cast<int64_t>(e));
      return;
    }
    if (e == 0) {
      e = Length - 1;
      ++q;
    }
    if (q & 1) {
      SetIndex(static_cast<int64_t>(e));
      Direction = 0;
    } else {
      SetIndex(static_cast<int64_t>(Length - e));
      Direction = 1;
    }
  }
};

// The first m in [a, b) where `holds` is true; it is false before and true
// from there on.
template <class Pred>
uint32_t FirstWhere(uint32_t a, uint32_t b, Pred holds) {
  while (a < b) {
    const uint32_t mid = a + (b - a) / 2;
    if (holds(mid)) b = mid;
    else a = mid + 1;
  }
  return a;
}

// The spans of one circle of the ring loop. Write(s, n, full) writes the
// spans of kept rows n, n + 1, ... up to the circle's last row into s and
// returns the kept row after them; the rows in *full (set there) span the
// whole raster row and are not written.
//
// The half width depends on the row's distance from the centre only and
// grows as that falls (each step of the float computation is monotonic), so
// it rises up to the centre row and falls after it, and the rows spanning
// the whole raster row are one run, found by bisection. Circles far larger
// than the raster thus cost the rows they cross partly, not all their rows.
struct CircleOp {
  float Cy, Rho;
  const RingPainter* P;
  int64_t Row(uint32_t m) const { return static_cast<int64_t>(P->Ymin) + P->RowOf(m); }
  SpanPair At(uint32_t m) const {
    ++t_spans_computed;
    return SpanFromHalfWidth(CircleHalfWidth(Row(m), Cy, Rho), P->Xmin, P->Xmax, P->Width);
  }
  bool Full(uint32_t m) const {
    const SpanPair s = At(m);
    return s.x0 == 0 && s.x1 == P->Width;
  }
  uint32_t Write(SpanPair* s, uint32_t n, FullRows* full) const {
    const int64_t last = TruncToInt64(static_cast<double>(Cy + Rho));
    const uint32_t end = FirstWhere(n, P->Count, [&](uint32_t m) { return Row(m) > last; });
    const uint32_t centre = FirstWhere(
        n, end, [&](uint32_t m) { return static_cast<float>(Row(m)) - Cy >= 0.0f; });
    full->Lo = FirstWhere(n, centre, [&](uint32_t m) { return Full(m); });
    full->Hi = FirstWhere(centre, end, [&](uint32_t m) { return !Full(m); });
    for (uint32_t m = n; m < full->Lo; ++m) s[m] = At(m);
    for (uint32_t m = full->Hi; m < end; ++m) s[m] = At(m);
    return end;
  }
};

// The same for a circle widened by its tangents from the origin; every row
// is written.
struct HullOp {
  float Cy, Rho, Slope;
  int64_t Apex, Tangent;
  const RingPainter* P;
  uint32_t Write(SpanPair* s, uint32_t n, FullRows*) const {
    if (!P->RowList) {
      const uint32_t rows = P->Height - n;
      return P->Height - ComputeFocalHullSpans(s + n, rows, static_cast<int64_t>(P->Ymin) + n,
                                               Cy, Rho, P->Xmin, P->Xmax, P->Width, Slope, Apex);
    }
    uint32_t m = n;
    for (; m < P->Count; ++m) {
      const int64_t y = static_cast<int64_t>(P->Ymin) + P->RowList[m];
      if (y > Apex) break;
      s[m] = SpanFromHalfWidth(HullHalfWidth(y, Cy, Rho, Slope, Apex, Tangent), P->Xmin, P->Xmax,
                               P->Width);
      ++t_spans_computed;
    }
    return m;
  }
};

// The first circle (from ceil(d) upwards in top row) that holds both far
// corners of the box, for an origin inside the ellipse.
bool InsideStartCentre(float d, float r, float y0, float y1, float x2, float* cc_out,
                       float* rc_out) {
  auto holds = [&](float cc, float* rc) {
    *rc = (1.0f - cc / d) * r;
    const float a = y1 - cc, b = y0 - cc;
    return *rc > std::sqrt(a * a + x2) && *rc > std::sqrt(b * b + x2);
  };
  float rc = 0.0f;
  float cc = std::ceil(d);
  if (!holds(cc, &rc)) {
    // The test turns true once and stays true as cc falls; jump close to
    // the turn (a quadratic in cc) and step the rest, as the plain walk would.
    const double ratio = static_cast<double>(r) / d;
    const double qa = ratio * ratio - 1.0;
    double turn = cc;
    const float corner_rows[2] = {y0, y1};
    for (float y : corner_rows) {
      const double qb = 2.0 * (ratio * r - y), qc = static_cast<double>(r) * r - y * y - x2;
      const double disc = qb * qb - 4.0 * qa * qc;
      if (qa > 0.0 && disc >= 0.0) {
        const double u = (-qb + std::sqrt(disc)) / (2.0 * qa);
        if (-u < turn) turn = -u;
      }
    }
    const double jump = std::floor(turn) + 2.0;
    if (jump < cc && jump > -1e15 && !holds(static_cast<float>(jump), &rc)) {
      cc = static_cast<float>(jump);
    }
    uint32_t steps = 0;
    while (!holds(cc, &rc)) {
      cc -= 1.0f;
      if (++steps > (1u << 20)) return false;  // float steps no longer move cc
    }
  }
  *cc_out = cc;
  *rc_out = rc;
  return true;
}

// The top row of the smallest circle of the family (centre (0, d (1 - t)),
// radius r t) that holds both far corners (x^2 = x2 at rows y0 and y1), solved
// for t in double and rounded outwards. For 0 < d < r.
double ExactInsideStart(double d, double r, double y0, double y1, double x2) {
  double t = 0.0;
  const double corner_rows[2] = {y0, y1};
  for (double y : corner_rows) {
    // (r^2 - d^2) t^2 - 2 u d t - (u^2 + x^2) = 0 with u = y - d.
    const double u = y - d, a = r * r - d * d;
    const double root = (2.0 * u * d + std::sqrt(4.0 * u * u * d * d + 4.0 * a * (u * u + x2))) /
                        (2.0 * a);
    if (root > t) t = root;
  }
  return std::floor(d - t * (d + r)) - 1.0;
}

thread_local uint64_t t_rows_painted = 0;
thread_local uint64_t t_ring_runs = 0;

// Everything the ring loop reads, fixed before the first ring.
struct RingPlan {
  RadialGradientInput In;
  uint32_t W, Width, Height, Length;
  int32_t Xmin, Xmax, Ymin;
  float X0, Y0, X1, Y1, D, R;
  uint8_t* Ramp;  // owned
};

struct RingStats {
  uint64_t Rings;
  uint32_t AnyNonZero, AllNonZero;
};

// Paints the rings into `raster`, which holds the raster rows rows[0..count)
// (ascending) one after another, or every row when rows is null (count is
// then the height). With `windows` (rows set), row m is only its columns
// [windows[2m], windows[2m + 1]), its planes one after another, packed; with
// `bits` (rows set, raster and windows null), only the bits of the kept rows.
// Every run over the same plan computes the same circles and spends the
// same work whatever rows it keeps. 1; 0 when an allocation failed; -1 when
// the circles cannot be found or the work limit is reached.
int PaintRings(const RingPlan& plan, const uint32_t* rows, uint32_t count, uint8_t* raster,
               RingStats* stats, ConversionContext* ctx, const uint32_t* windows = nullptr,
               const PlaneBits* bits = nullptr) {
  const uint32_t w = plan.W, width = plan.Width, height = plan.Height, length = plan.Length;
  const int32_t xi0 = plan.Xmin, xi1 = plan.Xmax, yi0 = plan.Ymin;
  const float x0 = plan.X0, y0 = plan.Y0, x1 = plan.X1, y1 = plan.Y1, d = plan.D, r = plan.R;
  const uint8_t* ramp = plan.Ramp;
  const RadialGradientInput* in = &plan.In;
  if (!rows) count = height;
  t_rows_painted += count;
  ++t_ring_runs;
  SpanPair* spans = static_cast<SpanPair*>(
      HostAllocateZeroed(CheckedBlockSize(2ull * (count ? count : 1), sizeof(SpanPair)), ctx));
  if (!spans) return 0;
  uint64_t* at = nullptr;
  if (rows && windows && count) {
    at = HostAllocateArray<uint64_t>(count, ctx);
    if (!at) {
      HostFreeBlock(spans, ctx);
      return 0;
    }
    uint64_t next = 0;
    for (uint32_t m = 0; m < count; ++m) {
      at[m] = next;
      next += uint64_t(w) * (windows[2 * m + 1] - windows[2 * m]);
    }
  }
  RingPainter rp = {};
  rp.AllNonZero = ~0u;
  rp.Target = {raster, width, w, at ? windows : nullptr, at, bits};
  rp.Width = width;
  rp.Height = height;
  rp.W = w;
  rp.Xmin = xi0;
  rp.Xmax = xi1;
  rp.Ymin = yi0;
  rp.Ramp = ramp;
  rp.Length = length;
  rp.Mode = in->Spread;
  rp.RowList = rows;
  rp.Count = count;
  rp.Outer = {spans, 0, count, {}};
  rp.Inner = {spans + count, 0, 0, {}};
  rp.OuterFull = {0, count};

  auto circle = [&](float cy, float rho) { return CircleOp{cy, rho, &rp}; };
  auto hull = [&](float cy, float rho, float slope, int64_t apex) {
    return HullOp{cy, rho, slope, apex, HullTangentRow(cy, rho, apex), &rp};
  };
  int state = 1;
  if (in->Spread == SPREAD_PAD) {
    const float dd = std::ceil(d);
    rp.SetIndex(length - 1);
    std::memcpy(rp.Outer.Colour, rp.Entry(rp.Index), w);
    std::memcpy(rp.Inner.Colour, rp.Entry(rp.Index), w);
    int64_t i = TruncToInt64(static_cast<double>(-r));
    if (dd < r) {
      const float lambda = dd / (dd + r);
      while (state == 1 && static_cast<float>(i) <= dd) {
        const float cy = std::ceil((static_cast<float>(i) + r) * lambda);
        state = rp.Ring(i, circle(cy, cy - static_cast<float>(i)));
        if (state == 1) i += rp.Advance();
      }
    } else {
      const float slope = r / std::sqrt(dd * dd - r * r);
      const int64_t apex = TruncToInt64(static_cast<double>(dd));
      while (state == 1 && static_cast<float>(i) <= dd) {
        const float rho = std::floor((dd - static_cast<float>(i)) / (dd / r + 1.0f));
        state = rp.Ring(i, hull(static_cast<float>(i) + rho, rho, slope, apex));
        if (state == 1) i += rp.Advance();
      }
    }
  } else if (d >= r) {
    // On or outside the ellipse: the cone from the origin.
    float top;
    // An origin on the ellipse makes the cone a half-plane: no tangent point
    // to start from (d = r would divide by zero and start at -inf).
    if (std::ceil(d) == r || !(d * d - r * r > 0.0f)) {
      top = y0 - static_cast<float>(height) - static_cast<float>(width);
    } else {
      float x = std::fabs(x0) > std::fabs(x1) ? std::fabs(x0) : std::fabs(x1);
      const float s = -std::sqrt(d * d - r * r) / r;
      float yx = d + s * x;
      if (y0 > yx) {
        x = (y0 - d) / s;
        yx = y0;
      }
      const float cc = yx + x / s;
      top = cc - std::sqrt(x * x + (x / s) * (x / s));
    }
    const int64_t i0 = TruncToInt64(std::ceil(static_cast<double>(top)));
    const uint32_t outside = in->Spread == SPREAD_REFLECT ? 0 : length - 1;
    rp.SetIndex(outside);
    std::memcpy(rp.Outer.Colour, rp.Entry(outside), w);
    const int64_t tr = TruncToInt64(static_cast<double>(-r));
    const int64_t td = TruncToInt64(static_cast<double>(d));
    bool draw = true;
    if (i0 >= tr && i0 <= td) {  // the ellipse's own top row included
      rp.SetIndex(TruncToInt64(static_cast<double>(d - static_cast<float>(i0))));
      rp.Direction = 0;
    } else if (i0 < tr) {
      rp.StartBeyond(i0, r);
    } else {
      draw = false;
    }
    std::memcpy(rp.Inner.Colour, rp.Entry(rp.Index), w);
    const float slope = std::fabs(r / std::sqrt(d * d - r * r));
    int64_t i = i0;
    while (draw && state == 1 && static_cast<float>(i) < d) {
      const float rho = std::floor((d - static_cast<float>(i)) / (d / r + 1.0f));
      state = rp.Ring(i, hull(static_cast<float>(i) + rho, rho, slope, td));
      if (state == 1) i += rp.Advance();
    }
  } else {
    // Inside the ellipse (also within a row of it): nested circles.
    const float xm = std::fabs(x0) > std::fabs(x1) ? std::fabs(x0) : std::fabs(x1);
    const float x2 = xm * xm;
    float top;
    if (d == 0.0f) {
      const float r1 = std::sqrt(y1 * y1 + x2), r0 = std::sqrt(y0 * y0 + x2);
      top = std::ceil(d) - std::ceil(r1 > r0 ? r1 : r0);
    } else if (d < 1.0f) {
      // Centre rows a whole row apart are circles r / d rows apart here: the
      // row-by-row search would start up to r / d rows above the box (a
      // hair off the centre: millions of rings).
      top = static_cast<float>(ExactInsideStart(d, r, y0, y1, x2));
    } else {
      float cc, rc;
      if (!InsideStartCentre(d, r, y0, y1, x2, &cc, &rc)) {
        HostFreeBlock(spans, ctx);
        HostFreeBlock(at, ctx);
        return -1;
      }
      top = cc - std::ceil(rc);
    }
    const int64_t i0 = TruncToInt64(static_cast<double>(top));
    const float i0f = static_cast<float>(i0);
    if (i0f >= -r && i0f <= d) {  // the ellipse's own top row included
      rp.SetIndex(TruncToInt64(static_cast<double>(d - i0f)));
      rp.Direction = 0;
    } else if (i0f < -r) {
      rp.StartBeyond(i0, r);
    } else {
      rp.SetIndex(0);
    }
    std::memcpy(rp.Outer.Colour, rp.Entry(rp.Index), w);
    std::memcpy(rp.Inner.Colour, rp.Entry(rp.Index), w);
    const float lambda = d / (d + r);
    int64_t i = i0;
    while (state == 1 && static_cast<float>(i) <= d) {
      const float cy = std::ceil((static_cast<float>(i) + r) * lambda);
      state = rp.Ring(i, circle(cy, cy - static_cast<float>(i)));
      if (state == 1) i += rp.Advance();
    }
  }
  if (state >= 0) {
    rp.Note(rp.Outer.Colour);
    FillDiscTo(rp.Target, &rp.Outer, rp.OuterFull);
  }
  HostFreeBlock(spans, ctx);
  HostFreeBlock(at, ctx);
  if (state < 0) return -1;
  if (stats) {
    stats->Rings = rp.Rings;
    stats->AnyNonZero = rp.AnyNonZero;
    stats->AllNonZero = rp.AllNonZero;
  }
  return 1;
}

}  // namespace

namespace {

// The geometry and ramp of a ring raster: out gets everything but the
// pixels and the ring count, plan what the ring loop reads (its ramp owned
// by the caller on success).
RadialResult PlanRadialGradientRaster(const RadialGradientInput* in, RadialGradientRaster* out,
                                      RingPlan* plan, ConversionContext* ctx) {
  std::memset(out, 0, sizeof *out);
  const uint32_t w = RadialPlaneCount(in->RasterFormat);
  if (w == 0 || in->Spread < SPREAD_PAD || in->Spread > SPREAD_REPEAT || !in->Stops ||
      in->StopCount == 0) {
    return RADIAL_FAILED;
  }
  const AffineMatrix a = Then(in->BrushTransform, in->Element);
  AffineMatrix ai;
  if (!InvertMatrix(&a, &ai)) return RADIAL_FAILED;
  // A transform whose columns cancel would give resolution 0 and no finite
  // placement.
  if (std::fabs(a.m11 + a.m21) < 1e-7f && std::fabs(a.m12 + a.m22) < 1e-7f) return RADIAL_FAILED;
  const float res = in->Resolution;
  const float k = res / 96.0f;
  const float zx = k * in->Center[0], zy = k * in->Center[1];
  const float ox = k * in->Origin[0], oy = k * in->Origin[1];
  const float rx = k * in->Radii[0], ry = k * in->Radii[1];
  // A collapsed ellipse is the colour at parameter 1 everywhere it shows.
  if (!(rx > 0.0f) || !(ry > 0.0f) || !std::isfinite(rx) || !std::isfinite(ry)) {
    return RADIAL_ONE_COLOUR;
  }
  float r, bx, by;
  if (rx == ry) {
    r = ry;
    bx = by = 1.0f;
  } else {
    r = std::ceil((rx + ry) * 0.5f);
    bx = rx * 2.0f / (rx + ry);
    by = ry * 2.0f / (rx + ry);
  }
  if (r > 1e8f) {
    r = 10000.0f;
    bx = rx / 10000.0f;
    by = ry / 10000.0f;
  }
  if (!(bx > 0.0f) || !(by > 0.0f)) return RADIAL_ONE_COLOUR;
  const AffineMatrix e = Then({1.0f, 0.0f, 0.0f, 1.0f, -zx, -zy}, Scale(1.0f / bx, 1.0f / by));
  const FloatPoint g = TransformPoint(&e, ox, oy);
  float psi = 0.0f, d = 0.0f;
  if (!(in->Center[0] == in->Origin[0] && in->Center[1] == in->Origin[1])) {
    const float radians = static_cast<float>(std::atan2(static_cast<double>(g.y),
                                                        static_cast<double>(g.x)));
    const float phi = radians * 180.0f / 3.1415927f;
    psi = 90.0f - phi;
    d = SinDegrees(psi) * g.x + SinDegrees(psi + 90.0f) * g.y;
  }
  if (!std::isfinite(d)) return RADIAL_FAILED;
  const float sn = SinDegrees(psi), cs = SinDegrees(psi + 90.0f);
  const AffineMatrix rot = {cs, sn, -sn, cs, 0.0f, 0.0f};
  const AffineMatrix wm = Then(e, rot);
  const AffineMatrix q = Then(Then(ai, Scale(k, k)), wm);

  // Bounds and sizes in 64 bits; a raster above the limit is built for the
  // part of the box inside the clip box only.
  float box[4] = {in->Box[0], in->Box[1], in->Box[2], in->Box[3]};
  float b[4];
  uint64_t wd = 0, h = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    TransformedBoxBounds(&q, box, b, 1);
    for (float v : b) {
      if (!(std::fabs(v) <= 2147483648.0f)) return RADIAL_FAILED;
    }
    wd = (static_cast<uint64_t>(TruncToInt64(static_cast<double>(b[2] - b[0] + 1.0f))) + 3) & ~3ull;
    h = (static_cast<uint64_t>(TruncToInt64(static_cast<double>(b[3] - b[1] + 1.0f))) + 3) & ~3ull;
    if (wd <= (1ull << 30) && h <= (1ull << 30) && wd * h * w <= kMaxRadialRasterBytes) break;
    if (attempt == 1 || !in->ClipBox) return RADIAL_FAILED;
    const float clip[4] = {in->ClipBox[0] / 256.0f, in->ClipBox[1] / 256.0f,
                           (in->ClipBox[2] + 256) / 256.0f, (in->ClipBox[3] + 256) / 256.0f};
    for (int c = 0; c < 2; ++c) {
      if (box[c] < clip[c]) box[c] = clip[c];
      if (box[c + 2] > clip[c + 2]) box[c + 2] = clip[c + 2];
      if (box[c + 2] < box[c]) box[c + 2] = box[c];
    }
  }
  if (wd == 0 || h == 0) return RADIAL_FAILED;
  const float x0 = b[0], y0 = b[1], x1 = b[2], y1 = b[3];
  const int32_t xi0 = TruncToInt32(x0), xi1 = TruncToInt32(x1), yi0 = TruncToInt32(y0);
  const uint32_t width = static_cast<uint32_t>(wd), height = static_cast<uint32_t>(h);

  // The ramp's length: one entry per row the circles' top row moves.
  const double length_exact =
      in->Spread == SPREAD_PAD
          ? std::ceil(static_cast<double>(std::ceil(d) + r + 1.0f))
          : static_cast<double>(std::ceil(r) + std::ceil(d));
  if (!(length_exact >= 1.0) || length_exact * w >= 4294967296.0 ||
      length_exact > static_cast<double>(kMaxRadialRampEntries)) {
    return RADIAL_FAILED;
  }
  const uint32_t length = static_cast<uint32_t>(length_exact);

  uint8_t* ramp = HostAllocateArray<uint8_t>(static_cast<uint64_t>(length) * w, ctx);
  if (!ramp) return RADIAL_FAILED;
  if (in->StopFormat == in->RasterFormat) {
    BuildGradientRamp(ramp, static_cast<float>(length), w, in->Stops, in->StopCount);
  } else {
    ColorConverter* cv = CreateColorConverter(SAMPLE_FLOAT, ctx);
    if (!cv || !cv->Select(nullptr, in->StopFormat, in->RasterFormat, cv) || !cv->Open(cv, ctx)) {
      if (cv) cv->Destroy(cv, ctx);
      HostFreeBlock(ramp, ctx);
      return RADIAL_FAILED;
    }
    BuildGradientRampFloat(ramp, static_cast<float>(length), w, in->Stops, in->StopCount, cv);
    cv->Destroy(cv, ctx);
  }
  plan->In = *in;
  plan->W = w;
  plan->Width = width;
  plan->Height = height;
  plan->Length = length;
  plan->Xmin = xi0;
  plan->Xmax = xi1;
  plan->Ymin = yi0;
  plan->X0 = x0;
  plan->Y0 = y0;
  plan->X1 = x1;
  plan->Y1 = y1;
  plan->D = d;
  plan->R = r;
  plan->Ramp = ramp;

  AffineMatrix wi;
  if (!InvertMatrix(&wm, &wi)) {
    HostFreeBlock(ramp, ctx);
    return RADIAL_FAILED;
  }
  out->Transform = Then(Then(wi, Scale(1.0f / k, 1.0f / k)), a);
  float eb[4];
  TransformedBoxBounds(&q, box, eb, 0);
  out->Width = width;
  out->Height = height;
  out->Planes = w;
  out->FirstColumn = xi0;
  out->FirstRow = yi0;
  out->Resolution = res;
  out->Viewbox[2] = static_cast<float>(width) * 96.0f / res;
  out->Viewbox[3] = static_cast<float>(height) * 96.0f / res;
  out->Viewport[0] = eb[0];
  out->Viewport[1] = eb[1];
  out->Viewport[2] = eb[2] - eb[0];
  out->Viewport[3] = eb[3] - eb[1];
  out->RampLength = length;
  return RADIAL_PAINTED;
}

// The whole raster of the plan into out->Pixels (owned on success) and its
// ring count; 0 with nothing left allocated when it cannot be painted.
int PaintWholeRaster(const RingPlan& plan, RadialGradientRaster* out, ConversionContext* ctx) {
  const uint64_t bytes = static_cast<uint64_t>(out->Width) * out->Height * out->Planes;
  uint8_t* raster = static_cast<uint8_t*>(HostAllocateZeroed(bytes, ctx));
  RingStats stats = {};
  if (!raster || PaintRings(plan, nullptr, 0, raster, &stats, ctx) <= 0) {
    HostFreeBlock(raster, ctx);
    return 0;
  }
  out->Pixels = raster;
  out->Rings = stats.Rings;
  return 1;
}

// A ring raster painted row by row on the placement's request.
struct LazyRing {
  RingPlan Plan;
  RingStats Stats;
};

int PaintLazyRows(void* self, const uint32_t* rows, uint32_t n, uint8_t* out,
                  ConversionContext* ctx) {
  const LazyRing* lazy = static_cast<const LazyRing*>(self);
  return PaintRings(lazy->Plan, rows, n, out, nullptr, ctx) > 0;
}

int PaintLazyWindows(void* self, const uint32_t* rows, const uint32_t* windows, uint32_t n,
                     uint8_t* out, ConversionContext* ctx) {
  const LazyRing* lazy = static_cast<const LazyRing*>(self);
  return PaintRings(lazy->Plan, rows, n, out, nullptr, ctx, windows) > 0;
}

// Work memory of one run that looks for non-zero planes: its rows' indices,
// spans and bits together.
constexpr uint64_t kPlaneSearchBytes = uint64_t(1) << 24;

// Every pixel is painted with one of the colours the rings paint: a plane
// that all of them have non-zero is non-zero, one that none of them has is
// zero, whatever rows are asked for. Only the other planes are looked for:
// one run over the rows asked for (but those in skip[0..count), ascending)
// keeps a bit a pixel and plane of columns c0..c1, so the rings are walked
// once, or once per block of rows when the bits and spans of all of them
// would exceed kPlaneSearchBytes.
int RingNonZeroPlanes(const LazyRing* lazy, uint32_t r0, uint32_t r1, uint32_t c0, uint32_t c1,
                      const uint32_t* skip, uint32_t count, uint32_t wanted, uint32_t* planes,
                      ConversionContext* ctx) {
  const RingPlan& plan = lazy->Plan;
  const uint32_t all = ((1u << plan.W) - 1) & wanted;
  *planes = 0;
  if (r0 >= r1 || c0 >= c1) return 1;
  *planes = lazy->Stats.AllNonZero & all;
  uint32_t open = lazy->Stats.AnyNonZero & ~lazy->Stats.AllNonZero & all;
  if (!open) return 1;
  uint32_t asked = r1 - r0;
  for (uint32_t m = 0; m < count; ++m) asked -= skip[m] >= r0 && skip[m] < r1;
  if (asked == 0) return 1;
  const uint32_t span = c1 - c0, searched = static_cast<uint32_t>(std::popcount(open));
  const uint64_t row_bytes =
      sizeof(uint32_t) + 2 * sizeof(SpanPair) + (uint64_t(span) * searched + 7) / 8;
  const uint64_t fit = kPlaneSearchBytes / row_bytes;
  const uint32_t block = static_cast<uint32_t>(fit < 1 ? 1 : fit < asked ? fit : asked);
  const uint64_t plane_words = (uint64_t(block) * span + 63) / 64;
  uint32_t* rows = HostAllocateArray<uint32_t>(block, ctx);
  uint64_t* bits = HostAllocateArray<uint64_t>(plane_words * searched, ctx);
  int ok = rows && bits;
  const PlaneBits target = {bits, open, c0, span, plane_words};
  uint32_t a = r0, s = 0;
  while (ok && open && a < r1) {
    uint32_t n = 0;
    for (; a < r1 && n < block; ++a) {
      while (s < count && skip[s] < a) ++s;
      if (s == count || skip[s] != a) rows[n++] = a;
    }
    if (n == 0) break;
    std::memset(bits, 0, plane_words * searched * sizeof(uint64_t));
    ok = PaintRings(plan, rows, n, nullptr, nullptr, ctx, nullptr, &target) > 0;
    const uint64_t used = (uint64_t(n) * span + 63) / 64;
    // Every plane of target.Planes keeps its bits, in every run: one found
    // in an earlier run still holds its place.
    const uint64_t* plane = bits;
    for (uint32_t p = 0; ok && p < plan.W; ++p) {
      if (!(target.Planes >> p & 1)) continue;
      if (open >> p & 1 &&
          AnyNonZeroByte(reinterpret_cast<const uint8_t*>(plane), used * sizeof(uint64_t))) {
        *planes |= 1u << p;
      }
      plane += plane_words;
    }
    open &= ~*planes;
  }
  HostFreeBlock(rows, ctx);
  HostFreeBlock(bits, ctx);
  return ok;
}

int LazyNonZeroPlanes(void* self, uint32_t r0, uint32_t r1, uint32_t c0, uint32_t c1,
                      uint32_t wanted, uint32_t* planes, ConversionContext* ctx) {
  return RingNonZeroPlanes(static_cast<const LazyRing*>(self), r0, r1, c0, c1, nullptr, 0, wanted,
                           planes, ctx);
}

int LazyNonZeroPlanesSkipping(void* self, uint32_t r0, uint32_t r1, uint32_t c0, uint32_t c1,
                              const uint32_t* skip, uint32_t count, uint32_t wanted,
                              uint32_t* planes, ConversionContext* ctx) {
  return RingNonZeroPlanes(static_cast<const LazyRing*>(self), r0, r1, c0, c1, skip, count,
                           wanted, planes, ctx);
}

}  // namespace

RadialResult BuildRadialGradientRaster(const RadialGradientInput* in, RadialGradientRaster* out,
                                       ConversionContext* ctx) {
  RingPlan plan;
  const RadialResult planned = PlanRadialGradientRaster(in, out, &plan, ctx);
  if (planned != RADIAL_PAINTED) return planned;
  const int painted = PaintWholeRaster(plan, out, ctx);
  HostFreeBlock(plan.Ramp, ctx);
  return painted ? RADIAL_PAINTED : RADIAL_FAILED;
}


RadialResult PaintRadialGradientRows(const RadialGradientInput* in, const uint32_t* rows,
                                     uint32_t n, uint8_t* out, ConversionContext* ctx,
                                     const uint32_t* windows) {
  RingPlan plan;
  RadialGradientRaster r;
  const RadialResult planned = PlanRadialGradientRaster(in, &r, &plan, ctx);
  if (planned != RADIAL_PAINTED) return planned;
  const int painted = PaintRings(plan, rows, n, out, nullptr, ctx, windows);
  HostFreeBlock(plan.Ramp, ctx);
  return painted > 0 ? RADIAL_PAINTED : RADIAL_FAILED;
}

void ReleaseRadialGradientRaster(RadialGradientRaster* raster, ConversionContext* ctx) {
  if (raster->Pixels) HostFreeBlock(raster->Pixels, ctx);
  raster->Pixels = nullptr;
}

RadialResult RasterizeRadialGradient(const float center[2], const float origin[2],
                                     const float radii[2], uint32_t raster_format,
                                     uint32_t record_format, uint32_t stop_format,
                                     uint32_t spread, const GradientStop* stops, uint32_t count,
                                     float resolution, const AffineMatrix* element,
                                     const AffineMatrix* brush_transform, const float box[4],
                                     ConversionContext* ctx, int32_t) {
  // Without a clip there is nowhere to place the raster; do not build it.
  const GeometryObject* clip = CurrentClipGeometry(ctx);
  if (!clip || !box) return RADIAL_FAILED;
  RadialGradientInput in = {};
  std::memcpy(in.Center, center, sizeof in.Center);
  std::memcpy(in.Origin, origin, sizeof in.Origin);
  std::memcpy(in.Radii, radii, sizeof in.Radii);
  in.RasterFormat = raster_format;
  in.StopFormat = stop_format;
  in.Spread = spread;
  in.Stops = stops;
  in.StopCount = count;
  in.Resolution = resolution;
  in.Element = *element;
  in.BrushTransform = *brush_transform;
  std::memcpy(in.Box, box, sizeof in.Box);
  const int32_t clip_box[4] = {clip->ClipLeft, clip->ClipTop, clip->ClipRight, clip->ClipBottom};
  in.ClipBox = clip_box;
  RadialGradientRaster r;
  RingPlan plan;
  const RadialResult planned = PlanRadialGradientRaster(&in, &r, &plan, ctx);
  if (planned != RADIAL_PAINTED) return planned;
  // A run that keeps no row: whether the rings can be painted at all, and
  // the colours they paint.
  LazyRing lazy = {plan, {}};
  const uint32_t no_row = 0;
  const int run = PaintRings(plan, &no_row, 0, nullptr, &lazy.Stats, ctx);
  ColorConverter* cv = run > 0 ? CreateColorConverter(SAMPLE_FLOAT, ctx) : nullptr;
  if (!cv || !cv->Select(nullptr, raster_format, record_format, cv) || !cv->Open(cv, ctx)) {
    if (cv) cv->Destroy(cv, ctx);
    HostFreeBlock(plan.Ramp, ctx);
    return RADIAL_FAILED;
  }
  const uint32_t failures = ctx->AllocationFailures;
  int placed = RASTER_NO_MEMORY;
  if (ctx->DeviceValue18 == 8 && SamplesPerPixelOfKind(cv->InputKind) == r.Planes) {
    // The placement paints the rows it reads.
    const RasterRowSource source = {&lazy, PaintLazyRows, LazyNonZeroPlanes, PaintLazyWindows,
                                    LazyNonZeroPlanesSkipping};
    placed = PaintTransformedRowSource(&source, r.Width, r.Height, r.Resolution, r.Resolution,
                                       ctx->DeviceValue18 + 128, r.Viewbox, r.Viewport,
                                       &r.Transform, cv, 1.0f, ctx, clip);
  } else {
    if (PaintWholeRaster(plan, &r, ctx)) {
      placed = PaintTransformedRaster(r.Pixels, r.Width, r.Height, r.Resolution, r.Resolution,
                                      ctx->DeviceValue18 + 128, r.Viewbox, r.Viewport,
                                      &r.Transform, TILE_NONE, cv, 1.0f, ctx, clip);
    }
  }
  // A placement that lost its work memory wrote nothing yet reports success.
  RadialResult result = RADIAL_FAILED;
  if (ctx->AllocationFailures == failures) {
    result = placed == RASTER_RECORDED  ? RADIAL_PAINTED
             : placed == RASTER_NOTHING ? RADIAL_NOTHING_RECORDED
                                        : RADIAL_FAILED;
  }
  cv->Destroy(cv, ctx);
  ReleaseRadialGradientRaster(&r, ctx);
  HostFreeBlock(plan.Ramp, ctx);
  return result;
}

uint64_t RadialRowsPainted() { return t_rows_painted; }

uint64_t RadialPixelsPainted() { return t_pixels_painted; }

uint64_t RadialSpansComputed() { return t_spans_computed; }

uint64_t RadialRingRuns() { return t_ring_runs; }
