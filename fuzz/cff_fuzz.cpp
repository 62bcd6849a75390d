// 'CFF ' table bytes x glyph id x matrix into RenderCffGlyph. Input: u16 glyph
// id, a matrix selector byte (with bit 7 set, six little-endian floats
// follow), then the table. The call must return in bounded time, hand back a
// well-formed bitmap whose padding bits are clear, give the same bytes
// through the per-run cache, and leave the host ledger as it found it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fake_host.h"
#include "fonts/cff/cff_internal.h"

namespace {

void CheckAt(bool ok, int line) {
  if (ok) return;
  std::fprintf(stderr, "cff_fuzz: check at line %d failed\n", line);
  std::abort();
}
#define Check(ok) CheckAt((ok), __LINE__)

constexpr float kMatrices[4][6] = {
    {0.768f, 0, 0, -0.768f, 0, 0},      // 12 px upright
    {6.4f, 0, 2.3f, -6.4f, 0, 0},       // 100 px, italic shear
    {0, -1.5f, -1.5f, 0, 0, 0},         // sideways
    {3000.0f, 0, 0, -3000.0f, 0, 0},    // huge
};

bool CheckBitmap(const GlyphBitmap* g) {
  if (g->rows < 0 || g->width < 0) return false;
  uint32_t words = g->width ? (uint32_t(g->width) + 31) >> 5 : 0;
  if (testhost::BlockSize(g) < 8 + uint64_t(g->rows) * words * 4) return false;
  const uint32_t* bits = reinterpret_cast<const uint32_t*>(g + 1);
  uint32_t spare = words * 32 - uint32_t(g->width);
  uint32_t pad = spare ? (1u << spare) - 1 : 0;
  for (int r = 0; r < g->rows && words; ++r)
    if (bits[uint64_t(r) * words + words - 1] & pad) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1u << 20)) return 0;
  static testhost::FakeHost host;
  static ConversionContext* ctx = host.Open();
  uint16_t id = uint16_t(data[0] << 8 | data[1]);
  uint8_t mode = data[2];
  size_t at = 3;
  float k[6];
  if ((mode & 0x80) && size >= at + 24) {
    std::memcpy(k, data + at, 24);
    at += 24;
  } else {
    std::memcpy(k, kMatrices[mode & 3], sizeof k);
  }
  // A copy of exactly the table's bytes, so any read past it is caught.
  size_t n = size - at;
  uint8_t* table = static_cast<uint8_t*>(std::malloc(n ? n : 1));
  std::memcpy(table, data + at, n);
  uint64_t blocks = testhost::Ledger().outstanding_blocks;

  // Both builds start from the same random state (the operator's sequence
  // otherwise runs on from one call to the next).
  ResetCharstringRandomForTest();
  GlyphBitmap* a = nullptr;
  int32_t ax = 0, ay = 0, ao[2] = {0, 0};
  int ok = RenderCffGlyph(table, id, mode & 0x40, ctx, uint32_t(n), k, 12, &a, &ax, &ay, ao);
  if (ok) Check(CheckBitmap(a));

  CffRunCache* c = OpenCffRunCache(table, uint32_t(n), ctx);
  if (c) {
    GlyphBitmap* b = nullptr;
    int32_t bx = 0, by = 0, bo[2] = {0, 0};
    ResetCharstringRandomForTest();
    int ok2 = RenderCffGlyphCached(c, id, mode & 0x40, ctx, k, &b, &bx, &by, bo);
    Check(ok2 == ok);
    if (ok) {
      uint32_t words = a->width ? (uint32_t(a->width) + 31) >> 5 : 0;
      Check(std::memcmp(a, b, 8 + size_t(a->rows) * words * 4) == 0);
      Check(ax == bx && ay == by && ao[0] == bo[0] && ao[1] == bo[1]);
      HostFreeBlock(b, ctx);
    }
    CloseCffRunCache(c, ctx);
  }
  if (ok) HostFreeBlock(a, ctx);
  Check(testhost::Ledger().outstanding_blocks == blocks);
  Check(testhost::Ledger().errors.empty());
  std::free(table);
  return 0;
}
