// fonts/truetype/ - the TrueType engine: a scaler that turns one glyph of an
// sfnt with 'glyf' outlines into a one-bit GlyphBitmap under a 2x2 transform,
// running the font's hinting programs, and the 'cmap' character lookup.
//
// truetype.h is the door of fonts/truetype/; other folders include this header
// and nothing else from here. Files:
//   fixed_point.cpp     the engine's fixed-point operations
//   scaler.cpp          memory areas, phases, table directory, transformation,
//                       sizing and bitmap copy-out
//   interpreter.cpp     the instruction interpreter (one table of handlers)
//   scan_converter.cpp  crossing lists, winding fill, dropout control
//   glyph_loading.cpp   'hmtx', 'loca', simple and composite glyphs, phantom
//                       points, glyph hinting, MapCharacterToGlyph
//   truetype_internal.h records shared by those files
// Uses api/ (context.h host memory), base/ (ByteReader) and fonts/glyph_bitmap.h
// (the GlyphBitmap shared with the glyph run).
//
// The scaler owns no memory: each phase reports the sizes of the memory areas
// the next phase needs and the caller allocates them (AllocateScalerMemory)
// through the host adaptor. Phases allocate nothing; a failure deep inside a
// phase jumps back to the phase's recovery point and the phase returns its
// code. Every read of font bytes is bounded by the length the client gave.
#pragma once

#include <cstdint>
#include <type_traits>

#include "api/context.h"
#include "fonts/glyph_bitmap.h"

struct ScalerState;

enum ScalerMemoryArea : uint32_t {
  AREA_STATE = 0,        // the ScalerState
  AREA_UNUSED = 1,
  AREA_POINT_BATCH = 2,  // scan converter point batch, preset to kPointBatchBytes
  AREA_WORK_SPACE = 3,   // interpreter stack, twilight and glyph elements
  AREA_FONT_SPACE = 4,   // storage, definitions, scaled CVT, graphics state, fpgm, prep
  AREA_BITMAP = 5,
  AREA_ROW_CROSSINGS = 6,
  AREA_COLUMN_CROSSINGS = 7,
  SCALER_AREA_COUNT = 8,
};

inline constexpr uint32_t kPointBatchBytes = 2056;  // 257 x and 257 y values

// The font bytes a client id names; fragments past `length` are refused.
struct TrueTypeFontBytes {
  const uint8_t* data;
  uint32_t length;
};

// Fragment access: `length` bytes of font data at `offset`, or null.
using FragmentAccessCallback = const uint8_t* (*)(const void* client_id, uint32_t offset,
                                                  uint32_t length);
using FragmentReleaseCallback = void (*)(const uint8_t* fragment);

// The default access: a bounded view of the TrueTypeFontBytes the id names.
const uint8_t* DefaultFragmentAccess(const void* client_id, uint32_t offset, uint32_t length);

struct ScalerInputRecord {
  void* MemoryBases[SCALER_AREA_COUNT];
  FragmentAccessCallback FragmentAccess;
  FragmentReleaseCallback FragmentRelease;  // null: nothing to release
  const void* ClientId;
  // Transformation phase.
  int32_t PointSize;      // 16.16
  int16_t XResolution;    // dots per inch
  int16_t YResolution;
  int32_t PixelDiameter;  // 16.16
  const int32_t (*Matrix)[3];  // 3x3, 16.16, rows; not owned
  // Glyph phase.
  uint16_t CharacterCode;  // 65535: use GlyphIndex
  uint16_t GlyphIndex;
  // Scan phase.
  int16_t BandBottom;
  int16_t BandTop;
};

struct ScalerOutputRecord {
  uint32_t MemorySizes[SCALER_AREA_COUNT];
  int32_t LinearAdvanceX;  // 16.16 pixels, unhinted
  int32_t LinearAdvanceY;
  int32_t OriginOffsetX;   // 16.16, glyph origin to the bitmap's left edge
  int32_t OriginOffsetY;   // 16.16, glyph origin to the bitmap's top edge (y up)
  uint32_t* Bitmap;        // area 5 after the scan phase, null before; not owned
  uint16_t RowBytes;       // a multiple of 4
  int16_t YMin;            // bottom row
  int16_t XMin;            // left column
  int16_t YMax;            // one above the top row
  int16_t XMax;            // one right of the last column
};

