// Gradients: colour ramps from gradient stops, the linear gradient (a one-row
// ramp placed as a tile along the axis), the radial gradient (a ring raster
// in circle space) and the painters and opacity masks built on them.
//
// Included from the brush/ door. Files: gradient_ramps.cpp (stop conversion,
// the stops for parameters 0 and 1, the ramp builders), linear_gradient.cpp
// (axis measurement, stop trimming, the ramp tile), radial_gradient.cpp (circle
// space, ring spans and fills, the ring raster), gradient_painters.cpp (fill
// and stroke painters, mask stop conversion, the two gradient masks).
//
// Stops are passed as an array with its count; operations that shorten the
// list take the count's address. Formats are OutputColorFormat values.
#pragma once

#include <cstdint>

#include "api/context.h"

struct GradientStop;
struct ColorConverter;
union ColorChannels;
struct GeometryObject;

// ---------------------------------------------------------------------------
// Ramps and stop conversion (gradient_ramps.cpp).

// Channels a stop holds in `format` (1, 3 -> 3; 2, 4, 7 -> 4; 5 -> 5; 8, 16
// -> 1; 9 -> 2); 0 for a format without a channel count.
uint32_t GradientChannelCount(uint32_t format);
// 1 for the formats whose channels are f32 (3 and 4).
bool IsFloatStopFormat(uint32_t format);

// The colour at x between stops a and b in `format`, channel by channel:
// bytes interpolated in single precision and truncated, or f32 values.
ColorChannels InterpolateStop(const GradientStop& a, const GradientStop& b, float x,
                              uint32_t format);
// Converts the colour of every stop to `format` in place (its kind becomes
// the format). 0 when a stop cannot be converted (no colour, an unsupported
// pair, colour matching failing) or the converter cannot be made.
int ConvertStopColours(uint32_t format, GradientStop* stops, uint32_t count,
                       ConversionContext* ctx);
// Converts every stop to `format` and cuts the list to the parameter range
// 0..1 (the boundary stops take the interpolated colours; the count may
// become 1). A single stop is left as it is. 0 when a stop's colour cannot be
// converted (no colour, an unsupported pair, colour matching failing), the
// converter cannot be made, or the format has no channel count.
int ConvertGradientStops(uint32_t format, GradientStop* stops, uint32_t* count,
                         ConversionContext* ctx);
// The stop whose colour holds at parameter 0 / 1. count >= 1.
uint32_t FindStopForZero(const GradientStop* stops, uint32_t count);
uint32_t FindStopForOne(const GradientStop* stops, uint32_t count);

// Fills n entries (n a whole number >= 1) of w bytes from stops in a byte
// format. Never writes past entry n - 1. 1, or 0 when the segments had
// already filled the ramp before the final fill.
int BuildGradientRamp(uint8_t* ramp, float n, uint32_t w, const GradientStop* stops,
                      uint32_t count);
// The same from stops in format 3 or 4, each written colour converted by the
// opened converter (stop format to ramp format); the stops are not changed.
void BuildGradientRampFloat(uint8_t* ramp, float n, uint32_t w, const GradientStop* stops,
                            uint32_t count, ColorConverter* cv);

// ---------------------------------------------------------------------------
// Linear gradient (linear_gradient.cpp).

enum LinearAxisVerdict : uint32_t {
  AXIS_BEYOND_BOTH = 0,   // the box reaches past both ends
  AXIS_AFTER_END = 1,     // wholly past the end, or the axis collapses on the device
  AXIS_BEFORE_START = 2,  // wholly before the start
  AXIS_BEYOND_END = 3,    // reaches past the end only
  AXIS_BEFORE_ONLY = 4,   // reaches before the start only
  AXIS_INSIDE = 5,        // wholly within the range
};

// Which parameters of 0..1 the device box (x0, y0, x1, y1) sees through the
// brush-to-device transform m: s how far it reaches past the range on its
// longer side, [p, q] the visible range (0, 1 when the transform does not keep
// the axes' lengths equal).
uint32_t ComputeLinearGradientAxis(const float start[2], const float end[2], const AffineMatrix* m,
                                   const float box[4], float* s, float* p, float* q);
// Cuts the stops (in `format`) to the range [p, q], rescaled to 0..1, and
// moves start and end to the points of p and q. 1; 0 for a format whose
// stops cannot be interpolated (6, 10-15, none).
int TrimGradientStops(uint32_t format, float p, float q, float start[2], float end[2],
                      GradientStop* stops, uint32_t count, uint32_t format_index);

