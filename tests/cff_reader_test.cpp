// The CFF reader: DICT operands and loops, INDEX bounds, strings, FDSelect
// and charset lookups, on hand-made bytes and builder fonts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cff_builder.h"
#include "fonts/cff/cff_internal.h"

namespace {

using cffbuild::Bytes;
using cffbuild::Code;

// Feeds hand-made tables and small built fonts to the CFF reading functions and checks both what
// they decode and what they refuse. A font record is first bound to the table's bytes and its DICT
// values set to their defaults; parsing then overwrites single values, and the lookups work from
// the record. Some tests go through the whole open and load sequence, while others set the few
// record fields a lookup needs by hand and skip the parsing. Tables of cases carry a reason string
// that is printed when a case fails.
struct Reader {
  CffFontRecord rec;
  explicit Reader(const Bytes& table) {
    InitCffFontRecord(&rec, table.data(), uint32_t(table.size()));
    SetCffDictDefaults(&rec.values);
  }
};

// One DICT with a single operator. Only the sign of the result matters, since the test compares it
// with > 0. A row of type DICT_NONE ends after that check, so its value is not looked at.
struct OperandCase {
  std::vector<int> bytes;  // operand bytes, then 12 2 (ItalicAngle) is appended
  int result;              // of the DICT
  uint32_t type;
  double value;
  const char* why;
};

// The two-byte forms work out as (247 - 247) * 256 + 0 + 108 = 108 and -(254 - 251) * 256 - 255 -
// 108 = -1131. A real packs two nibbles into a byte, where A is the point, B is E, C is E-, E is
// the minus sign and F ends the number: E2 A2 5F reads -, 2, ., 2, 5, end.
const OperandCase kOperands[] = {
    {{28, 0xFF, 0x9C}, 1, DICT_INTEGER, -100, "28: signed 16-bit"},
    {{29, 0x00, 0x01, 0x00, 0x00}, 1, DICT_INTEGER, 65536, "29: signed 32-bit"},
    {{139}, 1, DICT_INTEGER, 0, "one byte: b - 139"},
    {{32}, 1, DICT_INTEGER, -107, "smallest one-byte value"},
    {{247, 0}, 1, DICT_INTEGER, 108, "247: two bytes, positive"},
    {{254, 255}, 1, DICT_INTEGER, -1131, "254: two bytes, negative"},
    {{30, 0x1A, 0x5F}, 1, DICT_REAL, 1.5, "real 1.5"},
    {{30, 0xE2, 0xA2, 0x5F}, 1, DICT_REAL, -2.25, "real -2.25"},
    {{30, 0x1B, 0x2F}, 1, DICT_REAL, 100, "real 1E2"},
    {{30, 0x5C, 0x3F}, 1, DICT_REAL, 5e-3, "real 5E-3"},
    {{30, 0x1A, 0x2A, 0x3F}, 0, DICT_NONE, 0, "real 1.2.3 does not convert: the last operator fails"},
    {{255}, 0, DICT_NONE, 0, "255 has no value: the operator that pops it fails"},
    {{28, 0xFF}, 0, DICT_NONE, 0, "28 cut short by the end of the DICT"},
    {{30, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
      0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0xF0},
     0, DICT_NONE, 0, "a real of 56 characters fails at once"},
};

TEST(CffDict, OperandsDecodeAsTheFormatSays) {
  for (const OperandCase& c : kOperands) {
    Reader r({});
    Bytes dict(c.bytes.begin(), c.bytes.end());
    dict.push_back(12);
    dict.push_back(2);
    int result = ParseTopDictData(&r.rec, dict.data(), uint32_t(dict.size()), &r.rec.values);
    EXPECT_EQ(result > 0, c.result > 0) << c.why;
    if (c.type == DICT_NONE) continue;
    EXPECT_EQ(r.rec.values.italicAngle.type, c.type) << c.why;
    EXPECT_NEAR(DictFloat(r.rec.values.italicAngle), c.value, 1e-6) << c.why;
  }
}

// The parser's result is that of the last operator, so an earlier failure is forgotten once a
// later operator succeeds. Exceeded limits are different: they fail the whole DICT. Top and
// Private DICTs also disagree on unknown operators and on empty input, so each case names its
// parser.
TEST(CffDict, TheLastOperatorDecidesAndHardLimitsFailAtOnce) {
  struct Case {
    Bytes dict;
    bool top;
    bool ok;
    const char* why;
  };
  Bytes many;
  for (int i = 0; i < 53; ++i) many.push_back(139);
  many.push_back(13);
  Bytes xuid16;
  for (int i = 0; i < 16; ++i) xuid16.push_back(140);
  xuid16.push_back(14);
  Bytes udv16 = {141};  // two masters, then 16 design values
  for (int i = 0; i < 16; ++i) udv16.push_back(139);
  udv16.insert(udv16.end(), {139, 139, 139, 12, 24});
  Bytes masters17 = {156, 139, 139, 139, 139, 12, 24};  // 17 masters
  Bytes axes19;
  for (int i = 0; i < 19; ++i) axes19.push_back(139);
  axes19.insert(axes19.end(), {12, 26});
  const Case cases[] = {
      {{139, 12, 25}, true, false, "an unknown Top operator last fails the Top DICT"},
      {{139, 12, 25, 140, 13}, true, true, "an unknown Top operator before another has no effect"},
      {{139, 12, 25}, false, true, "an unknown Private operator is ignored"},
      {{}, true, true, "an empty Top DICT succeeds"},
      {{}, false, false, "an empty Private DICT fails"},
      {{12, 2}, true, false, "a missing operand fails the last operator"},
      {many, true, false, "53 operands before an operator"},
      {xuid16, true, false, "an XUID of 16 numbers"},
      {udv16, true, false, "a user design vector of 16 values"},
      {masters17, true, false, "17 masters"},
      {axes19, true, false, "19 BlendAxisTypes"},
  };
  for (const Case& c : cases) {
    // A fresh record for each case keeps values stored by one DICT from reaching the next.
    Reader r({});
    int result = c.top ? ParseTopDictData(&r.rec, c.dict.data(), uint32_t(c.dict.size()), &r.rec.values)
                       : ParsePrivateDictData(&r.rec, c.dict.data(), uint32_t(c.dict.size()), &r.rec.values);
    EXPECT_EQ(result > 0, c.ok) << c.why;
  }
}

TEST(CffDict, DeltaArraysAndTopValues) {
  Reader r({});
  // The operands of these arrays are differences that are added up: 149, 144 and 119 decode to 10,
  // 5 and -20, which gives 10, 10 + 5 = 15 and 15 - 20 = -5.
  Bytes priv = {149, 144, 119, 6, 30, 0x1A, 0x5F, 139, 8};  // BlueValues 10 5 -20; FamilyBlues 1.5 0
  ASSERT_GT(ParsePrivateDictData(&r.rec, priv.data(), uint32_t(priv.size()), &r.rec.values), 0);
  ASSERT_EQ(r.rec.values.blueValuesCount, 3u);
  EXPECT_EQ(DictInt(r.rec.values.blueValues[0]), 10);
  EXPECT_EQ(DictInt(r.rec.values.blueValues[1]), 15);
  EXPECT_EQ(DictInt(r.rec.values.blueValues[2]), -5);
  ASSERT_EQ(r.rec.values.familyBluesCount, 2u);
  EXPECT_EQ(r.rec.values.familyBlues[1].type, DICT_REAL);  // a real makes the sum real
  EXPECT_FLOAT_EQ(DictFloat(r.rec.values.familyBlues[1]), 1.5f);

  // MultipleMaster: 2 masters, UDV (0.5 0.25), lenBuildCharArray 32, NDV 391, CDV 392.
  Code top;
  top.N(2).R("0.5").R("0.25").N(32).N(391).N(392).Op(1224);
  top.N(1).N(2).N(3).N(4).Op(5);  // FontBBox
  ASSERT_GT(ParseTopDictData(&r.rec, top.b.data(), uint32_t(top.b.size()), &r.rec.values), 0);
  uint32_t masters;
  // A design vector of 16 values fails the DICT, as tested above, so 15 floats are enough here.
  float udv[15];
  GetMultipleMasterValues(&r.rec.values, &masters, udv);
  EXPECT_EQ(masters, 2u);
  EXPECT_FLOAT_EQ(udv[0], 0.5f);
  EXPECT_FLOAT_EQ(udv[1], 0.25f);
  EXPECT_EQ(DictInt(r.rec.values.ndvSid), 391);
  EXPECT_EQ(DictInt(r.rec.values.cdvSid), 392);
  EXPECT_EQ(DictInt(r.rec.values.fontBBox[3]), 4);
  // Defaults.
  EXPECT_EQ(DictInt(r.rec.values.underlinePosition), -100);
  // Neither DICT above sets this value, so it still comes from the defaults written by the Reader
  // constructor. The same holds for the underline position and the font matrix.
  EXPECT_EQ(DictInt(r.rec.values.cidCount), 8720);
  EXPECT_FLOAT_EQ(DictFloat(r.rec.values.fontMatrix[0]), 0.001f);
}

// Checking is split in two: reading the INDEX validates its header and its last offset, and the
// element lookup validates the pair of offsets it uses. A table can therefore pass the first step
// and still fail for one element.
TEST(CffIndex, BoundsAreCheckedBeforeAnyElementIsUsed) {
  struct Case {
    Bytes table;
    bool index_ok;
    int element;   // element looked up
    bool element_ok;
    const char* why;
  };
  // Offsets count from the byte before the data, so the first is 1. In the second case the offsets
  // 1, 2, 4 occupy bytes 3 to 5; element 1 starts at 5 + 2 = 7 and is 4 - 2 = 2 bytes long, ending
  // exactly at the table's 9 bytes.
  const Case cases[] = {
      {{0, 0}, true, 0, false, "count 0: two bytes, no element"},
      {{0, 2, 1, 1, 2, 4, 'a', 'b', 'c'}, true, 1, true, "two elements"},
      {{0, 2, 1, 1, 3, 2, 'a', 'b'}, true, 0, false, "an offset past the last fails"},
      {{0, 2, 1, 1, 3, 2, 'a', 'b'}, true, 1, false, "a descending pair fails its lookup"},
      {{0, 1, 1, 0, 2, 'a'}, true, 0, false, "offset 0 fails"},
      {{0, 1, 5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 'a'}, false, 0, false, "offSize 5"},
      {{0, 1, 1, 1, 9, 'a'}, false, 0, false, "the last offset beyond the table"},
      {{0, 1, 4, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}, false, 0, false, "a 4 GB element"},
      {{0, 3, 1, 1}, false, 0, false, "offsets cut short"},
  };
  for (const Case& c : cases) {
    Reader r(c.table);
    CffIndexDescriptor d;
    int ok = ReadCffIndex(&r.rec, &d, 0);
    EXPECT_EQ(ok != 0, c.index_ok) << c.why;
    // After a failed read the descriptor must not be used; it was declared without initial values.
    if (!ok) continue;
    if (d.count == 0) {
      EXPECT_EQ(d.size, 2u) << c.why;
      EXPECT_EQ(d.end, 2u) << c.why;
    }
    uint32_t pos = 0, len = 0;
    EXPECT_EQ(GetCffIndexElement(&r.rec, &d, uint32_t(c.element), &pos, &len) != 0, c.element_ok)
        << c.why;
    if (c.element_ok) {
      // The sum is taken in 64 bits so that a huge position or length cannot wrap around and pass
      // the check.
      EXPECT_LE(uint64_t(pos) + len, c.table.size()) << c.why;
    }
  }
}

TEST(CffStrings, StandardAndFontStrings) {
  cffbuild::Font f;
  f.strings = {Bytes{'F', 'i', 'r', 's', 't', 'S', 't', 'r', 'i', 'n', 'g'}};
  f.charstrings = {Code().Op(14).b};
  Bytes t = f.Build();
  Reader r(t);
  ASSERT_TRUE(OpenCffFont(&r.rec));
  char buf[64];
  ASSERT_TRUE(GetCffString(&r.rec, 0, buf, sizeof buf));
  EXPECT_STREQ(buf, ".notdef");
  ASSERT_TRUE(GetCffString(&r.rec, 391, buf, sizeof buf));
  EXPECT_STREQ(buf, "FirstString");
  // A string that does not fit is cut, not refused: 8 bytes hold 7 characters and the terminating
  // zero, and the call still succeeds.
  char small[8];
  ASSERT_TRUE(GetCffString(&r.rec, 391, small, sizeof small));
  EXPECT_STREQ(small, "FirstSt");
  ASSERT_TRUE(GetCffString(&r.rec, 131, small, sizeof small));  // "dieresis", 8 characters
  EXPECT_STREQ(small, "dieresi");
  // SIDs 0 to 390 are the standard strings and the font's own start at 391. This font has one
  // string, so 392 is the first SID without one.
  EXPECT_FALSE(GetCffString(&r.rec, 392, buf, sizeof buf));
  uint32_t len;
  ASSERT_TRUE(GetCffStringLength(&r.rec, 390, &len));
  EXPECT_EQ(len, 8u);  // "Semibold"
  // A missing or doubled entry would shift the names after it, so the samples are spread over the
  // table up to its last SID, 390.
  struct Spot {
    uint32_t sid;
    const char* name;
  } spots[] = {{1, "space"}, {34, "A"}, {95, "asciitilde"}, {228, "zcaron"},
               {229, "exclamsmall"}, {299, "Zsmall"}, {378, "Ydieresissmall"},
               {379, "001.000"}, {390, "Semibold"}};
  for (const Spot& s : spots) EXPECT_STREQ(kCffStandardStringTable[s.sid], s.name) << s.sid;
}

TEST(CffLookups, FdSelectFormatsAndCharsets) {
  // FDSelect format 3: (0, FD 2), (100, FD 1), sentinel 300.
  Bytes t = {3, 0, 2, 0, 0, 2, 0, 100, 1, 1, 44, 0};
  Reader r(t);
  r.rec.values.fdSelect.type = DICT_INTEGER;
  r.rec.values.fdSelect.i = 0;
  EXPECT_EQ(LookupFdSelect(&r.rec, 5), -1);  // offset below 1
  // The same FDSelect data moved up by one byte, because offset 0 was just shown to be refused
  // even with valid data behind it.
  Bytes t3 = {0};
  t3.insert(t3.end(), t.begin(), t.end());
  Reader r3(t3);
  r3.rec.values.fdSelect.type = DICT_INTEGER;
  r3.rec.values.fdSelect.i = 1;
  const struct {
    // Both sides of each range border: 99 and 100 where the Font DICT changes, 299 and 300 at the
    // sentinel, which is itself outside the last range.
    uint32_t glyph;
    int32_t fd;
  } fds[] = {{0, 2}, {99, 2}, {100, 1}, {299, 1}, {300, -1}, {65535, -1}};
  for (const auto& c : fds) EXPECT_EQ(LookupFdSelect(&r3.rec, c.glyph), c.fd) << c.glyph;
  Bytes t0 = {0, 0, 4, 5};  // format 0 at offset 1: glyph 0 -> 4, 1 -> 5
  Reader r0(t0);
  r0.rec.values.fdSelect.type = DICT_INTEGER;
  r0.rec.values.fdSelect.i = 1;
  EXPECT_EQ(LookupFdSelect(&r0.rec, 1), 5);
  EXPECT_EQ(LookupFdSelect(&r0.rec, 2), 0);  // past the data

  // Offset 3 is the lowest a font can use for its own charset, as 0, 1 and 2 select the predefined
  // ones.
  struct CharsetCase {
    Bytes table;  // charset at offset 3
    uint32_t code;
    uint32_t glyph;
    const char* why;
  };
  // Glyph 0 is not stored, so the first entry belongs to glyph 1. In format 1 the range 10 with 2
  // more covers codes 10 to 12 as glyphs 1 to 3, and the next starts at 50 as glyph 4. Code 51 is
  // then glyph 5, while 53 would be glyph 7, beyond the 6 glyphs set below, and yields 0.
  const CharsetCase charsets[] = {
      {{0, 0, 0, 0, 0, 7, 0, 9, 0, 11}, 9, 2, "format 0: the second SID"},
      {{0, 0, 0, 0, 0, 7, 0, 9, 0, 11}, 8, 0, "format 0: not found"},
      {{0, 0, 0, 1, 0, 10, 2, 0, 50, 5}, 12, 3, "format 1: in the first range"},
      {{0, 0, 0, 1, 0, 10, 2, 0, 50, 5}, 51, 5, "format 1: in the second range"},
      {{0, 0, 0, 1, 0, 10, 2, 0, 50, 5}, 53, 0, "format 1: past the glyph count"},
      {{0, 0, 0, 2, 0, 100, 0, 3}, 103, 4, "format 2: 16-bit count"},
      {{0, 0, 0, 2, 0, 100, 0, 3}, 0, 0, "code 0"},
  };
  for (const CharsetCase& c : charsets) {
    Reader rc(c.table);
    rc.rec.values.charsetOffset = 3;
    rc.rec.values.charStrings.count = 6;
    EXPECT_EQ(LookupCharsetGlyph(&rc.rec, c.code), c.glyph) << c.why;
  }
}

TEST(CffFont, LoadsABuilderFontAndRejectsBadHeaders) {
  cffbuild::Font f;
  f.charstrings = {Code().Op(14).b, Code().N(10).N(10).Op(21).Op(14).b};
  f.top.local_subrs = {Code().Op(11).b};
  f.top.default_width = 500;
  f.top.nominal_width = 300;
  // One SID for two glyphs, since .notdef has no charset entry.
  f.charset = {34};
  Bytes t = f.Build();
  Reader r(t);
  ASSERT_TRUE(OpenCffFont(&r.rec));
  EXPECT_EQ(r.rec.fontCount, 1);
  ASSERT_GT(LoadCffFont(&r.rec, &r.rec.values), 0);
  EXPECT_EQ(r.rec.values.charStrings.count, 2u);
  EXPECT_EQ(r.rec.values.localSubrs.count, 1u);
  EXPECT_EQ(DictInt(r.rec.values.defaultWidthX), 500);
  EXPECT_EQ(r.rec.values.charsetKind, uint32_t(CHARSET_FORMAT0));
  EXPECT_EQ(r.rec.values.encodingKind, uint32_t(ENCODING_STANDARD));

  // Tries each shorter prefix of a good font. No result is asserted, as a prefix may still open;
  // the point is that the reads stay within the shortened copy.
  for (size_t cut = 0; cut < t.size(); ++cut) {
    Bytes part(t.begin(), t.begin() + cut);
    Reader p(part);
    if (OpenCffFont(&p.rec)) LoadCffFont(&p.rec, &p.rec.values);  // only bounded reads
  }
  // In order: major version 2, an offset size of 0 and of 5 where 1 to 4 is legal, a header size
  // of 200 in a 4-byte table, and a header that stops after two bytes.
  const Bytes bad[] = {{2, 0, 4, 4}, {1, 0, 4, 0}, {1, 0, 4, 5}, {1, 0, 200, 4}, {1, 0}};
  for (const Bytes& b : bad) {
    Reader p(b);
    EXPECT_FALSE(OpenCffFont(&p.rec));
  }
  // The bytes are the ones that opened successfully above, so the refusal comes from the changed
  // tag alone.
  Reader tagless(t);
  tagless.rec.tag[0] = 'X';
  EXPECT_FALSE(OpenCffFont(&tagless.rec));
}

}  // namespace
