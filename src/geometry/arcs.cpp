// AppendEllipticalArc: an XPS/SVG elliptical arc (end point, radii, rotation,
// large-arc and sweep flags) solved by the endpoint-to-centre conversion in the
// geometry's own coordinates, split at the multiples of 90 degrees of its
// parameter angle, each piece one cubic mapped through the geometry's
// transform. The arc always ends exactly at the transformed end point.
#include <cmath>

#include "geometry/geometry.h"

namespace {

inline float Sqrt(float v) { return static_cast<float>(std::sqrt(static_cast<double>(v))); }
inline float Acos(float v) { return static_cast<float>(std::acos(static_cast<double>(v))); }
inline float Clamp(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }
inline float Degrees(float radians) { return radians * 180.0f / 3.1415927f; }
inline bool Finite(float v) { return std::isfinite(v); }

struct ArcWriter {
  GeometryObject* g;
  ConversionContext* ctx;
  FloatPoint last;  // the last device point written (the arc's start at first)
  FloatPoint end;   // e, the exact transformed end point
  AffineMatrix ellipse;
  float cx, cy, r;

  int Append(uint8_t kind, FloatPoint p) {
    const float point[2] = {p.x, p.y};
    if (!g->Ops->AppendItem(kind, point, g, ctx)) return 0;
    last = p;
    return 1;
  }

  // One piece from angle a (degrees) with signed extent delta; 0 and *degenerate
  // when the piece has no finite shape.
  int Piece(float a, float delta, bool ends_arc, bool* degenerate) {
    float half = delta / 2.0f;
    float k = 4.0f * r * (1.0f - SinDegrees(half + 90.0f)) / (3.0f * SinDegrees(half));
    if (delta == 0.0f || !Finite(k)) {
      *degenerate = true;
      return 0;
    }
    float cd = SinDegrees(delta + 90.0f), sd = SinDegrees(delta);
    FloatPoint q1 = {r, -k};
    FloatPoint q2 = {r * cd + k * sd, k * cd - r * sd};
    FloatPoint q3 = {r * cd, -r * sd};
    float c = SinDegrees(90.0f - a), s = SinDegrees(-a);
    AffineMatrix rotation = {c, s, -s, c, 0.0f, 0.0f};
    AffineMatrix m;
    MultiplyMatrix(&rotation, &ellipse, &m);
    m.dx = cx;
    m.dy = cy;
    MultiplyMatrixInPlace(&m, &g->Transform);
    FloatPoint p1 = TransformPoint(&m, q1.x, q1.y);
    FloatPoint p2 = TransformPoint(&m, q2.x, q2.y);
    FloatPoint p3 = ends_arc ? end : TransformPoint(&m, q3.x, q3.y);
    return Append(PATH_CUBIC, p1) && Append(PATH_CUBIC, p2) && Append(PATH_CUBIC, p3);
  }

  // The final piece, left out when the path is already within one device unit
  // of the end point; a line then closes the gap so the arc ends exactly at e.
  int Final(float from, float theta2, bool* degenerate) {
    if (std::fabs(last.x - end.x) < 1.0f && std::fabs(last.y - end.y) < 1.0f) {
      if (last.x == end.x && last.y == end.y) return 1;
      return Append(PATH_LINE, end);
    }
    return Piece(from, theta2 - from, true, degenerate);
  }
};

}  // namespace

