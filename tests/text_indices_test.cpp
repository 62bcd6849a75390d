// ParseGlyphIndices: the fields of each entry, one table of cases, the
// number conversion under a host locale with a decimal comma, and generated
// texts through the parser and the reference it replaced, compared bit for bit.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "text/text.h"
#include "text_indices_reference.h"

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

// Pieces of Indices texts: number parts, the near-boundaries of the one-pass
// read (19 digits, 2^53, 22 decimals) and of float range, separators, junk.
const char* const kPieces[] = {
    "0", "7", "12", "100", "65535", "-", "+", ".", "5.", ".5", "-0", "+0", "-.", "+-5", "-+5",
    "e", "E", "e5", "e-3", "E+2", "e999", "e-999", "e+", "0x", "0X1f", "0x1p4", "0x.8", "-0x10",
    "inf", "-INF", "infinity", "nan", "NaN(12)", "in", "na",
    "9007199254740992", "9007199254740993", "9007199254740991.5", "900719925474099.3",
    "9999999999999999999", "10000000000000000000", "18446744073709551616",
    "1234567890123456789", "0.0000000000000000000001", "0.00000000000000000000001",
    "1.0000000000000000000000", "0.1", "0.3", "2.675", "16777217", "16777216.5",
    "340282346638528859811704183484516925440", "340282356779733661637539395458142568448",
    "340282356779733661637539395458142568447", "0.000000000000000000000000000000000000011754943",
    "0.000000000000000000000000000000000000000000001", "1e-46", "1e-400",
    ",", ",", ",", ";", ";", ";", "(", ")", ":", "(1:2)", "(3)", " ", "\t", "\n", "\v",
    "{", "}", "{}", "a", "x", "Z", "#", "\x80", "\xff", "\xb0", "_", "/",
};

std::string GeneratedIndices(std::mt19937_64& rng) {
  std::string s;
  const int pieces = static_cast<int>(rng() % 40);
  for (int i = 0; i < pieces; ++i) {
    switch (rng() % 8) {
      case 0: {  // a digit run, sometimes long or zero-led
        const int n = static_cast<int>(rng() % 8 == 0 ? rng() % 400 : rng() % 25);
        const bool zeros = rng() % 4 == 0;
        for (int k = 0; k < n; ++k) s += zeros && k < n / 2 ? '0' : static_cast<char>('0' + rng() % 10);
        break;
      }
      case 1: {  // a plausible field: [sign]digits[.digits][e[sign]digits]
        if (rng() % 3 == 0) s += "+-"[rng() % 2];
        for (int k = static_cast<int>(rng() % 8); k > 0; --k) s += static_cast<char>('0' + rng() % 10);
        if (rng() % 2) {
          s += '.';
          for (int k = static_cast<int>(rng() % 26); k > 0; --k) s += static_cast<char>('0' + rng() % 10);
        }
        if (rng() % 6 == 0) {
          s += "eE"[rng() % 2];
          if (rng() % 2) s += "+-"[rng() % 2];
          for (int k = static_cast<int>(rng() % 4); k > 0; --k) s += static_cast<char>('0' + rng() % 10);
        }
        break;
      }
      case 2:  // a long run of one character
        s.append(rng() % 300, "0.,;(:) -e"[rng() % 10]);
        break;
      case 3:  // any non-NUL byte
        s += static_cast<char>(1 + rng() % 255);
        break;
      default:
        s += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
        break;
    }
  }
  return s;
}

std::string Escaped(const std::string& s) {
  std::string out;
  char buf[8];
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

// Both parsers on one text from the caller's preset; the entries by their bits.
void ExpectAsTheReference(const std::string& text) {
  const uint64_t count = CountGlyphIndexEntries(text.c_str());
  std::vector<GlyphIndexEntry> ours(count, {-1.0f, 0, 0, 0, 0, 0, 0}), theirs = ours;
  ParseGlyphIndices(text.c_str(), ours.data(), count);
  reference_indices::ParseGlyphIndices(text.c_str(), theirs.data(), count);
  EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), count * sizeof(GlyphIndexEntry)), 0)
      << "\"" << Escaped(text) << "\"\n  ours   " << Text(ours) << "\n  theirs " << Text(theirs);
}

// The bounds of the one-pass read, as whole fields in every position. The
// quotients here round to a different float when the mantissa is taken past
// 2^53 or the power of ten past 10^22 (an inexact double).
TEST(GlyphIndicesTest, BoundsOfTheOnePassReadMatchTheReference) {
  const char* const numbers[] = {
      "9007199254740992", "9007199254740993", "9007199254740992.0", "900719925474099.3",
      "1234567890123456789", "12345678901234567890", "0000000000000000001", "00000000000000000001",
      "0.0000000000000000000001", "0.00000000000000000000001", "5.", ".5", "-.5", "+5.", "-0",
      "242366136975359.98", "7.9845235347747799", "355616564445183.97", "32758227968.000002",
      "0.00000001769839474974333", "0.00000006298392563053311", "0.000000007783205635547575",
      "16777217", "16777217.0", "-16777219", "340282356779733661637539395458142568448",
  };
  for (const char* n : numbers)
    for (const char* form : {"%s", "%s,%s", ",%s,%s,%s", "(%s:%s)%s", "%s;%s)"}) {
      char text[600];
      std::snprintf(text, sizeof text, form, n, n, n);
      ExpectAsTheReference(text);
    }
}

// Both parsers fill entries from the same preset (the caller's, or a
// sentinel that shows any field written when it should not be) and with
// the full count or fewer entries; every field is compared by its bits.
TEST(GlyphIndicesTest, GeneratedTextsMatchTheReference) {
  std::mt19937_64 rng(24);
  const GlyphIndexEntry presets[] = {{-1.0f, 0, 0, 0, 0, 0, 0},
                                     {-2.5f, 7.0f, 3, 9.0f, 11.0f, 13, 17}};
  static_assert(sizeof(GlyphIndexEntry) == 28, "no padding: entries compare by memcmp");
  int failures = 0;
  for (int t = 0; t < 20000 && failures < 5; ++t) {
    const std::string text = GeneratedIndices(rng);
    const uint64_t count = CountGlyphIndexEntries(text.c_str());
    ASSERT_EQ(count, reference_indices::CountGlyphIndexEntries(text.c_str())) << Escaped(text);
    const uint64_t used = t % 4 == 3 ? 1 + rng() % count : count;
    const GlyphIndexEntry& preset = presets[t % 2];
    std::vector<GlyphIndexEntry> ours(used, preset), theirs(used, preset);
    const int r = ParseGlyphIndices(text.c_str(), ours.data(), used);
    const int expected = reference_indices::ParseGlyphIndices(text.c_str(), theirs.data(), used);
    EXPECT_EQ(r, expected) << Escaped(text);
    if (std::memcmp(ours.data(), theirs.data(), used * sizeof(GlyphIndexEntry)) != 0) {
      ++failures;
      ADD_FAILURE() << "\"" << Escaped(text) << "\" (" << used << " entries)\n  ours   "
                    << Text(ours) << "\n  theirs " << Text(theirs);
    }
  }
}

}  // namespace
