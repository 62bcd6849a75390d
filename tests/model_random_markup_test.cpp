// Random event sequences over the page and grouping elements: misplaced,
// unbalanced and wrongly ended elements, references to keys that exist,
// do not exist or refer back, odd opacities and transforms. Whatever the
// sequence, no export crashes, every finished page has balanced groups, and
// closing leaves nothing allocated.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fake_host.h"
#include "spdl_decode.h"

using testhost::FakeHost;

namespace {

struct Rng {
  uint64_t s;
  uint32_t Next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 33);
  }
  uint32_t Below(uint32_t n) { return Next() % n; }
};

const char* const kElements[] = {
    "FixedPage", "Canvas", "Canvas", "Canvas", "Canvas.Resources", "FixedPage.Resources",
    "ResourceDictionary", "MatrixTransform", "Canvas.RenderTransform", "Canvas.Clip",
    "Canvas.OpacityMask", "Path", "Glyphs", "Intent", "Unknown"};

std::string Key(Rng& r) { return std::string(1, 'k').append(std::to_string(r.Below(4))); }

std::pair<std::string, std::string> Attribute(Rng& r) {
  switch (r.Below(9)) {
    case 0: {
      const char* v[] = {"0.5", "1", "0", "1e400", "-2", "0.999", "x"};
      return {"Opacity", v[r.Below(7)]};
    }
    case 1: return {"RenderTransform", "{StaticResource " + Key(r) + "}"};
    case 2: {
      const char* v[] = {"1,0,0,1,5,5", "0,0,0,0,0,0", "1e30,0,0,1e30,0,0", "2 0 0 2 0 0",
                         "0.5,0,0,0.5,3,3", "1,0,0,1,0,0", "1,2,3"};
      return {"RenderTransform", v[r.Below(7)]};
    }
    case 3: return {"Clip", "{StaticResource " + Key(r) + "}"};
    case 4: return {"Clip", "M 0,0 L 50,0 50,50 0,50 Z"};
    case 5: return {"x:Key", Key(r)};
    case 6: return {"Matrix", r.Below(2) ? "2,0,0,2,1,1" : "0 0 0 0 0 0"};
    case 7: return {"OpacityMask", "{StaticResource " + Key(r) + "}"};
    default: {
      const char* v[] = {"816", "0", "1,2,3,4", "-5"};
      const char* n[] = {"Width", "Height", "ContentBox", "BleedBox"};
      return {n[r.Below(4)], v[r.Below(4)]};
    }
  }
}

// An open element and the first of its children the grammar still allows
// (property elements come first, in order, once each).
struct Open {
  std::string name;
  int next = 0;
};

// Mostly what the grammar allows below the innermost open element, now and
// then anything at all.
std::string NextStart(Rng& r, std::vector<Open>& open) {
  if (r.Below(40) == 0) return kElements[r.Below(sizeof kElements / sizeof kElements[0])];
  Open& top = open.back();
  if (top.name == "FixedPage.Resources" || top.name == "Canvas.Resources")
    return "ResourceDictionary";
  if (top.name == "ResourceDictionary") return r.Below(2) ? "MatrixTransform" : "Canvas";
  if (top.name == "Canvas.RenderTransform") return "MatrixTransform";
  if (top.name == "Canvas.Clip") return "PathGeometry";
  if (top.name == "Canvas.OpacityMask") return "SolidColorBrush";
  if (top.name == "FixedPage") {
    if (top.next == 0 && r.Below(3) == 0) return top.next = 1, "FixedPage.Resources";
    top.next = 1;
    return "Canvas";
  }
  if (top.name == "Canvas") {
    const char* properties[] = {"Canvas.Resources", "Canvas.RenderTransform", "Canvas.Clip",
                                "Canvas.OpacityMask"};
    while (top.next < 4 && r.Below(2) == 0) ++top.next;  // skip some
    if (top.next < 4 && r.Below(2) == 0) return properties[top.next++];
    top.next = 4;
    return "Canvas";
  }
  return "Canvas";
}

TEST(ModelRandomMarkup, NoSequenceCrashesLeaksOrUnbalancesAPage) {
  uint64_t events = 0, pages = 0, groups = 0;
  for (uint64_t seed = 1; seed <= 3000; ++seed) {
    testhost::ResetLedger();
    FakeHost host;
    ConversionContext* ctx = host.Open();
    ASSERT_NE(ctx, nullptr);
    host.SetA4(ctx, 96);
    Rng r{seed};
    std::vector<Open> open;
    int ok = 1;
    for (int step = 0; ok && step < 80; ++step, ++events) {
      const uint32_t what = r.Below(40);
      if (open.empty()) {
        open.push_back({"FixedPage"});
        ok = XPSStartElem("FixedPage", ctx);
      } else if (what < 22) {
        std::string name = NextStart(r, open);
        open.push_back({name});
        ok = XPSStartElem(name.c_str(), ctx);
        for (uint32_t a = r.Below(4); ok && a > 0; --a) {
          auto [name, value] = Attribute(r);
          ok = XPSReadAtt(name.c_str(), value.c_str(), ctx);
        }
      } else if (what < 30) {
        open.pop_back();
        ok = XPSEndCurElem(ctx);
      } else if (what < 39) {
        ok = XPSEndElem(open.back().name.c_str(), ctx);
        open.pop_back();
      } else {
        ok = XPSEndElem(kElements[r.Below(sizeof kElements / sizeof kElements[0])], ctx);
        open.pop_back();
      }
    }
    XPS2SPDLClose(ctx);
    ASSERT_EQ(testhost::Ledger().outstanding_blocks, 0u) << "seed " << seed;
    ASSERT_TRUE(testhost::Ledger().errors.empty()) << "seed " << seed;
    for (const auto& page : host.pages) {
      std::string error;
      size_t records = 0;
      ASSERT_TRUE(spdl::ValidatePage(page.chunks, &error, &records)) << "seed " << seed << ": "
                                                                      << error;
      groups += records;
      ++pages;
    }
  }
  // The generator must reach deep enough to mean something.
  EXPECT_GT(events, 3000u * 12) << "events";
  EXPECT_GT(pages, 300u) << "pages";
  EXPECT_GT(groups, 300u) << "records";
}

}  // namespace
