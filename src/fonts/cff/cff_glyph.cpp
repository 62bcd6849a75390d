// RenderCffGlyph: font record, charstring, outline, bitmap for one glyph, and
// the per-run cache that keeps the opened font and the work buffers for all
// the glyphs of a run. Both share one body, so their bitmaps are the same
// bytes. All memory comes from the host callbacks; the table itself is read
// in place.

#include <cstring>

#include "fonts/cff/cff_internal.h"

int gCffCacheDisabledForTest = 0;

// Work memory of one glyph (or of a whole run, cached).
struct CffWork {
  CharstringState* state;
  PathElement* elements;     // kMaxPathElements
  CffOutlineRecord* outline;  // followed by the point arrays
  CffScanState scan;
};

struct CffRunCache {
  CffFontRecord* base;  // opened and loaded once
  CffFontRecord* glyph;  // a copy for the Font DICT of a CID-keyed glyph
  CffWork work;
};

namespace {

void ReleaseWork(CffWork* w, ConversionContext* ctx) {
  HostFreeBlock(w->state, ctx);
  HostFreeBlock(w->elements, ctx);
  if (w->outline) HostFreeBlock(w->outline->flat.words, ctx);
  HostFreeBlock(w->outline, ctx);
  ReleaseCffScanBuffers(&w->scan, ctx);
  *w = CffWork{};
}

int AllocateWork(CffWork* w, ConversionContext* ctx) {
  *w = CffWork{};
  w->state = static_cast<CharstringState*>(HostAllocateChecked(sizeof(CharstringState), ctx));
  w->elements = HostAllocateArray<PathElement>(kMaxPathElements, ctx);
  uint64_t outlineBytes = sizeof(CffOutlineRecord) + 3ull * kMaxOutlinePoints * 4;
  w->outline = static_cast<CffOutlineRecord*>(HostAllocateChecked(outlineBytes, ctx));
  if (w->outline) std::memset(w->outline, 0, sizeof(CffOutlineRecord));
  if (!w->state || !w->elements || !w->outline) {
    ReleaseWork(w, ctx);
    return 0;
  }
  w->outline->size = sizeof(CffOutlineRecord);
  int32_t* arrays = reinterpret_cast<int32_t*>(w->outline + 1);
  w->outline->x = arrays;
  w->outline->y = arrays + kMaxOutlinePoints;
  w->outline->flags = reinterpret_cast<uint32_t*>(arrays + 2 * kMaxOutlinePoints);
  return 1;
}

CffFontRecord* OpenRecord(const uint8_t* cff, uint32_t length, ConversionContext* ctx) {
  CffFontRecord* rec = static_cast<CffFontRecord*>(HostAllocateChecked(sizeof(CffFontRecord), ctx));
  if (!rec) return nullptr;
  InitCffFontRecord(rec, cff, length);
  if (!OpenCffFont(rec)) {
    FreeCffFontRecord(rec, ctx);
    return nullptr;
  }
  rec->values.selectedFont = 0;
  SetCffDictDefaults(&rec->values);
  LoadCffFont(rec, &rec->values);  // a partly loaded font still draws what it can
  return rec;
}

bool IsCidKeyed(const CffFontRecord* rec) { return rec->values.fdArray.type != DICT_NONE; }

int RenderWith(CffFontRecord* rec, CffWork* w, uint16_t id, ConversionContext* ctx,
               const float* k, GlyphBitmap** bitmap, int32_t* advanceX, int32_t* advanceY,
               int32_t* origin) {
  // Every id is a glyph index: one from the 'cmap' already names the glyph,
  // so CID-keyed fonts do not look it up in the charset again.
  uint32_t glyph = id;
  if (IsCidKeyed(rec)) {
    int32_t fd = LookupFdSelect(rec, glyph);
    int32_t fdArray = DictInt(rec->values.fdArray);
    if (fd >= 0 && fdArray > 0)
      LoadFontDictByIndex(rec, static_cast<uint32_t>(fdArray), static_cast<uint32_t>(fd));
  }
  uint32_t pos, len;
  if (!GetCffIndexElement(rec, &rec->values.charStrings, glyph, &pos, &len)) return 0;

  CharstringState* s = w->state;
  std::memset(s, 0, sizeof *s);
  s->font = rec;
  s->elements = w->elements;
  std::memcpy(s->k, k, sizeof s->k);
  int32_t status = RunCharstring(s, rec->data + pos, len);
  // The advances are handed back as soon as they are known: a glyph that is
  // found but not drawn still moves the pen.
  *advanceX = TruncToInt32(s->width * k[0]);
  *advanceY = TruncToInt32(-(s->width * k[1]));  // negated before the clamp: no INT32_MIN to negate
  if (status < 0) return 0;
  int32_t ox = TruncToInt32(s->xmin * k[0] + s->ymax * k[2] + k[4]);
  int32_t oy = TruncToInt32(s->xmin * k[1] + s->ymax * k[3] + k[5]);

  CffOutlineRecord* o = w->outline;
  if (!BuildOutlinePoints(o, s)) return 0;
  if (FlattenCffOutline(o, &w->scan, ctx) != 0) return 0;
  o->output = 1;
  o->fillRule = 0;
  o->dropoutMode = 0;
  if (RasterizeCffOutline(o, &w->scan, ctx) != 0) return 0;
  *bitmap = o->bitmap;
  o->bitmap = nullptr;
  origin[0] = ox;
  origin[1] = oy;
  return 1;
}

}  // namespace

