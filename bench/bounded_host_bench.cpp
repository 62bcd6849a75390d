// Growth of a page that references one remote ResourceDictionary part 10 to
// 1,000 times, through the host program's conversion of a generated package
// (package reading, expat, the remote dictionary cache, the library): time of
// the job and the library's peak host memory, with the growth ratios of
// bounded_growth.h (each size runs as many jobs as make up the largest size's
// references). (The host's own heap is not counted.)
// Each reference is a Canvas whose resources are the remote dictionary and
// whose Path uses three of its resources, so the work per reference is the
// dictionary's markup fed again plus one filled and stroked path.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bounded_growth.h"
#include "fake_host.h"
#include "host/convert.h"
#include "host_fixtures.h"

namespace {

// About 6 KB of markup: 40 keyed resources of four kinds.
std::string Dictionary() {
  std::string d =
      "<ResourceDictionary xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
      "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\">\n";
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    d += "<SolidColorBrush x:Key=\"brush" + n + "\" Color=\"#FF" + std::to_string(100000 + i * 7919) +
         "\"/>\n";
    d += "<PathGeometry x:Key=\"shape" + n + "\" Figures=\"M " + n + "0,10 L 200,1" + n +
         " L 150,180 C 120,200 80,200 " + n + "0,120 Z\"/>\n";
    d += "<MatrixTransform x:Key=\"move" + n + "\" Matrix=\"1,0,0,1," + n + "0,2" + n + "\"/>\n";
    d += "<LinearGradientBrush x:Key=\"ramp" + n + "\" StartPoint=\"0,0\" EndPoint=\"100,100\" "
         "MappingMode=\"Absolute\"><LinearGradientBrush.GradientStops>"
         "<GradientStop Offset=\"0\" Color=\"#FF000000\"/><GradientStop Offset=\"1\" "
         "Color=\"#FFFFFFFF\"/></LinearGradientBrush.GradientStops></LinearGradientBrush>\n";
  }
  return d + "</ResourceDictionary>\n";
}

std::string Page(int references) {
  std::string page =
      "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"816\" "
      "Height=\"1056\">\n";
  for (int i = 0; i < references; ++i) {
    const std::string k = std::to_string(i % 10);
    page += "<Canvas><Canvas.Resources><ResourceDictionary Source=\"../Resources/shared.dict\"/>"
            "</Canvas.Resources><Path Data=\"{StaticResource shape" + k +
            "}\" Fill=\"{StaticResource brush" + k + "}\" RenderTransform=\"{StaticResource move" +
            k + "}\" Stroke=\"#FF000000\" StrokeThickness=\"1\"/></Canvas>\n";
  }
  return page + "</FixedPage>\n";
}

std::vector<uint8_t> Package(int references) {
  return hostfixtures::MakeZip(
      {{"_rels/.rels", hostfixtures::kRootRels},
       {"FixedDocumentSequence.fdseq", hostfixtures::Sequence({"Documents/1/FixedDocument.fdoc"})},
       {"Documents/1/FixedDocument.fdoc", hostfixtures::Document({"Pages/1.fpage"})},
       {"Documents/1/Pages/1.fpage", Page(references)},
       {"Documents/1/Resources/shared.dict", Dictionary()}});
}

benchgrowth::Sample ConvertPackage(const std::vector<uint8_t>& package) {
  testhost::ResetLedger();
  benchgrowth::Sample s;
  uint64_t bytes = 0;
  const double t0 = benchgrowth::ThreadMilliseconds();
  const xpshost::JobOutcome job = xpshost::ConvertPackageBytes(
      "remote.xps", package, xpshost::ConvertSettings(),
      {testhost::Allocate, testhost::Free, testhost::Reallocate},
      [&](const xpshost::PageOutcome& p) { bytes += p.bytes; });
  s.ms = benchgrowth::ThreadMilliseconds() - t0;
  s.ok = job.Success() && job.pages_converted == 1;
  if (testhost::Ledger().outstanding_blocks) s.ok = -1;
  s.peak_mb = double(testhost::Ledger().peak_bytes) / (1 << 20);
  s.out_mb = double(bytes) / (1 << 20);
  return s;
}

void BM_BoundedRemoteDictionary(benchmark::State& state) {
  benchgrowth::Bench(state, "remote_dictionary", {10, 100, 1000}, Package, ConvertPackage);
}
BENCHMARK(BM_BoundedRemoteDictionary)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
