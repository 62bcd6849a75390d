// The Stroker record and the operations that the files of stroke/ share.
// Internal to stroke/ (tests may include it to drive single operations).
#pragma once

#include <cstdint>

#include "geometry/geometry.h"
#include "scan/scan.h"
#include "stroke/stroke.h"

struct Stroker;

// One segment of the walk. Corners: P0 + o, P0 - o, P1 - o, P1 + o.
struct StrokeSegment {
  FloatPoint P0, P1;
  FloatPoint d;       // P1 - P0
  FloatPoint u;       // d / L
  FloatPoint Corner[4];
  FloatPoint o;       // the offset vector the corners were made with
  float L;            // pen length (device length for a circular pen)
  uint32_t Flag;      // Drawn (previous record) or Recorded (first record)
  uint16_t AxisClass; // AXIS_GENERAL, AXIS_VERTICAL, AXIS_HORIZONTAL
};

enum SegmentAxisClass : uint16_t {
  AXIS_GENERAL = 0,
  AXIS_VERTICAL = 1,
  AXIS_HORIZONTAL = 2,  // also a segment of length 0
};

enum PenKind : uint32_t {
  PEN_CIRCULAR = 0,
  PEN_ELLIPTICAL = 1,
};

enum JoinMode : uint16_t {
  JOIN_PREVIOUS_CURRENT = 0,
  JOIN_CURRENT_FIRST = 1,   // closing join
  JOIN_PREVIOUS_FIRST = 2,
};

using StrokeResetOp = int (*)(Stroker* s);
using StrokeSegmentOp = int (*)(Stroker* s);
using StrokeEmitSegmentOp = int (*)(Stroker* s, ConversionContext* ctx);
using StrokeJoinOp = int (*)(uint16_t mode, GeometryObject* clip, Stroker* s,
                             ConversionContext* ctx);
using StrokeCapOp = int (*)(StrokeSegment* seg, GeometryObject* clip, Stroker* s,
                            ConversionContext* ctx);
using StrokePolygonOp = int (*)(GeometryObject* clip, Stroker* s, ConversionContext* ctx);
using StrokeRowsOp = int (*)(uint32_t count, int32_t first_row, int32_t last_row,
                             const FixedPoint* points, GeometryObject* clip, Stroker* s,
                             ConversionContext* ctx);
using StrokeBoundaryOp = int (*)(double distance, Stroker* s);

inline constexpr uint32_t kPenPolygonPoints = 510;      // 4080 bytes
inline constexpr uint32_t kCurvePoints = 16384;         // 0x20000 bytes
inline constexpr uint32_t kPolygonPoints = kPenPolygonPoints + 8;  // largest piece + closing

struct StrokerMethods {
  int (*Run)(Stroker* s, ConversionContext* ctx);
  void* (*BeginRecord)(uint32_t size, ConversionContext* ctx);
  void* (*ExtendRecord)(void* payload, uint32_t size, ConversionContext* ctx);
  int (*TrimRecord)(uint32_t n, ConversionContext* ctx);
  int (*DiscardRecord)(ConversionContext* ctx);
  int (*Destroy)(Stroker* s, ConversionContext* ctx);
};

struct Stroker {
  StrokeSegment Current, Previous, First;

  // Pen form.
  uint32_t PenKind;
  float A, B, K, D;
  float Af, Bf, Kf, D2f;  // scaled by f (circular pen: s*f, s*f, 0, D*D*f)
  float SqrtA, SqrtB;     // circular pen: both s
  float HalfWidth;        // w = |D|*h (circular pen: s*h)
  float Scale;            // s of a circular pen, 1 otherwise
  float H, F;             // h = t/2; f = h when D >= 0, else -h
  float Sigma;            // +1 when D >= 0, else -1

  float Tolerance;
  float MiterLimitHalfSquare;
  float MiterLimit;
  float Thickness;
  AffineMatrix Transform;
  uint16_t RectHint;

