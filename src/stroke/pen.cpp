// Stroker set-up: the pen form (circular or elliptical) from the element
// transform, the curve tolerance, the test of the widened path bounds against
// the clip box, the choice of the operations for the stroke's clip, joins,
// caps and dashes, the work buffers and the flattened pen outline.
#include <cmath>
#include <cstring>

#include "displaylist/displaylist.h"
#include "stroke/stroker.h"

namespace {

// Turns a pen, clip and path into a configured Stroker, runs it and frees it. StrokePathWithPen
// drives the order: copy the transform, derive the pen values, classify the widened bounds, set up
// dashes, install the function pointers, allocate buffers, build the pen's control points, then
// call Run through this table. The Stroker carries the state between the steps, so each one relies
// on fields set by those before it. The pen outline is flattened only when EnsurePenPolygon first
// needs it. Everything allocated hangs off the Stroker and is released by DestroyStroker, which
// lets a failing step simply return 0.
constexpr StrokerMethods kStrokerMethods = {
    .Run = StrokePathElements,
    .BeginRecord = BeginDisplayListRecord,
    .ExtendRecord = ExtendDisplayListRecord,
    .TrimRecord = TrimDisplayListRecord,
    .DiscardRecord = DiscardDisplayListRecord,
    .Destroy = DestroyStroker,
};

bool Finite(float v) { return std::isfinite(v); }

// The circular-pen values from a transform that is a uniform scale (possibly
// with the axes swapped), or that the degenerate repair made so.
void SetCircularPen(const AffineMatrix* m, Stroker* s) {
  // On an axis-aligned matrix one of the two terms is zero, so the sum is the scale itself: m11 =
  // 0 and m21 = -3 give 3.
  float sc = std::fabs(m->m11 + m->m21);
  s->PenKind = PEN_CIRCULAR;
  s->A = m->m11 * m->m11 + m->m21 * m->m21;
  s->B = sc;
  s->K = 0.0f;
  s->D = m->m11 * m->m11 - m->m21 * m->m21;  // orientation sign only
  s->SqrtA = sc;
  s->SqrtB = sc;
  s->Scale = sc;
}

// A and B are the squared lengths of the matrix rows, K their dot product and D the determinant.
// For m11 = 2, m22 = 3 and zeros elsewhere they are 4, 9, 0 and 6. Scale stays 1 because the
// transform is already contained in these values.
void SetEllipticalPen(const AffineMatrix* m, Stroker* s) {
  s->PenKind = PEN_ELLIPTICAL;
  s->A = m->m11 * m->m11 + m->m21 * m->m21;
  s->B = m->m22 * m->m22 + m->m12 * m->m12;
  s->K = m->m11 * m->m12 + m->m21 * m->m22;
  s->D = m->m11 * m->m22 - m->m21 * m->m12;
  s->SqrtA = std::sqrt(s->A);
  s->SqrtB = std::sqrt(s->B);
  s->Scale = 1.0f;
}

}  // namespace

// The margins use the full thickness, not half of it, so they are generous. With an identity
// matrix, thickness 4 and a round join at miter limit 1, the limit becomes 2 and both margins are
// 8.
void ComputeStrokeMargins(const AffineMatrix* m, float thickness, float miter_limit,
                          uint32_t line_join, float* margin_x, float* margin_y) {
  float limit = MiterLimitAtLeastOne(miter_limit);
  // Round joins count with 2 at least; the stroker's bounds test and the
  // element box both take the floor from here.
  if (line_join == LINE_ROUND && limit < 2.0f) limit = 2.0f;
  float t = std::fabs(thickness);
  float ex = std::fmax(std::fabs(m->m11) + std::fabs(m->m21), std::fabs(m->m11 + m->m12));
  float ey = std::fmax(std::fabs(m->m12) + std::fabs(m->m22), std::fabs(m->m21 + m->m22));
  *margin_x = t * limit * ex;
  *margin_y = t * limit * ey;
}

Stroker* CreateStroker(ConversionContext* ctx) {
  // The zeroed block matters: null buffer pointers and a PenCount of 0 are what later code tests
  // to see that something has not been built yet.
  auto* s = static_cast<Stroker*>(HostAllocateZeroed(sizeof(Stroker), ctx));
  if (!s) return nullptr;
  s->Methods = &kStrokerMethods;
  // No limit applies until ClassifyStrokeBounds derives one from the visible box.
  s->ByteBudget = UINT64_MAX;
  return s;
}

