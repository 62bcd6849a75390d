// geometry/ - matrices, angles and Bezier arithmetic, geometry objects and
// their chunked point store, the abbreviated path syntax (figure building) and
// elliptical arcs.
//
// geometry.h is the door of geometry/; other folders include this header and
// nothing else from here. Files:
//   matrix.cpp           AffineMatrix product and inverse, degree sines, exact
//                        float scaling, cubic flattening and subdivision
//   point_store.cpp      PointStore chunks, append with move merging, lookup,
//                        iteration, copies, bounds
//   geometry_object.cpp  constructors, destructors, path and clip operations,
//                        the two operation tables
//   figures.cpp          the figure-building operations
//   path_syntax.cpp      ParseAbbreviatedGeometry
//   arcs.cpp             AppendEllipticalArc
// Uses api/ (context.h: host memory, saturating conversions) and base/
// (ParseNextNumber).
#pragma once

#include <cstdint>

#include "api/context.h"

// ---------------------------------------------------------------------------
// Matrix, angle and Bezier arithmetic. All single precision; nothing here
// allocates.

// A point of the flattening functions, in the caller's units.
struct FloatPoint {
  float x, y;
};
static_assert(sizeof(FloatPoint) == 8);

inline constexpr AffineMatrix kIdentityMatrix = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

// out := a*b (a first, then b); out must differ from a and b. Returns out.
AffineMatrix* MultiplyMatrix(const AffineMatrix* a, const AffineMatrix* b, AffineMatrix* out);
// a := a*b; b may be a.
void MultiplyMatrixInPlace(AffineMatrix* a, const AffineMatrix* b);
// 1 and out := inverse of m; 0 (out untouched) when |det| is below the smallest
// normal float. Non-finite or subnormal results become 0.
[[nodiscard]] int InvertMatrix(const AffineMatrix* m, AffineMatrix* out);
// Maps (x, y) through m.
inline FloatPoint TransformPoint(const AffineMatrix* m, float x, float y) {
  return {m->m11 * x + m->m21 * y + m->dx, m->m12 * x + m->m22 * y + m->dy};
}

// sin(i degrees) for i = 0..359; entries 0, 90, 180, 270 are exact.
extern const float kDegreeSineTable[360];
float SinDegrees(float angle);
float CosDegrees(float angle);

// x*256 and x/256 by exponent arithmetic (exact for normal values).
float ScaleFloatUp256(float x);
float ScaleFloatDown256(float x);
// x/2 by exponent arithmetic; 0 for an infinity or NaN.
float HalveFloat(float x);

inline constexpr uint32_t kFlattenStackPoints = 64;  // 1 + 3 * 21 pending halves
inline constexpr uint32_t kFlattenCapacity = 16384;  // points, as the fill and path flatteners use

// points[0..3] hold P0..P3; the polyline (points[0] = P0, last = P3) replaces
// them. stack holds at least kFlattenStackPoints points. Returns the number of
// points, or 0 when capacity is too small or the curve needs more than 21
// pending halves (points[1..] are then undefined).
uint32_t FlattenCubicBezier(FloatPoint* points, FloatPoint* stack, float tolerance,
                            uint32_t capacity);
// One split at t = 1/2: points[1] := the curve point, points[2] := P3. Returns 3.
uint32_t SubdivideCubicBezier(FloatPoint* points);

// ---------------------------------------------------------------------------
// Path items and the point store.

enum PathItemKind : uint16_t {
  PATH_MOVE = 0,
  PATH_LINE = 1,
  PATH_CUBIC = 2,  // three consecutive items: control 1, control 2, end point
  PATH_CLOSE = 3,  // carries the figure's start point
  PATH_STROKE_START = 4,
  PATH_STROKE_BREAK = 5,
  PATH_ITEM_KIND_COUNT = 6,
};

// One point of a path in device pixels.
struct PathItem {
  float x, y;
  uint16_t kind;  // PathItemKind
};
static_assert(sizeof(PathItem) == 12, "two f32 and a u16, padded to 12 bytes");

inline constexpr uint32_t kPointChunkItems = 681;

struct PointChunk {
  PointChunk* Previous;
  PointChunk* Next;
  PathItem* LastSlot;  // &Items[680]
  PathItem Items[kPointChunkItems];
};

// A place in a store: the slot, its chunk and a count within the chunk.
struct PointPosition {
  PathItem* Item;
  PointChunk* Chunk;
  uint32_t Index;
};

struct PointCursor {
  // Write position: Item is the last written slot (null when the path is
  // empty), Index the number of slots used in Chunk.
  PointPosition Write;
  PointPosition Start;  // first slot of the first chunk (null before any chunk)
  PointPosition Home;   // always equal to Start
  PathItem* FigureStart;  // item that started the current figure, or null
  uint32_t Count;         // total items of the path
};

