// Work bounds of resource dictionaries: many keys are defined and found at a
// cost per key that does not grow with the dictionary (allocations and bytes
// counted), with the lookup results of a short dictionary, and a failing
// allocation anywhere leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bounded_support.h"
#include "markup/markup.h"

using boundedtest::E;
using boundedtest::Event;
using boundedtest::S;
using Attrs_t = std::vector<std::pair<std::string, std::string>>;

namespace {

// A page whose dictionary defines `keys` MatrixTransforms k0, k1, ... (all
// regular, except those named in `singular`, and a second, singular, k1 at
// the end when `redefine`), then one Canvas with Opacity 0.5 per reference:
// a singular transform closes its group with alpha 255, a regular one 127.
std::vector<Event> KeysPage(int keys, const std::vector<int>& singular, bool redefine,
                            const std::vector<std::string>& references) {
  std::vector<Event> ev = {S("FixedPage", {{"Width", "816"}, {"Height", "1056"}}),
                           S("FixedPage.Resources"), S("ResourceDictionary")};
  for (int i = 0; i < keys; ++i) {
    bool zero = false;
    for (int s : singular) zero |= s == i;
    ev.push_back(S("MatrixTransform",
                   {{"x:Key", "k" + std::to_string(i)}, {"Matrix", zero ? "0,0,0,0,0,0" : "1,0,0,1,0,0"}}));
    ev.push_back(E("MatrixTransform"));
  }
  if (redefine) {
    ev.push_back(S("MatrixTransform", {{"x:Key", "k1"}, {"Matrix", "0,0,0,0,0,0"}}));
    ev.push_back(E("MatrixTransform"));
  }
  ev.push_back(E("ResourceDictionary"));
  ev.push_back(E("FixedPage.Resources"));
  for (const std::string& r : references) {
    ev.push_back(S("Canvas", {{"Opacity", "0.5"}, {"RenderTransform", "{StaticResource " + r + "}"}}));
    ev.push_back(E("Canvas"));
  }
  ev.push_back(E("FixedPage"));
  return ev;
}

struct Outcome {
  std::vector<int> alphas;  // of the group ends, in order
  uint64_t allocations = 0, peak_bytes = 0;
  int result = 0;
};

Outcome Convert(const std::vector<Event>& events) {
  boundedtest::PageRun run = boundedtest::RunPage(events);
  Outcome out{{}, run.allocations, run.peak_bytes, run.result};
  for (const spdl::Record& r : run.records)
    if (r.opcode == 110) out.alphas.push_back(r.payload[0]);
  return out;
}

// The group-end alphas of the host's last page.
std::vector<int> PageAlphas(const testhost::FakeHost& host) {
  std::vector<spdl::Record> records;
  std::string error;
  for (const auto& chunk : host.pages.back().chunks)
    EXPECT_TRUE(spdl::ParseRecords(chunk.data(), chunk.size(), &records, &error)) << error;
  std::vector<int> alphas;
  for (const spdl::Record& r : records)
    if (r.opcode == 110) alphas.push_back(r.payload[0]);
  return alphas;
}

TEST(BoundedResources, ManyKeysAreFoundWithTheResultsOfAFewAndCostPerKeyStaysFlat) {
  const std::vector<std::string> refs = {"k0", "k1", "k2", "k4999", "k99999", "k100000", "k"};
  Outcome small = Convert(KeysPage(10, {0, 2}, true, {"k0", "k1", "k2", "k9", "k10", "k"}));
  EXPECT_EQ(small.alphas, (std::vector<int>{255, 255, 255, 127, 127, 127}))
      << "the later k1 replaces the first; unknown keys are no error";
  Outcome big = Convert(KeysPage(100000, {0, 2, 4999, 99999}, true, refs));
  ASSERT_EQ(big.result, 1);
  EXPECT_EQ(big.alphas, (std::vector<int>{255, 255, 255, 255, 255, 127, 127}));
  Outcome tenth = Convert(KeysPage(10000, {0, 2, 4999}, true, refs));
  // Allocations and peak bytes per key: the big dictionary within 1.5 times
  // the per-key cost of one a tenth its size.
  EXPECT_LT(double(big.allocations) / 100000, 1.5 * double(tenth.allocations) / 10000);
  EXPECT_LT(double(big.peak_bytes) / 100000, 1.5 * double(tenth.peak_bytes) / 10000);
}

TEST(BoundedResources, AFailingAllocationFailsTheEventAndLeaksNothing) {
  const auto events = KeysPage(200, {0, 150}, true, {"k0", "k1", "k150", "k199"});
  Outcome reference = Convert(events);
  ASSERT_EQ(reference.alphas, (std::vector<int>{255, 255, 255, 127}));
  int failed = 0;
  for (uint64_t nth = 1; nth <= reference.allocations + 2; nth += 7) {
    testhost::ResetLedger();
    testhost::FakeHost host;
    ConversionContext* ctx = host.Open();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(host.SetA4(ctx), 1);
    testhost::FailAttempt(testhost::Ledger().attempts + nth);
    int ok = testhost::Feed(ctx, events);
    if (ok && !host.pages.empty()) {
      EXPECT_EQ(PageAlphas(host), reference.alphas) << "attempt " << nth;
    } else {
      ++failed;
    }
    XPS2SPDLClose(ctx);
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u) << "attempt " << nth;
  }
  EXPECT_GT(failed, 0);
}