// Frees the buffers before the stroker that holds their pointers. The clip and path geometries are
// borrowed and are left alone.
int DestroyStroker(Stroker* s, ConversionContext* ctx) {
  if (!s) return 0;
  HostFreeBlock(s->DashValues, ctx);
  HostFreeBlock(s->PenPolygon, ctx);
  HostFreeBlock(s->PenScratch, ctx);
  HostFreeBlock(s->CurvePoints, ctx);
  HostFreeBlock(s->FlattenStack, ctx);
  HostFreeBlock(s->FixedPoints, ctx);
  HostFreeBlock(s->ClippedPoints, ctx);
  HostFreeBlock(s->RotatedPoints, ctx);
  HostFreeBlock(s->RowBuffer, ctx);
  HostFreeBlock(s->RegionBuffer, ctx);
  HostFreeBlock(s, ctx);
  return 1;
}

// May rewrite the matrix in place. The caller passes the stroker's own copy, so the tolerance,
// margins and pen outline computed afterwards all see the repaired transform. Returns 0 for a pen
// that cannot be used.
int PreparePenShape(AffineMatrix* m, float thickness, Stroker* s) {
  // A non-finite pen cannot be widened into finite polygons.
  if (!Finite(thickness) || !Finite(m->m11) || !Finite(m->m12) || !Finite(m->m21) ||
      !Finite(m->m22))
    return 0;
  float h = thickness * 0.5f;
  bool axis_aligned = (m->m12 == 0.0f && m->m21 == 0.0f) || (m->m11 == 0.0f && m->m22 == 0.0f);
  if (!axis_aligned) {
    SetEllipticalPen(m, s);
  } else if (std::fabs(m->m11) == std::fabs(m->m22) && std::fabs(m->m12) == std::fabs(m->m21)) {
    SetCircularPen(m, s);
  } else {
    SetEllipticalPen(m, s);
    // With axis-aligned rows the square roots are known without rounding, since one term of each
    // sum is zero.
    s->SqrtA = std::fabs(m->m11 + m->m21);
    s->SqrtB = std::fabs(m->m12 + m->m22);
  }
  // A zero determinant would flatten the pen to a line. If both diagonal entries are non-zero the
  // pen is refused; otherwise a zero row is filled from the other one. A matrix with only m22 = 3
  // gets m11 = 3 and becomes a circular pen of scale 3.
  if (s->PenKind == PEN_ELLIPTICAL && s->D == 0.0f) {
    if (m->m11 * m->m22 != 0.0f) return 0;
    if (m->m11 == 0.0f && m->m21 == 0.0f) {
      m->m11 = m->m22;
      m->m21 = m->m12;
    } else if (m->m22 == 0.0f && m->m12 == 0.0f) {
      m->m22 = m->m11;
      m->m12 = m->m21;
    }
    SetCircularPen(m, s);
  }
  s->H = h;
  // F is the half thickness carrying the sign of D, so the corner offsets in ComputeSegmentCorners
  // change sides when the orientation flips.
  s->F = s->D >= 0.0f ? h : -h;
  s->Sigma = s->D >= 0.0f ? 1.0f : -1.0f;
  if (s->PenKind == PEN_CIRCULAR) {
    s->Af = s->Scale * s->F;
    s->Bf = s->Scale * s->F;
    s->Kf = 0.0f;
    s->HalfWidth = s->Scale * h;
  } else {
    // These products pair with a direction u that ComputeSegmentDirection normalised in the pen's
    // metric. With m11 = 2, m22 = 3 and h = 1, a downward segment has u = (0, 1/2) and Af = 4, so
    // its offset is (-2, 0): the half width across x.
    s->Af = s->A * s->F;
    s->Bf = s->B * s->F;
    s->Kf = s->K * s->F;
    s->HalfWidth = std::fabs(s->D) * h;
  }
  s->D2f = s->D * s->D * s->F;
  // Written as a negated comparison so that a NaN is refused along with values too large.
  if (!(std::fabs(s->D2f) <= 1e38f)) return 0;
  s->PenCount = 0;
  return 1;
}

