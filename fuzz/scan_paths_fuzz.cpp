// Paths and clips for the scan converter: the input encodes a clip rectangle
// and a sequence of operations (fills under both rules, clips that may nest,
// rectangle fills under the current clip) over paths whose points come from
// the input (small pixel values, huge and non-finite values, every item
// kind). Every record written must decode and stay inside its clip
// rectangle; after XPS2SPDLClose the ledger must be balanced.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_host.h"
#include "scan/scan.h"
#include "spdl_decode.h"

namespace {

constexpr size_t kMaxInput = 4096;   // bounds the work of one input
constexpr uint32_t kMaxItems = 1500;

struct Input {
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  uint8_t U8() { return at < n ? p[at++] : 0; }
  int16_t I16() { return static_cast<int16_t>(U8() | (U8() << 8)); }
  bool Done() const { return at >= n; }
};

float Coordinate(Input& in) {
  uint8_t tag = in.U8();
  switch (tag & 15) {
    case 0: return 1e30f;
    case 1: return -1e25f;
    case 2: return NAN;
    case 3: return INFINITY;
    case 4: return 2097152.0f + float(in.U8());
    default: return float(in.I16()) / 64.0f;  // -512..512 pixels, 1/64 steps
  }
}

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckRecords(const testhost::FakeHost& host, size_t from, const GeometryObject* clip) {
  spdl::ShapeLimits lim;
  lim.check_columns = lim.check_rows = true;
  lim.x0 = clip->ClipLeft >> 8, lim.x1 = clip->ClipRight >> 8;
  lim.y0 = clip->ClipTop >> 8, lim.y1 = clip->ClipBottom >> 8;
  for (size_t c = from; c < host.pending.chunks.size(); ++c) {
    std::vector<spdl::Record> recs;
    std::string error;
    Check(spdl::ParseRecords(host.pending.chunks[c].data(), host.pending.chunks[c].size(), &recs,
                             &error));
    for (const auto& r : recs) {
      spdl::ShapePixels px;
      Check(spdl::DecodeShapePixels(r, &px, &error, &lim));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  testhost::ResetLedger();
  {
    testhost::FakeHost host;
    ConversionContext* ctx = host.Open();
    if (!ctx) return 0;
    host.SetA4(ctx, 300);
    Input in{data, size};
    int32_t x0 = in.U8(), y0 = in.U8();
    int32_t x1 = x0 + in.U8(), y1 = y0 + in.U8();
    GeometryObject* clip = CreatePageGeometry(x0 * 256, y0 * 256, x1 * 256, y1 * 256, ctx);
    GeometryObject* path = CreatePathGeometry(ctx);
    if (in.U8() & 1) testhost::FailAttempt(testhost::Ledger().attempts + 1 + in.U8());
    while (clip && path && !in.Done()) {
      uint8_t op = in.U8();
      path->Ops->RewindPointStore(path);
      clip->Ops->RewindPointStore(clip);
      GeometryObject* target = (op & 4) ? clip : path;
      uint32_t items = in.U8() % 64 + 1;
      std::vector<std::pair<uint8_t, std::pair<float, float>>> appended;
      for (uint32_t i = 0; i < items && target->Ops->GetPathItemCount(target) < kMaxItems; ++i) {
        uint8_t kind = in.U8() % 8;
        float pt[2] = {Coordinate(in), Coordinate(in)};
        uint8_t k = kind < 4 ? PATH_LINE : kind == 4 ? PATH_MOVE : kind == 5 ? PATH_CLOSE
                  : kind == 6 ? PATH_CUBIC : PATH_STROKE_START;
        if (i == 0) k = PATH_MOVE;
        target->Ops->AppendItem(k, pt, target, ctx);
        appended.push_back({k, {pt[0], pt[1]}});
      }
      // Stacked copies of the items (every other one 1/256 pixel aside with
      // op bit 5): chains with the same vertices, which the sweep classes.
      if (op & 0x40) {
        const uint32_t copies = in.U8() % 32;
        for (uint32_t c = 0; c < copies; ++c)
          for (const auto& [k, p] : appended) {
            if (target->Ops->GetPathItemCount(target) >= kMaxItems) break;
            float pt[2] = {p.first + ((op & 0x20) && (c & 1) ? 1.0f / 256 : 0.0f), p.second};
            target->Ops->AppendItem(k, pt, target, ctx);
          }
      }
      size_t before = host.pending.chunks.size();
      switch (op & 7) {
        // Results go unchecked: any input may fail; what is checked is that
        // nothing crashes or leaks.
        case 0: (void)FillPathEvenOdd(clip, path, ctx); break;
        case 1: (void)FillPathNonZero(clip, path, ctx); break;
        case 2: {
          float box[4] = {float(in.U8()), float(in.U8()), float(in.U8()), float(in.U8())};
          (void)DirectRectFill(box, clip, ctx);
          break;
        }
        case 4: (void)ClipToPathEvenOdd(clip, ctx); break;
        case 5: (void)ClipToPathNonZero(clip, ctx); break;
        default: (void)FillPathNonZero(clip, path, ctx); break;
      }
      if (FlushDisplayList(ctx)) CheckRecords(host, before, clip);
      if (clip->ClipKind != CLIP_RECT && clip->ClipKind != CLIP_EMPTY) {
        spdl::ShapePixels px;
        std::string error;
        spdl::ShapeLimits lim;
        lim.check_columns = lim.check_rows = true;
        lim.x0 = clip->ClipLeft >> 8, lim.x1 = clip->ClipRight >> 8;
        lim.y0 = clip->ClipTop >> 8, lim.y1 = clip->ClipBottom >> 8;
        Check(spdl::DecodeSpanRegionPixels(clip->ClipRegion, clip->ClipRegionSize, &px, &error, &lim));
      }
    }
    testhost::FailAttempt(0);
    DestroyGeometry(clip, ctx);
    DestroyGeometry(path, ctx);
    XPS2SPDLClose(ctx);
  }
  const testhost::LedgerStats& ledger = testhost::Ledger();
  Check(ledger.outstanding_blocks == 0 && ledger.errors.empty());
  return 0;
}
