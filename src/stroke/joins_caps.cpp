// Line joins (miter, bevel, triangle, round) between two drawn segments and
// caps (square, triangle, round) at the ends of an open subpath. Every piece
// is one small convex polygon handed to the stroker's polygon emitter; round
// pieces take their outline from the flattened pen polygon.
#include <cmath>

#include "stroke/stroker.h"

namespace {

FloatPoint Add(FloatPoint a, FloatPoint b) { return {a.x + b.x, a.y + b.y}; }
FloatPoint Sub(FloatPoint a, FloatPoint b) { return {a.x - b.x, a.y - b.y}; }
FloatPoint Mul(FloatPoint a, float k) { return {a.x * k, a.y * k}; }
bool Equal(FloatPoint a, FloatPoint b) { return a.x == b.x && a.y == b.y; }
float Cross(FloatPoint a, FloatPoint b) { return a.x * b.y - a.y * b.x; }

// The incoming and outgoing segments of a join mode; false for another mode.
bool JoinSegments(uint16_t mode, Stroker* s, StrokeSegment** in, StrokeSegment** out) {
  switch (mode) {
    case JOIN_PREVIOUS_CURRENT: *in = &s->Previous; *out = &s->Current; return true;
    case JOIN_CURRENT_FIRST: *in = &s->Current; *out = &s->First; return true;
    case JOIN_PREVIOUS_FIRST: *in = &s->Previous; *out = &s->First; return true;
    // Both pointers stay unset here, so a caller must leave before reading them. The joins do so
    // with 1, which draws nothing and lets the walk go on; 0 would stop it.
    default: return false;
  }
}

// The sign picks the outer side of the corner, and Sigma can flip it. With Sigma = 1, in->d = (1,
// 0) and out->d = (0, 1) the result is 1, and the bevel then spans Corner[2] of the incoming and
// Corner[1] of the outgoing segment. A negative result selects Corner[3] and Corner[0].
float Turn(const StrokeSegment* in, const StrokeSegment* out, const Stroker* s) {
  return (out->d.y * in->d.x - in->d.y * out->d.x) * s->Sigma;
}

// Avoids trigonometry: for an angle t between the directions, ll + q stands for ll * (1 + cos t),
// so both the miter ratio and the tip distance come from products already at hand. A miter over
// the limit is cut off at the limit distance, not replaced by a bevel.
int MiterJoinWithLimit(uint16_t mode, bool unit_limit, Stroker* s, ConversionContext* ctx) {
  StrokeSegment *in, *out;
  if (!JoinSegments(mode, s, &in, &out)) return 1;
  float limit = unit_limit ? 1.0f : s->MiterLimit;
  float half_square = unit_limit ? 0.5f : s->MiterLimitHalfSquare;
  float ll = in->L * out->L;
  float q = PenDotProduct(in->d, out->d, s);
  // For opposite directions q comes close to -ll, and rounding may carry it past; the clamp sends
  // that case to the reversal branch below, ahead of the divisions by sum.
  float sum = q + ll < 0 ? 0.0f : q + ll;
  if (sum > 1e17f) return 1;
  float cross = Cross(in->d, out->d);
  float w = s->HalfWidth;
  FloatPoint j = in->P1;
  FloatPoint o = in->o;
  bool reversal = unit_limit ? sum < 0.001f : (sum < 0.001f || (cross == 0.0f && sum < 0.1f));
  if (reversal) {
    // A tiny sum can also come from very short segments: with both lengths 0.01, sum is at most
    // about 0.0002 whatever the angle. Directions that agree in sign on either axis are no
    // reversal, so nothing is drawn.
    if (!unit_limit && (out->u.x * in->u.x > 0 || out->u.y * in->u.y > 0)) return 1;
    // At a reversal the two edges never meet in a tip, so the join is a block across the full
    // width, reaching limit * w past the joint along the incoming direction.
    FloatPoint ext = Mul(in->u, limit * w);
    FloatPoint rect[4] = {Add(j, o), Sub(j, o), Add(Sub(j, o), ext), Add(Add(j, o), ext)};
    return EmitStrokePolygon(rect, 4, s->Current.AxisClass, s, ctx);
  }
  // The squared miter ratio is 2 * r, so r is compared with half the squared limit. With both
  // lengths 10 and q = 0, r = 100 / 100 = 1 and the ratio is about 1.414: a limit of 1 (half
  // square 0.5) clips it.
  float r = ll / sum;
  float big_w = s->PenKind == PEN_CIRCULAR ? s->Sigma * w : s->D2f;
  // Distance from the outer corner to the miter tip along the segment edge, the half width times
  // tan(t / 2). It carries the sign of the turn, which is why the other side subtracts it further
  // down.
  float k = cross * big_w / sum;
  bool minus_side = cross * big_w >= 0;
  if (r <= half_square) {
    if (minus_side) {
      FloatPoint quad[4] = {in->Corner[2], Add(in->Corner[2], Mul(in->u, k)), out->Corner[1], j};
      return EmitStrokePolygon(quad, 4, 0, s, ctx);
    }
    FloatPoint quad[4] = {in->Corner[3], j, out->Corner[0], Sub(in->Corner[3], Mul(in->u, k))};
    return EmitStrokePolygon(quad, 4, 0, s, ctx);
  }
  // Done in double because ll and q nearly cancel on a slight turn, which the unit limit sends
  // here as soon as r exceeds 0.5. Equal ll and q give r = 0.5 exactly and have already left
  // through the unclipped branch, so that limit never divides by zero.
  double denom = double(ll) - double(q);
  double e = std::sqrt(2.0 * double(in->L) * double(out->L) / denom) *
             (std::sqrt(2.0 * double(r)) - double(limit)) * double(w);
  float ef = static_cast<float>(e);
  if (minus_side) {
    // The tip t is replaced by two points, each ef back along its own edge. For a right angle with
    // limit 1, k is w and ef is 1.414 * 0.414 * w = 0.586 * w, so the cut starts 0.414 * w beyond
    // each corner.
    FloatPoint t = Add(in->Corner[2], Mul(in->u, k));
    FloatPoint pent[5] = {in->Corner[2], Sub(t, Mul(in->u, ef)), Add(t, Mul(out->u, ef)),
                          out->Corner[1], j};
    return EmitStrokePolygon(pent, 5, 0, s, ctx);
  }
  FloatPoint t = Sub(in->Corner[3], Mul(in->u, k));
  FloatPoint pent[5] = {out->Corner[0], j, in->Corner[3], Sub(t, Mul(in->u, ef)),
                        Add(t, Mul(out->u, ef))};
  return EmitStrokePolygon(pent, 5, 0, s, ctx);
}

}  // namespace