// The tolerance shrinks as the pen widens, down to a floor. At matrix scale 1 a thickness of 300
// gives 1 - 150/15000 = 0.99, and from a half width of 14250 on it stays at 0.05, times the scale
// argument.
float ComputeStrokeTolerance(float thickness, float scale, const AffineMatrix* m) {
  float sc = std::fabs(m->m11) > std::fabs(m->m12) ? m->m11 : m->m12;
  float v = 1.0f - std::fabs(sc) * thickness * 0.5f / 15000.0f;
  return (v > 0.05f ? v : 0.05f) * scale;
}

int ReadPenParameters(const StrokePen* pen, Stroker* s) {
  // A negative thickness widens by its magnitude (its sign would turn the
  // corners over and put the joins on the inner side).
  float t = std::fabs(pen->Thickness);
  s->Thickness = t;
  if (!PreparePenShape(&s->Transform, t, s)) return 0;
  // Has to follow PreparePenShape, which may have changed the transform.
  s->Tolerance = ComputeStrokeTolerance(t, 1.0f, &s->Transform);
  s->RectHint = 0;
  float limit = MiterLimitAtLeastOne(pen->MiterLimit);
  s->MiterLimit = limit;
  s->MiterLimitHalfSquare = limit * limit * 0.5f;
  s->LineJoin = pen->LineJoin;
  s->StartCap = pen->StartLineCap;
  s->EndCap = pen->EndLineCap;
  s->DashCap = pen->DashCap;
  return 1;
}

// Returns 0 when the widened box lies inside the clip box, 1 when it lies wholly outside and 2
// when it must be clipped. It also fills Clip, which the polygon emitters read, and the byte
// budget.
int ClassifyStrokeBounds(Stroker* s) {
  float left = 0, top = 0, right = 0, bottom = 0;
  GeometryObject* path = s->PathGeometry;
  path->Ops->GetPathBoundsBox(&left, &top, &right, &bottom, path);
  float mx, my;
  ComputeStrokeMargins(&s->Transform, s->Thickness, s->MiterLimit, s->LineJoin, &mx, &my);
  left -= mx;
  right += mx;
  top -= my;
  bottom += my;
  GeometryObject* clip = s->ClipGeometry;
  s->Clip[0] = clip->ClipLeft;
  s->Clip[1] = clip->ClipTop;
  s->Clip[2] = clip->ClipRight;
  s->Clip[3] = clip->ClipBottom;
  // The clip box is held in 24.8 fixed point, while the path bounds are in whole units.
  float cl = ScaleFloatDown256(static_cast<float>(s->Clip[0]));
  float ct = ScaleFloatDown256(static_cast<float>(s->Clip[1]));
  float cr = ScaleFloatDown256(static_cast<float>(s->Clip[2]));
  float cb = ScaleFloatDown256(static_cast<float>(s->Clip[3]));
  // Boxes that only touch still count as overlapping. A NaN bound fails these tests and the inside
  // test below, so it ends up as 2 and is clipped.
  if (left > cr || top > cb || cl > right || ct > bottom) return 1;
  // The byte budget from the box's pixels (fmax and fmin take the clip's side
  // of a NaN bound).
  double columns = std::floor(double(std::fmin(right, cr))) - std::floor(double(std::fmax(left, cl))) + 1;
  // Rows are counted inclusively: a box from 10.2 to 12.7 covers 12 - 10 + 1 = 3.
  double rows = std::floor(double(std::fmin(bottom, cb))) - std::floor(double(std::fmax(top, ct))) + 1;
  double budget = columns * rows * double(kStrokeBytesPerPixel);
  s->ByteBudget = budget > double(kStrokeByteFloor) ? static_cast<uint64_t>(budget) : kStrokeByteFloor;
  if (left >= cl && top >= ct && cr >= right && cb >= bottom) return 0;
  return 2;
}

// Reports success, so a flat or absent cap does not stop the stroke.
int DoNothingCap(StrokeSegment*, GeometryObject*, Stroker*, ConversionContext*) { return 1; }

