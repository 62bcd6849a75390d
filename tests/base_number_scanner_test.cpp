// The number scanner against the scanner it replaced (kept here, unchanged
// but for its names): every generated text must give the same result, the
// same value bits and the same end position, read alone and as a list.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/base.h"

namespace {
namespace previous {

void ShortDecimal(const char* text, uint16_t length, float* out);

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The long converter; 0 when the token is malformed (no value written).
int ConvertLongDecimal(const char* text, uint16_t length, float* out) {
  uint32_t i = 0;
  double sign = 1.0;
  if (i < length && (text[i] == '-' || text[i] == '+')) {
    if (text[i] == '-') sign = -1.0;
    ++i;
  }
  double whole = 0.0;
  while (i < length && IsDigit(text[i])) whole = 10.0 * whole + (text[i++] - '0');
  double fraction = 0.0;
  if (i < length && text[i] == '.') {
    ++i;
    if (length - i >= 10) {
      // Digits past the first few hundred change nothing; taking them all
      // would overflow f and underflow scale (infinity times zero).
      constexpr uint32_t kFractionDigitLimit = 300;
      double f = 0.0, scale = 1.0;
      for (uint32_t used = 0; i < length && IsDigit(text[i]); ++i) {
        if (used++ >= kFractionDigitLimit) continue;
        f = 10.0 * f + (text[i] - '0');
        scale *= 0.1;
      }
      fraction = f * scale;
    } else {
      uint32_t g = 0;
      double value = 0.0;
      int read = 0;
      while (i < length && read < 9 && IsDigit(text[i])) {
        g = 10u * g + static_cast<uint32_t>(text[i++] - '0');
        ++read;
      }
      value = g;
      for (int k = 0; k < read; ++k) value *= 0.1;
      fraction = value;
    }
  }
  if (i < length && text[i] != ' ' && !IsDigit(text[i])) return 0;
  *out = static_cast<float>(sign * (whole + fraction));
  return 1;
}

// Mantissa or whole token: short converter for up to 8 characters (9 with a
// leading sign), else the long one. 0 for a malformed long token.
int ConvertDecimal(const char* text, uint32_t length, float* out) {
  if (length <= 8 || (length == 9 && (text[0] == '+' || text[0] == '-'))) {
    ShortDecimal(text, static_cast<uint16_t>(length), out);
    return 1;
  }
  return ConvertLongDecimal(text, static_cast<uint16_t>(length), out);
}

// An exponent's whole part, with the short converter's reading of characters
// (each counts as its code minus '0'). The count saturates: beyond about 90
// steps of ten every float has reached 0 or an infinity anyway, and an
// unbounded count would overflow.
int32_t ReadExponentCount(const char* text, uint32_t length) {
  constexpr int64_t kLimit = 1 << 20;
  uint32_t i = 0;
  int64_t sign = 1;
  if (i < length && (text[i] == '-' || text[i] == '+')) {
    if (text[i] == '-') sign = -1;
    ++i;
  }
  int64_t a = 0;
  for (; i < length && text[i] != '.'; ++i) {
    a = 10 * a + (text[i] - '0');
    if (a > kLimit) a = kLimit;
    if (a < -kLimit) a = -kLimit;
  }
  // A fractional part is dropped: the loop below counts whole steps only, and a
  // fractional count would never reach zero.
  return static_cast<int32_t>(sign * a);
}

void ShortDecimal(const char* text, uint16_t length, float* out) {
  uint32_t i = 0;
  int32_t sign = 1;
  if (i < length && (text[i] == '-' || text[i] == '+')) {
    if (text[i] == '-') sign = -1;
    ++i;
  }
  // Unsigned accumulation wraps instead of overflowing on a caller's over-long
  // token; within nine characters the value is exact.
  uint32_t a = 0;
  for (; i < length && text[i] != '.'; ++i)
    a = 10u * a + static_cast<uint32_t>(static_cast<int32_t>(text[i]) - '0');
  if (i < length) {
    ++i;  // the '.'
    float divisor = 1.0f;
    for (; i < length; ++i) {
      a = 10u * a + static_cast<uint32_t>(static_cast<int32_t>(text[i]) - '0');
      divisor *= 10.0f;
    }
    *out = static_cast<float>(static_cast<int64_t>(static_cast<int32_t>(a)) * sign) / divisor;
    return;
  }
  *out = static_cast<float>(static_cast<int64_t>(static_cast<int32_t>(a)) * sign);
}

constexpr float kPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f};

inline bool IsTokenCharacter(char c) {
  return IsDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

int NextNumber(const char** cursor, float* out) {
  if (!cursor || !*cursor) return 0;
  const char* p = *cursor;
  while (IsAttributeBlank(*p)) ++p;
  *cursor = p;

  // Fast path for the common short token ([sign] digits [. digits], at most
  // eight characters besides the sign): one pass, the same arithmetic as
  // ShortDecimal. Anything else takes the general scan below.
  {
    const char* q = p;
    int32_t sign = 1;
    if (*q == '-' || *q == '+') sign = *q++ == '-' ? -1 : 1;
    uint32_t a = 0;
    while (IsDigit(*q)) a = 10u * a + static_cast<uint32_t>(*q++ - '0');
    uint32_t fraction_digits = 0;
    if (*q == '.') {
      ++q;
      while (IsDigit(*q)) {
        a = 10u * a + static_cast<uint32_t>(*q++ - '0');
        ++fraction_digits;
      }
    }
    size_t n = static_cast<size_t>(q - p);
    bool signed_token = p[0] == '-' || p[0] == '+';
    if ((n <= 8 || (n == 9 && signed_token)) && !IsTokenCharacter(*q)) {
      float v = static_cast<float>(static_cast<int64_t>(static_cast<int32_t>(a)) * sign);
      if (fraction_digits) v = v / kPowersOfTen[fraction_digits];
      q = SkipAttributeSeparators(q);
      *out = v;
      *cursor = *q ? q : nullptr;
      return 1;
    }
  }

  // Token: digits, signs anywhere, at most one '.' and one exponent mark.
  uint32_t n = 0;
  int32_t exponent_at = -1;
  bool has_point = false;
  bool mantissa_has_digit = false;
  bool mantissa_nonzero = false;
  for (;; ++n) {
    char c = p[n];
    if (IsDigit(c)) {
      if (exponent_at < 0) {
        mantissa_has_digit = true;
        if (c != '0') mantissa_nonzero = true;
      }
    } else if (c == '+' || c == '-') {
    } else if (c == '.') {
      if (has_point) return 0;
      has_point = true;
    } else if (c == 'e' || c == 'E') {
      if (exponent_at >= 0) return 0;
      exponent_at = static_cast<int32_t>(n);
    } else {
      break;
    }
    // A token longer than its 16-bit length count would be misread.
    if (n >= 0xFFFF) return 0;
  }

  float v = 0.0f;
  if (exponent_at >= 0) {
    uint32_t mantissa_length = static_cast<uint32_t>(exponent_at);
    int32_t e = ReadExponentCount(p + mantissa_length + 1, n - mantissa_length - 1);
    if (!mantissa_has_digit) {
      v = e != 0 ? 1.0f : 0.0f;  // "e3" is 1000; "e0" keeps the empty mantissa's 0
    } else if (!mantissa_nonzero) {
      v = 0.0f;  // "0e3" is zero, whatever the exponent
    } else if (!ConvertDecimal(p, mantissa_length, &v)) {
      return 0;
    }
    // Single-precision steps of ten; stops early once nothing can change
    // (0 and the infinities stay what they are).
    for (; e < 0 && v != 0.0f && !__builtin_isinf(v); ++e) v = v / 10.0f;
    for (; e > 0 && v != 0.0f && !__builtin_isinf(v); --e) v = v * 10.0f;
  } else if (!ConvertDecimal(p, n, &v)) {
    return 0;
  }

  const char* q = SkipAttributeSeparators(p + n);
  *out = v;
  *cursor = *q ? q : nullptr;
  return 1;
}


int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint32_t HexByte(const char* text) {
  int high = HexDigitValue(text[0]);
  if (high < 0) return 0;
  int low = HexDigitValue(text[1]);
  if (low < 0) return 0;
  return static_cast<uint32_t>(high * 16 + low);
}

}  // namespace previous

struct Step {
  int ok;
  uint32_t bits;
  std::ptrdiff_t end;  // offset of the cursor afterwards; -1 for null
};

uint32_t Bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

Step Run(int (*scan)(const char**, float*), const char* text, const char** cursor) {
  float v = -12345.0f;  // untouched on failure: both sides must leave it
  Step s;
  s.ok = scan(cursor, &v);
  s.bits = Bits(v);
  s.end = *cursor ? *cursor - text : -1;
  return s;
}

// Reads the whole text as a list, number after number, with both scanners
// and with each of the list readers; any difference fails with the text.
void ExpectSameAsPrevious(const std::string& text) {
  const char* t = text.c_str();
  const char* a = t;
  const char* b = t;
  for (int i = 0; i < 64; ++i) {
    Step x = Run(previous::NextNumber, t, &a);
    Step y = Run(ParseNextNumber, t, &b);
    ASSERT_EQ(x.ok, y.ok) << "text \"" << text << "\" number " << i;
    ASSERT_EQ(x.bits, y.bits) << "text \"" << text << "\" number " << i;
    ASSERT_EQ(x.end, y.end) << "text \"" << text << "\" number " << i;
    if (!x.ok || !a) break;
  }
  // ReadNextListNumber: the previous scanner plus its no-progress check.
  a = b = t;
  for (int i = 0; i < 64; ++i) {
    const char* before = a;
    float u = 0.0f, w = 0.0f;
    int x = previous::NextNumber(&a, &u) && a != before;
    int y = ReadNextListNumber(&b, &w);
    ASSERT_EQ(x, y) << "text \"" << text << "\"";
    ASSERT_EQ(Bits(u), Bits(w)) << "text \"" << text << "\"";
    ASSERT_EQ(a, b) << "text \"" << text << "\"";
    if (!x || !a) break;
  }
  // ReadNextNumbers and ReadNumbers: the first three numbers.
  float u[3] = {7.0f, 7.0f, 7.0f}, w[3] = {7.0f, 7.0f, 7.0f};
  a = b = t;
  int x = 1;
  for (int i = 0; i < 3 && x; ++i) x = previous::NextNumber(&a, &u[i]);
  ASSERT_EQ(x, ReadNextNumbers(&b, w, 3)) << "text \"" << text << "\"";
  ASSERT_EQ(a, b) << "text \"" << text << "\"";
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Bits(u[i]), Bits(w[i])) << "text \"" << text << "\"";
  float r[3] = {7.0f, 7.0f, 7.0f};
  ASSERT_EQ(x, ReadNumbers(t, r, 3)) << "text \"" << text << "\"";
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Bits(u[i]), Bits(r[i])) << "text \"" << text << "\"";
}

