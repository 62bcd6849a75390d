// Dashes: the StrokeDashArray pattern scaled to the pen length unit, set at
// StrokeDashOffset at every subpath start, and the dashed segment emitter that
// cuts each drawn segment at the dash boundaries and writes the pieces that lie
// in a dash, with dash caps at the dash ends inside the segment.
//
// Lengths are kept in double. A segment is only written where it can be
// seen: over the part before the clip box and the part after it the pattern
// goes without writing, whole periods by division (on a segment of more than
// 64 periods) and the rest value by value, adding the values as the
// writing walk does, so every boundary that can be seen falls where it did;
// past 4096 values (a pattern of thousands) the rest is found by a binary
// search in the running sums. A pattern on a long off-page line, or on many
// segments outside the clip, so costs a few pieces per segment. A gap
// shorter than a device pixel along the segment is drawn over: every pixel it
// touches also touches a dash next to it, so the dashes on both sides are
// written as one piece (a run) and a fine pattern costs pieces in proportion
// to the pixels it covers, not to its period count. A run is written from
// where it begins, inside the clip or not; when every gap is drawn over, the
// walk inside the run passes whole periods at once. A pattern of 64 values
// or more keeps its gaps in a max tree, and a run over many of its values is
// passed to a few pieces before its end by one lookup (a run holds up to a
// cycle of values, and a clip box may show thousands of runs).
#include <algorithm>
#include <cmath>
#include <utility>

#include "stroke/stroker.h"

