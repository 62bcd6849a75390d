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

inline bool IsTokenCharacter(char c) {
  return IsDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

}  // namespace

int ParseNextNumber(const char** cursor, float* out) {
  if (!cursor || !*cursor) return 0;
  const char* p = *cursor;
  while (IsAttributeBlank(*p)) ++p;
  *cursor = p;

  // Fast path for the common short token ([sign] digits [. digits], at most
  // eight characters besides the sign): one pass, the same arithmetic as
  // ParseShortDecimal. Anything else takes the general scan below.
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

static int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint32_t ParseHexByte(const char* text) {
  int high = HexDigitValue(text[0]);
  if (high < 0) return 0;
  int low = HexDigitValue(text[1]);
  if (low < 0) return 0;
  return static_cast<uint32_t>(high * 16 + low);
}

int ReadNextListNumber(const char** cursor, float* out) {
  const char* before = *cursor;
  if (!ParseNextNumber(cursor, out)) return 0;
  return *cursor != before;
}

int ReadNextNumbers(const char** cursor, float* out, int n) {
  for (int i = 0; i < n; ++i)
    if (!ParseNextNumber(cursor, &out[i])) return 0;
  return 1;
}

int ReadNumbers(const char* value, float* out, int n) {
  const char* cursor = value;
  return ReadNextNumbers(&cursor, out, n);
}