// Keys the failure sweep above never reaches in one page: enough entries to
// cross chunk and table sizes, a redefinition, an entry keyed twice (each key
// takes the older entry of its name out), a keyless entry, and a key long
// over the dictionary's largest chunk. Each failed allocation either fails
// the event or (a key table that could not grow) leaves the same lookups.
TEST(BoundedResources, EveryFailedAllocationFailsTheEventOrKeepsEveryLookup) {
  const std::string long_key(40000, 'L');
  auto matrix = [](Attrs_t keys, bool singular) {
    keys.push_back({"Matrix", singular ? "0,0,0,0,0,0" : "1,0,0,1,0,0"});
    return S("MatrixTransform", keys);
  };
  std::vector<Event> ev = {S("FixedPage", {{"Width", "816"}, {"Height", "1056"}}),
                           S("FixedPage.Resources"), S("ResourceDictionary")};
  for (int i = 0; i < 300; ++i) {
    ev.push_back(matrix({{"x:Key", "k" + std::to_string(i)}}, i % 150 == 0 || i == 5 || i == 299));
    ev.push_back(E("MatrixTransform"));
  }
  for (const Event& e : {matrix({{"x:Key", "k1"}}, true),
                         matrix({{"x:Key", "k5"}, {"x:Key", "k2"}}, true), matrix({}, true),
                         matrix({{"x:Key", long_key}}, true)}) {
    ev.push_back(e);
    ev.push_back(E("MatrixTransform"));
  }
  ev.push_back(E("ResourceDictionary"));
  ev.push_back(E("FixedPage.Resources"));
  const std::vector<std::string> refs = {"k0",   "k1",   "k2", "k3", "k5",
                                         "k150", "k299", "k300", "", long_key};
  for (const std::string& r : refs) {
    ev.push_back(
        S("Canvas", {{"Opacity", "0.5"}, {"RenderTransform", "{StaticResource " + r + "}"}}));
    ev.push_back(E("Canvas"));
  }
  ev.push_back(E("FixedPage"));
  const Outcome reference = Convert(ev);
  ASSERT_EQ(reference.result, 1);
  ASSERT_EQ(reference.alphas, (std::vector<int>{255, 255, 255, 127, 127, 255, 255, 127, 255, 255}))
      << "k1 redefined, k2 keyed second (k5 first: the older k5 is gone), k300 unknown";
  int failed = 0, kept = 0;
  for (uint64_t nth = 1;; ++nth) {
    testhost::ResetLedger();
    testhost::FakeHost host;
    ConversionContext* ctx = host.Open();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(host.SetA4(ctx), 1);
    testhost::FailAttempt(testhost::Ledger().attempts + nth);
    const int ok = testhost::Feed(ctx, ev);
    const bool injected = testhost::Ledger().injected_failures != 0;
    testhost::FailAttempt(0);
    if (ok) {
      ASSERT_EQ(host.pages.size(), 1u) << "attempt " << nth;
      EXPECT_EQ(PageAlphas(host), reference.alphas) << "attempt " << nth;
    }
    XPS2SPDLClose(ctx);
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u) << "attempt " << nth;
    EXPECT_TRUE(testhost::Ledger().errors.empty()) << "attempt " << nth;
    if (!injected) break;
    (ok ? kept : failed)++;
    ASSERT_LT(nth, 1000u);
  }
  EXPECT_GT(failed, 5);
  EXPECT_GT(kept, 3) << "failed table growth falls back on the list and rebuilds the table";
}

uint32_t Fnv1a(uint32_t h, const std::string& bytes) {
  for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
  return h;
}

