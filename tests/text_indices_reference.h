// The Indices parser as it was before its one-pass number fast path: the
// reference the generated-text comparison runs the library's parser against.
#pragma once

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "text/text.h"

namespace reference_indices {

inline bool EndsField(char c) { return c == 0 || c == ',' || c == ';' || c == ':' || c == ')'; }

inline bool IsCBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The power of ten of a decimal number's leading digit, plus one: > 0 when
// its magnitude is at least 1. Only asked of numbers out of double range.
inline int64_t DecimalExponent(const char* p, const char* end) {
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
inline double ConvertField(const char* p, const char* end) {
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

inline float ToFloat(double v) {
  if (v > FLT_MAX) return INFINITY;
  if (v < -FLT_MAX) return -INFINITY;
  return static_cast<float>(v);
}

// Reads the field at *p into *out when it is not empty; *p moves to the
// field's end. 1 when the field was not empty.
inline int ReadField(const char** p, float* out) {
  const char* start = *p;
  const char* q = start;
  while (!EndsField(*q)) ++q;
  *p = q;
  if (q == start) return 0;
  *out = ToFloat(ConvertField(start, q));
  return 1;
}


inline uint64_t CountGlyphIndexEntries(const char* text) {
  uint64_t n = 1;
  for (const char* p = text; *p; ++p) n += *p == ';';
  return n;
}

inline int ParseGlyphIndices(const char* text, GlyphIndexEntry* entries, uint64_t count) {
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

}  // namespace reference_indices