  // Dash state; lengths in the pen length unit, kept in double.
  double* DashValues;  // owned copy, scaled; DashCount values, then their running sums
  double* DashSums;    // DashCount + 1: DashSums[k] = the first k values added in order
  uint32_t DashCount;
  double DashOffset;   // scaled, reduced modulo the period
  double DashPeriod;   // length after which the pattern repeats with the same state
  double DashGapMin, DashGapMax;  // the shortest and the longest gap of the pattern
  // A pattern of many values: the gaps of one cycle in a max tree (null
  // otherwise), DashTreeLeaves leaves, so that a run over gaps drawn over is
  // passed to its end at once (dashes.cpp).
  double* DashGapTree;
  uint64_t DashTreeLeaves;
  uint64_t DashSteps;  // pattern values walked (the tests bound it)
  double Remaining;    // r
  uint32_t NextIndex;  // i
  uint16_t On, StartOn;  // 0xFFFF on, 0 off
  double ResetRemaining;  // r, i and on at the offset (every subpath starts there)
  uint32_t ResetIndex;
  uint16_t ResetOn;
  FloatPoint StartCentre, StartPlus, StartMinus;       // where the current dash began
  FloatPoint BoundaryPlus, BoundaryMinus, BoundaryCentre, EndCentre;
  // Base of the dash walk along the current segment (see dashes.cpp).
  double BaseX, BaseY;

  // Polygon handed to the polygon emitter (count 1: the pen at that point).
  uint32_t PolygonCount;
  const FloatPoint* PolygonPoints;

  // Pen outline.
  float PenBound;
  FloatPoint PenControl[13];
  FloatPoint* PenPolygon;  // owned, kPenPolygonPoints
  FloatPoint* PenScratch;  // owned, kPenPolygonPoints + 8
  uint32_t PenCount;       // 0: not built
  float PenTop, PenBottom;
  int32_t PenOrientation;  // +1 or -1: the turn of the pen polygon's vertex order

  // Work buffers (owned).
  FloatPoint* CurvePoints;    // kCurvePoints
  FloatPoint* FlattenStack;   // kFlattenStackPoints
  FixedPoint* FixedPoints;    // kPolygonPoints + 1
  FixedPoint* ClippedPoints;  // grown by the clippers
  uint32_t ClippedCapacity;
  FixedPoint* RotatedPoints;  // grown with ClippedPoints
  uint32_t RotatedCapacity;
  uint8_t* RowBuffer;         // region clips: one RowSpanList
  uint32_t RowBufferSize;
  uint8_t* RegionBuffer;      // region clips: the piece cut by the region
  uint32_t RegionBufferSize;

  int32_t Clip[4];  // 24.8: left, top, right, bottom (inclusive)
  // Record bytes (headers included) the stroke may still write and has
  // written; the budget is unbounded until ClassifyStrokeBounds sets it.
  uint64_t ByteBudget;
  uint64_t BytesWritten;
  GeometryObject* ClipGeometry;  // not owned
  GeometryObject* PathGeometry;  // not owned

  uint32_t StartCap, DashCap, EndCap, LineJoin;

  // Operation slots.
  StrokeResetOp Reset;
  StrokeSegmentOp SegmentDirection;
  StrokeSegmentOp SegmentCorners;
  StrokeEmitSegmentOp EmitSegment;
  StrokeJoinOp Join;
  StrokeJoinOp CurveJoin;
  StrokeCapOp EndCapOp;
  StrokeCapOp StartCapOp;
  StrokePolygonOp EmitPolygon;
  StrokeRowsOp EmitRows;
  StrokeBoundaryOp DashBoundary;

  const StrokerMethods* Methods;
};

static_assert(std::is_trivially_copyable_v<Stroker>);