namespace {

constexpr uint16_t kOn = 0xFFFF;
// Below this period (device pixels) the pieces of a pattern cannot be told
// apart at device resolution; such a pattern is drawn undashed.
constexpr double kFinestPeriod = 1.0 / 16.0;
// A segment longer than this many periods steps over whole periods outside
// the clip box by division; shorter ones, and the rest of a period, are
// walked value by value without writing.
constexpr double kDividedPeriods = 64.0;
// The values walked without writing at one step over; past them the pattern
// is moved by its running sums (a pattern of thousands of values).
constexpr uint32_t kSilentSteps = 4096;
// A pattern of at least this many values gets the gap tree: a run of gaps
// drawn over may then hold thousands of values, passed at once.
constexpr uint32_t kIndexedValues = 64;
// A run is passed by the tree only over more pieces than this, and stops
// this many pieces short of where the walk takes over again.
constexpr uint64_t kIndexedRunPieces = 64;
constexpr uint64_t kRunMarginPieces = 4;

FloatPoint At(const Stroker* s, double x, FloatPoint o, double sign) {
  const FloatPoint& u = s->Current.u;
  return {static_cast<float>(s->BaseX + x * u.x + sign * o.x),
          static_cast<float>(s->BaseY + x * u.y + sign * o.y)};
}

void SetBoundary(Stroker* s, double x) {
  FloatPoint o = s->Current.o;
  s->BoundaryPlus = At(s, x, o, 1.0);
  s->BoundaryMinus = At(s, x, o, -1.0);
  s->BoundaryCentre = At(s, x, o, 0.0);
}

int EmitDashQuad(FloatPoint a, FloatPoint b, FloatPoint c, FloatPoint d, Stroker* s,
                 ConversionContext* ctx) {
  FloatPoint quad[4] = {a, b, c, d};
  return EmitStrokePolygon(quad, 4, s->Current.AxisClass, s, ctx);
}

int DashStartCap(Stroker* s, ConversionContext* ctx) {
  const FloatPoint u = s->Current.u;
  if (s->DashCap == LINE_ROUND)
    return RoundCapAt(s->StartCentre, s->StartPlus, s->StartMinus, u, 0, s, ctx);
  if (s->DashCap == LINE_TRIANGLE) {
    float w = s->HalfWidth;
    FloatPoint tri[3] = {s->StartPlus, s->StartMinus,
                         {s->StartCentre.x - w * u.x, s->StartCentre.y - w * u.y}};
    return EmitStrokePolygon(tri, 3, 0, s, ctx);
  }
  return 1;
}

int DashEndCap(Stroker* s, ConversionContext* ctx) {
  const FloatPoint u = s->Current.u;
  if (s->DashCap == LINE_ROUND)
    return RoundCapAt(s->EndCentre, s->BoundaryPlus, s->BoundaryMinus, u, 1, s, ctx);
  if (s->DashCap == LINE_TRIANGLE) {
    float w = s->HalfWidth;
    FloatPoint tri[3] = {s->BoundaryMinus, s->BoundaryPlus,
                         {s->EndCentre.x + w * u.x, s->EndCentre.y + w * u.y}};
    return EmitStrokePolygon(tri, 3, 0, s, ctx);
  }
  return 1;
}

void StartDashAtBoundary(Stroker* s) {
  s->StartCentre = s->BoundaryCentre;
  s->StartPlus = s->BoundaryPlus;
  s->StartMinus = s->BoundaryMinus;
}

// The part [enter, exit] of the current segment (in pen length units from its
// start) whose pieces can reach the clip box; false when none can.
bool VisibleWindow(const Stroker* s, double* enter, double* exit) {
  const StrokeSegment& c = s->Current;
  const AffineMatrix& m = s->Transform;
  double reach = std::fabs(double(s->Thickness)) *
                     std::sqrt(double(m.m11) * m.m11 + double(m.m12) * m.m12 +
                               double(m.m21) * m.m21 + double(m.m22) * m.m22) +
                 2.0;
  double lo[2] = {s->Clip[0] / 256.0 - reach, s->Clip[1] / 256.0 - reach};
  double hi[2] = {s->Clip[2] / 256.0 + 1.0 + reach, s->Clip[3] / 256.0 + 1.0 + reach};
  double p[2] = {c.P0.x, c.P0.y};
  double u[2] = {c.u.x, c.u.y};
  double a = 0, b = c.L;
  for (int k = 0; k < 2; ++k) {
    if (u[k] == 0) {
      if (p[k] < lo[k] || p[k] > hi[k]) return false;
      continue;
    }
    double t1 = (lo[k] - p[k]) / u[k], t2 = (hi[k] - p[k]) / u[k];
    if (t1 > t2) std::swap(t1, t2);
    a = std::fmax(a, t1);
    b = std::fmin(b, t2);
  }
  // No visible part is longer than the clip box's diagonal widened by the
  // reach (in pen length units). Far from the origin a and b are only known to
  // the precision of their magnitude; without this bound that error could
  // become a window of 1e14 pieces.
  double unit = s->PenKind == PEN_CIRCULAR
                    ? 1.0
                    : std::sqrt(double(m.m11) * m.m11 + double(m.m12) * m.m12 +
                                double(m.m21) * m.m21 + double(m.m22) * m.m22);
  double longest = (std::hypot(hi[0] - lo[0], hi[1] - lo[1]) + 4.0) * unit;
  if (b > a + longest) b = a + longest;
  *enter = a;
  *exit = b;
  return a <= b;
}

// Walks the pattern from the boundary at *r (the end of the piece before
// NextIndex, On its state) toward `target` without writing, to the last
// boundary before it, adding the values one by one as the walk that writes
// does, so that the boundaries after it fall exactly where they would. At
// most kSilentSteps values; false when they ran out short of the target (the
// pattern stands at the last boundary reached).
bool WalkDashPattern(Stroker* s, double* r, double target) {
  const double* v = s->DashValues;
  const uint32_t n = s->DashCount;
  for (uint32_t k = 0; k < kSilentSteps; ++k) {
    const uint32_t i = s->NextIndex >= n ? 0 : s->NextIndex;
    if (!(*r + v[i] < target)) return true;
    ++s->DashSteps;
    *r += v[i];
    s->On = s->On ? 0 : kOn;
    s->NextIndex = i + 1;
  }
  return false;
}

// Moves the pattern from the boundary it is at (the end of the piece before
// NextIndex, On its state) `distance` further along, to the last boundary at
// or before that point, with the index and state the walk would have there.
// Whole periods leave the state as it is; the rest is found in the running
// sums, so the cost does not depend on the distance nor, beyond a binary
// search, on the number of values. Returns how far the point lies past the
// boundary reached (0 or more).
double AdvanceDashPattern(Stroker* s, double distance) {
  const uint32_t n = s->DashCount;
  const double* sums = s->DashSums;
  const double half = sums[n];  // one pass over the values
  const double cycle = n % 2 ? 2 * half : half;
  double rest = std::fmod(distance, cycle);
  if (!(rest > 0)) rest = 0;  // also a NaN or an infinite distance
  // Where in the cycle the current boundary lies: an odd count runs the
  // values twice, the second time with the states swapped.
  const uint32_t ended = s->NextIndex == 0 ? n - 1 : (s->NextIndex - 1) % n;
  const bool second = n % 2 && ((ended % 2 == 0) != (s->On != 0));
  double target = sums[ended + 1] + (second ? half : 0) + rest;
  if (target >= cycle) target -= cycle;
  const bool in_second = n % 2 && target >= half;
  const double start = in_second ? half : 0;
  // The values that end at or before the target within its pass.
  const uint32_t ends = static_cast<uint32_t>(
      std::upper_bound(sums + 1, sums + n + 1, target - start) - (sums + 1));
  double at;
  uint32_t piece;  // index in the cycle of the piece ending at the boundary reached
  if (ends == 0) {
    piece = in_second ? n - 1 : (n % 2 ? 2 * n - 1 : n - 1);
    at = start;
  } else {
    piece = (in_second ? n : 0) + ends - 1;
    at = start + sums[ends];
  }
  s->NextIndex = piece % n + 1;
  s->On = piece % 2 == 0 ? kOn : 0;
  double past = target - at;
  return past > 0 ? past : 0;
}

// Pieces of one cycle: the values, twice for an odd count (the second time
// with the states swapped). Piece p is a dash when p is even.
uint64_t CyclePieces(const Stroker* s) {
  return s->DashCount % 2 ? 2 * uint64_t(s->DashCount) : s->DashCount;
}

// The length of the pieces before piece p, counted from the start of a cycle
// (p may lie in a later cycle).
double PieceStart(const Stroker* s, uint64_t p) {
  const uint32_t n = s->DashCount;
  const uint64_t pieces = CyclePieces(s);
  const uint64_t q = p % pieces;
  const double* sums = s->DashSums;
  const double in = q <= n ? sums[q] : sums[n] + sums[q - n];
  return double(p / pieces) * (sums[n] * double(pieces / n)) + in;
}

// Leaf p of the tree holds the value of piece p when it is a gap, else -1;
// every other node the larger of its two children.
void BuildGapTree(Stroker* s) {
  const uint32_t n = s->DashCount;
  const uint64_t pieces = CyclePieces(s), leaves = s->DashTreeLeaves;
  double* t = s->DashGapTree;
  for (uint64_t p = 0; p < leaves; ++p)
    t[leaves + p] = p < pieces && p % 2 ? s->DashValues[p % n] : -1.0;
  for (uint64_t i = leaves - 1; i >= 1; --i) t[i] = std::fmax(t[2 * i], t[2 * i + 1]);
}

// The first piece at or after `from` (within one cycle) that is a gap of at
// least `least`; the leaf count when there is none.
uint64_t FirstGapAtLeast(const Stroker* s, uint64_t from, double least) {
  const double* t = s->DashGapTree;
  const uint64_t leaves = s->DashTreeLeaves;
  if (from >= leaves) return leaves;
  uint64_t i = leaves + from;
  if (!(t[i] >= least)) {
    for (;;) {
      while (i & 1) {  // a right child: what lies right of it is its parent's right
        i >>= 1;
        if (i == 0) return leaves;
      }
      ++i;
      if (t[i] >= least) break;
    }
    while (i < leaves) i = t[2 * i] >= least ? 2 * i : 2 * i + 1;
  }
  return i - leaves;
}

// Inside a run, at the end of a gap drawn over (On 0, NextIndex the dash that
// follows, r its start): passes the pieces the walk would pass without
// writing, up to a few pieces before the first gap of `pixel` or more, or
// before the piece that reaches `length`, when that is many pieces away. The
// walk then goes on as it would have, so that a run costs a few tree lookups
// and not one step a value.
void PassCoveredRun(Stroker* s, double* r, double length, double pixel) {
  if (!s->DashGapTree) return;
  const uint32_t n = s->DashCount;
  const uint64_t pieces = CyclePieces(s);
  const uint32_t k = s->NextIndex >= n ? 0 : s->NextIndex;
  // The dash's piece: an odd count runs its odd values as dashes the second time.
  const uint64_t p0 = n % 2 && k % 2 ? n + uint64_t(k) : k;
  uint64_t g = FirstGapAtLeast(s, p0, pixel);
  if (g >= pieces) {
    g = FirstGapAtLeast(s, 0, pixel);
    g = g < pieces ? g + pieces : UINT64_MAX;  // in the next cycle, or none
  }
  // The piece that reaches the end: the first whose end lies at or past it,
  // looked for within one cycle.
  const double base = PieceStart(s, p0), room = length - *r;
  uint64_t end = UINT64_MAX;
  if (!(PieceStart(s, p0 + pieces) - base < room)) {
    uint64_t lo = p0, hi = p0 + pieces - 1;  // the end of hi reaches it
    while (lo < hi) {
      const uint64_t mid = lo + (hi - lo) / 2;
      if (PieceStart(s, mid + 1) - base < room) lo = mid + 1;
      else hi = mid;
    }
    end = lo;
  }
  // Where the walk would act: the dash before that gap, or the dash that
  // reaches the end or precedes the gap that does.
  uint64_t stop = g == UINT64_MAX ? p0 + pieces + kRunMarginPieces : g - 1;
  if (end != UINT64_MAX) stop = std::min(stop, end % 2 ? end - 1 : end);
  if (stop < p0 + kIndexedRunPieces + kRunMarginPieces) return;
  const uint64_t to = stop - kRunMarginPieces;  // a dash: stop and p0 are even
  *r += PieceStart(s, to) - base;
  s->NextIndex = static_cast<uint32_t>(to % pieces % n);
}

// A segment along which one period spans less than kFinestPeriod device
// pixels (an elliptical pen can squeeze the pattern in one direction only): it
// is drawn whole, and the pattern is advanced over it so that it runs on.
int EmitSqueezedSegment(Stroker* s, ConversionContext* ctx) {
  StrokeSegment& c = s->Current;
  if (!EmitDashQuad(c.Corner[0], c.Corner[1], c.Corner[2], c.Corner[3], s, ctx)) return 0;
  const double length = c.L, period = s->DashPeriod;
  double r = s->Remaining;
  if (length > r) {
    // Whole periods leave the pattern as it is; less than one is left to walk.
    if (length - r > period) r += std::floor((length - r) / period) * period;
    if (!WalkDashPattern(s, &r, length)) r = length - AdvanceDashPattern(s, length - r);
    // The piece that holds the segment end.
    s->On = s->On ? 0 : kOn;
    if (s->NextIndex >= s->DashCount) s->NextIndex = 0;
    r += s->DashValues[s->NextIndex++];
    if (r < length) r = length;
  }
  s->Remaining = r - length;
  return 1;
}

// The pattern state at the scaled offset: the length to the end of the
// current piece, the index that follows it and the on flag. Computed once per
// stroke; every subpath start copies it.
void PositionDashPattern(Stroker* s) {
  const double* v = s->DashValues;
  uint32_t n = s->DashCount;
  double f = s->DashOffset;
  double r;
  uint16_t on;
  uint32_t i;
  // |f| is below one period, so each walk ends within 2n steps.
  uint32_t guard = 4 * n + 4;
  if (f >= 0) {
    r = f - v[0];
    on = kOn;
    i = 0;
    while (r > 0 && guard--) {
      i = i + 1 == n ? 0 : i + 1;
      on = on ? 0 : kOn;
      r -= v[i];
    }
    i = i + 1 == n ? 0 : i + 1;
    r = std::fabs(r);
  } else {
    r = -f;
    on = 0;
    i = n - 1;
    while (v[i] < r && guard--) {
      r -= v[i];
      i = i == 0 ? n - 1 : i - 1;
      on = on ? 0 : kOn;
    }
    i = i + 1 == n ? 0 : i + 1;
  }
  s->ResetRemaining = r;
  s->ResetIndex = i;
  s->ResetOn = on;
}

}  // namespace

