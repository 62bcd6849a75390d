// Two threads running the TrueType engine at different sizes at once get the
// bytes one thread gets alone: the engine keeps no process-wide state that a
// glyph run writes (scripts/test.sh runs this under ThreadSanitizer).
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "truetype_support.h"

namespace {

void* HeapAllocate(uint32_t size) { return std::malloc(size); }
void HeapFree(void* block) { std::free(block); }
void* HeapReallocate(void* block, uint32_t size) { return std::realloc(block, size); }

// A context whose callbacks are the C heap: the fake host's ledger is not
// meant for two threads.
ConversionContext HeapContext() {
  ConversionContext c{};
  c.HostAllocate = HeapAllocate;
  c.HostFree = HeapFree;
  c.HostReallocate = HeapReallocate;
  return c;
}

std::vector<std::vector<uint32_t>> RenderAll(const std::vector<uint8_t>& font, int ppem) {
  ConversionContext ctx = HeapContext();
  tttest::ScalerRun run(&ctx);
  std::vector<std::vector<uint32_t>> out;
  if (run.SetupPpem(font, ppem) != 0) return out;
  for (uint16_t g = 0; g < 400; ++g) {
    tttest::RenderedGlyph r = run.Render(g);
    r.words.push_back(static_cast<uint32_t>(r.left) << 16 ^ static_cast<uint16_t>(r.top));
    r.words.push_back(static_cast<uint32_t>(r.load | r.size | r.render));
    out.push_back(r.words);
  }
  return out;
}

TEST(TrueTypeThreads, TwoRunsAtDifferentSizesMatchTheirSingleThreadedBytes) {
  std::vector<uint8_t> font = tttest::ReadFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (font.empty()) GTEST_SKIP() << "DejaVu Sans not installed";
  const auto small = RenderAll(font, 11), large = RenderAll(font, 37);
  ASSERT_FALSE(small.empty());
  std::vector<std::vector<uint32_t>> a, b;
  std::thread t1([&] { a = RenderAll(font, 11); });
  std::thread t2([&] { b = RenderAll(font, 37); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, small);
  EXPECT_EQ(b, large);
}

}  // namespace
