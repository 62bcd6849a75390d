// The host's XML event driver: event order, names with prefixes, xmlns as
// attributes, UTF-16 UnicodeString, and where a refused or malformed event is.
#include <gtest/gtest.h>

#include <cstring>

#include "host/markup_events.h"
#include "host/remote_dictionary.h"
#include "host_fixtures.h"

using hostfixtures::RecordingSink;
using xpshost::MarkupFailure;

namespace {

// Runs one document through the driver into a recording sink. The length is passed along, so zero
// bytes inside the text, as in UTF-16, don't end it early.
bool Feed(const std::string& xml, RecordingSink* sink, MarkupFailure* failure) {
  return xpshost::FeedMarkup(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(),
                             sink->Sink(), failure);
}

// An element's attributes follow its start event in written order, and an empty element such as
// mc:Choice still gets both start and end. Text and comments leave no event. References in values
// are resolved first: &amp; arrives as & and &#x41; as A.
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

// The sample has UTF-8 sequences of one to four bytes. The last, F0 9F 98 80, is U+1F600 and lies
// beyond 16 bits: less 0x10000 it leaves 0xF600, which splits into the surrogates d83d and de00.
TEST(HostMarkup, UnicodeStringOfGlyphsIsPassedAsUtf16) {
  const std::string xml =
      "<FixedPage><Glyphs UnicodeString=\"A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\" "
      "FontUri=\"f.ttf\"/><x:Glyphs xmlns:x=\"u\" UnicodeString=\"b\"/>"
      "<Path UnicodeString=\"A\"/></FixedPage>";
  RecordingSink sink;
  MarkupFailure failure;
  ASSERT_TRUE(Feed(xml, &sink, &failure)) << failure.Describe();
  ASSERT_GE(sink.events.size(), 9u);
  // Events count from 0: FixedPage and Glyphs start at 0 and 1, so the first value is 2. The
  // prefixed element starts at 5, and its xmlns:x takes 6 before the value at 7.
  EXPECT_EQ(sink.events[2], "att:UnicodeString=0041 00e9 4e2d d83d de00 ");
  EXPECT_EQ(sink.events[3], "att:FontUri=f.ttf");
  EXPECT_EQ(sink.events[7], "att:UnicodeString=0062 ") << "a prefixed Glyphs too";
  EXPECT_EQ(sink.events[10], "att:UnicodeString=A") << "only Glyphs values are converted";
  // An empty string still gives one zero unit, so code that reads up to the terminator finds one.
  const std::vector<uint16_t> empty = xpshost::Utf8ToUtf16("");
  EXPECT_EQ(empty, std::vector<uint16_t>{0});
}

// Refusing the n-th event must end the feed at once and make it return false, with the failure
// naming the kind of event, the element and the line.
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
    // A new sink for each case, as its recorded events decide when the refusal is due.
    RecordingSink sink;
    sink.refuse_at = c.refuse_at;
    MarkupFailure failure;
    EXPECT_FALSE(Feed(xml, &sink, &failure));
    EXPECT_EQ(failure.kind, MarkupFailure::kRefused);
    EXPECT_EQ(failure.Describe(), c.describe);
    EXPECT_EQ(sink.events.size(), c.events) << "nothing follows a refused event";
  }
}

// Here the sink isn't told to refuse anything, so each failure has to come from the parser and be
// of the other kind, kMalformed.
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
    // Only the fixed part of the message is checked; the parser's own wording stays free.
    EXPECT_NE(failure.Describe().find("malformed XML"), std::string::npos) << c.why;
  }
}

TEST(HostMarkup, Utf16PartsAreRead) {
  // "<a b="c"/>" in UTF-16 LE with its byte-order mark.
  const char text[] = "<a b=\"c\"/>";
  // With no XML declaration in the text, the byte-order mark is what tells the parser the
  // encoding.
  std::string xml = "\xFF\xFE";
  // For ASCII, a little-endian UTF-16 unit is the character followed by a zero byte. The events
  // still come out as ordinary narrow strings.
  for (const char* p = text; *p; ++p) {
    xml.push_back(*p);
    xml.push_back('\0');
  }
  RecordingSink sink;
  MarkupFailure failure;
  ASSERT_TRUE(Feed(xml, &sink, &failure)) << failure.Describe();
  EXPECT_EQ(sink.events, (std::vector<std::string>{"start:a", "att:b=c", "end:a"}));
}