int SetupDashPattern(const StrokePen* pen, Stroker* s, ConversionContext* ctx) {
  s->DashCount = 0;
  uint32_t n = pen->DashCount;
  if (n == 0 || !pen->DashValues) return 1;
  double sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    double v = pen->DashValues[i];
    if (!std::isfinite(v) || v < 0) return 1;  // not a pattern: drawn undashed
    sum += v;
  }
  if (!(sum > 0)) return 1;
  double unit = std::fabs(double(s->D)) * double(s->Thickness);
  if (s->PenKind == PEN_CIRCULAR) unit /= double(s->Scale);
  double period = sum * unit * (n % 2 ? 2.0 : 1.0);
  if (!std::isfinite(period) || !(period > 0)) return 1;
  double device_period = period;
  if (s->PenKind == PEN_ELLIPTICAL) {
    const AffineMatrix& m = s->Transform;
    double stretch = std::sqrt(double(m.m11) * m.m11 + double(m.m12) * m.m12 +
                               double(m.m21) * m.m21 + double(m.m22) * m.m22);
    device_period = period * stretch / std::fabs(double(s->D));
  }
  if (!(device_period >= kFinestPeriod)) return 1;
  const uint64_t pieces = n % 2 ? 2 * uint64_t(n) : n;
  uint64_t leaves = 0;
  if (n >= kIndexedValues)
    for (leaves = 1; leaves < pieces;) leaves *= 2;
  s->DashValues = HostAllocateArray<double>(2 * uint64_t(n) + 1 + 2 * leaves, ctx);
  if (!s->DashValues) return 0;
  s->DashSums = s->DashValues + n;
  s->DashGapTree = leaves ? s->DashSums + n + 1 : nullptr;
  s->DashTreeLeaves = leaves;
  s->DashSums[0] = 0;
  s->DashGapMin = INFINITY;
  s->DashGapMax = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const double value = double(pen->DashValues[i]) * unit;
    s->DashValues[i] = value;
    s->DashSums[i + 1] = s->DashSums[i] + value;
    // An odd count runs the values twice, each once as a gap.
    if (n % 2 || i % 2) {
      s->DashGapMin = std::fmin(s->DashGapMin, value);
      s->DashGapMax = std::fmax(s->DashGapMax, value);
    }
  }
  s->DashCount = n;
  s->DashPeriod = period;
  if (leaves) BuildGapTree(s);
  double offset = double(pen->DashOffset) * unit;
  offset = std::isfinite(offset) ? std::fmod(offset, period) : 0.0;
  s->DashOffset = offset;
  PositionDashPattern(s);
  return ResetDashPattern(s);
}

