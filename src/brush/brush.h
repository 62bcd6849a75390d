// brush/ - brush records and gradient stops; later also image and visual
// placement, gradients, the paint pipeline, groups and masks.
//
// brush.h is the door. Files: brush_record.cpp (creation, the set-once
// setters and getters, opacity, release), gradient_stops.cpp (the stop array:
// growth by 100 stops and the stable sort by Offset), current_brush.cpp (which
// brush the current element hands out), groups.cpp (group records, mask
// folding), paint_pipeline.* (the paint runner of Path and Glyphs elements),
// raster_placement.cpp and raster_rows.cpp (raster placement and brush
// payloads; raster.h inside), image_painters.cpp (image brushes and masks),
// gradients.h with gradient_ramps.cpp, linear_gradient.cpp,
// radial_gradient.cpp and gradient_painters.cpp (gradient brushes and masks),
// visual_tiles.cpp (the off-screen page of a visual brush),
// visual_painters.cpp (visual brushes and masks).
// Uses api/, base/ (number reader, bounded reader), displaylist/, color/,
// geometry/ (matrices), model/ (the element objects the runner gathers) and
// the engine it calls: scan/, stroke/ and offscreen/.
//
// The record operations take the brush they work on (normally the one that
// GetCurrentBrushRecord gives) and fail (0) for a null brush or a brush of
// the wrong kind; the context comes last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "api/context.h"
#include "color/color.h"

enum BrushKind : uint32_t {
  BRUSH_NONE = 0,  // the record is free
  BRUSH_SOLID = 1,
  BRUSH_IMAGE = 2,
  BRUSH_LINEAR_GRADIENT = 3,
  BRUSH_RADIAL_GRADIENT = 4,
  BRUSH_VISUAL = 5,
  BRUSH_KIND_COUNT = 6,
};

enum TileMode : uint32_t {
  TILE_NONE = 1,
  TILE_TILE = 2,
  TILE_FLIP_X = 3,
  TILE_FLIP_Y = 4,
  TILE_FLIP_XY = 5,
};

enum SpreadMethod : uint32_t {
  SPREAD_UNSET = 0,
  SPREAD_PAD = 1,
  SPREAD_REFLECT = 2,
  SPREAD_REPEAT = 3,
};

enum ColorInterpolationMode : uint32_t {
  INTERPOLATION_UNSET = 0,
  INTERPOLATION_SRGB_LINEAR = 1,   // "SRgbLinearInterpolation"
  INTERPOLATION_SCRGB_LINEAR = 2,  // "ScRgbLinearInterpolation"
};

// Which brush of a Path or Glyphs the brush elements and painters address.
enum BrushSelector : uint32_t {
  BRUSH_SELECT_FILL = 1,
  BRUSH_SELECT_OPACITY_MASK = 2,
  BRUSH_SELECT_STROKE = 3,
};

// One stop of a gradient, also the form in which a single colour travels to
// EmitColorRecord.
struct GradientStop {
  uint32_t ColorKind;
  ColorChannels Channels;
  float Offset;
  char ProfileUri[kProfileUriBytes];  // ContextColor profile; NUL-terminated
};

inline constexpr uint32_t kGradientStopStep = 100;  // stops per growth of the array

// One brush while the markup defines it and until its element is painted.
// Embedded in the element's data; the buffers it points to (stops, image,
// profile, Visual text, rendered raster) are owned by the record and released
// with ReleaseBrushBuffers. Fields outside the record's kind are unused.
struct BrushRecord {
  uint32_t Kind;   // BrushKind
  float Opacity;   // 1.0 at creation; every Opacity given multiplies in

  // BRUSH_SOLID
  uint32_t ColorKind;  // 0 until a colour was read
  ColorChannels Channels;
  char ProfileUri[kProfileUriBytes];

  // Kinds 2-5
  AffineMatrix Transform;  // identity at creation
  uint8_t TransformGiven;

  // BRUSH_LINEAR_GRADIENT and BRUSH_RADIAL_GRADIENT
  uint8_t StartPointGiven, EndPointGiven;
  uint8_t CenterGiven, GradientOriginGiven, RadiusXGiven, RadiusYGiven;
  uint8_t HasTransparency;   // some stop's alpha is not opaque
  float StartPoint[2], EndPoint[2];
  float Center[2], GradientOrigin[2];
  float RadiusX, RadiusY;
  uint32_t ColorInterpolationMode;  // 0 = not given
  uint32_t SpreadMethod;            // 0 = not given (read as Pad)
  GradientStop* Stops;              // owned; null until GradientStops starts
  uint32_t StopIndex;               // completed stops; the stop being defined
  uint32_t StopCapacity;            // stops the array has room for