struct PointStore {
  PointChunk* FirstChunk;  // owned, linked through Next
  PointChunk* LastChunk;
  PointCursor* Cursor;  // owned
  float BoundsLeft, BoundsTop, BoundsRight, BoundsBottom;  // TransformRectangleBounds
  uint32_t BoundsValid;
  uint32_t ChunkCountMinusOne;  // 0xFFFFFFFF before the first chunk
  uint32_t ChunkBytes;
  PointPosition Iteration;  // Index = slots consumed in Iteration.Chunk
};

// Store-level operations (the geometry tables are built on these).
PointStore* CreatePointStore(ConversionContext* ctx);
void DestroyPointStore(PointStore* store, ConversionContext* ctx);
[[nodiscard]] int AddPointChunk(PointStore* store, ConversionContext* ctx);
// Appends one item as it is (no merging). 1 or 0.
[[nodiscard]] int AppendPathItem(const PathItem* item, PointStore* store, ConversionContext* ctx);
// Appends a PATH_MOVE, or stores it over a last item that is a PATH_MOVE; the
// figure start becomes the written item.
[[nodiscard]] int AppendMoveItem(const PathItem* item, PointStore* store, ConversionContext* ctx);
// AppendMoveItem for a PATH_MOVE, AppendPathItem for any other kind.
[[nodiscard]] int AppendMergedItem(const PathItem* item, PointStore* store, ConversionContext* ctx);
void ResetPointStore(PointStore* store);
// A walk over the chunks from a position: the item at (*chunk, *index), the
// position then moved past it (into the next chunk after the last slot).
// Null when the walk has run past the last chunk.
inline PathItem* NextChunkItem(PointChunk** chunk, uint32_t* index) {
  if (*index == kPointChunkItems) {
    *chunk = *chunk ? (*chunk)->Next : nullptr;
    *index = 0;
  }
  return *chunk ? &(*chunk)->Items[(*index)++] : nullptr;
}
// Copies `count_minus_one + 1` items from `from` (a position of another store),
// merging moves; a count_minus_one of 0xFFFFFFFF (a count of 0) copies nothing.
[[nodiscard]] int CopyPathItems(PointPosition from, uint32_t count_minus_one, PointStore* destination,
                  ConversionContext* ctx);
// The same, storing each PATH_MOVE as PATH_STROKE_START.
[[nodiscard]] int CopyPathItemsAsStrokeStarts(PointPosition from, uint32_t count_minus_one,
                                PointStore* destination, ConversionContext* ctx);
// min/max over all items, leaving out a last PATH_MOVE; 0 for an empty path.
[[nodiscard]] int ComputeItemBounds(const PointStore* store, float* left, float* top, float* right,
                      float* bottom);
// Maps the box (left, top, right, bottom) back through the inverse of m into out.
// 0 (out untouched) for a singular m.
[[nodiscard]] int InverseTransformBox(const float* box, const AffineMatrix* m, float* out);

// Lookup in a store (null outside the path).
PathItem* StoreLastItem(const PointStore* store);
PathItem* StoreItemBack(const PointStore* store, uint32_t back);
PathItem* StoreItemAt(const PointStore* store, uint32_t index);

// ---------------------------------------------------------------------------
// Geometry objects.

enum ClipKind : uint16_t {
  CLIP_RECT = 0,
  CLIP_REGION_NONZERO = 2,
  CLIP_REGION_EVENODD = 3,
  CLIP_REGION_INTERSECTED = 4,
  CLIP_EMPTY = 65535,
};

enum FillRuleKind : uint32_t {
  FILL_EVENODD = 0,
  FILL_NONZERO = 1,
};

struct GeometryOperations;

// A geometry with its transform, figure flags, fill rule, path and (element
// variant) clip state. Created by the constructors below, destroyed through
// Ops->Destroy.
struct GeometryObject {
  PointStore* Store;       // owned
  AffineMatrix Transform;  // applied by the figure-building operations
  uint8_t TransformComposed;
  uint8_t IsClosed;
  uint32_t FillRule;  // FillRuleKind
  uint8_t IsFilled;
  uint8_t IsStroked;
  uint32_t FigureState;
  float StartX, StartY;  // PathFigure StartPoint; the parser's current point
  const char* PendingPointsText;  // path variant; owned, set by the segment handlers
  float ArcPointX, ArcPointY;
  float ArcWidth, ArcHeight;
  float ArcRotation;  // degrees
  uint8_t ArcIsLargeArc;
  uint8_t ArcSweepDirection;  // 1 Clockwise
  // Clip state (element variant).
  PointStore* ClipPath;  // owned, or null
  uint16_t ClipKind;     // ClipKind
  int32_t ClipLeft, ClipTop, ClipRight, ClipBottom;  // 24.8; right/bottom inclusive
  uint8_t* ClipRegion;  // SpanRegion bytes, or null; owned, or shared when ClipRegionShares is set
  uint32_t ClipRegionSize;
  // How many geometries hold ClipRegion (an inherited region is shared, not
  // copied; it is never changed in place, only replaced). Null: owned alone.
  mutable uint32_t* ClipRegionShares;
  uint16_t RegionMaxSpans;
  const GeometryOperations* Ops;  // one of the constexpr tables
};

