// The stroker's walk over the path items: which segments are drawn, the joins
// between them, the caps at the ends of each open subpath, the closing of a
// figure, curves flattened into pieces joined round, and subpaths of zero
// length drawn as dots.
#include <cmath>

#include "stroke/stroker.h"

namespace {

// Previous.Flag means that the open subpath has a drawn segment and therefore needs caps or a
// closing join. First.Flag can be set without it, when only zero-length pieces have been seen.
bool Drawn(const Stroker* s) { return s->Previous.Flag != 0; }
bool Recorded(const Stroker* s) { return s->First.Flag != 0; }

int Caps(Stroker* s, ConversionContext* ctx) {
  // A trailing zero-length piece overwrites Current but not Previous, so the end cap falls back to
  // the last segment that has a direction.
  StrokeSegment* last = s->Current.L > 0 ? &s->Current : &s->Previous;
  if (!s->EndCapOp(last, s->ClipGeometry, s, ctx)) return 0;
  return s->StartCapOp(&s->First, s->ClipGeometry, s, ctx);
}

void MoveCurrentPoint(Stroker* s, float x, float y) {
  s->Current.P1 = {x, y};
}

// One line piece to (x, y). `curve_piece`: 0 an ordinary line, 1 the first
// piece of a curve, 2 a later piece of the same curve.
int LinePiece(float x, float y, int curve_piece, Stroker* s, ConversionContext* ctx) {
  StrokeSegment& c = s->Current;
  // Current.P1 doubles as the current point: each piece starts where the one before ended, even if
  // that one had no length.
  c.P0 = c.P1;
  c.P1 = {x, y};
  if (!s->SegmentDirection(s)) return 0;
  if (Drawn(s)) {
    if (c.L == 0) {
      // A zero-length line between two drawn segments makes the next miter join use limit 1,
      // through an operation that restores MiterJoin itself. Zero-length curve pieces don't
      // trigger this.
      if (curve_piece == 0 && s->Join == MiterJoin) s->Join = MiterJoinUnitLimit;
      return 1;
    }
    if (!s->SegmentCorners(s)) return 0;
    // The first piece of a curve meets whatever came before it, so it takes the ordinary join;
    // only the joints inside the curve use CurveJoin.
    StrokeJoinOp join = curve_piece == 2 ? s->CurveJoin : s->Join;
    if (!join(JOIN_PREVIOUS_CURRENT, s->ClipGeometry, s, ctx)) return 0;
    if (!s->EmitSegment(s, ctx)) return 0;
    uint32_t flag = s->Previous.Flag;
    // Must follow the join, which still reads the old Previous. The flag is carried over because
    // the copy from Current would overwrite it.
    s->Previous = c;
    s->Previous.Flag = flag;
    return 1;
  }
  if (c.L == 0) {
    // Only the first zero-length piece is recorded, as the place for a possible dot. A later piece
    // with length replaces First below, so that caps and closing joins get a segment with a
    // direction.
    if (!Recorded(s)) {
      s->First = c;
      s->First.Flag = 1;
    }
    return 1;
  }
  if (!s->SegmentCorners(s)) return 0;
  if (!s->EmitSegment(s, ctx)) return 0;
  s->Previous = c;
  s->Previous.Flag = 1;
  s->First = c;
  s->First.Flag = 1;
  return 1;
}

int StrokeMoveTo(const PathItem* item, Stroker* s, ConversionContext* ctx) {
  // Caps come first because they read Current, whose end point the move overwrites.
  if (Drawn(s) && !Caps(s, ctx)) return 0;
  MoveCurrentPoint(s, item->x, item->y);
  return s->Reset(s);
}

int StrokeLineTo(const PathItem* item, Stroker* s, ConversionContext* ctx) {
  return LinePiece(item->x, item->y, 0, s, ctx);
}

int StrokeCubicTo(const PathItem* c1, const PathItem* c2, const PathItem* e, Stroker* s,
                  ConversionContext* ctx) {
  float tolerance = s->Tolerance;
  // Coarse tolerances are halved but never brought below 1: 3 becomes 1.5, 1.5 becomes 1, and 0.5
  // stays as it is.
  if (tolerance > 1.0f) tolerance = std::fmax(tolerance * 0.5f, 1.0f);
  FloatPoint* pts = s->CurvePoints;
  const FloatPoint control[4] = {s->Current.P1, {c1->x, c1->y}, {c2->x, c2->y}, {e->x, e->y}};
  for (int i = 0; i < 4; ++i) pts[i] = control[i];
  uint32_t n = FlattenCubicBezier(pts, s->FlattenStack, tolerance, kCurvePoints);
  if (n == 0) {
    // The points are flattened in place, so the control points are written back from the copy
    // before the fallback subdivides them.
    for (int i = 0; i < 4; ++i) pts[i] = control[i];
    n = SubdivideCubicBezier(pts);
  }
  // Point 0 is the curve's start, already the current point, so pieces begin at index 1.
  for (uint32_t i = 1; i < n; ++i)
    if (!LinePiece(pts[i].x, pts[i].y, i == 1 ? 1 : 2, s, ctx)) return 0;
  return 1;
}

int StrokeClose(Stroker* s, ConversionContext* ctx) {
  StrokeSegment& c = s->Current;
  if (!Recorded(s)) {
    c.P0 = c.P1;
    return 1;
  }
  FloatPoint start = s->First.P0;
  // A gap of at most 0.1 on both axes counts as closed, so an end at (0.05, 0.05) from the start
  // gets a join but no extra line.
  if (std::fabs(c.P1.x - start.x) > 0.1f || std::fabs(c.P1.y - start.y) > 0.1f) {
    c.P0 = c.P1;
    c.P1 = start;
    if (!s->SegmentDirection(s)) return 0;
    if (Drawn(s)) {
      if (c.L > 0) {
        if (!s->SegmentCorners(s)) return 0;
        if (!s->Join(JOIN_PREVIOUS_CURRENT, s->ClipGeometry, s, ctx)) return 0;
        if (!s->EmitSegment(s, ctx)) return 0;
      }
      // A closing line of zero length has been skipped above, yet the figure still ends with a
      // join to First.
      if (!s->Join(JOIN_CURRENT_FIRST, s->ClipGeometry, s, ctx)) return 0;
    } else {
      if (!s->SegmentCorners(s)) return 0;
      if (!s->EmitSegment(s, ctx)) return 0;
      // Nothing was drawn before this closing line, so its only join uses the unit miter limit.
      // The choice is kept in a local and s->Join is left alone.
      StrokeJoinOp join = s->Join == MiterJoin ? MiterJoinUnitLimit : s->Join;
      if (!join(JOIN_CURRENT_FIRST, s->ClipGeometry, s, ctx)) return 0;
    }
  } else if (Drawn(s)) {
    // After a zero-length last segment the join runs from the last drawn one.
    uint16_t mode = c.L > 0 ? JOIN_CURRENT_FIRST : JOIN_PREVIOUS_FIRST;
    if (!s->Join(mode, s->ClipGeometry, s, ctx)) return 0;
  } else if (s->First.L == 0 && c.L == 0) {
    if (!EnsurePenPolygon(s, ctx)) return 0;
    FloatPoint dot = s->First.P1;
    if (!EmitStrokePolygon(&dot, 1, 0, s, ctx)) return 0;
  }
  // With Previous.Flag cleared, a following move or the end of the path adds no caps to the closed
  // figure.
  s->Previous.Flag = 0;
  s->First.Flag = 0;
  return s->Reset(s);
}

int StrokeBreak(const PathItem* item, Stroker* s, ConversionContext* ctx) {
  // Read before Reset and put back after it, so that a later close still finds a recorded figure.
  bool recorded = Recorded(s);
  if (Drawn(s) && !Caps(s, ctx)) return 0;
  MoveCurrentPoint(s, item->x, item->y);
  if (!s->Reset(s)) return 0;
  if (recorded) s->First.Flag = 1;
  return 1;
}

int StrokeDegenerateSubpath(Stroker* s, ConversionContext* ctx) {
  StrokeSegment& c = s->Current;
  bool circular = s->PenKind == PEN_CIRCULAR;
  auto set_corners = [&](FloatPoint o) {
    c.o = o;
    c.Corner[0] = {c.P0.x + o.x, c.P0.y + o.y};
    c.Corner[1] = {c.P0.x - o.x, c.P0.y - o.y};
    c.Corner[2] = {c.P1.x - o.x, c.P1.y - o.y};
    c.Corner[3] = {c.P1.x + o.x, c.P1.y + o.y};
  };
  if (s->StartCap == LINE_SQUARE || s->StartCap == LINE_TRIANGLE) {
    // Without a length there is no direction, so these caps are laid along the x axis. For
    // triangle caps at both ends and HalfWidth 2, the tips fall 2 to the left and 2 to the right
    // of the point.
    c.u = {1.0f, 0.0f};
    set_corners(circular ? FloatPoint{0.0f, s->Scale * s->F} : FloatPoint{s->Kf, s->Bf});
  }
  if (s->StartCap >= LINE_ROUND && s->StartCap <= LINE_TRIANGLE &&
      !s->StartCapOp(&c, s->ClipGeometry, s, ctx))
    return 0;
  if (s->EndCap == LINE_SQUARE || s->EndCap == LINE_TRIANGLE) {
    // The offset is scaled by c.u.x, which is 1 if the start cap has just set the direction;
    // otherwise it is the value from FinishStroke.
    set_corners(circular ? FloatPoint{0.0f, s->Scale * s->F * c.u.x}
                         : FloatPoint{c.u.x * s->Kf, c.u.x * s->Bf});
  }
  if (s->EndCap >= LINE_ROUND && s->EndCap <= LINE_TRIANGLE &&
      !s->EndCapOp(&c, s->ClipGeometry, s, ctx))
    return 0;
  return 1;
}

int FinishStroke(Stroker* s, ConversionContext* ctx) {
  // A cap whose record fails is reported like every other piece: the store
  // may have lost the record, so the element must not succeed.
  if (Drawn(s)) return Caps(s, ctx);
  if (Recorded(s) && s->Current.L == 0) {
    const AffineMatrix& m = s->Transform;
    // The dot takes the direction of the transformed x axis: m11 = 3 and m12 = 4 give norm 5 and u
    // = (0.6, 0.8). The tests for zero below keep 0 / 0 out of u when both are zero.
    float norm = std::sqrt(m.m11 * m.m11 + m.m12 * m.m12);
    StrokeSegment& c = s->Current;
    c.u = {0.0f, 0.0f};
    if (m.m11 != 0) c.u.x = m.m11 / norm;
    if (m.m12 != 0) c.u.y = m.m12 / norm;
    s->SegmentCorners(s);
    return StrokeDegenerateSubpath(s, ctx);
  }
  return 1;
}

}  // namespace

