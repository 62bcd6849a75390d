// FreeType's unhinted outline as the oracle of the CFF engine's bitmaps.
#pragma once
#ifdef XPS2SPDL_HAVE_FREETYPE

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "cff_support.h"

namespace cfftest {

// Pixels. The engine flattens to a quarter pixel of the chord and takes
// crossings in 1/16 pixel; calibrated on the Debian fonts of the oracle test
// (0.25 already misses pixels of C059 and StandardSymbolsPS).
inline constexpr double kDelta = 0.3;

struct Seg {
  double x0, y0, x1, y1;
};

struct Flattener {
  std::vector<Seg> segs;
  double cx = 0, cy = 0, sx = 0, sy = 0;
  bool open = false;
  void Close() {
    if (open && (cx != sx || cy != sy)) segs.push_back({cx, cy, sx, sy});
    open = false;
  }
  void Line(double x, double y) {
    segs.push_back({cx, cy, x, y});
    cx = x;
    cy = y;
  }
};

// FreeType 26.6 with y up -> device pixels with y down.
inline double Px(FT_Pos v) { return double(v) / 64.0; }

// Pieces of about a pixel along the control polygon: the chord error stays
// far below kDelta.
inline int Steps(double length) { return std::clamp(int(length) + 4, 4, 512); }

inline int MoveTo(const FT_Vector* p, void* u) {
  Flattener* f = static_cast<Flattener*>(u);
  f->Close();
  f->cx = f->sx = Px(p->x);
  f->cy = f->sy = -Px(p->y);
  f->open = true;
  return 0;
}
inline int LineTo(const FT_Vector* p, void* u) {
  static_cast<Flattener*>(u)->Line(Px(p->x), -Px(p->y));
  return 0;
}
inline int ConicTo(const FT_Vector* c, const FT_Vector* p, void* u) {
  Flattener* f = static_cast<Flattener*>(u);
  double x0 = f->cx, y0 = f->cy, x1 = Px(c->x), y1 = -Px(c->y), x2 = Px(p->x), y2 = -Px(p->y);
  int n = Steps(std::hypot(x1 - x0, y1 - y0) + std::hypot(x2 - x1, y2 - y1));
  for (int i = 1; i <= n; ++i) {
    double t = double(i) / n, m = 1 - t;
    f->Line(m * m * x0 + 2 * m * t * x1 + t * t * x2, m * m * y0 + 2 * m * t * y1 + t * t * y2);
  }
  return 0;
}
inline int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* p, void* u) {
  Flattener* f = static_cast<Flattener*>(u);
  double x0 = f->cx, y0 = f->cy, x1 = Px(c1->x), y1 = -Px(c1->y), x2 = Px(c2->x),
         y2 = -Px(c2->y), x3 = Px(p->x), y3 = -Px(p->y);
  int n = Steps(std::hypot(x1 - x0, y1 - y0) + std::hypot(x2 - x1, y2 - y1) +
                std::hypot(x3 - x2, y3 - y2));
  for (int i = 1; i <= n; ++i) {
    double t = double(i) / n, m = 1 - t;
    f->Line(m * m * m * x0 + 3 * m * m * t * x1 + 3 * m * t * t * x2 + t * t * t * x3,
            m * m * m * y0 + 3 * m * m * t * y1 + 3 * m * t * t * y2 + t * t * t * y3);
  }
  return 0;
}

inline double Distance(const std::vector<Seg>& segs, double px, double py) {
  double best = 1e30;
  for (const Seg& s : segs) {
    double dx = s.x1 - s.x0, dy = s.y1 - s.y0, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    double ex = s.x0 + t * dx - px, ey = s.y0 + t * dy - py;
    best = std::min(best, ex * ex + ey * ey);
  }
  return std::sqrt(best);
}

// The outline's crossings with the line y = py, sorted, with their direction.
inline std::vector<std::pair<double, int>> RowCrossings(const std::vector<Seg>& segs, double py) {
  std::vector<std::pair<double, int>> out;
  for (const Seg& s : segs) {
    if ((s.y0 <= py) == (s.y1 <= py)) continue;
    out.push_back({s.x0 + (py - s.y0) * (s.x1 - s.x0) / (s.y1 - s.y0), s.y1 > s.y0 ? 1 : -1});
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline int Winding(const std::vector<std::pair<double, int>>& row, double px) {
  int w = 0;
  for (const auto& c : row)
    if (c.first > px) w += c.second;
  return w;
}

// Compares a rendered glyph with an outline: a pixel whose centre lies more
// than kDelta inside must be set (a miss), a set pixel more than kDelta
// outside is a stray (a far one when more than a pixel out).
struct OracleResult {
  size_t misses = 0, strays = 0, far = 0;
  bool empty_outline = false;
  std::string first;  // the first miss or far pixel
};

inline OracleResult CompareWithOutline(FT_Outline* outline, const Grid& grid) {
  OracleResult res;
  FT_Outline_Funcs funcs = {MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
  Flattener f;
  FT_Outline_Decompose(outline, &funcs, &f);
  f.Close();
  if (f.segs.empty()) {
    res.empty_outline = true;
    return res;
  }
  double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
  for (const Seg& s : f.segs) {
    minx = std::min({minx, s.x0, s.x1});
    maxx = std::max({maxx, s.x0, s.x1});
    miny = std::min({miny, s.y0, s.y1});
    maxy = std::max({maxy, s.y0, s.y1});
  }
  int y0 = std::min(int(std::floor(miny)) - 1, grid.top), y1 = std::max(int(std::ceil(maxy)) + 1, grid.top + grid.rows);
  int x0 = std::min(int(std::floor(minx)) - 1, grid.left), x1 = std::max(int(std::ceil(maxx)) + 1, grid.left + grid.width);
  for (int y = y0; y <= y1; ++y) {
    std::vector<std::pair<double, int>> row = RowCrossings(f.segs, y + 0.5);
    for (int x = x0; x <= x1; ++x) {
      bool inside = Winding(row, x + 0.5) != 0;
      bool set = grid.At(x, y);
      if (inside == set) continue;
      double d = Distance(f.segs, x + 0.5, y + 0.5);
      if (d <= kDelta) continue;
      if (inside) ++res.misses;
      else ++res.strays;
      if (!inside && d > 1.0) ++res.far;
      if ((inside || d > 1.0) && res.first.empty())
        res.first = "pixel " + std::to_string(x) + "," + std::to_string(y) + (inside ? " inside by " : " set outside by ") + std::to_string(d);
    }
  }
  return res;
}

}  // namespace cfftest

#endif  // XPS2SPDL_HAVE_FREETYPE