// DashCount must be settled before this call, because the dashed or plain variants are picked once
// here. Returns 0 for a keyword code with no operation.
int InstallStrokeOperations(uint16_t clip_kind, int classification, const StrokePen* pen,
                            Stroker* s) {
  bool dashed = s->DashCount != 0;
  s->SegmentDirection = ComputeSegmentDirection;
  s->SegmentCorners = ComputeSegmentCorners;
  s->Reset = dashed ? ResetDashedSegments : ResetStrokeSegments;
  s->EmitSegment = dashed ? EmitDashedSegment : EmitSegmentQuad;
  if (clip_kind == CLIP_RECT) {
    // Only a stroke classified as inside may skip polygon clipping. A region clip takes the
    // clipping path even then, since the region can leave out parts of its own box.
    s->EmitPolygon = classification == 0 ? EmitPolygonInside : EmitPolygonRectClip;
    s->EmitRows = EmitRowsRect;
  } else {
    s->EmitPolygon = EmitPolygonRegionClip;
    s->EmitRows = EmitRowsRegionClip;
  }
  switch (pen->LineJoin) {
    case STROKE_KEYWORD_NONE:
    case LINE_MITER: s->Join = dashed ? DashedMiterJoin : MiterJoin; break;
    case LINE_ROUND: s->Join = dashed ? DashedRoundJoin : RoundJoin; break;
    case LINE_TRIANGLE: s->Join = dashed ? DashedTriangleJoin : TriangleJoin; break;
    case LINE_BEVEL: s->Join = dashed ? DashedBevelJoin : BevelJoin; break;
    default: return 0;
  }
  s->CurveJoin = dashed ? s->Join : RoundJoin;
  // Rows are plain and dashed, columns follow the numeric order of the cap keywords; a change to
  // those codes must be matched in both tables.
  static constexpr StrokeCapOp kEndCaps[2][5] = {
      {DoNothingCap, DoNothingCap, RoundEndCap, SquareEndCap, TriangleEndCap},
      {DoNothingCap, DoNothingCap, DashedRoundEndCap, DashedSquareEndCap, DashedTriangleEndCap},
  };
  static constexpr StrokeCapOp kStartCaps[2][5] = {
      {DoNothingCap, DoNothingCap, RoundStartCap, SquareStartCap, TriangleStartCap},
      {DoNothingCap, DoNothingCap, DashedRoundStartCap, DashedSquareStartCap,
       DashedTriangleStartCap},
  };
  // Must stay ahead of the table reads, which have no bounds check of their own.
  if (pen->EndLineCap > LINE_TRIANGLE || pen->StartLineCap > LINE_TRIANGLE) return 0;
  s->EndCapOp = kEndCaps[dashed][pen->EndLineCap];
  s->StartCapOp = kStartCaps[dashed][pen->StartLineCap];
  if (dashed) {
    switch (pen->DashCap) {
      case STROKE_KEYWORD_NONE:
      case LINE_FLAT: s->DashBoundary = DashBoundaryFlat; break;
      case LINE_ROUND:
      case LINE_TRIANGLE: s->DashBoundary = DashBoundaryRound; break;
      case LINE_SQUARE: s->DashBoundary = DashBoundarySquare; break;
      default: return 0;
    }
  }
  return 1;
}

// On failure the buffers already obtained stay in the stroker for DestroyStroker to free.
int AllocateStrokeBuffers(uint16_t clip_kind, Stroker* s, ConversionContext* ctx) {
  s->CurvePoints = HostAllocateArray<FloatPoint>(kCurvePoints, ctx);
  s->FlattenStack = HostAllocateArray<FloatPoint>(kFlattenStackPoints, ctx);
  // The extra point is for closing a polygon by repeating its first point after the last.
  s->FixedPoints = HostAllocateArray<FixedPoint>(kPolygonPoints + 1, ctx);
  if (!s->CurvePoints || !s->FlattenStack || !s->FixedPoints) return 0;
  if (clip_kind != CLIP_RECT) {
    // One row list of the page's height; EmitRowsRegionClip grows it when a
    // piece needs more.
    uint64_t rows = static_cast<uint64_t>(TruncToInt64(ctx->PageHeightDots > 0 ? ctx->PageHeightDots : 0));
    if (rows > 65535) rows = 65535;
    // A height of 1000 asks for 4012 bytes, which GrowStrokeBuffer rounds up to 4096.
    if (!GrowStrokeBuffer(&s->RowBuffer, &s->RowBufferSize, rows * 4 + 12, ctx)) return 0;
  }
  return 1;
}

