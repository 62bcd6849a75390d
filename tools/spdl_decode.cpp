/*
 * Reads a stream of binary drawing records and turns it into checked fields, pixels or one-line
 * descriptions. ParseRecords cuts a chunk into records by their length words, and the Decode
 * functions then read one record's payload; ValidatePage and DescribeRecord are built on those.
 * Records and decoded brushes point into the caller's bytes instead of owning a copy, so the chunk
 * must outlive them. Shape decoding goes through a bounds-checked cursor and a row collector that
 * keeps the spans of every row sorted and merged. Failures return false with a message in error,
 * and outputs may then be partly filled.
 */
#include "spdl_decode.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace spdl {

// Doubles as the list of accepted opcodes: ParseRecords rejects a record for which this returns
// null. A new opcode therefore needs a name here first, and then its own cases in ValidatePage and
// DescribeRecord, which switch on the numbers.
const char* OpcodeName(uint32_t opcode) {
  switch (opcode) {
    case 10: return "COLOR";
    case 11: return "IMAGE_BRUSH";
    case 12: return "TILE_BRUSH";
    case 13: return "IMAGE_BRUSH_ALPHA";
    case 14: return "TILE_BRUSH_ALPHA";
    case 15: return "FILL_BITMAP";
    case 20: return "SPAN_LIST";
    case 30: return "ROW_SPANS";
    case 40: return "RECTANGLE";
    case 90: return "POLYGONS";
    case 108: return "BEGIN_GROUP";
    case 109: return "BEGIN_REPLACE_GROUP";
    case 110: return "END_GROUP_OPACITY";
    case 111: return "END_GROUP_IMAGE_MASK";
    case 112: return "END_GROUP_TILE_MASK";
    default: return nullptr;
  }
}

// memcpy allows any alignment; the value is read in the byte order of the host.
static uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Appends to out without clearing it, so records before a bad one stay there when this fails.
// Empty input is valid and yields no records.
bool ParseRecords(const uint8_t* bytes, size_t size, std::vector<Record>* out, std::string* error) {
  size_t at = 0;
  while (at < size) {
    // at never passes size, so the subtraction cannot wrap. For the same reason the length is
    // tested against size - at below, not by adding it to at.
    if (size - at < 8) {
      *error = "truncated record header at offset " + std::to_string(at);
      return false;
    }
    Record r;
    r.opcode = U32(bytes + at);
    r.length = U32(bytes + at + 4);
    r.offset = at;
    // The length counts the 8 header bytes, so 8 means an empty payload, and smaller values would
    // keep the loop from moving on properly. A record of length 12 at offset 0 has its 4 payload
    // bytes at 8 and the next header at 12.
    if (r.length < 8 || r.length % 4 != 0 || r.length > size - at) {
      *error = "bad record length " + std::to_string(r.length) + " at offset " + std::to_string(at);
      return false;
    }
    if (!OpcodeName(r.opcode)) {
      *error = "unknown opcode " + std::to_string(r.opcode) + " at offset " + std::to_string(at);
      return false;
    }
    r.payload = bytes + at + 8;
    out->push_back(r);
    at += r.length;
  }
  return true;
}

// Checks the framing of every chunk, the payloads of bitmap and brush records, and the nesting of
// groups. The other shape records and colours are not decoded here. record_count may be null and
// is set only on success.
bool ValidatePage(const std::vector<std::vector<uint8_t>>& chunks, std::string* error,
                  size_t* record_count) {
  size_t count = 0;
  // Kept across chunks, so a group may begin in one chunk and end in a later one.
  long depth = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    std::vector<Record> records;
    std::string e;
    if (!ParseRecords(chunks[i].data(), chunks[i].size(), &records, &e)) {
      *error = "chunk " + std::to_string(i) + ": " + e;
      return false;
    }
    for (const Record& r : records) {
      if (r.opcode == 15) {
        ShapePixels px;
        std::string bad;
        if (!DecodeShapePixels(r, &px, &bad)) {
          *error = "chunk " + std::to_string(i) + " offset " + std::to_string(r.offset) + ": " + bad;
          return false;
        }
      }
      // The two mask endings, 111 and 112, carry a brush payload and also close a group, so they
      // pass through this check and the depth count below.
      if ((r.opcode >= 11 && r.opcode <= 14) || r.opcode == 111 || r.opcode == 112) {
        BrushPayload b;
        std::string e;
        if (!DecodeBrushPayload(r, &b, &e)) {
          *error = "chunk " + std::to_string(i) + " offset " + std::to_string(r.offset) + ": " +
                   OpcodeName(r.opcode) + ": " + e;
          return false;
        }
      }
      if (r.opcode == 108 || r.opcode == 109) depth++;
      // Going below zero fails at once: an end followed by a begin would sum to zero and otherwise
      // pass for balanced.
      if (r.opcode >= 110 && r.opcode <= 112 && --depth < 0) {
        *error = "group end without begin at chunk " + std::to_string(i) + " offset " +
                 std::to_string(r.offset);
        return false;
      }
    }
    count += records.size();
  }
  if (depth != 0) {
    *error = std::to_string(depth) + " group(s) left open";
    return false;
  }
  if (record_count) *record_count = count;
  return true;
}

