// Attribute value parsing: the number scanner behind every list of numbers in
// XPS markup (Matrix, Points, Viewbox, StrokeDashArray ...), its two decimal
// converters, the bounded string copies and the two-digit hexadecimal reader
// of colour texts. Nothing here allocates or depends on the C locale.
#include "base/base.h"

namespace {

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
    ParseShortDecimal(text, static_cast<uint16_t>(length), out);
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

}  // namespace

void ParseShortDecimal(const char* text, uint16_t length, float* out) {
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

void ParseLongDecimal(const char* text, uint16_t length, float* out) {
  ConvertLongDecimal(text, length, out);
}

namespace {

constexpr float kPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f};

// Character classes of the number scanner, one table lookup each.
enum : uint8_t { kClassBlank = 1, kClassSeparator = 2, kClassToken = 4 };

constexpr auto kCharacterClasses = [] {
  struct Table {
    uint8_t c[256];
  } t{};
  for (const char* b = " \t\r\n"; *b; ++b) t.c[static_cast<uint8_t>(*b)] = kClassBlank | kClassSeparator;
  t.c[static_cast<uint8_t>(',')] = kClassSeparator;
  for (const char* k = "0123456789+-.eE"; *k; ++k) t.c[static_cast<uint8_t>(*k)] = kClassToken;
  return t;
}();

inline uint8_t ClassOf(char c) { return kCharacterClasses.c[static_cast<uint8_t>(c)]; }

// The general scan: exponents, long tokens, signs inside a token. p is past
// the blanks (and *cursor already there).
[[gnu::noinline]] int ParseGeneralNumber(const char* p, const char** cursor, float* out) {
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

// Accumulates the decimal digits from q on into *a (wrapping as 10 * a + d
// does), two at a time; the first character that is not a digit, whose code
// minus '0' is left in *stop.
[[gnu::always_inline]] inline const char* AccumulateDigits(const char* q, uint32_t* a, uint32_t* stop) {
  uint32_t v = *a;
  uint32_t d0, d1;
  for (;;) {
    d0 = static_cast<uint32_t>(static_cast<uint8_t>(q[0])) - '0';
    if (d0 > 9) break;
    d1 = static_cast<uint32_t>(static_cast<uint8_t>(q[1])) - '0';  // q[0] is no NUL
    if (d1 > 9) {
      v = 10u * v + d0;
      ++q;
      d0 = d1;
      break;
    }
    v = 100u * v + 10u * d0 + d1;
    q += 2;
  }
  *a = v;
  *stop = d0;
  return q;
}

// ParseNextNumber's body. The common short token ([sign] digits [. digits],
// at most eight characters besides the sign) is read in one pass with
// ParseShortDecimal's arithmetic: within nine characters the digits fit an
// int32 exactly, so converting the signed whole and dividing by the power of
// ten of the fraction digits (1 for none) gives its very bits. A longer one
// goes to the long converter; anything else takes the general scan.
[[gnu::always_inline]] inline int ScanNumber(const char** cursor, float* out) {
  if (!cursor || !*cursor) return 0;
  const char* p = *cursor;
  while (ClassOf(*p) & kClassBlank) ++p;
  const char* q = p;
  const bool negative = *q == '-';
  q += negative || *q == '+';
  const char* digits = q;
  uint32_t a = 0, stop;
  q = AccumulateDigits(q, &a, &stop);
  const char* fraction = q;
  if (stop == static_cast<uint32_t>('.' - '0')) {
    fraction = ++q;
    q = AccumulateDigits(q, &a, &stop);
  }
  float v;
  if (ClassOf(static_cast<char>(stop + '0')) & kClassToken) {
    *cursor = p;
    return ParseGeneralNumber(p, cursor, out);
  }
  if (q - digits > 8) {
    // A long plain token: the general scan would find it whole, without an
    // exponent, and hand it to the long converter, which takes all of it; it
    // goes there directly. (The general scan refuses a token longer than its
    // 16-bit length count.)
    if (q - p > 0xFFFF) {
      *cursor = p;
      return ParseGeneralNumber(p, cursor, out);
    }
    ConvertLongDecimal(p, static_cast<uint16_t>(q - p), &v);
  } else {
    const int32_t whole = static_cast<int32_t>(a);
    v = static_cast<float>(negative ? -whole : whole) / kPowersOfTen[q - fraction];
  }
  while (ClassOf(*q) & kClassSeparator) ++q;
  *out = v;
  *cursor = *q ? q : nullptr;
  return 1;
}

}  // namespace

int ParseNextNumber(const char** cursor, float* out) { return ScanNumber(cursor, out); }

char* CopyStringPadded(char* destination, const char* source, uint32_t n) {
  uint32_t i = 0;
  for (; i < n && source[i]; ++i) destination[i] = source[i];
  for (; i < n; ++i) destination[i] = 0;
  return destination;
}

uint16_t* CopyWideStringPadded(uint16_t* destination, const uint16_t* source, uint32_t n) {
  uint32_t i = 0;
  for (; i < n && source[i]; ++i) destination[i] = source[i];
  for (; i < n; ++i) destination[i] = 0;
  return destination;
}

namespace {

// Hexadecimal digit values; 0xFF for any other character.
constexpr auto kHexDigitValues = [] {
  struct Table {
    uint8_t v[256];
  } t{};
  for (int c = 0; c < 256; ++c) t.v[c] = 0xFF;
  for (int c = '0'; c <= '9'; ++c) t.v[c] = static_cast<uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t.v[c] = static_cast<uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t.v[c] = static_cast<uint8_t>(c - 'A' + 10);
  return t;
}();

}  // namespace

uint32_t ParseHexByte(const char* text) {
  const uint32_t high = kHexDigitValues.v[static_cast<uint8_t>(text[0])];
  if (high > 15) return 0;
  const uint32_t low = kHexDigitValues.v[static_cast<uint8_t>(text[1])];
  if (low > 15) return 0;
  return high * 16 + low;
}

int ReadNextListNumber(const char** cursor, float* out) {
  const char* before = *cursor;
  if (!ScanNumber(cursor, out)) return 0;
  return *cursor != before;
}

int ReadNextNumbers(const char** cursor, float* out, int n) {
  for (int i = 0; i < n; ++i)
    if (!ScanNumber(cursor, &out[i])) return 0;
  return 1;
}

int ReadNumbers(const char* value, float* out, int n) {
  const char* cursor = value;
  return ReadNextNumbers(&cursor, out, n);
}
