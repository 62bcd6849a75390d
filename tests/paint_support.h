// Helpers of the paint tests: a conversion at 96 dpi with placement mode 12
// and the printable area equal to the page (XPS units are device pixels), a
// FixedPage run through the exports and the fake host, and a test-side
// reading of the records it produced.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fake_host.h"
#include "spdl_decode.h"

namespace painttest {

using testhost::Event;
using Attributes = std::vector<std::pair<std::string, std::string>>;

inline Event Start(const std::string& name, Attributes attributes = {}) {
  return Event{Event::kStart, name, std::move(attributes)};
}
inline Event End(const std::string& name) { return Event{Event::kEnd, name, {}}; }

// A Path element with its attributes and nothing inside.
inline std::vector<Event> PathElement(Attributes attributes) {
  return {Start("Path", std::move(attributes)), End("Path")};
}

inline void Append(std::vector<Event>* to, const std::vector<Event>& more) {
  to->insert(to->end(), more.begin(), more.end());
}

// 200 x 200 pixels at 96 dpi (52917 thousandths of a millimetre), RGB device.
inline constexpr uint32_t kPageThousandthsMm = 52917;

inline int SetPixelDevice(ConversionContext* ctx, uint32_t color_mode = 0) {
  const uint32_t s = kPageThousandthsMm;
  return XpsSetPageDevice(ctx, 0, 0, s, s, 0, 0, s, s, 96, 96, 0, 12, 0, 100, s, s, 0, color_mode,
                          8);
}

inline uint16_t U16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline int16_t I16(const uint8_t* p) { return static_cast<int16_t>(U16(p)); }

// One line per record: "COLOR 3 255 0 0", "RECT 10 11 10 20" (y0 rows x0 x1),
// "SHAPE" for other shapes, "GROUP", "REPLACE_GROUP", "END 127".
inline std::string Describe(const spdl::Record& r) {
  const uint8_t* p = r.payload;
  size_t n = r.length - 8;
  std::string s;
  auto add = [&](int v) { s += " " + std::to_string(v); };
  switch (r.opcode) {
    case 10: {
      s = "COLOR";
      spdl::ColorRecord color;
      if (!spdl::DecodeColor(r, &color)) return s + " ?";
      add(color.code);
      for (uint16_t v : color.values) add(v);
      return s;
    }
    case 40:
      s = "RECT";
      if (n >= 8) {
        add(I16(p));
        add(U16(p + 2));
        add(I16(p + 4));
        add(I16(p + 6));
      }
      return s;
    case 20: return "SPAN_LIST";
    case 30: return "ROW_SPANS";
    case 90: return "POLYGONS";
    case 108: return "GROUP";
    case 109: return "REPLACE_GROUP";
    case 110:
      s = "END";
      if (n >= 2) add(U16(p));
      return s;
    default:
      return spdl::OpcodeName(r.opcode) ? spdl::OpcodeName(r.opcode) : "?";
  }
}

struct PageResult {
  int ok = 0;                       // every export returned 1
  int pages = 0;                    // page-end calls
  bool valid = true;                // the validator accepted every page
  std::string error;
  std::vector<spdl::Record> records;  // of the first page, in order
  std::vector<std::string> lines;     // Describe() of each
  std::vector<std::vector<uint8_t>> chunks;
  std::vector<testhost::LoaderCall> loads;  // the host loaders' calls, in order
};

// Reads what the host received: the page count, every page validated, the
// first page's chunks and records.
inline void ReadPages(const testhost::FakeHost& host, PageResult* result) {
  result->pages = static_cast<int>(host.pages.size());
  for (const testhost::Page& page : host.pages) {
    std::string error;
    if (!spdl::ValidatePage(page.chunks, &error)) {
      result->valid = false;
      result->error = error;
    }
  }
  if (!host.pages.empty()) {
    result->chunks = host.pages[0].chunks;
    for (const auto& chunk : result->chunks) {
      std::vector<spdl::Record> records;
      std::string error;
      if (!spdl::ParseRecords(chunk.data(), chunk.size(), &records, &error)) {
        result->valid = false;
        result->error = error;
      }
      for (const spdl::Record& r : records) {
        result->records.push_back(r);
        result->lines.push_back(Describe(r));
      }
    }
  }
}

// Feeds one FixedPage (200 x 200) holding `content` through the exports,
// closes the conversion and reads back the first page. `setup` may give the
// host its fonts, profiles and images first.
inline PageResult RunPage(const std::vector<Event>& content, uint32_t color_mode = 0,
                          const std::function<void(testhost::FakeHost&)>& setup = {}) {
  PageResult result;
  testhost::FakeHost host;
  if (setup) setup(host);
  ConversionContext* ctx = host.Open();
  if (!ctx) return result;
  std::vector<Event> events = {Start("FixedPage", {{"xmlns", "http://schemas.microsoft.com/xps/2005/06"},
                                                   {"Width", "200"},
                                                   {"Height", "200"}})};
  Append(&events, content);
  events.push_back(End("FixedPage"));
  result.ok = SetPixelDevice(ctx, color_mode) && testhost::Feed(ctx, events);
  XPS2SPDLClose(ctx);
  result.loads = host.loader_calls;
  ReadPages(host, &result);
  return result;
}

// Runs of two or more shape records (a stroke's pieces) become one "SHAPES"
// line, so a test can check where a stroke stands without fixing its pieces.
inline std::vector<std::string> CollapseShapeRuns(const std::vector<std::string>& lines) {
  auto is_shape = [](const std::string& l) {
    return l.rfind("RECT", 0) == 0 || l == "ROW_SPANS" || l == "SPAN_LIST" || l == "POLYGONS";
  };
  std::vector<std::string> out;
  for (size_t i = 0; i < lines.size();) {
    size_t j = i;
    while (j < lines.size() && is_shape(lines[j])) ++j;
    if (j - i >= 2) {
      out.push_back("SHAPES");
      i = j;
    } else {
      out.push_back(lines[i++]);
    }
  }
  return out;
}

inline std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// Fixture whose tear-down checks the ledger: nothing outstanding, no errors.
class LedgerTest : public ::testing::Test {
 protected:
  void SetUp() override { testhost::ResetLedger(); }
  void TearDown() override {
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u);
    EXPECT_TRUE(testhost::Ledger().errors.empty())
        << (testhost::Ledger().errors.empty() ? "" : testhost::Ledger().errors.front());
  }
};

}  // namespace painttest
