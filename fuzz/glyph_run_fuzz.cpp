// Glyph runs with the fake engine: the input gives the run's switches, an
// Indices text, a UnicodeString and the font part's bytes (raw, or wrapped as
// an "OTTO" or "ttcf" container). Every page must validate (groups balanced,
// record-15 bitmaps well formed) and, after XPS2SPDLClose, the ledger must be
// balanced and free of errors.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_glyph_engine.h"
#include "fake_host.h"
#include "fuzz_checks.h"

namespace {

constexpr size_t kMaxInput = 4096;  // keeps one run short

// Once the input runs out, Byte gives 0 and Text an empty string, so a short input still describes
// a complete run.
struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  std::string Text(size_t max) {
    // The length byte wraps: with max 200, a byte of 205 gives 205 % 201 = 4 characters, cut to
    // what is left.
    size_t length = Byte() % (max + 1);
    if (length > n) length = n;
    std::string s(reinterpret_cast<const char*>(p), length);
    p += length;
    n -= length;
    // Keeps zero bytes out of the text, where a C string would end.
    for (char& c : s)
      if (c == 0) c = ';';
    return s;
  }
};

const char* const kEms[] = {"12", "0", "30000", "1e30", "nan", "-5", "0.01"};
// The last matrix is singular: 1 * 4 - 2 * 2 = 0.
const char* const kTransforms[] = {"1,0,0,1,0,0", "0,1,-1,0,50,50", "40,0,0,40,0,0",
                                   "nan,0,0,1,0,0", "1e30,0,0,1e30,0,0", "1,2,2,4,0,0"};
const char* const kStyles[] = {"None", "BoldSimulation", "ItalicSimulation",
                               "BoldItalicSimulation"};
const char* const kClips[] = {"", "M 0,0 L 50,0 L 50,50 Z", "M 5,5 L 6,5 L 6,6 Z"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  Reader in{data, size};
  // The switches overlap: flags 0x40 sets IsSideways and also moves the transform index, since
  // 0x40 >> 3 is 8 and 8 % 6 is 2.
  const uint8_t flags = in.Byte(), more = in.Byte();
  const std::string indices = in.Text(200);
  std::u16string text;
  for (size_t i = in.Byte() % 65; i > 0 && in.n >= 2; --i) {
    char16_t c = char16_t(in.Byte() | in.Byte() << 8);
    text.push_back(c == 0 ? u'x' : c);
  }
  std::vector<uint8_t> font(in.p, in.p + in.n);
  switch (flags & 3) {
    case 1: {  // an OpenType font whose directory comes from the input
      std::vector<uint8_t> f = {'O', 'T', 'T', 'O'};
      f.insert(f.end(), font.begin(), font.end());
      font = f;
      break;
    }
    case 2: {  // a collection header and offsets from the input
      // The fixed bytes end after the version, so the font count and the offsets come from the
      // input.
      std::vector<uint8_t> f = {'t', 't', 'c', 'f', 0, 1, 0, 0};
      f.insert(f.end(), font.begin(), font.end());
      font = f;
      break;
    }
    default:
      break;
  }

  testhost::ResetLedger();
  {
    testhost::FakeHost host;
    host.fonts["f.ttf"] = font;
    ConversionContext* ctx = host.Open();
    if (!ctx) std::abort();
    ctx->FontEngines = &fakeglyph::kFakeEngines;
    // Comes to 200 pixels at 96 dpi, the size the FixedPage below declares.
    const uint32_t s = 52917;
    XpsSetPageDevice(ctx, 0, 0, s, s, 0, 0, s, s, 96, 96, 0, 12, 0, 100, s, s, 0, 0, 8);
    std::vector<testhost::Event> events;
    events.push_back({testhost::Event::kStart, "FixedPage",
                      {{"xmlns", "http://schemas.microsoft.com/xps/2005/06"},
                       {"Width", "200"},
                       {"Height", "200"}}});
    std::vector<std::pair<std::string, std::string>> a = {
        {"Fill", (flags & 4) ? "#80FF0000" : "#FF000000"},
        {"FontUri", std::string("f.ttf#") + std::to_string(more & 3)},
        {"FontRenderingEmSize", kEms[(more >> 2) % 7]},
        {"OriginX", "20"},
        {"OriginY", "100"},
        {"RenderTransform", kTransforms[(flags >> 3) % 6]},
        {"StyleSimulations", kStyles[(more >> 5) & 3]},
    };
    if (flags & 0x40) a.push_back({"IsSideways", "true"});
    if (flags & 0x80) a.push_back({"BidiLevel", "1"});
    // The index is the sum of two bits, so it stays within the three clips; both bits set give 2,
    // the one-unit triangle.
    if (const char* clip = kClips[(more >> 7) + ((flags >> 2) & 1)]; clip[0])
      a.push_back({"Clip", clip});
    // Indices is written even when empty if there is no text, so the element carries at least one
    // of the two attributes.
    if (!indices.empty() || text.empty()) a.push_back({"Indices", indices});
    if (!text.empty()) {
      std::string bytes;
      for (char16_t c : text) {
        uint16_t u = c;
        bytes.append(reinterpret_cast<const char*>(&u), 2);
      }
      // This byte and the string's own terminator together form the 16-bit zero that ends the
      // text.
      bytes.push_back('\0');
      a.push_back({"UnicodeString", bytes});
    }
    events.push_back({testhost::Event::kStart, "Glyphs", a});
    events.push_back({testhost::Event::kEnd, "Glyphs", {}});
    events.push_back({testhost::Event::kEnd, "FixedPage", {}});
    testhost::Feed(ctx, events);
    XPS2SPDLClose(ctx);
    fuzzcheck::AbortOnInvalidPages(host);
  }
  // The ledger was reset before this input's context was opened, and the context is closed and the
  // host destroyed by now, so the block count must be exactly 0.
  fuzzcheck::AbortOnLedgerFault();
  return 0;
}
