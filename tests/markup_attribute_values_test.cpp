// Attribute value parsing: the number scanner, its converters, the padded
// copies and the hexadecimal byte reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "markup/markup.h"

namespace {

// Checks the number parser of the markup code mostly through tables that give the text, the
// expected result and where the cursor ends. ParseNextNumber reads one number at the cursor, moves
// past it and its separators, and sets the cursor to null at the end of the text, so ReadList can
// loop until then. Short and long tokens have separate converters, and a run over random tokens
// holds the parser to the same bits as these give. The remaining tests call the converters, the
// padded copies and the hexadecimal reader directly.
constexpr const char* kEnd = nullptr;  // the cursor is null afterwards

struct NumberCase {
  const char* text;
  int ok;
  // Not compared for a case that is expected to fail.
  float value;        // when ok
  const char* rest;   // the cursor afterwards (kEnd: null); on failure, after the blanks
  const char* why;
};

const float kInf = INFINITY;

// Some rows fix results that are not plain decimal reading. In "-1234-678" the inner '-' counts as
// 45 - 48 = -3, so 1234 becomes 12340 - 3 = 12337 and the last digits make it 12337678, negated.
// The long converter refuses such a token instead.
const NumberCase kNumbers[] = {
    {"12.5", 1, 12.5f, kEnd, "short token with a point"},
    {"  5", 1, 5.0f, kEnd, "leading blanks are skipped"},
    {"\t\r\n7", 1, 7.0f, kEnd, "tab, CR and LF are blanks"},
    {"1, 2", 1, 1.0f, "2", "comma and blank after the token are consumed"},
    {"1,,,2", 1, 1.0f, "2", "all separators after a token are consumed"},
    {",5", 1, 0.0f, "5", "empty token before a comma is 0"},
    {"x", 1, 0.0f, "x", "empty token on another character: 0, cursor stays"},
    {"", 1, 0.0f, kEnd, "empty text: 0 and the list ends"},
    {"1x", 1, 1.0f, "x", "another ending character is not consumed"},
    {"-3", 1, -3.0f, kEnd, "sign"},
    {"+3", 1, 3.0f, kEnd, "plus sign"},
    {".5", 1, 0.5f, kEnd, "no integer part"},
    {"5.", 1, 5.0f, kEnd, "point at the end"},
    {"1.5e2", 1, 150.0f, kEnd, "exponent multiplies by ten per step"},
    {"1E2", 1, 100.0f, kEnd, "capital exponent mark"},
    {"1e-2", 1, 1.0f / 10.0f / 10.0f, kEnd, "negative exponent divides in single precision"},
    {"e2", 1, 100.0f, kEnd, "empty mantissa counts as 1"},
    {"e3", 1, 1000.0f, kEnd, "empty mantissa counts as 1"},
    {"0e3", 1, 0.0f, kEnd, "zero mantissa stays zero"},
    {"0.00e3", 1, 0.0f, kEnd, "all-zero digits are zero"},
    {"3e0", 1, 3.0f, kEnd, "exponent 0 leaves the value"},
    {"e0", 1, 0.0f, kEnd, "empty mantissa, exponent 0: the empty mantissa's 0"},
    {"e", 1, 0.0f, kEnd, "an exponent mark alone is 0"},
    {"-e-0", 1, 0.0f, kEnd, "signs only, exponent 0"},
    {"1e400", 1, kInf, kEnd, "beyond single precision: infinity, still 1"},
    {"1e99999999999", 1, kInf, kEnd, "huge exponent ends quickly"},
    {"1e-99999999999", 1, 0.0f, kEnd, "huge negative exponent ends quickly at 0"},
    {"1e2.5", 1, 100.0f, kEnd, "fractional exponent counts its whole part"},
    {"1.2.3", 0, 0.0f, "1.2.3", "a second point fails"},
    {"  1e2e3", 0, 0.0f, "1e2e3", "a second exponent fails, blanks already skipped"},
    {"-12345678", 1, -12345678.0f, kEnd, "sign and eight digits: short converter"},
    {"-1234-678", 1, -12337678.0f, kEnd, "short converter takes '-' as code minus '0'"},
    {"12345-78", 1, 12344778.0f, kEnd, "eight characters: short converter"},
    {"123456789", 1, 123456789.0f, kEnd, "nine digits: long converter"},
    {"1234567-9", 0, 0.0f, "1234567-9", "malformed long token fails the number"},
    {"123456789+", 0, 0.0f, "123456789+", "malformed long token fails the number"},
    {"0.1234567890123", 1, 0.1234567890123f, kEnd, "long fraction loop"},
    {"-1234567.25", 1, -1234567.25f, kEnd, "long converter with a short fraction"},
    {"123456789.", 1, 123456789.0f, kEnd, "long token ending in a point"},
    {"12345678901e-2", 1, 123456789.01f, kEnd, "long mantissa then exponent"},
    {"1234567890123456789012345678901234567890e-30", 1, kInf, kEnd,
     "the mantissa is a float before the exponent applies"},
};

TEST(ParseNextNumber, Table) {
  for (const NumberCase& c : kNumbers) {
    SCOPED_TRACE(std::string(c.text) + ": " + c.why);
    const char* cursor = c.text;
    // No row expects -99, so a successful call that wrote nothing is noticed.
    float v = -99.0f;
    EXPECT_EQ(ParseNextNumber(&cursor, &v), c.ok);
    if (c.ok) {
      if (std::isinf(c.value))
        EXPECT_TRUE(std::isinf(v) && v > 0);
      else
        EXPECT_FLOAT_EQ(v, c.value);
    }
    if (c.rest == kEnd) {
      EXPECT_EQ(cursor, nullptr);
    } else {
      ASSERT_NE(cursor, nullptr);
      EXPECT_STREQ(cursor, c.rest);
    }
  }
}

TEST(ParseNextNumber, ExactSinglePrecisionSteps) {
  // The exponent is applied as single-precision steps, not as a power of ten.
  const char* cursor = "3e-5";
  float v = 0;
  ASSERT_EQ(ParseNextNumber(&cursor, &v), 1);
  float expected = 3.0f;
  // Each division rounds to single precision, so five of them need not give the same bits as the
  // literal 3e-5; the comparison below is exact.
  for (int i = 0; i < 5; ++i) expected = expected / 10.0f;
  EXPECT_EQ(v, expected);
  cursor = "-0e3";
  ASSERT_EQ(ParseNextNumber(&cursor, &v), 1);
  // Negative zero compares equal to zero, so this does not tell which sign the result has.
  EXPECT_EQ(v, 0.0f);
}

// Short tokens take a one-pass path; it must agree bit for bit with the
// short converter, and longer tokens with the long one.
TEST(ParseNextNumber, AgreesWithTheConvertersOnRandomTokens) {
  // The fixed seed gives the same 20000 tokens on each run, so a failure can be repeated.
  uint32_t seed = 7;
  // The comma operator steps the generator and then returns the upper 16 bits, which vary better
  // than the low ones.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  for (int i = 0; i < 20000; ++i) {
    std::string token;
    uint32_t kind = next() % 3;
    if (kind == 1) token += '-';
    if (kind == 2) token += '+';
    uint32_t length = 1 + next() % 12;
    // The position can be up to length + 1, and from length on it matches no character, so some
    // tokens have no point. The point takes the place of a digit and does not lengthen the token.
    uint32_t point = next() % (length + 2);
    for (uint32_t k = 0; k < length; ++k) token += k == point ? '.' : char('0' + next() % 10);
    float expected = -1.0f;
    uint16_t n = static_cast<uint16_t>(token.size());
    // The limit for the short converter is eight characters, with a leading sign not counted:
    // "-12345678" is short and "123456789" is long.
    if (n <= 8 || (n == 9 && kind != 0))
      ParseShortDecimal(token.c_str(), n, &expected);
    else
      ParseLongDecimal(token.c_str(), n, &expected);
    // Both separators must be consumed, so the cursor has to stop on the "1" in either case.
    std::string text = token + (i % 2 ? " 1" : ",1");
    const char* cursor = text.c_str();
    float v;
    ASSERT_EQ(ParseNextNumber(&cursor, &v), 1) << token;
    // Comparing the bytes also tells 0 from negative zero, which == would treat as equal.
    EXPECT_EQ(std::memcmp(&v, &expected, sizeof v), 0) << token << " " << v << " " << expected;
    ASSERT_NE(cursor, nullptr);
    EXPECT_STREQ(cursor, "1");
  }
}