// 2^stages keys of 6*stages+1 characters whose 32-bit FNV-1a states are all
// equal, so that any table hashing them without a secret puts them in one
// slot: each stage finds two 6-character blocks that take the state reached
// so far to the same state (a birthday search over about 2^16 blocks), and a
// key picks one block of each pair.
std::vector<std::string> CollidingKeys(int stages) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  struct Block {
    char c[6];
  };
  auto block = [](uint64_t n) {
    n = (n + 1) * 0x9e3779b97f4a7c15u;
    n ^= n >> 29;
    Block b;
    for (char& c : b.c) c = alphabet[n % 62], n /= 62;
    return b;
  };
  auto step = [](uint32_t h, const Block& b) {
    for (char c : b.c) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
  };
  constexpr uint32_t kBits = 19, kMask = (1u << kBits) - 1;
  std::vector<std::pair<Block, Block>> pairs;
  uint32_t state = Fnv1a(2166136261u, "c");
  std::vector<uint64_t> seen(kMask + 1);  // state << 32 | block number + 1
  for (int stage = 0; stage < stages; ++stage) {
    std::fill(seen.begin(), seen.end(), 0);
    for (uint32_t n = 0; n < kMask / 2; ++n) {
      const Block b = block(n);
      const uint32_t next = step(state, b);
      uint32_t i = (next * 0x9e3779b1u) >> (32 - kBits);
      while (seen[i] && uint32_t(seen[i] >> 32) != next) i = (i + 1) & kMask;
      if (!seen[i]) {
        seen[i] = uint64_t{next} << 32 | (n + 1);
        continue;
      }
      const Block other = block(uint32_t(seen[i]) - 1);
      if (std::memcmp(other.c, b.c, 6) == 0) continue;
      pairs.push_back({other, b});
      state = next;
      break;
    }
  }
  std::vector<std::string> keys;
  if (pairs.size() != size_t(stages)) return keys;
  for (uint32_t pick = 0; pick < (1u << stages); ++pick) {
    std::string key = "c";
    for (int stage = 0; stage < stages; ++stage) {
      const Block& b = (pick >> stage & 1) ? pairs[stage].second : pairs[stage].first;
      key.append(b.c, 6);
    }
    keys.push_back(key);
  }
  return keys;
}

// A page defining `keys` (those at a multiple of 7 singular), then
// referencing every key once, the first first: probes of the key table per
// definition and lookup, and the alpha of every reference.
struct ProbeRun {
  double probes_per_key = 0;
  std::vector<int> alphas;
};

ProbeRun ProbeKeys(const std::vector<std::string>& keys) {
  std::vector<Event> ev = {S("FixedPage", {{"Width", "816"}, {"Height", "1056"}}),
                           S("FixedPage.Resources"), S("ResourceDictionary")};
  for (size_t i = 0; i < keys.size(); ++i) {
    ev.push_back(S("MatrixTransform",
                   {{"x:Key", keys[i]}, {"Matrix", i % 7 ? "1,0,0,1,0,0" : "0,0,0,0,0,0"}}));
    ev.push_back(E("MatrixTransform"));
  }
  ev.push_back(E("ResourceDictionary"));
  ev.push_back(E("FixedPage.Resources"));
  for (const std::string& k : keys) {
    ev.push_back(S("Canvas", {{"Opacity", "0.5"}, {"RenderTransform", "{StaticResource " + k + "}"}}));
    ev.push_back(E("Canvas"));
  }
  ev.push_back(E("FixedPage"));
  const uint64_t before = ResourceTableProbes();
  Outcome out = Convert(ev);
  ProbeRun run;
  run.probes_per_key = double(ResourceTableProbes() - before) / double(2 * keys.size());
  EXPECT_EQ(out.result, 1);
  run.alphas = out.alphas;
  return run;
}

// Keys built to collide under the unkeyed hash cost what plain keys cost:
// a few slots examined per definition and per lookup (counting the table's
// growth), not a walk of every key defined before.
TEST(BoundedResources, KeysCollidingUnderAnUnkeyedHashCostAFewProbesEach) {
  const std::vector<std::string> crafted = CollidingKeys(11);
  ASSERT_EQ(crafted.size(), 2048u);
  for (const std::string& k : crafted)
    ASSERT_EQ(Fnv1a(2166136261u, k), Fnv1a(2166136261u, crafted[0])) << k;
  std::vector<std::string> plain;
  for (size_t i = 0; i < crafted.size(); ++i) plain.push_back("k" + std::to_string(i));
  std::vector<int> expected;
  for (size_t i = 0; i < crafted.size(); ++i) expected.push_back(i % 7 ? 127 : 255);
  const std::pair<const std::vector<std::string>*, const char*> cases[] = {{&crafted, "crafted"},
                                                                           {&plain, "plain"}};
  for (const auto& [keys, name] : cases) {
    const ProbeRun run = ProbeKeys(*keys);
    EXPECT_EQ(run.alphas, expected) << name;
    EXPECT_LE(run.probes_per_key, 4.0) << name;
    RecordProperty(std::string(name) + "_probes_per_key", std::to_string(run.probes_per_key));
  }
}

}  // namespace
