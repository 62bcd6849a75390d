// Visual brushes through the exports on an A4 page at 600 dpi: 1,000 small
// tiles (a 10-unit VisualBrush holding one square each, so 62 x 62 device
// pixels, doubled to 125 x 125 off-screen), one page-sized visual (816 x 1056
// units: a 5100 x 6600 raster), visuals nested three deep, and one hostile
// visual: a 3040-unit Viewport (19000 x 19000 device pixels) behind a 40 x 40
// pixel element, whose cost should follow the element, not the Viewport; the
// same Viewport tiled (a tile too large to place: the page draws nothing, and
// should cost nothing), the same tile squeezed to a twentieth along its rows
// (its placement reads 950 of its 19000 rows), and the untiled Viewport as an
// opacity mask at opacity 0.5. The counter
// us_per_visual is the time of one VisualBrush (switch, content, render,
// placement record); peak_MB is the host's peak of live blocks. The page's
// records are handed to the fake host and dropped after each page.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fake_host.h"

namespace {

using testhost::Event;
using Attributes = std::vector<std::pair<std::string, std::string>>;

void Append(std::vector<Event>* to, const std::vector<Event>& more) {
  to->insert(to->end(), more.begin(), more.end());
}

Event Start(const std::string& name, Attributes a = {}) {
  return Event{Event::kStart, name, std::move(a)};
}
Event End(const std::string& name) { return Event{Event::kEnd, name, {}}; }

// A Path over the Viewport filled with a VisualBrush holding `content`.
std::vector<Event> VisualPath(float x, float y, float size, float content_size,
                              const std::vector<Event>& content) {
  const std::string vp = std::to_string(x) + "," + std::to_string(y) + "," +
                         std::to_string(size) + "," + std::to_string(size);
  const std::string vb = "0,0," + std::to_string(content_size) + "," + std::to_string(content_size);
  const std::string data = "M " + std::to_string(x) + "," + std::to_string(y) + " l " +
                           std::to_string(size) + ",0 0," + std::to_string(size) + " -" +
                           std::to_string(size) + ",0 Z";
  std::vector<Event> e = {Start("Path", {{"Data", data}}), Start("Path.Fill"),
                          Start("VisualBrush", {{"Viewbox", vb}, {"Viewport", vp}}),
                          Start("VisualBrush.Visual")};
  Append(&e, content);
  Append(&e, {End("VisualBrush.Visual"), End("VisualBrush"), End("Path.Fill"), End("Path")});
  return e;
}

std::vector<Event> Square(float size) {
  const std::string s = std::to_string(size * 0.8f), o = std::to_string(size * 0.1f);
  return {Start("Path", {{"Data", "M " + o + "," + o + " l " + s + ",0 0," + s + " -" + s + ",0 Z"},
                         {"Fill", "#C03020"}}),
          End("Path")};
}

// The hostile visual: a 3040-unit Viewport behind a 6.4-unit square, filled
// (`mask` false) or as a red square's opacity mask; `brush` adds attributes.
std::vector<Event> HugeVisual(bool mask, const Attributes& brush) {
  std::vector<Event> e = VisualPath(100, 100, 3040, 10, Square(10));
  e[0].attributes = {{"Data", "M 100,100 l 6.4,0 0,6.4 -6.4,0 Z"}};
  if (mask) {
    e[0].attributes.push_back({"Fill", "#FF0000"});
    e[1].name = e[e.size() - 2].name = "Path.OpacityMask";
  }
  for (const auto& a : brush) e[2].attributes.push_back(a);
  return e;
}

enum Case { kSmallTiles, kPageSized, kNested3, kHugeViewport, kHugeTile, kHugeMask, kSqueezedTile };

std::vector<Event> Page(Case c, int* visuals) {
  std::vector<Event> e = {Start("FixedPage", {{"xmlns", "http://schemas.microsoft.com/xps/2005/06"},
                                              {"Width", "816"},
                                              {"Height", "1056"}})};
  *visuals = 0;
  switch (c) {
    case kSmallTiles:
      for (int i = 0; i < 1000; ++i) {
        Append(&e, VisualPath(float(20 + (i % 40) * 19), float(20 + (i / 40) * 40), 10, 10, Square(10)));
        ++*visuals;
      }
      break;
    case kPageSized:
      Append(&e, VisualPath(0, 0, 816, 816, Square(816)));
      *visuals = 1;
      break;
    case kNested3: {
      std::vector<Event> inner = Square(300);
      for (int d = 0; d < 3; ++d) inner = VisualPath(0, 0, 300, 300, inner);
      Append(&e, inner);
      *visuals = 3;
      break;
    }
    case kHugeViewport:
      Append(&e, HugeVisual(false, {}));
      *visuals = 1;
      break;
    case kHugeTile:
      Append(&e, HugeVisual(false, {{"TileMode", "Tile"}}));
      *visuals = 1;
      break;
    case kSqueezedTile:
      Append(&e, HugeVisual(false, {{"TileMode", "Tile"}, {"Transform", "1,0,0,0.05,0,0"}}));
      *visuals = 1;
      break;
    case kHugeMask:
      Append(&e, HugeVisual(true, {{"Opacity", "0.5"}}));
      *visuals = 1;
      break;
  }
  e.push_back(End("FixedPage"));
  return e;
}

void BM_VisualPage(benchmark::State& state) {
  const auto c = static_cast<Case>(state.range(0));
  int visuals = 0;
  const std::vector<Event> events = Page(c, &visuals);
  testhost::ResetLedger();  // frees what it still holds: before the conversion opens
  testhost::FakeHost host;
  ConversionContext* ctx = host.Open();
  for (auto _ : state) {
    if (!host.SetA4(ctx, 600) || !testhost::Feed(ctx, events)) {
      state.SkipWithError("the page failed");
      break;
    }
    host.pages.clear();
    host.calls.clear();
  }
  state.counters["us_per_visual"] = benchmark::Counter(
      double(visuals) * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                  benchmark::Counter::kInvert);
  state.counters["peak_MB"] = double(testhost::Ledger().peak_bytes) / 1e6;
  XPS2SPDLClose(ctx);
}
BENCHMARK(BM_VisualPage)->ArgName("case")->Arg(kSmallTiles)->Arg(kPageSized)->Arg(kNested3)
    ->Arg(kHugeViewport)->Arg(kHugeTile)->Arg(kHugeMask)
    ->Arg(kSqueezedTile)->Unit(benchmark::kMillisecond);

}  // namespace
