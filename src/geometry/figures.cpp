// The figure-building operations of a geometry: every point is mapped through
// the geometry's transform and appended through the variant's append
// operation, so moves merge and (path variant) a segment after a close starts
// with an implied move. Relative offsets, reflections and quadratic control
// points are computed on device coordinates.
#include "geometry/geometry.h"

namespace {

// The pair goes out as a raw float array because AppendItem takes a pointer to two floats. The
// point must already be in device coordinates, since nothing after this call applies the
// transform.
inline int Append(uint8_t kind, FloatPoint p, GeometryObject* g, ConversionContext* ctx) {
  const float point[2] = {p.x, p.y};
  return g->Ops->AppendItem(kind, point, g, ctx);
}

// For absolute coordinates: the whole matrix applies, translation included.
inline FloatPoint Map(const GeometryObject* g, float x, float y) {
  return TransformPoint(&g->Transform, x, y);
}

// last + L(dx, dy).
inline FloatPoint Offset(const GeometryObject* g, FloatPoint last, float dx, float dy) {
  // Only the linear part of the matrix is used, because last already contains the translation.
  // With a scale of 2 and a translation of (100, 0), last (120, 10) and offset (5, 0) give (130,
  // 10); adding the translation again would give 230 for x.
  const AffineMatrix& m = g->Transform;
  return {last.x + (m.m11 * dx + m.m21 * dy), last.y + (m.m12 * dx + m.m22 * dy)};
}

// The last device point; 0 for an empty path.
inline int Last(GeometryObject* g, FloatPoint* out) {
  // A close counts as the last item too. It carries the figure's start point, so a relative
  // segment after a close is measured from there.
  const PathItem* last = StoreLastItem(g->Store);
  if (!last) return 0;
  *out = {last->x, last->y};
  return 1;
}

int AppendCubic(FloatPoint c1, FloatPoint c2, FloatPoint e, GeometryObject* g,
                ConversionContext* ctx) {
  // The && chain stops at the first failed append, and items already stored stay, so a failure can
  // leave one or two points of the triple in the path.
  return Append(PATH_CUBIC, c1, g, ctx) && Append(PATH_CUBIC, c2, g, ctx) &&
         Append(PATH_CUBIC, e, g, ctx);
}

// (2q + p) / 3 per coordinate, in single precision.
int AppendQuadratic(FloatPoint p, FloatPoint q, FloatPoint e, GeometryObject* g,
                    ConversionContext* ctx) {
  // With p (0, 0), q (3, 6) and e (6, 0) the controls become (2, 4) and (4, 4). The weighting may
  // be done on device points because an affine map keeps weighted averages.
  FloatPoint c1 = {(2.0f * q.x + p.x) / 3.0f, (2.0f * q.y + p.y) / 3.0f};
  FloatPoint c2 = {(2.0f * q.x + e.x) / 3.0f, (2.0f * q.y + e.y) / 3.0f};
  return AppendCubic(c1, c2, e, g, ctx);
}

// The first control point of a smooth cubic: the last point, or its
// reflection of the previous cubic's second control point.
FloatPoint SmoothControl(uint8_t reflect, FloatPoint last, GeometryObject* g) {
  // When the last item ends a cubic, the item one back is that cubic's second control point. With
  // last (10, 0) and that control at (8, 3), the result is (12, -3). The count test keeps the
  // lookup off a path of a single item.
  if (reflect == 1 && g->Store->Cursor->Count >= 2) {
    const PathItem* before = StoreItemBack(g->Store, 1);
    if (before && before->kind == PATH_CUBIC)
      return {2.0f * last.x - before->x, 2.0f * last.y - before->y};
  }
  return last;
}

}  // namespace

int AppendMoveTo(float x, float y, GeometryObject* g, ConversionContext* ctx) {
  return Append(PATH_MOVE, Map(g, x, y), g, ctx);
}

int AppendRelativeMoveTo(float dx, float dy, GeometryObject* g, ConversionContext* ctx) {
  FloatPoint last;
  // With no point to be relative to, the offsets are taken as absolute coordinates, so here the
  // translation does apply.
  if (!Last(g, &last)) return AppendMoveTo(dx, dy, g, ctx);
  return Append(PATH_MOVE, Offset(g, last, dx, dy), g, ctx);
}

int AppendLineTo(float x, float y, GeometryObject* g, ConversionContext* ctx) {
  FloatPoint last;
  // The point itself is not used; the call only refuses a segment that has nothing to start from.
  if (!Last(g, &last)) return 0;
  return Append(PATH_LINE, Map(g, x, y), g, ctx);
}