  // BRUSH_IMAGE and BRUSH_VISUAL
  uint8_t ViewboxGiven, ViewportGiven, TileModeGiven;
  float Viewbox[4];   // x, y, width, height
  float Viewport[4];
  uint32_t TileMode;  // TILE_NONE at creation
  void* Source;       // owned: the decoded image (2) or the rendered raster (5)
  uint8_t* Profile;   // owned: ColorConvertedBitmap ICC bytes (2)
  uint32_t ProfileSize;
  char* VisualText;   // owned: host copy of the Visual attribute (5)
};
static_assert(std::is_trivially_copyable_v<BrushRecord>, "embedded in element data");

// Makes the record free, as a zero-filled one reads: every byte is cleared
// but the profile URI's tail past its NUL, which nothing reads (a colour that
// names a profile stores the whole array).
inline void ClearBrushRecord(BrushRecord* brush) {
  static_assert(offsetof(BrushRecord, Transform) == offsetof(BrushRecord, ProfileUri) + kProfileUriBytes);
  auto* bytes = reinterpret_cast<unsigned char*>(brush);
  std::memset(bytes, 0, offsetof(BrushRecord, ProfileUri) + 1);
  std::memset(bytes + offsetof(BrushRecord, Transform), 0, sizeof *brush - offsetof(BrushRecord, Transform));
}

// ---------------------------------------------------------------------------
// The current brush. Canvas, Path and Glyphs element objects begin with this
// head, through which brush/ finds the brush of the current element without
// knowing the objects' other fields.
struct ElementBrushHead {
  uint32_t BrushSelector;  // BrushSelector (Path and Glyphs)
  BrushRecord* Fill;       // Path, Glyphs; null for a Canvas
  BrushRecord* OpacityMask;
  BrushRecord* Stroke;     // Path only; null otherwise
};

// The brush of the current element: a Canvas's OpacityMask brush, the brush
// that a Path's or Glyphs's BrushSelector names; null for any other element,
// a missing object or brush.
BrushRecord* GetCurrentBrushRecord(ConversionContext* ctx);
// The head of the current Path or Glyphs; null for any other element.
ElementBrushHead* SelectableBrushHead(ConversionContext* ctx);
// Sets the BrushSelector of the current Path or Glyphs (1-3); 0 otherwise.
[[nodiscard]] int SelectElementBrush(uint32_t selector, ConversionContext* ctx);
// IsBrushTranslucent of the current brush; 0 when there is none.
[[nodiscard]] int IsCurrentBrushTranslucent(ConversionContext* ctx);

// ---------------------------------------------------------------------------
// Creation, opacity, release.

// Creates the brush in a free record with its initial values; 0 when the
// record is null, already holds a brush, or the kind is not 1-5.
[[nodiscard]] int InitBrush(BrushRecord* brush, uint32_t kind, ConversionContext* ctx);
// The Opacity attribute: one number in 0..1, multiplied in. 0 for an
// unreadable or out-of-range number and for a free record.
[[nodiscard]] int ApplyBrushOpacity(BrushRecord* brush, const char* value, ConversionContext* ctx);
// The multiplication itself, for a number already read and checked.
[[nodiscard]] int MultiplyBrushOpacity(BrushRecord* brush, float value, ConversionContext* ctx);
// The Opacity; 1.0 for a null or free record.
float GetBrushOpacity(const BrushRecord* brush);
// Releases the owned buffers (stops, image, profile, Visual text, raster) and
// frees the record (kind 0). Safe on a null or free record.
void ReleaseBrushBuffers(BrushRecord* brush, ConversionContext* ctx);

// 1 for kinds 0 and 1; for kinds 2-5, 1 when m11*m22 - m21*m12 of the brush
// Transform is not 0; 0 for a null record and any kind above 5.
[[nodiscard]] int IsBrushTransformInvertible(const BrushRecord* brush);

// ---------------------------------------------------------------------------
// Solid brush.

// Copies the ColorKind and the channels the kind uses; 0 for a brush that is
// not solid or whose ColorKind is not 1-4, 6, 10-15.
[[nodiscard]] int GetSolidBrushColor(const BrushRecord* brush, uint32_t* kind, ColorChannels* channels);

// ---------------------------------------------------------------------------
// Kinds 2-5: the brush Transform (stored once).

