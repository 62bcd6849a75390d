// The sweep's output pinned to the byte: fixed pseudo-random paths of the
// kinds a page holds (polygons, self-crossing stars, many small figures,
// glyph rings, slivers, curves, stacked copies, grids of stacked ellipses,
// crossing runs of copies), filled under a page clip
// and under a comb region and turned into clips, under both rules, hashed
// per kind. The reference tests allow the sweep's one-unit freedoms (where
// an event falls, which column a steep segment leaving an event row keeps);
// these digests do not, so a change of the event search, the active list or
// the row writer that moves a single span shows here. An intended change of
// output updates the digests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "conversion_test.h"
#include "scan/scan.h"

namespace {

struct Figure {
  std::vector<float> xy;  // x0, y0, x1, y1, ... in device pixels
  bool curve = false;     // points after the first in threes: cubic segments
};

class Rng {
 public:
  explicit Rng(uint32_t seed) : g_(seed) {}
  int Int(int lo, int hi) { return lo + int(g_() % uint32_t(hi - lo + 1)); }
  // A coordinate in 1/64 pixel, snapped to whole or quarter pixels one time in three each.
  float Coord(int lo, int hi) {
    float v = float(Int(lo * 64, hi * 64)) / 64.0f;
    switch (Int(0, 2)) {
      case 0: return std::round(v);
      case 1: return std::round(v * 4.0f) / 4.0f;
      default: return v;
    }
  }

