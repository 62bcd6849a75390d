// Shared fixture of the stroker tests: a conversion on the fake host with the
// ledger checked at the end, geometries built from abbreviated path text, the
// records a stroke writes (decoded to pixels by a reader of the test's own),
// and two independent references: the touched-pixel set of a polyline widened
// by a disk (round joins and caps), and the outline polygon of a polyline with
// miter or bevel joins built from intersected offset lines.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "conversion_test.h"
#include "displaylist/displaylist.h"
#include "fake_host.h"
#include "geometry/geometry.h"
#include "spdl_decode.h"
#include "stroke/stroke.h"

namespace stroketest {

using Pixel = std::pair<int, int>;  // (x, y)
using PixelSet = std::set<Pixel>;

struct Vec {
  double x, y;
};
inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
inline Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }
inline double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
inline double Cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
inline double Norm(Vec a) { return std::sqrt(Dot(a, a)); }

inline int16_t I16(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint16_t U16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

struct ShapeRecord {
  uint32_t opcode;
  std::vector<uint8_t> payload;
};

// Adds the pixels of one shape record (20, 30, 40); false with a message when
// the payload does not hold what its headers say or a span is reversed.
inline bool DecodeShape(const ShapeRecord& r, PixelSet* out, std::string* error) {
  const uint8_t* p = r.payload.data();
  size_t size = r.payload.size();
  auto span = [&](int y, int x0, int x1) {
    if (x1 < x0) {
      *error = "reversed span in row " + std::to_string(y);
      return false;
    }
    for (int x = x0; x <= x1; ++x) out->insert({x, y});
    return true;
  };
  if (r.opcode == DL_RECTANGLE) {
    if (size < 8) return *error = "short rectangle", false;
    int y0 = I16(p), rows = U16(p + 2), x0 = I16(p + 4), x1 = I16(p + 6);
    for (int y = y0; y < y0 + rows; ++y)
      if (!span(y, x0, x1)) return false;
    return true;
  }
  if (r.opcode == DL_ROW_SPANS) {
    if (size >= 4 && U16(p + 2) == 0 && I16(p) == 0) {
      p += 4;
      size -= 4;
    }
    if (size < 4) return *error = "short row list", false;
    int y0 = I16(p), rows = U16(p + 2);
    if (size < 4 + 4 * size_t(rows)) return *error = "row list longer than its record", false;
    for (int i = 0; i < rows; ++i)
      if (!span(y0 + i, I16(p + 4 + 4 * i), I16(p + 6 + 4 * i))) return false;
    return true;
  }
  if (r.opcode == DL_SPAN_LIST) {
    if (size < 8) return *error = "short span list", false;
    int y = I16(p), rows = U16(p + 2);
    size_t at = 4;
    int done = 0;
    while (done < rows) {
      if (size - at < 4) return *error = "band header past the record", false;
      int spans = U16(p + at), band_rows = U16(p + at + 2);
      at += 4;
      if (spans == 65535) return true;
      for (int k = 0; k < band_rows; ++k, ++y) {
        if (size - at < 4 * size_t(spans)) return *error = "spans past the record", false;
        for (int j = 0; j < spans; ++j, at += 4)
          if (!span(y, I16(p + at), I16(p + at + 2))) return false;
      }
      done += band_rows;
    }
    return true;
  }
  *error = "not a shape record: " + std::to_string(r.opcode);
  return false;
}

// Minimal distance between the segment p-q and the pixel square of (x, y)
// grown by g on every side; 0 when they meet.
inline double SegmentSquareDistance(Vec p, Vec q, int x, int y, double g = 0) {
  double x0 = x - g, y0 = y - g, x1 = x + 1 + g, y1 = y + 1 + g;
  // Liang-Barsky: does the segment meet the square?
  double t0 = 0, t1 = 1;
  Vec d = q - p;
  double pv[4] = {-d.x, d.x, -d.y, d.y};
  double qv[4] = {p.x - x0, x1 - p.x, p.y - y0, y1 - p.y};
  bool meets = true;
  for (int i = 0; i < 4 && meets; ++i) {
    if (pv[i] == 0) {
      if (qv[i] < 0) meets = false;
      continue;
    }
    double t = qv[i] / pv[i];
    if (pv[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) meets = false;
  }
  if (meets) return 0;
  auto point_square = [&](Vec v) {
    double dx = std::max({x0 - v.x, 0.0, v.x - x1});
    double dy = std::max({y0 - v.y, 0.0, v.y - y1});
    return std::sqrt(dx * dx + dy * dy);
  };
  auto point_segment = [&](Vec v) {
    double len = Dot(d, d);
    double t = len > 0 ? std::clamp(Dot(v - p, d) / len, 0.0, 1.0) : 0.0;
    return Norm(v - (p + d * t));
  };
  double best = std::min(point_square(p), point_square(q));
  Vec corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (Vec c : corners) best = std::min(best, point_segment(c));
  return best;
}

// Nonzero winding of a closed polygon (no repeated closing point) around v.
inline int Winding(const std::vector<Vec>& poly, Vec v) {
  int w = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    Vec a = poly[i], b = poly[(i + 1) % poly.size()];
    if (a.y <= v.y) {
      if (b.y > v.y && Cross(b - a, v - a) > 0) ++w;
    } else if (b.y <= v.y && Cross(b - a, v - a) < 0) {
      --w;
    }
  }
  return w;
}

// Does the pixel square of (x, y) grown by g (shrunk for g < 0) meet the
// polygon's area (nonzero rule)?
inline bool SquareMeetsPolygon(const std::vector<Vec>& poly, int x, int y, double g) {
  Vec corners[4] = {{x - g, y - g}, {x + 1 + g, y - g}, {x + 1 + g, y + 1 + g}, {x - g, y + 1 + g}};
  for (Vec c : corners)
    if (Winding(poly, c) != 0) return true;
  for (size_t i = 0; i < poly.size(); ++i) {
    Vec a = poly[i], b = poly[(i + 1) % poly.size()];
    if (SegmentSquareDistance(a, b, x, y, g) == 0) return true;
  }
  return false;
}

// Outline of an open polyline widened by h with flat caps and miter (limit)
// or bevel joins, from the offset lines of its segments: the left offsets
// forward, then the right offsets backward; outer corners mitred (or cut at
// limit * h from the vertex along the bisector) or bevelled, inner corners at
// the intersection of the two inner offset lines.
inline std::vector<Vec> OffsetOutline(const std::vector<Vec>& line, double h, bool miter,
                                      double limit) {
  size_t n = line.size() - 1;
  std::vector<Vec> dir(n), nrm(n);
  for (size_t i = 0; i < n; ++i) {
    Vec d = line[i + 1] - line[i];
    dir[i] = d * (1 / Norm(d));
    nrm[i] = {-dir[i].y, dir[i].x};
  }
  auto side = [&](double sgn) {
    std::vector<Vec> pts;
    pts.push_back(line[0] + nrm[0] * (sgn * h));
    for (size_t k = 1; k < n; ++k) {
      Vec v = line[k];
      Vec a = v + nrm[k - 1] * (sgn * h), b = v + nrm[k] * (sgn * h);
      double turn = Cross(dir[k - 1], dir[k]);
      // Intersection of the offset line through a (along dir[k-1]) and the one
      // through b (along dir[k]).
      double t = Cross(b - a, dir[k]) / Cross(dir[k - 1], dir[k]);
      Vec m = a + dir[k - 1] * t;
      bool outer = sgn * turn < 0;
      if (!outer) {
        pts.push_back(m);
        continue;
      }
      if (!miter) {
        pts.push_back(a);
        pts.push_back(b);
        continue;
      }
      double ratio = Norm(m - v) / h;
      if (ratio <= limit) {
        pts.push_back(m);
        continue;
      }
      Vec bis = (m - v) * (1 / Norm(m - v));
      double ta = (limit * h - Dot(a - v, bis)) / Dot(dir[k - 1], bis);
      double tb = (limit * h - Dot(b - v, bis)) / Dot(dir[k] * -1.0, bis);
      pts.push_back(a + dir[k - 1] * ta);
      pts.push_back(b - dir[k] * tb);
    }
    pts.push_back(line[n] + nrm[n - 1] * (sgn * h));
    return pts;
  };
  std::vector<Vec> left = side(1), right = side(-1);
  std::vector<Vec> poly = left;
  for (size_t i = right.size(); i-- > 0;) poly.push_back(right[i]);
  return poly;
}

inline StrokePen DefaultPen() {
  StrokePen pen{};
  pen.Thickness = 1.0f;
  pen.MiterLimit = 10.0f;
  pen.Transform = {1, 0, 0, 1, 0, 0};
  return pen;
}

class StrokeTest : public testhost::ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(host.SetA4(ctx, 96), 1);
  }
  void TearDown() override {
    FreeDisplayListStore(ctx);
    ConversionTest::TearDown();
  }

  // A page-style clip rectangle of whole pixels (right and bottom inclusive).
  GeometryObject* Clip(int left, int top, int right, int bottom) {
    GeometryObject* g = CreatePageGeometry(left * 256, top * 256, right * 256, bottom * 256, ctx);
    EXPECT_NE(g, nullptr);
    return g;
  }
  // A path geometry from abbreviated syntax, mapped through m.
  GeometryObject* Path(const char* text, const AffineMatrix& m = {1, 0, 0, 1, 0, 0}) {
    GeometryObject* g = CreatePathGeometry(ctx);
    EXPECT_NE(g, nullptr);
    g->Transform = m;
    EXPECT_EQ(g->Ops->ParseAbbreviatedGeometry(text, g, ctx), 1) << text;
    return g;
  }
  // Strokes `text` with `pen` under a clip of the given pixels (default: a
  // 400 x 400 page); returns the stroke's result.
  int Stroke(const StrokePen& pen, const char* text, int clip_right = 399, int clip_bottom = 399,
             const AffineMatrix& path_matrix = {1, 0, 0, 1, 0, 0}) {
    GeometryObject* clip = Clip(0, 0, clip_right, clip_bottom);
    GeometryObject* path = Path(text, path_matrix);
    int result = StrokePathWithPen(&pen, clip, path, ctx);
    DestroyGeometry(path, ctx);
    DestroyGeometry(clip, ctx);
    return result;
  }
  // Takes every record written so far (flushing the store) and checks the
  // framing; the records of earlier calls are not returned again.
  std::vector<ShapeRecord> Records() {
    std::vector<ShapeRecord> out;
    size_t before = host.pending.chunks.size();
    EXPECT_EQ(FlushDisplayList(ctx), 1);
    for (size_t c = before; c < host.pending.chunks.size(); ++c) {
      std::vector<spdl::Record> records;
      std::string error;
      const auto& chunk = host.pending.chunks[c];
      EXPECT_TRUE(spdl::ParseRecords(chunk.data(), chunk.size(), &records, &error)) << error;
      for (const auto& r : records)
        out.push_back({r.opcode, std::vector<uint8_t>(r.payload, r.payload + r.length - 8)});
    }
    return out;
  }
  PixelSet Pixels(const std::vector<ShapeRecord>& records) {
    PixelSet px;
    for (const auto& r : records) {
      std::string error;
      EXPECT_TRUE(DecodeShape(r, &px, &error)) << error;
    }
    return px;
  }
  PixelSet StrokePixels(const StrokePen& pen, const char* text) {
    EXPECT_EQ(Stroke(pen, text), 1) << text;
    return Pixels(Records());
  }
};

inline std::string Opcodes(const std::vector<ShapeRecord>& records) {
  std::string s;
  for (const auto& r : records) {
    if (!s.empty()) s += ' ';
    s += std::to_string(r.opcode);
  }
  return s;
}

}  // namespace stroketest