[[nodiscard]] int SetBrushTransform(BrushRecord* brush, const AffineMatrix* m, ConversionContext* ctx);
[[nodiscard]] int GetBrushTransform(const BrushRecord* brush, AffineMatrix* out);
// The Transform's six floats, the MatrixTarget of a *.Transform property.
float* GetBrushTransformPointer(BrushRecord* brush);

// ---------------------------------------------------------------------------
// Gradients (kinds 3 and 4). Values are stored once.

[[nodiscard]] int SetGradientColorInterpolationMode(BrushRecord* brush, uint32_t mode, ConversionContext* ctx);
[[nodiscard]] int SetGradientSpreadMethod(BrushRecord* brush, uint32_t method, ConversionContext* ctx);
uint32_t GetGradientColorInterpolationMode(const BrushRecord* brush);  // 0 for other kinds
uint32_t GetGradientSpreadMethod(const BrushRecord* brush);  // 1 when unset; 0 for other kinds
[[nodiscard]] int SetLinearGradientStartPoint(BrushRecord* brush, float x, float y, ConversionContext* ctx);
[[nodiscard]] int SetLinearGradientEndPoint(BrushRecord* brush, float x, float y, ConversionContext* ctx);
[[nodiscard]] int SetRadialGradientCenter(BrushRecord* brush, float x, float y, ConversionContext* ctx);
[[nodiscard]] int SetRadialGradientOrigin(BrushRecord* brush, float x, float y, ConversionContext* ctx);
[[nodiscard]] int SetRadialGradientRadiusX(BrushRecord* brush, float r, ConversionContext* ctx);
[[nodiscard]] int SetRadialGradientRadiusY(BrushRecord* brush, float r, ConversionContext* ctx);
uint8_t GetGradientHasTransparency(const BrushRecord* brush);  // 0 for other kinds

// The stop array. StartGradientStopArray gives a gradient its array (room for
// 100 zeroed stops; 0 when it already has one or the allocation fails);
// PrepareGradientStop runs at each GradientStop start and grows the array by
// 100 stops when the stop index has reached its end.
[[nodiscard]] int StartGradientStopArray(BrushRecord* brush, ConversionContext* ctx);
[[nodiscard]] int PrepareGradientStop(BrushRecord* brush, ConversionContext* ctx);
// Replaces the array (the old one is not freed) with room for `capacity`.
[[nodiscard]] int SetGradientStopArray(BrushRecord* brush, GradientStop* stops, uint32_t capacity,
                         ConversionContext* ctx);
// The address of the array pointer field; null for other kinds.
GradientStop** GetGradientStopArray(BrushRecord* brush);
// The stop being defined (at the stop index); null when there is none.
GradientStop* GetCurrentGradientStop(BrushRecord* brush);
[[nodiscard]] int SetGradientStopOffset(BrushRecord* brush, float offset, ConversionContext* ctx);
[[nodiscard]] int AdvanceGradientStop(BrushRecord* brush, ConversionContext* ctx);
uint32_t GetGradientStopCount(const BrushRecord* brush);  // 0 for other kinds
// Stable sort of the completed stops by Offset; 0 when there are none.
[[nodiscard]] int SortGradientStops(BrushRecord* brush, ConversionContext* ctx);

// ---------------------------------------------------------------------------
// Image and visual brushes (kinds 2 and 5).

[[nodiscard]] int SetTileMode(BrushRecord* brush, uint32_t mode, ConversionContext* ctx);
uint32_t GetTileMode(const BrushRecord* brush);  // 0 for other kinds
[[nodiscard]] int SetViewbox(BrushRecord* brush, const float box[4], ConversionContext* ctx);
[[nodiscard]] int SetViewport(BrushRecord* brush, const float box[4], ConversionContext* ctx);
[[nodiscard]] int GetViewbox(const BrushRecord* brush, float out[4]);   // 0 when not given
[[nodiscard]] int GetViewport(const BrushRecord* brush, float out[4]);  // 0 when not given
// Pointer slots: stored when empty; when set, null clears (the old block is
// not freed: it has passed to the caller) and anything else fails.
[[nodiscard]] int SetBrushSource(BrushRecord* brush, void* source, ConversionContext* ctx);  // 2: image, 5: raster
void* GetBrushSource(const BrushRecord* brush);
[[nodiscard]] int SetImageData(BrushRecord* brush, uint8_t* profile, ConversionContext* ctx);  // 2
uint8_t* GetImageData(const BrushRecord* brush);
[[nodiscard]] int SetImageProfileSize(BrushRecord* brush, uint32_t size, ConversionContext* ctx);  // 2
[[nodiscard]] int SetVisual(BrushRecord* brush, char* text, ConversionContext* ctx);  // 5
char* GetVisual(const BrushRecord* brush);