// One per glyph run, zero-filled by its owner. The three host callbacks of the
// areas and of the output bitmap are reached through a conversion context.
struct ScalerClientRecord {
  uint8_t LocationMode;
  void* ClientCallbacks[3];
  ScalerInputRecord Input;
  ScalerOutputRecord Output;
  ConversionContext* AreaMemory;    // allocates the memory areas; not owned
  ConversionContext* BitmapMemory;  // allocates the output GlyphBitmap; not owned
  uint32_t Capacities[SCALER_AREA_COUNT];
  uint16_t GlyphIndex;  // the glyph GetTrueTypeGlyphBounds reports
  TrueTypeFontBytes Font;            // what Input.ClientId names after set-up
  int32_t GlyphMatrix[3][3];         // this run's transform, 16.16 (row vectors)
};
static_assert(std::is_trivially_copyable_v<ScalerClientRecord>);

// Size of the ScalerState that area 0 holds.
uint32_t ScalerStateSize();

// The scaler's entry points, in the order the glyph run calls them. Results
// are 0 on success.
void InitFontEngineTables();
// Allocates (or grows) the areas of phase 0 (areas 0-2), 1 (3-4) or 2 (5-7)
// to the sizes of output->MemorySizes; 0 or -1.
int32_t AllocateScalerMemory(ScalerClientRecord* client, int32_t phase, ScalerInputRecord* input,
                             ScalerOutputRecord* output);
// Frees the eight areas (the owner's last step).
void FreeScalerMemory(ScalerClientRecord* client);
// Opens the font and sets the transform from six 26.6 coefficients (64 x
// pixels per em); 0, -1 (allocation) or -3 (font rejected, program failed).
int32_t SetupTrueTypeFont(ScalerClientRecord* client, const uint8_t* font, uint32_t length,
                          int32_t c1, int32_t c2, int32_t c3, int32_t c4, int32_t c5, int32_t c6);
// Loads and hints a glyph; 0, -2 (a fragment was refused) or -3.
int32_t LoadTrueTypeGlyph(ScalerClientRecord* client, uint16_t glyph);
int32_t GridFitAndSizeBitmap(ScalerInputRecord* input, ScalerOutputRecord* output);
// Font-unit box of client->GlyphIndex (zeros when it has none or on any
// failure), advance width of the glyph last loaded and unitsPerEm.
void GetTrueTypeGlyphBounds(ScalerClientRecord* client, int32_t bounds[4], uint32_t* advance,
                            uint32_t* units_per_em);
// Renders the sized glyph into a new GlyphBitmap of (area 5 size + 8) bytes,
// owned by the caller; 0, -1 (allocation) or -3.
int32_t RenderTrueTypeGlyph(ScalerClientRecord* client, GlyphBitmap** out);

// 'cmap' lookup (formats 0 and 4 of (3,1), (1,0) or (3,0)); 0 or -1.
int32_t MapCharacterToGlyph(const uint8_t* font, uint32_t length, uint16_t code, uint16_t* glyph);

// Test hook: the dropout decision of the glyph last sized: -1 when dropout
// control is off, else the scan type (0 all dropouts, 1 stubs skipped).
int32_t TrueTypeScanDecision(const ScalerClientRecord* client);

// Phase codes.
enum ScalerError : int32_t {
  kErrPhaseOrder = 4101,
  kErrNoDirectory = 4103,
  kErrInstruction = 4353,
  kErrBitmapBounds = 4609,
  kErrScanBand = 4866,
  kErrTooManyPoints = 5121,
  kErrContourCount = 5123,
  kErrHeadMagic = 5125,
  kErrBadContours = 5127,
  kErrNullFragment = 5128,
  kErrMissingTable = 5129,
  kErrGlyphIndex = -1111,
};

// Fixed-point operations of the engine (signed 32-bit values).
int64_t MultiplyWide(int32_t a, int32_t b);
int32_t DivideWide(int64_t w, int32_t d);
int32_t MulDiv(int32_t a, int32_t b, int32_t divisor);
int32_t FixMul(int32_t a, int32_t b);
int32_t FracMul(int32_t a, int32_t b);
int32_t MulByF2Dot14(int32_t a, int32_t b);
int32_t Mul26Dot6(int32_t a, int32_t b);
int32_t FracSqrt(int32_t x);
