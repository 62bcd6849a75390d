// Brush element handlers: the start and attribute handlers of SolidColorBrush,
// ImageBrush, LinearGradientBrush, RadialGradientBrush and VisualBrush, the
// starts of their Transform properties, GradientStops and GradientStop. Every
// value goes into the current brush record (the brush that the enclosing
// property element or resource reference selected); the ImageBrush fetches
// its decoded image, and for a ColorConvertedBitmap its ICC profile, from
// the host's loaders.
#include <cmath>
#include <cstring>

#include "brush/brush.h"
#include "color/color.h"
#include "markup/brush_handlers.h"

namespace {

constexpr char kColorConvertedBitmap[] = "ColorConvertedBitmap";

struct Keyword {
  const char* text;
  uint32_t value;
};

// SpreadMethod and ColorInterpolationMode match when the value begins with
// the keyword (case-sensitive), tried in table order.
constexpr Keyword kSpreadMethods[] = {
    {"Pad", SPREAD_PAD}, {"Repeat", SPREAD_REPEAT}, {"Reflect", SPREAD_REFLECT}};
constexpr Keyword kInterpolationModes[] = {
    {"SRgbLinearInterpolation", INTERPOLATION_SRGB_LINEAR},
    {"ScRgbLinearInterpolation", INTERPOLATION_SCRGB_LINEAR}};
// TileMode must match exactly.
constexpr Keyword kTileModes[] = {{"None", TILE_NONE},   {"Tile", TILE_TILE},
                                  {"FlipX", TILE_FLIP_X}, {"FlipY", TILE_FLIP_Y},
                                  {"FlipXY", TILE_FLIP_XY}};

template <size_t N>
uint32_t MatchPrefix(const char* value, const Keyword (&keywords)[N]) {
  for (const Keyword& k : keywords)
    if (std::strncmp(value, k.text, std::strlen(k.text)) == 0) return k.value;
  return 0;
}

template <size_t N>
uint32_t MatchExactly(const char* value, const Keyword (&keywords)[N]) {
  for (const Keyword& k : keywords)
    if (std::strcmp(value, k.text) == 0) return k.value;
  return 0;
}

bool IsBlank(char c) { return c == ' '; }
const char* SkipBlanks(const char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}

// The brush Transform attribute: a resource reference multiplies the
// replayed MatrixTransform into the brush Transform; six numbers set it.
int ReadBrushTransform(BrushRecord* brush, const char* value, ConversionContext* ctx) {
  if (value[0] == '{') {
    float* target = GetBrushTransformPointer(brush);
    if (!target) return 0;
    ctx->MatrixTarget = target;
    const int ok = ResolveUnexamined(value, ctx);
    ctx->MatrixTarget = nullptr;
    return ok;
  }
  AffineMatrix m;
  if (!ReadNumbers(value, &m.m11, 6)) return 0;
  return SetBrushTransform(brush, &m, ctx);
}

// Opacity and Transform of the gradient, image and visual brushes; -1 for
// any other attribute.
int ReadCommonBrushAttribute(BrushRecord* brush, uint16_t attribute, const char* value,
                             ConversionContext* ctx) {
  switch (attribute) {
    case kAttributeOpacity: return ApplyBrushOpacity(brush, value, ctx);
    case kAttributeTransform: return ReadBrushTransform(brush, value, ctx);
    default: return -1;
  }
}

// TileMode, Viewbox and Viewport of the image and visual brushes; -1 for any
// other attribute.
int ReadTileBrushAttribute(BrushRecord* brush, uint16_t attribute, const char* value,
                           ConversionContext* ctx) {
  switch (attribute) {
    case kAttributeTileMode: {
      const uint32_t mode = MatchExactly(value, kTileModes);
      if (!mode) return 0;
      return SetTileMode(brush, mode, ctx);
    }
    case kAttributeViewbox:
    case kAttributeViewport: {
      float box[4];
      if (!ReadNumbers(value, box, 4)) return 0;
      return attribute == kAttributeViewbox ? SetViewbox(brush, box, ctx)
                                            : SetViewport(brush, box, ctx);
    }
    default: return ReadCommonBrushAttribute(brush, attribute, value, ctx);
  }
}

// Loads the image at `uri` into the brush. A brush that already has an image
// refuses the second one, which is then freed; an image the host cannot
// deliver leaves the brush without one.
int LoadBrushImage(BrushRecord* brush, const char* uri, ConversionContext* ctx) {
  if (!brush || brush->Kind != BRUSH_IMAGE) return 0;
  void* image = nullptr;
  if (ctx->ImageLoader) {
    ctx->ImageLoader(ctx->HostAllocate, ctx->HostFree, ctx->ResourceHandle, uri,
                     ctx->ResourceParam1, ctx->ResourceParam2, &image);
  }
  // A null for a brush that holds an image would clear the slot and orphan it.
  if (GetBrushSource(brush) || !SetBrushSource(brush, image, ctx)) {
    HostFreeBlock(image, ctx);
    return 0;
  }
  return 1;
}

int LoadBrushProfile(BrushRecord* brush, const char* uri, ConversionContext* ctx) {
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
  if (ctx->ColorProfileLoader) {
    ctx->ColorProfileLoader(ctx->HostAllocate, ctx->HostFree, ctx->ResourceHandle, uri,
                            ctx->ResourceParam1, ctx->ResourceParam2, &bytes, &size);
  }
  if (GetImageData(brush) || !SetImageData(brush, bytes, ctx)) {
    HostFreeBlock(bytes, ctx);
    return 0;
  }
  return SetImageProfileSize(brush, bytes ? size : 0, ctx);
}

// "{ColorConvertedBitmap image profile}": blanks separate the words, the
// profile URI ends at a blank or the brace. A value without its blanks, with
// an empty URI or without the closing brace fails.
int ReadColorConvertedBitmap(BrushRecord* brush, const char* value, ConversionContext* ctx) {
  const char* p = SkipBlanks(value + 1);
  const size_t keyword = sizeof kColorConvertedBitmap - 1;
  if (std::strncmp(p, kColorConvertedBitmap, keyword) != 0) return 0;
  p += keyword;
  if (!IsBlank(*p)) return 0;
  p = SkipBlanks(p);
  const char* image = p;
  while (*p && !IsBlank(*p)) ++p;
  const size_t image_length = static_cast<size_t>(p - image);
  if (image_length == 0 || !IsBlank(*p)) return 0;
  p = SkipBlanks(p);
  const char* profile = p;
  while (*p && !IsBlank(*p) && *p != '}') ++p;
  const size_t profile_length = static_cast<size_t>(p - profile);
  if (profile_length == 0 || *SkipBlanks(p) != '}') return 0;

  // The loaders take NUL-terminated URIs: one host copy holds both.
  char* uris = CopyAttributeText(value, ctx);
  if (!uris) return 0;
  char* image_uri = uris + (image - value);
  char* profile_uri = uris + (profile - value);
  image_uri[image_length] = '\0';
  profile_uri[profile_length] = '\0';
  int ok = LoadBrushImage(brush, image_uri, ctx) && LoadBrushProfile(brush, profile_uri, ctx);
  HostFreeBlock(uris, ctx);
  return ok;
}

int ReadGradientAttribute(BrushRecord* brush, uint16_t attribute, const char* value,
                          ConversionContext* ctx) {
  switch (attribute) {
    case kAttributeColorInterpolationMode: {
      const uint32_t mode = MatchPrefix(value, kInterpolationModes);
      if (!mode) return 0;
      return SetGradientColorInterpolationMode(brush, mode, ctx);
    }
    case kAttributeSpreadMethod: {
      const uint32_t method = MatchPrefix(value, kSpreadMethods);
      if (!method) return 0;
      return SetGradientSpreadMethod(brush, method, ctx);
    }
    case kAttributeMappingMode:
      return std::strncmp(value, "Absolute", 8) == 0;
    default: {
      const int r = ReadCommonBrushAttribute(brush, attribute, value, ctx);
      return r < 0 ? 1 : r;
    }
  }
}

int ReadPoint(const char* value, float* x, float* y) {
  float v[2];
  if (!ReadNumbers(value, v, 2)) return 0;
  *x = v[0];
  *y = v[1];
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// SolidColorBrush.

int StartSolidColorBrush(ConversionContext* ctx) {
  return InitBrush(GetCurrentBrushRecord(ctx), BRUSH_SOLID, ctx);
}

int ReadSolidColorBrushAttribute(uint16_t attribute, const char* value, ConversionContext* ctx) {
  BrushRecord* brush = GetCurrentBrushRecord(ctx);
  switch (attribute) {
    case kAttributeColor: return ParseColorAttribute(brush, value, ctx);
    case kAttributeOpacity: return ApplyBrushOpacity(brush, value, ctx);
    default: return 1;
  }
}

// ---------------------------------------------------------------------------
// ImageBrush.

int StartImageBrush(ConversionContext* ctx) {
  return InitBrush(GetCurrentBrushRecord(ctx), BRUSH_IMAGE, ctx);
}

int ReadImageBrushAttribute(uint16_t attribute, const char* value, ConversionContext* ctx) {
  BrushRecord* brush = GetCurrentBrushRecord(ctx);
  if (attribute == kAttributeImageSource) {
    if (value[0] == '{') return ReadColorConvertedBitmap(brush, value, ctx);
    return LoadBrushImage(brush, value, ctx);
  }
  const int r = ReadTileBrushAttribute(brush, attribute, value, ctx);
  return r < 0 ? 1 : r;
}

int StartImageBrushTransform(ConversionContext* ctx) {
  ctx->MatrixTarget = GetBrushTransformPointer(GetCurrentBrushRecord(ctx));
  return 1;
}

// ---------------------------------------------------------------------------
// Gradients.

int StartLinearGradientBrush(ConversionContext* ctx) {
  return InitBrush(GetCurrentBrushRecord(ctx), BRUSH_LINEAR_GRADIENT, ctx);
}

int ReadLinearGradientBrushAttribute(uint16_t attribute, const char* value,
                                     ConversionContext* ctx) {
  BrushRecord* brush = GetCurrentBrushRecord(ctx);
  float x, y;
  switch (attribute) {
    case kAttributeStartPoint:
      return ReadPoint(value, &x, &y) && SetLinearGradientStartPoint(brush, x, y, ctx);
    case kAttributeEndPoint:
      return ReadPoint(value, &x, &y) && SetLinearGradientEndPoint(brush, x, y, ctx);
    default: return ReadGradientAttribute(brush, attribute, value, ctx);
  }
}

int StartRadialGradientBrush(ConversionContext* ctx) {
  return InitBrush(GetCurrentBrushRecord(ctx), BRUSH_RADIAL_GRADIENT, ctx);
}

int ReadRadialGradientBrushAttribute(uint16_t attribute, const char* value,
                                     ConversionContext* ctx) {
  BrushRecord* brush = GetCurrentBrushRecord(ctx);
  float x, y;
  switch (attribute) {
    case kAttributeCenter:
      return ReadPoint(value, &x, &y) && SetRadialGradientCenter(brush, x, y, ctx);
    case kAttributeGradientOrigin:
      return ReadPoint(value, &x, &y) && SetRadialGradientOrigin(brush, x, y, ctx);
    case kAttributeRadiusX:
    case kAttributeRadiusY: {
      if (!ReadNumbers(value, &x, 1)) return 0;
      return attribute == kAttributeRadiusX ? SetRadialGradientRadiusX(brush, x, ctx)
                                            : SetRadialGradientRadiusY(brush, x, ctx);
    }
    default: return ReadGradientAttribute(brush, attribute, value, ctx);
  }
}

int StartGradientBrushTransform(ConversionContext* ctx) {
  ctx->MatrixTarget = GetBrushTransformPointer(GetCurrentBrushRecord(ctx));
  return ctx->MatrixTarget != nullptr;
}

int StartGradientStops(ConversionContext* ctx) {
  return StartGradientStopArray(GetCurrentBrushRecord(ctx), ctx);
}

int EndGradientStops(ConversionContext* ctx) {
  return SortGradientStops(GetCurrentBrushRecord(ctx), ctx);
}

int StartGradientStop(ConversionContext* ctx) {
  return PrepareGradientStop(GetCurrentBrushRecord(ctx), ctx);
}

int ReadGradientStopAttribute(uint16_t attribute, const char* value, ConversionContext* ctx) {
  BrushRecord* brush = GetCurrentBrushRecord(ctx);
  switch (attribute) {
    case kAttributeColor: return ParseColorAttribute(brush, value, ctx);
    case kAttributeOffset: {
      float offset;
      if (!ReadNumbers(value, &offset, 1)) return 0;
      if (std::isinf(offset)) offset = offset > 0 ? kMaxGradientStopOffset : -kMaxGradientStopOffset;
      return SetGradientStopOffset(brush, offset, ctx);
    }
    default: return 1;
  }
}

int EndGradientStop(ConversionContext* ctx) {
  return AdvanceGradientStop(GetCurrentBrushRecord(ctx), ctx);
}

// ---------------------------------------------------------------------------
// VisualBrush: its content is drawn on an off-screen page, either from
// VisualBrush.Visual or from the resource that the Visual attribute names.

int StartVisualBrush(ConversionContext* ctx) {
  return InitBrush(GetCurrentBrushRecord(ctx), BRUSH_VISUAL, ctx);
}

int ReadVisualBrushAttribute(uint16_t attribute, const char* value, ConversionContext* ctx) {
  BrushRecord* brush = GetCurrentBrushRecord(ctx);
  if (attribute == kAttributeVisual) {
    if (value[0] != '{') return 0;
    char* copy = CopyAttributeText(value, ctx);
    if (!copy) return 0;
    if (!SetVisual(brush, copy, ctx)) {
      HostFreeBlock(copy, ctx);
      return 0;
    }
    return 1;
  }
  const int r = ReadTileBrushAttribute(brush, attribute, value, ctx);
  return r < 0 ? 1 : r;
}

int StartVisualBrushVisual(ConversionContext* ctx) { return SetupVisualBrushTile(ctx); }

int EndVisualBrushVisual(ConversionContext* ctx) { return FinishVisualBrushContent(ctx); }

int EndVisualBrush(ConversionContext* ctx) {
  BrushRecord* brush = GetCurrentBrushRecord(ctx);
  char* text = GetVisual(brush);
  if (!text) return 1;
  // Detached before anything can fail: the page's error operation destroys
  // the brush, which must not free the text a second time.
  (void)SetVisual(brush, nullptr, ctx);
  const char* key;
  uint16_t length;
  int ok = 1;
  if (ParseResourceKey(text, &key, &length)) {
    const uint32_t depth = OffscreenDepth(ctx);
    ok = SetupVisualBrushTile(ctx);
    if (ok && !ResolveStaticResource(ctx, key, length)) {
      // A missing or failing resource: only the off-screen pages are given
      // up, this one and any that a visual inside it left open.
      AbandonOffscreenPagesAbove(depth, ctx);
      ok = 0;
    }
    if (ok) ok = FinishVisualBrushContent(ctx);
  }
  HostFreeBlock(text, ctx);
  return ok;
}