int MiterJoin(uint16_t mode, GeometryObject*, Stroker* s, ConversionContext* ctx) {
  return MiterJoinWithLimit(mode, false, s, ctx);
}

int MiterJoinUnitLimit(uint16_t mode, GeometryObject*, Stroker* s, ConversionContext* ctx) {
  // Works for one join only: the ordinary miter is put back before drawing, so the next corner has
  // the full limit again.
  s->Join = MiterJoin;
  return MiterJoinWithLimit(mode, true, s, ctx);
}

int BevelJoin(uint16_t mode, GeometryObject*, Stroker* s, ConversionContext* ctx) {
  StrokeSegment *in, *out;
  if (!JoinSegments(mode, s, &in, &out)) return 1;
  // Both branches list the joint and the two outer corners in the same rotational sense, hence the
  // different place of P1. A zero turn takes this branch.
  if (Turn(in, out, s) <= 0) {
    FloatPoint tri[3] = {in->Corner[3], in->P1, out->Corner[0]};
    return EmitStrokePolygon(tri, 3, 0, s, ctx);
  }
  FloatPoint tri[3] = {in->Corner[2], out->Corner[1], in->P1};
  return EmitStrokePolygon(tri, 3, 0, s, ctx);
}

int TriangleJoin(uint16_t mode, GeometryObject*, Stroker* s, ConversionContext* ctx) {
  StrokeSegment *in, *out;
  if (!JoinSegments(mode, s, &in, &out)) return 1;
  const AffineMatrix& m = s->Transform;
  // Takes both directions back through the transform's matrix, up to its determinant, and scales
  // each by the other's length. After the division below, n is the length of the difference of the
  // two unit directions there.
  float nx = (in->d.x * m.m22 - in->d.y * m.m21) * out->L -
             (out->d.x * m.m22 - out->d.y * m.m21) * in->L;
  float ny = (m.m12 * out->d.x - m.m11 * out->d.y) * in->L -
             (m.m12 * in->d.x - m.m11 * in->d.y) * out->L;
  float n = std::sqrt(nx * nx + ny * ny) / (out->L * in->L);
  if (s->PenKind == PEN_CIRCULAR) n = n / s->Scale;
  // Straight continuation gives n = 0 and a zero length gives NaN; the negated test catches both
  // before the division by n.
  if (!(n > 0)) return 1;
  FloatPoint j = in->P1;
  // The apex lies a half width from the joint on the outer side. With an identity transform, a
  // non-circular pen and directions (1, 0) and (0, 1), n is 1.414 and the apex is j + (0.707,
  // -0.707) * HalfWidth.
  FloatPoint t = Add(j, Mul(Sub(in->u, out->u), s->HalfWidth / n));
  if (Turn(in, out, s) <= 0) {
    FloatPoint quad[4] = {in->Corner[3], j, out->Corner[0], t};
    return EmitStrokePolygon(quad, 4, 0, s, ctx);
  }
  FloatPoint quad[4] = {in->Corner[2], t, out->Corner[1], j};
  return EmitStrokePolygon(quad, 4, 0, s, ctx);
}

