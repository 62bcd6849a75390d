// base/ - leaf services every other folder may use: the bounded reader for
// untrusted bytes (font tables, bytecode, charstrings, image headers,
// display-list records) and the readers of attribute-value texts.
//
// base.h is the door of base/; it includes nothing of the library. Files:
// attribute_values.cpp (the number scanner and its decimal converters, the
// padded string copies, the hex-byte reader); ByteReader is all here.
// Uses nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// A span of untrusted bytes. Every read checks the bytes left (never forming
// a pointer past the end); a read or skip that does not fit returns 0, moves
// the cursor to the end and clears ok for good, so a record's reads can be
// checked once at its end.
struct ByteReader {
  const uint8_t* p = nullptr;
  const uint8_t* end = nullptr;
  int ok = 1;

  ByteReader() = default;
  ByteReader(const void* data, size_t size)
      : p(static_cast<const uint8_t*>(data)),
        end(static_cast<const uint8_t*>(data) + (data ? size : 0)),
        ok(data != nullptr || size == 0) {}

  size_t Left() const { return static_cast<size_t>(end - p); }
  bool Has(size_t n) const { return ok && Left() >= n; }

  // Marks the reader failed; always returns 0 so callers can `return Fail();`.
  int Fail() {
    ok = 0;
    p = end;
    return 0;
  }

  uint8_t U8() {
    if (!Has(1)) return static_cast<uint8_t>(Fail());
    return *p++;
  }
  int8_t I8() { return static_cast<int8_t>(U8()); }

  uint16_t U16BE() {
    if (!Has(2)) return static_cast<uint16_t>(Fail());
    uint16_t v = static_cast<uint16_t>(p[0] << 8 | p[1]);
    p += 2;
    return v;
  }
  uint16_t U16LE() {
    if (!Has(2)) return static_cast<uint16_t>(Fail());
    uint16_t v = static_cast<uint16_t>(p[1] << 8 | p[0]);
    p += 2;
    return v;
  }
  uint32_t U24BE() {
    if (!Has(3)) return static_cast<uint32_t>(Fail());
    uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    p += 3;
    return v;
  }
  uint32_t U32BE() {
    if (!Has(4)) return static_cast<uint32_t>(Fail());
    uint32_t v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    p += 4;
    return v;
  }
  uint32_t U32LE() {
    if (!Has(4)) return static_cast<uint32_t>(Fail());
    uint32_t v = uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    p += 4;
    return v;
  }
  int16_t I16BE() { return static_cast<int16_t>(U16BE()); }
  int16_t I16LE() { return static_cast<int16_t>(U16LE()); }
  int32_t I32BE() { return static_cast<int32_t>(U32BE()); }
  int32_t I32LE() { return static_cast<int32_t>(U32LE()); }
  // Reads an n-byte big-endian unsigned value (1 <= n <= 4), as CFF offsets.
  uint32_t UVarBE(uint32_t n) {
    if (n < 1 || n > 4 || !Has(n)) return static_cast<uint32_t>(Fail());
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = v << 8 | p[i];
    p += n;
    return v;
  }
  float F32LE() {
    uint32_t bits = U32LE();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

  // Skips n bytes; 0 (and failed) when fewer are left.
  int Skip(size_t n) {
    if (!Has(n)) return Fail();
    p += n;
    return 1;
  }
  // Copies n bytes out; 0 (destination untouched) when fewer are left.
  int Read(void* out, size_t n) {
    if (!Has(n)) return Fail();
    std::memcpy(out, p, n);
    p += n;
    return 1;
  }
  // The next n bytes as a pointer, then skipped; null when fewer are left.
  const uint8_t* Take(size_t n) {
    if (!Has(n)) {
      Fail();
      return nullptr;
    }
    const uint8_t* at = p;
    p += n;
    return at;
  }

  // The bytes [offset, offset + length) of what is left, as a reader of its
  // own; a failed reader when they do not fit (this one is not touched).
  ByteReader Slice(size_t offset, size_t length) const {
    ByteReader r;
    r.p = r.end = end;
    if (!ok || offset > Left() || length > Left() - offset) {
      r.ok = 0;
      return r;
    }
    r.p = p + offset;
    r.end = p + offset + length;
    r.ok = 1;
    return r;
  }
  // Everything left from offset on.
  ByteReader From(size_t offset) const {
    return Slice(offset, offset <= Left() ? Left() - offset : 0);
  }
  // Reads at an absolute offset of this reader's remaining span without
  // moving it; 0 when out of range (this reader is not touched).
  uint16_t PeekU16BE(size_t offset) const {
    ByteReader r = Slice(offset, 2);
    return r.U16BE();
  }
  uint32_t PeekU32BE(size_t offset) const {
    ByteReader r = Slice(offset, 4);
    return r.U32BE();
  }
};

// ---------------------------------------------------------------------------
// Attribute-value texts (attribute_values.cpp). Nothing here allocates or
// depends on the C locale.

// The blanks of attribute values (space, tab, CR, LF) and the list
// separators (blanks and commas).
inline bool IsAttributeBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool IsAttributeSeparator(char c) { return IsAttributeBlank(c) || c == ','; }
// The first character at or after p that is not a separator; null stays null.
inline const char* SkipAttributeSeparators(const char* p) {
  if (!p) return p;
  while (IsAttributeSeparator(*p)) ++p;
  return p;
}

// Reads the next number of a list of numbers separated by blanks and commas.
// 0 when *cursor is null or the token is malformed; otherwise 1, the value in
// *out and *cursor moved past the token and its separators (null at the end).
[[nodiscard]] int ParseNextNumber(const char** cursor, float* out);
// ParseNextNumber that also fails when the token makes no progress (a
// character that is neither a number nor a separator).
[[nodiscard]] int ReadNextListNumber(const char** cursor, float* out);
// Reads the first n numbers of a list; 0 when one is missing or malformed.
[[nodiscard]] int ReadNumbers(const char* value, float* out, int n);
// Reads the next n numbers at *cursor, moving it (ParseNextNumber each).
[[nodiscard]] int ReadNextNumbers(const char** cursor, float* out, int n);
void ParseShortDecimal(const char* text, uint16_t length, float* out);
void ParseLongDecimal(const char* text, uint16_t length, float* out);
// Bounded copies that zero the rest of the destination (n bytes / n units);
// a source of n or more leaves no terminator.
char* CopyStringPadded(char* destination, const char* source, uint32_t n);
uint16_t* CopyWideStringPadded(uint16_t* destination, const uint16_t* source, uint32_t n);
// The value of two hexadecimal digits; 0 as soon as one is not a digit.
uint32_t ParseHexByte(const char* text);
