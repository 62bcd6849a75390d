// Polygon clipping against a 24.8 clip rectangle (included by scan/scan.h).
//
// The clipper keeps the parts of a closed polygon inside the rectangle,
// replaces the parts outside by the rectangle's border and inserts the
// rectangle's corners wherever the polygon winds around them outside, so that
// inside the rectangle the result fills what the input fills under both fill
// rules. The result is closed (its first point repeated) and lies inside the
// rectangle or on its border. Output goes into a host block that grows as
// needed.
#pragma once

#include <cstdint>

#include "api/context.h"
#include "geometry/geometry.h"

// A 24.8 fixed-point vertex.
struct FixedPoint {
  int32_t x, y;
};
static_assert(sizeof(FixedPoint) == 8);

// The integer clipper is exact while every coordinate v of the figure's box
// has |v| * 256 <= 2^29; beyond that (or for a non-finite value) the float
// clipper is used.
inline bool FitsIntegerClipper(float v) {
  return v >= -2097152.0f && v <= 2097152.0f;  // 2^29 / 256; false for NaN
}

// Clips the closed polygon points[0..n) (last point = first) against rect
// (x0, y0, x1, y1 in 24.8, border included). *out / *capacity (in points) is
// a host block owned by the caller, grown with GrowArray when it fills (it may
// start null / 0). On success returns 1 with *count the number of output
// points including the closing one, or 0 points when fewer than 3 would
// result; returns 0 only when the output cannot grow.
[[nodiscard]] int ClipPolygonToRect(const FixedPoint* points, uint32_t n, FixedPoint** out, uint32_t* capacity,
                      const int32_t* rect, uint32_t* count, ConversionContext* ctx);

// The same for device-pixel float points; intersections are computed in
// double precision and every output point is trunc(v * 256), saturated. A
// vertex joining two edges strictly inside is written twice in a row.
[[nodiscard]] int ClipPolygonToRectFloat(const FloatPoint* points, uint32_t n, FixedPoint** out,
                           uint32_t* capacity, const int32_t* rect, uint32_t* count,
                           ConversionContext* ctx);