int AppendEllipticalArc(float x, float y, float rx, float ry, float angle, uint8_t is_large_arc,
                        uint8_t sweep, uint8_t absolute, GeometryObject* g,
                        ConversionContext* ctx) {
  const PathItem* current = StoreLastItem(g->Store);
  if (!current) return 0;
  ArcWriter w = {g, ctx, {current->x, current->y}, {0, 0}, {}, 0, 0, 0};
  const AffineMatrix& t = g->Transform;

  AffineMatrix inverse;
  bool finite_transform = Finite(t.m11) && Finite(t.m12) && Finite(t.m21) && Finite(t.m22) &&
                          Finite(t.dx) && Finite(t.dy) && Finite(t.m11 * t.m22 - t.m12 * t.m21);
  if (!finite_transform || !InvertMatrix(&t, &inverse)) {
    // No start point in the geometry's own coordinates (a singular or
    // non-finite transform, or one whose determinant overflows, whose inverse
    // would be zeroed): one line to the end.
    w.end = absolute == 1 ? TransformPoint(&t, x, y)
                          : FloatPoint{w.last.x + (t.m11 * x + t.m21 * y),
                                       w.last.y + (t.m12 * x + t.m22 * y)};
    return w.Append(PATH_LINE, w.end);
  }
  FloatPoint p0 = TransformPoint(&inverse, w.last.x, w.last.y);
  float x0 = p0.x, y0 = p0.y;
  if (absolute != 1) {
    x = x0 + x;
    y = y0 + y;
  }
  w.end = TransformPoint(&t, x, y);

  float hx = (x0 - x) * 0.5f, hy = (y0 - y) * 0.5f;
  if ((w.end.x == w.last.x && w.end.y == w.last.y) || rx == 0.0f || ry == 0.0f ||
      (hx == 0.0f && hy == 0.0f))
    return w.Append(PATH_LINE, w.end);
  rx = std::fabs(rx);
  ry = std::fabs(ry);

  // Endpoint to centre.
  float sa = SinDegrees(angle), ca = CosDegrees(angle);
  float x1 = ca * hx + sa * hy;
  float y1 = -sa * hx + ca * hy;
  float rx2 = rx * rx, ry2 = ry * ry, x1sq = x1 * x1, y1sq = y1 * y1;
  float rho = (rx2 * ry2 - rx2 * y1sq - ry2 * x1sq) / (rx2 * y1sq + ry2 * x1sq);
  float cx1 = 0.0f, cy1 = 0.0f, cx, cy;
  if (rho < 0.0f) {
    float lambda = Sqrt(x1 * x1 / rx2 + y1 * y1 / ry2);
    rx = lambda * rx;
    ry = lambda * ry;
    rx2 = rx * rx;
    ry2 = ry * ry;
    cx = (x0 + x) / 2.0f;
    cy = (y0 + y) / 2.0f;
  } else {
    float f = Sqrt(rho);
    if (is_large_arc == sweep) f = -f;
    cx1 = f * ((y1 * rx) / ry);
    cy1 = -f * ((x1 * ry) / rx);
    cx = ca * cx1 - sa * cy1 + (x0 + x) / 2.0f;
    cy = sa * cx1 + ca * cy1 + (y0 + y) / 2.0f;
  }

  // Start angle and extent.
  float ux = x1 - cx1, uy = y1 - cy1;
  float len_u = Sqrt(ux * ux / rx2 + uy * uy / ry2);
  float theta1 = Degrees(Acos(Clamp((ux / rx) / len_u)));
  if (uy > 0.0f) theta1 = 360.0f - theta1;
  float dot = (cx1 * cx1 - x1 * x1) / rx2 + (cy1 * cy1 - y1 * y1) / ry2;
  float vx = cx1 + x1, vy = cy1 + y1;
  float len_v = Sqrt(vx * vx / rx2 + vy * vy / ry2);
  float delta = Degrees(Acos(Clamp(dot / (len_v * len_u))));
  if (sweep != 1) {
    if (is_large_arc == 1 && delta < 180.0f) delta = 360.0f - delta;
  } else {
    if (delta > 0.0f) delta = delta - 360.0f;
    if ((is_large_arc == 1 && delta > -180.0f) || (is_large_arc == 0 && delta < -180.0f))
      delta = -360.0f - delta;
    if (theta1 + delta < 0.0f) theta1 = theta1 + 360.0f;
  }
  float theta2 = theta1 + delta;

  // Ellipse frame.
  w.r = rx < ry ? rx : ry;
  float sx = 1.0f, sy = 1.0f;
  if (rx > ry) {
    sx = rx / ry;
  } else {
    sy = ry / rx;
  }
  float cphi = SinDegrees(angle + 90.0f), sphi = sa;
  w.ellipse = {cphi * sx, sphi * sx, -sphi * sy, cphi * sy, 0.0f, 0.0f};
  w.cx = cx;
  w.cy = cy;

  // Radii, angles or centre that are not finite (huge numbers from the
  // markup) have no pieces: the arc becomes a line to its end point.
  if (!Finite(theta1) || !Finite(delta) || !Finite(cx) || !Finite(cy) || !Finite(w.r) ||
      !Finite(sx) || !Finite(sy) || !Finite(cphi) || !Finite(sphi))
    return w.Append(PATH_LINE, w.end);

  bool degenerate = false;
  int ok;
  if (sweep != 1) {
    float a = 90.0f * static_cast<float>(TruncToInt32(theta1 + 90.0f) / 90);
    float b = 90.0f * static_cast<float>(TruncToInt32(theta2) / 90);
    if (b < a) {
      ok = w.Final(theta1, theta2, &degenerate);
    } else {
      ok = w.Piece(theta1, a - theta1, a == theta2, &degenerate);
      for (float s = a; ok && s < b; s += 90.0f) ok = w.Piece(s, 90.0f, s + 90.0f == theta2, &degenerate);
      if (ok && b != theta2) ok = w.Final(b, theta2, &degenerate);
    }
  } else {
    float a = 90.0f * static_cast<float>(TruncToInt32(theta1) / 90);
    if (a == theta1) a -= 90.0f;
    float b = 90.0f * static_cast<float>(TruncToInt32(theta2 + 90.0f) / 90);
    if (a < b) {
      ok = w.Final(theta1, theta2, &degenerate);
    } else {
      ok = w.Piece(theta1, a - theta1, a == theta2, &degenerate);
      for (float s = a; ok && s > b; s -= 90.0f) ok = w.Piece(s, -90.0f, s - 90.0f == theta2, &degenerate);
      if (ok) ok = w.Final(b, theta2, &degenerate);
    }
  }
  if (degenerate) return w.Append(PATH_LINE, w.end);
  return ok;
}
