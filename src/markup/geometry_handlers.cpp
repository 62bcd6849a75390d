// Geometry elements in element form: PathGeometry (Figures, FillRule,
// Transform and its Transform property), PathFigure and the four segment
// elements. They build figures in the current element's current geometry.
//
// For a Path's Data geometry (the fill side) a second geometry, the work
// geometry, carries what is to be stroked when it differs from what is
// filled: figures with IsFilled false and segments with IsStroked false.
// It starts as a copy of the Data geometry (moves become stroke starts) and
// from then on receives every figure start and stroked segment of the Path.
#include <cstring>

#include "geometry/geometry.h"
#include "markup/path_handlers.h"
#include "model/model.h"


namespace {

// FigureState values.
constexpr uint32_t kFigureStroked = 0;      // the stroke side has received a segment
constexpr uint32_t kFigureBreakFirst = 1;   // its first event was a stroke break
constexpr uint32_t kFigureStarted = 3;      // nothing since the figure start

// The geometries a figure or segment element writes to.
struct FigureTargets {
  GeometryObject* fill;   // g: the current geometry
  GeometryObject* work;   // w: the Path's work geometry, or null
  PathObject* path;       // the Path when g is its Data geometry, else null
};

int GetFigureTargets(FigureTargets* t, ConversionContext* ctx) {
  t->fill = ctx->Operations.GetCurrentGeometry(ctx);
  t->work = nullptr;
  t->path = nullptr;
  if (!t->fill) return 0;
  PathObject* o = CurrentPath(ctx);
  if (o && o->GeometrySelector == GEOMETRY_OWN) {
    t->path = o;
    o->GeometrySelector = GEOMETRY_WORK;
    t->work = o->Operations->GetPathGeometry(o);
    o->GeometrySelector = GEOMETRY_OWN;
  }
  return 1;
}

// Makes the work geometry when it is missing: a copy of what the Data
// geometry holds so far.
int EnsureWorkGeometry(FigureTargets* t, ConversionContext* ctx) {
  if (t->work) return 1;
  GeometryObject* w = ClonePathGeometry(t->fill, ctx);
  if (!w) return 0;
  PathObject* o = t->path;
  o->GeometrySelector = GEOMETRY_WORK;
  int ok = o->Operations->SetPathGeometry(o, w);
  o->GeometrySelector = GEOMETRY_OWN;
  if (!ok) {
    DestroyGeometry(w, ctx);
    return 0;
  }
  t->work = w;
  return 1;
}

bool FirstIsT(const char* value) { return value[0] == 't'; }

// A stroke break ends an unstroked segment on the stroke side.
int BreakStroke(GeometryObject* w, float x, float y, ConversionContext* ctx) {
  if (!w->Ops->AppendStrokeBreak(x, y, w, ctx)) return 0;
  w->FigureState = w->FigureState == kFigureStarted ? kFigureBreakFirst : kFigureStroked;
  return 1;
}

void MarkStroked(GeometryObject* side) {
  if (side->FigureState == kFigureStarted) side->FigureState = kFigureStroked;
}

// Appends one group of numbers (a segment piece) to g.
using AppendGroupFn = int (*)(const float* v, GeometryObject* g, ConversionContext* ctx);

int AppendLineGroup(const float* v, GeometryObject* g, ConversionContext* ctx) {
  return g->Ops->AppendLineTo(v[0], v[1], g, ctx);
}
int AppendCubicGroup(const float* v, GeometryObject* g, ConversionContext* ctx) {
  return g->Ops->AppendCubicTo(v[0], v[1], v[2], v[3], v[4], v[5], g, ctx);
}
int AppendQuadraticGroup(const float* v, GeometryObject* g, ConversionContext* ctx) {
  return g->Ops->AppendQuadraticTo(v[0], v[1], v[2], v[3], g, ctx);
}
// The arc group carries IsLargeArc and SweepDirection (v[5], v[6]): they
// were read into the current geometry, not into the work geometry.
int AppendArcGroup(const float* v, GeometryObject* g, ConversionContext* ctx) {
  const uint8_t large = v[5] != 0.0f ? 1 : 0, sweep = v[6] != 0.0f ? 1 : 0;
  return g->Ops->AppendEllipticalArc(v[0], v[1], v[2], v[3], v[4], large, sweep, 1, g, ctx);
}

// Sends the groups of a segment to the fill and stroke sides by the figure's
// IsFilled and the segment's IsStroked. NextGroup yields the groups (1 with
// a group, 0 at the end, -1 for a malformed one).
struct GroupSource {
  const char* cursor;  // remaining Points text (poly segments)
  int size;            // numbers per group
  int end_index;       // where the group's end point (x, y) stands
  const float* single; // the arc's one group, or null
  int taken;
};

int NextGroup(GroupSource* s, float* v) {
  if (s->single) {
    if (s->taken) return 0;
    s->taken = 1;
    std::memcpy(v, s->single, sizeof(float) * s->size);
    return 1;
  }
  if (!s->cursor) return 0;
  for (int i = 0; i < s->size; ++i)
    if (!ReadNextListNumber(&s->cursor, &v[i])) return -1;  // unreadable or incomplete
  return 1;
}

int RouteSegment(GroupSource* source, AppendGroupFn append, ConversionContext* ctx) {
  FigureTargets t;
  if (!GetFigureTargets(&t, ctx)) return 0;
  GeometryObject* g = t.fill;
  bool filled = true, stroked = true;
  if (t.path) {
    filled = g->IsFilled == 1;
    stroked = g->IsStroked == 1;
    if ((!filled || !stroked) && !EnsureWorkGeometry(&t, ctx)) return 0;
  }
  float v[7];
  int groups = 0;
  float end_x = 0.0f, end_y = 0.0f;
  for (;;) {
    int r = NextGroup(source, v);
    if (r < 0) return 0;
    if (r == 0) break;
    ++groups;
    end_x = v[source->end_index];
    end_y = v[source->end_index + 1];
    if (filled && !append(v, g, ctx)) return 0;
    if (t.work && stroked && !append(v, t.work, ctx)) return 0;
  }
  if (!t.path) return 1;
  if (!stroked) {
    // No end point without a group: the pen stays where it is.
    return groups ? BreakStroke(t.work, end_x, end_y, ctx) : 1;
  }
  MarkStroked(t.work ? t.work : g);
  return 1;
}

// The end of a poly segment: its Points text is released on every exit.
int EndPolySegment(int group_size, AppendGroupFn append, ConversionContext* ctx) {
  GeometryObject* g = ctx->Operations.GetCurrentGeometry(ctx);
  if (!g) return 0;
  char* text = const_cast<char*>(g->PendingPointsText);
  g->PendingPointsText = nullptr;
  GroupSource source = {text, group_size, group_size - 2, nullptr, 0};
  int ok = RouteSegment(&source, append, ctx);
  HostFreeBlock(text, ctx);
  return ok;
}

}  // namespace