int StrokePathElements(Stroker* s, ConversionContext* ctx) {
  GeometryObject* path = s->PathGeometry;
  if (!s->Reset(s)) return 0;
  path->Ops->BeginPathIteration(path);
  uint32_t n = path->Ops->GetPathItemCount(path);
  if (n == 0) return 1;
  while (n > 0) {
    const PathItem* item = path->Ops->NextPathItem(path);
    --n;
    if (!item) return 0;
    int ok;
    switch (item->kind) {
      case PATH_MOVE: ok = StrokeMoveTo(item, s, ctx); break;
      case PATH_LINE: ok = StrokeLineTo(item, s, ctx); break;
      case PATH_CUBIC: {
        // A cubic without its two further items ends the walk.
        if (n < 2) {
          // n no longer counts the current item, so a complete cubic needs two more. Setting ok to
          // 1 lets FinishStroke still cap what has been drawn so far.
          n = 0;
          ok = 1;
          break;
        }
        // item and c2 are read after further NextPathItem calls, so the iterator must keep earlier
        // items valid until the cubic is done.
        const PathItem* c2 = path->Ops->NextPathItem(path);
        const PathItem* e = path->Ops->NextPathItem(path);
        n -= 2;
        ok = c2 && e && StrokeCubicTo(item, c2, e, s, ctx);
        break;
      }
      case PATH_CLOSE: ok = StrokeClose(s, ctx); break;
      case PATH_STROKE_START:
        MoveCurrentPoint(s, item->x, item->y);
        ok = s->Reset(s);
        break;
      case PATH_STROKE_BREAK: ok = StrokeBreak(item, s, ctx); break;
      default: return 0;
    }
    if (!ok) return 0;
  }
  return FinishStroke(s, ctx);
}
