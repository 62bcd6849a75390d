// color/ - colour values: the XPS colour syntaxes, the colour kinds and their
// channel layout, the colour converter (formulas and ICC colour matching) and
// the colour records of the display list.
//
// color.h is the door. Files: color_syntax.cpp (colour texts into brushes and
// gradient stops), converter.cpp (the ColorConverter and its conversion
// table), color_matching.cpp (profile fetching, the output profile file, the
// open and close operations), color_records.cpp (record 10 writers), and
// cms/ (our colour-matching layer on Little CMS 2, reached only from here).
// Uses api/, base/ (number and hex readers), displaylist/ and brush/.
#pragma once

#include <cstdint>

#include "api/context.h"

struct BrushRecord;
struct GradientStop;
struct CmsSession;

// The kind of colour carried by a brush, stop, image or raster; also the
// numbering of OutputColorFormat.
enum ColorKind : uint32_t {
  COLOR_NONE = 0,
  COLOR_SRGB = 1,            // bytes R, G, B
  COLOR_SRGB_ALPHA = 2,      // bytes R, G, B, A
  COLOR_SCRGB = 3,           // slots 0-2: R, G, B
  COLOR_SCRGB_ALPHA = 4,     // slots 0-2: R, G, B; slot 3: A
  COLOR_FOUR_ALPHA = 5,      // four channels and alpha (gradient output only)
  COLOR_CONTEXT3 = 6,        // slots 0-2: c1 (c2 = c3 = 0); slot 3: A
  COLOR_FOUR = 7,            // four channel bytes (images)
  COLOR_GRAY = 8,            // one gray byte
  COLOR_GRAY_ALPHA = 9,      // gray, A bytes
  COLOR_CONTEXT3_COLOR = 10, // as 6, c2 or c3 not 0
  COLOR_CONTEXT4 = 11,       // slots 0-3: c1..c4; slot 4: A (floats), or five bytes
  COLOR_CONTEXT5 = 12,       // slots 0-4; slot 5: A
  COLOR_CONTEXT6 = 13,       // slots 0-5; slot 6: A
  COLOR_CONTEXT7 = 14,       // slots 0-6; slot 7: A
  COLOR_CONTEXT8 = 15,       // slots 0-7; slot 8: A
  COLOR_ALPHA_ONLY = 16,     // byte A (output form only)
  COLOR_KIND_COUNT = 17,
};

// What a converter leaves at the start of the channel area.
enum OutputColorFormat : uint32_t {
  OUT_RGB = 1,          // bytes R, G, B
  OUT_RGBA = 2,         // bytes R, G, B, A
  OUT_RGB_FLOAT = 3,    // slots 0-2: linear R, G, B
  OUT_RGBA_FLOAT = 4,   // slots 0-3: linear R, G, B, A
  OUT_FOUR_ALPHA = 5,   // gradient ramps only; never produced by a converter
  OUT_FOUR = 7,         // gradient ramps only; never produced by a converter
  OUT_GRAY = 8,         // byte gray
  OUT_GRAY_ALPHA = 9,   // bytes gray, A
  OUT_ALPHA = 16,       // byte A
  OUTPUT_COLOR_FORMAT_COUNT = 17,
};

// The 36-byte channel area of one colour: nine float slots, or bytes for the
// byte kinds (1, 2, 7, 8, 9, image form of 11, 16).
union ColorChannels {
  float Slots[9];
  uint8_t Bytes[36];
};
static_assert(sizeof(ColorChannels) == 36, "nine 32-bit slots");

// The slot that holds the alpha of a float colour kind, after its channels
// (4, 6, 10: 3; 11-15: 4-8); -1 for a kind without an alpha slot. A
// five-byte form of kind 11 holds its alpha byte at the same place.
inline int ColorAlphaSlot(uint32_t kind) {
  constexpr int8_t kSlots[COLOR_KIND_COUNT] = {
      -1, -1, -1, -1, 3,  // none, sRGB, sRGB + A, scRGB, scRGB + A
      -1, 3,  -1, -1, -1,  // four + A, context 3, four, gray, gray + A
      3,  4,  5,  6,  7,   // context 3 colour, context 4-7
      8,  -1,              // context 8, alpha only
  };
  return kind < COLOR_KIND_COUNT ? kSlots[kind] : -1;
}

inline constexpr uint32_t kProfileUriBytes = 256;  // 255 characters and the NUL

// ---------------------------------------------------------------------------
// Colour syntaxes. The colour goes into the solid brush itself or into the
// gradient stop being defined (the one at the stop index).

// The Color attribute (and Fill/Stroke colour values) of the given brush
// (normally GetCurrentBrushRecord). 0 without a brush or for a solid brush that
// already has a colour; otherwise 1, also when the text is malformed and
// nothing was stored.
[[nodiscard]] int ParseColorAttribute(BrushRecord* brush, const char* value, ConversionContext* ctx);
// The syntax readers: 1 when a colour was stored. For image and visual brushes
// they store nothing and report 1; for a free record 0.
[[nodiscard]] int ParseSrgbColor(BrushRecord* brush, const char* token, uint32_t length);
[[nodiscard]] int ParseScRgbColor(BrushRecord* brush, const char* value);
[[nodiscard]] int ParseContextColor(BrushRecord* brush, const char* value);
[[nodiscard]] int ParseContextColorThree(BrushRecord* brush, const char* uri, const char* numbers,
                           uint32_t uri_length);

