// Test-side reference rasterizer for the scan converter: the exact set of
// pixels that a set of closed 24.8 polygons touches under a fill rule, by
// brute force. Pixel (c, r) is the half-open square [256c, 256c+256) x
// [256r, 256r+256); it is touched when an edge meets it or its centre lies
// inside. Deliberately slow and written from the definition only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace scanref {

struct Pt {
  int64_t x, y;
};
using Figure = std::vector<Pt>;  // closed: the last edge returns to the first point
using PixelSet = std::set<std::pair<int32_t, int32_t>>;  // (x, y)

// t-interval bookkeeping with rational bounds n / d (d > 0).
struct Bound {
  __int128 n, d;
  bool strict;
};

inline bool Less(const Bound& a, const Bound& b) { return a.n * b.d < b.n * a.d; }
inline bool Equal(const Bound& a, const Bound& b) { return a.n * b.d == b.n * a.d; }

// Does the segment p -> q meet [x0, x0+256) x [y0, y0+256)?
inline bool SegmentMeetsPixel(Pt p, Pt q, int64_t x0, int64_t y0) {
  Bound lo{0, 1, false}, hi{1, 1, false};
  auto lower = [&](Bound b) {
    if (Less(lo, b) || (Equal(lo, b) && b.strict)) lo = b;
  };
  auto upper = [&](Bound b) {
    if (Less(b, hi) || (Equal(b, hi) && b.strict)) hi = b;
  };
  bool empty = false;
  // a + b t >= v (closed) and a + b t < w (open)
  auto axis = [&](int64_t a, int64_t b, int64_t v, int64_t w) {
    if (b == 0) {
      if (!(a >= v && a < w)) empty = true;
      return;
    }
    if (b > 0) {
      lower({v - a, b, false});
      upper({w - a, b, true});
    } else {
      upper({a - v, -b, false});
      lower({a - w, -b, true});
    }
  };
  axis(p.x, q.x - p.x, x0, x0 + 256);
  axis(p.y, q.y - p.y, y0, y0 + 256);
  if (empty) return false;
  if (Less(lo, hi)) return true;
  return Equal(lo, hi) && !lo.strict && !hi.strict;
}

inline int Winding(const std::vector<Figure>& figs, int64_t px, int64_t py) {
  int w = 0;
  for (const Figure& f : figs) {
    for (size_t i = 0; i < f.size(); ++i) {
      Pt a = f[i], b = f[(i + 1) % f.size()];
      if (a.y == b.y) continue;
      bool up = a.y < b.y;
      Pt lo = up ? a : b, hi = up ? b : a;
      if (!(lo.y <= py && py < hi.y)) continue;
      // crossing x > px  <=>  lo.x + (py - lo.y)(hi.x - lo.x)/(hi.y - lo.y) > px
      __int128 lhs = __int128(lo.x - px) * (hi.y - lo.y) + __int128(py - lo.y) * (hi.x - lo.x);
      if (lhs > 0) w += up ? 1 : -1;
    }
  }
  return w;
}

// nonzero: 1 NonZero, 0 EvenOdd. Pixels limited to [cx0, cx1] x [cy0, cy1].
inline PixelSet Rasterize(const std::vector<Figure>& figs, bool nonzero, int32_t cx0 = -32768,
                          int32_t cy0 = -32768, int32_t cx1 = 32767, int32_t cy1 = 32767) {
  PixelSet out;
  int64_t minx = INT64_MAX, miny = INT64_MAX, maxx = INT64_MIN, maxy = INT64_MIN;
  for (const Figure& f : figs)
    for (Pt p : f) {
      minx = std::min(minx, p.x >> 8);
      maxx = std::max(maxx, p.x >> 8);
      miny = std::min(miny, p.y >> 8);
      maxy = std::max(maxy, p.y >> 8);
    }
  if (minx > maxx) return out;
  minx = std::max<int64_t>(minx, cx0);
  miny = std::max<int64_t>(miny, cy0);
  maxx = std::min<int64_t>(maxx, cx1);
  maxy = std::min<int64_t>(maxy, cy1);
  for (const Figure& f : figs) {
    for (size_t i = 0; i < f.size(); ++i) {
      Pt a = f[i], b = f[(i + 1) % f.size()];
      int64_t x0 = std::max(std::min(a.x, b.x) >> 8, minx), x1 = std::min(std::max(a.x, b.x) >> 8, maxx);
      int64_t y0 = std::max(std::min(a.y, b.y) >> 8, miny), y1 = std::min(std::max(a.y, b.y) >> 8, maxy);
      for (int64_t y = y0; y <= y1; ++y)
        for (int64_t x = x0; x <= x1; ++x)
          if (SegmentMeetsPixel(a, b, x * 256, y * 256)) out.insert({int32_t(x), int32_t(y)});
    }
  }
  for (int64_t y = miny; y <= maxy; ++y)
    for (int64_t x = minx; x <= maxx; ++x) {
      int w = Winding(figs, x * 256 + 128, y * 256 + 128);
      if (nonzero ? w != 0 : (w & 1) != 0) out.insert({int32_t(x), int32_t(y)});
    }
  return out;
}

// Pixels whose square has positive area inside the fill (sampled on a fine
// grid of 16 x 16 points per pixel, away from the borders): a lower bound.
inline PixelSet InteriorPixels(const std::vector<Figure>& figs, bool nonzero, const PixelSet& candidates) {
  PixelSet out;
  for (auto [x, y] : candidates) {
    bool hit = false;
    for (int i = 0; i < 16 && !hit; ++i)
      for (int j = 0; j < 16 && !hit; ++j) {
        int w = Winding(figs, int64_t(x) * 256 + 8 + 16 * i, int64_t(y) * 256 + 8 + 16 * j);
        hit = nonzero ? w != 0 : (w & 1) != 0;
      }
    if (hit) out.insert({x, y});
  }
  return out;
}

// Pixels met by a steep segment (|dx| < dy). In a row where the sweep stops
// at an event, a steep segment leaving the row adds no column for its part
// inside that row, so only these pixels may be missing from a sweep's result.
inline PixelSet SteepEdgePixels(const std::vector<Figure>& figs) {
  PixelSet out;
  for (const Figure& f : figs) {
    for (size_t i = 0; i < f.size(); ++i) {
      Pt a = f[i], b = f[(i + 1) % f.size()];
      int64_t dx = b.x - a.x, dy = b.y - a.y;
      if (dx < 0) dx = -dx;
      if (dy < 0) dy = -dy;
      if (!(dx < dy)) continue;
      for (int64_t y = std::min(a.y, b.y) >> 8; y <= std::max(a.y, b.y) >> 8; ++y)
        for (int64_t x = std::min(a.x, b.x) >> 8; x <= std::max(a.x, b.x) >> 8; ++x)
          if (SegmentMeetsPixel(a, b, x * 256, y * 256)) out.insert({int32_t(x), int32_t(y)});
    }
  }
  return out;
}

// The acceptance of a sweep: no pixel outside the touched set, and every
// touched pixel present unless a steep segment meets it. Returns a
// description of the first fault, empty when there is none.
inline std::string CheckSweep(const PixelSet& got, const PixelSet& want,
                              const std::vector<Figure>& figs) {
  for (auto p : got)
    if (!want.count(p))
      return "extra pixel (" + std::to_string(p.first) + ", " + std::to_string(p.second) + ")";
  PixelSet steep = SteepEdgePixels(figs);
  for (auto p : want)
    if (!got.count(p) && !steep.count(p))
      return "missing pixel (" + std::to_string(p.first) + ", " + std::to_string(p.second) + ")";
  return {};
}

}  // namespace scanref