std::vector<float> ReadList(const char* text, int* calls_ok) {
  std::vector<float> values;
  const char* cursor = text;
  float v;
  *calls_ok = 1;
  while (cursor) {
    // On a text such as "x" the parser succeeds with 0 and leaves the cursor in place; without
    // this comparison the loop would not end.
    const char* before = cursor;
    if (!ParseNextNumber(&cursor, &v)) {
      *calls_ok = 0;
      break;
    }
    values.push_back(v);
    if (cursor == before) break;  // no progress
  }
  return values;
}

TEST(ParseNextNumber, Lists) {
  struct ListCase {
    const char* text;
    std::vector<float> values;
    int ok;
    const char* why;
  };
  // In the last row the 1 read before the malformed token is kept, and the 5 after it is not
  // reached.
  const ListCase cases[] = {
      {"1, 2 ,3", {1, 2, 3}, 1, "comma plus blank and blank plus comma"},
      {"1,,,2", {1, 2}, 1, "commas collapse"},
      {"1 0 0 1 96.5 -48", {1, 0, 0, 1, 96.5f, -48}, 1, "a Matrix value"},
      {"0,0 10,0 10,10 ", {0, 0, 10, 0, 10, 10}, 1, "trailing blank ends the list"},
      {"1 2.3.4 5", {1}, 0, "a malformed token stops the list"},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.why);
    int ok;
    std::vector<float> got = ReadList(c.text, &ok);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(got, c.values);
  }
}

