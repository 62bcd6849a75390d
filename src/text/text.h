// text/ - glyph runs: the Glyphs element's start, attribute and end handlers,
// the Indices parser, the font containers (OpenType "OTTO", collections
// "ttcf", 'OS/2' metrics), synthetic bold, and the clipping and recording of
// one-bit glyph bitmaps as record 15. The font engines are reached only
// through a FontEngineTable that the context points to (null: the built-in
// one), so tests plug in engines of their own.
//
// text.h is the door of text/. Files:
//   glyphs_handlers.cpp  StartGlyphs, ReadGlyphsAttribute, GetMatrixAverageScale
//   glyph_indices.cpp    ParseGlyphIndices
//   font_containers.cpp  "OTTO" 'CFF ' lookup, "ttcf" face extraction, 'OS/2'
//   glyph_run.cpp        EndGlyphsElement, InstallGlyphsPaintPipeline
//   embolden.cpp         EmboldenGlyphBitmap and the four dilations
//   glyph_clip.cpp       TestBitmapAgainstClip, CropBitmapToClipBox,
//                        MaskBitmapWithClipRegion, StoreGlyphBitmap
//   builtin_engines.cpp  the built-in FontEngineTable (the engines' adaptors)
// Uses api/, base/, brush/, color/, displaylist/, fonts/ (glyph_bitmap.h), geometry/,
// markup/, model/, scan/.
#pragma once

#include <cstdint>

#include "api/context.h"
#include "fonts/glyph_bitmap.h"

struct BrushRecord;
struct GeometryObject;
struct PaintPipeline;

// ---------------------------------------------------------------------------
// Glyph bitmaps.

// Words per row of a bitmap of `width` pixels (GlyphBitmapWords gives the rows).
inline uint32_t GlyphRowWords(int32_t width) {
  return width > 0 ? (static_cast<uint32_t>(width) + 31) >> 5 : 0;
}
// 8 + rows x words x 4; 0 for a header with a negative rows or width.
inline uint64_t GlyphBitmapBytes(const GlyphBitmap* b) {
  if (b->rows < 0 || b->width < 0) return 0;
  return 8 + uint64_t(b->rows) * GlyphRowWords(b->width) * 4;
}

// Replaces *bitmap by a copy dilated by the bold level (0: one pixel wider,
// 1: two wider, 2: one pixel on every side, n >= 3: n/2 on every side with n
// rounded up to even), re-centred, and *size by the new block's size. 1; 0
// on a null bitmap, a failed allocation or a result over 32767 pixels (the
// old bitmap is then kept). Rows or width 0: 1, unchanged.
int EmboldenGlyphBitmap(GlyphBitmap** bitmap, uint32_t* size, int32_t level,
                        ConversionContext* ctx);
// One dilation pass: source `rows` x `words` words to destination rows + 2
// rows (x `words` + 1 words for the Widen forms), every source pixel x landing
// at x + 1. Square grows into the 3 x 3 neighbourhood, Plus into the four
// edge neighbours.
void DilateBitmapSquare(uint32_t words, uint32_t rows, const uint32_t* src, uint32_t* dst);
void DilateBitmapSquareWiden(uint32_t words, uint32_t rows, const uint32_t* src, uint32_t* dst);
void DilateBitmapPlus(uint32_t words, uint32_t rows, const uint32_t* src, uint32_t* dst);
void DilateBitmapPlusWiden(uint32_t words, uint32_t rows, const uint32_t* src, uint32_t* dst);

// The clip box is four i32 in 24.8 (x0, y0, x1, y1, ends included); its pixel
// box is x0 >> 8 .. x1 >> 8 by y0 >> 8 .. y1 >> 8.
//
// 0 with *size 100: the bitmap at (left, top) lies inside the box; 1 with
// *size = the bytes of the cropped rows: it overlaps; 0 with *size 0: outside.
int TestBitmapAgainstClip(const GlyphBitmap* b, int32_t left, int32_t top, const int32_t clip[4],
                          uint32_t* size);
// Writes the part of b (placed at left, top) inside the box into out, header
// included; out's rows must be zeroed and sized by TestBitmapAgainstClip.
// Reads nothing past a source row.
void CropBitmapToClipBox(const GlyphBitmap* b, int32_t left, int32_t top, const int32_t clip[4],
                         GlyphBitmap* out);
// Clears every pixel of b (page coordinates) outside the SpanRegion; `mask`
// is scratch of GlyphRowWords(b->width) words. 1, or 0 when the region's
// bytes do not hold its bands (b is then cleared whole).
int MaskBitmapWithClipRegion(const uint8_t* region, uint32_t region_size, GlyphBitmap* b,
                             uint32_t* mask);
// Records the part of a placed bitmap visible under the clip state of `clip`
// as record 15. 1 also when nothing is visible; 0 when a record or the region
// mask's row buffer cannot be allocated (nothing is then recorded). `size` is
// the engine's block size, copied whole for a bitmap inside a rectangle clip.
int StoreGlyphBitmap(const GlyphBitmap* b, uint32_t size, const GeometryObject* clip,
                     ConversionContext* ctx);

