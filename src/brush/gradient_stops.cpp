// Gradient stop arrays: room for 100 stops when GradientStops starts, 100 more
// whenever the stop being defined would fall past the end, and the stable sort
// by Offset when GradientStops ends (in n log n: documents may hold thousands
// of stops in any order).
#include <cmath>
#include <cstring>

#include "brush/brush.h"

static bool IsGradient(const BrushRecord* b) {
  return b && (b->Kind == BRUSH_LINEAR_GRADIENT || b->Kind == BRUSH_RADIAL_GRADIENT);
}

int StartGradientStopArray(BrushRecord* brush, ConversionContext* ctx) {
  // A second array would orphan the first and its stops.
  if (!IsGradient(brush) || brush->Stops) return 0;
  auto* stops = static_cast<GradientStop*>(
      HostAllocateZeroed(CheckedBlockSize(kGradientStopStep, sizeof(GradientStop)), ctx));
  if (!stops) return 0;
  return SetGradientStopArray(brush, stops, kGradientStopStep, ctx);
}

int PrepareGradientStop(BrushRecord* brush, ConversionContext* ctx) {
  if (!IsGradient(brush) || !brush->Stops) return 0;
  if (brush->StopIndex < brush->StopCapacity) return 1;
  uint64_t want = static_cast<uint64_t>(brush->StopIndex) + kGradientStopStep;
  uint64_t bytes = CheckedBlockSize(want, sizeof(GradientStop));
  if (bytes == 0 || want > UINT32_MAX) return 0;
  auto* bigger = static_cast<GradientStop*>(HostReallocateChecked(brush->Stops, bytes, ctx));
  if (!bigger) return 0;
  // New stops start cleared: a stop without Color or Offset reads as no
  // colour at offset 0 instead of stale bytes.
  std::memset(bigger + brush->StopCapacity, 0,
              (want - brush->StopCapacity) * sizeof(GradientStop));
  return SetGradientStopArray(brush, bigger, static_cast<uint32_t>(want), ctx);
}

int SetGradientStopArray(BrushRecord* brush, GradientStop* stops, uint32_t capacity,
                         ConversionContext*) {
  if (!IsGradient(brush)) return 0;
  brush->Stops = stops;
  brush->StopCapacity = stops ? capacity : 0;
  return 1;
}

GradientStop** GetGradientStopArray(BrushRecord* brush) {
  return IsGradient(brush) ? &brush->Stops : nullptr;
}

GradientStop* GetCurrentGradientStop(BrushRecord* brush) {
  if (!IsGradient(brush) || !brush->Stops || brush->StopIndex >= brush->StopCapacity) {
    return nullptr;
  }
  return &brush->Stops[brush->StopIndex];
}

int SetGradientStopOffset(BrushRecord* brush, float offset, ConversionContext*) {
  GradientStop* stop = GetCurrentGradientStop(brush);
  if (!stop) return 0;
  stop->Offset = offset;
  return 1;
}

int AdvanceGradientStop(BrushRecord* brush, ConversionContext*) {
  // The count never runs past the array: the next stop must have room first.
  if (!GetCurrentGradientStop(brush)) return 0;
  brush->StopIndex++;
  return 1;
}

uint32_t GetGradientStopCount(const BrushRecord* brush) {
  return IsGradient(brush) ? brush->StopIndex : 0;
}

namespace {

// Lists this short are sorted in place by insertion.
constexpr uint32_t kInsertionSortStops = 32;

// Stable insertion sort of s[0..n), a stop moving left only past strictly
// greater Offsets.
void InsertionSortStops(GradientStop* s, uint32_t n) {
  for (uint32_t j = 1; j < n; ++j) {
    if (!(s[j - 1].Offset > s[j].Offset)) continue;
    GradientStop t = s[j];
    uint32_t k = j;
    while (k > 0 && s[k - 1].Offset > t.Offset) {
      s[k] = s[k - 1];
      --k;
    }
    s[k] = t;
  }
}

// Bottom-up stable merge sort of the indices order[a..b) by the Offsets of
// their stops (no NaN among them); tmp has room for b - a indices.
void MergeSortIndices(const GradientStop* s, uint32_t* order, uint32_t* tmp, uint32_t a,
                      uint32_t b) {
  const uint32_t n = b - a;
  uint32_t* from = order + a;
  uint32_t* to = tmp;
  for (uint32_t width = 1; width < n; width *= 2) {
    for (uint32_t lo = 0; lo < n; lo += 2 * width) {
      const uint32_t mid = lo + width < n ? lo + width : n;
      const uint32_t hi = mid + width < n ? mid + width : n;
      uint32_t i = lo, j = mid, k = lo;
      // The right run goes first only when strictly smaller: equal Offsets
      // keep document order.
      while (i < mid && j < hi) to[k++] = s[from[j]].Offset < s[from[i]].Offset ? from[j++] : from[i++];
      while (i < mid) to[k++] = from[i++];
      while (j < hi) to[k++] = from[j++];
    }
    uint32_t* t = from;
    from = to;
    to = t;
  }
  if (from != order + a) std::memcpy(order + a, from, n * sizeof *order);
}

}  // namespace

int SortGradientStops(BrushRecord* brush, ConversionContext* ctx) {
  if (!IsGradient(brush) || !brush->Stops) return 0;
  const uint32_t n = brush->StopIndex;
  if (n == 0) return 0;
  GradientStop* s = brush->Stops;
  // The order of an exchange sort that moves a stop left only past a
  // strictly greater Offset: stable, and nothing crosses a NaN Offset (it
  // compares false), so the runs between NaNs sort on their own.
  uint32_t first = 1;
  while (first < n && !(s[first - 1].Offset > s[first].Offset)) ++first;
  if (first >= n) return 1;  // already in order, the usual case
  if (n <= kInsertionSortStops) {
    InsertionSortStops(s, n);
    return 1;
  }
  // Longer lists: sort stop indices, then move each stop once. Insertion
  // would move a stop past every one before it (quadratic in the count).
  uint32_t* order = HostAllocateArray<uint32_t>(2ull * n, ctx);
  if (!order) return 0;
  uint32_t* tmp = order + n;
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  for (uint32_t a = 0; a < n;) {
    if (std::isnan(s[a].Offset)) {
      ++a;
      continue;
    }
    uint32_t b = a + 1;
    while (b < n && !std::isnan(s[b].Offset)) ++b;
    MergeSortIndices(s, order, tmp, a, b);
    a = b;
  }
  // Position p takes the stop at order[p]: follow each cycle once.
  for (uint32_t p = 0; p < n; ++p) {
    if (order[p] == p) continue;
    const GradientStop held = s[p];
    uint32_t q = p;
    while (order[q] != p) {
      const uint32_t src = order[q];
      s[q] = s[src];
      order[q] = q;
      q = src;
    }
    s[q] = held;
    order[q] = q;
  }
  HostFreeBlock(order, ctx);
  return 1;
}