// Hostile digit runs: a fraction of hundreds of digits stays a number below
// one (its digits past double precision add nothing), and a mantissa that is
// already infinite ends its exponent steps at once, whatever their count.
TEST(ParseNextNumber, OverlongDigitRuns) {
  // However many threes follow the point, the value must stay at one third in single precision.
  for (size_t digits : {200u, 320u, 400u, 5000u}) {
    std::string text = "0." + std::string(digits, '3');
    const char* cursor = text.c_str();
    float v = -1.0f;
    ASSERT_EQ(ParseNextNumber(&cursor, &v), 1) << digits;
    EXPECT_FLOAT_EQ(v, 1.0f / 3.0f) << digits;
  }
  // A 1 with 400 zeros is beyond double precision too, whose largest value is about 1.8e308, so
  // the result is negative infinity despite the fraction.
  std::string big = "-1" + std::string(400, '0') + ".25";
  const char* cursor = big.c_str();
  float v = 0.0f;
  ASSERT_EQ(ParseNextNumber(&cursor, &v), 1);
  EXPECT_TRUE(std::isinf(v) && v < 0) << v;

  std::string list;
  // A 1 with 45 zeros is beyond single precision, so the mantissa is infinite before its exponent
  // applies. Taking the steps in full would mean about 10^11 divisions over the 1000 numbers.
  for (int i = 0; i < 1000; ++i) list += "1" + std::string(45, '0') + "e-99999999 ";
  cursor = list.c_str();
  int count = 0;
  // The blank after the last number is consumed as well, which sets the cursor to null and ends
  // the loop.
  while (cursor) {
    ASSERT_EQ(ParseNextNumber(&cursor, &v), 1);
    ASSERT_TRUE(std::isinf(v)) << count;
    ++count;
  }
  EXPECT_EQ(count, 1000);
}

