// libFuzzer target: PaintTransformedRaster arguments from the input (source
// size, resolution, bits per sample and planar bit, Viewbox, Viewport,
// brush transform, tile mode, colour conversion, sample scale and clip) over
// a source buffer of exactly the size the arguments imply. Every record must
// pass the decoder's brush-payload checks, nothing may be read outside the
// source (AddressSanitizer), and the ledger must balance after every input.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brush/brush.h"
#include "brush/raster.h"
#include "displaylist/displaylist.h"
#include "fake_host.h"
#include "geometry/geometry.h"
#include "spdl_decode.h"

namespace {

constexpr uint32_t kMaxSide = 96;        // bounds the source per input
constexpr int32_t kMaxClipSpan = 1200;   // pixels; the page is 794 x 1123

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

template <class T>
T Take(const uint8_t*& data, size_t& size) {
  T v{};
  if (size >= sizeof v) {
    std::memcpy(&v, data, sizeof v);
    data += sizeof v;
    size -= sizeof v;
  }
  return v;
}

// Conversions the painters select (kind -> format), without profiles.
struct Conversion {
  uint32_t kind, format;
};
constexpr Conversion kConversions[] = {
    {COLOR_GRAY, OUT_GRAY},         {COLOR_GRAY, OUT_RGB},        {COLOR_SRGB, OUT_RGB},
    {COLOR_SRGB, OUT_GRAY},         {COLOR_FOUR, OUT_RGB},        {COLOR_GRAY_ALPHA, OUT_GRAY_ALPHA},
    {COLOR_SRGB_ALPHA, OUT_RGBA},   {COLOR_CONTEXT4, OUT_RGBA},   {COLOR_SRGB_ALPHA, OUT_ALPHA},
    {COLOR_GRAY_ALPHA, OUT_ALPHA},  {COLOR_SRGB_ALPHA, OUT_GRAY_ALPHA},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConversionContext* ctx = Context();
  const uint64_t baseline = testhost::Ledger().outstanding_blocks;
  const uint32_t width = Take<uint8_t>(data, size) % kMaxSide + 1;
  const uint32_t height = Take<uint8_t>(data, size) % kMaxSide + 1;
  const uint8_t format_byte = Take<uint8_t>(data, size);
  const uint8_t bits[4] = {1, 2, 4, 8};
  const uint32_t format = bits[format_byte & 3] | (format_byte & 0x80);
  const Conversion conv = kConversions[Take<uint8_t>(data, size) % (sizeof kConversions / sizeof kConversions[0])];
  const uint32_t tile_mode = Take<uint8_t>(data, size) % 6;
  float dpi = Take<float>(data, size);
  float viewbox[4], viewport[4];
  for (float& v : viewbox) v = Take<float>(data, size);
  for (float& v : viewport) v = Take<float>(data, size);
  AffineMatrix t;
  t.m11 = Take<float>(data, size);
  t.m12 = Take<float>(data, size);
  t.m21 = Take<float>(data, size);
  t.m22 = Take<float>(data, size);
  t.dx = Take<float>(data, size);
  t.dy = Take<float>(data, size);
  const float scale = (Take<uint8_t>(data, size) % 5) * 0.25f;
  int16_t clip_box[4];
  for (int16_t& v : clip_box) v = Take<int16_t>(data, size);
  const uint8_t clip_kind = Take<uint8_t>(data, size);

  // The source buffer holds exactly the bytes the format implies.
  uint32_t spp = SamplesPerPixelOfKind(conv.kind);
  uint64_t bytes = (uint64_t(spp) * (format & 0x7F) * width + 7) / 8 * height;
  std::vector<uint8_t> source(bytes ? bytes : 1);
  for (size_t i = 0; i < source.size(); ++i) source[i] = size ? data[i % size] : uint8_t(i);

  GeometryObject clip;
  std::memset(&clip, 0, sizeof clip);
  clip.ClipKind = clip_kind % 3 == 0 ? CLIP_RECT : clip_kind % 3 == 1 ? CLIP_EMPTY : CLIP_REGION_NONZERO;
  // The box lies anywhere but spans at most a page (a painter's clip lies
  // inside the page's): what a tile costs follows the pixels it may show,
  // and a box of 65536 pixels square would let one input take minutes.
  clip.ClipLeft = int32_t(clip_box[0]) * 256;
  clip.ClipTop = int32_t(clip_box[1]) * 256;
  clip.ClipRight = (int32_t(clip_box[0]) + clip_box[2] % kMaxClipSpan) * 256 + 255;
  clip.ClipBottom = (int32_t(clip_box[1]) + clip_box[3] % kMaxClipSpan) * 256 + 255;

  ColorConverter* cv = CreateColorConverter(SAMPLE_BYTE, ctx);
  if (cv && cv->Select(nullptr, conv.kind, conv.format, cv) && cv->Open(cv, ctx)) {
    PaintTransformedRaster(source.data(), width, height, dpi, dpi, format, viewbox, viewport, &t,
                           tile_mode, cv, scale, ctx, &clip);
  }
  if (cv) cv->Destroy(cv, ctx);

  testhost::FakeHost* host = Host();
  host->pending.chunks.clear();
  if (!FlushDisplayList(ctx)) abort();  // the fake host takes every chunk
  for (const auto& chunk : host->pending.chunks) {
    std::vector<spdl::Record> records;
    std::string error;
    if (!spdl::ParseRecords(chunk.data(), chunk.size(), &records, &error)) abort();
    for (const spdl::Record& r : records) {
      spdl::BrushPayload b;
      if (!spdl::DecodeBrushPayload(r, &b, &error)) abort();
    }
  }
  host->pending.chunks.clear();
  if (testhost::Ledger().outstanding_blocks != baseline) abort();
  return 0;
}
