// Helpers of the glyph tests: UTF-16 attribute values and a page run through
// the exports with the fake glyph engine (fake_glyph_engine.h) that returns
// the record-15 bitmaps it produced.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/context.h"
#include "fake_glyph_engine.h"
#include "fake_host.h"
#include "paint_support.h"
#include "spdl_decode.h"
#include "text/text.h"

namespace glyphtest {

using namespace fakeglyph;

using painttest::Attributes;
using painttest::End;
using painttest::Start;
using testhost::Event;

// UTF-16 value for XPSReadAtt (host byte order, two zero bytes at the end:
// the std::string carries one, c_str() the other).
inline std::string Utf16(const std::u16string& s) {
  std::string bytes;
  for (char16_t c : s) {
    uint16_t u = c;
    char b[2];
    std::memcpy(b, &u, 2);
    bytes.append(b, 2);
  }
  bytes.push_back('\0');
  return bytes;
}

// ---------------------------------------------------------------------------
// A page run.

struct Bitmap15 {
  int top, rows, left, width;
  std::vector<uint32_t> words;
  int Glyph() const { return words.empty() ? -1 : int(words[0] >> 16); }
};

struct GlyphPage {
  int ok = 0;
  bool valid = true;
  std::string error;
  std::vector<std::string> lines;  // painttest::Describe of every record
  std::vector<Bitmap15> bitmaps;
  std::vector<std::vector<uint8_t>> chunks;
};

// One Glyphs element (fill black, the fake TrueType font, em 100, origin
// (10, 100)) with the attributes given added or overriding.
inline std::vector<Event> GlyphsElement(Attributes extra, std::vector<Event> inner = {}) {
  Attributes a = {{"Fill", "#FF000000"},
                  {"FontUri", "font.ttf"},
                  {"FontRenderingEmSize", "100"},
                  {"OriginX", "10"},
                  {"OriginY", "100"}};
  for (auto& [name, value] : extra) {
    bool replaced = false;
    for (auto& [n, v] : a)
      if (n == name) {
        v = value;
        replaced = true;
      }
    if (!replaced) a.push_back({name, value});
  }
  std::vector<Event> events = {Start("Glyphs", a)};
  events.insert(events.end(), inner.begin(), inner.end());
  events.push_back(End("Glyphs"));
  return events;
}

inline GlyphPage RunGlyphPage(const std::vector<Event>& content, testhost::FakeHost* host,
                              const FontEngineTable* engines = &kFakeEngines) {
  GlyphPage result;
  ConversionContext* ctx = host->Open();
  if (!ctx) return result;
  ctx->FontEngines = engines;
  std::vector<Event> events = {
      Start("FixedPage",
            {{"xmlns", "http://schemas.microsoft.com/xps/2005/06"}, {"Width", "200"}, {"Height", "200"}})};
  events.insert(events.end(), content.begin(), content.end());
  events.push_back(End("FixedPage"));
  result.ok = painttest::SetPixelDevice(ctx) && testhost::Feed(ctx, events);
  XPS2SPDLClose(ctx);
  painttest::PageResult read;
  painttest::ReadPages(*host, &read);
  result.valid = read.valid;
  result.error = read.error;
  result.lines = read.lines;
  result.chunks = read.chunks;
  for (const spdl::Record& r : read.records) {
    if (r.opcode != 15 || r.length < 16) continue;
    Bitmap15 b;
    b.top = painttest::I16(r.payload);
    b.rows = painttest::I16(r.payload + 2);
    b.left = painttest::I16(r.payload + 4);
    b.width = painttest::I16(r.payload + 6);
    b.words.resize((r.length - 16) / 4);
    if (!b.words.empty()) std::memcpy(b.words.data(), r.payload + 8, b.words.size() * 4);
    result.bitmaps.push_back(b);
  }
  return result;
}

inline GlyphPage RunGlyphs(const std::vector<Event>& content,
                           std::vector<uint8_t> font = TrueTypeFont()) {
  testhost::FakeHost host;
  host.fonts["font.ttf"] = std::move(font);
  return RunGlyphPage(content, &host);
}

}  // namespace glyphtest