static uint16_t U16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Needs r.length of at least 8, which ParseRecords ensures; a smaller one would wrap the
// subtraction.
bool DecodeColor(const Record& r, ColorRecord* out) {
  const size_t payload = r.length - 8;
  if (r.opcode != 10 || payload < 2) return false;
  out->code = U16(r.payload);
  // The last decimal digit of the code is the channel count, and codes from 100 up add an alpha
  // value. Code 103 gives 3 channels plus alpha, so 4 values, and needs 2 * (4 + 1) = 10 payload
  // bytes counting the code itself.
  out->channels = out->code % 10;
  out->has_alpha = out->code >= 100;
  const size_t count = out->channels + (out->has_alpha ? 1 : 0);
  if (payload < 2 * (count + 1)) return false;
  out->values.clear();
  for (size_t i = 0; i < count; ++i) out->values.push_back(U16(r.payload + 2 + 2 * i));
  return true;
}

// COLOR: "COLOR code=C v1 v2 ... end=0" (DecodeColor, then the end word).
static std::string DescribeColor(const Record& r) {
  std::string line = "COLOR";
  ColorRecord c;
  // Without two payload bytes there is no code to print, so this must come before the U16 read
  // below.
  if (r.length - 8 < 2) return line + " malformed";
  const bool ok = DecodeColor(r, &c);
  line += " code=";
  line += std::to_string(U16(r.payload));
  // The end word follows the code and the values: with 4 values it lies at offset 10, so the
  // payload must hold 12 bytes. DecodeColor does not ask for that word, hence the second length
  // test.
  const size_t end_at = 2 + 2 * c.values.size();
  if (!ok || r.length - 8 < end_at + 2) return line + " malformed";
  for (uint16_t v : c.values) {
    line += ' ';
    line += std::to_string(v);
  }
  line += " end=";
  line += std::to_string(U16(r.payload + end_at));
  return line;
}

// Prints the header fields first, even for a record that fails to decode, and then either the
// error or the pixel count with the spans of the first 8 rows, as in 12:[3,7][9,9].
static std::string DescribeShape(const Record& r) {
  std::string line = std::string(OpcodeName(r.opcode)) + " len=" + std::to_string(r.length);
  ShapePixels px;
  std::string error;
  bool ok = DecodeShapePixels(r, &px, &error);
  const uint8_t* p = r.payload;
  size_t size = r.length - 8;
  // Yields 0 past the end of the payload, so that a truncated header can still be described.
  auto u16 = [&](size_t at) -> int {
    if (size < at + 2) return 0;
    uint16_t v;
    std::memcpy(&v, p + at, 2);
    return v;
  };
  switch (r.opcode) {
    case 20:
      line += " first=" + std::to_string(static_cast<int16_t>(u16(0))) + " rows=" +
              std::to_string(u16(2));
      break;
    case 30:
      // The same test as in DecodeShapePixels: a plain record has its row count in the second word
      // and may not have 0 there, so a 0 marks two extra words in front.
      if (size >= 4 && u16(2) == 0) {
        line += " prefixed first=" + std::to_string(static_cast<int16_t>(u16(4))) +
                " rows=" + std::to_string(u16(6));
      } else {
        line += " first=" + std::to_string(static_cast<int16_t>(u16(0))) + " rows=" +
                std::to_string(u16(2));
      }
      break;
    case 40:
      line += " y0=" + std::to_string(static_cast<int16_t>(u16(0))) + " rows=" +
              std::to_string(u16(2)) + " x0=" + std::to_string(static_cast<int16_t>(u16(4))) +
              " x1=" + std::to_string(static_cast<int16_t>(u16(6)));
      break;
    case 90:
      line += " first=" + std::to_string(static_cast<int16_t>(u16(0))) + " rows=" +
              std::to_string(u16(2));
      break;
    case 15:
      line += " top=" + std::to_string(static_cast<int16_t>(u16(0))) +
              " rows=" + std::to_string(static_cast<int16_t>(u16(2))) +
              " left=" + std::to_string(static_cast<int16_t>(u16(4))) +
              " width=" + std::to_string(static_cast<int16_t>(u16(6)));
      break;
    default:
      break;
  }
  if (!ok) return line + " BAD: " + error;
  line += " pixels=" + std::to_string(px.Count());
  int shown = 0;
  for (const auto& row : px.rows) {
    // The counter is compared before it grows, so 8 rows are printed and a ninth turns into the
    // dots.
    if (shown++ == 8) {
      line += " ...";
      break;
    }
    line += ' ';
    line += std::to_string(row.first);
    line += ':';
    for (const auto& sp : row.second) {
      line += '[';
      line += std::to_string(sp.first);
      line += ',';
      line += std::to_string(sp.second);
      line += ']';
    }
  }
  return line;
}

