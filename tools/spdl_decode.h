// Display-list decoding and validation: framing (length >= 8, a multiple of
// 4, records filling each chunk exactly), known opcodes, group balance, and a
// one-line-per-record text form. Used by spdl-dump and by the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace spdl {

struct Record {
  uint32_t opcode = 0;
  uint32_t length = 0;         // header included
  const uint8_t* payload = nullptr;
  size_t offset = 0;           // of the header in its chunk or file
};

const char* OpcodeName(uint32_t opcode);  // null for an unknown opcode

// Splits one chunk into records. false with a message when the framing is bad
// or an opcode is unknown.
bool ParseRecords(const uint8_t* bytes, size_t size, std::vector<Record>* out, std::string* error);

// Checks a page given as its chunks: each chunk's framing, that group
// begins (108, 109) and ends (110-112) balance and never go below zero, every
// glyph bitmap (record 15) as DecodeShapePixels checks it, and every brush
// payload (DecodeBrushPayload).
bool ValidatePage(const std::vector<std::vector<uint8_t>>& chunks, std::string* error,
                  size_t* record_count = nullptr);

// "OPNAME len=N" followed by the payload words that the record's format
// defines (padding ignored where the format is known).
std::string DescribeRecord(const Record& r);

// A colour record (10): its code, then code mod 10 channel values and, when
// the code is 100 or more, the alpha. false when the record is no colour
// record or too short for its values.
struct ColorRecord {
  uint16_t code = 0;
  uint32_t channels = 0;
  bool has_alpha = false;
  std::vector<uint16_t> values;  // the channels, then the alpha
};
bool DecodeColor(const Record& r, ColorRecord* out);

// Pixels of a shape: row -> spans (x0, x1 inclusive), spans sorted and
// merged (overlapping and abutting spans joined).
struct ShapePixels {
  std::map<int32_t, std::vector<std::pair<int32_t, int32_t>>> rows;
  uint64_t Count() const;
  bool Contains(int32_t x, int32_t y) const;
};

// What a shape record must satisfy beyond its framing.
struct ShapeLimits {
  bool check_columns = false;  // every span (and polygon vertex) inside [x0, x1]
  int32_t x0 = 0, x1 = 0;
  bool check_rows = false;     // every row inside [y0, y1]
  int32_t y0 = 0, y1 = 0;
};

// Decodes a shape record (15 glyph bitmap, 20 span list, 30 spans, 40
// rectangle, 90 polygons) into its pixels and checks it: for 15 the header,
// rows x W x 4 bytes after it and no bit past the width; for the others sizes
// inside the record, band rows adding up to the header, x0 <= x1, no
// overlapping spans within a row, zero tail of 20, zeroed polygon walk states,
// polygons reaching every row of their block; and the limits. false with a
// message when any check fails.
bool DecodeShapePixels(const Record& r, ShapePixels* out, std::string* error,
                       const ShapeLimits* limits = nullptr);
// The same for a bare SpanRegion (clip regions); an empty region (65535 in
// its first band) gives no pixel.
bool DecodeSpanRegionPixels(const uint8_t* bytes, size_t size, ShapePixels* out,
                            std::string* error, const ShapeLimits* limits = nullptr);

// The BrushPayload of records 11-14, 111 and 112: placement head, plane
// slots, the BrushImage with its repeat counts, kind-4 runs, mask and planes.
struct BrushPayload {
  int32_t y = 0, rows = 0, x = 0, width = 0;  // head
  uint32_t planes = 0;
  std::vector<uint8_t> plane_index;            // as stored (bit 7 included)
  uint32_t kind = 0, downsampled = 0, x_fraction = 0, y_fraction = 0;
  int32_t skew_x = 0, skew_y = 0, skew_y_source = 0;  // kinds 2 and 3
  uint32_t columns = 0, stored_rows = 0;
  std::vector<uint16_t> column_counts, row_counts;
  std::vector<uint16_t> row_first_column, row_column_count;  // kind 4
  const uint8_t* mask = nullptr;                             // kinds 1 and 3
  std::vector<const uint8_t*> plane_data;                    // by slot
  // The sample of stored cell (column c, row r) that feeds target plane k.
  uint8_t Sample(uint32_t k, uint32_t c, uint32_t r) const {
    return plane_data[plane_index[k] & 0x7F][size_t(r) * columns + c];
  }
};

// Decodes and checks a brush record: the size the counts imply (to the
// byte, padding 0), P planes with slots below P, a kind the opcode allows,
// every count at least 1 and the counts summing to the head's width and
// rows, kind-4 runs inside the stored columns, a 0/1 mask, the lattice's
// SkewYSource in [0, rows * 65536) and 16-bit head fields that do not wrap.
bool DecodeBrushPayload(const Record& r, BrushPayload* out, std::string* error);

// A display-list file: optional header lines ("M ...", "R ...") followed by
// records. Splits off the header text.
bool SplitFile(const std::vector<uint8_t>& file, std::string* header, size_t* records_offset);

}  // namespace spdl
