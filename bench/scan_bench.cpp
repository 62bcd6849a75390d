// The scan converter against FreeType's monochrome rasterizer on the same
// flattened device-space polygons at 600 dpi: glyph-like outlines, a
// 10,000-vertex star under both rules, a full-page ellipse under a
// comb-shaped clip, 100,000 small rectangles, and 10,000 to 1,000,000 small
// figures for growth. FreeType is used as its users use it: one
// FT_Outline_Get_Bitmap per shape (a glyph's two contours, a rectangle, the
// star) into a cleared 1-bit page bitmap, a clip ANDed as a bitmap mask a
// word at a time. Our side writes the records into a display list that is
// dropped after each fill. Every round times both sides, the order
// alternating; the reported time is ours. The counter "vs_freetype" is our
// time over FreeType's (goal: at most 1.0, stretch 0.7); the label says "n/a"
// where FreeType refuses the job (raster overflow).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "fake_host.h"
#include "scan/scan.h"

namespace {

constexpr int kWidth = 4960, kHeight = 7016;  // A4 at 600 dpi

using Polygon = std::vector<std::pair<float, float>>;

struct Job {
  std::vector<Polygon> figures;
  size_t figures_per_shape = 1;  // FreeType gets one call per shape
  bool nonzero = true;
  std::vector<Polygon> clip;  // empty: the page rectangle
};

Polygon Ellipse(float cx, float cy, float rx, float ry, int n, bool reverse = false) {
  Polygon p;
  for (int i = 0; i < n; ++i) {
    float a = 6.2831853f * float(reverse ? n - i : i) / float(n);
    p.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  return p;
}

Job Glyphs() {
  Job j;
  j.figures_per_shape = 2;
  // 2,000 'o'-like outlines 60 pixels tall (about 7 pt at 600 dpi).
  for (int i = 0; i < 2000; ++i) {
    float x = 40.0f + float(i % 80) * 60.0f, y = 60.0f + float(i / 80) * 90.0f;
    j.figures.push_back(Ellipse(x, y, 22.0f, 30.0f, 48));
    j.figures.push_back(Ellipse(x, y, 12.5f, 21.0f, 40, true));
  }
  return j;
}

Job Star(bool nonzero) {
  Job j;
  j.nonzero = nonzero;
  Polygon p;
  const int n = 10000;
  for (int i = 0; i < n; ++i) {
    float a = 6.2831853f * float(i) * 4999.0f / float(n);  // a self-crossing star
    p.push_back({2480.0f + 2400.0f * std::cos(a), 3508.0f + 2400.0f * std::sin(a)});
  }
  j.figures.push_back(p);
  return j;
}

Job CombEllipse() {
  Job j;
  j.figures.push_back(Ellipse(2480.0f, 3508.0f, 2450.0f, 3480.0f, 4000));
  for (int i = 0; i < 100; ++i) {  // 100 teeth of 25 pixels
    float x = float(i) * 49.6f;
    j.clip.push_back({{x, 0.0f}, {x + 25.0f, 0.0f}, {x + 25.0f, 7000.0f}, {x, 7000.0f}});
  }
  return j;
}

Job Rectangles(int count, bool triangles = false) {
  Job j;
  int per_row = 800;
  for (int i = 0; i < count; ++i) {
    float x = 2.0f + float(i % per_row) * 6.1f, y = 2.0f + float((i / per_row) % 1100) * 6.3f;
    if (triangles)
      j.figures.push_back({{x, y}, {x + 4.3f, y + 0.7f}, {x + 1.2f, y + 4.9f}});
    else
      j.figures.push_back({{x, y}, {x + 4.5f, y}, {x + 4.5f, y + 3.5f}, {x, y + 3.5f}});
  }
  return j;
}

struct Ours {
  testhost::FakeHost host;
  ConversionContext* ctx = nullptr;
  GeometryObject* clip = nullptr;
  GeometryObject* path = nullptr;
  explicit Ours(const Job& job) {
    ctx = host.Open();
    host.SetA4(ctx, 600);
    clip = CreatePageGeometry(0, 0, (kWidth - 1) * 256, (kHeight - 1) * 256, ctx);
    path = CreatePathGeometry(ctx);
    Append(clip, job.clip);
    if (!job.clip.empty()) (void)ClipToPathNonZero(clip, ctx);  // measured work; the input never fails
    clip->Ops->RewindPointStore(clip);
    Append(path, job.figures);
  }
  void Append(GeometryObject* g, const std::vector<Polygon>& figs) {
    for (const Polygon& p : figs) {
      for (size_t i = 0; i < p.size(); ++i) {
        float pt[2] = {p[i].first, p[i].second};
        g->Ops->AppendItem(i ? PATH_LINE : PATH_MOVE, pt, g, ctx);
      }
      float pt[2] = {p[0].first, p[0].second};
      g->Ops->AppendItem(PATH_CLOSE, pt, g, ctx);
    }
  }
  int Fill(bool nonzero) {
    int ok = nonzero ? FillPathNonZero(clip, path, ctx) : FillPathEvenOdd(clip, path, ctx);
    FreeDisplayListStore(ctx);
    return ok;
  }
  ~Ours() {
    DestroyGeometry(clip, ctx);
    DestroyGeometry(path, ctx);
    XPS2SPDLClose(ctx);
  }
};

struct FreeType {
  FT_Library lib = nullptr;
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;  // each shape's contour ends, from its first point
  std::vector<FT_Outline> shapes;
  std::vector<uint64_t> bits, mask;  // the page bitmap, in words
  FT_Bitmap bitmap{};
  int64_t errors = 0;  // FreeType refusals (raster overflow): its time is then not comparable
  explicit FreeType(const Job& job) {
    FT_Init_FreeType(&lib);
    std::vector<size_t> first_point, first_contour;
    for (size_t f = 0; f < job.figures.size(); ++f) {
      if (f % job.figures_per_shape == 0) {
        first_point.push_back(points.size());
        first_contour.push_back(contours.size());
      }
      for (auto [x, y] : job.figures[f]) {
        points.push_back({FT_Pos(x * 64.0f), FT_Pos((float(kHeight) - y) * 64.0f)});
        tags.push_back(FT_CURVE_TAG_ON);
      }
      contours.push_back(short(points.size() - 1 - first_point.back()));
    }
    first_point.push_back(points.size());
    first_contour.push_back(contours.size());
    for (size_t i = 0; i + 1 < first_point.size(); ++i) {
      FT_Outline o{};
      o.flags = job.nonzero ? 0 : FT_OUTLINE_EVEN_ODD_FILL;
      o.points = points.data() + first_point[i];
      o.tags = tags.data() + first_point[i];
      o.contours = contours.data() + first_contour[i];
      o.n_contours = short(first_contour[i + 1] - first_contour[i]);
      o.n_points = short(first_point[i + 1] - first_point[i]);
      shapes.push_back(o);
    }
    const size_t pitch = (kWidth + 7) / 8;
    bits.assign((pitch * kHeight + 7) / 8, 0);
    bitmap.rows = kHeight;
    bitmap.width = kWidth;
    bitmap.pitch = int(pitch);
    bitmap.buffer = reinterpret_cast<unsigned char*>(bits.data());
    bitmap.pixel_mode = FT_PIXEL_MODE_MONO;
    bitmap.num_grays = 2;
    if (!job.clip.empty()) {  // the clip as a bitmap mask, ANDed after each fill
      mask.assign(bits.size(), 0);
      auto* m = reinterpret_cast<unsigned char*>(mask.data());
      for (const Polygon& t : job.clip)
        for (int y = int(t[0].second); y < int(t[2].second) && y < kHeight; ++y)
          for (int x = int(t[0].first); x <= int(t[1].first) && x < kWidth; ++x)
            m[size_t(y) * pitch + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }
  void Fill() {
    std::memset(bits.data(), 0, bits.size() * sizeof(uint64_t));
    for (FT_Outline& o : shapes)
      if (int e = FT_Outline_Get_Bitmap(lib, &o, &bitmap)) {
        if (!errors) std::fprintf(stderr, "FreeType error %d on %d points\n", e, int(o.n_points));
        ++errors;
      }
    if (!mask.empty())
      for (size_t i = 0; i < bits.size(); ++i) bits[i] &= mask[i];
    benchmark::DoNotOptimize(bits.data());
    benchmark::ClobberMemory();
  }
  ~FreeType() { FT_Done_FreeType(lib); }
};

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Run(benchmark::State& state, const Job& job) {
  Ours ours(job);
  FreeType ft(job);
  double mine = 0, theirs = 0;
  bool ours_first = true;
  for (auto _ : state) {
    double round = 0;
    for (int side = 0; side < 2; ++side) {
      auto t0 = std::chrono::steady_clock::now();
      if ((side == 0) == ours_first) {
        benchmark::DoNotOptimize(ours.Fill(job.nonzero));
        round = Seconds(t0);
        mine += round;
      } else if (!ft.errors) {  // once refused, FreeType is not timed again
        ft.Fill();
        theirs += Seconds(t0);
      }
    }
    ours_first = !ours_first;
    state.SetIterationTime(round);
  }
  state.counters["figures"] = double(job.figures.size());
  state.counters["ft_calls_per_fill"] = double(ft.shapes.size());
  if (ft.errors) {
    state.SetLabel("vs_freetype n/a: FreeType refuses the job");
  } else {
    state.counters["vs_freetype"] = theirs > 0 ? mine / theirs : 0;
    state.counters["goal_vs_freetype"] = 1.0;
  }
}

void BM_ScanGlyphs(benchmark::State& s) { Run(s, Glyphs()); }
void BM_ScanStarNonZero(benchmark::State& s) { Run(s, Star(true)); }
void BM_ScanStarEvenOdd(benchmark::State& s) { Run(s, Star(false)); }
void BM_ScanEllipseUnderComb(benchmark::State& s) { Run(s, CombEllipse()); }
void BM_ScanRectangles(benchmark::State& s) { Run(s, Rectangles(100000)); }
void BM_ScanFigureGrowth(benchmark::State& s) { Run(s, Rectangles(int(s.range(0)), true)); }

BENCHMARK(BM_ScanGlyphs)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanStarNonZero)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanStarEvenOdd)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanEllipseUnderComb)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanRectangles)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanFigureGrowth)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