static std::string DescribeBrush(const Record& r) {
  std::string line = std::string(OpcodeName(r.opcode)) + " len=" + std::to_string(r.length);
  BrushPayload b;
  std::string error;
  const bool ok = DecodeBrushPayload(r, &b, &error);
  // Length 17 means 9 payload bytes, enough for the four head words and the plane count.
  // DecodeBrushPayload stores those five before its later checks, so they can be shown for a
  // rejected record too.
  if (r.length >= 17) {
    line += " y=" + std::to_string(b.y) + " rows=" + std::to_string(b.rows) + " x=" +
            std::to_string(b.x) + " width=" + std::to_string(b.width) + " planes=" +
            std::to_string(b.planes);
  }
  if (!ok) return line + " BAD: " + error;
  line += " kind=" + std::to_string(b.kind) + " down=" + std::to_string(b.downsampled) +
          " frac=" + std::to_string(b.x_fraction) + "," + std::to_string(b.y_fraction);
  if (b.kind == 2 || b.kind == 3)
    line += " skew=" + std::to_string(b.skew_x) + "," + std::to_string(b.skew_y) + "," +
            std::to_string(b.skew_y_source);
  line += " stored=" + std::to_string(b.columns) + "x" + std::to_string(b.stored_rows);
  // Lists at most 8 counts, then marks that more follow.
  auto counts = [](const char* name, const std::vector<uint16_t>& v) {
    std::string s = std::string(" ") + name + "=";
    for (size_t i = 0; i < v.size() && i < 8; ++i) {
      if (i) s += ',';
      s += std::to_string(v[i]);
    }
    if (v.size() > 8) s += ",...";
    return s;
  };
  line += counts("columns", b.column_counts) + counts("rows", b.row_counts);
  return line;
}

// Unlike ParseRecords, accepts an opcode without a name: it is printed as UNKNOWN with up to 24
// payload words in hex.
std::string DescribeRecord(const Record& r) {
  switch (r.opcode) {
    case 11:
    case 12:
    case 13:
    case 14:
    case 111:
    case 112: return DescribeBrush(r);
    case 10: return DescribeColor(r);
    case 15: return DescribeShape(r);
    case 20: return DescribeShape(r);
    case 30: return DescribeShape(r);
    case 40: return DescribeShape(r);
    case 90: return DescribeShape(r);
    default: break;
  }
  const char* name = OpcodeName(r.opcode);
  std::string line = name ? name : "UNKNOWN";
  line += " len=" + std::to_string(r.length);
  switch (r.opcode) {
    case 108:  // begin group: no payload
    case 109:  // begin replace group: no payload
      return line;
    case 110:  // end group: u16 alpha, two padding bytes
      // The alpha is put together low byte first: bytes 34 12 in hex give 0x1234 = 4660.
      if (r.length >= 10) line += " alpha=" + std::to_string(r.payload[0] | r.payload[1] << 8);
      return line;
    default: break;
  }
  size_t words = (r.length - 8) / 4;
  const size_t shown = words < 24 ? words : 24;
  char buf[16];
  for (size_t i = 0; i < shown; ++i) {
    std::snprintf(buf, sizeof buf, " %08x", U32(r.payload + 4 * i));
    line += buf;
  }
  if (shown < words) line += " ...";
  return line;
}

// ---------------------------------------------------------------------------
// Shape records to pixels.

uint64_t ShapePixels::Count() const {
  uint64_t n = 0;
  for (const auto& row : rows)
    for (const auto& s : row.second) n += uint64_t(int64_t(s.second) - s.first + 1);
  return n;
}

bool ShapePixels::Contains(int32_t x, int32_t y) const {
  auto it = rows.find(y);
  if (it == rows.end()) return false;
  for (const auto& s : it->second)
    if (x >= s.first && x <= s.second) return true;
  return false;
}