// Visual tiles, drawn off-screen (visual_tiles.cpp).

// The off-screen page of one tile: resolution (dots per inch), printable
// size in dots and the device matrix of the visual's content.
struct VisualTile {
  uint32_t XResolution, YResolution;
  float Width, Height;
  AffineMatrix Device;
};
// The tile for a brush's Viewbox and Viewport on a page with `device` as its
// DeviceMatrix, the brush Transform followed by the element transform being
// `brush_to_device`, for a raster of `planes` colour planes. 0 when the tile
// cannot be drawn: sizes 0 or not finite, a stride above 32000 bytes, more
// than 32767 rows, or a raster block of 2^31 bytes or more.
[[nodiscard]] int ComputeVisualTile(const float viewbox[4], const float viewport[4],
                                    const AffineMatrix* device, const AffineMatrix* brush_to_device,
                                    uint32_t planes, VisualTile* tile);
// Switches the conversion to the off-screen page of the current image or
// visual brush (a FixedPage on an empty element stack). 0, with nothing
// switched, for a brush without Viewbox or Viewport, a tile that cannot be
// drawn, more than 16 off-screen levels, or a failed switch.
[[nodiscard]] int SetupVisualBrushTile(ConversionContext* ctx);
// Ends the off-screen page and gives its raster to the current visual brush.
// 0 when the page cannot be ended, its content lost memory, no raster came,
// or the brush already has a source (the raster is then freed). A VisualBrush
// is given the raster's recorded form (its header, then the list), whose
// rows are rendered when read; an ImageBrush the rendered raster.
[[nodiscard]] int FinishVisualBrushContent(ConversionContext* ctx);
// The recorded form: whether a visual raster is one, its rows first ..
// first + rows - 1 rendered at `out` (the raster's row layout), and the
// whole raster rendered into a new block (null when it cannot be allocated).
bool IsRecordedVisualRaster(const uint8_t* raster);
void RenderVisualRasterRows(const uint8_t* raster, uint32_t first, uint32_t rows, uint8_t* out,
                            ConversionContext* ctx);
uint8_t* RenderWholeVisualRaster(const uint8_t* raster, ConversionContext* ctx);
// Whether RenderVisualRasterRows gives the rows RenderWholeVisualRaster
// holds, whatever rows are asked for (see RecordedRowsAreBandFree).
bool VisualRasterRowsAreBandFree(const uint8_t* raster);
// Gives up the off-screen page: its element stack is unwound, the rendering
// ended and its raster freed; the saved context comes back.
void AbandonVisualBrushContent(ConversionContext* ctx);
// Off-screen pages stacked on the context's current page (0 on the page).
uint32_t OffscreenDepth(const ConversionContext* ctx);
// Gives up every off-screen page above `depth`, innermost first: what a
// visual's content left open when it failed inside a resource replay.
void AbandonOffscreenPagesAbove(uint32_t depth, ConversionContext* ctx);

// ---------------------------------------------------------------------------
// Transparency groups and opacity masks (groups.cpp). Records: 108 begin
// group, 109 begin replace group (paints replace instead of blending), 110
// end group with a u16 alpha.

// Closes a group with the mask brush of the current element: (element
// opacity, element transform, element box or null, context). 1 when it wrote
// the group's end record; 0 when it wrote none (the caller then closes the
// group). A painter that finds the mask covers nothing writes alpha 0 and
// gives 1.
using MaskPainterFn = int (*)(float opacity, const AffineMatrix* transform, float* box,
                              ConversionContext* ctx);

// trunc(opacity * 255) in single precision, saturated to 0..255 (NaN gives 0).
uint16_t OpacityToAlpha(float opacity);
// A payload-less 108 or 109 record; 1 or 0.
[[nodiscard]] int WriteBeginGroupRecord(uint32_t opcode, ConversionContext* ctx);
// A 110 record with the alpha; 1 or 0.
[[nodiscard]] int WriteEndGroupRecord(uint16_t alpha, ConversionContext* ctx);

// 108 / 109, then *opacity := 1.0; 0 (opacity untouched) when the record
// cannot be reserved.
[[nodiscard]] int EmitBeginGroup(float* opacity, ConversionContext* ctx);
[[nodiscard]] int EmitBeginReplaceGroup(float* opacity, ConversionContext* ctx);
// 110 with OpacityToAlpha(opacity) / with 255; transform and box are not read.
[[nodiscard]] int EmitEndGroupOpacity(float opacity, const AffineMatrix* transform, float* box,
                        ConversionContext* ctx);
