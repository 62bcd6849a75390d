// Brush records: creation with the initial values, the set-once setters and
// getters of every kind, opacity, and the release of owned buffers.
#include <cstddef>
#include <cstring>

#include "base/base.h"
#include "brush/brush.h"

namespace {

// Each operation tests the record's Kind before touching a field and returns 0, null or a neutral
// value when the kind does not fit, so InitBrush has to run before any setter can succeed. Most
// setters accept one value and refuse the next: points, boxes and the transform through a Given
// byte, the two gradient modes through 0 as unset, pointers through null. The record owns the
// blocks stored in its pointer slots until a caller detaches them or ReleaseBrushBuffers frees
// them. Release brings Kind back to 0, which lets InitBrush use the record again.
constexpr AffineMatrix kIdentity = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

bool IsGradient(const BrushRecord* b) {
  return b && (b->Kind == BRUSH_LINEAR_GRADIENT || b->Kind == BRUSH_RADIAL_GRADIENT);
}
bool IsTiled(const BrushRecord* b) { return b && (b->Kind == BRUSH_IMAGE || b->Kind == BRUSH_VISUAL); }
// Relies on the enum order: the four kinds that carry a Transform are the contiguous range 2 to 5.
bool HasTransform(const BrushRecord* b) { return b && b->Kind >= BRUSH_IMAGE && b->Kind <= BRUSH_VISUAL; }

// Stores `value` into a set-once field guarded by `given`.
template <class T>
int StoreOnce(T* field, uint8_t* given, const T& value) {
  // A second value is refused and the first one stays, so a caller can treat 0 as a duplicate.
  if (*given) return 0;
  *field = value;
  *given = 1;
  return 1;
}

int StorePair(float* field, uint8_t* given, float x, float y) {
  if (*given) return 0;
  field[0] = x;
  field[1] = y;
  *given = 1;
  return 1;
}

int StoreBox(float* field, uint8_t* given, const float box[4]) {
  if (*given) return 0;
  std::memcpy(field, box, 4 * sizeof(float));
  *given = 1;
  return 1;
}

// A pointer slot: set when empty; when set, null clears and anything else fails.
template <class T>
int StorePointer(T** slot, T* value) {
  // Storing null always succeeds, on an empty slot too. Clearing a filled slot frees nothing, so
  // the caller must have fetched the pointer first or the block is lost.
  if (*slot && value) return 0;
  *slot = value;
  return 1;
}

}  // namespace

int InitBrush(BrushRecord* brush, uint32_t kind, ConversionContext*) {
  // A record in use is refused because the clearing below would drop its owned pointers without
  // freeing them.
  if (!brush || brush->Kind != BRUSH_NONE) return 0;
  if (kind < BRUSH_SOLID || kind > BRUSH_VISUAL) return 0;
  // Has to come before the assignments below; it also resets the Given bytes and pointer slots on
  // which the set-once checks depend.
  ClearBrushRecord(brush);
  brush->Kind = kind;
  brush->Opacity = 1.0f;
  // TransformGiven stays 0, so this identity is only a default and SetBrushTransform can still
  // replace it once.
  brush->Transform = kIdentity;
  brush->TileMode = TILE_NONE;
  return 1;
}

int MultiplyBrushOpacity(BrushRecord* brush, float value, ConversionContext*) {
  if (!brush || brush->Kind < BRUSH_SOLID || brush->Kind > BRUSH_VISUAL) return 0;
  if (!(value >= 0.0f && value <= 1.0f)) return 0;  // NaN refused as well
  // Factors accumulate: 0.5 followed by 0.5 leaves 0.25. As each factor lies in 0..1, the product
  // started at 1.0 cannot leave that range.
  brush->Opacity *= value;
  return 1;
}

float GetBrushOpacity(const BrushRecord* brush) {
  if (!brush || brush->Kind == BRUSH_NONE) return 1.0f;
  return brush->Opacity;
}

void ReleaseBrushBuffers(BrushRecord* brush, ConversionContext* ctx) {
  if (!brush) return;
  // Looks at the pointers and not at Kind, so buffers held by a record of kind 0 are released as
  // well.
  const bool owns = brush->Stops || brush->Source || brush->Profile || brush->VisualText;
  // A free record that owns nothing stays as it is: InitBrush clears what it
  // reads before the record is used again.
  if (!owns && brush->Kind == BRUSH_NONE) return;
  if (owns) {
    HostFreeBlock(brush->Stops, ctx);
    HostFreeBlock(brush->Source, ctx);
    HostFreeBlock(brush->Profile, ctx);
    HostFreeBlock(brush->VisualText, ctx);
  }
  // Nulls the freed pointers along with Kind, so a second release finds nothing to free.
  std::memset(brush, 0, sizeof *brush);
}