// The content of the remote part appears between the start and end of the page's own
// ResourceDictionary. The root element of the part gives no start or end of its own, but its
// xmlns:x is passed on as a further attribute, so that x:Key keeps its meaning.
TEST(HostMarkup, RemoteDictionariesAreFedInPlaceWithTheirUrisMadeAbsolute) {
  const std::string page =
      "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\">\n"
      "<FixedPage.Resources><ResourceDictionary Source=\"../Res/d.dict\"/></FixedPage.Resources>\n"
      "<Path Fill=\"{StaticResource b}\"/></FixedPage>";
  const std::string dictionary =
      "<ResourceDictionary xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
      "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\">\n"
      "<ImageBrush x:Key=\"b\" ImageSource=\"img/a b.png\" Viewbox=\"0,0,1,1\"/>\n"
      "</ResourceDictionary>";
  std::string error_text;
  auto package = xpshost::Package::OpenZip(
      hostfixtures::MakeZip({{"Doc/Pages/1.fpage", page}, {"Doc/Res/d.dict", dictionary}}),
      &error_text);
  ASSERT_TRUE(package);
  RecordingSink sink;
  MarkupFailure failure;
  // The page comes from memory; the package and the page's part name serve to find ../Res/d.dict,
  // which resolves to /Doc/Res/d.dict.
  ASSERT_TRUE(xpshost::FeedPageMarkup(reinterpret_cast<const uint8_t*>(page.data()), page.size(),
                                      *package, "/Doc/Pages/1.fpage", sink.Sink(), &failure))
      << failure.Describe();
  // The image URI was relative to the dictionary's folder. Left as it was, it would be resolved
  // against /Doc/Pages like the page's own URIs, so it arrives absolute, with its space escaped as
  // %20.
  const std::vector<std::string> expected = {
      "start:FixedPage",
      "att:xmlns=http://schemas.microsoft.com/xps/2005/06",
      "start:FixedPage.Resources",
      "start:ResourceDictionary",
      "att:Source=../Res/d.dict",
      "att:xmlns:x=http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key",
      "start:ImageBrush",
      "att:x:Key=b",
      "att:ImageSource=/Doc/Res/img/a%20b.png",
      "att:Viewbox=0,0,1,1",
      "end:ImageBrush",
      "end:ResourceDictionary",
      "end:FixedPage.Resources",
      "start:Path",
      "att:Fill={StaticResource b}",
      "end:Path",
      "end:FixedPage",
  };
  EXPECT_EQ(sink.events, expected);

  // A missing or broken dictionary fails the page with the dictionary's name.
  struct Case { hostfixtures::Entries entries; const char* message; };
  const Case cases[] = {
      {{{"Doc/Pages/1.fpage", page}},
       "line 2: remote resource dictionary ../Res/d.dict: missing part /Doc/Res/d.dict"},
      {{{"Doc/Pages/1.fpage", page}, {"Doc/Res/d.dict", "<ResourceDictionary>\n<a>"}},
       "resource dictionary /Doc/Res/d.dict: line 2, column 4: malformed XML"},
  };
  for (const Case& c : cases) {
    std::string error;
    auto broken = xpshost::Package::OpenZip(hostfixtures::MakeZip(c.entries), &error);
    ASSERT_TRUE(broken) << error;
    RecordingSink s;
    EXPECT_FALSE(xpshost::FeedPageMarkup(reinterpret_cast<const uint8_t*>(page.data()),
                                         page.size(), *broken, "/Doc/Pages/1.fpage", s.Sink(),
                                         &failure));
    // The same failure object serves every case, so each failing call must replace what the one
    // before left in it.
    EXPECT_EQ(failure.Describe().rfind(c.message, 0), 0u) << failure.Describe();
  }
}

