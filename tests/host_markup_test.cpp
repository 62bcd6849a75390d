// The host's XML event driver: event order, names with prefixes, xmlns as
// attributes, UTF-16 UnicodeString, and where a refused or malformed event is.
#include <gtest/gtest.h>

#include <cstring>

#include "host/markup_events.h"
#include "host_fixtures.h"

using hostfixtures::RecordingSink;
using xpshost::MarkupFailure;

namespace {

bool Feed(const std::string& xml, RecordingSink* sink, MarkupFailure* failure) {
  return xpshost::FeedMarkup(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(),
                             sink->Sink(), failure);
}

TEST(HostMarkup, EventsArriveInDocumentOrderWithPrefixesAndDeclarations) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
      "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" Width=\"816\" "
      "Height=\"1056\">\n"
      "  <mc:AlternateContent><mc:Choice Requires=\"x\"/></mc:AlternateContent>\n"
      "  text that is ignored <!-- and a comment -->\n"
      "  <Path Fill=\"#FF000000\" Data=\"M 0,0 L 1,1 &amp; &#x41;\"/>\n"
      "</FixedPage>\n";
  RecordingSink sink;
  MarkupFailure failure;
  ASSERT_TRUE(Feed(xml, &sink, &failure)) << failure.Describe();
  const std::vector<std::string> expected = {
      "start:FixedPage",
      "att:xmlns=http://schemas.microsoft.com/xps/2005/06",
      "att:xmlns:mc=http://schemas.openxmlformats.org/markup-compatibility/2006",
      "att:Width=816",
      "att:Height=1056",
      "start:mc:AlternateContent",
      "start:mc:Choice",
      "att:Requires=x",
      "end:mc:Choice",
      "end:mc:AlternateContent",
      "start:Path",
      "att:Fill=#FF000000",
      "att:Data=M 0,0 L 1,1 & A",
      "end:Path",
      "end:FixedPage",
  };
  EXPECT_EQ(sink.events, expected);
}

TEST(HostMarkup, UnicodeStringOfGlyphsIsPassedAsUtf16) {
  const std::string xml =
      "<FixedPage><Glyphs UnicodeString=\"A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\" "
      "FontUri=\"f.ttf\"/><x:Glyphs xmlns:x=\"u\" UnicodeString=\"b\"/>"
      "<Path UnicodeString=\"A\"/></FixedPage>";
  RecordingSink sink;
  MarkupFailure failure;
  ASSERT_TRUE(Feed(xml, &sink, &failure)) << failure.Describe();
  ASSERT_GE(sink.events.size(), 9u);
  EXPECT_EQ(sink.events[2], "att:UnicodeString=0041 00e9 4e2d d83d de00 ");
  EXPECT_EQ(sink.events[3], "att:FontUri=f.ttf");
  EXPECT_EQ(sink.events[7], "att:UnicodeString=0062 ") << "a prefixed Glyphs too";
  EXPECT_EQ(sink.events[10], "att:UnicodeString=A") << "only Glyphs values are converted";
  const std::vector<uint16_t> empty = xpshost::Utf8ToUtf16("");
  EXPECT_EQ(empty, std::vector<uint16_t>{0});
}

TEST(HostMarkup, ARefusedEventStopsTheFeedAndNamesElementAndLine) {
  const std::string xml =
      "<FixedPage Width=\"1\">\n"
      "  <Canvas>\n"
      "    <Path\n"
      "      Data=\"M 0,0\" Fill=\"#F00\"/>\n"
      "  </Canvas>\n"
      "</FixedPage>\n";
  struct Case { size_t refuse_at; const char* describe; size_t events; };
  const Case cases[] = {
      {1, "line 1: element FixedPage refused (XPSStartElem)", 1},
      {6, "line 3: attribute Fill of element Path refused (XPSReadAtt)", 6},
      {7, "line 4: end of element Path refused (XPSEndElem)", 7},
      {8, "line 5: end of element Canvas refused (XPSEndElem)", 8},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    sink.refuse_at = c.refuse_at;
    MarkupFailure failure;
    EXPECT_FALSE(Feed(xml, &sink, &failure));
    EXPECT_EQ(failure.kind, MarkupFailure::kRefused);
    EXPECT_EQ(failure.Describe(), c.describe);
    EXPECT_EQ(sink.events.size(), c.events) << "nothing follows a refused event";
  }
}

TEST(HostMarkup, MalformedMarkupIsReportedWithItsLine) {
  struct Case { const char* xml; unsigned long line; const char* why; };
  const Case cases[] = {
      {"<FixedPage>\n<Path>\n</FixedPage>", 3, "mismatched end tag"},
      {"<FixedPage>\n<Path Data=\"a\" Data=\"b\"/>\n</FixedPage>", 2, "duplicate attribute"},
      {"<FixedPage>\n", 2, "truncated part"},
      {"", 1, "empty part"},
      {"<!DOCTYPE p [<!ENTITY a \"aaaa\">]>\n<p>&a;</p>", 1, "document type refused"},
      {"<FixedPage>\n\n<Path Fill=\"&undefined;\"/></FixedPage>", 3, "unknown entity"},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    MarkupFailure failure;
    EXPECT_FALSE(Feed(c.xml, &sink, &failure)) << c.why;
    EXPECT_EQ(failure.kind, MarkupFailure::kMalformed) << c.why;
    EXPECT_EQ(failure.line, c.line) << c.why;
    EXPECT_NE(failure.Describe().find("malformed XML"), std::string::npos) << c.why;
  }
}

TEST(HostMarkup, Utf16PartsAreRead) {
  // "<a b="c"/>" in UTF-16 LE with its byte-order mark.
  const char text[] = "<a b=\"c\"/>";
  std::string xml = "\xFF\xFE";
  for (const char* p = text; *p; ++p) {
    xml.push_back(*p);
    xml.push_back('\0');
  }
  RecordingSink sink;
  MarkupFailure failure;
  ASSERT_TRUE(Feed(xml, &sink, &failure)) << failure.Describe();
  EXPECT_EQ(sink.events, (std::vector<std::string>{"start:a", "att:b=c", "end:a"}));
}

}  // namespace
