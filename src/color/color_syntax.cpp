// XPS colour texts: "#RRGGBB", "#AARRGGBB", "sc#" with three or four numbers,
// and "ContextColor <profile URI> alpha, c1, ..., cn". The colour goes into a
// solid brush, or into the gradient stop being defined; the alpha of the text
// comes first but is stored after the channels.
#include <cstring>

#include "base/base.h"
#include "brush/brush.h"
#include "color/color.h"

namespace {

// Where a colour text is stored.
struct ColorTarget {
  uint32_t* Kind;
  ColorChannels* Channels;
  char* ProfileUri;
  uint8_t* TransparencyMark;  // gradients only; null for a solid brush
};

enum TargetResult { TARGET_NONE = 0, TARGET_FOUND = 1, TARGET_IGNORED = 2 };

TargetResult FindTarget(BrushRecord* brush, ColorTarget* t) {
  if (!brush) return TARGET_NONE;
  switch (brush->Kind) {
    case BRUSH_SOLID:
      *t = {&brush->ColorKind, &brush->Channels, brush->ProfileUri, nullptr};
      return TARGET_FOUND;
    case BRUSH_LINEAR_GRADIENT:
    case BRUSH_RADIAL_GRADIENT: {
      GradientStop* stop = GetCurrentGradientStop(brush);
      if (!stop) return TARGET_NONE;
      *t = {&stop->ColorKind, &stop->Channels, stop->ProfileUri, &brush->HasTransparency};
      return TARGET_FOUND;
    }
    case BRUSH_IMAGE:
    case BRUSH_VISUAL: return TARGET_IGNORED;
    default: return TARGET_NONE;
  }
}

float ClampChannel(float v) {
  if (v > 1.0f) return 1.0f;
  if (v < 0.0f) return 0.0f;
  return v;
}

uint32_t CountCommas(const char* p) {
  uint32_t n = 0;
  for (; *p; ++p) n += *p == ',';
  return n;
}

// Reads the alpha (into slot alpha_slot) and up to `channels` clamped channels
// (into slots 0..channels-1); a number that cannot be read ends the list.
void ReadAlphaAndChannels(const char* numbers, uint32_t channels, uint32_t alpha_slot,
                          const ColorTarget& t) {
  const char* cursor = numbers;
  float v = 0.0f;
  if (!ParseNextNumber(&cursor, &v)) return;
  t.Channels->Slots[alpha_slot] = v;
  if (t.TransparencyMark && v != 1.0f) *t.TransparencyMark = 1;
  for (uint32_t i = 0; i < channels; ++i) {
    if (!ParseNextNumber(&cursor, &v)) return;
    t.Channels->Slots[i] = ClampChannel(v);
  }
}

void StoreProfileUri(const ColorTarget& t, const char* uri, uint32_t length) {
  std::memset(t.ProfileUri, 0, kProfileUriBytes);
  std::memcpy(t.ProfileUri, uri, length);
}

}  // namespace

int ParseSrgbColor(BrushRecord* brush, const char* token, uint32_t length) {
  ColorTarget t;
  TargetResult found = FindTarget(brush, &t);
  if (found != TARGET_FOUND) return found == TARGET_IGNORED;
  if (length == 7) {
    std::memset(t.Channels, 0, sizeof *t.Channels);
    *t.Kind = COLOR_SRGB;
    for (int i = 0; i < 3; ++i) t.Channels->Bytes[i] = static_cast<uint8_t>(ParseHexByte(token + 1 + 2 * i));
    return 1;
  }
  if (length == 9) {
    std::memset(t.Channels, 0, sizeof *t.Channels);
    *t.Kind = COLOR_SRGB_ALPHA;
    uint8_t a = static_cast<uint8_t>(ParseHexByte(token + 1));
    for (int i = 0; i < 3; ++i) t.Channels->Bytes[i] = static_cast<uint8_t>(ParseHexByte(token + 3 + 2 * i));
    t.Channels->Bytes[3] = a;
    if (t.TransparencyMark && a < 255) *t.TransparencyMark = 1;
    return 1;
  }
  return 0;
}