// pen.cpp
Stroker* CreateStroker(ConversionContext* ctx);
int DestroyStroker(Stroker* s, ConversionContext* ctx);
[[nodiscard]] int ReadPenParameters(const StrokePen* pen, Stroker* s);
[[nodiscard]] int PreparePenShape(AffineMatrix* m, float thickness, Stroker* s);
float ComputeStrokeTolerance(float thickness, float scale, const AffineMatrix* m);
[[nodiscard]] int ClassifyStrokeBounds(Stroker* s);
[[nodiscard]] int InstallStrokeOperations(uint16_t clip_kind, int classification, const StrokePen* pen,
                            Stroker* s);
[[nodiscard]] int AllocateStrokeBuffers(uint16_t clip_kind, Stroker* s, ConversionContext* ctx);
[[nodiscard]] int AllocatePenPolygonBuffers(Stroker* s, ConversionContext* ctx);
int BuildPenPolygon(Stroker* s);
int FlattenPenOutline(Stroker* s);
float PenDotProduct(FloatPoint a, FloatPoint b, const Stroker* s);
int DoNothingCap(StrokeSegment* seg, GeometryObject* clip, Stroker* s, ConversionContext* ctx);

// dashes.cpp
[[nodiscard]] int SetupDashPattern(const StrokePen* pen, Stroker* s, ConversionContext* ctx);
int ResetDashPattern(Stroker* s);
int ResetDashedSegments(Stroker* s);
[[nodiscard]] int EmitDashedSegment(Stroker* s, ConversionContext* ctx);
[[nodiscard]] int DashBoundaryFlat(double x, Stroker* s);
[[nodiscard]] int DashBoundaryRound(double x, Stroker* s);
[[nodiscard]] int DashBoundarySquare(double x, Stroker* s);
[[nodiscard]] int DashedMiterJoin(uint16_t mode, GeometryObject* clip, Stroker* s, ConversionContext* ctx);
[[nodiscard]] int DashedRoundJoin(uint16_t mode, GeometryObject* clip, Stroker* s, ConversionContext* ctx);
[[nodiscard]] int DashedBevelJoin(uint16_t mode, GeometryObject* clip, Stroker* s, ConversionContext* ctx);
[[nodiscard]] int DashedTriangleJoin(uint16_t mode, GeometryObject* clip, Stroker* s, ConversionContext* ctx);
[[nodiscard]] int DashedRoundEndCap(StrokeSegment* seg, GeometryObject* clip, Stroker* s,
                      ConversionContext* ctx);
[[nodiscard]] int DashedSquareEndCap(StrokeSegment* seg, GeometryObject* clip, Stroker* s,
                       ConversionContext* ctx);
[[nodiscard]] int DashedTriangleEndCap(StrokeSegment* seg, GeometryObject* clip, Stroker* s,
                         ConversionContext* ctx);
[[nodiscard]] int DashedRoundStartCap(StrokeSegment* seg, GeometryObject* clip, Stroker* s,
                        ConversionContext* ctx);
[[nodiscard]] int DashedSquareStartCap(StrokeSegment* seg, GeometryObject* clip, Stroker* s,
                         ConversionContext* ctx);
[[nodiscard]] int DashedTriangleStartCap(StrokeSegment* seg, GeometryObject* clip, Stroker* s,
                           ConversionContext* ctx);

// segments.cpp
[[nodiscard]] int ComputeSegmentDirection(Stroker* s);
[[nodiscard]] int ComputeSegmentCorners(Stroker* s);
[[nodiscard]] int EmitSegmentQuad(Stroker* s, ConversionContext* ctx);
int ResetStrokeSegments(Stroker* s);
[[nodiscard]] int EmitPolygonInside(GeometryObject* clip, Stroker* s, ConversionContext* ctx);
[[nodiscard]] int EmitPolygonRectClip(GeometryObject* clip, Stroker* s, ConversionContext* ctx);
[[nodiscard]] int EmitPolygonRegionClip(GeometryObject* clip, Stroker* s, ConversionContext* ctx);
[[nodiscard]] int EmitRowsRect(uint32_t count, int32_t first_row, int32_t last_row,
                 const FixedPoint* points, GeometryObject* clip, Stroker* s,
                 ConversionContext* ctx);