int AllocatePenPolygonBuffers(Stroker* s, ConversionContext* ctx) {
  if (!s->PenPolygon) s->PenPolygon = HostAllocateArray<FloatPoint>(kPenPolygonPoints + 8, ctx);
  if (!s->PenScratch) s->PenScratch = HostAllocateArray<FloatPoint>(kPenPolygonPoints + 8, ctx);
  if (!s->PenPolygon || !s->PenScratch) return 0;
  s->PenCount = 0;
  return 1;
}

// Describes the pen as four cubic arcs in 13 control points, neighbours sharing their end points,
// running a, b, -a, -b. For an identity matrix and h = 10, a is (10, 0) and b is flipped to (0,
// -10), so the first arc is (10, 0), (10, -5.52), (5.52, -10), (0, -10).
int BuildPenPolygon(Stroker* s) {
  const AffineMatrix& m = s->Transform;
  float h = s->H;
  FloatPoint a = {h * m.m11, h * m.m12};
  FloatPoint b = {h * m.m21, h * m.m22};
  // Swapping and negating the half axes leaves the ellipse unchanged but fixes the walk: a points
  // towards positive x and b towards negative y.
  if (std::fabs(a.x) < std::fabs(b.x)) {
    FloatPoint t = a;
    a = b;
    b = t;
  }
  if (a.x < 0) a = {-a.x, -a.y};
  if (b.y > 0) b = {-b.x, -b.y};
  float r = std::fmax(std::fmax(std::fabs(a.x), std::fabs(a.y)),
                      std::fmax(std::fabs(b.x), std::fabs(b.y)));
  // A coordinate on the ellipse reaches at most the square root of 2 times r, so 1.5 covers it.
  s->PenBound = 1.5f * r;
  if (s->PenKind == PEN_ELLIPTICAL) s->PenBound *= std::sqrt(std::fabs(s->D));
  const float k = 0.5522848f;
  FloatPoint* c = s->PenControl;
  c[0] = a;
  c[1] = {a.x + k * b.x, a.y + k * b.y};
  c[2] = {b.x + k * a.x, b.y + k * a.y};
  c[3] = b;
  c[4] = {b.x - k * a.x, b.y - k * a.y};
  c[5] = {k * b.x - a.x, k * b.y - a.y};
  c[6] = {-a.x, -a.y};
  c[7] = {-a.x - k * b.x, -a.y - k * b.y};
  c[8] = {-b.x - k * a.x, -b.y - k * a.y};
  c[9] = {-b.x, -b.y};
  c[10] = {k * a.x - b.x, k * a.y - b.y};
  c[11] = {a.x - k * b.x, a.y - k * b.y};
  c[12] = a;
  return 1;
}

// Joins the four flattened arcs in PenScratch, then copies them to PenPolygon rotated to start at
// the top, as EmitPolygonInside expects for dots.
int FlattenPenOutline(Stroker* s) {
  FloatPoint* out = s->PenScratch;
  FloatPoint stack[kFlattenStackPoints];
  uint32_t written = 0;
  for (uint32_t arc = 0; arc < 4; ++arc) {
    const FloatPoint* q = s->PenControl + 3 * arc;
    // The arc's first point overwrites the previous arc's last (they are equal);
    // room is kept for the later arcs to fall back to one subdivision each.
    uint32_t base = written ? written - 1 : 0;
    uint32_t reserve = 2 * (3 - arc);
    FloatPoint* at = out + base;
    for (int i = 0; i < 4; ++i) at[i] = q[i];
    uint32_t n = 0;
    // This test also keeps the unsigned subtraction in the call from wrapping.
    if (kPenPolygonPoints > base + reserve + 3)
      n = FlattenCubicBezier(at, stack, 1.0f, kPenPolygonPoints - base - reserve);
    if (n == 0) {
      // The points are flattened in place, so the control points are restored before the fallback
      // uses them.
      for (int i = 0; i < 4; ++i) at[i] = q[i];
      n = SubdivideCubicBezier(at);
    }
    // The count includes the shared point: arcs of 9 and 9 points give 9, then 8 + 9 = 17.
    written = base + n;
  }
  // The polygon closes on its first point; drop the repeats at the end.
  while (written > 1 && out[written - 1].x == out[0].x && out[written - 1].y == out[0].y)
    --written;
  // Start at the topmost point.
  uint32_t top = 0;
  for (uint32_t i = 1; i < written; ++i)
    if (out[i].y < out[top].y) top = i;
  // On a flat top, moves along to the point nearest x = 0. Stopping at index 0 keeps the walk from
  // wrapping round.
  while (written > 1) {
    uint32_t next = (top + 1) % written;
    if (out[next].y == out[top].y && std::fabs(out[next].x) < std::fabs(out[top].x) &&
        next != 0)
      top = next;
    else
      break;
  }
  float lo = out[top].y, hi = out[top].y;
  for (uint32_t i = 0; i < written; ++i) {
    FloatPoint p = out[(top + i) % written];
    s->PenPolygon[i] = p;
    lo = std::fmin(lo, p.y);
    hi = std::fmax(hi, p.y);
  }
  // At least 1, because 0 means the outline has not been flattened yet.
  s->PenCount = written ? written : 1;
  if (!written) s->PenPolygon[0] = {0, 0};
  s->PenTop = lo;
  s->PenBottom = hi;
  // Twice the signed area, summed in double. The walk (10, 0), (0, -10), (-10, 0) gives negative
  // terms and so orientation -1; a zero area counts as 1.
  double area = 0;
  for (uint32_t i = 0; i < s->PenCount; ++i) {
    FloatPoint p = s->PenPolygon[i], q = s->PenPolygon[(i + 1) % s->PenCount];
    area += double(p.x) * q.y - double(q.x) * p.y;
  }
  s->PenOrientation = area < 0 ? -1 : 1;
  return 1;
}

