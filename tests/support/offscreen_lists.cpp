/*
 * Builds display lists record by record, renders them into rasters through
 * RenderDisplayListToBand, and paints the same format with a plain pixel-by-pixel painter. The
 * builder's methods each form a payload and append it to one byte buffer. The reference painter
 * cuts such a buffer back into records and runs them against a stack of layers, where groups push
 * a layer and their end records blend it into the one below. Both paths fill the same raster
 * layout, in which each row holds its colour planes and then its alpha plane.
 */
#include "offscreen_lists.h"

#include <cstring>
#include <string>

#include "offscreen/offscreen.h"
#include "offscreen_brush_reference.h"
#include "spdl_decode.h"

namespace offtest {

namespace {

void Put16(std::vector<uint8_t>* v, uint32_t x) {
  v->push_back(static_cast<uint8_t>(x));
  v->push_back(static_cast<uint8_t>(x >> 8));
}
// Low half first, so the whole value is little-endian; the brush skews below are written high half
// first instead.
void Put32(std::vector<uint8_t>* v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

}  // namespace

// The length counts the eight header bytes and the padding: a 6-byte payload is padded to 8 and
// gives length 16. ReferencePaint stops at a length that is not a multiple of 4.
void ListBuilder::Record(uint32_t opcode, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> p = payload;
  while (p.size() % 4) p.push_back(0);
  Put32(&bytes, opcode);
  Put32(&bytes, static_cast<uint32_t>(p.size() + 8));
  bytes.insert(bytes.end(), p.begin(), p.end());
}

void ListBuilder::Color(const std::vector<uint8_t>& values) {
  std::vector<uint8_t> p;
  Put16(&p, static_cast<uint32_t>(values.size()));
  for (uint8_t v : values) Put16(&p, v);
  Put16(&p, 0);
  Record(10, p);
}

void ListBuilder::ColorAlpha(const std::vector<uint8_t>& values, uint8_t a) {
  std::vector<uint8_t> p;
  // A code of 100 or more tells the reader that an alpha follows the values: 103 is three values
  // and an alpha, a plain 3 the values alone.
  Put16(&p, 100 + static_cast<uint32_t>(values.size()));
  for (uint8_t v : values) Put16(&p, v);
  Put16(&p, a);
  Put16(&p, 0);
  Record(10, p);
}

void ListBuilder::Rect(int16_t y0, int16_t rows, int16_t x0, int16_t x1) {
  std::vector<uint8_t> p;
  Put16(&p, uint16_t(y0));
  Put16(&p, uint16_t(rows));
  Put16(&p, uint16_t(x0));
  Put16(&p, uint16_t(x1));
  Record(40, p);
}

void ListBuilder::Spans(int16_t y0, const std::vector<Span>& spans, bool prefix) {
  std::vector<uint8_t> p;
  // Puts a zero where RefShapeRows looks for the row count, which makes it skip these four bytes.
  if (prefix) Put32(&p, 0);
  Put16(&p, uint16_t(y0));
  Put16(&p, static_cast<uint32_t>(spans.size()));
  for (auto s : spans) {
    Put16(&p, uint16_t(s.first));
    Put16(&p, uint16_t(s.second));
  }
  Record(30, p);
}

void ListBuilder::SpanList(int16_t first, const std::vector<std::vector<std::vector<Span>>>& bands) {
  std::vector<uint8_t> p;
  uint32_t rows = 0;
  for (const auto& b : bands) rows += static_cast<uint32_t>(b.size());
  Put16(&p, uint16_t(first));
  Put16(&p, rows);
  for (const auto& b : bands) {
    // The span count comes from the band's first row, so the band's other rows must have as many
    // spans or the reader loses its place.
    Put16(&p, b.empty() ? 0 : static_cast<uint32_t>(b[0].size()));
    Put16(&p, static_cast<uint32_t>(b.size()));
    for (const auto& row : b)
      for (auto s : row) {
        Put16(&p, uint16_t(s.first));
        Put16(&p, uint16_t(s.second));
      }
  }
  for (int i = 0; i < 16; ++i) p.push_back(0);
  Record(20, p);
}

void ListBuilder::Bitmap(int16_t top, int16_t left, int16_t width, const std::vector<std::string>& rows) {
  std::vector<uint8_t> p;
  Put16(&p, uint16_t(top));
  Put16(&p, static_cast<uint32_t>(rows.size()));
  Put16(&p, uint16_t(left));
  Put16(&p, uint16_t(width));
  const int words = width > 0 ? (width + 31) / 32 : 0;
  for (const std::string& r : rows) {
    for (int w = 0; w < words; ++w) {
      uint32_t v = 0;
      for (int b = 0; b < 32; ++b) {
        size_t i = size_t(w) * 32 + b;
        // Column 0 is the highest bit, 0x80000000. Short strings are filled up with zero bits, and
        // characters between width and the end of the last word are still stored.
        if (i < r.size() && r[i] == '1') v |= 1u << (31 - b);
      }
      Put32(&p, v);
    }
  }
  Record(15, p);
}

void ListBuilder::SpanBlock(int16_t y0, const std::vector<std::vector<Span>>& rows) {
  std::vector<uint8_t> p;
  Put16(&p, uint16_t(y0));
  Put16(&p, static_cast<uint32_t>(rows.size()));
  // All rows form one band, so the row count appears both in the header and here, and each row
  // needs as many spans as the first.
  Put16(&p, rows.empty() ? 0 : static_cast<uint32_t>(rows[0].size()));
  Put16(&p, static_cast<uint32_t>(rows.size()));
  for (const auto& row : rows)
    for (auto s : row) {
      Put16(&p, uint16_t(s.first));
      Put16(&p, uint16_t(s.second));
    }
  Record(90, p);
}

void ListBuilder::Polygon(int16_t y0, int16_t rows, const std::vector<std::pair<int32_t, int32_t>>& left,
                          const std::vector<std::pair<int32_t, int32_t>>& right) {
  std::vector<uint8_t> p;
  Put16(&p, uint16_t(y0));
  Put16(&p, uint16_t(rows));
  // The -2 sits in the field where SpanBlock writes its spans per row.
  Put16(&p, uint16_t(-2));
  Put16(&p, uint16_t(rows));
  Put16(&p, static_cast<uint32_t>(left.size()));
  Put16(&p, static_cast<uint32_t>(right.size()));
  for (const auto* chain : {&left, &right}) {
    for (int i = 0; i < 32; ++i) p.push_back(0);
    for (auto v : *chain) {
      Put32(&p, static_cast<uint32_t>(v.first));
      Put32(&p, static_cast<uint32_t>(v.second));
    }
  }
  Record(90, p);
}

// A group is ended by EndGroup or by a record 111 or 112; ReferencePaint blends groups left open
// at alpha 255.
void ListBuilder::BeginGroup(bool replace) { Record(replace ? 109 : 108, {}); }

void ListBuilder::EndGroup(uint16_t alpha) {
  std::vector<uint8_t> p;
  Put16(&p, alpha);
  Record(110, p);
}

// Writes the layout that the brush reference parses. The vectors are not checked against the
// counts, so column_repeats needs one entry per column and row_repeats one per source row.
std::vector<uint8_t> BrushPayload(const BrushSpec& s) {
  std::vector<uint8_t> p;
  Put16(&p, uint16_t(s.y));
  Put16(&p, uint16_t(s.rows));
  Put16(&p, uint16_t(s.x));
  Put16(&p, s.width);
  p.push_back(static_cast<uint8_t>(s.plane_index.size()));
  p.insert(p.end(), s.plane_index.begin(), s.plane_index.end());
  while (p.size() < 8 + ((s.plane_index.size() + 4) & ~size_t(3))) p.push_back(0);
  Put16(&p, s.kind);
  Put16(&p, 0);
  Put16(&p, s.fraction_x);
  Put16(&p, s.fraction_y);
  if (s.kind == 2 || s.kind == 3)
    for (int32_t v : {s.skew_x, s.skew_y, s.skew_y_source}) {
      Put16(&p, uint32_t(v) >> 16);
      Put16(&p, uint32_t(v) & 0xFFFF);
    }
  Put16(&p, s.columns);
  Put16(&p, s.source_rows);
  for (uint16_t v : s.column_repeats) Put16(&p, v);
  for (uint16_t v : s.row_repeats) Put16(&p, v);
  // Written whatever the kind, so these two must be empty except for kind 4, and the mask except
  // for kinds 1 and 3, or a reader takes the samples from the wrong place.
  for (uint16_t v : s.first_column) Put16(&p, v);
  for (uint16_t v : s.column_count) Put16(&p, v);
  p.insert(p.end(), s.mask.begin(), s.mask.end());
  p.insert(p.end(), s.samples.begin(), s.samples.end());
  return p;
}

Raster RenderBand(ConversionContext* ctx, const std::vector<std::vector<uint8_t>>& chunks,
                  uint32_t planes, uint32_t width, int32_t first_row, uint32_t rows) {
  Raster r;
  r.planes = planes;
  r.width = width;
  r.rows = rows;
  // Samples the renderer leaves alone keep 0xEE, which tells them from ones set to 0 or 255.
  r.samples.assign(size_t(rows) * (planes + 1) * width, 0xEE);
  // The entries point into chunks, which must outlive the call. Empty chunks are left out, and a
  // null entry closes the table.
  std::vector<BlockTableEntry> table;
  for (const auto& c : chunks)
    if (!c.empty()) table.push_back({c.data(), c.size()});
  table.push_back({nullptr, 0});
  BandRaster band{r.samples.data(), first_row, rows, width, planes, 0};
  RenderDisplayListToBand(table.data(), band, ctx);
  return r;
}

Raster RenderInBands(ConversionContext* ctx, const std::vector<uint8_t>& list, uint32_t planes,
                     uint32_t width, uint32_t rows, uint32_t band_rows) {
  Raster all;
  all.planes = planes;
  all.width = width;
  all.rows = rows;
  // Each band renders the whole list again, and the last may be shorter: 10 rows in bands of 4
  // give 4, 4 and 2. band_rows must be above 0, since top moves by it.
  for (uint32_t top = 0; top < rows; top += band_rows) {
    uint32_t n = rows - top < band_rows ? rows - top : band_rows;
    Raster b = RenderBand(ctx, {list}, planes, width, static_cast<int32_t>(top), n);
    all.samples.insert(all.samples.end(), b.samples.begin(), b.samples.end());
  }
  return all;
}

// ---------------------------------------------------------------------------
// Reference painter.

namespace {

// The state of one open group, or of the page at the bottom of the stack. alpha comes from the
// last colour record and applies to brush pixels too, because brush records leave it as it is.
struct Layer {
  Raster r;
  uint8_t colour[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  uint32_t alpha = 255;
  bool replace = false;
  uint32_t paint = 10;         // the current paint: 10 solid, 11 to 14 brushes
  std::vector<uint8_t> brush;  // payload of the last brush record
};

void Over(Raster* d, uint32_t y, uint32_t x, const uint8_t* src, uint32_t sa) {
  uint32_t da = d->At(d->planes, y, x);
  if (sa == 0) return;
  for (uint32_t p = 0; p < d->planes; ++p) {
    uint32_t dst = d->At(p, y, x);
    uint32_t out;
    // An empty pixel or an opaque source takes the source colour unweighted. Over an opaque pixel,
    // 200 at alpha 128 on 100 gives (200 * 128 + 100 * 127) / 255 = 150. Otherwise both sides are
    // weighted by their alphas.
    if (da == 0 || sa == 255)
      out = src[p];
    else if (da == 255)
      out = (src[p] * sa + dst * (255 - sa)) / 255;
    else
      out = (src[p] * 255 * sa + dst * (255 - sa) * da) / (255 * sa + (255 - sa) * da);
    d->At(p, y, x) = static_cast<uint8_t>(out);
  }
  // Written after the colours, which need the old alpha. Two alphas of 128 give 256 - 64 = 192.
  uint32_t na = da == 0 ? sa : sa == 255 || da == 255 ? 255 : da + sa - (da * sa) / 255;
  d->At(d->planes, y, x) = static_cast<uint8_t>(na);
}

void PaintPixelWith(Layer* l, int64_t y, int64_t x, const uint8_t* colour) {
  Raster& r = l->r;
  if (y < 0 || x < 0 || y >= r.rows || x >= r.width || l->alpha == 0) return;
  const uint32_t yy = uint32_t(y), xx = uint32_t(x);
  // A replace layer stores the colour alpha as it is, while an opaque paint sets the pixel to 255.
  // An alpha of 0 has already returned above, even for replace.
  if (l->replace || l->alpha == 255) {
    for (uint32_t p = 0; p < r.planes; ++p) r.At(p, yy, xx) = colour[p];
    r.At(r.planes, yy, xx) = static_cast<uint8_t>(l->replace ? l->alpha : 255);
  } else {
    Over(&r, yy, xx, colour, l->alpha);
  }
}
void PaintPixel(Layer* l, int64_t y, int64_t x) { PaintPixelWith(l, y, x, l->colour); }

// A pixel of an alpha brush: colours s[0 .. planes - 1], alpha sample
// s[planes]. The effective alpha is the sample scaled by the colour alpha
// (opaque paints: the sample); replace writes colours and alpha as they
// are, the others lay the sample over the pixel by the six cases of the
// over rule, colours from the old alpha.
void PaintAlphaPixel(Layer* l, int64_t y, int64_t x, const uint8_t* s) {
  Raster& r = l->r;
  if (y < 0 || x < 0 || y >= r.rows || x >= r.width || l->alpha == 0) return;
  const uint32_t yy = uint32_t(y), xx = uint32_t(x), P = r.planes;
  const uint32_t A = l->alpha, sample = s[P];
  const bool opaque = !l->replace && A == 255;
  const uint32_t a = opaque ? sample : sample * A / 255;
  uint8_t& b = r.At(P, yy, xx);
  // Comes before the test for a == 0, so in a replace layer a zero sample still overwrites the
  // colours and sets the alpha to 0.
  if (l->replace) {
    b = uint8_t(a);
    for (uint32_t p = 0; p < P; ++p) r.At(p, yy, xx) = s[p];
    return;
  }
  if (a == 0) return;
  const uint32_t old_b = b;
  for (uint32_t p = 0; p < P; ++p) {
    uint8_t& d = r.At(p, yy, xx);
    if (old_b == 0 || a == 255) {
      d = s[p];
    } else if (old_b == 255) {
      d = uint8_t((a * s[p] + (255 - a) * d) / 255);
    } else {
      const uint32_t ws = 255 * a, wd = (255 - a) * old_b;
      d = uint8_t((s[p] * ws + d * wd) / (ws + wd));
    }
  }
  if (old_b == 0) b = uint8_t(a);
  else if (a == 255) b = 255;
  else if (old_b != 255) b = uint8_t(old_b + a - old_b * a / 255);
}

// Rows y0 .. y1 - 1 of a group over its parent, weighted by k(y, x).
template <class K>
void CompositeRows(const Layer& g, Layer* parent, uint32_t y0, uint32_t y1, K k) {
  // Indexing the group by the parent's sizes works because every layer is set up with the same
  // planes, width and rows.
  Raster& d = parent->r;
  for (uint32_t y = y0; y < y1 && y < d.rows; ++y)
    for (uint32_t x = 0; x < d.width; ++x) {
      uint8_t src[8];
      for (uint32_t p = 0; p < d.planes; ++p) src[p] = g.r.samples[(size_t(y) * (d.planes + 1) + p) * d.width + x];
      uint32_t ga = g.r.samples[(size_t(y) * (d.planes + 1) + d.planes) * d.width + x];
      // The weight scales the group's alpha: 200 at k = 128 becomes 100. The parent's replace flag
      // and colour alpha play no part here.
      Over(&d, y, x, src, ga * k(y, x) / 255);
    }
}
void Composite(const Layer& g, Layer* parent, uint32_t k) {
  CompositeRows(g, parent, 0, parent->r.rows, [k](uint32_t, uint32_t) { return k; });
}

}  // namespace

Raster ReferencePaint(const std::vector<uint8_t>& list, uint32_t planes, uint32_t width,
                      uint32_t rows, uint32_t band_rows) {
  // Zero means one band for the whole raster. The height matters because tile brushes take their
  // phase from the first shape row in each band.
  if (band_rows == 0) band_rows = rows ? rows : 1;
  std::vector<Layer> stack(1);
  auto fresh = [&](Layer* l) {
    l->r.planes = planes;
    l->r.width = width;
    l->r.rows = rows;
    // An untouched pixel has colour samples of 255 and alpha 0; the loop below clears the alpha
    // plane.
    l->r.samples.assign(size_t(rows) * (planes + 1) * width, 255);
    for (uint32_t y = 0; y < rows; ++y)
      for (uint32_t x = 0; x < width; ++x) l->r.At(planes, y, x) = 0;
  };
  fresh(&stack[0]);
  // Framing as the renderer reads it; unknown opcodes are skipped.
  std::vector<spdl::Record> records;
  std::string error;
  // The subtraction cannot wrap, because at grows only by lengths checked against what is left. A
  // bad length ends the list, and the records before it are still painted.
  for (size_t at = 0; list.size() - at >= 8;) {
    spdl::Record r;
    std::memcpy(&r.opcode, &list[at], 4);
    std::memcpy(&r.length, &list[at + 4], 4);
    if (r.length < 8 || r.length % 4 || r.length > list.size() - at) break;
    r.payload = list.data() + at + 8;
    r.offset = at;
    records.push_back(r);
    at += r.length;
  }
  for (const spdl::Record& rec : records) {
    // A reference into the stack, so it must not be used after a case below pushes or pops a
    // layer.
    Layer& top = stack.back();
    const uint8_t* p = rec.payload;
    auto u16 = [&](size_t at) { return uint32_t(p[at] | p[at + 1] << 8); };
    const size_t size = rec.length - 8;
    // Opcode 90 is not in this group: it goes to the switch and is painted in the solid colour
    // even while a brush is current.
    if (top.paint != 10 && (rec.opcode == 15 || rec.opcode == 20 || rec.opcode == 30 ||
                            rec.opcode == 40)) {
      // Brush paints: images and tiles, with and without an alpha plane.
      std::vector<RefShapeRow> shape;
      int32_t words;
      const bool alpha = top.paint == 13 || top.paint == 14;
      if (RefShapeRows(rec.opcode, p, size, &shape, &words))
        for (uint32_t band = 0; band < rows; band += band_rows)
          RefPaintBrush(top.paint, top.brush, planes, rec.opcode, shape, words, int32_t(band),
                        band_rows, width, [&](int32_t y, int64_t x, const uint8_t* s) {
                          if (alpha)
                            PaintAlphaPixel(&top, y, x, s);
                          else
                            PaintPixelWith(&top, y, x, s);
                        });
      continue;
    }
    switch (rec.opcode) {
      case 11:
      case 12:
      case 13:
      case 14:
        top.paint = rec.opcode;
        // The payload is kept for later shapes, until another brush record replaces it. A colour
        // record sets the paint back to solid.
        top.brush.assign(p, p + size);
        break;
      case 111:
      case 112:
        // These records end a group, as 110 does, but weight it per pixel; with no group open they
        // do nothing. The payload p points into the list, so it stays valid when the layer is
        // popped.
        if (stack.size() > 1) {
          // The mask over each band: the brush painted over the whole band
          // into a zeroed plane, then the group weighted by it.
          Layer g = stack.back();
          stack.pop_back();
          const std::vector<RefShapeRow> none;
          for (uint32_t band = 0; band < rows; band += band_rows) {
            const uint32_t n = rows - band < band_rows ? rows - band : band_rows;
            std::vector<uint8_t> mask(size_t(n) * width, 0);
            std::vector<RefShapeRow> whole;
            for (uint32_t y = 0; y < n; ++y)
              whole.push_back({int32_t(band + y), 0, {{0, int64_t(width) - 1}}});
            std::vector<uint8_t> payload(p, p + size);
            // Subtracting 100 turns 111 into an image and 112 into a tile paint. Shape opcode 40
            // avoids the bitmap overlap test, and one target plane yields the single mask sample.
            // Pixels the brush does not cover keep 0, so the group vanishes there.
            RefPaintBrush(rec.opcode - 100, payload, 1, 40, whole, 0, int32_t(band), n, width,
                          [&](int32_t y, int64_t x, const uint8_t* s) {
                            mask[size_t(y - int32_t(band)) * width + size_t(x)] = s[0];
                          });
            CompositeRows(g, &stack.back(), band, band + n, [&](uint32_t y, uint32_t x) {
              return uint32_t(mask[size_t(y - band) * width + x]);
            });
          }
        }
        break;
      case 10: {
        // The last digit is the number of values: 103 reads three and then the alpha, while 3
        // reads three and sets the alpha to 255.
        uint32_t code = u16(0), n = code % 10;
        for (uint32_t i = 0; i < n; ++i) top.colour[i] = static_cast<uint8_t>(u16(2 + 2 * i));
        top.alpha = code >= 100 ? (u16(2 + 2 * n) & 0xFF) : 255;
        top.paint = 10;
        break;
      }
      case 15: {
        int32_t y0 = int16_t(u16(0)), n = int16_t(u16(2)), left = int16_t(u16(4)), w = int16_t(u16(6));
        // Whole words are scanned, so set bits past the width are painted as well; a negative row
        // count paints nothing.
        int32_t words = w > 0 ? (w + 31) / 32 : 0;
        for (int32_t r = 0; r < n; ++r)
          for (int32_t i = 0; i < words * 32; ++i) {
            const uint8_t* word = p + 8 + (size_t(r) * words + i / 32) * 4;
            uint32_t v = uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 |
                         uint32_t(word[3]) << 24;
            if (v >> (31 - i % 32) & 1) PaintPixel(&top, y0 + r, left + i);
          }
        break;
      }
      case 20:
      case 30:
      case 40:
      case 90: {
        spdl::ShapePixels px;
        // A shape that cannot be decoded is skipped and the list goes on.
        if (!spdl::DecodeShapePixels(rec, &px, &error)) break;
        for (const auto& [y, spans] : px.rows)
          for (const auto& [x0, x1] : spans)
            for (int64_t x = x0; x <= x1; ++x) PaintPixel(&top, y, x);
        break;
      }
      case 108:
      case 109: {
        Layer g;
        fresh(&g);
        // The group inherits the colour values, but its alpha starts at 255 and its paint at solid
        // until its own records change them.
        std::memcpy(g.colour, top.colour, 8);
        g.brush = top.brush;
        g.replace = rec.opcode == 109;
        stack.push_back(g);
        break;
      }
      case 110:
        // An end record with no open group is ignored, so the page layer stays on the stack.
        // Alphas above 255 count as 255.
        if (stack.size() > 1) {
          Layer g = stack.back();
          stack.pop_back();
          uint32_t a = u16(0);
          Composite(g, &stack.back(), a > 255 ? 255 : a);
        }
        break;
      default:
        break;
    }
  }
  // Groups still open at the end are blended at full weight, innermost first, so that each reaches
  // the page through its parents.
  while (stack.size() > 1) {
    Layer g = stack.back();
    stack.pop_back();
    Composite(g, &stack.back(), 255);
  }
  return stack[0].r;
}

}  // namespace offtest