// ---------------------------------------------------------------------------
// Colour converter: converts one colour at a time, in place, from a ColorKind
// to an OutputColorFormat.

enum ColorSampleForm : uint32_t {
  SAMPLE_FLOAT = 0,  // markup colours and gradient stops
  SAMPLE_BYTE = 1,   // image pixels
};

struct ColorConverter {
  const char* ProfileUri;       // the colour's profile URI; not owned
  uint32_t InputKind;           // ColorKind
  uint32_t InputChannelCount;   // channels handed to colour matching (3, 4 or 6)
  uint8_t* SourceProfile;       // ICC bytes of the input colour
  uint32_t SourceProfileSize;
  uint32_t SourceProfileOwned;  // 1 when fetched by open (then freed by close)
  uint32_t OutputFormat;        // OutputColorFormat
  uint32_t OutputChannelCount;  // 3 for formats 1-4, 1 for 8, 9 and 16
  uint8_t* OutputProfile;       // the printer profile read by open; owned
  uint32_t OutputProfileSize;
  CmsSession* Handle;           // colour-matching handle; null when closed
  uint32_t SampleForm;          // ColorSampleForm
  int (*Select)(const char* profile_uri, uint32_t kind, uint32_t format, ColorConverter* cv);
  int (*Open)(ColorConverter* cv, ConversionContext* ctx);
  int (*Convert)(ColorChannels* area, ColorConverter* cv);
  int (*Close)(ColorConverter* cv, ConversionContext* ctx);
  int (*Destroy)(ColorConverter* cv, ConversionContext* ctx);
};

// Null when the allocation fails.
[[nodiscard]] ColorConverter* CreateColorConverter(uint32_t sample_form, ConversionContext* ctx);
// Hands in the ICC profile of the input (an image's ColorConvertedBitmap
// profile) before select; the bytes stay the caller's.
void SetConverterSourceProfile(ColorConverter* cv, uint8_t* bytes, uint32_t size);
// Fills the open, convert and close slots for (kind, format); 0 for an
// unsupported pair (the slots then do nothing and convert leaves the area).
[[nodiscard]] int SelectColorConversion(const char* profile_uri, uint32_t kind, uint32_t format,
                          ColorConverter* cv);
// Closes when the close slot is set, frees the converter; 1.
int DestroyColorConverter(ColorConverter* cv, ConversionContext* ctx);
// The open and close operations of conversions that use colour matching.
[[nodiscard]] int OpenColorMatching(ColorConverter* cv, ConversionContext* ctx);
[[nodiscard]] int CloseColorMatching(ColorConverter* cv, ConversionContext* ctx);

// The colour-space check of a ColorConvertedBitmap profile: 1 when the
// profile's data colour space is the one of `code` (1 gray, 3 RGB, 4 CMYK)
// and it can serve as a source profile, else 0.
int CheckProfileColorSpace(const uint8_t* profile, uint32_t size, uint32_t code);

// Entry b: the linear value of the 8-bit BT.709-encoded b, in steps of 1/8192.
extern const float ByteToScRgbTable[256];

// The output profile: $WINDIR + "/system32/spool/drivers/color/NEVILA63.icc".
inline constexpr char kOutputProfileFolder[] = "/system32/spool/drivers/color/";
inline constexpr char kOutputProfileName[] = "NEVILA63.icc";
inline constexpr uint32_t kMaxProfilePathChars = 512;  // the path, NUL included

// ---------------------------------------------------------------------------
// Colour records (display-list opcode 10): u16 code, u16 per value (low byte
// holds the 8-bit value), u16 0.

enum ColorRecordCode : uint16_t {
  COLOR_CODE_GRAY = 1,
  COLOR_CODE_RGB = 3,
  COLOR_CODE_GRAY_ALPHA = 101,
  COLOR_CODE_RGBA = 103,
};

// Paint-pipeline painter of a solid brush: converts the current brush's colour
// (GetCurrentBrushRecord) and writes its colour record. Only opacity and ctx
// are used.
[[nodiscard]] int PaintSolidColorBrush(float opacity, const AffineMatrix* element_transform,
                         const float* element_box, ConversionContext* ctx);
// The same for an explicit solid brush.
[[nodiscard]] int PaintSolidBrushRecord(const BrushRecord* brush, float opacity, ConversionContext* ctx);
// One colour record for a colour held as a gradient stop (converted in place);
// the opacity is multiplied by the current brush's Opacity.
[[nodiscard]] int EmitColorRecord(float opacity, GradientStop* color, ConversionContext* ctx);
// The code-103 record (0, 0, 0, alpha) that precedes image, visual and gradient
// brush records, on every device.
[[nodiscard]] int EmitAlphaOnlyColor(float opacity, ConversionContext* ctx);

// An opacity-derived alpha byte: trunc(x), saturated to 0..255 (NaN gives 0).
inline uint8_t SaturateAlphaByte(float x) {
  if (!(x > 0.0f)) return 0;
  if (x >= 255.0f) return 255;
  return static_cast<uint8_t>(x);
}
