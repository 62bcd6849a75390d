// Writes seed inputs for cff_fuzz into a folder: builder fonts (name-keyed
// with subroutines, CID-keyed with FDSelect formats 0 and 3, MultipleMaster)
// and the 'CFF ' tables of the Debian fonts given on the command line.
#include <cstdio>
#include <string>
#include <vector>

#include "cff_builder.h"

using cffbuild::Bytes;
using cffbuild::Code;

namespace {

// The three header bytes follow the layout cff_fuzz reads: glyph id high byte first, then the
// mode. Callers keep bit 7 of the mode clear, or the first 24 table bytes would be taken as a
// matrix.
void Write(const std::string& dir, const std::string& name, uint16_t id, uint8_t mode, const Bytes& t) {
  FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (!f) return;
  uint8_t head[3] = {uint8_t(id >> 8), uint8_t(id), mode};
  std::fwrite(head, 1, 3, f);
  std::fwrite(t.data(), 1, t.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  std::string dir = argv[1];
  cffbuild::Font f;
  // Subroutine numbers carry a bias of 107 in a font with so few, so -107 calls subroutine 0.
  // Glyph 2 calls global 0, which draws a curve and then calls local 0, nesting both kinds.
  f.top.local_subrs = {Code().N(100).N(100).Op(21).N(400).N(0).N(-200).N(500).Op(5).Op(11).b};
  f.global_subrs = {Code().N(0).N(150).N(100).N(100).N(150).N(0).Op(8).N(-107).Op(10).Op(11).b};
  f.charstrings = {Code().Op(14).b, Code().N(50).N(-107).Op(10).Op(14).b,
                   Code().N(10).N(10).Op(21).N(-107).Op(29).Raw({12, 23}).N(1).Op(1230).Op(14).b};
  f.charset = {34, 35};
  Write(dir, "name-keyed", 1, 0, f.Build());
  Write(dir, "name-keyed-curves", 2, 1, f.Build());
  for (int format : {0, 3}) {
    cffbuild::Font c;
    c.cid = true;
    c.fd_select_format = format;
    cffbuild::FontDict a, b;
    b.local_subrs = {Code().N(0).N(0).Op(21).N(300).Op(6).N(300).Op(7).Op(11).b};
    c.fd_array = {a, b};
    c.charstrings = {Code().Op(14).b, Code().N(-107).Op(10).Op(14).b};
    c.charset = {900};
    // Glyph 1 belongs to dictionary b, the only one with a subroutine, so its call depends on
    // FDSelect being read correctly.
    c.fd_select = {0, 1};
    Write(dir, "cid-" + std::to_string(format), 1, 2, c.Build());
  }
  cffbuild::Font mm;
  mm.charstrings = {Code().Op(14).b, Code().N(10).N(20).N(5).N(5).N(2).Op(16).Op(21).Op(14).b};
  // String ids up to 390 are predefined, so 391 and 392 below name these two entries in order.
  mm.strings = {Bytes{}, Code().F(0.5).N(0).Op(1220).F(0.5).N(1).Op(1220).N(0).N(0).N(0).N(2).Op(1208).b};
  mm.top_extra = Code().N(2).N(0).N(0).N(391).N(392).Op(1224).b;
  Write(dir, "multiple-master", 1, 0, mm.Build());
  for (int i = 2; i < argc; ++i) {
    Bytes t = cffbuild::CffTableOf(cffbuild::ReadFileBytes(argv[i]));
    std::string name = argv[i];
    // Without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole name.
    name = name.substr(name.rfind('/') + 1);
    if (!t.empty()) Write(dir, name, 36, 0, t);
  }
  return 0;
}
