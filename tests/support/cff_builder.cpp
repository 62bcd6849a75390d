/*
 * Turns plain descriptions of a font into the bytes of a CFF table. Code appends encoded numbers
 * and operators to its byte vector and returns itself, so calls chain with operands before their
 * operator. Font::Build sets such DICTs among the INDEXes, glyph maps and Private data, laying
 * everything out twice because the DICT at the front holds offsets of what comes later. WrapOtto
 * puts a table into a one-table sfnt, and CffTableOf takes one out.
 */
#include "cff_builder.h"

#include <cstdio>
#include <cstring>

namespace cffbuild {

// Picks the shortest form that holds v: 100 becomes the single byte 239, 1000 becomes 250 124 (892
// = 3 * 256 + 124), -1000 becomes 254 124.
Code& Code::N(int v) {
  if (v >= -107 && v <= 107) {
    b.push_back(uint8_t(v + 139));
  } else if (v >= 108 && v <= 1131) {
    v -= 108;
    b.push_back(uint8_t(247 + (v >> 8)));
    b.push_back(uint8_t(v & 255));
  } else if (v <= -108 && v >= -1131) {
    v = -v - 108;
    b.push_back(uint8_t(251 + (v >> 8)));
    b.push_back(uint8_t(v & 255));
  } else {
    // Only the low 16 bits are kept, so v must lie in -32768..32767; 2000 gives 28 7 208.
    b.push_back(28);
    b.push_back(uint8_t((v >> 8) & 255));
    b.push_back(uint8_t(v & 255));
  }
  return *this;
}

Code& Code::F(double v) {
  // The fraction is cut toward zero; 1.5 becomes 0x00018000.
  int32_t f = int32_t(v * 65536.0);
  b.push_back(255);
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t((uint32_t(f) >> s) & 255));
  return *this;
}

Code& Code::Op(int op) {
  if (op >= 1200) {
    b.push_back(12);
    b.push_back(uint8_t(op - 1200));
  } else {
    b.push_back(uint8_t(op));
  }
  return *this;
}

Code& Code::Raw(std::initializer_list<int> bytes) {
  for (int v : bytes) b.push_back(uint8_t(v));
  return *this;
}

// The length is the same for any value, so a zero offset can give way to the real one without
// moving the bytes behind it.
Code& Code::D(int v) {
  b.push_back(29);
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t((uint32_t(v) >> s) & 255));
  return *this;
}

// Packs nibbles in pairs, merging "E-" into 12, and ends with 15, doubled when the count is odd:
// "-2.5E-3" gives E2 A5 C3 FF. Other characters are skipped.
Code& Code::R(const char* text) {
  std::vector<int> nibbles;
  for (const char* c = text; *c; ++c) {
    if (*c >= '0' && *c <= '9') nibbles.push_back(*c - '0');
    else if (*c == '.') nibbles.push_back(10);
    else if (*c == '-' && c > text && (c[-1] == 'E' || c[-1] == 'e')) nibbles.back() = 12;
    else if (*c == '-') nibbles.push_back(14);
    else if (*c == 'E' || *c == 'e') nibbles.push_back(11);
  }
  nibbles.push_back(15);
  if (nibbles.size() & 1) nibbles.push_back(15);
  b.push_back(30);
  for (size_t i = 0; i < nibbles.size(); i += 2) b.push_back(uint8_t(nibbles[i] << 4 | nibbles[i + 1]));
  return *this;
}

namespace {

Bytes Index(const std::vector<Bytes>& items) {
  Bytes out;
  out.push_back(uint8_t(items.size() >> 8));
  out.push_back(uint8_t(items.size()));
  if (items.empty()) return out;
  out.push_back(4);
  // Offsets count from the byte before the data, and one more than the items is written: items of
  // 3 and 2 bytes give 1, 4, 6.
  uint32_t offset = 1;
  auto put32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
  };
  put32(offset);
  for (const Bytes& i : items) put32(offset += uint32_t(i.size()));
  for (const Bytes& i : items) out.insert(out.end(), i.begin(), i.end());
  return out;
}