int ResetDashPattern(Stroker* s) {
  s->Remaining = s->ResetRemaining;
  s->NextIndex = s->ResetIndex;
  s->On = s->ResetOn;
  s->StartOn = s->ResetOn;
  return 1;
}

int ResetDashedSegments(Stroker* s) {
  ResetStrokeSegments(s);
  return ResetDashPattern(s);
}

int DashBoundaryFlat(double x, Stroker* s) {
  SetBoundary(s, x);
  return 1;
}

int DashBoundaryRound(double x, Stroker* s) {
  SetBoundary(s, x);
  if (s->On)
    s->EndCentre = s->BoundaryCentre;
  else
    s->StartCentre = s->BoundaryCentre;
  return 1;
}

int DashBoundarySquare(double x, Stroker* s) {
  double w = s->HalfWidth;
  SetBoundary(s, s->On ? x + w : x - w);
  return 1;
}

int EmitDashedSegment(Stroker* s, ConversionContext* ctx) {
  StrokeSegment& c = s->Current;
  const double* v = s->DashValues;
  const uint32_t n = s->DashCount;
  s->BaseX = c.P0.x;
  s->BaseY = c.P0.y;
  double length = c.L;  // the segment end, measured from the base
  double r = s->Remaining;
  double period = s->DashPeriod;
  if (!std::isfinite(length) || !std::isfinite(r)) r = length = 0;  // nothing to measure along
  if (length > 0 && period * std::hypot(double(c.d.x), double(c.d.y)) < kFinestPeriod * length)
    return EmitSqueezedSegment(s, ctx);
  // Only the part [enter, exit] of the segment can reach the clip box; the
  // walk steps over the rest (see the loop).
  double enter = 0, exit = length;
  bool windowed = length > r;
  const bool invisible = windowed && !VisibleWindow(s, &enter, &exit);
  if (invisible) enter = exit = length;
  bool stepped_in = false;  // the walk stepped to the window already
  // A segment this long steps over whole periods by division before it walks.
  const bool long_segment = length > kDividedPeriods * period;
  double pending_from = 0;  // where the dash not yet written began (On 0 at a boundary)
  // One device pixel along this segment, in pen length units.
  const double device = std::hypot(double(c.d.x), double(c.d.y));
  const double pixel = device > 0 ? length / device : 0.0;
  const double cycle = s->DashSums[n] * (n % 2 ? 2 : 1);
  // Whether gaps are drawn over: none, some (a dash run then ends within a
  // period, at a gap of a pixel or more) or all (a run goes on to the end).
  const bool some_short = s->DashGapMin < pixel;
  const bool all_short = s->DashGapMax < pixel;
  // Whether the gap after the dash that ends at r (value j) is drawn over: it
  // is shorter than a pixel and ends inside the segment.
  auto short_gap = [&](uint32_t j) {
    double g = v[j];
    return g < pixel && r + g < length;
  };
  // Passes over that gap; the dash runs on.
  auto cover_gap = [&](uint32_t j) {
    r += v[j];
    s->NextIndex = j + 1;
    s->On = 0;  // the piece that ends at r is the gap; the next one is a dash
  };
  // At a boundary the current piece's value is `i` (in the loop) or the one
  // before `i` (between segments).
  auto after = [&](uint32_t i) { return i + 1 >= n ? 0 : i + 1; };
  auto at = [&](uint32_t i) { return i >= n ? 0 : i; };
  bool capped = false;  // the dash being written had its start cap drawn already

  if (length <= r) {
    s->StartCentre = c.P0;
    s->StartPlus = c.Corner[0];
    s->StartMinus = c.Corner[1];
  } else {
    s->DashBoundary(r, s);
    if (!s->On) {
      StartDashAtBoundary(s);
      pending_from = r;
    } else if (short_gap(at(s->NextIndex))) {
      s->StartCentre = c.P0;
      s->StartPlus = c.Corner[0];
      s->StartMinus = c.Corner[1];
      capped = true;
      cover_gap(at(s->NextIndex));
    } else {
      if (!EmitDashQuad(c.Corner[0], c.Corner[1], s->BoundaryMinus, s->BoundaryPlus, s, ctx))
        return 0;
      if (!DashEndCap(s, ctx)) return 0;
    }
    for (;;) {
      if (windowed && all_short && !invisible) {
        // Every gap is drawn over: the dash run written from its start goes
        // on to the last dash before the end, wherever the clip is. When that
        // is more than a silent walk, whole periods are passed at once and
        // the last two walked (based at the end), so the run ends where a
        // walk from its start would end it.
        if (!s->On && (length - r) * n > kSilentSteps * cycle) {
          const double past = AdvanceDashPattern(s, (length - r) - 2 * cycle);
          s->BaseX = c.P1.x;
          s->BaseY = c.P1.y;
          length = 0;
          r = -(2 * cycle + past);
          if (s->On) cover_gap(at(s->NextIndex));  // a dash ended there: its gap is drawn over
        }
        windowed = false;
      } else if (windowed) {
        // At a boundary r. The pieces that end before the window, or begin
        // after it, cannot be seen: when the next boundary is out there too,
        // the pattern goes without writing to the last boundary before the
        // window, or before the segment end. Each happens once.
        // With gaps drawn over, a run that reaches into the window begins
        // within a period before it, so that period is walked; the step past
        // the window waits until the run that reaches into it is written.
        const double next = v[at(s->NextIndex)];
        double target = some_short && !invisible ? enter - cycle : enter;
        if (!stepped_in && r + next < target) {
          if (long_segment && r + period < target) {
            // Whole periods by division first, based at the boundary reached.
            const double jump = r + std::floor((target - r) / period) * period;
            s->BaseX += jump * c.u.x;
            s->BaseY += jump * c.u.y;
            length -= jump;
            enter -= jump;
            exit -= jump;
            target -= jump;
            r = 0;
          }
          if (!WalkDashPattern(s, &r, target)) {
            // A pattern of very many values: the rest at once, based at the
            // boundary reached.
            const double past = AdvanceDashPattern(s, target - r);
            const double jump = target - past;
            s->BaseX += jump * c.u.x;
            s->BaseY += jump * c.u.y;
            length = (length - target) + past;
            exit = (exit - target) + past;
            enter = (enter - target) + past;
            r = 0;
          }
          capped = false;
          stepped_in = true;
          if (!s->On) {
            s->DashBoundary(r, s);
            StartDashAtBoundary(s);
            pending_from = r;
          }
        } else if (r > exit && r + next < length && (s->On || pending_from > exit)) {
          if (long_segment && length - r > period) {
            const double phase = std::fmod(length - r, period);
            s->BaseX = c.P1.x;
            s->BaseY = c.P1.y;
            length = 0;
            r = -phase;
          }
          if (!WalkDashPattern(s, &r, length)) {
            const double past = AdvanceDashPattern(s, length - r);
            s->BaseX = c.P1.x;
            s->BaseY = c.P1.y;
            length = 0;
            r = -past;
          }
          capped = false;
          windowed = false;
          if (!s->On) {
            s->DashBoundary(r, s);
            StartDashAtBoundary(s);
          }
        }
      }
      s->On = s->On ? 0 : kOn;
      if (s->NextIndex >= n) s->NextIndex = 0;
      r += v[s->NextIndex];
      ++s->DashSteps;
      if (length <= r) {
        s->NextIndex++;
        if (s->On && !capped && !DashStartCap(s, ctx)) return 0;
        break;
      }
      s->DashBoundary(r, s);
      if (s->On) {
        if (short_gap(after(s->NextIndex))) {
          cover_gap(after(s->NextIndex));
          PassCoveredRun(s, &r, length, pixel);
          continue;
        }
        if (!capped && !DashStartCap(s, ctx)) return 0;
        capped = false;
        if (!EmitDashQuad(s->StartPlus, s->StartMinus, s->BoundaryMinus, s->BoundaryPlus, s,
                          ctx))
          return 0;
        if (!DashEndCap(s, ctx)) return 0;
      } else {
        StartDashAtBoundary(s);
        pending_from = r;
      }
      s->NextIndex++;
    }
  }
  if (s->On && !EmitDashQuad(s->StartPlus, s->StartMinus, c.Corner[2], c.Corner[3], s, ctx))
    return 0;
  s->Remaining = r - length;
  return 1;
}