int FindPenArc(float x0, float y0, float x1, float y1, uint32_t* first, uint32_t* last,
               const FloatPoint* pen, uint32_t pen_count, int orientation) {
  if (pen_count < 2) return 0;
  FloatPoint a = {x0, y0}, b = {x1, y1};
  float sign = orientation < 0 ? -1.0f : 1.0f;
  // Strictly between a and b, turning the polygon's way: within both half
  // planes for an arc of at most a half turn, within either for a longer one.
  const bool short_arc = sign * Cross(a, b) >= 0;
  auto inside = [&](uint32_t k) {
    FloatPoint v = pen[k];
    // Strict comparisons leave out a vertex lying in the direction of a or b, so the callers can
    // add the corners themselves without doubling a point.
    bool after_a = sign * Cross(a, v) > 0, before_b = sign * Cross(v, b) > 0;
    return short_arc ? after_a && before_b : after_a || before_b;
  };
  uint32_t start = pen_count;
  // Starting from the last vertex lets a run beginning at index 0 be seen. If the run wraps, say
  // over 3 and 0 of four vertices, index 0 is passed over, the start is found at 3, and the modulo
  // below carries the end round to 0.
  bool previous = inside(pen_count - 1);
  for (uint32_t k = 0; k < pen_count; ++k) {
    bool now = inside(k);
    if (now && !previous) {
      start = k;
      break;
    }
    previous = now;
  }
  if (start == pen_count) return 0;  // no vertex, or every vertex (no boundary)
  uint32_t end = start;
  for (uint32_t step = 1; step < pen_count; ++step) {
    uint32_t k = (start + step) % pen_count;
    if (!inside(k)) break;
    end = k;
  }
  *first = start;
  *last = end;
  return 1;
}

// Writes [lead..., run of pen vertices from last to first translated by c,
// tail...]: the fan of a round piece.
static int EmitPenFan(const FloatPoint* lead, uint32_t lead_count, uint32_t first, uint32_t last,
                      FloatPoint c, const FloatPoint* tail, uint32_t tail_count, Stroker* s,
                      ConversionContext* ctx) {
  FloatPoint* poly = s->PenScratch;
  uint32_t n = 0;
  for (uint32_t i = 0; i < lead_count; ++i) poly[n++] = lead[i];
  // Goes backwards because the callers place the second corner before the run and the first one
  // closes the outline. With first = 6, last = 1 and PenCount = 8 the order is 1, 0, 7, 6.
  uint32_t k = last;
  for (;;) {
    if (n >= kPenPolygonPoints) break;
    poly[n++] = Add(c, s->PenPolygon[k]);
    // Tested after the write, so both ends are included and a run of a single vertex still yields
    // its point.
    if (k == first) break;
    k = k == 0 ? s->PenCount - 1 : k - 1;
  }
  for (uint32_t i = 0; i < tail_count; ++i) poly[n++] = tail[i];
  return EmitStrokePolygon(poly, n, 0, s, ctx);
}