// A Private DICT followed by its local Subrs INDEX.
Bytes PrivateBlock(const FontDict& fd, uint32_t* dict_size) {
  Code d;
  d.N(fd.default_width).Op(20).N(fd.nominal_width).Op(21);
  d.b.insert(d.b.end(), fd.private_extra.begin(), fd.private_extra.end());
  if (!fd.local_subrs.empty()) {
    // The Subrs offset counts from the start of the Private DICT and the INDEX follows directly,
    // so it equals the finished DICT's length: 4 bytes so far give 10.
    uint32_t size = uint32_t(d.b.size()) + 6;  // D() is five bytes, the operator one
    d.D(int(size)).Op(19);
  }
  *dict_size = uint32_t(d.b.size());
  Bytes out = d.b;
  if (!fd.local_subrs.empty()) {
    Bytes s = Index(fd.local_subrs);
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

void Append(Bytes* out, const Bytes& b) { out->insert(out->end(), b.begin(), b.end()); }

}  // namespace

Bytes Font::Build() const {
  // Offsets in the Top DICT are five-byte integers: build once with zeros,
  // lay out, then build again with the offsets.
  uint32_t charset_at = 0, fdselect_at = 0, charstrings_at = 0, fdarray_at = 0, private_at = 0;
  uint32_t private_size = 0;
  Bytes result;
  // Values that differ between the passes go through D(), so both passes have the same length and
  // positions measured in the first hold in the second.
  for (int pass = 0; pass < 2; ++pass) {
    Code top;
    // ROS has to be the first operator of a CID font's Top DICT, so top_extra comes after it.
    if (cid) top.N(391).N(392).N(0).Op(1230).N(int(charstrings.size())).Op(1234);
    top.b.insert(top.b.end(), top_extra.begin(), top_extra.end());
    if (charstring_type != 2) top.N(charstring_type).Op(1206);
    if (!charset.empty()) top.D(int(charset_at)).Op(15);
    top.D(int(charstrings_at)).Op(17);
    if (cid) {
      top.D(int(fdarray_at)).Op(1236);
      top.D(int(fdselect_at)).Op(1237);
    } else {
      top.D(int(private_size)).D(int(private_at)).Op(18);
    }
    std::vector<Bytes> strs = strings;
    // SIDs 391 and 392 above name the first two strings; a shorter list is replaced whole, not
    // filled up.
    if (cid && strs.size() < 2) strs = {Bytes{'T', 'e', 's', 't'}, Bytes{'I', 'd', 'e', 'n'}};
    Bytes out = {1, 0, 4, 4};
    Append(&out, Index({Bytes{'T', 'e', 's', 't'}}));
    Append(&out, Index({top.b}));
    Append(&out, Index(strs));
    Append(&out, Index(global_subrs));
    if (!charset.empty()) {
      charset_at = uint32_t(out.size());
      out.push_back(0);
      for (uint16_t sid : charset) {
        out.push_back(uint8_t(sid >> 8));
        out.push_back(uint8_t(sid));
      }
    }
    if (cid) {
      fdselect_at = uint32_t(out.size());
      if (fd_select_format == 0) {
        out.push_back(0);
        for (uint8_t fd : fd_select) out.push_back(fd);
      } else {
        // Ranges of equal Font DICTs.
        std::vector<std::pair<uint16_t, uint8_t>> ranges;
        // A range opens where the Font DICT changes: 0 0 1 1 0 gives (0,0) (2,1) (4,0), and the
        // glyph count 5 written last closes the final range.
        for (size_t g = 0; g < fd_select.size(); ++g)
          if (ranges.empty() || ranges.back().second != fd_select[g])
            ranges.push_back({uint16_t(g), fd_select[g]});
        out.push_back(3);
        out.push_back(uint8_t(ranges.size() >> 8));
        out.push_back(uint8_t(ranges.size()));
        for (auto& r : ranges) {
          out.push_back(uint8_t(r.first >> 8));
          out.push_back(uint8_t(r.first));
          out.push_back(r.second);
        }
        out.push_back(uint8_t(fd_select.size() >> 8));
        out.push_back(uint8_t(fd_select.size()));
      }
    }
    charstrings_at = uint32_t(out.size());
    Append(&out, Index(charstrings));
    if (cid) {
      // Font DICTs point at Private blocks placed after the FDArray; two
      // passes again for their offsets.
      std::vector<Bytes> blocks;
      std::vector<uint32_t> sizes;
      for (const FontDict& fd : fd_array) {
        uint32_t size;
        blocks.push_back(PrivateBlock(fd, &size));
        sizes.push_back(size);
      }
      std::vector<Bytes> dicts(fd_array.size());
      uint32_t fdarray_len = 0;
      // The first round serves only to measure the FDArray; its DICTs have a fixed length, so the
      // second round's offsets are exact.
      for (int sub = 0; sub < 2; ++sub) {
        uint32_t at = uint32_t(out.size()) + fdarray_len;
        for (size_t i = 0; i < fd_array.size(); ++i) {
          Code d;
          d.D(int(sizes[i])).D(int(at)).Op(18);
          dicts[i] = d.b;
          at += uint32_t(blocks[i].size());
        }
        fdarray_len = uint32_t(Index(dicts).size());
      }
      fdarray_at = uint32_t(out.size());
      Append(&out, Index(dicts));
      for (const Bytes& b : blocks) Append(&out, b);
    } else {
      private_at = uint32_t(out.size());
      // The size arrives after this pass has written its Top DICT, so it is the next pass that
      // stores it.
      Append(&out, PrivateBlock(this->top, &private_size));
    }
    result = out;
  }
  return result;
}

Bytes WrapOtto(const Bytes& cff) {
  Bytes out;
  auto put = [&](uint32_t v, int n) {
    for (int s = 8 * (n - 1); s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
  };
  put(0x4F54544Fu, 4);  // "OTTO"
  put(1, 2);            // one table
  put(16, 2);
  put(0, 2);
  put(0, 2);
  put(0x43464620u, 4);  // "CFF "
  put(0, 4);
  put(12 + 16, 4);
  // The length is taken before padding, so the zero bytes added below are not part of the table.
  put(uint32_t(cff.size()), 4);
  Append(&out, cff);
  while (out.size() % 4) out.push_back(0);
  return out;
}

Bytes ReadFileBytes(const char* path) {
  Bytes out;
  FILE* f = std::fopen(path, "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

Bytes CffTableOf(const Bytes& font) {
  if (font.size() < 12) return {};
  uint32_t tables = uint32_t(font[4] << 8 | font[5]);
  for (uint32_t i = 0; i < tables && 12 + 16 * (i + 1) <= font.size(); ++i) {
    const uint8_t* r = &font[12 + 16 * i];
    uint32_t off = uint32_t(r[8]) << 24 | r[9] << 16 | r[10] << 8 | r[11];
    uint32_t len = uint32_t(r[12]) << 24 | r[13] << 16 | r[14] << 8 | r[15];
    // The sum is made in 64 bits because a large offset plus length could wrap in 32 and pass the
    // test. A record that reaches past the end is passed over and the search goes on.
    if (std::memcmp(r, "CFF ", 4) == 0 && uint64_t(off) + len <= font.size())
      return Bytes(font.begin() + off, font.begin() + off + len);
  }
  return {};
}

}  // namespace cffbuild
