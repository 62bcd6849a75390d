// libFuzzer target: gradient parameters from the input (points, radii,
// transforms, spread and interpolation, stop offsets and colours, where the
// gradient is used: fill, stroke or opacity mask, RGB or gray device) drawn
// on one Path through the exports. Every page must validate with the
// decoder (brush payloads included) and the fake host's ledger must balance
// after every input.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fake_host.h"
#include "fuzz_checks.h"

namespace {

using testhost::Event;

constexpr uint32_t kMaxStops = 40;  // stops per input; thousands cost time only

// Values that reach the edge cases: zero, tiny, huge, negative, NaN-like.
const float kSpecial[] = {0.0f, 1.0f, -1.0f, 0.5f, 1e-30f, 1e30f, -1e6f, 1e6f, 1e9f, 96.0f,
                          1e-7f, 100.0f};

struct Input {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  float Number() {
    const uint8_t k = Byte();
    if (k < 48) return kSpecial[k % 12];
    float v = 0;
    if (n >= 4) {
      std::memcpy(&v, p, 4);
      p += 4;
      n -= 4;
    }
    if (!std::isfinite(v)) return k & 1 ? 3e38f : -3e38f;
    if (k < 160) return std::fmod(v, 400.0f);
    return v;
  }
};

std::string Num(float v) {
  char b[48];
  std::snprintf(b, sizeof b, "%.9g", static_cast<double>(v));
  return b;
}

Event Start(const std::string& name, std::vector<std::pair<std::string, std::string>> a = {}) {
  return Event{Event::kStart, name, std::move(a)};
}
Event End(const std::string& name) { return Event{Event::kEnd, name, {}}; }

void AddGradient(Input& in, const std::string& property, std::vector<Event>* ev) {
  const bool radial = in.Byte() & 1;
  const std::string kind = radial ? "RadialGradientBrush" : "LinearGradientBrush";
  std::vector<std::pair<std::string, std::string>> a;
  const char* spreads[] = {"Pad", "Reflect", "Repeat"};
  a.push_back({"SpreadMethod", spreads[in.Byte() % 3]});
  if (in.Byte() & 1) a.push_back({"ColorInterpolationMode", "ScRgbLinearInterpolation"});
  a.push_back({"MappingMode", "Absolute"});
  if (in.Byte() & 1) a.push_back({"Opacity", Num(std::fabs(std::fmod(in.Number(), 1.0f)))});
  if (radial) {
    a.push_back({"Center", Num(in.Number()) + "," + Num(in.Number())});
    a.push_back({"GradientOrigin", Num(in.Number()) + "," + Num(in.Number())});
    a.push_back({"RadiusX", Num(in.Number())});
    a.push_back({"RadiusY", Num(in.Number())});
  } else {
    a.push_back({"StartPoint", Num(in.Number()) + "," + Num(in.Number())});
    a.push_back({"EndPoint", Num(in.Number()) + "," + Num(in.Number())});
  }
  if (in.Byte() & 1) {
    std::string m;
    for (int i = 0; i < 6; ++i) m += (i ? "," : "") + Num(in.Number());
    a.push_back({"Transform", m});
  }
  ev->push_back(Start(property));
  ev->push_back(Start(kind, a));
  ev->push_back(Start(kind + ".GradientStops"));
  const uint32_t stops = 1 + in.Byte() % kMaxStops;
  for (uint32_t j = 0; j < stops; ++j) {
    char colour[32];
    const uint8_t form = in.Byte();
    if (form % 4 == 0) {
      std::snprintf(colour, sizeof colour, "sc#%.3g,%.3g,%.3g,%.3g", in.Byte() / 255.0,
                    in.Byte() / 255.0, in.Byte() / 255.0, in.Byte() / 255.0);
    } else {
      std::snprintf(colour, sizeof colour, "#%02X%02X%02X%02X", in.Byte(), in.Byte(), in.Byte(),
                    in.Byte());
    }
    std::vector<std::pair<std::string, std::string>> s = {{"Offset", Num(in.Number())}};
    if (form != 255) s.push_back({"Color", colour});
    ev->push_back(Start("GradientStop", s));
    ev->push_back(End("GradientStop"));
  }
  ev->push_back(End(kind + ".GradientStops"));
  ev->push_back(End(kind));
  ev->push_back(End(property));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in = {data, size};
  testhost::ResetLedger();
  testhost::FakeHost host;
  ConversionContext* ctx = host.Open();
  if (!ctx) return 0;
  const uint32_t color_mode = in.Byte() & 1 ? 1 : 0;
  const uint32_t s = 52917;  // 200 x 200 pixels at 96 dpi
  XpsSetPageDevice(ctx, 0, 0, s, s, 0, 0, s, s, 96, 96, 0, 12, 0, 100, s, s, 0, color_mode, 8);

  const uint8_t use = in.Byte();
  std::vector<std::pair<std::string, std::string>> path = {
      {"Data", "M 10,10 L 190,10 190,150 10,190 Z"}};
  if (use & 2) path.push_back({"StrokeThickness", "6"});
  if (use & 8) path.push_back({"Opacity", "0.5"});
  if (use & 16) path.push_back({"RenderTransform", Num(in.Number() / 100) + ",0,0,1,0,0"});
  if (!(use & 3)) path.push_back({"Fill", "#FF0000"});  // a mask alone needs content
  std::vector<Event> ev = {Start("FixedPage", {{"xmlns", "http://schemas.microsoft.com/xps/2005/06"},
                                               {"Width", "200"},
                                               {"Height", "200"}}),
                           Start("Path", path)};
  // Property elements in the order the grammar takes them: a mask after a
  // Fill or Stroke would be refused before it is painted.
  if (use & 4 || !(use & 3)) AddGradient(in, "Path.OpacityMask", &ev);
  if (use & 1) AddGradient(in, "Path.Fill", &ev);
  if (use & 2) AddGradient(in, "Path.Stroke", &ev);
  ev.push_back(End("Path"));
  ev.push_back(End("FixedPage"));
  if (in.Byte() == 7) testhost::FailAttempt(1 + in.Byte());
  testhost::Feed(ctx, ev);
  testhost::FailAttempt(0);
  XPS2SPDLClose(ctx);

  fuzzcheck::AbortOnInvalidPages(host);
  fuzzcheck::AbortOnLedgerFault();
  return 0;
}
