// Builds small sfnt fonts with 'glyf' outlines for the TrueType engine's
// tests: simple and composite glyphs, font and CVT programs, a control value
// table, 'maxp' limits and a format-4 'cmap'. Any table can be edited or
// dropped after it is built (Edit), to make lying fonts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testhost {

// Assembles the bytes of a small TrueType font in memory, with values stored big-endian. Build
// encodes the glyphs in order, growing 'glyf', 'loca' and 'hmtx' in step, and then adds the header
// tables, the programs and the character map. The tables sit in one map keyed by tag; edit may
// change that map before the directory and the bodies are written from it. Composites enter
// through SfntGlyph::raw, which CompositeGlyphBytes can fill.
struct SfntPoint {
  int16_t x, y;
  bool on = true;
};

// When raw is set, instructions are not written and contours give no outline, but the contours
// still count towards the 'maxp' point and contour limits.
struct SfntGlyph {
  std::vector<std::vector<SfntPoint>> contours;
  std::vector<uint8_t> instructions;
  uint16_t advance = 1000;
  int16_t lsb = 0;  // composites and raw glyphs; simple glyphs take their xMin
  std::vector<uint8_t> raw;  // when not empty: the glyph's 'glyf' bytes as they stand
};

// A component record of a composite glyph.
struct SfntComponent {
  uint16_t glyph;
  int16_t arg1, arg2;
  uint16_t flags = 2 | 1;  // offsets, 16-bit arguments
  // 16384 stands for 1.0, so 8192 halves the component.
  int16_t scale = 0;       // 2.14; 0 = none
};

inline void PutU16(std::vector<uint8_t>* v, uint32_t x) {
  v->push_back(static_cast<uint8_t>(x >> 8));
  v->push_back(static_cast<uint8_t>(x));
}
inline void PutU32(std::vector<uint8_t>* v, uint32_t x) {
  PutU16(v, x >> 16);
  PutU16(v, x & 0xFFFF);
}
// Overwrites two bytes in place; the vector must already hold at + 2 bytes.
inline void SetU16(std::vector<uint8_t>* v, size_t at, uint32_t x) {
  (*v)[at] = static_cast<uint8_t>(x >> 8);
  (*v)[at + 1] = static_cast<uint8_t>(x);
}

// 'glyf' bytes of a composite.
inline std::vector<uint8_t> CompositeGlyphBytes(const std::vector<SfntComponent>& parts,
                                                const std::vector<uint8_t>& instructions = {}) {
  std::vector<uint8_t> g;
  // A contour count of -1 marks the glyph as composite; the four zeros after it are the bounding
  // box.
  PutU16(&g, 0xFFFF);
  for (int i = 0; i < 4; ++i) PutU16(&g, 0);
  for (size_t i = 0; i < parts.size(); ++i) {
    // Flag 32 says another component follows, so the last one must not get it. Two parts with the
    // default flags 3 are written as 35 and 3, and the last becomes 259 when instructions follow.
    uint16_t flags = parts[i].flags | (i + 1 < parts.size() ? 32 : 0);
    if (parts[i].scale) flags |= 8;
    if (i + 1 == parts.size() && !instructions.empty()) flags |= 256;
    PutU16(&g, flags);
    PutU16(&g, parts[i].glyph);
    // Flag 1 selects 16-bit arguments. Without it one byte each is written, so only the low 8 bits
    // of arg1 and arg2 survive.
    if (flags & 1) {
      PutU16(&g, static_cast<uint16_t>(parts[i].arg1));
      PutU16(&g, static_cast<uint16_t>(parts[i].arg2));
    } else {
      g.push_back(static_cast<uint8_t>(parts[i].arg1));
      g.push_back(static_cast<uint8_t>(parts[i].arg2));
    }
    if (parts[i].scale) PutU16(&g, static_cast<uint16_t>(parts[i].scale));
  }
  if (!instructions.empty()) {
    PutU16(&g, static_cast<uint32_t>(instructions.size()));
    g.insert(g.end(), instructions.begin(), instructions.end());
  }
  return g;
}

struct SfntBuilder {
  uint16_t unitsPerEm = 1000;
  uint16_t headFlags = 0;
  std::vector<SfntGlyph> glyphs;
  std::vector<uint8_t> fpgm, prep;
  std::vector<int16_t> cvt;
  uint16_t maxStack = 64, maxStorage = 16, maxFunctions = 16, maxInstructionDefs = 4,
           maxTwilight = 4, maxPoints = 0, maxContours = 0;  // 0: from the glyphs
  std::vector<std::pair<uint16_t, uint16_t>> cmap;            // code -> glyph
  std::function<void(std::map<std::string, std::vector<uint8_t>>*)> edit;