// The base is /R/D/d.dict, so relative URIs start from /R/D/ and one ../ leads to /R/.
TEST(HostMarkup, UriRewritingOfDictionaryContent) {
  struct Case { const char* name; const char* value; const char* out; };
  // Only the URI inside a value changes; keywords, numbers, the #1 fragment and even double spaces
  // stay. The percent sign in 100%.icc isn't followed by two hex digits, so it becomes %25 and a
  // later decoding gives the same name back. Plain colours, StaticResource references and path
  // data pass through unchanged.
  const Case cases[] = {
      {"FontUri", "../F/x.odttf", "/R/F/x.odttf"},
      {"FontUri", "f.ttc#1", "/R/D/f.ttc#1"},
      {"ImageSource", "/abs.png", "/abs.png"},
      {"ImageSource", "{ColorConvertedBitmap i.jpg  ../p.icc}",
       "{ColorConvertedBitmap /R/D/i.jpg  /R/p.icc}"},
      {"Color", "ContextColor c.icc 1,0.5,0.5,0.5", "ContextColor /R/D/c.icc 1,0.5,0.5,0.5"},
      {"Fill", "ContextColor  100%.icc 1,1", "ContextColor  /R/D/100%25.icc 1,1"},
      {"Fill", "#FF000000", "#FF000000"},
      {"ImageSource", "{StaticResource x}", "{StaticResource x}"},
      {"Data", "M 0,0 L 1,1", "M 0,0 L 1,1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(xpshost::MakeUrisAbsolute("/R/D/d.dict", c.name, c.value), c.out) << c.value;
}

// A refusal of the library inside a remote dictionary names the dictionary
// part and the line there, whether the dictionary was just parsed or is
// replayed from the cache; refusals around it keep naming the page's line.
TEST(HostMarkup, ARefusalInsideARemoteDictionaryNamesTheDictionaryLine) {
  const std::string page =
      "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\">\n"
      "<FixedPage.Resources><ResourceDictionary Source=\"../Res/d.dict\"/></FixedPage.Resources>\n"
      "<Canvas><Canvas.Resources><ResourceDictionary Source=\"../Res/d.dict\"/>"
      "</Canvas.Resources></Canvas>\n"
      "</FixedPage>";
  const std::string dictionary =
      "<ResourceDictionary xmlns=\"http://schemas.microsoft.com/xps/2005/06\"\n"
      " xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\">\n\n"
      "<ImageBrush x:Key=\"b\" ImageSource=\"a.png\"\n Viewbox=\"0,0,1,1\"/>\n"
      "  <MatrixTransform x:Key=\"m\">\n</MatrixTransform>\n"
      "</ResourceDictionary>";
  std::string error;
  auto package = xpshost::Package::OpenZip(
      hostfixtures::MakeZip({{"Doc/Pages/1.fpage", page}, {"Doc/Res/d.dict", dictionary}}), &error);
  ASSERT_TRUE(package) << error;
  const std::string in = "resource dictionary /Doc/Res/d.dict: ";
  // Events 6-14 are the first copy of the dictionary, 21-29 the second.
  struct Case { size_t refuse_at; std::string message; };
  const Case cases[] = {
      {5, "line 2: attribute Source of element ResourceDictionary refused"},
      {6, in + "line 1: attribute xmlns:x of element ResourceDictionary refused"},
      {7, in + "line 4: element ImageBrush refused"},
      {10, in + "line 4: attribute Viewbox of element ImageBrush refused"},
      {14, in + "line 7: end of element MatrixTransform refused"},
      {15, "line 2: end of element ResourceDictionary refused"},
      {22, in + "line 4: element ImageBrush refused"},
      {28, in + "line 6: attribute x:Key of element MatrixTransform refused"},
      {29, in + "line 7: end of element MatrixTransform refused"},
      {30, "line 3: end of element ResourceDictionary refused"},
  };
  // The expected messages are the same with and without a cache, since replaying must not lose the
  // recorded lines.
  for (bool cached : {false, true}) {
    for (const Case& c : cases) {
      RecordingSink sink;
      sink.refuse_at = c.refuse_at;
      MarkupFailure failure;
      // New for each case, so the first reference always has to parse the part and only the second
      // can be replayed; a shared cache would leave the first path untested after the first case.
      xpshost::RemoteDictionaryCache cache;
      EXPECT_FALSE(xpshost::FeedPageMarkup(reinterpret_cast<const uint8_t*>(page.data()),
                                           page.size(), *package, "/Doc/Pages/1.fpage",
                                           sink.Sink(), &failure, cached ? &cache : nullptr));
      EXPECT_EQ(failure.kind, MarkupFailure::kRefused);
      // A prefix test again: the name of the refusing call in parentheses follows the expected
      // text.
      EXPECT_EQ(failure.Describe().rfind(c.message, 0), 0u)
          << (cached ? "cached, " : "") << "event " << c.refuse_at << ": " << failure.Describe();
    }
  }
}

}  // namespace
