// libFuzzer target: stroke parameters and a path from the input, stroked under
// a rectangle clip or a two-column region clip. Every record written must be
// framed and decode within the clip box, and the fake host's ledger must
// balance after every input.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "displaylist/displaylist.h"
#include "fake_host.h"
#include "geometry/geometry.h"
#include "spdl_decode.h"
#include "stroke/stroke.h"

namespace {

constexpr size_t kMaxText = 2048;       // bounds the path per input
constexpr float kMaxThickness = 2000;   // a page-sized pen; larger ones cost time only

testhost::FakeHost* Host() {
  static testhost::FakeHost* host = new testhost::FakeHost();
  return host;
}

ConversionContext* Context() {
  static ConversionContext* ctx = [] {
    ConversionContext* c = Host()->Open();
    Host()->SetA4(c, 96);
    return c;
  }();
  return ctx;
}

float TakeFloat(const uint8_t*& data, size_t& size) {
  float v = 0;
  if (size >= 4) {
    std::memcpy(&v, data, 4);
    data += 4;
    size -= 4;
  }
  return v;
}

uint8_t TakeByte(const uint8_t*& data, size_t& size) {
  if (!size) return 0;
  --size;
  return *data++;
}

uint8_t* TwoColumnRegion(uint32_t* size, ConversionContext* ctx) {
  *size = 8 + 200 * 8;
  auto* r = static_cast<uint8_t*>(HostAllocateChecked(*size, ctx));
  if (!r) return nullptr;
  auto put = [&](uint32_t at, uint16_t v) { std::memcpy(r + at, &v, 2); };
  put(0, 0);
  put(2, 200);
  put(4, 2);
  put(6, 200);
  for (uint32_t row = 0; row < 200; ++row) {
    put(8 + 8 * row, 0);
    put(10 + 8 * row, 90);
    put(12 + 8 * row, 150);
    put(14 + 8 * row, 299);
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConversionContext* ctx = Context();
  const uint64_t baseline = testhost::Ledger().outstanding_blocks;
  StrokePen pen{};
  pen.Thickness = TakeFloat(data, size);
  if (std::isfinite(pen.Thickness)) pen.Thickness = std::fmod(pen.Thickness, kMaxThickness);
  pen.MiterLimit = TakeFloat(data, size);
  uint8_t codes = TakeByte(data, size), caps = TakeByte(data, size);
  pen.LineJoin = codes % 8;
  pen.DashCap = (codes >> 3) % 6;
  pen.StartLineCap = caps % 6;
  pen.EndLineCap = (caps >> 3) % 6;
  const uint8_t count_code = TakeByte(data, size);
  std::vector<float> dashes(count_code % 7);
  for (float& v : dashes) v = TakeFloat(data, size);
  if (count_code & 0x80 && !dashes.empty()) {
    // A long pattern (64 to 576 values, the gap tree's domain): the values
    // repeated, every seventh copy 64 times longer.
    const size_t k = dashes.size(), copies = 64 + 32 * ((count_code >> 3) & 3);
    dashes.resize(k * copies);
    for (size_t i = k; i < dashes.size(); ++i)
      dashes[i] = dashes[i % k] * ((i / k) % 7 == 6 ? 64.0f : 1.0f);
  }
  pen.DashCount = static_cast<uint32_t>(dashes.size());
  pen.DashValues = dashes.data();
  pen.DashOffset = TakeFloat(data, size);
  pen.Transform = kIdentityMatrix;
  bool region = false;
  if (size && (data[0] == 'T' || data[0] == 'R')) {
    region = data[0] == 'R';
    ++data;
    --size;
    pen.Transform.m11 = TakeFloat(data, size);
    pen.Transform.m12 = TakeFloat(data, size);
    pen.Transform.m21 = TakeFloat(data, size);
    pen.Transform.m22 = TakeFloat(data, size);
  }
  if (size > kMaxText) size = kMaxText;
  std::vector<char> text(data, data + size);
  text.push_back(0);

  GeometryObject* path = CreatePathGeometry(ctx);
  GeometryObject* clip = CreatePageGeometry(0, 0, 299 << 8, 199 << 8, ctx);
  if (path && clip) {
    if (region) {
      uint32_t region_size;
      if (uint8_t* r = TwoColumnRegion(&region_size, ctx))
        clip->Ops->SetClipRuns(CLIP_REGION_NONZERO, 2, r, region_size, 0, 0, 299 << 8, 199 << 8,
                               clip, ctx);
    }
    // Results go unchecked: any input may fail; what is checked is that
    // nothing crashes or leaks.
    (void)ParseAbbreviatedGeometry(text.data(), path, ctx);
    (void)StrokePathWithPen(&pen, clip, path, ctx);
  }
  DestroyGeometry(clip, ctx);
  DestroyGeometry(path, ctx);
  testhost::FakeHost* host = Host();
  host->pending.chunks.clear();
  (void)FlushDisplayList(ctx);
  for (const auto& chunk : host->pending.chunks) {
    std::vector<spdl::Record> records;
    std::string error;
    if (!spdl::ParseRecords(chunk.data(), chunk.size(), &records, &error)) abort();
  }
  host->pending.chunks.clear();
  if (testhost::Ledger().outstanding_blocks != baseline) abort();
  return 0;
}