int ReadPathGeometryAttribute(uint16_t id, const char* value, ConversionContext* ctx) {
  GeometryObject* g = ctx->Operations.GetCurrentGeometry(ctx);
  if (!g || !value) return 0;
  switch (id) {
    case kAttributeFigures: {
      char* copy = CopyAttributeText(value, ctx);
      if (!copy) return 0;
      int ok = 0;
      if (PathObject* p = CurrentPath(ctx)) {
        ok = p->GeometrySelector == GEOMETRY_OWN ? p->Operations->SetPathDataText(p, copy)
                                                 : p->Operations->SetPathClipText(p, copy);
      } else if (CanvasObject* c = CurrentCanvas(ctx)) {
        ok = c->Operations->SetCanvasClipText(c, copy);
      } else if (GlyphsObject* gl = CurrentGlyphs(ctx)) {
        ok = gl->Operations->SetGlyphsClipText(gl, copy);
      }
      if (!ok) HostFreeBlock(copy, ctx);
      return ok;
    }
    case kAttributeFillRule:
      if (std::strncmp(value, "EvenOdd", 7) == 0) {
        g->FillRule = FILL_EVENODD;
        return 1;
      }
      if (std::strncmp(value, "NonZero", 7) == 0) {
        g->FillRule = FILL_NONZERO;
        return 1;
      }
      return 0;
    case kAttributeTransform: {
      if (value[0] == '{') return ResolveIntoMatrixTarget(value, &g->Transform.m11, ctx);
      float m[6];
      if (!ReadNumbers(value, m, 6)) return 0;
      g->Transform = {m[0], m[1], m[2], m[3], m[4], m[5]};
      return 1;
    }
    default:
      return 1;
  }
}

int StartPathGeometryTransform(ConversionContext* ctx) {
  GeometryObject* g = ctx->Operations.GetCurrentGeometry(ctx);
  if (!g) return 0;
  ctx->MatrixTarget = &g->Transform.m11;
  return 1;
}

int StartPathFigure(ConversionContext* ctx) {
  GeometryObject* g = ctx->Operations.GetCurrentGeometry(ctx);
  if (!g) return 0;
  g->IsClosed = 0;
  g->IsFilled = 1;
  g->FigureState = kFigureStarted;
  return 1;
}

int ReadPathFigureAttribute(uint16_t id, const char* value, ConversionContext* ctx) {
  FigureTargets t;
  if (!GetFigureTargets(&t, ctx) || !value) return 0;
  GeometryObject* g = t.fill;
  switch (id) {
    case kAttributeIsClosed:
      g->IsClosed = FirstIsT(value);
      return 1;
    case kAttributeIsFilled:
      g->IsFilled = FirstIsT(value);
      return 1;
    case kAttributeStartPoint: {
      float p[2];
      if (!ReadNumbers(value, p, 2)) return 0;
      if (g->TransformComposed != 1) {
        // Figures are mapped by the geometry's own Transform, then to device space.
        AffineMatrix e;
        if (!ctx->Operations.GetCurrentElementTransform(&e, ctx)) return 0;
        MultiplyMatrixInPlace(&g->Transform, &e);
        g->TransformComposed = 1;
      }
      if (t.work) {
        GeometryObject* w = t.work;
        if (!w->Ops->AppendStrokeStart(p[0], p[1], w, ctx)) return 0;
        w->StartX = p[0];
        w->StartY = p[1];
        w->FigureState = kFigureStarted;
      }
      if (!g->Ops->AppendMoveTo(p[0], p[1], g, ctx)) return 0;
      g->StartX = p[0];
      g->StartY = p[1];
      g->FigureState = kFigureStarted;
      return 1;
    }
    default:
      return 1;
  }
}

