// Font files for the TrueType tests and benchmarks: whole files from Debian's
// font packages, and one face of a 'ttcf' collection as a stand-alone sfnt.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testhost {

inline std::vector<uint8_t> ReadFontFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

inline uint32_t FontU32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Face `index` of a collection rewritten as one sfnt; other files unchanged.
inline std::vector<uint8_t> ExtractCollectionFace(const std::vector<uint8_t>& ttc, uint32_t index) {
  if (ttc.size() < 16 || FontU32(ttc, 0) != 0x74746366) return ttc;
  const uint32_t face = FontU32(ttc, 12 + 4 * index);
  const uint32_t tables = uint32_t(ttc[face + 4]) << 8 | ttc[face + 5];
  std::vector<uint8_t> out(ttc.begin() + face, ttc.begin() + face + 12 + 16 * tables);
  for (uint32_t i = 0; i < tables; ++i) {
    const size_t rec = 12 + 16 * i;
    const uint32_t offset = FontU32(out, rec + 8), length = FontU32(out, rec + 12);
    while (out.size() % 4) out.push_back(0);
    const uint32_t at = static_cast<uint32_t>(out.size());
    out.insert(out.end(), ttc.begin() + offset, ttc.begin() + offset + length);
    for (int k = 0; k < 4; ++k) out[rec + 8 + k] = static_cast<uint8_t>(at >> (24 - 8 * k));
  }
  return out;
}

}  // namespace testhost
