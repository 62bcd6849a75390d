// The Indices parser: "[(codeunits[:glyphs])][index][,advance[,uOffset[,vOffset]]]"
// entries separated by ';'. Numbers convert as strtod does in the C locale
// (leading blanks, sign, decimals, exponent, hexadecimal, inf and nan), read
// only inside their field, whatever the host process's locale.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

#include "text/text.h"

namespace {

// NUL ',' ';' ':' ')' as bits of one word (all are below 64).
constexpr uint64_t kFieldEnds = uint64_t{1} | uint64_t{1} << ',' | uint64_t{1} << ';' |
                                uint64_t{1} << ':' | uint64_t{1} << ')';
bool EndsField(char c) {
  const unsigned u = static_cast<unsigned char>(c);
  return u < 64 && (kFieldEnds >> u & 1);
}

bool IsCBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The power of ten of a decimal number's leading digit, plus one: > 0 when
// its magnitude is at least 1. Only asked of numbers out of double range.
int64_t DecimalExponent(const char* p, const char* end) {
  int64_t leading = 0;  // digits before the point, leading zeros left out
  bool nonzero = false;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    nonzero = nonzero || *p != '0';
    if (nonzero) ++leading;
  }
  if (!nonzero && p < end && *p == '.') {
    for (++p; p < end && *p == '0'; ++p) --leading;
  } else if (p < end && *p == '.') {
    ++p;
  }
  while (p < end && *p >= '0' && *p <= '9') ++p;
  int64_t exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
      if (exponent < 100000000) exponent = exponent * 10 + (*p - '0');
    if (negative) exponent = -exponent;
  }
  return leading + exponent;
}

// The value strtod gives for the longest number at the start of [p, end);
// 0 when none.
double ConvertField(const char* p, const char* end) {
  while (p < end && IsCBlank(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  double v = 0.0;
  if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    auto r = std::from_chars(p + 2, end, v, std::chars_format::hex);
    if (r.ec == std::errc::invalid_argument) v = 0.0;  // "0x" alone reads as 0
  } else if (std::from_chars(p, end, v, std::chars_format::general).ec ==
             std::errc::result_out_of_range) {
    v = DecimalExponent(p, end) > 0 ? HUGE_VAL : 0.0;  // as strtod: overflow or underflow
  }
  return negative ? -v : v;
}

float ToFloat(double v) {
  if (v > FLT_MAX) return INFINITY;
  if (v < -FLT_MAX) return -INFINITY;
  return static_cast<float>(v);
}

// The value of the non-empty field [start, end) by the general conversion.
__attribute__((noinline)) float ReadGeneralField(const char* start, const char* end) {
  return ToFloat(ConvertField(start, end));
}

// 10^0 .. 10^19, exact doubles (a double holds 10^k exactly up to k = 22).
constexpr double kExactPowersOfTen[20] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                          1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                          1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

// 0-9 for a digit, 10 or more for anything else.
unsigned DigitValue(char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0'; }

// Reads the field at *p into *out when it is not empty; *p moves to the
// field's end. 1 when the field was not empty.
//
// A field that is only [sign]digits[.digits] with at most 19 digits and a
// mantissa up to 2^53 is read in one pass: the mantissa and the power of ten
// (at most 10^19) are exact doubles, so their quotient is the
// correctly rounded value ConvertField gives. Anything else goes through it.
// Inlined at every field: the common field costs no call.
inline __attribute__((always_inline)) int ReadField(const char** p, float* out) {
  const char* start = *p;
  const char* q = start;
  bool negative = false;
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  const char* first = q;
  uint64_t mantissa = 0;
  for (unsigned d; (d = DigitValue(*q)) < 10; ++q) mantissa = mantissa * 10 + d;
  const char* point = q;
  if (*q == '.')
    for (unsigned d; (d = DigitValue(*++q)) < 10;) mantissa = mantissa * 10 + d;
  const ptrdiff_t decimals = q == point ? 0 : q - point - 1;
  const ptrdiff_t digits = (point - first) + decimals;
  if (EndsField(*q) && digits > 0 && digits <= 19 && mantissa <= (uint64_t{1} << 53)) {
    double v = static_cast<double>(mantissa);
    if (decimals) v /= kExactPowersOfTen[decimals];
    *p = q;
    *out = static_cast<float>(negative ? -v : v);  // |v| <= 2^53: in float range
    return 1;
  }
  while (!EndsField(*q)) ++q;  // sign, digits and '.' never end a field
  *p = q;
  if (q == start) return 0;
  *out = ReadGeneralField(start, q);
  return 1;
}

}  // namespace

uint64_t CountGlyphIndexEntries(const char* text) {
  // Counted in blocks of up to 255 bytes into a byte, which vectorises.
  const size_t length = std::strlen(text);
  uint64_t n = 1;
  for (size_t i = 0; i < length;) {
    const size_t block_end = i + (length - i < 255 ? length - i : 255);
    uint8_t in_block = 0;
    for (; i < block_end; ++i) in_block = static_cast<uint8_t>(in_block + (text[i] == ';'));
    n += in_block;
  }
  return n;
}

int ParseGlyphIndices(const char* text, GlyphIndexEntry* entries, uint64_t count) {
  if (!text || count == 0) return 1;
  const char* p = text;
  uint64_t index = 0, left = count;
  bool fields_done = false;  // the current entry's fields have been read
  while (*p) {
    const char c = *p;
    if (c == '}') return 1;
    if (c == ';') {
      ++p;
      ++index;
      if (--left == 0) return 1;
      fields_done = false;
      continue;
    }
    if (c == '{' || fields_done) {
      ++p;  // anything after an entry's fields, up to the next ';', is skipped
      continue;
    }
    GlyphIndexEntry* e = &entries[index];
    float v;
    if (c == '(') {
      ++p;
      if (ReadField(&p, &v)) e->ClusterCodeUnits = TruncToInt32(v);
      if (*p == ':') {
        ++p;
        if (ReadField(&p, &v)) e->ClusterGlyphs = TruncToInt32(v);
      }
      if (*p != ')') {
        fields_done = true;  // a prefix without ')' carries no fields
        continue;
      }
      ++p;
      ReadField(&p, &e->GlyphIndex);
    } else if (c == ':' || c == ')') {
      ++p;  // cannot start a field
      continue;
    } else if (c != ',') {
      ReadField(&p, &e->GlyphIndex);
    }
    if (*p == ',') {
      ++p;
      if (*p != ',') {
        e->AdvancePresent = 1;
        e->Advance = 0.0f;
        ReadField(&p, &e->Advance);
      } else {
        e->AdvancePresent = 0;
      }
      if (*p == ',') {
        ++p;
        ReadField(&p, &e->UOffset);
        if (*p == ',') {
          ++p;
          ReadField(&p, &e->VOffset);
        }
      }
    }
    fields_done = true;
    if (left == 1 && *p != ';') return 1;  // the last entry's fields end the parse
  }
  return 1;
}