// Gated joins: drawn only when the join point lies in a dash.
int DashedMiterJoin(uint16_t mode, GeometryObject* clip, Stroker* s, ConversionContext* ctx) {
  return s->On ? MiterJoin(mode, clip, s, ctx) : 1;
}
int DashedRoundJoin(uint16_t mode, GeometryObject* clip, Stroker* s, ConversionContext* ctx) {
  return s->On ? RoundJoin(mode, clip, s, ctx) : 1;
}
int DashedBevelJoin(uint16_t mode, GeometryObject* clip, Stroker* s, ConversionContext* ctx) {
  return s->On ? BevelJoin(mode, clip, s, ctx) : 1;
}
int DashedTriangleJoin(uint16_t mode, GeometryObject* clip, Stroker* s, ConversionContext* ctx) {
  return s->On ? TriangleJoin(mode, clip, s, ctx) : 1;
}

// Gated caps: an end cap when the path ends in a dash, a start cap when the
// subpath started in one.
int DashedRoundEndCap(StrokeSegment* seg, GeometryObject* clip, Stroker* s,
                      ConversionContext* ctx) {
  return s->On || s->Remaining <= 0 ? RoundEndCap(seg, clip, s, ctx) : 1;
}
int DashedSquareEndCap(StrokeSegment* seg, GeometryObject* clip, Stroker* s,
                       ConversionContext* ctx) {
  return s->On || s->Remaining <= 0 ? SquareEndCap(seg, clip, s, ctx) : 1;
}
int DashedTriangleEndCap(StrokeSegment* seg, GeometryObject* clip, Stroker* s,
                         ConversionContext* ctx) {
  return s->On || s->Remaining <= 0 ? TriangleEndCap(seg, clip, s, ctx) : 1;
}
int DashedRoundStartCap(StrokeSegment* seg, GeometryObject* clip, Stroker* s,
                        ConversionContext* ctx) {
  return s->StartOn ? RoundStartCap(seg, clip, s, ctx) : 1;
}
int DashedSquareStartCap(StrokeSegment* seg, GeometryObject* clip, Stroker* s,
                         ConversionContext* ctx) {
  return s->StartOn ? SquareStartCap(seg, clip, s, ctx) : 1;
}
int DashedTriangleStartCap(StrokeSegment* seg, GeometryObject* clip, Stroker* s,
                           ConversionContext* ctx) {
  return s->StartOn ? TriangleStartCap(seg, clip, s, ctx) : 1;
}