TEST(HexByteTest, EveryPairOfCharactersAsBefore) {
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; ++b) {
      const char text[3] = {static_cast<char>(a), static_cast<char>(b), 0};
      ASSERT_EQ(ParseHexByte(text), previous::HexByte(text)) << a << " " << b;
    }
}

TEST(NumberScannerTest, NullCursorsAsBefore) {
  float v = 3.0f;
  EXPECT_EQ(ParseNextNumber(nullptr, &v), 0);
  const char* none = nullptr;
  EXPECT_EQ(ParseNextNumber(&none, &v), 0);
  EXPECT_EQ(ReadNextNumbers(&none, &v, 1), 0);
  EXPECT_EQ(ReadNextNumbers(&none, &v, 0), 1);
  EXPECT_EQ(v, 3.0f);
}

// Every text of up to four characters over the characters that matter, and
// the same behind a sign, a blank and in front of a separator.
TEST(NumberScannerTest, EveryShortTextAsBefore) {
  const char kAlphabet[] = "0159+-.eE ,\tx\xff";
  const int k = static_cast<int>(sizeof kAlphabet - 1);
  std::string s;
  for (int length = 0; length <= 4; ++length) {
    int count = 1;
    for (int i = 0; i < length; ++i) count *= k;
    for (int code = 0; code < count; ++code) {
      s.clear();
      for (int i = 0, c = code; i < length; ++i, c /= k) s += kAlphabet[c % k];
      ExpectSameAsPrevious(s);
      if (length <= 3) {
        ExpectSameAsPrevious("-" + s + "9");
        ExpectSameAsPrevious(" 12" + s + ",3");
      }
    }
  }
}

