// Markup event streams: element and attribute names drawn from the name tables
// and the Markup Compatibility vocabulary, random prefixes, namespace
// declarations and values (known texts or bytes of the input). The stream
// stops at the first export that returns 0, as a host does; after
// XPS2SPDLClose the ledger must be balanced and free of errors.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_host.h"
#include "markup/markup.h"

namespace {

constexpr size_t kMaxEvents = 4000;  // keeps one input short

const char* const kPrefixes[] = {"", "", "", "mc:", "v:", "x:", "w:", "a:b:"};
const char* const kCompatibilityNames[] = {"AlternateContent", "Choice", "Fallback",
                                           "Ignorable", "ProcessContent", "Requires",
                                           "MustUnderstand"};
const char* const kValues[] = {
    "http://schemas.microsoft.com/xps/2005/06",
    "http://schemas.openxmlformats.org/markup-compatibility/2006",
    "http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key",
    "http://example.com/v",
    "v",
    "mc",
    "v w",
    "v:Path v:Canvas",
    "",
    "1",
    "0.5",
    "1 0 0 1 10 20",
    "0,0 100,100",
    "M 0 0 L 10 0 L 10 10 Z",
    "#FF102030",
    "{StaticResource k}",
    "k",
    "816",
    "1e99999",
    "1.2.3",
};

struct Reader {
  const uint8_t* p;
  size_t n;
  bool Empty() const { return n == 0; }
  uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  // A NUL-terminated text of up to 64 input bytes.
  std::string Text() {
    size_t length = Byte() % 65;
    if (length > n) length = n;
    std::string s(reinterpret_cast<const char*>(p), length);
    p += length;
    n -= length;
    return std::string(s.c_str());  // up to an embedded NUL
  }
};

std::string ElementName(Reader& r) {
  std::string name = kPrefixes[r.Byte() % std::size(kPrefixes)];
  uint8_t pick = r.Byte();
  if (pick < 200)
    name += kElementNameTable[pick % kElementIdCount];
  else if (pick < 240)
    name += kCompatibilityNames[pick % std::size(kCompatibilityNames)];
  else
    name += r.Text();
  return name;
}

std::string AttributeName(Reader& r) {
  uint8_t pick = r.Byte();
  if (pick < 16) return "xmlns";
  if (pick < 32) return std::string("xmlns:") + (r.Byte() & 1 ? "mc" : "v");
  std::string name = kPrefixes[r.Byte() % std::size(kPrefixes)];
  if (pick < 200)
    name += kAttributeNameTable[pick % kAttributeIdCount];
  else if (pick < 240)
    name += kCompatibilityNames[pick % std::size(kCompatibilityNames)];
  else
    name += r.Text();
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testhost::ResetLedger();
  {
    testhost::FakeHost host;
    ConversionContext* ctx = host.Open();
    if (!ctx) std::abort();
    host.SetA4(ctx, 96);
    Reader r{data, size};
    int ok = 1;
    for (size_t events = 0; ok && !r.Empty() && events < kMaxEvents; ++events) {
      switch (r.Byte() % 4) {
        case 0:
          ok = XPSStartElem(ElementName(r).c_str(), ctx);
          break;
        case 1: {
          std::string name = AttributeName(r);
          uint8_t v = r.Byte();
          std::string value = v < 200 ? kValues[v % std::size(kValues)] : r.Text();
          if (name.size() >= 13 && name.compare(name.size() - 13, 13, "UnicodeString") == 0) {
            // The host passes this one value as a 16-bit text.
            std::vector<uint16_t> wide(value.begin(), value.end());
            wide.push_back(0);
            ok = XPSReadAtt(name.c_str(), reinterpret_cast<const char*>(wide.data()), ctx);
          } else {
            ok = XPSReadAtt(name.c_str(), value.c_str(), ctx);
          }
          break;
        }
        case 2:
          ok = XPSEndElem(ElementName(r).c_str(), ctx);
          break;
        default:
          ok = XPSEndCurElem(ctx);
          break;
      }
    }
    XPS2SPDLClose(ctx);
  }
  const testhost::LedgerStats& ledger = testhost::Ledger();
  if (ledger.outstanding_blocks != 0 || !ledger.errors.empty()) {
    std::fprintf(stderr, "ledger: %llu blocks outstanding, %zu errors%s%s\n",
                 static_cast<unsigned long long>(ledger.outstanding_blocks), ledger.errors.size(),
                 ledger.errors.empty() ? "" : ": ", ledger.errors.empty() ? "" : ledger.errors[0].c_str());
    std::abort();
  }
  return 0;
}