namespace {

// Reads the payload front to back. A read that does not fit clears ok, moves at to the end and
// returns 0, so every later read of a word fails as well. Callers can thus read several fields and
// test ok once, before they use the values. at must stay within size, or the subtraction would
// wrap.
struct Cursor {
  const uint8_t* p;
  size_t size;
  size_t at = 0;
  bool ok = true;
  int32_t U16() {
    if (size - at < 2) {
      ok = false;
      at = size;
      return 0;
    }
    uint16_t v;
    std::memcpy(&v, p + at, 2);
    at += 2;
    return v;
  }
  // Reinterprets the word as signed: 0xFFFE becomes -2.
  int32_t I16() { return static_cast<int16_t>(static_cast<uint16_t>(U16())); }
  int32_t I32() {
    if (size - at < 4) {
      ok = false;
      at = size;
      return 0;
    }
    int32_t v;
    std::memcpy(&v, p + at, 4);
    at += 4;
    return v;
  }
};

// Collects rows into out. error must be set, while limits may be null, which turns off the clip
// checks.
struct Decoder {
  ShapePixels* out;
  std::string* error;
  const ShapeLimits* limits;
  bool Fail(const std::string& e) {
    *error = e;
    return false;
  }
  // Adds one row of spans as stored (checks order and overlap when asked).
  bool AddRow(int32_t row, const std::vector<std::pair<int32_t, int32_t>>& spans, bool exclusive) {
    // A row without spans draws nothing and may lie outside the clip.
    if (limits && limits->check_rows && !spans.empty() && (row < limits->y0 || row > limits->y1))
      return Fail("row " + std::to_string(row) + " outside the clip rows");
    auto& dst = out->rows[row];
    // Starts from what the row already holds, because several polygons of one record can add to
    // the same row.
    std::vector<std::pair<int32_t, int32_t>> all = dst;
    for (size_t i = 0; i < spans.size(); ++i) {
      auto s = spans[i];
      if (s.first > s.second)
        return Fail("span x0 > x1 in row " + std::to_string(row));
      if (limits && limits->check_columns && (s.first < limits->x0 || s.second > limits->x1))
        return Fail("span [" + std::to_string(s.first) + "," + std::to_string(s.second) +
                    "] outside the clip columns in row " + std::to_string(row));
      // Stored spans must run left to right without sharing a pixel. Touching ones, such as [1,3]
      // and [4,6], are allowed and merged below.
      if (exclusive && i > 0 && s.first <= spans[i - 1].second)
        return Fail("spans out of order or overlapping in row " + std::to_string(row));
      all.push_back(s);
    }
    std::sort(all.begin(), all.end());
    dst.clear();
    for (auto s : all) {
      // Joins spans that overlap or touch: [1,3] and [4,6] become [1,6] since 3 + 1 >= 4, while
      // [1,3] and [5,6] stay apart. The sum is taken in 64 bits so that the largest end cannot
      // overflow.
      if (!dst.empty() && int64_t(dst.back().second) + 1 >= s.first)
        dst.back().second = std::max(dst.back().second, s.second);
      else
        dst.push_back(s);
    }
    // Looking the row up created its entry, so a row that stayed empty is removed again.
    if (dst.empty()) out->rows.erase(row);
    return true;
  }
  // Reads a first row and a row count, then bands of k rows with n spans in each row, until the
  // count is used up. With first 10 and 3 rows, a band n=1 k=2 fills rows 10 and 11, and a band
  // n=0 k=1 leaves row 12 blank.
  bool Region(Cursor& c, bool allow_empty) {
    int32_t first = c.I16();
    int32_t rows = c.U16();
    if (!c.ok) return Fail("region header truncated");
    int32_t done = 0;
    bool first_band = true;
    while (done < rows) {
      int32_t n = c.U16();
      int32_t k = c.U16();
      if (!c.ok) return Fail("band header truncated");
      // This value is a marker, not a span count. It is accepted just as the first band and when
      // the caller allows an empty region, and then ends the region without rows.
      if (n == 65535) {
        if (first_band && allow_empty) return true;
        return Fail("band marked unstarted");
      }
      first_band = false;
      // Bands must add up to the row count exactly; one that would pass it is refused before its
      // spans are read.
      if (done + k > rows) return Fail("band rows exceed the region's row count");
      for (int32_t i = 0; i < k; ++i) {
        std::vector<std::pair<int32_t, int32_t>> spans;
        for (int32_t j = 0; j < n; ++j) {
          int32_t x0 = c.I16(), x1 = c.I16();
          spans.emplace_back(x0, x1);
        }
        if (!c.ok) return Fail("spans truncated");
        if (!AddRow(first + done + i, spans, true)) return false;
      }
      done += k;
    }
    return true;
  }
};

struct ChainPoint {
  int64_t x, y;
};

// C++ division drops the fraction towards zero, but pixel columns need the floor: -1 / 256 gives 0
// and is corrected to -1.
int64_t FloorDivide(__int128 n, __int128 d) {
  __int128 q = n / d;
  if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
  return static_cast<int64_t>(q);
}

// Columns a chain touches in each row y0..y1 of its block: for every segment,
// the columns of its part inside the half-open row strip. Rows outside the
// block are never visited, so a chain reaching far beyond it costs nothing.
void ChainColumns(const std::vector<ChainPoint>& v, int32_t y0, int32_t y1,
                  std::map<int32_t, std::pair<int32_t, int32_t>>* rows) {
  // Widens the row's column range to include c, ignoring rows outside the block.
  auto add = [&](int64_t row_of, int32_t c) {
    if (row_of < y0 || row_of > y1) return;
    const int32_t row = static_cast<int32_t>(row_of);
    auto it = rows->find(row);
    if (it == rows->end())
      (*rows)[row] = {c, c};
    else
      it->second = {std::min(it->second.first, c), std::max(it->second.second, c)};
  };
  if (v.size() == 1) add(v[0].y >> 8, static_cast<int32_t>(v[0].x >> 8));
  for (size_t i = 0; i + 1 < v.size(); ++i) {
    ChainPoint a = v[i], b = v[i + 1];
    // Coordinates are in 1/256 pixel, so >> 8 gives the pixel. Adding both ends covers a
    // horizontal segment completely, as the range between them is kept; the row walk below is for
    // segments that go down.
    add(a.y >> 8, static_cast<int32_t>(a.x >> 8));
    add(b.y >> 8, static_cast<int32_t>(b.x >> 8));
    if (b.y <= a.y) continue;
    const int64_t first = std::max<int64_t>(a.y >> 8, y0);
    const int64_t last = std::min<int64_t>(b.y >> 8, y1);
    for (int64_t row = first; row <= last; ++row) {
      int64_t top = std::max<int64_t>(a.y, row * 256);
      int64_t bottom = row * 256 + 256;  // excluded
      // The position is kept as a fraction over d. The product of two 32-bit differences can
      // exceed 64 bits, hence the wider type.
      __int128 d = b.y - a.y;
      __int128 nt = __int128(a.x) * d + __int128(b.x - a.x) * (top - a.y);
      add(row, static_cast<int32_t>(FloorDivide(nt, d * 256)));
      if (b.y >= bottom) {
        __int128 nb = __int128(a.x) * d + __int128(b.x - a.x) * (bottom - a.y);
        // The bottom edge belongs to the next row. Moving right, a crossing exactly on a column
        // border has not entered that column yet, so 1 is taken off: from (0,0) to (256,256), nb
        // is 65536 and 65535 / 65536 gives column 0, not 1. Moving left, the plain floor is
        // already the last column touched.
        int64_t c = b.x > a.x ? FloorDivide(nb - 1, d * 256) : FloorDivide(nb, d * 256);
        add(row, static_cast<int32_t>(c));
      }
    }
  }
}

}  // namespace