// Numbers as markup writes them and as a careless or hostile writer might:
// signs, points and exponent marks in any place, long and short digit runs
// around the short scanner's eight-character limit, huge and tiny values.
TEST(NumberScannerTest, GeneratedTextsAsBefore) {
  std::mt19937 rng(24);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  auto digits = [&](int n) {
    std::string d;
    for (int i = 0; i < n; ++i) d += static_cast<char>('0' + pick(10));
    return d;
  };
  const char* const kBlanks[] = {"", " ", "  ", "\t", "\r\n", ", ", ",", ",,", " , "};
  const char* const kSigns[] = {"", "", "-", "+", "--", "+-"};
  const char* const kJunk[] = {"", "", "", "x", ".", "e", "-", "+", "E5", "..", "\xc3\xa9", "M"};
  for (int round = 0; round < 15000; ++round) {
    std::string s;
    const int numbers = 1 + pick(4);
    for (int n = 0; n < numbers; ++n) {
      s += kBlanks[pick(9)];
      s += kSigns[pick(6)];
      int whole = pick(5) == 0 ? pick(40) : pick(10);
      if (pick(50) == 0) whole = 300 + pick(200);
      s += digits(whole);
      if (pick(2)) {
        s += '.';
        int fraction = pick(6) == 0 ? pick(40) : pick(10);
        if (pick(50) == 0) fraction = 300 + pick(200);
        s += digits(fraction);
      }
      if (pick(4) == 0) {
        s += pick(2) ? 'e' : 'E';
        s += kSigns[pick(6)];
        s += digits(pick(4) == 0 ? pick(14) : pick(3));
        if (pick(8) == 0) s += "." + digits(pick(3));
      }
      s += kJunk[pick(12)];
    }
    s += kBlanks[pick(9)];
    ExpectSameAsPrevious(s);
  }
  // Random characters of the scanner's alphabet and a few others.
  const char kAny[] = "0123456789000+-..eE  ,\t\n\rx#\x80";
  for (int round = 0; round < 15000; ++round) {
    std::string s;
    for (int i = pick(24); i > 0; --i) s += kAny[pick(static_cast<int>(sizeof kAny - 1))];
    ExpectSameAsPrevious(s);
  }
}