int EndPathFigure(ConversionContext* ctx) {
  FigureTargets t;
  if (!GetFigureTargets(&t, ctx)) return 0;
  GeometryObject* g = t.fill;
  if (g->IsClosed != 1) return 1;
  if (!t.work) return g->Ops->CloseFigure(g, ctx);
  if (!g->Ops->CloseFigure(g, ctx)) return 0;
  GeometryObject* w = t.work;
  // A figure whose first segment alone was unstroked goes back to its start
  // with a line: a close would draw that first segment.
  if (w->FigureState == kFigureBreakFirst) return w->Ops->AppendLineTo(w->StartX, w->StartY, w, ctx);
  return w->Ops->CloseFigure(w, ctx);
}

int StartSegment(ConversionContext* ctx) {
  GeometryObject* g = ctx->Operations.GetCurrentGeometry(ctx);
  if (!g) return 0;
  g->IsStroked = 1;
  // An ArcSegment that omits a value uses these (the XPS defaults where
  // they exist: no rotation, small arc, counterclockwise).
  g->ArcPointX = g->ArcPointY = 0.0f;
  g->ArcWidth = g->ArcHeight = 0.0f;
  g->ArcRotation = 0.0f;
  g->ArcIsLargeArc = 0;
  g->ArcSweepDirection = 0;
  return 1;
}

int ReadPolySegmentAttribute(uint16_t id, const char* value, ConversionContext* ctx) {
  GeometryObject* g = ctx->Operations.GetCurrentGeometry(ctx);
  if (!g || !value) return 0;
  if (id == kAttributeIsStroked) {
    g->IsStroked = FirstIsT(value);
  } else if (id == kAttributePoints && value[0]) {
    char* copy = CopyAttributeText(value, ctx);
    if (!copy) return 0;
    HostFreeBlock(const_cast<char*>(g->PendingPointsText), ctx);  // a second Points replaces
    g->PendingPointsText = copy;
  }
  return 1;
}

int ReadArcSegmentAttribute(uint16_t id, const char* value, ConversionContext* ctx) {
  GeometryObject* g = ctx->Operations.GetCurrentGeometry(ctx);
  if (!g || !value) return 0;
  float v[2];
  switch (id) {
    case kAttributePoint:
      if (!ReadNumbers(value, v, 2)) return 0;
      g->ArcPointX = v[0];
      g->ArcPointY = v[1];
      return 1;
    case kAttributeSize:
      if (!ReadNumbers(value, v, 2)) return 0;
      g->ArcWidth = v[0];
      g->ArcHeight = v[1];
      return 1;
    case kAttributeRotationAngle:
      if (!ReadNumbers(value, v, 1)) return 0;
      g->ArcRotation = v[0];
      return 1;
    case kAttributeIsLargeArc:
      g->ArcIsLargeArc = FirstIsT(value);
      return 1;
    case kAttributeIsStroked:
      g->IsStroked = FirstIsT(value);
      return 1;
    case kAttributeSweepDirection:
      if (std::strncmp(value, "Clockwise", 9) == 0) {
        g->ArcSweepDirection = 1;
        return 1;
      }
      if (std::strncmp(value, "Counterclockwise", 16) == 0) {
        g->ArcSweepDirection = 0;
        return 1;
      }
      return 0;
    default:
      return 1;
  }
}

int EndArcSegment(ConversionContext* ctx) {
  GeometryObject* g = ctx->Operations.GetCurrentGeometry(ctx);
  if (!g) return 0;
  const float arc[7] = {g->ArcPointX,  g->ArcPointY,  g->ArcWidth,
                        g->ArcHeight,  g->ArcRotation, g->ArcIsLargeArc ? 1.0f : 0.0f,
                        g->ArcSweepDirection ? 1.0f : 0.0f};
  // The arc's end point is its Point: the first two numbers of the group.
  GroupSource source = {nullptr, 7, 0, arc, 0};
  return RouteSegment(&source, AppendArcGroup, ctx);
}

int EndPolyLineSegment(ConversionContext* ctx) { return EndPolySegment(2, AppendLineGroup, ctx); }
int EndPolyBezierSegment(ConversionContext* ctx) { return EndPolySegment(6, AppendCubicGroup, ctx); }
int EndPolyQuadraticBezierSegment(ConversionContext* ctx) {
  return EndPolySegment(4, AppendQuadraticGroup, ctx);
}