int RenderCffGlyph(const uint8_t* cff, uint16_t id, uint16_t, ConversionContext* ctx,
                   uint32_t cff_length, const float* k, int16_t, GlyphBitmap** bitmap,
                   int32_t* advance_x, int32_t* advance_y, int32_t* origin) {
  if (!cff || !k || !bitmap || !advance_x || !advance_y || !origin) return 0;
  CffFontRecord* rec = OpenRecord(cff, cff_length, ctx);
  if (!rec) return 0;
  CffWork w;
  int ok = AllocateWork(&w, ctx);
  if (ok) ok = RenderWith(rec, &w, id, ctx, k, bitmap, advance_x, advance_y, origin);
  ReleaseWork(&w, ctx);
  FreeCffFontRecord(rec, ctx);
  return ok;
}

CffRunCache* OpenCffRunCache(const uint8_t* cff, uint32_t cff_length, ConversionContext* ctx) {
  if (!cff) return nullptr;
  CffRunCache* c = static_cast<CffRunCache*>(HostAllocateZeroed(sizeof(CffRunCache), ctx));
  if (!c) return nullptr;
  c->base = OpenRecord(cff, cff_length, ctx);
  if (c->base && IsCidKeyed(c->base))
    c->glyph = static_cast<CffFontRecord*>(HostAllocateChecked(sizeof(CffFontRecord), ctx));
  if (!c->base || (IsCidKeyed(c->base) && !c->glyph) || !AllocateWork(&c->work, ctx)) {
    CloseCffRunCache(c, ctx);
    return nullptr;
  }
  return c;
}

int RenderCffGlyphCached(CffRunCache* c, uint16_t id, uint16_t from_indices,
                         ConversionContext* ctx, const float* k, GlyphBitmap** bitmap,
                         int32_t* advance_x, int32_t* advance_y, int32_t* origin) {
  if (!c || !k || !bitmap || !advance_x || !advance_y || !origin) return 0;
  if (gCffCacheDisabledForTest)
    return RenderCffGlyph(c->base->data, id, from_indices, ctx, c->base->dataLength, k, 0, bitmap,
                          advance_x, advance_y, origin);
  CffFontRecord* rec = c->base;
  if (c->glyph) {
    // A glyph's Font DICT changes the values: start from the loaded font.
    std::memcpy(c->glyph, c->base, sizeof *c->glyph);
    rec = c->glyph;
  }
  return RenderWith(rec, &c->work, id, ctx, k, bitmap, advance_x, advance_y, origin);
}

void CloseCffRunCache(CffRunCache* c, ConversionContext* ctx) {
  if (!c) return;
  ReleaseWork(&c->work, ctx);
  FreeCffFontRecord(c->base, ctx);
  if (c->glyph) HostFreeBlock(c->glyph, ctx);
  HostFreeBlock(c, ctx);
}
