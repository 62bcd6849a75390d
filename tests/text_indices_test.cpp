// ParseGlyphIndices: the fields of each entry, one table of cases, and the
// number conversion under a host locale with a decimal comma.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>
#include <vector>

#include "text/text.h"

namespace {

std::vector<GlyphIndexEntry> Parse(const char* text) {
  std::vector<GlyphIndexEntry> e(CountGlyphIndexEntries(text), {-1.0f, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(ParseGlyphIndices(text, e.data(), e.size()), 1);
  return e;
}

// "index advance present u v cluster-units cluster-glyphs" per entry.
std::string Text(const std::vector<GlyphIndexEntry>& entries) {
  std::string s;
  char buf[160];
  for (const GlyphIndexEntry& e : entries) {
    std::snprintf(buf, sizeof buf, "[%g %g %d %g %g %d %d]", e.GlyphIndex, e.Advance,
                  e.AdvancePresent, e.UOffset, e.VOffset, e.ClusterCodeUnits, e.ClusterGlyphs);
    s += buf;
  }
  return s;
}

struct Case {
  const char* text;
  const char* expected;
  const char* why;
};

const Case kCases[] = {
    {"12;;,50", "[12 0 0 0 0 0 0][-1 0 0 0 0 0 0][-1 50 1 0 0 0 0]", "three entries"},
    {"12,;5", "[12 0 1 0 0 0 0][5 0 0 0 0 0 0]", "empty advance field is present"},
    {"12,,5", "[12 0 0 5 0 0 0]", "second comma: no advance, uOffset"},
    {"1,2,3,4", "[1 2 1 3 4 0 0]", "all four fields"},
    {"(2:1)7", "[7 0 0 0 0 2 1]", "cluster prefix"},
    {"(3)", "[-1 0 0 0 0 3 0]", "cluster without glyph count or index"},
    {"(1.9:2.9)4", "[4 0 0 0 0 1 2]", "cluster counts are truncated"},
    {"{7}", "[7 0 0 0 0 0 0]", "braces: '{' skipped, '}' inside a field"},
    {"7;}8", "[7 0 0 0 0 0 0][-1 0 0 0 0 0 0]", "'}' at an entry's start ends the parse"},
    {":)5", "[5 0 0 0 0 0 0]", "stray ':' and ')' are skipped"},
    {"5,1e2,-1.5e1,+.5", "[5 100 1 -15 0.5 0 0]", "exponent and sign"},
    {" \t7", "[7 0 0 0 0 0 0]", "leading blanks"},
    {"0x10", "[16 0 0 0 0 0 0]", "hexadecimal as strtod"},
    {"7abc,3", "[7 3 1 0 0 0 0]", "conversion stops at the first unusable character"},
    {"inf,nan", "[inf nan 1 0 0 0 0]", "inf and nan"},
    {"1e999,-1e999", "[inf -inf 1 0 0 0 0]", "out of range saturates"},
    {"1,2,3,4,5,6;9", "[1 2 1 3 4 0 0][9 0 0 0 0 0 0]", "extra fields up to ';' are skipped"},
    {"", "[-1 0 0 0 0 0 0]", "empty text: one default entry"},
    {"(", "[-1 0 0 0 0 0 0]", "an open prefix at the end"},
};

TEST(GlyphIndicesTest, Fields) {
  for (const Case& c : kCases) EXPECT_EQ(Text(Parse(c.text)), c.expected) << c.why;
}

TEST(GlyphIndicesTest, NumbersIgnoreTheHostLocale) {
  const char* names[] = {"de_DE.UTF-8", "de_DE", "fr_FR.UTF-8", "nl_NL.UTF-8"};
  const char* set = nullptr;
  for (const char* n : names)
    if ((set = std::setlocale(LC_NUMERIC, n))) break;
  if (!set) GTEST_SKIP() << "no locale with a decimal comma installed";
  const std::string text = Text(Parse("1.5,2.25"));
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(text, "[1.5 2.25 1 0 0 0 0]");
}

}  // namespace