// Replaces a work buffer (its contents are dropped) by one of at least
// `need` bytes in whole kilobytes, when it is missing or smaller; 0 when the
// allocation fails (the old buffer stays).
[[nodiscard]] int GrowStrokeBuffer(uint8_t** buffer, uint32_t* size, uint64_t need, ConversionContext* ctx);
[[nodiscard]] int EmitRowsRegionClip(uint32_t count, int32_t first_row, int32_t last_row,
                       const FixedPoint* points, GeometryObject* clip, Stroker* s,
                       ConversionContext* ctx);
// Hands `count` points to the polygon emitter with the given rectangle hint.
[[nodiscard]] int EmitStrokePolygon(const FloatPoint* points, uint32_t count, uint16_t hint, Stroker* s,
                      ConversionContext* ctx);
// Counts a record of `bytes` (header included) against the stroke's byte
// budget: 1 when it fits, 0 when it would pass the budget (nothing counted).
[[nodiscard]] int ChargeStrokeRecord(uint64_t bytes, Stroker* s);

// joins_caps.cpp
[[nodiscard]] int MiterJoin(uint16_t mode, GeometryObject* clip, Stroker* s, ConversionContext* ctx);
[[nodiscard]] int MiterJoinUnitLimit(uint16_t mode, GeometryObject* clip, Stroker* s, ConversionContext* ctx);
[[nodiscard]] int RoundJoin(uint16_t mode, GeometryObject* clip, Stroker* s, ConversionContext* ctx);
[[nodiscard]] int BevelJoin(uint16_t mode, GeometryObject* clip, Stroker* s, ConversionContext* ctx);
[[nodiscard]] int TriangleJoin(uint16_t mode, GeometryObject* clip, Stroker* s, ConversionContext* ctx);
[[nodiscard]] int RoundEndCap(StrokeSegment* seg, GeometryObject* clip, Stroker* s, ConversionContext* ctx);
[[nodiscard]] int SquareEndCap(StrokeSegment* seg, GeometryObject* clip, Stroker* s, ConversionContext* ctx);
[[nodiscard]] int TriangleEndCap(StrokeSegment* seg, GeometryObject* clip, Stroker* s, ConversionContext* ctx);
[[nodiscard]] int RoundStartCap(StrokeSegment* seg, GeometryObject* clip, Stroker* s, ConversionContext* ctx);
[[nodiscard]] int SquareStartCap(StrokeSegment* seg, GeometryObject* clip, Stroker* s,
                   ConversionContext* ctx);
[[nodiscard]] int TriangleStartCap(StrokeSegment* seg, GeometryObject* clip, Stroker* s,
                     ConversionContext* ctx);
// Round cap of a dash end or start at `centre` with corners plus/minus along
// direction u (forward: the cap bulges along +u, else along -u).
[[nodiscard]] int RoundCapAt(FloatPoint centre, FloatPoint plus, FloatPoint minus, FloatPoint u, int forward,
               Stroker* s, ConversionContext* ctx);
// The run of pen polygon vertices strictly between the directions a and b,
// walking the polygon in its own order from a to b. 1 with *first, *last
// (indices; last may be below first when the run wraps), 0 when none.
// orientation: +1 or -1, the sign of the pen polygon's turn from one vertex to
// the next (cross product).
[[nodiscard]] int FindPenArc(float x0, float y0, float x1, float y1, uint32_t* first, uint32_t* last,
               const FloatPoint* pen, uint32_t pen_count, int orientation);
[[nodiscard]] int EnsurePenPolygon(Stroker* s, ConversionContext* ctx);

// path_walk.cpp
[[nodiscard]] int StrokePathElements(Stroker* s, ConversionContext* ctx);
