// The markup front door: attribute events per second through XPSStartElem /
// XPSReadAtt / XPSEndElem for a Glyphs-heavy and a Path-heavy page (handlers
// that accept everything, so the dispatcher alone is measured), and
// ParseNextNumber on a list of 1,000,000 numbers next to std::from_chars for
// float on the same text; the counter from_chars_ratio is ParseNextNumber's
// rate over from_chars' rate in the same run (goal: at least 1).
// BM_ConvertCorpusDocument: a real conversion of the 38-page corpus document
// outline.xps (argument 0: every page; n: page n alone) through the host's
// driver and the host program's allocator callbacks on glibc's default heap,
// as xps2spdl runs (pages kept in memory instead of written to files):
// events_per_s is markup events (starts, attributes, ends) over the time of
// the pages' conversion, host work included (part reading, expat, font
// de-obfuscation, record counting).
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "allocator_options.h"
#include "api/context.h"
#include "fake_host.h"
#include "host/convert.h"
#include "host/package.h"
#include "markup/markup.h"

namespace {

int AcceptStart(ConversionContext*) { return 1; }
int AcceptAttribute(uint16_t, const char*, ConversionContext*) { return 1; }
int AcceptEnd(ConversionContext*) { return 1; }
ResourceDictionary* NoDictionary(ConversionContext*) { return nullptr; }

template <size_t... I>
constexpr ElementHandlerTable MakeAcceptingTable(std::index_sequence<I...>) {
  return {{{(static_cast<void>(I), AcceptStart), (static_cast<void>(I), AcceptAttribute),
            (static_cast<void>(I), AcceptEnd)}...},
          NoDictionary};
}
const ElementHandlerTable kAccepting = MakeAcceptingTable(std::make_index_sequence<kElementIdCount>{});

struct Element {
  const char* name;
  std::vector<std::pair<const char*, const char*>> attributes;
};

const std::vector<Element> kGlyphsElement = {
    {"Glyphs",
     {{"Fill", "#FF000000"},
      {"FontUri", "/Resources/Fonts/0A1B2C3D.odttf"},
      {"FontRenderingEmSize", "12.5"},
      {"OriginX", "96.48"},
      {"OriginY", "212.16"},
      {"Indices", "43;72;79;79;82,55;3;58;82;85;79;71"},
      {"xml:lang", "en-US"}}},
};

const std::vector<Element> kPathElement = {
    {"Path",
     {{"Data", "M 10,10 L 200,10 L 200,120 L 10,120 Z"},
      {"Fill", "#FF336699"},
      {"Stroke", "#FF000000"},
      {"StrokeThickness", "1.5"},
      {"RenderTransform", "1,0,0,1,12,24"}}},
};

void RunPage(benchmark::State& state, const Element& element) {
  testhost::ResetLedger();
  testhost::FakeHost host;
  ConversionContext* ctx = host.Open();
  ctx->HandlerTable = &kAccepting;
  constexpr int kElementsPerPage = 1000;
  int64_t attributes = 0;
  for (auto _ : state) {
    if (!XPSStartElem("FixedPage", ctx) || !XPSReadAtt("Width", "816", ctx)) {
      state.SkipWithError("page refused");
      break;
    }
    for (int i = 0; i < kElementsPerPage; ++i) {
      XPSStartElem(element.name, ctx);
      for (const auto& [name, value] : element.attributes) XPSReadAtt(name, value, ctx);
      XPSEndElem(element.name, ctx);
    }
    XPSEndElem("FixedPage", ctx);
    attributes += kElementsPerPage * static_cast<int64_t>(element.attributes.size());
  }
  state.counters["attributes_per_s"] =
      benchmark::Counter(static_cast<double>(attributes), benchmark::Counter::kIsRate);
  XPS2SPDLClose(ctx);
}

void BM_GlyphsHeavyPage(benchmark::State& state) { RunPage(state, kGlyphsElement[0]); }
void BM_PathHeavyPage(benchmark::State& state) { RunPage(state, kPathElement[0]); }
BENCHMARK(BM_GlyphsHeavyPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PathHeavyPage)->Unit(benchmark::kMicrosecond);

void BM_ConvertCorpusDocument(benchmark::State& state) {
  benchalloc::AllocatorOptions options(benchalloc::Heap::kDefault);
  const std::string path = std::string(XPS2SPDL_CORPUS_DIR) + "/outline.xps";
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  if (bytes.empty()) {
    state.SkipWithError(("cannot read " + path).c_str());
    return;
  }
  xpshost::ConvertSettings settings;
  const int page = static_cast<int>(state.range(0));
  if (page) settings.pages.spans = {{page, page}};
  uint64_t events = 0, pages = 0;
  double milliseconds = 0;
  bool failed = false;
  for (auto _ : state) {
    xpshost::JobOutcome job = xpshost::ConvertPackageBytes(
        "outline.xps", bytes, settings, xpshost::MallocAllocators(),
        [&](const xpshost::PageOutcome& p) {
          failed |= !p.converted;
          events += p.events;
          milliseconds += p.milliseconds;
          pages++;
        });
    if (failed || !job.Success()) {
      state.SkipWithError("the conversion failed");
      break;
    }
  }
  xpshost::ReleaseCachedBlocks();
  state.counters["events_per_s"] = static_cast<double>(events) / (milliseconds / 1000.0);
  state.counters["events_per_page"] =
      static_cast<double>(events) / static_cast<double>(pages ? pages : 1);
  state.counters["ms_per_page"] = milliseconds / static_cast<double>(pages ? pages : 1);
  state.SetLabel(page ? "outline.xps, one page" : "outline.xps, 38 pages");
}
BENCHMARK(BM_ConvertCorpusDocument)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond);

// A Points-like list: coordinates with up to two decimals, some negative.
std::string NumberList() {
  std::string text;
  text.reserve(9000000);
  uint32_t seed = 12345;
  char buffer[32];
  for (int i = 0; i < 1000000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    int whole = static_cast<int>(seed >> 20) - 2048;
    int fraction = static_cast<int>((seed >> 8) % 100);
    int n = std::snprintf(buffer, sizeof buffer, "%d.%02d", whole, fraction);
    text.append(buffer, static_cast<size_t>(n));
    text += (i % 2) ? ' ' : ',';
  }
  return text;
}

double TimeParseNextNumber(const std::string& text, double* sum) {
  auto t0 = std::chrono::steady_clock::now();
  const char* cursor = text.c_str();
  float v;
  double s = 0;
  while (cursor && ParseNextNumber(&cursor, &v)) s += v;
  *sum = s;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double TimeFromChars(const std::string& text, double* sum) {
  auto t0 = std::chrono::steady_clock::now();
  const char* p = text.data();
  const char* end = p + text.size();
  float v;
  double s = 0;
  while (p < end) {
    auto result = std::from_chars(p, end, v);
    if (result.ec != std::errc()) break;
    s += v;
    p = result.ptr;
    while (p < end && (*p == ' ' || *p == ',')) ++p;
  }
  *sum = s;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ParseNextNumberVsFromChars(benchmark::State& state) {
  const std::string text = NumberList();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    double a, b;
    ours += TimeParseNextNumber(text, &a);
    theirs += TimeFromChars(text, &b);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
  }
  double runs = static_cast<double>(state.iterations());
  state.counters["parse_next_number_per_s"] = 1e6 * runs / ours;
  state.counters["from_chars_per_s"] = 1e6 * runs / theirs;
  state.counters["from_chars_ratio"] = theirs / ours;
}
BENCHMARK(BM_ParseNextNumberVsFromChars)->Unit(benchmark::kMillisecond);

}  // namespace