// The control points are rebuilt only when the buffers are allocated here. A caller that allocates
// them itself has to call BuildPenPolygon too, as StrokePathWithPen does.
int EnsurePenPolygon(Stroker* s, ConversionContext* ctx) {
  if (!s->PenPolygon || !s->PenScratch) {
    if (!AllocatePenPolygonBuffers(s, ctx)) return 0;
    BuildPenPolygon(s);
  }
  if (s->PenCount == 0) FlattenPenOutline(s);
  return 1;
}

// For an elliptical pen this is the dot product in pen space times D squared. With A = 4, B = 9, K
// = 0 and D = 6, the vector (2, 0) against itself gives 36, its pen-space length being 1.
float PenDotProduct(FloatPoint a, FloatPoint b, const Stroker* s) {
  if (s->PenKind == PEN_CIRCULAR) return a.x * b.x + a.y * b.y;
  return a.x * s->B * b.x - (a.y * b.x + b.y * a.x) * s->K + a.y * s->A * b.y;
}

// Returns 1 when there is simply nothing to draw; 0 is kept for failures such as a refused
// allocation.
int StrokePathWithPen(const StrokePen* pen, GeometryObject* clip, GeometryObject* path,
                      ConversionContext* ctx) {
  if (!pen || !clip || !path) return 1;
  if (clip->Ops->GetClipKind && clip->Ops->GetClipKind(clip) == CLIP_EMPTY) return 1;
  if (path->Ops->GetPathItemCount(path) == 0) return 1;
  uint16_t clip_kind = clip->Ops->GetClipKind ? clip->Ops->GetClipKind(clip) : clip->ClipKind;
  Stroker* s = CreateStroker(ctx);
  if (!s) return 0;
  s->ClipGeometry = clip;
  s->PathGeometry = path;
  // Works on a copy, so repairing a degenerate matrix leaves the caller's pen untouched.
  s->Transform = pen->Transform;
  int result = 1;
  if (!ReadPenParameters(pen, s)) goto done;  // unusable transform: nothing to draw
  {
    // The enclosing braces end this variable's scope before the label, since C++ does not let a
    // goto jump past an initialisation into its scope.
    int classification = ClassifyStrokeBounds(s);
    if (classification == 1) goto done;
    if (!SetupDashPattern(pen, s, ctx)) {
      result = 0;
      goto done;
    }
    // A keyword code outside the tables draws nothing; the markup never makes one.
    if (!InstallStrokeOperations(clip_kind, classification, pen, s)) goto done;
  }
  if (!AllocateStrokeBuffers(clip_kind, s, ctx) || !AllocatePenPolygonBuffers(s, ctx)) {
    result = 0;
    goto done;
  }
  BuildPenPolygon(s);
  result = s->Methods->Run(s, ctx);
done:
  s->Methods->Destroy(s, ctx);
  return result;
}