int IsBrushTransformInvertible(const BrushRecord* brush) {
  if (!brush) return 0;
  if (brush->Kind == BRUSH_NONE || brush->Kind == BRUSH_SOLID) return 1;
  if (brush->Kind > BRUSH_VISUAL) return 0;
  const AffineMatrix& m = brush->Transform;
  // Compares exactly, without a tolerance; the translation plays no part. With m11 = 2, m22 = 3,
  // m21 = 1 and m12 = 6 the result is 6 - 6 = 0, so the answer is 0.
  return m.m11 * m.m22 - m.m21 * m.m12 != 0.0f;
}

int GetSolidBrushColor(const BrushRecord* brush, uint32_t* kind, ColorChannels* channels) {
  if (!brush || brush->Kind != BRUSH_SOLID) return 0;
  // Size of the channel data the kind uses: one byte per channel for the sRGB kinds, a four-byte
  // float for the others.
  uint32_t bytes = 0;
  switch (brush->ColorKind) {
    case COLOR_SRGB: bytes = 3; break;
    case COLOR_SRGB_ALPHA: bytes = 4; break;
    case COLOR_SCRGB: bytes = 3 * 4; break;
    case COLOR_SCRGB_ALPHA:
    case COLOR_CONTEXT3:
    case COLOR_CONTEXT3_COLOR: bytes = 4 * 4; break;
    case COLOR_CONTEXT4:
    case COLOR_CONTEXT5:
    case COLOR_CONTEXT6:
    case COLOR_CONTEXT7:
    // Needs the five kinds to be numbered consecutively. COLOR_CONTEXT4 gives (0 + 5) * 4 = 20
    // bytes, and each later kind adds one float, up to 36 for COLOR_CONTEXT8.
    case COLOR_CONTEXT8: bytes = (brush->ColorKind - COLOR_CONTEXT4 + 5) * 4; break;
    default: return 0;
  }
  *kind = brush->ColorKind;
  // Channels beyond the copied bytes read as zero. An unknown colour kind has returned earlier,
  // leaving both outputs untouched.
  std::memset(channels, 0, sizeof *channels);
  std::memcpy(channels->Bytes, brush->Channels.Bytes, bytes);
  return 1;
}

int SetBrushTransform(BrushRecord* brush, const AffineMatrix* m, ConversionContext*) {
  if (!HasTransform(brush) || !m) return 0;
  return StoreOnce(&brush->Transform, &brush->TransformGiven, *m);
}

int GetBrushTransform(const BrushRecord* brush, AffineMatrix* out) {
  // Succeeds with the identity when no transform was given; on failure the output is not written.
  if (!HasTransform(brush)) return 0;
  *out = brush->Transform;
  return 1;
}

float* GetBrushTransformPointer(BrushRecord* brush) {
  if (!HasTransform(brush)) return nullptr;
  // Writing through this pointer bypasses StoreOnce and leaves TransformGiven as it was.
  return &brush->Transform.m11;
}

int SetGradientColorInterpolationMode(BrushRecord* brush, uint32_t mode, ConversionContext*) {
  // Zero doubles as the unset mark, so no Given byte is needed; storing mode 0 would leave the
  // field open for a later value.
  if (!IsGradient(brush) || brush->ColorInterpolationMode != 0) return 0;
  brush->ColorInterpolationMode = mode;
  return 1;
}

int SetGradientSpreadMethod(BrushRecord* brush, uint32_t method, ConversionContext*) {
  if (!IsGradient(brush) || brush->SpreadMethod != 0) return 0;
  brush->SpreadMethod = method;
  return 1;
}

uint32_t GetGradientColorInterpolationMode(const BrushRecord* brush) {
  return IsGradient(brush) ? brush->ColorInterpolationMode : 0;
}

uint32_t GetGradientSpreadMethod(const BrushRecord* brush) {
  if (!IsGradient(brush)) return 0;
  // The default is supplied on reading and not stored, so the field stays 0 and a spread method
  // can still be set afterwards.
  return brush->SpreadMethod ? brush->SpreadMethod : SPREAD_PAD;
}

int SetLinearGradientStartPoint(BrushRecord* brush, float x, float y, ConversionContext*) {
  if (!brush || brush->Kind != BRUSH_LINEAR_GRADIENT) return 0;
  return StorePair(brush->StartPoint, &brush->StartPointGiven, x, y);
}

int SetLinearGradientEndPoint(BrushRecord* brush, float x, float y, ConversionContext*) {
  if (!brush || brush->Kind != BRUSH_LINEAR_GRADIENT) return 0;
  return StorePair(brush->EndPoint, &brush->EndPointGiven, x, y);
}

