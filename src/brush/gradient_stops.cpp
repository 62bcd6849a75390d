// Gradient stop arrays: room for 100 stops when GradientStops starts, 100 more
// whenever the stop being defined would fall past the end, and the stable sort
// by Offset when GradientStops ends.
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

int SortGradientStops(BrushRecord* brush, ConversionContext*) {
  if (!IsGradient(brush) || !brush->Stops) return 0;
  uint32_t n = brush->StopIndex;
  if (n == 0) return 0;
  GradientStop* s = brush->Stops;
  // Stable insertion sort, moving a stop left only past strictly greater
  // Offsets: equal Offsets keep document order and a NaN Offset never moves
  // (nothing crosses it), the order an exchange sort with the same test gives,
  // in linear time for stops that arrive sorted.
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
  return 1;
}
