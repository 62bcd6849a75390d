// Growth of hostile page families from 10^3 to 10^5 items: time and peak host
// memory of a page through the exports (fake host), for each size, and the
// growth ratios (time per item at the largest size over time per item at the
// smallest, and over time per item at the middle size; 1 is linear).
// Families: fine-dashed lines, dashed paths mostly outside a small clip,
// resource keys, nested path-clipped Canvases (to the element depth limit,
// and past it), arcs, stroked curves. (One remote dictionary referenced again
// and again goes through the host program: bounded_host_bench.cpp.)
//
// The library is measured, not the test host: the ledger keeps a size header
// per block (no pointer map), the page written is counted, not kept, and freed
// heap is kept for reuse (a long-running host). Each size runs as many pages
// as make up the largest size's items, the sizes interleaved, and the fastest
// round is kept (CPU time of the thread; why, see bounded_growth.h); the times
// printed are of one page. Event lists are built before the clock starts.
// Peak memory is the library's outstanding host blocks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bounded_growth.h"
#include "fake_host.h"
#include "model/model.h"

namespace {

using testhost::Event;
using Attrs = std::vector<std::pair<std::string, std::string>>;
Event S(const std::string& name, Attrs attrs = {}) { return {Event::kStart, name, std::move(attrs)}; }
Event E(const std::string& name) { return {Event::kEnd, name, {}}; }

std::string Num(int v) { return std::to_string(v); }

std::vector<Event> Page(std::vector<Event> body) {
  std::vector<Event> ev = {S("FixedPage", {{"Width", "816"}, {"Height", "1056"}})};
  ev.insert(ev.end(), body.begin(), body.end());
  ev.push_back(E("FixedPage"));
  return ev;
}

std::vector<Event> Dashes(int n) {
  std::vector<Event> b;
  for (int i = 0; i < n; ++i) {
    b.push_back(S("Path", {{"Data", "M 10," + Num(10 + i % 1000) + " L 800," + Num(1040 - i % 1000)},
                           {"Stroke", "#FF000000"}, {"StrokeThickness", "4"},
                           {"StrokeDashArray", "0.01 0.01"}}));
    b.push_back(E("Path"));
  }
  return Page(b);
}

// Dashed paths mostly outside a small clip: each a zigzag of 20 segments off
// the page and one across the clip, with a pattern of 200 values.
std::vector<Event> DashedOutside(int n) {
  std::string dashes;
  for (int i = 0; i < 100; ++i) dashes += i ? " 1 1" : "1 1";
  std::vector<Event> b = {S("Canvas", {{"Clip", "M 400,500 L 440,500 L 440,540 L 400,540 Z"}})};
  for (int i = 0; i < n; ++i) {
    std::string d = "M -3000," + Num(i % 1000);
    for (int k = 0; k < 20; ++k) d += k % 2 ? " L -3000," + Num(i % 1000) : " L -1500," + Num(i % 1000 + 700);
    d += " L 420,520";
    b.push_back(S("Path", {{"Data", d}, {"Stroke", "#FF000000"}, {"StrokeThickness", "2"},
                           {"StrokeDashArray", dashes}}));
    b.push_back(E("Path"));
  }
  b.push_back(E("Canvas"));
  return Page(b);
}

std::vector<Event> Keys(int n) {
  std::vector<Event> b = {S("FixedPage.Resources"), S("ResourceDictionary")};
  for (int i = 0; i < n; ++i) {
    b.push_back(S("MatrixTransform", {{"x:Key", "k" + Num(i)}, {"Matrix", "1,0,0,1,0,0"}}));
    b.push_back(E("MatrixTransform"));
  }
  b.push_back(E("ResourceDictionary"));
  b.push_back(E("FixedPage.Resources"));
  for (int i = 0; i < n; i += 10) {
    b.push_back(S("Canvas", {{"RenderTransform", "{StaticResource k" + Num(i) + "}"}}));
    b.push_back(E("Canvas"));
  }
  return Page(b);
}

std::vector<Event> Nested(int n) {
  std::vector<Event> b;
  for (int i = 0; i < n; ++i) b.push_back(S("Canvas", {{"Clip", "M 10,10 L 700,30 L 300,1000 Z"}}));
  b.push_back(S("Path", {{"Data", "M 0,0 L 816,0 L 816,1056 Z"}, {"Fill", "#FF000000"}}));
  b.push_back(E("Path"));
  for (int i = 0; i < n; ++i) b.push_back(E("Canvas"));
  return Page(b);
}

std::vector<Event> Arcs(int n) {
  std::string d;
  for (int i = 0; i < n; ++i) {
    int x = 10 + (i % 70) * 10, y = 10 + (i / 70 % 100) * 10;
    d += "M " + Num(x) + "," + Num(y) + " A 20,10 30 1 1 " + Num(x + 20) + "," + Num(y + 10) + " ";
  }
  return Page({S("Path", {{"Data", d}, {"Fill", "#FF000000"}}), E("Path")});
}

std::vector<Event> Curves(int n) {
  std::string d = "M 10,10";
  for (int i = 0; i < n; ++i) {
    int x = 10 + (i % 70) * 10, y = 10 + (i / 70 % 100) * 10;
    d += " C " + Num(x + 5) + "," + Num(y - 20) + " " + Num(x + 15) + "," + Num(y + 20) + " " +
         Num(x + 20) + "," + Num(y);
  }
  return Page({S("Path", {{"Data", d}, {"Stroke", "#FF000000"}, {"StrokeThickness", "2"}}),
               E("Path")});
}

benchgrowth::Sample RunPage(const std::vector<Event>& events) {
  testhost::ResetLedger();
  testhost::FakeHost host;
  host.keep_output = false;
  ConversionContext* ctx = host.Open();
  host.SetA4(ctx);
  benchgrowth::Sample s;
  const double t0 = benchgrowth::ThreadMilliseconds();
  s.ok = testhost::Feed(ctx, events);
  s.ms = benchgrowth::ThreadMilliseconds() - t0;
  XPS2SPDLClose(ctx);
  s.peak_mb = double(testhost::Ledger().peak_bytes) / (1 << 20);
  s.out_mb = double(host.data_bytes) / (1 << 20);
  if (testhost::Ledger().outstanding_blocks) s.ok = -1;
  return s;
}

void BM_Bounded(benchmark::State& state, const char* family, std::vector<Event> (*make)(int),
                std::vector<int> sizes) {
  benchgrowth::Bench(state, family, sizes, make, RunPage);
}

const std::vector<int> kSizes = {1000, 10000, 100000};

#define BOUNDED(family, make, sizes)                          \
  BENCHMARK_CAPTURE(BM_Bounded, family, #family, make, sizes) \
      ->Iterations(1)                                         \
      ->Unit(benchmark::kMillisecond)

BOUNDED(dashes, Dashes, kSizes);
BOUNDED(dashed_outside, DashedOutside, kSizes);
BOUNDED(resource_keys, Keys, kSizes);
BOUNDED(nested_clips, Nested, (std::vector<int>{250, 1000, int(kMaxElementDepth) - 2}));
// Past the depth limit the page is refused, at the cost of the limit.
BOUNDED(nested_clips_past_limit, Nested, (std::vector<int>{10000, 100000}));
BOUNDED(arcs, Arcs, kSizes);
BOUNDED(stroked_curves, Curves, kSizes);

}  // namespace