int AppendRelativeLineTo(float dx, float dy, GeometryObject* g, ConversionContext* ctx) {
  FloatPoint last;
  if (!Last(g, &last)) return 0;
  return Append(PATH_LINE, Offset(g, last, dx, dy), g, ctx);
}

int AppendVerticalLineTo(float y, GeometryObject* g, ConversionContext* ctx) {
  FloatPoint last;
  if (!Last(g, &last)) return 0;
  // The device x is carried over unchanged and only y is mapped. With a vertical scale of 2 and a
  // translation of 10, y = 5 becomes 20.
  return Append(PATH_LINE, {last.x, Map(g, 0.0f, y).y}, g, ctx);
}

int AppendHorizontalLineTo(float x, GeometryObject* g, ConversionContext* ctx) {
  FloatPoint last;
  if (!Last(g, &last)) return 0;
  // The counterpart of the vertical line: the device y is kept and x is mapped with y = 0.
  return Append(PATH_LINE, {Map(g, x, 0.0f).x, last.y}, g, ctx);
}

int AppendCubicTo(float x1, float y1, float x2, float y2, float x, float y, GeometryObject* g,
                  ConversionContext* ctx) {
  FloatPoint last;
  if (!Last(g, &last)) return 0;
  return AppendCubic(Map(g, x1, y1), Map(g, x2, y2), Map(g, x, y), g, ctx);
}

int AppendRelativeCubicTo(float dx1, float dy1, float dx2, float dy2, float dx, float dy,
                          GeometryObject* g, ConversionContext* ctx) {
  FloatPoint last;
  if (!Last(g, &last)) return 0;
  // A cubic whose offsets are all zero is stored as one line item onto the last point instead of
  // three cubic items.
  if (dx1 == 0 && dy1 == 0 && dx2 == 0 && dy2 == 0 && dx == 0 && dy == 0)
    return Append(PATH_LINE, last, g, ctx);
  return AppendCubic(Offset(g, last, dx1, dy1), Offset(g, last, dx2, dy2),
                     Offset(g, last, dx, dy), g, ctx);
}

int AppendQuadraticTo(float x1, float y1, float x, float y, GeometryObject* g,
                      ConversionContext* ctx) {
  FloatPoint last;
  if (!Last(g, &last)) return 0;
  // last is already a device point and goes in as it is; only the two new points are mapped.
  return AppendQuadratic(last, Map(g, x1, y1), Map(g, x, y), g, ctx);
}

int AppendRelativeQuadraticTo(float dx1, float dy1, float dx, float dy, GeometryObject* g,
                              ConversionContext* ctx) {
  FloatPoint last;
  if (!Last(g, &last)) return 0;
  if (dx1 == 0 && dy1 == 0 && dx == 0 && dy == 0) return Append(PATH_LINE, last, g, ctx);
  return AppendQuadratic(last, Offset(g, last, dx1, dy1), Offset(g, last, dx, dy), g, ctx);
}

int AppendSmoothCubicTo(uint8_t reflect, float x2, float y2, float x, float y, GeometryObject* g,
                        ConversionContext* ctx) {
  FloatPoint last;
  if (!Last(g, &last)) return 0;
  // SmoothControl runs as an argument, before any of the three items is appended, so it still sees
  // the previous segment at the end of the store.
  return AppendCubic(SmoothControl(reflect, last, g), Map(g, x2, y2), Map(g, x, y), g, ctx);
}

int AppendRelativeSmoothCubicTo(uint8_t reflect, float dx2, float dy2, float dx, float dy,
                                GeometryObject* g, ConversionContext* ctx) {
  FloatPoint last;
  if (!Last(g, &last)) return 0;
  return AppendCubic(SmoothControl(reflect, last, g), Offset(g, last, dx2, dy2),
                     Offset(g, last, dx, dy), g, ctx);
}

int CloseFigure(GeometryObject* g, ConversionContext* ctx) {
  const PathItem* start = g->Ops->GetFigureStartItem(g);
  const PathItem* last = StoreLastItem(g->Store);
  // Closing fails when no figure has started, when the path is empty or when the last item is
  // already a close, so a second close in a row returns 0.
  if (!start || !last || last->kind == PATH_CLOSE) return 0;
  // Storing the start point in the close item lets later code continue from it without searching
  // back for the move.
  return Append(PATH_CLOSE, {start->x, start->y}, g, ctx);
}

// Needs no earlier point, unlike the line and curve operations, so it can open a path.
int AppendStrokeStart(float x, float y, GeometryObject* g, ConversionContext* ctx) {
  return Append(PATH_STROKE_START, Map(g, x, y), g, ctx);
}

int AppendStrokeBreak(float x, float y, GeometryObject* g, ConversionContext* ctx) {
  return Append(PATH_STROKE_BREAK, Map(g, x, y), g, ctx);
}
