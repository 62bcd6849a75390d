// Growth of hostile page families from 10^3 to 10^5 items: time and peak host
// memory of one page through the exports (fake host), for each size, and the
// growth ratio (time per item at the largest size over time per item at the
// smallest; 1 is linear). Families: fine-dashed lines, dashed paths mostly
// outside a small clip, resource keys, nested path-clipped Canvases (to the
// element depth limit), arcs, stroked curves.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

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

struct Sample {
  double ms = 0;
  double peak_mb = 0;
  int ok = 0;
};

Sample RunPage(const std::vector<Event>& events) {
  testhost::ResetLedger();
  testhost::FakeHost host;
  ConversionContext* ctx = host.Open();
  host.SetA4(ctx);
  auto t0 = std::chrono::steady_clock::now();
  Sample s;
  s.ok = testhost::Feed(ctx, events);
  s.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  XPS2SPDLClose(ctx);
  s.peak_mb = double(testhost::Ledger().peak_bytes) / (1 << 20);
  return s;
}

void BM_Bounded(benchmark::State& state, std::vector<Event> (*make)(int), std::vector<int> sizes) {
  std::vector<Sample> samples(sizes.size());
  for (auto _ : state) {
    for (size_t i = 0; i < sizes.size(); ++i) samples[i] = RunPage(make(sizes[i]));
  }
  for (size_t i = 0; i < sizes.size(); ++i) {
    std::string n = Num(sizes[i]);
    state.counters["ms_" + n] = samples[i].ms;
    state.counters["MB_" + n] = samples[i].peak_mb;
    state.counters["ok_" + n] = samples[i].ok;
  }
  const Sample& a = samples.front();
  const Sample& b = samples.back();
  double scale = double(sizes.back()) / sizes.front();
  state.counters["growth_time"] = (b.ms / scale) / a.ms;
  state.counters["growth_mem"] = (b.peak_mb / scale) / a.peak_mb;
}

const std::vector<int> kSizes = {1000, 10000, 100000};

BENCHMARK_CAPTURE(BM_Bounded, dashes, Dashes, kSizes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bounded, dashed_outside, DashedOutside, kSizes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bounded, resource_keys, Keys, kSizes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bounded, nested_clips, Nested,
                  std::vector<int>{250, 1000, int(kMaxElementDepth) - 2})
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bounded, arcs, Arcs, kSizes)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bounded, stroked_curves, Curves, kSizes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