int ParseScRgbColor(BrushRecord* brush, const char* value) {
  ColorTarget t;
  TargetResult found = FindTarget(brush, &t);
  if (found != TARGET_FOUND) return found == TARGET_IGNORED;
  uint32_t commas = CountCommas(value);
  if (commas != 2 && commas != 3) return 0;
  std::memset(t.Channels, 0, sizeof *t.Channels);
  if (commas == 3) {
    *t.Kind = COLOR_SCRGB_ALPHA;
    ReadAlphaAndChannels(value, 3, 3, t);
    return 1;
  }
  *t.Kind = COLOR_SCRGB;
  const char* cursor = value;
  float v = 0.0f;
  for (int i = 0; i < 3 && ParseNextNumber(&cursor, &v); ++i) t.Channels->Slots[i] = ClampChannel(v);
  return 1;
}

int ParseContextColorThree(BrushRecord* brush, const char* uri, const char* numbers,
                           uint32_t uri_length) {
  ColorTarget t;
  TargetResult found = FindTarget(brush, &t);
  if (found != TARGET_FOUND) return found == TARGET_IGNORED;
  if (uri_length >= kProfileUriBytes) return 0;
  std::memset(t.Channels, 0, sizeof *t.Channels);
  StoreProfileUri(t, uri, uri_length);
  ReadAlphaAndChannels(numbers, 3, 3, t);
  const bool gray = t.Channels->Slots[1] == 0.0f && t.Channels->Slots[2] == 0.0f;
  *t.Kind = gray ? COLOR_CONTEXT3 : COLOR_CONTEXT3_COLOR;
  return 1;
}

int ParseContextColor(BrushRecord* brush, const char* value) {
  ColorTarget t;
  TargetResult found = FindTarget(brush, &t);
  if (found != TARGET_FOUND) return found == TARGET_IGNORED;
  static constexpr char kPrefix[] = "ContextColor";
  if (std::strncmp(value, kPrefix, sizeof kPrefix - 1) != 0) return 0;
  const char* uri = std::strchr(value, '/');
  if (!uri) return 0;
  const char* end = uri;
  while (*end && !IsAttributeBlank(*end)) ++end;
  if (!*end) return 0;  // no numbers after the URI
  const uint32_t uri_length = static_cast<uint32_t>(end - uri);
  // A longer URI does not fit the 256-byte field; cutting it would name
  // another profile.
  if (uri_length >= kProfileUriBytes) return 0;
  const uint32_t n = CountCommas(end);
  if (n == 3) return ParseContextColorThree(brush, uri, end, uri_length);
  if (n < 4 || n > 8) return 0;
  std::memset(t.Channels, 0, sizeof *t.Channels);
  *t.Kind = COLOR_CONTEXT4 + (n - 4);
  StoreProfileUri(t, uri, uri_length);
  ReadAlphaAndChannels(end, n, n, t);
  return 1;
}

int ParseColorAttribute(BrushRecord* brush, const char* value, ConversionContext*) {
  if (!brush || !value) return 0;
  if (brush->Kind == BRUSH_SOLID && brush->ColorKind != COLOR_NONE) return 0;
  while (IsAttributeBlank(*value)) ++value;
  if (*value == '#') {
    uint32_t length = 0;
    while (value[length] && !IsAttributeBlank(value[length])) ++length;
    (void)ParseSrgbColor(brush, value, length);
  } else if (value[0] == 's' && value[1] == 'c' && value[2] == '#') {
    (void)ParseScRgbColor(brush, value + 3);
  } else {
    (void)ParseContextColor(brush, value);
  }
  return 1;  // a text no syntax accepts stores nothing and is no error
}