 private:
  std::mt19937 g_;
};

std::vector<Figure> MakePath(int kind, Rng& r) {
  std::vector<Figure> figs;
  const float ox = float(r.Int(0, 200)), oy = float(r.Int(0, 200));
  const int size = r.Int(8, kind == 1 || kind == 4 ? 300 : 120);  // see Digest
  auto add = [&](Figure& f, float x, float y) {
    f.xy.push_back(ox + x);
    f.xy.push_back(oy + y);
  };
  switch (kind) {
    case 0: {  // random polygons, few figures of many vertices or many of few
      const int count = r.Int(1, 10);
      for (int k = 0; k < count; ++k) {
        Figure f;
        const int n = r.Int(3, count > 3 ? 10 : 60);
        for (int i = 0; i < n; ++i) {
          const float x = r.Coord(0, size), y = r.Coord(0, size);  // in this order on every compiler
          add(f, x, y);
        }
        figs.push_back(f);
      }
      break;
    }
    case 1: {  // a star: every chain crossing many
      Figure f;
      const int n = r.Int(5, 300), step = r.Int(1, n / 2);
      for (int i = 0; i < n; ++i) {
        const double a = 6.283185307179586 * double(i) * step / n;
        add(f, float(size * (1 + std::cos(a))), float(size * (1 + std::sin(a))));
      }
      figs.push_back(f);
      break;
    }
    case 2: {  // many small rectangles and triangles, overlapping
      const int count = r.Int(2, 300);
      for (int k = 0; k < count; ++k) {
        Figure f;
        const float x = r.Coord(0, size), y = r.Coord(0, size);
        const float w = r.Coord(0, 8) + 0.1f, h = r.Coord(0, 8) + 0.1f;
        add(f, x, y);
        if (k % 2) {
          add(f, x + w, y);
          add(f, x + w, y + h);
          add(f, x, y + h);
        } else {
          add(f, x + w, y + h * 0.2f);
          add(f, x + w * 0.3f, y + h);
        }
        figs.push_back(f);
      }
      break;
    }
    case 3: {  // glyph rings in a grid, outer and inner contour
      const int count = r.Int(1, 60);
      for (int k = 0; k < count; ++k) {
        const float cx = float(k % 10) * 12.0f + r.Coord(0, 1), cy = float(k / 10) * 15.0f + r.Coord(0, 1);
        const int m = r.Int(8, 48);
        for (int ring = 0; ring < 2; ++ring) {
          Figure f;
          const float rx = ring ? 3.0f : 5.0f, ry = ring ? 5.0f : 7.0f, dir = ring ? -1.0f : 1.0f;
          for (int i = 0; i < m; ++i) {
            const double a = dir * 6.283185307179586 * i / m;
            add(f, cx + rx * float(std::cos(a)), cy + ry * float(std::sin(a)));
          }
          figs.push_back(f);
        }
      }
      break;
    }
    case 4: {  // long thin slivers crossing at shallow angles
      const int count = r.Int(2, 80);
      for (int k = 0; k < count; ++k) {
        Figure f;
        const float x = r.Coord(0, size), y = r.Coord(0, size);
        const float dx = r.Coord(-size, size), dy = r.Coord(-size, size);
        add(f, x, y);
        add(f, x + dx, y + dy);
        const float ex = r.Coord(-1, 1), ey = r.Coord(-1, 1);
        add(f, x + dx + ex, y + dy + ey);
        figs.push_back(f);
      }
      break;
    }
    case 6: {  // stacked copies of a few figures crossing each other (runs of coincident chains)
      const int bases = r.Int(2, 4);
      for (int b = 0; b < bases; ++b) {
        Figure f;
        f.curve = b % 2 == 1;
        const int n = f.curve ? 3 * r.Int(1, 3) + 1 : r.Int(3, 8);
        for (int i = 0; i < n; ++i) {
          const float x = r.Coord(0, size), y = r.Coord(0, size);
          add(f, x, y);
        }
        const int copies = r.Int(8, 40);
        for (int c = 0; c < copies; ++c) figs.push_back(f);
      }
      break;
    }
    case 7: {  // rotated ellipses on a grid, up to 16 stacked copies at a position
      const int positions = r.Int(2, 30), cols = r.Int(2, 8);
      const float step = float(r.Int(4, 40)), rx = r.Coord(4, 60) + 1, ry = r.Coord(2, 30) + 1;
      const double rot = r.Int(0, 359) * 3.141592653589793 / 180, h = 3.141592653589793 / 2;
      const double k = 4.0 / 3.0 * std::tan(h / 4);
      for (int p = 0; p < positions; ++p) {
        Figure f;
        f.curve = true;
        const double cx = (p % cols) * step + 60, cy = (p / cols) * step + 60;
        auto put = [&](double ex, double ey) {
          add(f, float(cx + ex * std::cos(rot) - ey * std::sin(rot)), float(cy + ex * std::sin(rot) + ey * std::cos(rot)));
        };
        put(rx, 0);
        for (int i = 1; i <= 4; ++i) {
          const double a0 = h * (i - 1), a1 = h * i;
          put(rx * (std::cos(a0) - k * std::sin(a0)), ry * (std::sin(a0) + k * std::cos(a0)));
          put(rx * (std::cos(a1) + k * std::sin(a1)), ry * (std::sin(a1) - k * std::cos(a1)));
          put(rx * std::cos(a1), ry * std::sin(a1));
        }
        const int copies = r.Int(0, 2) ? r.Int(1, 16) : 1;
        for (int c = 0; c < copies; ++c) figs.push_back(f);
      }
      break;
    }
    case 8: {  // crossing runs of long quads: stacked copies, some reversed, some moved by 1-3/256 pixel
      const int bases = r.Int(2, 6);
      for (int b = 0; b < bases; ++b) {
        Figure f;
        const float x0 = r.Coord(0, size), x1 = r.Coord(0, size), w0 = r.Coord(0, 3), w1 = r.Coord(0, 3);
        add(f, x0, 0);
        add(f, x0 + w0, 0);
        add(f, x1 + w1, float(size));
        add(f, x1, float(size));
        const int copies = r.Int(1, 30);
        for (int c = 0; c < copies; ++c) {
          Figure g = f;
          if (r.Int(0, 3) == 0) std::swap(g.xy[2], g.xy[6]), std::swap(g.xy[3], g.xy[7]);
          if (r.Int(0, 3) == 0) {
            const float jx = float(r.Int(-3, 3)) / 256.0f;
            for (size_t i = 0; i < g.xy.size(); i += 2) g.xy[i] += jx;
          }
          figs.push_back(g);
        }
      }
      break;
    }
    case 9: {  // a coarse grid: segments' x ranges touching exactly, vertical, horizontal and zero-length segments, copies
      const int count = r.Int(1, 12), g = r.Int(1, 4);
      for (int k = 0; k < count; ++k) {
        Figure f;
        const int n = r.Int(3, 12);
        for (int i = 0; i < n; ++i) {
          float x = float(r.Int(0, 6) * g), y = float(r.Int(0, 6) * g);
          if (i > 0 && r.Int(0, 3) == 0) {
            x = f.xy[f.xy.size() - 2] - ox;
          } else if (i > 0 && r.Int(0, 3) == 0) {
            y = f.xy[f.xy.size() - 1] - oy;
          }
          if (r.Int(0, 5) == 0) x += float(r.Int(-4, 4)) / 256.0f;
          if (r.Int(0, 7) == 0) y += float(r.Int(-2, 2)) / 256.0f;
          add(f, x, y);
          if (r.Int(0, 6) == 0) add(f, x, y);
        }
        const int copies = r.Int(0, 2) ? 1 : r.Int(2, 6);
        for (int c = 0; c < copies; ++c) figs.push_back(f);
      }
      break;
    }
    case 10: {  // straight sides split by collinear vertices against zigzags with horizontal runs at the same heights
      const int count = r.Int(2, 20);
      for (int k = 0; k < count; ++k) {
        Figure f;
        const float x0 = r.Coord(0, 60), y0 = float(r.Int(0, 10)), x1 = r.Coord(0, 60), y1 = y0 + float(r.Int(1, 60));
        const int m = r.Int(1, 5);
        for (int i = 0; i <= m; ++i) {
          const float u = float(i) / float(m);
          add(f, x0 + (x1 - x0) * u, y0 + (y1 - y0) * u);
        }
        const float w0 = r.Coord(0, 20), w = r.Int(0, 3) == 0 ? w0 : w0 + 0.5f;
        for (int i = m; i >= 0; --i) {
          const float u = float(i) / float(m), yi = y0 + (y1 - y0) * u;
          const float zx = i % 2 ? float(r.Int(-3, 3)) : 0.0f;
          const float xi = x0 + (x1 - x0) * u + w + zx;
          add(f, xi, yi);
          if (r.Int(0, 3) == 0) {
            const float run = float(r.Int(-5, 5));
            add(f, xi + run, yi);
          }
        }
        figs.push_back(f);
        if (r.Int(0, 2) == 0) {  // a figure sharing the straight side, the other way round
          Figure g;
          for (int i = m; i >= 0; --i) {
            const float u = float(i) / float(m);
            add(g, x0 + (x1 - x0) * u, y0 + (y1 - y0) * u);
          }
          const float gd = r.Coord(0, 10), gx = x0 - gd - float(r.Int(0, 4)) / 256.0f;
          add(g, gx, y0 + (y1 - y0) * float(r.Int(0, 100)) / 100.0f);
          figs.push_back(g);
        }
        const int copies = r.Int(0, 3) ? 0 : r.Int(1, 5);
        for (int c = 0; c < copies; ++c) figs.push_back(f);
      }
      break;
    }
    case 11: {  // chains meeting at common vertex heights with x from a few values (touching at vertices)
      const int count = r.Int(2, 30), levels = r.Int(2, 6);
      std::vector<float> ys(levels + 1), xs(8);
      for (int i = 0; i <= levels; ++i) ys[i] = float(i * r.Int(2, 20));
      for (float& x : xs) x = r.Coord(0, 50);
      for (int k = 0; k < count; ++k) {
        Figure f;
        for (int i = 0; i <= levels; ++i) add(f, xs[r.Int(0, 7)], ys[i]);
        for (int i = levels; i >= 0; --i) {
          const float x = xs[r.Int(0, 7)], d = r.Int(0, 1) ? float(r.Int(0, 4)) / 256.0f : 0.0f;
          add(f, x + d, ys[i]);
        }
        figs.push_back(f);
      }
      break;
    }
    default: {  // cubic curves
      Figure f;
      f.curve = true;
      add(f, 0, 0);
      const int n = r.Int(1, 30);
      for (int i = 0; i < 3 * n; ++i) {
        const float x = r.Coord(0, size), y = r.Coord(0, size);
        add(f, x, y);
      }
      figs.push_back(f);
      break;
    }
  }
  return figs;
}

void Append(GeometryObject* g, const std::vector<Figure>& figs, ConversionContext* ctx) {
  for (const Figure& f : figs) {
    const size_t n = f.xy.size() / 2;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t kind = i == 0 ? PATH_MOVE : f.curve ? PATH_CUBIC : PATH_LINE;
      ASSERT_EQ(g->Ops->AppendItem(kind, &f.xy[2 * i], g, ctx), 1);
    }
    ASSERT_EQ(g->Ops->AppendItem(PATH_CLOSE, &f.xy[0], g, ctx), 1);
  }
}