int RoundJoin(uint16_t mode, GeometryObject* clip, Stroker* s, ConversionContext* ctx) {
  StrokeSegment *in, *out;
  if (!JoinSegments(mode, s, &in, &out)) return 1;
  bool plus = Turn(in, out, s) < 0;
  FloatPoint cin = plus ? in->Corner[3] : in->Corner[2];
  FloatPoint cout = plus ? out->Corner[0] : out->Corner[1];
  if (Equal(cin, cout)) return 1;
  if (!EnsurePenPolygon(s, ctx)) return 0;
  FloatPoint j = in->P1;
  // Walk the pen polygon the short way between the two outer corners. A turn
  // of more than a right angle has the incoming direction inside that arc;
  // it decides the way there, since at a reversal the corners are opposite.
  FloatPoint first = cin, second = cout;
  float way = PenDotProduct(in->d, out->d, s) < 0 ? Cross(Sub(cin, j), in->u)
                                                  : Cross(Sub(cin, j), Sub(cout, j));
  // FindPenArc searches in the pen polygon's own direction, so the corners are swapped when the
  // wanted arc runs against it.
  if (way * float(s->PenOrientation) < 0) {
    first = cout;
    second = cin;
  }
  uint32_t a, b;
  // With no pen vertex between the corners the arc is flat at the pen's resolution, and the bevel
  // triangle is the same shape.
  if (!FindPenArc(first.x - j.x, first.y - j.y, second.x - j.x, second.y - j.y, &a, &b,
                  s->PenPolygon, s->PenCount, s->PenOrientation))
    return BevelJoin(mode, clip, s, ctx);
  FloatPoint lead[3] = {first, j, second};
  return EmitPenFan(lead, 3, a, b, j, nullptr, 0, s, ctx);
}

// The two corners lie opposite each other across the centre, so their cross product can't tell
// which half of the pen to use. The outward direction decides: u at the end of a subpath, -u at
// its start.
int RoundCapAt(FloatPoint centre, FloatPoint plus, FloatPoint minus, FloatPoint u, int forward,
               Stroker* s, ConversionContext* ctx) {
  if (!EnsurePenPolygon(s, ctx)) return 0;
  FloatPoint dir = forward ? u : Mul(u, -1.0f);
  FloatPoint first = minus, second = plus;
  // With the centre at the origin, minus = (0, -1) and dir = (1, 0) the cross product is 1, so a
  // positively oriented pen runs from minus to plus. For a start cap dir is (-1, 0), the product
  // is -1 and the corners swap.
  if (Cross(Sub(minus, centre), dir) * float(s->PenOrientation) < 0) {
    first = plus;
    second = minus;
  }
  uint32_t a, b;
  if (!FindPenArc(first.x - centre.x, first.y - centre.y, second.x - centre.x,
                  second.y - centre.y, &a, &b, s->PenPolygon, s->PenCount, s->PenOrientation)) {
    FloatPoint pair[2] = {second, first};  // no vertex between: the two corners alone
    return EmitStrokePolygon(pair, 2, 0, s, ctx);
  }
  return EmitPenFan(&second, 1, a, b, centre, &first, 1, s, ctx);
}

int RoundEndCap(StrokeSegment* seg, GeometryObject*, Stroker* s, ConversionContext* ctx) {
  return RoundCapAt(seg->P1, seg->Corner[3], seg->Corner[2], seg->u, 1, s, ctx);
}

int RoundStartCap(StrokeSegment* seg, GeometryObject*, Stroker* s, ConversionContext* ctx) {
  return RoundCapAt(seg->P0, seg->Corner[0], seg->Corner[1], seg->u, 0, s, ctx);
}

int SquareEndCap(StrokeSegment* seg, GeometryObject*, Stroker* s, ConversionContext* ctx) {
  FloatPoint e = Mul(seg->u, s->HalfWidth);
  FloatPoint quad[4] = {seg->Corner[2], Add(seg->Corner[2], e), Add(seg->Corner[3], e),
                        seg->Corner[3]};
  return EmitStrokePolygon(quad, 4, 0, s, ctx);
}

int SquareStartCap(StrokeSegment* seg, GeometryObject*, Stroker* s, ConversionContext* ctx) {
  // The start cap grows against the segment's direction, so e is subtracted here where
  // SquareEndCap adds it.
  FloatPoint e = Mul(seg->u, s->HalfWidth);
  FloatPoint quad[4] = {seg->Corner[1], seg->Corner[0], Sub(seg->Corner[0], e),
                        Sub(seg->Corner[1], e)};
  return EmitStrokePolygon(quad, 4, 0, s, ctx);
}

int TriangleEndCap(StrokeSegment* seg, GeometryObject*, Stroker* s, ConversionContext* ctx) {
  FloatPoint tri[3] = {seg->Corner[2], Add(seg->P1, Mul(seg->u, s->HalfWidth)), seg->Corner[3]};
  return EmitStrokePolygon(tri, 3, 0, s, ctx);
}

int TriangleStartCap(StrokeSegment* seg, GeometryObject*, Stroker* s, ConversionContext* ctx) {
  FloatPoint tri[3] = {seg->Corner[0], seg->Corner[1], Sub(seg->P0, Mul(seg->u, s->HalfWidth))};
  return EmitStrokePolygon(tri, 3, 0, s, ctx);
}