int SetRadialGradientCenter(BrushRecord* brush, float x, float y, ConversionContext*) {
  if (!brush || brush->Kind != BRUSH_RADIAL_GRADIENT) return 0;
  return StorePair(brush->Center, &brush->CenterGiven, x, y);
}

int SetRadialGradientOrigin(BrushRecord* brush, float x, float y, ConversionContext*) {
  if (!brush || brush->Kind != BRUSH_RADIAL_GRADIENT) return 0;
  return StorePair(brush->GradientOrigin, &brush->GradientOriginGiven, x, y);
}

int SetRadialGradientRadiusX(BrushRecord* brush, float r, ConversionContext*) {
  if (!brush || brush->Kind != BRUSH_RADIAL_GRADIENT) return 0;
  return StoreOnce(&brush->RadiusX, &brush->RadiusXGiven, r);
}

int SetRadialGradientRadiusY(BrushRecord* brush, float r, ConversionContext*) {
  if (!brush || brush->Kind != BRUSH_RADIAL_GRADIENT) return 0;
  return StoreOnce(&brush->RadiusY, &brush->RadiusYGiven, r);
}

uint8_t GetGradientHasTransparency(const BrushRecord* brush) {
  return IsGradient(brush) ? brush->HasTransparency : 0;
}

int SetTileMode(BrushRecord* brush, uint32_t mode, ConversionContext*) {
  if (!IsTiled(brush)) return 0;
  // The field already holds TILE_NONE from creation, so only the flag can tell whether a mode was
  // given; an explicit TILE_NONE uses up the single store too.
  return StoreOnce(&brush->TileMode, &brush->TileModeGiven, mode);
}

uint32_t GetTileMode(const BrushRecord* brush) { return IsTiled(brush) ? brush->TileMode : 0; }

int SetViewbox(BrushRecord* brush, const float box[4], ConversionContext*) {
  if (!IsTiled(brush) || !box) return 0;
  return StoreBox(brush->Viewbox, &brush->ViewboxGiven, box);
}

int SetViewport(BrushRecord* brush, const float box[4], ConversionContext*) {
  if (!IsTiled(brush) || !box) return 0;
  return StoreBox(brush->Viewport, &brush->ViewportGiven, box);
}

int GetViewbox(const BrushRecord* brush, float out[4]) {
  if (!IsTiled(brush) || !brush->ViewboxGiven) return 0;
  std::memcpy(out, brush->Viewbox, 4 * sizeof(float));
  return 1;
}

int GetViewport(const BrushRecord* brush, float out[4]) {
  if (!IsTiled(brush) || !brush->ViewportGiven) return 0;
  std::memcpy(out, brush->Viewport, 4 * sizeof(float));
  return 1;
}

int SetBrushSource(BrushRecord* brush, void* source, ConversionContext*) {
  if (!IsTiled(brush)) return 0;
  // To take the source over, read it with GetBrushSource and then store null here; otherwise
  // ReleaseBrushBuffers frees it.
  return StorePointer(&brush->Source, source);
}

void* GetBrushSource(const BrushRecord* brush) { return IsTiled(brush) ? brush->Source : nullptr; }

int SetImageData(BrushRecord* brush, uint8_t* profile, ConversionContext*) {
  if (!brush || brush->Kind != BRUSH_IMAGE) return 0;
  return StorePointer(&brush->Profile, profile);
}

uint8_t* GetImageData(const BrushRecord* brush) {
  return brush && brush->Kind == BRUSH_IMAGE ? brush->Profile : nullptr;
}

int SetImageProfileSize(BrushRecord* brush, uint32_t size, ConversionContext*) {
  if (!brush || brush->Kind != BRUSH_IMAGE) return 0;
  // Not set-once: a later size overwrites the earlier one, and clearing the profile pointer does
  // not reset it.
  brush->ProfileSize = size;
  return 1;
}

int SetVisual(BrushRecord* brush, char* text, ConversionContext*) {
  if (!brush || brush->Kind != BRUSH_VISUAL) return 0;
  // Keeps the pointer itself and not a copy of the text, so it must be a block that HostFreeBlock
  // can release.
  return StorePointer(&brush->VisualText, text);
}

char* GetVisual(const BrushRecord* brush) {
  return brush && brush->Kind == BRUSH_VISUAL ? brush->VisualText : nullptr;
}

int ApplyBrushOpacity(BrushRecord* brush, const char* value, ConversionContext* ctx) {
  const char* cursor = value;
  float v = 0.0f;
  // Unreadable text fails before the brush is touched; the range and kind checks are left to
  // MultiplyBrushOpacity.
  if (!ParseNextNumber(&cursor, &v)) return 0;
  return MultiplyBrushOpacity(brush, v, ctx);
}