uint64_t Hash(uint64_t h, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

class ScanIdentityTest : public testhost::ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
#ifdef XPS2SPDL_SANITIZED
    // Hundreds of page-sized display-list chunks: seconds under the
    // sanitizers, which the other scan tests cover; the digests are
    // checked by the optimised builds.
    GTEST_SKIP() << "run by the optimised builds";
#endif
    ASSERT_EQ(host.SetA4(ctx, 600), 1);
  }
  // Digest of `cases` paths of one kind: each filled under the page clip and
  // under a comb region, and taken as a clip, under both rules.
  uint64_t Digest(int kind, int cases) {
    uint64_t h = 1469598103934665603ull;
    for (int c = 0; c < cases; ++c) {
      Rng r(uint32_t(kind * 100003 + c));
      const std::vector<Figure> figs = MakePath(kind, r);
      // The many cases of the crossing-heavy kinds are filled under the
      // page clip only.
      const bool heavy = kind == 1 || kind == 4;
      for (bool nonzero : {false, true}) {
        for (bool comb : {false, true}) {
          if (heavy && comb) continue;
          GeometryObject* clip = CreatePageGeometry(0, 0, 4959 * 256, 7015 * 256, ctx);
          GeometryObject* path = CreatePathGeometry(ctx);
          if (comb) {
            std::vector<Figure> teeth(40);
            for (int i = 0; i < 40; ++i) {
              const float x = float(i) * 9.5f + float(c % 7);
              teeth[i].xy = {x, 0, x + 4.5f, 0, x + 4.5f, 450, x, 450};
            }
            Append(clip, teeth, ctx);
            const int ok = ClipToPathNonZero(clip, ctx);
            h = Hash(h, &ok, sizeof ok);
            clip->Ops->RewindPointStore(clip);
          }
          Append(path, figs, ctx);
          int ok = nonzero ? FillPathNonZero(clip, path, ctx) : FillPathEvenOdd(clip, path, ctx);
          h = Hash(h, &ok, sizeof ok);
          const size_t before = host.pending.chunks.size();
          EXPECT_EQ(FlushDisplayList(ctx), 1);
          for (size_t k = before; k < host.pending.chunks.size(); ++k)
            h = Hash(h, host.pending.chunks[k].data(), host.pending.chunks[k].size());
          host.pending.chunks.clear();
          if (!comb && !heavy) {
            GeometryObject* g = CreatePageGeometry(0, 0, 4959 * 256, 7015 * 256, ctx);
            Append(g, figs, ctx);
            ok = nonzero ? ClipToPathNonZero(g, ctx) : ClipToPathEvenOdd(g, ctx);
            h = Hash(h, &ok, sizeof ok);
            h = Hash(h, &g->ClipKind, sizeof g->ClipKind);
            if (g->ClipRegion) h = Hash(h, g->ClipRegion, g->ClipRegionSize);
            DestroyGeometry(g, ctx);
          }
          DestroyGeometry(path, ctx);
          DestroyGeometry(clip, ctx);
        }
      }
    }
    return h;
  }
};