// The operation table, in table order. Figure-building operations return 1 or
// 0; entries marked (P) are null in the element variant, (E) null in the path
// variant.
struct GeometryOperations {
  int (*AppendMoveTo)(float x, float y, GeometryObject* g, ConversionContext* ctx);
  int (*AppendRelativeMoveTo)(float dx, float dy, GeometryObject* g, ConversionContext* ctx);
  int (*AppendLineTo)(float x, float y, GeometryObject* g, ConversionContext* ctx);
  int (*AppendRelativeLineTo)(float dx, float dy, GeometryObject* g, ConversionContext* ctx);
  int (*AppendVerticalLineTo)(float y, GeometryObject* g, ConversionContext* ctx);
  int (*AppendHorizontalLineTo)(float x, GeometryObject* g, ConversionContext* ctx);
  int (*AppendEllipticalArc)(float x, float y, float rx, float ry, float angle,
                             uint8_t is_large_arc, uint8_t sweep, uint8_t absolute,
                             GeometryObject* g, ConversionContext* ctx);
  int (*AppendCubicTo)(float x1, float y1, float x2, float y2, float x, float y,
                       GeometryObject* g, ConversionContext* ctx);
  int (*AppendRelativeCubicTo)(float dx1, float dy1, float dx2, float dy2, float dx, float dy,
                               GeometryObject* g, ConversionContext* ctx);
  int (*AppendQuadraticTo)(float x1, float y1, float x, float y, GeometryObject* g,
                           ConversionContext* ctx);
  int (*AppendRelativeQuadraticTo)(float dx1, float dy1, float dx, float dy, GeometryObject* g,
                                   ConversionContext* ctx);
  int (*AppendSmoothCubicTo)(uint8_t reflect, float x2, float y2, float x, float y,
                             GeometryObject* g, ConversionContext* ctx);
  int (*AppendRelativeSmoothCubicTo)(uint8_t reflect, float dx2, float dy2, float dx, float dy,
                                     GeometryObject* g, ConversionContext* ctx);
  int (*CloseFigure)(GeometryObject* g, ConversionContext* ctx);
  int (*ParseAbbreviatedGeometry)(const char* text, GeometryObject* g, ConversionContext* ctx);
  int (*AppendStrokeStart)(float x, float y, GeometryObject* g, ConversionContext* ctx);   // (P)
  int (*AppendStrokeBreak)(float x, float y, GeometryObject* g, ConversionContext* ctx);   // (P)

  int (*RewindPointStore)(GeometryObject* g);
  uint32_t (*GetPathItemCount)(GeometryObject* g);
  PathItem* (*GetLastPathItem)(GeometryObject* g);
  PathItem* (*GetFigureStartItem)(GeometryObject* g);
  // AppendGeometryItem (element) or AppendPathItemClosing (path).
  int (*AppendItem)(uint8_t kind, const float* point, GeometryObject* g, ConversionContext* ctx);
  int (*ReversePath)(GeometryObject* g, ConversionContext* ctx);
  int (*FlattenPath)(float tolerance, GeometryObject* g, ConversionContext* ctx);
  // Iteration: NextPathItem returns null only for an empty path; callers take
  // exactly GetPathItemCount items.
  void (*BeginPathIteration)(GeometryObject* g);
  PathItem* (*NextPathItem)(GeometryObject* g);
  PathItem* (*GetPathItemAt)(uint32_t index, GeometryObject* g);
  PathItem* (*GetPathItemBack)(uint32_t back, GeometryObject* g);  // 0 = the last item
  uint32_t (*CountFigures)(uint32_t* figures, uint32_t* second, uint32_t* largest,
                           GeometryObject* g);
  int (*ReleaseSpareChunks)(GeometryObject* g, ConversionContext* ctx);
  GeometryObject* (*TransformRectangleBounds)(float left, float top, float right, float bottom,
                                              GeometryObject* g);
  float* (*GetUntransformedBounds)(float* box, GeometryObject* g);
  int (*GetPathBoundsBox)(float* left, float* top, float* right, float* bottom,
                          GeometryObject* g);

