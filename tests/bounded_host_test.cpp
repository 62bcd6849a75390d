// Work bounds of the host: a remote dictionary referenced again and again is
// parsed once and fed as it was parsed, and the markup remote dictionaries
// feed on one page is capped, the failure naming the dictionary part and the
// page's line of the reference past the cap.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/remote_dictionary.h"
#include "host_fixtures.h"

namespace {

std::string PageReferencing(int references) {
  std::string page = "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\">\n";
  for (int i = 0; i < references; ++i)
    page += "<Canvas><Canvas.Resources><ResourceDictionary Source=\"../Res/d.dict\"/>"
            "</Canvas.Resources></Canvas>\n";
  return page + "</FixedPage>";
}

bool FeedPage(const std::string& page, const std::string& dictionary,
              xpshost::RemoteDictionaryCache* cache, hostfixtures::RecordingSink* sink,
              xpshost::MarkupFailure* failure) {
  std::string error;
  auto package = xpshost::Package::OpenZip(
      hostfixtures::MakeZip({{"Doc/Pages/1.fpage", page}, {"Doc/Res/d.dict", dictionary}}),
      &error);
  EXPECT_TRUE(package) << error;
  if (!package) return false;
  return xpshost::FeedPageMarkup(reinterpret_cast<const uint8_t*>(page.data()), page.size(),
                                 *package, "/Doc/Pages/1.fpage", sink->Sink(), failure, cache);
}

TEST(BoundedHost, ARemoteDictionaryIsParsedOnceAndFedAsParsed) {
  const std::string dictionary =
      "<ResourceDictionary xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
      "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\">\n"
      "<ImageBrush x:Key=\"b\" ImageSource=\"img/a b.png\" Viewbox=\"0,0,1,1\"/>\n"
      "<VisualBrush x:Key=\"v\"><VisualBrush.Visual><Glyphs UnicodeString=\"h\xC3\xA9llo\" "
      "FontUri=\"f.ttf\"/></VisualBrush.Visual></VisualBrush>\n"
      "</ResourceDictionary>";
  const std::string page = PageReferencing(1000);
  hostfixtures::RecordingSink fresh, shared;
  xpshost::MarkupFailure failure;
  ASSERT_TRUE(FeedPage(page, dictionary, nullptr, &fresh, &failure)) << failure.Describe();
  xpshost::RemoteDictionaryCache cache;
  ASSERT_TRUE(FeedPage(page, dictionary, &cache, &shared, &failure)) << failure.Describe();
  EXPECT_EQ(shared.events, fresh.events);
  EXPECT_EQ(cache.parts.size(), 1u);
  // The UTF-16 UnicodeString of a Glyphs in a dictionary arrives whole (it
  // used to go through the URI rewriting as text and lose all after 'h').
  EXPECT_EQ(std::count(shared.events.begin(), shared.events.end(),
                       "att:UnicodeString=0068 00e9 006c 006c 006f "),
            1000);
  EXPECT_GT(fresh.events.size(), 1000u * 12);
}

TEST(BoundedHost, RemoteDictionaryMarkupPerPageIsCapped) {
  // 1 MiB of attribute value, referenced 100 times: past the cap of 64 MiB.
  const std::string dictionary =
      "<ResourceDictionary xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
      "<PathGeometry Figures=\"M 0,0" + std::string(1 << 20, ' ') + "\"/></ResourceDictionary>";
  for (xpshost::RemoteDictionaryCache* cache :
       {static_cast<xpshost::RemoteDictionaryCache*>(nullptr),
        new xpshost::RemoteDictionaryCache}) {
    hostfixtures::RecordingSink sink;
    xpshost::MarkupFailure failure;
    EXPECT_FALSE(FeedPage(PageReferencing(100), dictionary, cache, &sink, &failure));
    // The 64th reference, on line 65 of the page, is the one past the cap.
    EXPECT_EQ(failure.Describe(),
              "line 65: remote resource dictionaries on this page exceed 64 MiB of markup at "
              "/Doc/Res/d.dict");
    uint64_t fed = 0;
    for (const std::string& e : sink.events) fed += e.size();
    EXPECT_LT(fed, xpshost::kMaxRemoteDictionaryBytesPerPage + (2u << 20));
    EXPECT_GT(fed, 60u << 20) << "the dictionary is fed until the cap";
    delete cache;
  }
}

}  // namespace
