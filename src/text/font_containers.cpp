// Font containers: the table directory of an sfnt (numTables at offset 4,
// 16-byte records from offset 12: tag, checksum, offset, length), the 'CFF '
// table of an "OTTO" font, the faces of a "ttcf" collection and the 'OS/2'
// ascender and descender. Every read goes through ByteReader: directories,
// face offsets and tables must lie inside the part.
#include <cstring>

#include "base/base.h"
#include "text/text.h"

namespace {

constexpr uint32_t Tag(const char (&t)[5]) {
  return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 |
         uint32_t(uint8_t(t[2])) << 8 | uint8_t(t[3]);
}

constexpr uint32_t kOs2Bytes = 72;  // through sTypoDescender (offset 70)

// The first directory record with the tag: 1 with its offset and length.
int FindTable(const ByteReader& font, uint32_t tag, uint32_t* offset, uint32_t* length) {
  const uint16_t tables = font.PeekU16BE(4);
  for (uint32_t i = 0; i < tables; ++i) {
    ByteReader rec = font.Slice(12 + 16 * size_t(i), 16);
    if (!rec.ok) return 0;  // the directory runs past the part
    const uint32_t t = rec.U32BE();
    rec.Skip(4);
    const uint32_t o = rec.U32BE(), n = rec.U32BE();
    if (t == tag) {
      *offset = o;
      *length = n;
      return 1;
    }
  }
  return 0;
}

}  // namespace

int FindCffTable(const uint8_t* font, uint32_t length, uint32_t* offset, uint32_t* cff_length) {
  const ByteReader r(font, length);
  uint32_t o = 0, n = 0;
  if (!FindTable(r, Tag("CFF "), &o, &n) || n == 0) return 0;
  if (!r.Slice(o, n).ok) return 0;  // a table that claims bytes past the part
  *offset = o;
  *cff_length = n;
  return 1;
}

int ExtractCollectionFace(const uint8_t* font, uint32_t length, uint32_t face, uint8_t** out,
                          ConversionContext* ctx) {
  const ByteReader r(font, length);
  const uint32_t faces = r.PeekU32BE(8);
  if (face >= faces || 12 + 4 * uint64_t(faces) > length) return 0;
  auto offset_of = [&](uint32_t i) { return r.PeekU32BE(12 + 4 * size_t(i)); };
  const uint32_t last = offset_of(faces - 1);
  if (!r.Slice(last, 6).ok) return 0;
  const uint64_t last_directory = 12 + 16 * uint64_t(r.PeekU16BE(size_t(last) + 4));
  const uint64_t shared = last + last_directory;
  const uint64_t start = offset_of(face);
  uint64_t face_length = last_directory;
  if (face + 1 < faces) {
    const uint64_t next = offset_of(face + 1);
    if (next < start) return 0;
    face_length = next - start;
  }
  if (shared > length || start > length || face_length > length - start) return 0;
  auto* copy = static_cast<uint8_t*>(HostAllocateZeroed(length, ctx));
  if (!copy) return 0;
  std::memcpy(copy, font + start, face_length);
  std::memcpy(copy + shared, font + shared, length - shared);
  *out = copy;
  return 1;
}

void ReadOs2Metrics(const uint8_t* font, uint32_t length, int16_t* ascender, int16_t* descender) {
  *ascender = *descender = 0;
  const ByteReader r(font, length);
  uint32_t o = 0, n = 0;
  if (!FindTable(r, Tag("OS/2"), &o, &n) || o == 0) return;
  const ByteReader t = r.Slice(o, kOs2Bytes);
  if (!t.ok || t.PeekU16BE(0) > 5) return;
  const auto a = static_cast<int16_t>(t.PeekU16BE(68));
  const auto d = static_cast<int16_t>(t.PeekU16BE(70));
  *ascender = a;
  *descender = d == INT16_MIN ? INT16_MAX : static_cast<int16_t>(d < 0 ? -d : d);
}