// ---------------------------------------------------------------------------
// Font engines.

// What an engine hands back for one glyph.
struct EngineGlyph {
  GlyphBitmap* Bitmap;    // host block, the caller's from here on; null: not drawn
  uint32_t BitmapBytes;   // the block's size as passed along (TrueType)
  int32_t AdvanceX;       // 26.6, y positive upwards
  int32_t AdvanceY;
  int32_t OriginX;        // 26.6 (CFF): the glyph origin the bitmap is placed against
  int32_t OriginY;
  uint32_t Inked;         // TrueType: the glyph has a non-empty outline box
  uint32_t UnitsPerEm;    // TrueType
};

struct FontEngineTable {
  // 0 and the glyph of a UTF-16 code unit through the font's 'cmap'; negative
  // when the font has no usable 'cmap' or no glyph for it.
  int (*MapCharacterToGlyph)(const uint8_t* font, uint32_t length, uint16_t code,
                             uint16_t* glyph);
  // Opens a TrueType font for one run under the matrix (four 26.6
  // coefficients, a translation in pixels). 0 and *run, or negative: nothing
  // is drawn (the run ends normally).
  int (*OpenTrueTypeRun)(const uint8_t* font, uint32_t length, const int32_t matrix[6],
                         void** run, ConversionContext* ctx);
  // 0 with *out (Bitmap null when rendering failed), or negative: the glyph is
  // skipped (loading or grid fitting failed).
  int (*RenderTrueTypeRunGlyph)(void* run, uint16_t glyph, EngineGlyph* out,
                                ConversionContext* ctx);
  void (*CloseTrueTypeRun)(void* run, ConversionContext* ctx);
  // Renders one glyph of a 'CFF ' table under the six-float matrix at the
  // em size. 1 drawn, 0 not drawn (advances as far as known).
  int (*RenderCffGlyph)(const uint8_t* cff, uint32_t length, uint16_t glyph,
                        uint16_t from_indices, const float matrix[6], int16_t em,
                        EngineGlyph* out, ConversionContext* ctx);
};

extern const FontEngineTable kBuiltinFontEngines;
inline const FontEngineTable* FontEnginesOf(const ConversionContext* ctx) {
  return ctx->FontEngines ? ctx->FontEngines : &kBuiltinFontEngines;
}

// ---------------------------------------------------------------------------
// Font containers (big-endian, read with bounds).

// The 'CFF ' table of an "OTTO" font: 1 with its offset and length when its
// directory record lies inside the part, the table inside and its length is
// not 0; else 0.
int FindCffTable(const uint8_t* font, uint32_t length, uint32_t* offset, uint32_t* cff_length);
// Extracts face `face` of a "ttcf" collection into a new host block of the
// collection's length: the face's directory at the start and the shared
// table data at its own offsets. 1 and *out; 0 when the face or its data
// does not lie inside the collection or the block cannot be allocated.
int ExtractCollectionFace(const uint8_t* font, uint32_t length, uint32_t face, uint8_t** out,
                          ConversionContext* ctx);
// sTypoAscender and |sTypoDescender| of the first 'OS/2' table (versions 0-5)
// whose 72 bytes lie inside the part; both 0 otherwise.
void ReadOs2Metrics(const uint8_t* font, uint32_t length, int16_t* ascender, int16_t* descender);

// ---------------------------------------------------------------------------
// The Glyphs element.

// One semicolon-separated entry of an Indices value.
struct GlyphIndexEntry {
  float GlyphIndex;         // -1: mapped from the UnicodeString
  float Advance;            // hundredths of the em size
  int32_t AdvancePresent;
  float UOffset;
  float VOffset;
  int32_t ClusterCodeUnits;
  int32_t ClusterGlyphs;
};

// 1 + the number of ';' in the text.
uint64_t CountGlyphIndexEntries(const char* text);
// Fills `count` entries (preset: zero, glyph index -1) from the Indices text.
// Numbers convert as strtod in the C locale. 1.
int ParseGlyphIndices(const char* text, GlyphIndexEntry* entries, uint64_t count);

// The mean length of the matrix's two basis vectors.
float GetMatrixAverageScale(const AffineMatrix* m);

// Element handlers of Glyphs (row 18 of the handler table).
int StartGlyphs(ConversionContext* ctx);
int ReadGlyphsAttribute(uint16_t attribute, const char* value, ConversionContext* ctx);
int EndGlyphsElement(ConversionContext* ctx);

// Fills slots 0, 2 and 10 of a Glyphs pipeline (folding the mask into
// *opacity first). 1, or 0 when the mask left has no mask painter.
int InstallGlyphsPaintPipeline(BrushRecord* fill, BrushRecord* mask, float* opacity,
                               PaintPipeline* pipeline, ConversionContext* ctx);