// Values whose rounding the short path decides: every eight-character
// integer and fraction near float steps, and every fraction length.
TEST(NumberScannerTest, RoundingEdgesAsBefore) {
  const char* const kTexts[] = {
      "16777217", "16777216", "16777219", "-16777217", "+16777217", "99999999", "-99999999",
      "9999999.9", "0.0000001", "0.00000001", "-0.0000001", "1234567.8", "-1234567.8",
      "1.2345678", "0.1", "0.3", "0.7", "33554433", "67108863", "0", "-0", "+0", "-0.0",
      "0.", ".", "-.", "+.", "-", "+", "00000000", "000000001", "-00000000"};
  for (const char* t : kTexts) {
    ExpectSameAsPrevious(t);
    ExpectSameAsPrevious(std::string(t) + "e1");
    ExpectSameAsPrevious(std::string(t) + "1");
    ExpectSameAsPrevious(std::string(" ") + t + ", " + t);
  }
  std::mt19937 rng(7);
  for (int round = 0; round < 8000; ++round) {
    std::string s = std::to_string(rng() % 100000000u);
    size_t point = rng() % (s.size() + 1);
    s.insert(point, ".");
    if (s.size() > 8) s.erase(rng() % s.size(), 1);
    ExpectSameAsPrevious(s);
    ExpectSameAsPrevious("-" + s);
  }
}

TEST(NumberScannerTest, OverLongTokensAsBefore) {
  ExpectSameAsPrevious(std::string(0xFFFF, '1'));
  ExpectSameAsPrevious(std::string(0x10000, '1'));
  ExpectSameAsPrevious(std::string(0x10001, '2') + ",3");
  ExpectSameAsPrevious("0." + std::string(70000, '0') + "1");
  ExpectSameAsPrevious(std::string(60000, '9') + "e-99999");
}

}  // namespace