  static std::vector<uint8_t> SimpleGlyphBytes(const SfntGlyph& g) {
    std::vector<uint8_t> b;
    // No bytes at all makes this glyph's 'loca' offset equal to the next one, which is how the
    // format marks a glyph without an outline.
    if (g.contours.empty() && g.instructions.empty()) return b;  // empty glyph
    int16_t x0 = 32767, y0 = 32767, x1 = -32768, y1 = -32768;
    for (auto& c : g.contours)
      for (auto& p : c) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
      }
    // With instructions but no contours the loop above leaves the inverted start values, so the
    // box is set to zero.
    if (g.contours.empty()) x0 = y0 = x1 = y1 = 0;
    PutU16(&b, static_cast<uint32_t>(g.contours.size()));
    PutU16(&b, static_cast<uint16_t>(x0));
    PutU16(&b, static_cast<uint16_t>(y0));
    PutU16(&b, static_cast<uint16_t>(x1));
    PutU16(&b, static_cast<uint16_t>(y1));
    uint32_t end = 0;
    for (auto& c : g.contours) {
      end += static_cast<uint32_t>(c.size());
      // Each entry is the index of the contour's last point, counted over the whole glyph: two
      // squares give 3 and 7.
      PutU16(&b, end - 1);
    }
    PutU16(&b, static_cast<uint32_t>(g.instructions.size()));
    b.insert(b.end(), g.instructions.begin(), g.instructions.end());
    for (auto& c : g.contours)
      for (auto& p : c) b.push_back(p.on ? 1 : 0);  // 16-bit deltas for both axes
    // Deltas run on from one contour to the next, so prev is cleared only between the x pass and
    // the y pass. Square x values 0, 0, 100, 100 are stored as 0, 0, 100, 0.
    int16_t prev = 0;
    for (auto& c : g.contours)
      for (auto& p : c) {
        PutU16(&b, static_cast<uint16_t>(p.x - prev));
        prev = p.x;
      }
    prev = 0;
    for (auto& c : g.contours)
      for (auto& p : c) {
        PutU16(&b, static_cast<uint16_t>(p.y - prev));
        prev = p.y;
      }
    return b;
  }

  std::vector<uint8_t> Build() const {
    std::map<std::string, std::vector<uint8_t>> t;
    uint32_t points = 0, contours = 0;
    // References into a std::map stay valid while further tables are inserted, so these three can
    // be held through the loop.
    std::vector<uint8_t>& glyf = t["glyf"];
    std::vector<uint8_t>& loca = t["loca"];
    std::vector<uint8_t>& hmtx = t["hmtx"];
    for (const SfntGlyph& g : glyphs) {
      // The offset is taken before the glyph is appended, and the padding keeps each offset a
      // multiple of 4. A lone square without instructions takes 34 bytes, so the next offset is
      // 36.
      PutU32(&loca, static_cast<uint32_t>(glyf.size()));
      std::vector<uint8_t> bytes = g.raw.empty() ? SimpleGlyphBytes(g) : g.raw;
      glyf.insert(glyf.end(), bytes.begin(), bytes.end());
      while (glyf.size() % 4) glyf.push_back(0);
      uint32_t n = 0;
      for (auto& c : g.contours) n += static_cast<uint32_t>(c.size());
      points = std::max(points, n);
      contours = std::max(contours, static_cast<uint32_t>(g.contours.size()));
      int16_t lsb = g.lsb;  // simple glyphs: their xMin, so the origin is at x = 0
      if (g.raw.empty() && !g.contours.empty()) {
        lsb = 32767;
        for (auto& c : g.contours)
          for (auto& p : c) lsb = std::min(lsb, p.x);
      }
      PutU16(&hmtx, g.advance);
      PutU16(&hmtx, static_cast<uint16_t>(lsb));
    }
    // The closing entry gives the last glyph its end, so 'loca' has one entry more than there are
    // glyphs.
    PutU32(&loca, static_cast<uint32_t>(glyf.size()));
    std::vector<uint8_t>& head = t["head"];
    head.assign(54, 0);
    head[0] = 0, head[1] = 1;
    SetU16(&head, 12, 0x5F0F);
    SetU16(&head, 14, 0x3CF5);
    SetU16(&head, 16, headFlags);
    SetU16(&head, 18, unitsPerEm);
    SetU16(&head, 50, 1);  // long 'loca'
    std::vector<uint8_t>& hhea = t["hhea"];
    hhea.assign(36, 0);
    // As many metrics as glyphs: each glyph has its own advance and bearing pair in 'hmtx'.
    SetU16(&hhea, 34, static_cast<uint32_t>(glyphs.size()));
    std::vector<uint8_t>& maxp = t["maxp"];
    PutU32(&maxp, 0x10000);
    PutU16(&maxp, static_cast<uint32_t>(glyphs.size()));
    // Zero means "derive", so a stored limit of 0 has to be forced through edit when the glyphs
    // have points.
    PutU16(&maxp, maxPoints ? maxPoints : points);
    PutU16(&maxp, maxContours ? maxContours : contours);
    PutU16(&maxp, 64);  // composite points
    PutU16(&maxp, 8);   // composite contours
    PutU16(&maxp, 2);
    PutU16(&maxp, maxTwilight);
    PutU16(&maxp, maxStorage);
    PutU16(&maxp, maxFunctions);
    PutU16(&maxp, maxInstructionDefs);
    PutU16(&maxp, maxStack);
    PutU16(&maxp, 0);
    PutU16(&maxp, 4);
    PutU16(&maxp, 4);
    if (!fpgm.empty()) t["fpgm"] = fpgm;
    if (!prep.empty()) t["prep"] = prep;
    // The tag is padded with a space to four characters, and the table exists only when there are
    // values.
    if (!cvt.empty())
      for (int16_t v : cvt) PutU16(&t["cvt "], static_cast<uint16_t>(v));
    if (!cmap.empty()) {
      std::vector<uint8_t>& c = t["cmap"];
      PutU16(&c, 0);
      PutU16(&c, 1);
      PutU16(&c, 3);
      PutU16(&c, 1);
      PutU32(&c, 12);
      // One segment per mapping plus the closing 0xFFFF segment. The pairs are written in the
      // order given, so the caller must list codes in ascending order, as format 4 requires.
      const uint32_t segments = static_cast<uint32_t>(cmap.size()) + 1;
      PutU16(&c, 4);
      // 14 header bytes, 2 of padding and four 2-byte arrays: one mapping makes 2 segments and 32
      // bytes.
      PutU16(&c, 16 + 8 * segments);
      PutU16(&c, 0);
      PutU16(&c, 2 * segments);
      PutU16(&c, 0), PutU16(&c, 0), PutU16(&c, 0);
      for (auto& m : cmap) PutU16(&c, m.first);
      PutU16(&c, 0xFFFF);
      PutU16(&c, 0);
      for (auto& m : cmap) PutU16(&c, m.first);
      PutU16(&c, 0xFFFF);
      // The delta is added modulo 65536: code 65 to glyph 3 stores 65474, and 65 + 65474 wraps to
      // 3. The closing segment's delta of 1 takes 0xFFFF to glyph 0.
      for (auto& m : cmap) PutU16(&c, static_cast<uint16_t>(m.second - m.first));
      PutU16(&c, 1);
      for (size_t i = 0; i < segments; ++i) PutU16(&c, 0);
    }
    // Runs before the table count, offsets and lengths are computed, so the directory follows
    // whatever was added, resized or erased.
    if (edit) edit(&t);
    std::vector<uint8_t> out;
    PutU32(&out, 0x10000);
    PutU16(&out, static_cast<uint32_t>(t.size()));
    PutU16(&out, 0), PutU16(&out, 0), PutU16(&out, 0);
    // Offsets count from the start of the file: six tables put the first body at 12 + 96 = 108.
    uint32_t at = 12 + 16 * static_cast<uint32_t>(t.size());
    std::vector<uint8_t> body;
    // The map iterates in ascending tag order, the order the directory needs. A tag added by edit
    // must have four characters.
    for (auto& [tag, bytes] : t) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
      PutU32(&out, 0);
      PutU32(&out, at + static_cast<uint32_t>(body.size()));
      // The length is recorded without the padding that aligns the next body.
      PutU32(&out, static_cast<uint32_t>(bytes.size()));
      body.insert(body.end(), bytes.begin(), bytes.end());
      while (body.size() % 4) body.push_back(0);
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }
};

// A square contour (clockwise, y up) from (x0, y0) to (x1, y1).
inline std::vector<SfntPoint> SquareContour(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  // Clockwise holds for x0 < x1 and y0 < y1; swapping one pair reverses the winding.
  return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

}  // namespace testhost