// The ramp tile of a linear gradient before placement.
struct LinearGradientTile {
  uint8_t* Ramp;          // owned (host memory), Entries x EntryBytes
  uint32_t Entries;       // N: the ramp and both pads
  uint32_t RampEntries;   // n
  uint32_t PadEntries;    // pad on each side (Pad only)
  uint32_t EntryBytes;    // w
  float Viewbox[4];
  float Viewport[4];
  AffineMatrix Transform;  // tile to device
  uint32_t TileMode;       // TILE_TILE, or TILE_FLIP_X for Reflect
};

// Builds the ramp (ramp format; stops in stop format) and its placement. 0
// for an unknown ramp format or spread method, an axis longer than 1e9 brush
// units, a tile above kMaxLinearRampEntries, an allocation or converter
// failure (nothing is left allocated).
int BuildLinearGradientTile(const float start[2], const float end[2], uint32_t ramp_format,
                            uint32_t stop_format, uint32_t spread, const GradientStop* stops,
                            uint32_t count, float resolution, const AffineMatrix* element,
                            const AffineMatrix* brush_transform, float s,
                            LinearGradientTile* out, ConversionContext* ctx);
void ReleaseLinearGradientTile(LinearGradientTile* tile, ConversionContext* ctx);
enum LinearResult : int {
  LINEAR_FAILED = 0,
  LINEAR_RECORDED = 1,
  LINEAR_NOTHING_RECORDED = 2,  // placed, but the placement recorded nothing
};

// The ramp tile placed through PaintTransformedRaster with the element's clip.
int RasterizeLinearGradient(const float start[2], const float end[2], uint32_t ramp_format,
                            uint32_t output_format, uint32_t stop_format, uint32_t spread,
                            const GradientStop* stops, uint32_t count, float resolution,
                            const AffineMatrix* element, const AffineMatrix* brush_transform,
                            float s, ConversionContext* ctx);

// A raster row is at most this many samples wide when placed.
inline constexpr uint32_t kMaxLinearRampEntries = 32000;

// ---------------------------------------------------------------------------
// Radial gradient (radial_gradient.cpp).

struct SpanPair {
  uint32_t x0, x1;  // columns x0 <= u < x1; empty when equal
};

// One disc of the ring painting: a span per raster row.
struct DiscSpans {
  SpanPair* Spans;   // one per raster row; not owned
  uint32_t FirstRow;  // rows FirstRow <= v < EndRow are valid
  uint32_t EndRow;
  uint8_t Colour[8];  // byte p: the value of plane p
};

enum RadialResult : int {
  RADIAL_FAILED = 0,
  RADIAL_PAINTED = 1,
  RADIAL_ONE_COLOUR = 2,  // a radius collapsed: nothing drawn, paint the stop for 1
  RADIAL_NOTHING_RECORDED = 3,  // placed, but the placement recorded nothing
};

struct RadialGradientInput {
  float Center[2];
  float Origin[2];
  float Radii[2];
  uint32_t RasterFormat;  // ramp and raster
  uint32_t StopFormat;
  uint32_t Spread;
  const GradientStop* Stops;
  uint32_t StopCount;
  float Resolution;
  AffineMatrix Element;
  AffineMatrix BrushTransform;
  float Box[4];                 // device pixels
  const int32_t* ClipBox;       // 24.8 left, top, right, bottom; null for none
};

// The ring raster and its placement.
struct RadialGradientRaster {
  uint8_t* Pixels;  // owned (host memory); rows of Planes planes of Width bytes
  uint32_t Width, Height, Planes;
  int32_t FirstColumn, FirstRow;  // circle-space point of pixel (0, 0)
  float Resolution;
  float Viewbox[4];
  float Viewport[4];
  AffineMatrix Transform;  // circle space to device
  uint32_t RampLength;     // L
  uint64_t Rings;          // circles painted
};

// A raster above 512 MiB is built for the part of the box inside the clip
// box only; one that is still larger fails.
inline constexpr uint64_t kMaxRadialRasterBytes = 512ull << 20;
// Ramp entries of one raster: one a row of the origin's distance from the
// ellipse's top, so 2^22 rows at 288 dpi is a distance of some 14,000 inches.
// Longer ramps (an origin or radius far off the page) fail before anything
// is built: building one costs a conversion per entry (tens of seconds).
inline constexpr uint64_t kMaxRadialRampEntries = 1ull << 22;
// Work limit of one raster, in rows the circles reach, whether their spans are
// computed or not (the rows a circle spans whole are skipped, but counted); a
// gradient that needs more fails instead of stalling the conversion.
inline constexpr uint64_t kMaxRadialSpanRows = 1ull << 30;