[[nodiscard]] int EmitEndGroupOpaque(float opacity, const AffineMatrix* transform, float* box,
                       ConversionContext* ctx);

// The alpha of a solid brush: its Opacity times the colour's alpha; 0 for a
// colour kind without a defined alpha place.
float GetSolidBrushAlpha(const BrushRecord* brush);
// 1 when the brush can leave pixels partly transparent.
[[nodiscard]] int IsBrushTranslucent(const BrushRecord* brush);
// Folds a translucent solid mask into *opacity, drops a mask that would
// change nothing (releasing what it holds), keeps the others. 1.
int FoldOpacityMask(float* opacity, BrushRecord* mask, ConversionContext* ctx);

// Mask painters by mask BrushKind (entries 2-5; 0 and 1 are null).
extern const MaskPainterFn kOpacityMaskPainters[BRUSH_KIND_COUNT];
// Runs the mask painter of `kind`; when it writes no end record, closes the
// group with the element's opacity, so that groups stay balanced.
[[nodiscard]] int CloseGroupWithMask(uint32_t kind, float opacity, const AffineMatrix* transform, float* box,
                       ConversionContext* ctx);

// ---------------------------------------------------------------------------
// Raster placement (raster_placement.cpp, raster_rows.cpp): one source raster
// through Viewbox, Viewport, TileMode and a brush-to-device transform into at
// most one image, tile or mask record (11-14, 111, 112).

struct GeometryObject;

enum RasterResult : int {
  RASTER_NO_MEMORY = -1,  // an allocation or the record failed: the painter fails
  RASTER_NOT_PLACED = 0,  // too wide, collapsed or out of range: nothing drawn
  RASTER_NOTHING = 1,     // nothing visible to record
  RASTER_RECORDED = 2,
};

// format: bits per sample in bits 0-6 (1, 2, 4, 8), bit 7 for planar rows.
// The converter is selected and opened by the caller; its input kind and
// output format describe the source and the stored samples. sample_scale is
// multiplied into converted samples. clip: the element's clip geometry.
int PaintTransformedRaster(const uint8_t* pixels, uint32_t width, uint32_t height, float dpi_x,
                           float dpi_y, uint32_t format, const float* viewbox,
                           const float* viewport, const AffineMatrix* transform,
                           uint32_t tile_mode, ColorConverter* converter, float sample_scale,
                           ConversionContext* ctx, const GeometryObject* clip);
// n nearest-neighbour repeat counts that sum to total; returns total / n.
uint32_t BuildRepeatCounts(uint32_t n, uint32_t total, uint32_t* table);
// Takes front device pixels off the start of the table and back off its end.
void TrimRepeatCounts(uint32_t n, uint32_t* table, uint32_t front, uint32_t back);

// ---------------------------------------------------------------------------
// Image brush painters (image_painters.cpp). Decoded images from the host's
// ImageLoader: a 512-byte header (u16 width at 8, height at 10, resolution
// at 12/14 with 1/65536 fractions at 32/34, pixel format at 17, drawable
// flag at 20, embedded profile indicator at 23 with big-endian offset and
// length at 24/28), pixels interleaved from 512.

inline constexpr uint32_t kImageHeaderBytes = 512;

// Paint-pipeline painter of the current ImageBrush: the opacity colour
// record, then the image placed. The image is released and detached. 0 when
// there is no image, its format is unknown or not drawable, a converter
// cannot be made or opened, or an allocation or record failed.
int PaintImageBrush(float opacity, const AffineMatrix* element_transform, float* element_box,
                    ConversionContext* ctx);
// Closes the group with the alpha of the current ImageBrush: 110 for an image
// without alpha (or one that shows nothing), else 111 or 112. 0 without a
// record when the brush cannot be painted or an allocation failed.
int PaintImageBrushMask(float opacity, const AffineMatrix* element_transform, float* element_box,
                        ConversionContext* ctx);

// Visual brush painters (visual_painters.cpp): the source is the brush's
// off-screen raster (planar rows, already in the device's colour form, its
// Viewbox corner at the raster's origin). As the image painters, with the
// raster released and detached in every case.
int PaintVisualBrush(float opacity, const AffineMatrix* element_transform, float* element_box,
                     ConversionContext* ctx);
int PaintVisualBrushMask(float opacity, const AffineMatrix* element_transform, float* element_box,
                         ConversionContext* ctx);

// The paint pipeline of Path and Glyphs elements (paint_pipeline.cpp).
#include "brush/paint_pipeline.h"

// Colour ramps, linear and radial gradients, their painters and masks.
#include "brush/gradients.h"
