// Spy element handlers for the dispatcher tests: every handler logs its call
// ("start Canvas", "attr Canvas Opacity=0.5", "end Canvas"); the start of id 0
// fails as in the built-in table. The ResourceDictionary start and end install
// the recording and normal (or prefixed) sets as the page handlers do, and a
// spy dictionary logs what the recording set hands it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "api/context.h"
#include "conversion_test.h"
#include "fake_host.h"
#include "markup/markup.h"

namespace markupspy {

inline std::vector<std::string> trace;
inline std::string fail_at;          // a trace line whose handler returns 0
inline bool dictionary_present = true;
inline int unwinds = 0;

inline int Log(std::string line) {
  bool fail = line == fail_at;
  trace.push_back(std::move(line));
  return fail ? 0 : 1;
}

inline std::string AttributeText(uint16_t attribute, const char* value) {
  std::string name = attribute < kAttributeIdCount ? kAttributeNameTable[attribute] : "?";
  return name + "=" + value;
}

template <uint16_t Id>
int SpyStart(ConversionContext* ctx) {
  int ok = Log(std::string("start ") + kElementNameTable[Id]);
  if (Id == kElementDummy) return 0;
  if (Id == kElementResourceDictionary)  // modes 0-4 always install
    (void)SetDispatchMode(ctx->NamespacePrefixCount ? DISPATCH_PREFIXED_RECORD_RESOURCE
                                              : DISPATCH_RECORD_RESOURCE,
                    ctx);
  return ok;
}

template <uint16_t Id>
int SpyAttribute(uint16_t attribute, const char* value, ConversionContext*) {
  return Log(std::string("attr ") + kElementNameTable[Id] + " " + AttributeText(attribute, value));
}

template <uint16_t Id>
int SpyEnd(ConversionContext* ctx) {
  int ok = Log(std::string("end ") + kElementNameTable[Id]);
  if (ok && Id == kElementResourceDictionary)
    (void)SetDispatchMode(ctx->NamespacePrefixCount ? DISPATCH_PREFIXED : DISPATCH_NORMAL, ctx);
  return ok;
}

inline int DictionaryBeginEntry(ResourceDictionary*, ConversionContext*) { return Log("rd begin"); }
inline int DictionaryEndEntry(ResourceDictionary*) { return Log("rd close"); }
inline int DictionarySetKey(ResourceDictionary*, const char* key, ConversionContext*) {
  return Log(std::string("rd key ") + key);
}
inline int DictionaryStart(ResourceDictionary*, uint16_t element, ConversionContext*) {
  return Log(std::string("rd start ") + kElementNameTable[element]);
}
inline int DictionaryEnd(ResourceDictionary*, uint16_t element, ConversionContext*) {
  return Log(std::string("rd end ") + kElementNameTable[element]);
}
inline int DictionaryAttribute(ResourceDictionary*, uint16_t element, uint16_t attribute,
                               const char* value, ConversionContext*) {
  return Log(std::string("rd attr ") + kElementNameTable[element] + " " +
             AttributeText(attribute, value));
}

inline ResourceDictionary dictionary = {
    .Data = nullptr,
    .Destroy = nullptr,
    .BeginEntry = DictionaryBeginEntry,
    .EndEntry = DictionaryEndEntry,
    .SetKey = DictionarySetKey,
    .RecordElementStart = DictionaryStart,
    .RecordElementEnd = DictionaryEnd,
    .RecordAttribute = DictionaryAttribute,
};

inline ResourceDictionary* CurrentDictionary(ConversionContext*) {
  return dictionary_present ? &dictionary : nullptr;
}

template <size_t... I>
constexpr ElementHandlerTable MakeTable(std::index_sequence<I...>) {
  return {{{SpyStart<I>, SpyAttribute<I>, SpyEnd<I>}...}, CurrentDictionary};
}

inline const ElementHandlerTable table = MakeTable(std::make_index_sequence<kElementIdCount>{});

inline int CountUnwinds(ConversionContext* ctx) {
  ++unwinds;
  ctx->ElementStackDepth = 0;
  return 1;
}

// Opens a conversion whose handlers are the spies; closes it and checks the
// ledger at the end.
class SpyTest : public testhost::ConversionTest {
 protected:
  void SetUp() override {
    trace.clear();
    fail_at.clear();
    dictionary_present = true;
    unwinds = 0;
    ConversionTest::SetUp();
    ASSERT_NE(ctx, nullptr);
    ctx->HandlerTable = &table;
    ctx->Operations.UnwindElementStack = CountUnwinds;
  }
  void TearDown() override {
    if (ctx) {
      EXPECT_EQ(XPS2SPDLClose(ctx), 1);
      ctx = nullptr;  // closed here, with its result checked
    }
    ConversionTest::TearDown();
  }
  int Start(const char* name) { return XPSStartElem(name, ctx); }
  int Att(const char* name, const char* value) { return XPSReadAtt(name, value, ctx); }
  int End(const char* name) { return XPSEndElem(name, ctx); }
  int EndCurrent() { return XPSEndCurElem(ctx); }
  int Feed(const std::vector<testhost::Event>& events) { return testhost::Feed(ctx, events); }

};

inline constexpr char kXpsNs[] = "http://schemas.microsoft.com/xps/2005/06";
inline constexpr char kMcNs[] = "http://schemas.openxmlformats.org/markup-compatibility/2006";
inline constexpr char kKeyNs[] = "http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key";

}  // namespace markupspy