  int (*SelectClipPathIteration)(GeometryObject* g);             // (E)
  int (*SetClipFromPath)(GeometryObject* g, ConversionContext* ctx);  // (E)
  // Both return the four values ORed together, or -1 when all are 0. (E)
  int32_t (*SetClipRectangle)(int32_t left, int32_t top, int32_t right, int32_t bottom,
                              GeometryObject* g, ConversionContext* ctx);
  // Takes ownership of region (freed with the object or the next clip change).
  int32_t (*SetClipRuns)(uint16_t kind, uint16_t max_spans, uint8_t* region, uint32_t size,
                         int32_t left, int32_t top, int32_t right, int32_t bottom,
                         GeometryObject* g, ConversionContext* ctx);
  uint16_t (*GetClipKind)(GeometryObject* g);  // (E)

  // DestroyElementGeometry or DestroyPathGeometry; 1.
  int (*Destroy)(GeometryObject* g, ConversionContext* ctx);
};

extern const GeometryOperations kElementGeometryOperations;
extern const GeometryOperations kElementClipPathOperations;  // after SelectClipPathIteration
extern const GeometryOperations kPathGeometryOperations;

// Constructors; null when an allocation fails.
GeometryObject* CreatePageGeometry(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                   ConversionContext* ctx);
GeometryObject* CreateInheritedGeometry(const GeometryObject* parent, ConversionContext* ctx);
GeometryObject* CreatePathGeometry(ConversionContext* ctx);
GeometryObject* ClonePathGeometry(const GeometryObject* source, ConversionContext* ctx);
// 1; a null geometry is accepted. A path geometry frees its pending Points text.
int DestroyElementGeometry(GeometryObject* g, ConversionContext* ctx);
int DestroyPathGeometry(GeometryObject* g, ConversionContext* ctx);
// Destroys through the object's own table; a null geometry gives 1.
inline int DestroyGeometry(GeometryObject* g, ConversionContext* ctx) {
  return g ? g->Ops->Destroy(g, ctx) : 1;
}

// The figure-building operations (the tables point at these).
[[nodiscard]] int AppendMoveTo(float x, float y, GeometryObject* g, ConversionContext* ctx);
[[nodiscard]] int AppendRelativeMoveTo(float dx, float dy, GeometryObject* g, ConversionContext* ctx);
[[nodiscard]] int AppendLineTo(float x, float y, GeometryObject* g, ConversionContext* ctx);
[[nodiscard]] int AppendRelativeLineTo(float dx, float dy, GeometryObject* g, ConversionContext* ctx);
[[nodiscard]] int AppendVerticalLineTo(float y, GeometryObject* g, ConversionContext* ctx);
[[nodiscard]] int AppendHorizontalLineTo(float x, GeometryObject* g, ConversionContext* ctx);
[[nodiscard]] int AppendEllipticalArc(float x, float y, float rx, float ry, float angle, uint8_t is_large_arc,
                        uint8_t sweep, uint8_t absolute, GeometryObject* g,
                        ConversionContext* ctx);
[[nodiscard]] int AppendCubicTo(float x1, float y1, float x2, float y2, float x, float y, GeometryObject* g,
                  ConversionContext* ctx);
[[nodiscard]] int AppendRelativeCubicTo(float dx1, float dy1, float dx2, float dy2, float dx, float dy,
                          GeometryObject* g, ConversionContext* ctx);
[[nodiscard]] int AppendQuadraticTo(float x1, float y1, float x, float y, GeometryObject* g,
                      ConversionContext* ctx);
[[nodiscard]] int AppendRelativeQuadraticTo(float dx1, float dy1, float dx, float dy, GeometryObject* g,
                              ConversionContext* ctx);
[[nodiscard]] int AppendSmoothCubicTo(uint8_t reflect, float x2, float y2, float x, float y, GeometryObject* g,
                        ConversionContext* ctx);
[[nodiscard]] int AppendRelativeSmoothCubicTo(uint8_t reflect, float dx2, float dy2, float dx, float dy,
                                GeometryObject* g, ConversionContext* ctx);
[[nodiscard]] int CloseFigure(GeometryObject* g, ConversionContext* ctx);
// Parses abbreviated geometry text (Data, Clip, Figures) into g; a null text
// gives 1. Items appended before a failure stay.
[[nodiscard]] int ParseAbbreviatedGeometry(const char* text, GeometryObject* g, ConversionContext* ctx);
[[nodiscard]] int AppendStrokeStart(float x, float y, GeometryObject* g, ConversionContext* ctx);
[[nodiscard]] int AppendStrokeBreak(float x, float y, GeometryObject* g, ConversionContext* ctx);
