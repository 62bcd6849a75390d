// A fake font engine table whose glyphs say who they are (glyph g is 16 x 2
// pixels, g in the high half of row 0, row 1 all ink over 16 columns; bitmap
// left 1, top -2 from the pen; advance g % 7 + 5 pixels), and tiny font parts
// (TrueType with an 'OS/2' table, "OTTO", "ttcf" pieces). Used by the glyph
// tests and the glyph-run fuzzer; allocations go through the library's host
// adaptor, so the fake host's ledger sees them.
#pragma once

#include <cstring>
#include <vector>

#include "api/context.h"
#include "text/text.h"

namespace fakeglyph {

inline constexpr uint16_t kUnmappedCode = '?';  // the fake cmap has no glyph for it
inline constexpr uint16_t kSkippedGlyph = 999;  // loading fails: skipped
inline constexpr uint16_t kUndrawnGlyph = 998;  // found, rendering fails
inline constexpr uint32_t kFakeUnitsPerEm = 1000;

inline int32_t FakeAdvancePixels(uint16_t glyph) { return glyph % 7 + 5; }

// What the fake engines saw last.
struct FakeEngineLog {
  int32_t tt_matrix[6] = {};
  float cff_matrix[6] = {};
  int16_t cff_em = 0;
  int opens = 0, closes = 0, cff_glyphs = 0;
  int32_t cff_origin_x = 0, cff_origin_y = 0;  // 26.6 reported by the fake CFF engine
};
inline FakeEngineLog& EngineLog() {
  static FakeEngineLog log;
  return log;
}

inline GlyphBitmap* MakeFakeBitmap(uint16_t glyph, ConversionContext* ctx) {
  auto* b = static_cast<GlyphBitmap*>(HostAllocateChecked(8 + 2 * 4, ctx));
  if (!b) return nullptr;
  b->top = -2;
  b->rows = 2;
  b->left = 1;
  b->width = 16;
  uint32_t* rows = GlyphBitmapWords(b);
  rows[0] = uint32_t(glyph) << 16;
  rows[1] = 0xFFFF0000u;
  return b;
}

inline int FakeMap(const uint8_t*, uint32_t, uint16_t code, uint16_t* glyph) {
  if (code == kUnmappedCode) return -1;
  *glyph = code;
  return 0;
}

inline int FakeOpen(const uint8_t*, uint32_t, const int32_t m[6], void** run,
                    ConversionContext* ctx) {
  std::memcpy(EngineLog().tt_matrix, m, sizeof EngineLog().tt_matrix);
  // A client record, so that allocation failures reach the set-up too.
  *run = HostAllocateChecked(64, ctx);
  if (!*run) return -1;
  ++EngineLog().opens;
  return 0;
}

inline int FakeRender(void*, uint16_t glyph, EngineGlyph* out, ConversionContext* ctx) {
  if (glyph == kSkippedGlyph) return -1;
  out->AdvanceX = FakeAdvancePixels(glyph) * 64;
  out->AdvanceY = 0;
  out->Inked = 1;
  out->UnitsPerEm = kFakeUnitsPerEm;
  if (glyph == kUndrawnGlyph) return 0;
  out->Bitmap = MakeFakeBitmap(glyph, ctx);
  out->BitmapBytes = 16;
  return 0;
}

inline void FakeClose(void* run, ConversionContext* ctx) {
  ++EngineLog().closes;
  HostFreeBlock(run, ctx);
}

inline int FakeCff(const uint8_t*, uint32_t, uint16_t glyph, uint16_t, const float matrix[6],
                   int16_t em, EngineGlyph* out, ConversionContext* ctx) {
  std::memcpy(EngineLog().cff_matrix, matrix, sizeof EngineLog().cff_matrix);
  EngineLog().cff_em = em;
  ++EngineLog().cff_glyphs;
  out->AdvanceX = FakeAdvancePixels(glyph) * 64;
  out->OriginX = EngineLog().cff_origin_x;
  out->OriginY = EngineLog().cff_origin_y;
  if (glyph == kUndrawnGlyph) return 0;
  out->Bitmap = MakeFakeBitmap(glyph, ctx);
  return out->Bitmap != nullptr;
}

inline constexpr FontEngineTable kFakeEngines = {FakeMap, FakeOpen, FakeRender, FakeClose, FakeCff};

// ---------------------------------------------------------------------------
// Font parts.

inline void PutU16(std::vector<uint8_t>* v, size_t at, uint32_t x) {
  (*v)[at] = uint8_t(x >> 8);
  (*v)[at + 1] = uint8_t(x);
}
inline void PutU32(std::vector<uint8_t>* v, size_t at, uint32_t x) {
  PutU16(v, at, x >> 16);
  PutU16(v, at + 2, x & 0xFFFF);
}
inline void PutTag(std::vector<uint8_t>* v, size_t at, const char* tag) {
  std::memcpy(v->data() + at, tag, 4);
}

// An sfnt of the given form with one table of `table_length` bytes after its
// directory. For 'OS/2' the version, ascender and descender are set.
inline std::vector<uint8_t> MakeFont(const char* form, const char* tag, uint32_t table_length = 96,
                                     uint16_t os2_version = 3, int16_t ascender = 800,
                                     int16_t descender = -200) {
  std::vector<uint8_t> f(28 + table_length, 0);
  PutTag(&f, 0, form);
  PutU16(&f, 4, 1);
  PutTag(&f, 12, tag);
  PutU32(&f, 20, 28);
  PutU32(&f, 24, table_length);
  if (std::strcmp(tag, "OS/2") == 0 && table_length >= 72) {
    PutU16(&f, 28, os2_version);
    PutU16(&f, 28 + 68, uint16_t(ascender));
    PutU16(&f, 28 + 70, uint16_t(descender));
  }
  return f;
}

inline std::vector<uint8_t> TrueTypeFont() {
  const char tt[5] = {0, 1, 0, 0, 0};
  return MakeFont(tt, "OS/2");
}

}  // namespace fakeglyph