TEST(ParseNextNumber, NullCursorAndOverlongToken) {
  // The 7 must survive both calls: a null cursor fails without writing a value.
  float v = 7.0f;
  EXPECT_EQ(ParseNextNumber(nullptr, &v), 0);
  const char* cursor = nullptr;
  EXPECT_EQ(ParseNextNumber(&cursor, &v), 0);
  EXPECT_EQ(v, 7.0f);
  // A token longer than a 16-bit length count fails instead of being misread.
  std::string digits(70000, '1');
  cursor = digits.c_str();
  EXPECT_EQ(ParseNextNumber(&cursor, &v), 0);
  // At 65002 characters the token still fits a 16-bit length, whose largest value is 65535, and
  // the leading zeros leave 12.
  std::string fits(65000, '0');
  fits += "12";
  cursor = fits.c_str();
  EXPECT_EQ(ParseNextNumber(&cursor, &v), 1);
  EXPECT_FLOAT_EQ(v, 12.0f);
}

TEST(DecimalConverters, DirectCalls) {
  float v = -1.0f;
  ParseShortDecimal("12.5", 4, &v);
  EXPECT_EQ(v, 12.5f);
  ParseShortDecimal("-0.25xx", 5, &v);  // the length bounds the read
  EXPECT_EQ(v, -0.25f);
  ParseShortDecimal("", 0, &v);
  EXPECT_EQ(v, 0.0f);
  ParseLongDecimal("1234567890.5", 12, &v);
  EXPECT_FLOAT_EQ(v, 1234567890.5f);
  // Set to a value that the token could not give, so an unwanted write would show.
  v = 42.0f;
  ParseLongDecimal("12345678x9", 10, &v);
  EXPECT_EQ(v, 42.0f) << "a malformed token writes no value";
  ParseLongDecimal("1234567890 ", 11, &v);
  EXPECT_FLOAT_EQ(v, 1234567890.0f) << "a blank ends the digits";
}

TEST(PaddedCopies, ZeroTheRestOrLeaveNoTerminator) {
  char out[8];
  std::memset(out, 'z', sizeof out);
  // Of the five places two take the letters and three are zeroed; the three after them keep their
  // 'z'.
  EXPECT_EQ(CopyStringPadded(out, "ab", 5), out);
  EXPECT_EQ(std::memcmp(out, "ab\0\0\0zzz", 8), 0);
  std::memset(out, 'z', sizeof out);
  // The source is longer than the count, so four characters are copied and no terminator is added.
  CopyStringPadded(out, "abcdef", 4);
  EXPECT_EQ(std::memcmp(out, "abcdzzzz", 8), 0);
  // A count of 0 writes nothing; the 'a' is left from the copy before.
  CopyStringPadded(out, "abc", 0);
  EXPECT_EQ(out[0], 'a');

  const uint16_t source[] = {0x48, 0x20AC, 0};
  uint16_t wide[6];
  for (uint16_t& w : wide) w = 0xFFFF;
  // The count is in 16-bit units and not bytes, so five units are written and the sixth stays
  // 0xFFFF.
  EXPECT_EQ(CopyWideStringPadded(wide, source, 5), wide);
  const uint16_t expected[] = {0x48, 0x20AC, 0, 0, 0, 0xFFFF};
  EXPECT_EQ(std::memcmp(wide, expected, sizeof wide), 0);
  for (uint16_t& w : wide) w = 0xFFFF;
  CopyWideStringPadded(wide, source, 1);
  EXPECT_EQ(wide[0], 0x48);
  EXPECT_EQ(wide[1], 0xFFFF);
}

TEST(ParseHexByte, Table) {
  struct HexCase {
    const char* text;
    uint32_t value;
  };
  // Two hexadecimal digits are needed and anything after them is ignored: "9Bxx" is 9 * 16 + 11 =
  // 155. Bad or short text gives 0, the same as "00", so the result alone does not show a failure.
  const HexCase cases[] = {{"7F", 127}, {"ff", 255}, {"00", 0}, {"a0", 160}, {"9Bxx", 155},
                           {"g0", 0},   {"0g", 0},   {"", 0},   {"A", 0},    {"-1", 0}};
  for (const HexCase& c : cases) EXPECT_EQ(ParseHexByte(c.text), c.value) << c.text;
}

}  // namespace
