#include "spdl_decode.h"

#include <cstdio>
#include <cstring>

namespace spdl {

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

static uint32_t U32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

bool ParseRecords(const uint8_t* bytes, size_t size, std::vector<Record>* out, std::string* error) {
  size_t at = 0;
  while (at < size) {
    if (size - at < 8) {
      *error = "truncated record header at offset " + std::to_string(at);
      return false;
    }
    Record r;
    r.opcode = U32(bytes + at);
    r.length = U32(bytes + at + 4);
    r.offset = at;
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

bool ValidatePage(const std::vector<std::vector<uint8_t>>& chunks, std::string* error,
                  size_t* record_count) {
  size_t count = 0;
  long depth = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    std::vector<Record> records;
    std::string e;
    if (!ParseRecords(chunks[i].data(), chunks[i].size(), &records, &e)) {
      *error = "chunk " + std::to_string(i) + ": " + e;
      return false;
    }
    for (const Record& r : records) {
      if (r.opcode == 108 || r.opcode == 109) depth++;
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

// COLOR: "COLOR code=C v1 v2 ... end=0"; the code gives the value count
// (code mod 10 channels, and an alpha when code >= 100).
static std::string DescribeColor(const Record& r) {
  const size_t payload = r.length - 8;
  std::string line = "COLOR";
  if (payload < 2) return line + " malformed";
  const uint16_t code = U16(r.payload);
  const size_t count = code % 10 + (code >= 100 ? 1 : 0);
  line += " code=" + std::to_string(code);
  if (payload < 2 * (count + 2)) return line + " malformed";
  for (size_t i = 0; i < count; ++i) line += " " + std::to_string(U16(r.payload + 2 + 2 * i));
  line += " end=" + std::to_string(U16(r.payload + 2 + 2 * count));
  return line;
}

std::string DescribeRecord(const Record& r) {
  switch (r.opcode) {
    case 10: return DescribeColor(r);
    default: break;
  }
  const char* name = OpcodeName(r.opcode);
  std::string line = name ? name : "UNKNOWN";
  line += " len=" + std::to_string(r.length);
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

bool SplitFile(const std::vector<uint8_t>& file, std::string* header, size_t* records_offset) {
  size_t at = 0;
  header->clear();
  // Header lines begin with 'M ' or 'R '; no record opcode has those low bytes.
  while (at + 1 < file.size() && (file[at] == 'M' || file[at] == 'R') && file[at + 1] == ' ') {
    size_t end = at;
    while (end < file.size() && file[end] != '\n') ++end;
    if (end == file.size()) return false;
    header->append(reinterpret_cast<const char*>(file.data() + at), end + 1 - at);
    at = end + 1;
  }
  *records_offset = at;
  return true;
}

}  // namespace spdl