// Reads a bare region with no record header around it; here the unstarted marker is a valid, empty
// result.
bool DecodeSpanRegionPixels(const uint8_t* bytes, size_t size, ShapePixels* out,
                            std::string* error, const ShapeLimits* limits) {
  Decoder d{out, error, limits};
  Cursor c{bytes, size};
  return d.Region(c, true);
}

bool DecodeShapePixels(const Record& r, ShapePixels* out, std::string* error,
                       const ShapeLimits* limits) {
  Decoder d{out, error, limits};
  const size_t size = r.length >= 8 ? r.length - 8 : 0;
  Cursor c{r.payload, size};
  switch (r.opcode) {
    case 20: {
      if (!d.Region(c, false)) return false;
      // The region leaves the cursor just behind its last span, and the 16 zero bytes are expected
      // from there.
      if (size - c.at < 16) return d.Fail("span list without its 16 zero bytes");
      for (size_t i = 0; i < 16; ++i)
        if (r.payload[c.at + i]) return d.Fail("span list tail not zero");
      return true;
    }
    case 30: {
      // A zero second word cannot be a row count, since zero rows are refused below, so it
      // announces a two-word prefix. Both words are skipped, and the first must be zero as well.
      if (size >= 4 && r.payload[2] == 0 && r.payload[3] == 0) {
        if (c.U16() != 0) return d.Fail("prefixed span record with a non-zero first word");
        c.U16();
      }
      int32_t first = c.I16();
      int32_t rows = c.U16();
      if (!c.ok || rows == 0) return d.Fail("span record without rows");
      // One span per row, with no count stored.
      for (int32_t i = 0; i < rows; ++i) {
        int32_t x0 = c.I16(), x1 = c.I16();
        if (!c.ok) return d.Fail("span record truncated");
        if (!d.AddRow(first + i, {{x0, x1}}, true)) return false;
      }
      return true;
    }
    case 40: {
      int32_t y0 = c.I16(), rows = c.U16(), x0 = c.I16(), x1 = c.I16();
      if (!c.ok) return d.Fail("rectangle truncated");
      if (rows == 0) return d.Fail("rectangle without rows");
      // The same inclusive span repeats on each row: y0=5 with 3 rows fills rows 5, 6 and 7.
      for (int32_t i = 0; i < rows; ++i)
        if (!d.AddRow(y0 + i, {{x0, x1}}, true)) return false;
      return true;
    }
    case 90: {
      int32_t first = c.I16();
      int32_t rows = c.U16();
      if (!c.ok) return d.Fail("polygon record truncated");
      int32_t done = 0;
      while (done < rows) {
        // The sign of n picks the form of the block: positive means n spans per row, negative
        // means -n / 2 polygons given as two point chains each, and zero leaves its k rows blank.
        // So n=-4 holds two polygons.
        int32_t n = c.I16();
        int32_t k = c.U16();
        if (!c.ok) return d.Fail("polygon block header truncated");
        if (done + k > rows) return d.Fail("polygon blocks exceed the row count");
        int32_t y0 = first + done, y1 = first + done + k - 1;
        if (n > 0) {
          for (int32_t i = 0; i < k; ++i) {
            std::vector<std::pair<int32_t, int32_t>> spans;
            for (int32_t j = 0; j < n; ++j) {
              int32_t x0 = c.I16(), x1 = c.I16();
              spans.emplace_back(x0, x1);
            }
            if (!c.ok) return d.Fail("polygon block spans truncated");
            if (!d.AddRow(y0 + i, spans, true)) return false;
          }
        } else if (n < 0) {
          if (n % 2) return d.Fail("odd polygon block count");
          for (int32_t j = 0; j < -n / 2; ++j) {
            std::map<int32_t, std::pair<int32_t, int32_t>> cols;
            int32_t p = c.U16(), q = c.U16();
            for (int side = 0; side < 2; ++side) {
              int32_t count = side ? q : p;
              // Each chain is preceded by 32 bytes that must be zero.
              if (size - c.at < 32) return d.Fail("walk state truncated");
              for (int b = 0; b < 32; ++b)
                if (r.payload[c.at + b]) return d.Fail("walk state not zeroed");
              c.at += 32;
              std::vector<ChainPoint> chain;
              for (int32_t i = 0; i < count; ++i) {
                int64_t x = c.I32(), y = c.I32();
                // Chains may run level or down but not up; ChainColumns and the reach test below
                // rely on the first point being the highest and the last the lowest.
                if (!chain.empty() && y < chain.back().y)
                  return d.Fail("polygon chain going back up");
                if (limits && limits->check_columns &&
                    ((x >> 8) < limits->x0 || (x >> 8) > limits->x1))
                  return d.Fail("polygon vertex outside the clip columns");
                chain.push_back({x, y});
              }
              if (!c.ok || chain.empty()) return d.Fail("polygon chain truncated or empty");
              // Both chains have to span the whole block, or some row would lack one of its edges.
              if ((chain.front().y >> 8) > y0 || (chain.back().y >> 8) < y1)
                return d.Fail("polygon chain does not reach every row of its block");
              // Both sides go into the same map, so a row ends up as one span from the leftmost to
              // the rightmost column that either chain touches.
              ChainColumns(chain, y0, y1, &cols);
            }
            for (int32_t row = y0; row <= y1; ++row) {
              auto it = cols.find(row);
              if (it == cols.end()) return d.Fail("polygon misses a row of its block");
              if (!d.AddRow(row, {it->second}, false)) return false;
            }
          }
        }
        done += k;
      }
      return true;
    }
    case 15: {
      // A GlyphBitmap: i16 top, rows, left, width, then rows x W words (W =
      // (width + 31) / 32), bit 31 leftmost; bits past the width must be clear.
      int32_t top = c.I16(), rows = c.I16(), left = c.I16(), width = c.I16();
      if (!c.ok) return d.Fail("bitmap header truncated");
      if (rows < 0 || width < 0) return d.Fail("bitmap with negative rows or width");
      // Rows are padded to whole 32-bit words: a width of 33 takes 2 words.
      const size_t words = (size_t(width) + 31) / 32;
      if ((size - 8) / 4 < words * size_t(rows)) return d.Fail("bitmap rows truncated");
      for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = r.payload + 8 + 4 * words * size_t(y);
        std::vector<std::pair<int32_t, int32_t>> spans;
        // Runs over the padding bits too, so that a set bit past the width is found. Pixel 33 is
        // looked up in word 1 with mask 0x40000000.
        for (int32_t x = 0; x < int32_t(words * 32); ++x) {
          uint32_t w;
          std::memcpy(&w, row + 4 * (x >> 5), 4);
          if (!(w & (0x80000000u >> (x & 31)))) continue;
          if (x >= width) return d.Fail("bitmap bit set past the width in row " + std::to_string(y));
          // A set pixel right after the last span extends it, so spans reach AddRow ordered and
          // separate.
          if (!spans.empty() && spans.back().second == left + x - 1)
            spans.back().second = left + x;
          else
            spans.emplace_back(left + x, left + x);
        }
        if (!d.AddRow(top + y, spans, true)) return false;
      }
      return true;
    }
    default:
      return d.Fail("not a shape record");
  }
}