struct Pin {
  int kind;
  const char* name;
  int cases;
  uint64_t digest;
};

TEST_F(ScanIdentityTest, OutputOfEveryKindIsPinned) {
  const Pin pins[] = {
      {0, "random polygons", 30, 11795327469834694938uLL},
      {2, "small figures", 30, 12011755356426464336uLL},
      {3, "glyph rings", 30, 10142627450926255063uLL},
      {5, "cubic curves", 30, 4722310409940588948uLL},
      {6, "stacked copies", 30, 9963531644071698336uLL},
      {7, "stacked ellipses on a grid", 60, 14254780031751754136uLL},
      {8, "crossing runs of copies", 60, 6912183723060985692uLL},
  };
  for (const Pin& p : pins) EXPECT_EQ(Digest(p.kind, p.cases), p.digest) << p.name;
}

// Segments whose x ranges touch, chains that move on at a vertex height
// (horizontal runs, collinear vertices) next to ones that do not, chains
// meeting at vertices: the pairs an event search may skip as apart or as
// unchanged must be exactly those.
TEST_F(ScanIdentityTest, TouchingAndMovingChainsArePinned) {
  const Pin pins[] = {
      {9, "coarse grid", 200, 12803605195818321945uLL},
      {10, "collinear sides against zigzags", 300, 3838360343049171937uLL},
      {11, "chains meeting at vertices", 200, 17261267282924431959uLL},
  };
  for (const Pin& p : pins) EXPECT_EQ(Digest(p.kind, p.cases), p.digest) << p.name;
}

// Stars and shallow slivers: where chains come within a unit of each other
// at vertex heights (the cases an event search shortcut gets wrong) are
// rare, so these take many cases.
TEST_F(ScanIdentityTest, CrossingHeavyOutputIsPinned) {
  const Pin pins[] = {
      {1, "stars", 150, 4429664407038175206uLL},
      {4, "shallow slivers", 150, 16367553432090794504uLL},
  };
  for (const Pin& p : pins) EXPECT_EQ(Digest(p.kind, p.cases), p.digest) << p.name;
}

}  // namespace
