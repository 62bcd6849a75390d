// Builds small CFF tables for the CFF engine's tests: charstrings, local and
// global subroutines, strings, a format 0 charset, CID-keyed fonts with an
// FDSelect (format 0 or 3) and an FDArray, extra Top DICT bytes (for example
// a MultipleMaster operator), wrapped in an "OTTO" sfnt when asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cffbuild {

using Bytes = std::vector<uint8_t>;

// A charstring or DICT byte string written operand by operand.
struct Code {
  Bytes b;
  Code& N(int v);          // a Type 2 integer (28 or the short forms)
  Code& F(double v);       // a Type 2 16.16 number (255)
  Code& Op(int op);        // one-byte operator, or 12 x for op >= 1200
  Code& Raw(std::initializer_list<int> bytes);
  Code& D(int v);
  Code& R(const char* text);  // a DICT real (30), from text such as "-2.5E-3"          // a DICT integer (29: five bytes, so offsets can be patched)
};

struct FontDict {
  int default_width = 0, nominal_width = 0;
  std::vector<Bytes> local_subrs;
  Bytes private_extra;  // more Private DICT bytes
};

struct Font {
  std::vector<Bytes> charstrings;
  std::vector<Bytes> global_subrs;
  std::vector<Bytes> strings;       // String INDEX (SID 391 on)
  std::vector<uint16_t> charset;    // SIDs / CIDs of glyphs 1..n-1; empty: predefined charset 0
  FontDict top;                     // Private DICT of a name-keyed font
  bool cid = false;                 // CID-keyed: Font DICTs instead of a Private DICT
  std::vector<FontDict> fd_array;
  std::vector<uint8_t> fd_select;   // Font DICT per glyph
  int fd_select_format = 3;
  Bytes top_extra;                  // more Top DICT bytes
  int charstring_type = 2;

  Bytes Build() const;  // the 'CFF ' table
};

// An "OTTO" sfnt holding `cff` as its 'CFF ' table.
Bytes WrapOtto(const Bytes& cff);

// A file's bytes (empty when it cannot be read), and the 'CFF ' table of an
// sfnt (empty when it has none inside its bytes).
Bytes ReadFileBytes(const char* path);
Bytes CffTableOf(const Bytes& font);

}  // namespace cffbuild