// Appends to the vectors of out without clearing them, so pass a fresh BrushPayload. mask and
// plane_data point into the record's payload.
bool DecodeBrushPayload(const Record& r, BrushPayload* out, std::string* error) {
  const size_t size = r.length >= 8 ? r.length - 8 : 0;
  const uint8_t* p = r.payload;
  Cursor c{p, size};
  auto fail = [&](const std::string& e) {
    *error = e;
    return false;
  };
  out->y = c.I16();
  out->rows = c.I16();
  out->x = c.I16();
  out->width = c.I16();
  if (!c.ok || size < 9) return fail("head truncated");
  const bool tiled = r.opcode == 12 || r.opcode == 14 || r.opcode == 112;
  const bool mask_record = r.opcode == 111 || r.opcode == 112;
  out->planes = p[8];
  const uint32_t planes = out->planes;
  // The plane count byte and one slot byte per plane are padded to a multiple of 4: 3 planes give
  // 8 + 4 = 12, and 4 planes give 8 + 8 = 16.
  const size_t head = 8 + ((planes + 4) & ~3u);
  if (planes == 0 || planes > 8) return fail("plane count " + std::to_string(planes));
  if (mask_record && planes != 1) return fail("a mask record with more than one plane");
  // The 12 bytes are the six words present in every kind. Testing them here also covers the slot
  // bytes read next.
  if (size < head + 12) return fail("BrushImage truncated");
  for (uint32_t i = 0; i < planes; ++i) {
    out->plane_index.push_back(p[9 + i]);
    // The top bit is left out of the range test, while plane_index keeps the whole byte.
    if ((p[9 + i] & 0x7F) >= planes) return fail("plane slot outside the planes");
  }
  for (size_t i = 9 + planes; i < head; ++i)
    if (p[i]) return fail("head padding not zero");
  if (out->rows <= 0 || out->width <= 0) return fail("head rows or width not positive");
  c.at = head;
  out->kind = static_cast<uint32_t>(c.U16());
  out->downsampled = static_cast<uint32_t>(c.U16());
  out->x_fraction = static_cast<uint32_t>(c.U16());
  out->y_fraction = static_cast<uint32_t>(c.U16());
  const uint32_t kind = out->kind;
  // Tile opcodes take kinds 0 to 3, image opcodes 0 or 4. Kinds 2 and 3 add the skew values, 1 and
  // 3 a mask, and 4 a stored run per row.
  const bool allowed = tiled ? kind <= 3 : (kind == 0 || kind == 4);
  if (!allowed) return fail("kind " + std::to_string(kind) + " under this opcode");
  if (!tiled && (out->x_fraction || out->y_fraction)) return fail("fractions on an image");
  if (out->x_fraction % 4 || out->y_fraction % 4) return fail("fraction not a multiple of 4");
  const bool skewed = kind == 2 || kind == 3;
  if (skewed) {
    auto fixed = [&]() {
      // The high word comes first: 1 then 0x8000 gives 0x00018000 = 98304. The two reads must keep
      // this order.
      const uint32_t hi = static_cast<uint32_t>(c.U16()), lo = static_cast<uint32_t>(c.U16());
      return static_cast<int32_t>(hi << 16 | lo);
    };
    out->skew_x = fixed();
    out->skew_y = fixed();
    out->skew_y_source = fixed();
  }
  out->columns = static_cast<uint32_t>(c.U16());
  out->stored_rows = static_cast<uint32_t>(c.U16());
  if (!c.ok) return fail("BrushImage truncated");
  const uint64_t cols = out->columns, rows = out->stored_rows;
  if (cols == 0 || rows == 0) return fail("no stored cells");
  const bool masked = kind == 1 || kind == 3;
  // Kind 4 has two more arrays of one word per row, behind the column and row counts.
  const uint64_t arrays = kind == 4 ? cols + 3 * rows : cols + rows;
  const uint64_t body = 2 * arrays + (planes + (masked ? 1 : 0)) * cols * rows;
  const uint64_t expect = c.at + ((body + 3) & ~uint64_t(3));
  // The size must match exactly, and the reads and pointers below depend on it for their bounds.
  // With kind 0, 3 planes and 2x2 cells, the arrays take 8 bytes and the cells 12; after the 24
  // bytes read so far, that makes 44.
  if (expect != size)
    return fail("payload size " + std::to_string(size) + ", counts imply " + std::to_string(expect));
  auto read_counts = [&](uint64_t n, std::vector<uint16_t>* v) {
    for (uint64_t i = 0; i < n; ++i) v->push_back(static_cast<uint16_t>(c.U16()));
  };
  read_counts(cols, &out->column_counts);
  read_counts(rows, &out->row_counts);
  uint64_t sum_x = 0, sum_y = 0;
  for (uint16_t v : out->column_counts) sum_x += v;
  for (uint16_t v : out->row_counts) sum_y += v;
  // Each stored column or row is repeated by its count, so no count may be 0 and the sums must
  // equal the drawn size: 3, 1 and 2 fill a width of 6.
  for (uint16_t v : out->column_counts)
    if (v == 0) return fail("column repeat count 0");
  for (uint16_t v : out->row_counts)
    if (v == 0) return fail("row repeat count 0");
  if (sum_x != static_cast<uint64_t>(out->width))
    return fail("column counts sum to " + std::to_string(sum_x) + ", width " + std::to_string(out->width));
  if (sum_y != static_cast<uint64_t>(out->rows))
    return fail("row counts sum to " + std::to_string(sum_y) + ", rows " + std::to_string(out->rows));
  if (kind == 4) {
    read_counts(rows, &out->row_first_column);
    read_counts(rows, &out->row_column_count);
    for (uint64_t i = 0; i < rows; ++i)
      if (uint64_t(out->row_first_column[i]) + out->row_column_count[i] > cols)
        return fail("kind-4 run beyond the stored columns in row " + std::to_string(i));
  }
  if (skewed) {
    // rows is the number of stored rows here, not the drawn height. Its product with 65536 can
    // exceed 32 bits, so the comparison is made in 64.
    if (out->skew_y_source < 0 || int64_t(out->skew_y_source) >= int64_t(rows) * 65536)
      return fail("SkewYSource outside [0, rows * 65536)");
  }
  // The mask, if present, comes before the planes; both use one byte per cell, cols * rows in a
  // block.
  const uint8_t* at = p + c.at;
  if (masked) {
    out->mask = at;
    for (uint64_t i = 0; i < cols * rows; ++i)
      if (at[i] > 1) return fail("mask byte not 0 or 1");
    at += cols * rows;
  }
  for (uint32_t i = 0; i < planes; ++i) {
    out->plane_data.push_back(at);
    at += cols * rows;
  }
  for (const uint8_t* e = p + size; at < e; ++at)
    if (*at) return fail("end padding not zero");
  return true;
}

// Separates the leading text lines from the records and gives the offset where the records start.
// Without such lines the header is empty and the offset 0.
bool SplitFile(const std::vector<uint8_t>& file, std::string* header, size_t* records_offset) {
  size_t at = 0;
  header->clear();
  // Header lines begin with 'M ' or 'R '; no record opcode has those low bytes.
  while (at + 1 < file.size() && (file[at] == 'M' || file[at] == 'R') && file[at + 1] == ' ') {
    size_t end = at;
    while (end < file.size() && file[end] != '\n') ++end;
    // A header line without its newline is an error, and records_offset is then left unset.
    if (end == file.size()) return false;
    // The newline is kept, so the header is an exact copy of the file's first bytes.
    header->append(reinterpret_cast<const char*>(file.data() + at), end + 1 - at);
    at = end + 1;
  }
  *records_offset = at;
  return true;
}

}  // namespace spdl
