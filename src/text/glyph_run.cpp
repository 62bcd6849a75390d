// The Glyphs end: checks the transform and the em size, builds the clip,
// installs and starts the paint pipeline, parses the Indices, fetches the
// font part through the host's FontLoader, recognises its form (TrueType,
// "OTTO", "ttcf"), sets up the engine with the style simulations, then
// renders, places, emboldens and records every glyph, and pops the element
// with the union of the glyph boxes. The engines are reached through the
// context's FontEngineTable.
//
// Every float-to-integer step saturates (TruncToInt32/64); placement is done
// in 64 bits and a glyph whose box leaves the i16 range of record 15 is not
// drawn. A host allocation that fails anywhere in the run fails the element:
// a page never silently loses text.
#include <cmath>
#include <cstring>

#include "base/base.h"
#include "brush/brush.h"
#include "geometry/geometry.h"
#include "markup/markup.h"
#include "model/model.h"
#include "scan/scan.h"
#include "text/text.h"

namespace {

// A replayed Clip resource may set a new Clip text; one that keeps naming
// itself would never run out.
constexpr uint32_t kMaxClipTextPasses = 16;
constexpr float kMaxDeviceEm = 30000.0f;  // em x the largest coefficient, in device pixels
constexpr float kBoldFraction = 0.02f;    // synthetic bold: 2% of the em
constexpr double kItalicDegrees = 20.0;
constexpr int32_t kI16Min = -32768, kI16Max = 32767;

enum StyleSimulation : uint32_t { STYLE_BOLD = 2, STYLE_ITALIC = 3, STYLE_BOLD_ITALIC = 4 };

constexpr uint32_t Tag(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 |
         uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

int32_t Saturate32(int64_t v) {
  return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}
int32_t TruncDouble32(double v) { return Saturate32(TruncToInt64(v)); }

struct GlyphRun {
  ConversionContext* ctx;
  GlyphsObject* o;
  const FontEngineTable* engines;
  GeometryObject* clip;
  uint32_t failures_at_start;

  float em;
  AffineMatrix t;  // the working copy (sideways swapped)
  float origin_x, origin_y;
  int32_t cx0, cy0, cx1, cy1;  // device clip box, whole pixels

  uint8_t* font;  // owned
  uint32_t font_length;
  bool cff;
  const uint8_t* cff_table;
  uint32_t cff_length;
  int16_t ascender, descender;

  bool bold;
  int32_t bold_level;
  int32_t bold_advance_x, bold_advance_y;  // 26.6
  int32_t bold_shift_x, bold_shift_y;      // pixels
  float cff_matrix[6];
  int32_t tt_matrix[6];
  void* tt_run;
  bool tt_open;

  const uint16_t* text;  // after the escape prefix; null without a UnicodeString
  uint32_t text_units;
  uint64_t count;        // iterations at the start
  GlyphIndexEntry* entries;  // owned (the element's scratch)
  uint64_t entry_count;
  bool sideways;
  uint32_t bidi;

  float box[4];
  bool box_set;
  bool draw;      // the engine is set up: the passes render
  bool measure;   // slot 1 runs a measuring pass (gradient fill, or a mask that is placed by the box)
  bool failed;    // a host allocation failed in the measuring pass
};

bool AllocationFailed(const GlyphRun* r) {
  return r->ctx->AllocationFailures != r->failures_at_start;
}

int PopWithoutBox(ConversionContext* ctx) {
  return ctx->Operations.PopElement(GLYPHS_TYPE, nullptr, ctx);
}

// Parses the pending Clip texts until none is left. 1, or 0 when a text does
// not parse, an allocation fails or replays keep setting texts.
int RealizeClipTexts(GlyphsObject* o, ConversionContext* ctx) {
  const GlyphsOperations* ops = o->Operations;
  for (uint32_t pass = 0;; ++pass) {
    char* text = ops->GetGlyphsClipText(o);
    if (!text) return 1;
    if (pass == kMaxClipTextPasses) return 0;  // the element's destroy frees the text
    ops->SetGlyphsClipText(o, nullptr);
    int ok;
    if (text[0] == '{') {
      ok = ResolveUnexamined(text, ctx);
    } else {
      GeometryObject* g = ops->GetElementGeometry(o);
      ok = g && ctx->Operations.GetCurrentElementTransform(&g->Transform, ctx) &&
           g->Ops->ParseAbbreviatedGeometry(text, g, ctx);
    }
    HostFreeBlock(text, ctx);
    if (!ok) return 0;
  }
}

// Bold values of the run (the same for both engines but the shift).
void SetUpBold(GlyphRun* r) {
  const AffineMatrix& m = r->t;
  const float s11 = m.m11 * 64.0f * r->em, s12 = m.m12 * 64.0f * r->em;
  const float s21 = m.m21 * 64.0f * r->em, s22 = m.m22 * 64.0f * r->em;
  const float b11 = s11 * kBoldFraction, b12 = s12 * kBoldFraction;
  const float b21 = s21 * kBoldFraction, b22 = s22 * kBoldFraction;
  r->bold_advance_x = TruncToInt32(r->sideways ? b21 : b11);
  r->bold_advance_y = TruncToInt32(r->sideways ? b22 : b12);
  if (r->cff && r->sideways) {
    r->bold_shift_x = TruncDouble32((double(b11) + double(b21)) / 128.0);
    r->bold_shift_y = TruncDouble32((double(b12) + double(b22)) / 128.0);
  } else {
    r->bold_shift_x = TruncDouble32((double(b11) - double(b21)) / 128.0);
    r->bold_shift_y = TruncDouble32((double(b12) - double(b22)) / 128.0);
  }
  const AffineMatrix s = {s11, s12, s21, s22, 0.0f, 0.0f};
  r->bold_level = TruncDouble32(double(GetMatrixAverageScale(&s)) / 3072.0 + 0.5);
}

void SetUpEngineMatrix(GlyphRun* r, bool italic) {
  const float tan20 = static_cast<float>(std::tan(kItalicDegrees * 3.14159265358979323846 / 180.0));
  const AffineMatrix& m = r->t;
  if (r->cff) {
    float* k = r->cff_matrix;
    k[0] = m.m11;
    k[1] = m.m12;
    k[2] = -m.m21;
    k[3] = -m.m22;
    if (italic && !r->sideways) {
      k[2] += tan20 * k[0];
      k[3] += tan20 * k[1];
    } else if (italic) {
      k[0] -= tan20 * k[2];
      k[1] -= tan20 * k[3];
    }
    for (int i = 0; i < 4; ++i) k[i] *= 0.064f * r->em;
    k[4] = k[5] = 0.0f;
    return;
  }
  int32_t* a = r->tt_matrix;
  const double e = double(r->em) * 64.0;
  a[0] = TruncDouble32(double(m.m11) * e);
  a[1] = TruncDouble32(double(-m.m21) * e);
  a[2] = TruncDouble32(double(-m.m12) * e);
  a[3] = TruncDouble32(double(m.m22) * e);
  a[4] = TruncToInt32(m.dx);
  a[5] = TruncToInt32(m.dy);
  if (italic && !r->sideways) {
    a[1] = Saturate32(int64_t(a[1]) + TruncDouble32(double(a[0]) * tan20));
    a[3] = Saturate32(int64_t(a[3]) + TruncDouble32(double(a[2]) * tan20));
  } else if (italic) {
    a[0] = Saturate32(int64_t(a[0]) - TruncDouble32(double(a[1]) * tan20));
    a[2] = Saturate32(int64_t(a[2]) - TruncDouble32(double(a[3]) * tan20));
  }
}

// The glyph of one iteration: 1 with the glyph, 0 when the code unit does not
// map (the glyph is skipped).
int ChooseGlyph(GlyphRun* r, const GlyphIndexEntry* e, uint16_t cu, uint16_t* glyph,
                uint16_t* from_indices) {
  *from_indices = 0;
  if (e && e->GlyphIndex != -1.0f) {
    const int32_t g = TruncToInt32(e->GlyphIndex);
    *glyph = static_cast<uint16_t>(g < 0 ? 0 : (g > 65535 ? 65535 : g));
    *from_indices = 1;
    return 1;
  }
  if (cu != 0) return r->engines->MapCharacterToGlyph(r->font, r->font_length, cu, glyph) >= 0;
  *glyph = 0;
  return 1;
}

// One pass over the glyphs. The measuring pass (drawing false) places every
// glyph without storing it. 1, or 0 when a host allocation failed.
int RunGlyphPass(GlyphRun* r, bool drawing) {
  ConversionContext* ctx = r->ctx;
  const AffineMatrix& m = r->t;
  const float s = r->em / 100.0f;
  float pen_x = r->origin_x, pen_y = r->origin_y;
  uint64_t count = r->count;
  uint64_t entry = 0, entries_left = r->entry_count;
  uint32_t cursor = 0;  // code-unit cursor, kept inside the text
  r->box_set = false;
  const int16_t em16 = static_cast<int16_t>(
      TruncToInt32(r->em) > kI16Max ? kI16Max : (TruncToInt32(r->em) < kI16Min ? kI16Min
                                                                             : TruncToInt32(r->em)));
  while (count != 0) {
    const uint16_t cu = r->text && cursor < r->text_units ? r->text[cursor] : 0;
    if (cursor < r->text_units) ++cursor;
    const GlyphIndexEntry* e = entries_left ? &r->entries[entry] : nullptr;

    uint16_t glyph = 0, from_indices = 0;
    bool skipped = !ChooseGlyph(r, e, cu, &glyph, &from_indices);
    if (e && from_indices) {
      // Cluster prefixes move the cursor and the count, but never outside the
      // text, below 0, or past the entries that are left.
      if (e->ClusterCodeUnits > 1) {
        const uint64_t k = uint64_t(e->ClusterCodeUnits) - 1;
        cursor = static_cast<uint32_t>(k > r->text_units - cursor ? r->text_units : cursor + k);
        count = k > count ? 0 : count - k;
      }
      if (e->ClusterGlyphs > 1) {
        const uint64_t back = uint64_t(e->ClusterGlyphs) - 1;
        cursor = back > cursor ? 0 : static_cast<uint32_t>(cursor - back);
        count += back < entries_left - 1 ? back : entries_left - 1;
      }
    }

    EngineGlyph g = {};
    uint32_t size = 0;
    bool inked = false;
    if (!skipped && r->cff) {
      r->engines->RenderCffGlyph(r->cff_table, r->cff_length, glyph, from_indices, r->cff_matrix,
                                 em16, &g, ctx);
      if (g.Bitmap) {
        const uint64_t bytes = GlyphBitmapBytes(g.Bitmap);
        inked = g.Bitmap->top != 0 || g.Bitmap->rows != 0;
        size = static_cast<uint32_t>(bytes);
        if (bytes == 0) {
          HostFreeBlock(g.Bitmap, ctx);
          g.Bitmap = nullptr;
        }
      }
    } else if (!skipped) {
      skipped = r->engines->RenderTrueTypeRunGlyph(r->tt_run, glyph, &g, ctx) < 0;
      inked = g.Inked != 0;
      size = g.BitmapBytes;
      // A header its block does not hold is not drawn.
      if (g.Bitmap && (GlyphBitmapBytes(g.Bitmap) == 0 || size < GlyphBitmapBytes(g.Bitmap))) {
        HostFreeBlock(g.Bitmap, ctx);
        g.Bitmap = nullptr;
      }
    }
    if (AllocationFailed(r)) {
      HostFreeBlock(g.Bitmap, ctx);
      return 0;
    }
    if (skipped) {
      HostFreeBlock(g.Bitmap, ctx);
    } else {
      int32_t adv_x = g.AdvanceX, adv_y = g.AdvanceY;
      if (!r->sideways && inked) {
        adv_x = Saturate32(int64_t(adv_x) + r->bold_advance_x);
        adv_y = Saturate32(int64_t(adv_y) - r->bold_advance_y);
      }
      int32_t remembered_x = 0, remembered_y = 0;
      if (r->bidi == 1) {
        pen_x -= float(adv_x) / 64.0f;
        pen_y += float(adv_y) / 64.0f;
        remembered_x = adv_x;
        remembered_y = adv_y;
      }
      const bool indices_advance = e && e->AdvancePresent;
      if (indices_advance && (r->cff || !r->sideways)) {
        adv_x = TruncToInt32(s * e->Advance * m.m11 * 64.0f);
        adv_y = TruncToInt32(-(s * e->Advance * m.m12) * 64.0f);
      }
      GlyphBitmap* bitmap = g.Bitmap;
      int64_t left = 0, top = 0;
      if (bitmap && r->bold && (drawing || r->cff)) {
        if (!EmboldenGlyphBitmap(&bitmap, &size, r->bold_level, ctx)) {
          HostFreeBlock(bitmap, ctx);
          bitmap = nullptr;
          if (AllocationFailed(r)) return 0;
        }
      }
      if (bitmap) {
        left = int64_t(bitmap->left) + (r->bold ? r->bold_shift_x : 0);
        top = int64_t(bitmap->top) + (r->bold ? r->bold_shift_y : 0);
      }
      float v_x = 0.0f, v_y = 0.0f, p_x = 0.0f, p_y = 0.0f;
      if (r->sideways) {
        const float extent = float(r->ascender) + float(r->descender);
        const float units = r->cff ? 1000.0f : float(g.UnitsPerEm);
        v_x = extent * m.m21 * r->em / units;
        v_y = extent * m.m22 * r->em / units;
        if (inked) {
          v_x += float(r->bold_advance_x) / 64.0f;
          v_y += float(r->bold_advance_y) / 64.0f;
        }
        if (indices_advance) {
          v_x = s * e->Advance * m.m21;
          v_y = s * e->Advance * m.m22;
        }
        if (r->cff) {
          left -= TruncToInt32(float(g.OriginX) / 64.0f);
          top -= TruncToInt32(float(g.OriginY) / 64.0f);
        } else {
          p_x = m.m21 * float(r->ascender) * r->em / units - float(adv_x) / 128.0f;
          p_y = float(adv_y) / 128.0f + float(r->ascender) * m.m22 * r->em / units;
        }
      }
      if (e) {
        const float u = e->UOffset, v = e->VOffset;
        if (r->sideways) {
          left += TruncToInt32(s * v * m.m11 + s * u * m.m21);
          top += TruncToInt32(s * u * m.m22 + s * v * m.m12);
        } else if (r->bidi == 1) {
          left -= TruncToInt32(s * u * m.m11 + s * v * m.m21);
          top -= TruncToInt32(s * v * m.m22 + s * u * m.m12);
        } else {
          left += TruncToInt32(s * u * m.m11 - s * v * m.m21);
          top += TruncToInt32(s * u * m.m12 - s * v * m.m22);
        }
      }
      if (bitmap) {
        pen_x += p_x;
        pen_y += p_y;
        const int64_t ix = TruncDouble32(double(pen_x) + 0.5), iy = TruncDouble32(double(pen_y) + 0.5);
        pen_x -= p_x;
        pen_y -= p_y;
        const int64_t gl = ix + left, gt = iy + top;
        const int64_t gr = gl + bitmap->width, gb = gt + bitmap->rows;
        // A box outside the i16 range of record 15 is not drawn.
        const bool fits = gl >= kI16Min && gt >= kI16Min && gr <= int64_t(kI16Max) + 1 &&
                          gb <= int64_t(kI16Max) + 1;
        if (fits) {
          if (drawing && gl <= r->cx1 && gt <= r->cy1 && gr >= r->cx0 && gb >= r->cy0) {
            bitmap->left = static_cast<int16_t>(gl);
            bitmap->top = static_cast<int16_t>(gt);
            StoreGlyphBitmap(bitmap, size, r->clip, ctx);
          }
          const float b[4] = {float(gl), float(gt), float(gr), float(gb)};
          if (!r->box_set) {
            std::memcpy(r->box, b, sizeof b);
            r->box_set = true;
          } else {
            UnionBox(r->box, const_cast<float*>(b));
          }
        }
        HostFreeBlock(bitmap, ctx);
        if (AllocationFailed(r)) return 0;
      }
      if (r->sideways) {
        pen_x += v_x;
        pen_y += v_y;
      } else if (r->bidi == 1) {
        pen_x -= float(adv_x - remembered_x) / 64.0f;
        pen_y += float(adv_y - remembered_y) / 64.0f;
      } else {
        pen_x += float(adv_x) / 64.0f;
        pen_y -= float(adv_y) / 64.0f;
      }
    }
    if (count) --count;  // a cluster may have taken it to 0 already
    if (entries_left) {
      ++entry;
      --entries_left;
    }
  }
  return 1;
}

// Loads the font part and recognises its form. 1, or 0 when the element fails.
int LoadFontPart(GlyphRun* r) {
  ConversionContext* ctx = r->ctx;
  GlyphsObject* o = r->o;
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (!ctx->FontLoader ||
      !ctx->FontLoader(ctx->HostAllocate, ctx->HostFree, ctx->ResourceHandle,
                       o->Operations->GetGlyphsFontUri(o), ctx->ResourceParam1,
                       ctx->ResourceParam2, &bytes, &length))
    return 0;
  if (!bytes) return 0;  // a loader that hands over nothing
  r->font = bytes;
  r->font_length = length;
  const ByteReader reader(bytes, length);
  const uint32_t form = reader.PeekU32BE(0);
  if (form == Tag("OTTO")) {
    uint32_t offset = 0;
    if (!FindCffTable(bytes, length, &offset, &r->cff_length)) return 0;
    r->cff = true;
    r->cff_table = bytes + offset;
  } else if (form == Tag("ttcf")) {
    uint8_t* face = nullptr;
    if (!ExtractCollectionFace(bytes, length, o->Operations->GetGlyphsFaceIndex(o), &face, ctx))
      return 0;
    HostFreeBlock(bytes, ctx);
    r->font = face;
  }
  ReadOs2Metrics(r->font, r->font_length, &r->ascender, &r->descender);
  return 1;
}

void ReleaseRun(GlyphRun* r) {
  if (r->tt_open) r->engines->CloseTrueTypeRun(r->tt_run, r->ctx);
  r->tt_open = false;
  HostFreeBlock(r->font, r->ctx);
  FreeGlyphsScratch(r->o, r->entries, r->ctx);
  r->font = nullptr;
  r->entries = nullptr;
}

}  // namespace

int InstallGlyphsPaintPipeline(BrushRecord* fill, BrushRecord* mask, float* opacity,
                               PaintPipeline* p, ConversionContext* ctx) {
  FoldOpacityMask(opacity, mask, ctx);
  if (fill->Kind < BRUSH_KIND_COUNT) p->PaintFillBrush = BrushPainterForKind(fill->Kind);
  if (mask->Kind != BRUSH_NONE) {
    p->BeginElementGroup = BeginReplaceGroupStep;
    PipelinePainterFn painter = MaskPainterForKind(mask->Kind);
    if (!painter) return 0;
    p->EndElementGroup = painter;
    return 1;
  }
  if (IsBrushTranslucent(fill) == 1) {
    p->BeginElementGroup = BeginReplaceGroupStep;
    p->EndElementGroup = EndGroupOpacityStep;
  } else {
    p->BeginElementGroup = DoNothing;
    p->EndElementGroup = DoNothing;
  }
  return 1;
}

namespace {

// Slot 1 of a glyph run: the measuring pass, where the box is needed before
// the glyphs are drawn (a gradient fill or an opacity mask placed by it).
MeasureResult MeasureGlyphRun(const PaintArguments* a, GeometryObject*, float* box,
                              ConversionContext*) {
  auto* r = static_cast<GlyphRun*>(const_cast<void*>(a->FillSource));
  if (!r->draw || !r->measure) return MEASURED_NOTHING;
  if (!RunGlyphPass(r, false)) {
    r->failed = true;  // reported by the drawing step
    return MEASURED_NOTHING;
  }
  if (!r->box_set) return MEASURED_NOTHING;
  std::memcpy(box, r->box, sizeof r->box);
  return MEASURED_BOX;
}

// Slot 3: the drawing pass.
int DrawGlyphRun(const PaintArguments* a, ConversionContext*) {
  auto* r = static_cast<GlyphRun*>(const_cast<void*>(a->FillSource));
  if (r->failed) return 0;
  return !r->draw || RunGlyphPass(r, true);
}

int InstallGlyphRunSlots(const PaintArguments* a, float* opacity, PaintPipeline* p,
                         ConversionContext* ctx) {
  *p = kEmptyPaintPipeline;
  const int ok = InstallGlyphsPaintPipeline(a->Fill, a->OpacityMask, opacity, p, ctx);
  if (a->Fill->Kind >= BRUSH_SOLID && a->Fill->Kind <= BRUSH_VISUAL) {
    p->MeasureFill = a->MeasureFill;
    p->FillGeometry = a->DrawFill;
  }
  return ok;
}

}  // namespace

int EndGlyphsElement(ConversionContext* ctx) {
  GlyphsObject* o = CurrentGlyphs(ctx);
  // The markup of a resource never ends the Glyphs that holds the reference.
  if (!o || (ctx->TopNode && ctx->TopNode == ctx->ReplayBaseNode)) return 0;
  const GlyphsOperations* ops = o->Operations;
  GlyphRun r = {};
  r.ctx = ctx;
  r.o = o;
  r.engines = FontEnginesOf(ctx);
  r.failures_at_start = ctx->AllocationFailures;

  AffineMatrix t;  // passed unchanged to the pipeline slots
  ops->GetElementRenderTransform(o, &t);
  r.em = ops->GetGlyphsFontRenderingEmSize(o);
  if (t.m11 * t.m22 - t.m21 * t.m12 == 0.0f) return PopWithoutBox(ctx);
  const float largest = std::fmax(std::fmax(std::fabs(t.m11), std::fabs(t.m12)),
                                  std::fmax(std::fabs(t.m21), std::fabs(t.m22)));
  if (largest * r.em > kMaxDeviceEm) r.em = kMaxDeviceEm / largest;
  const float ox = ops->GetGlyphsOriginX(o), oy = ops->GetGlyphsOriginY(o);
  r.origin_x = t.m11 * ox + t.m21 * oy + t.dx;
  r.origin_y = t.m12 * ox + t.m22 * oy + t.dy;
  o->RenderTransformSet = 1;  // nothing replayed from here on sets a transform

  if (!RealizeClipTexts(o, ctx)) return 0;
  // 0 is a failure of the scan converter; an empty clip draws nothing.
  if (!ApplyElementClip(ctx)) return 0;
  r.clip = ops->GetElementGeometry(o);
  if (!r.clip) return 0;
  if (r.clip->ClipKind == CLIP_EMPTY) return PopWithoutBox(ctx);
  r.cx0 = r.clip->ClipLeft / 256;
  r.cy0 = r.clip->ClipTop / 256;
  r.cx1 = r.clip->ClipRight / 256;
  r.cy1 = r.clip->ClipBottom / 256;

  GlyphsElementData* d = o->Data;
  // Nothing to paint: no pipeline is started, so no group is left open.
  if (d->Fill.Kind == BRUSH_NONE || !IsBrushTransformInvertible(&d->Fill) ||
      !IsBrushTransformInvertible(&d->OpacityMask))
    return PopWithoutBox(ctx);

  // Indices and UnicodeString.
  const uint16_t* text = ops->GetGlyphsUnicodeString(o);
  const char* indices = ops->GetGlyphsIndices(o);
  if (!text && !indices) return 0;
  if (indices) {
    r.entry_count = CountGlyphIndexEntries(indices);
    r.entries = static_cast<GlyphIndexEntry*>(
        AllocateGlyphsScratch(o, r.entry_count, sizeof(GlyphIndexEntry), ctx));
    if (!r.entries) return 0;
    for (uint64_t i = 0; i < r.entry_count; ++i) r.entries[i] = {-1.0f, 0, 0, 0, 0, 0, 0};
    ParseGlyphIndices(indices, r.entries, r.entry_count);
  }
  if (text) {
    uint64_t units = 0;
    while (text[units] && units < UINT32_MAX) ++units;
    if (units >= 2 && text[0] == '{' && text[1] == '}') {
      text += 2;
      units -= 2;
    }
    r.text = text;
    r.text_units = static_cast<uint32_t>(units);
    r.count = units;
  } else {
    r.count = r.entry_count;
  }
  r.sideways = ops->GetGlyphsIsSideways(o) == 1;
  r.bidi = ops->GetGlyphsBidiLevel(o);

  if (!LoadFontPart(&r)) {
    ReleaseRun(&r);
    return 0;
  }

  // Engine set-up.
  const uint32_t style = ops->GetGlyphsStyleSimulations(o);
  r.bold = style == STYLE_BOLD || style == STYLE_BOLD_ITALIC;
  const bool italic = style == STYLE_ITALIC || style == STYLE_BOLD_ITALIC;
  r.t = t;
  if (r.sideways) {
    const AffineMatrix w = t;
    r.t.m11 = -w.m21;
    r.t.m12 = -w.m22;
    r.t.m21 = w.m11;
    r.t.m22 = w.m12;
  }
  if (r.bold) SetUpBold(&r);
  SetUpEngineMatrix(&r, italic);
  r.draw = true;
  if (!r.cff) {
    r.draw = r.engines->OpenTrueTypeRun(r.font, r.font_length, r.tt_matrix, &r.tt_run, ctx) >= 0;
    r.tt_open = r.draw;
  }
  if (AllocationFailed(&r)) {
    ReleaseRun(&r);
    return 0;
  }
  const uint32_t kind = d->Fill.Kind, mask = d->OpacityMask.Kind;
  r.measure = kind == BRUSH_LINEAR_GRADIENT || kind == BRUSH_RADIAL_GRADIENT ||
              (mask >= BRUSH_IMAGE && mask <= BRUSH_VISUAL);

  PaintArguments a = {};
  a.Fill = &d->Fill;
  a.OpacityMask = &d->OpacityMask;
  a.Opacity = ops->GetElementOpacity(o);
  a.Transform = t;
  a.Clip = r.clip;
  a.DrawFill = DrawGlyphRun;
  a.MeasureFill = MeasureGlyphRun;
  a.FillSource = &r;
  a.InstallPipeline = InstallGlyphRunSlots;
  float box[4];
  const PaintResult painted = RunPaintPipeline(&a, &o->Pipeline, box, ctx);
  ReleaseRun(&r);
  // A failed record or allocation fails the element: the page would
  // otherwise silently miss text.
  if (painted == PAINT_FAILED || AllocationFailed(&r)) return 0;
  return ctx->Operations.PopElement(GLYPHS_TYPE, r.box_set ? r.box : nullptr, ctx);
}