RadialResult BuildRadialGradientRaster(const RadialGradientInput* in, RadialGradientRaster* out,
                                       ConversionContext* ctx);
void ReleaseRadialGradientRaster(RadialGradientRaster* raster, ConversionContext* ctx);

// The raster placed with the element's clip: as a row source (only the rows
// the stored cells read are painted) on 8-bit devices, else painted whole
// through PaintTransformedRaster. RADIAL_PAINTED when recorded, RADIAL_NOTHING_RECORDED when the placement
// recorded nothing, RADIAL_ONE_COLOUR when a radius collapsed (nothing
// written), else RADIAL_FAILED. `count` is the stop count.
RadialResult RasterizeRadialGradient(const float center[2], const float origin[2],
                                     const float radii[2], uint32_t raster_format,
                                     uint32_t record_format, uint32_t stop_format,
                                     uint32_t spread, const GradientStop* stops, uint32_t count,
                                     float resolution, const AffineMatrix* element,
                                     const AffineMatrix* brush_transform, const float box[4],
                                     ConversionContext* ctx, int32_t format_index);

// Rows rows[0..n) (ascending, inside the raster) of the raster that
// BuildRadialGradientRaster builds for `in`, painted alone into out one
// planar row after another: what the placement of a row source receives.
// With windows, row m is only its columns [windows[2m], windows[2m + 1])
// (inside the raster), its planes one after another, the rows packed.
// RADIAL_PAINTED, or the build's verdict (nothing written).
RadialResult PaintRadialGradientRows(const RadialGradientInput* in, const uint32_t* rows,
                                     uint32_t n, uint8_t* out, ConversionContext* ctx,
                                     const uint32_t* windows = nullptr);

// Ring-raster rows painted on this thread (a count for tests of bounded
// work): a placement paints the rows its stored cells read and, when those
// do not tell which planes hold a non-zero sample, the rows they do not
// cover once more, keeping a bit a sample.
uint64_t RadialRowsPainted();
// Ring-raster pixels (of all planes together) the ring painter has written
// (or kept as bits) on this thread.
uint64_t RadialPixelsPainted();
// Ring spans (one circle on one raster row) the ring painter has computed on
// this thread.
uint64_t RadialSpansComputed();
// Runs of the ring loop (each walks every circle of its raster once) on this
// thread.
uint64_t RadialRingRuns();

// Pieces of the ring painting, exposed for tests.
int TransformedBoxBounds(const AffineMatrix* m, const float box[4], float out[4], uint8_t integer);
uint32_t ComputeCircleSpans(SpanPair* spans, uint32_t rows, int64_t y, float cy, float rho,
                            int32_t xmin, int32_t xmax, uint32_t width);
uint32_t ComputeFocalHullSpans(SpanPair* spans, uint32_t rows, int64_t y, float cy, float rho,
                               int32_t xmin, int32_t xmax, uint32_t width, float slope,
                               int64_t apex);
void FillRing(uint8_t* raster, const DiscSpans* outer, const DiscSpans* inner, uint32_t width,
              uint32_t w);
void FillDisc(uint8_t* raster, const DiscSpans* disc, uint32_t width, uint32_t w);
// Rows to advance past the run of equal entries at *index; moves *index (and
// *direction for Reflect). 0 for an unknown mode.
uint32_t MeasureRampRun(uint32_t mode, const uint8_t* ramp, uint32_t* index, uint32_t length,
                        uint32_t* direction, uint32_t w);

// ---------------------------------------------------------------------------
// Painters and masks (gradient_painters.cpp). Painter shape of the paint
// pipeline: (opacity, element transform, element box, context).

int PaintLinearGradientBrush(float opacity, const AffineMatrix* transform, float* box,
                             ConversionContext* ctx);
int PaintRadialGradientBrush(float opacity, const AffineMatrix* transform, float* box,
                             ConversionContext* ctx);
// Every stop to an alpha byte (kind 16) times factor, cut to 0..1, one stop
// when all alphas are equal. 1, or 0 when a stop cannot be converted.
int ConvertGradientStopsToMask(float factor, GradientStop* stops, uint32_t* count,
                               ConversionContext* ctx);
int PaintLinearGradientMask(float opacity, const AffineMatrix* transform, float* box,
                            ConversionContext* ctx);
int PaintRadialGradientMask(float opacity, const AffineMatrix* transform, float* box,
                            ConversionContext* ctx);
