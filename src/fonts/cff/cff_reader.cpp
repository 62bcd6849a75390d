// The CFF font reader: header, INDEXes, DICT operands and the Top, Private
// and Font DICT loops, strings, the Encoding and charset headers, charset and
// FDSelect lookups. The table is read in place; every read goes through a
// ByteReader bounded by the table length, and offsets from the font are
// summed in 64 bits before they are compared with it.

#include <cmath>
#include <cstring>

#include "base/base.h"
#include "fonts/cff/cff_internal.h"

namespace {

// Negative, so ParseDictLoop stops at this operator; after a plain 0 it goes on to the next one.
constexpr int kDictFailNow = -18;  // a DICT array would overflow its record

// The offset is compared in 64 bits before it is narrowed, so a sum beyond 32 bits cannot wrap
// back into the table. An offset equal to the length passes, with no bytes left behind it.
ByteReader TableAt(const CffFontRecord* rec, uint64_t offset) {
  ByteReader all(rec->data, rec->dataLength);
  if (offset > rec->dataLength) return all.Slice(rec->dataLength + 1ull, 0);
  return all.From(static_cast<size_t>(offset));
}

DictOperand MakeInt(int32_t v) {
  DictOperand d;
  d.type = DICT_INTEGER;
  d.i = v;
  return d;
}
DictOperand MakeReal(float v) {
  DictOperand d;
  d.type = DICT_REAL;
  d.f = v;
  return d;
}

// Pops the top operand; 0 when the stack is empty or the operand has no value.
int PopOperand(CffFontRecord* rec, DictOperand* out) {
  // An operand without a value is still taken off the stack and copied to out, although the result
  // is 0.
  if (rec->operandCount == 0) return 0;
  *out = rec->operands[--rec->operandCount];
  return out->type != DICT_NONE;
}

// Pops n operands into out[0..n) in operand order; 0 when fewer are there.
int PopOperands(CffFontRecord* rec, DictOperand* out, uint32_t n) {
  if (rec->operandCount < n) {
    // Too few operands empties the stack, so a caller cannot go on with the remainder.
    rec->operandCount = 0;
    return 0;
  }
  rec->operandCount -= n;
  int ok = 1;
  for (uint32_t i = 0; i < n; ++i) {
    out[i] = rec->operands[rec->operandCount + i];
    if (out[i].type == DICT_NONE) ok = 0;
  }
  return ok;
}

// The field changes only when the operand is an integer from 0 to 65535; otherwise it keeps its
// default or earlier value.
int PopSidInto(CffFontRecord* rec, DictOperand* field) {
  uint16_t sid;
  if (!PopDictSid(rec, &sid)) return 0;
  *field = MakeInt(sid);
  return 1;
}

// Goes through a local, so a missing or valueless operand leaves the field as it was.
int PopInto(CffFontRecord* rec, DictOperand* field) {
  DictOperand d;
  if (!PopOperand(rec, &d)) return 0;
  *field = d;
  return 1;
}

// An integer operand >= 0 (a real does not count).
bool IsNonNegativeInteger(const DictOperand& d) { return d.type == DICT_INTEGER && d.i >= 0; }

// Returns 1 when the operator was stored, 0 when its operands do not fit or it is unknown, and a
// negative code to end the DICT at once.
int ParseTopOperator(CffFontRecord* rec, uint32_t op, CffFontValues* v) {
  switch (op) {
    case 0: return PopSidInto(rec, &v->version);
    case 1: return PopSidInto(rec, &v->notice);
    case 2: return PopSidInto(rec, &v->fullName);
    case 3: return PopSidInto(rec, &v->familyName);
    case 4: return PopSidInto(rec, &v->weight);
    case 5: {
      // PopOperands may fill its output and still return 0, so the box is copied to the record
      // only after success.
      DictOperand box[4];
      if (!PopOperands(rec, box, 4)) return 0;
      std::memcpy(v->fontBBox, box, sizeof box);
      return 1;
    }
    case 13: return PopInto(rec, &v->uniqueId);
    case 14: {
      // Takes the whole stack, so the count has to be checked against the array before anything is
      // popped into it.
      if (rec->operandCount > kMaxXuid) return -17;
      uint32_t n = rec->operandCount;
      if (!PopOperands(rec, v->xuid, n)) return 0;
      v->xuidCount = n;
      return n > 0;
    }
    case 15: return PopInto(rec, &v->charset);
    case 16: return PopInto(rec, &v->encoding);
    case 17: return PopInto(rec, &v->charStringsOffset);
    case 18: {
      // The size comes first, then the offset: operands 35 12000 describe 35 bytes at 12000.
      DictOperand p[2];
      if (!PopOperands(rec, p, 2)) return 0;
      v->privateSize = p[0];
      v->privateOffset = p[1];
      return 1;
    }
    default: return 0;
  }
}

int ParseTopEscapeOperator(CffFontRecord* rec, uint32_t x, CffFontValues* v) {
  switch (x) {
    case 0: return PopSidInto(rec, &v->copyright);
    case 1: return PopInto(rec, &v->isFixedPitch);
    case 2: return PopInto(rec, &v->italicAngle);
    case 3: return PopInto(rec, &v->underlinePosition);
    case 4: return PopInto(rec, &v->underlineThickness);
    case 5: return PopInto(rec, &v->paintType);
    case 6:
      if (!PopInto(rec, &v->charstringType)) return 0;
      // The integer view is refreshed here alone; SetCffDictDefaults sets charstringType to 2 and
      // leaves this field untouched.
      v->charstringTypeInt = DictInt(v->charstringType);
      return 1;
    case 7: {
      DictOperand m[6];
      if (!PopOperands(rec, m, 6)) return 0;
      std::memcpy(v->fontMatrix, m, sizeof m);
      return 1;
    }
    case 8: return PopInto(rec, &v->strokeWidth);
    case 20: return PopInto(rec, &v->syntheticBase);
    case 21: return PopSidInto(rec, &v->postScript);
    case 22: return PopSidInto(rec, &v->baseFontName);
    case 23: return PopDictDeltaArray(rec, v->baseFontBlend, &v->baseFontBlendCount, 16);
    // The vector has no length of its own, so the three fixed operands are popped from the end
    // first and the rest is the master count and the vector. For 2 400 600 0 395 396, cdvSid is
    // 396, ndvSid 395 and lenBuildCharArray 0; three operands remain, so n is 2, numMasters 2 and
    // the vector 400 600.
    case 24: {
      // nMasters UDV... lenBuildCharArray NDV CDV
      if (!PopSidInto(rec, &v->cdvSid)) return 0;
      if (!PopSidInto(rec, &v->ndvSid)) return 0;
      if (!PopInto(rec, &v->lenBuildCharArray)) return 0;
      if (rec->operandCount < 1) return 0;
      uint32_t n = rec->operandCount - 1;
      // Larger vectors would write past the record's arrays.
      if (n > kMaxDesignVector) return kDictFailNow;
      // One entry more than the vector, for the master count in front of it.
      DictOperand all[kMaxDesignVector + 1];
      if (!PopOperands(rec, all, n + 1)) return 0;
      // Tested before numMasters and udv are stored, so a count above 16 leaves both unchanged. A
      // negative count passes here and reads as 0 in GetMultipleMasterValues.
      if (DictInt(all[0]) > static_cast<int32_t>(kMaxMasters)) return kDictFailNow;
      v->numMasters = all[0];
      std::memcpy(v->udv, all + 1, n * sizeof(DictOperand));
      v->udvCount = n;
      return 1;
    }
    case 26: {
      uint32_t n = rec->operandCount;
      if (n > kMaxBlendAxisTypes) return kDictFailNow;
      // Collected in a local and checked one by one, so a single bad SID keeps the whole list out
      // of the record.
      DictOperand sids[kMaxBlendAxisTypes];
      if (!PopOperands(rec, sids, n)) return 0;
      for (uint32_t i = 0; i < n; ++i)
        if (sids[i].type != DICT_INTEGER || sids[i].i < 0 || sids[i].i > 65535) return 0;
      std::memcpy(v->blendAxisTypes, sids, n * sizeof(DictOperand));
      v->blendAxisCount = n;
      return n > 0;
    }
    case 30:
      // Operands come off the stack last first: supplement, then ordering, then registry. Changing
      // the order would swap the fields.
      if (!PopInto(rec, &v->rosSupplement)) return 0;
      if (!PopSidInto(rec, &v->rosOrdering)) return 0;
      return PopSidInto(rec, &v->rosRegistry);
    case 31: return PopInto(rec, &v->cidFontVersion);
    case 32: return PopInto(rec, &v->cidFontRevision);
    case 33: return PopInto(rec, &v->cidFontType);
    case 34: return PopInto(rec, &v->cidCount);
    case 35: return PopInto(rec, &v->uidBase);
    case 36: return PopInto(rec, &v->fdArray);
    case 37: return PopInto(rec, &v->fdSelect);
    case 38: return PopSidInto(rec, &v->fontName);
    case 39: return PopInto(rec, &v->op12_39);
    default: return 0;
  }
}

// Unlike the Top DICT operators, an unknown one returns 1 here and in the escape table, so it is
// skipped without failing the DICT. The last argument of each array call must match the size of
// its field in CffFontValues.
int ParsePrivateOperator(CffFontRecord* rec, uint32_t op, CffFontValues* v) {
  switch (op) {
    case 6: return PopDictDeltaArray(rec, v->blueValues, &v->blueValuesCount, 16);
    case 7: return PopDictDeltaArray(rec, v->otherBlues, &v->otherBluesCount, 12);
    case 8: return PopDictDeltaArray(rec, v->familyBlues, &v->familyBluesCount, 16);
    case 9: return PopDictDeltaArray(rec, v->familyOtherBlues, &v->familyOtherBluesCount, 12);
    case 10: return PopInto(rec, &v->stdHW);
    case 11: return PopInto(rec, &v->stdVW);
    case 19: return PopInto(rec, &v->subrs);
    case 20: return PopInto(rec, &v->defaultWidthX);
    case 21: return PopInto(rec, &v->nominalWidthX);
    default: return 1;
  }
}

int ParsePrivateEscapeOperator(CffFontRecord* rec, uint32_t x, CffFontValues* v) {
  switch (x) {
    case 9: return PopInto(rec, &v->blueScale);
    case 10: return PopInto(rec, &v->blueShift);
    case 11: return PopInto(rec, &v->blueFuzz);
    case 12: return PopDictDeltaArray(rec, v->stemSnapH, &v->stemSnapHCount, 12);
    case 13: return PopDictDeltaArray(rec, v->stemSnapV, &v->stemSnapVCount, 12);
    case 14: return PopInto(rec, &v->forceBold);
    case 15: return PopInto(rec, &v->op12_15);
    case 16: return PopInto(rec, &v->lenIV);
    case 17: return PopInto(rec, &v->languageGroup);
    case 18: return PopInto(rec, &v->expansionFactor);
    case 19: return PopInto(rec, &v->initialRandomSeed);
    default: return 1;
  }
}

// The DICT loop shared by Top, Font and Private DICTs.
int ParseDictLoop(CffFontRecord* rec, const uint8_t* bytes, uint32_t length, CffFontValues* v,
                  bool top) {
  // The operand stack lives in the record, so two DICTs cannot be parsed at the same time on one
  // record.
  ByteReader r(bytes, length);
  rec->operandCount = 0;
  // Holds the result of the last operator run; a 0 from an earlier one is overwritten. With no
  // operator at all, a Top or Font DICT succeeds and a Private DICT gives 0.
  int result = top ? 1 : 0;
  while (r.Left() > 0) {
    uint8_t b = r.U8();
    // Bytes 0 to 27 and 31 are operators, and 12 takes a second byte that selects the escape
    // table. The others begin an operand.
    if (b < 28 || b == 31) {
      if (b == 12) {
        uint8_t x = r.U8();
        if (!r.ok) return 0;
        result = top ? ParseTopEscapeOperator(rec, x, v) : ParsePrivateEscapeOperator(rec, x, v);
      } else {
        result = top ? ParseTopOperator(rec, b, v) : ParsePrivateOperator(rec, b, v);
      }
      // Operands left over by an operator must not reach the next one, since several operators
      // take the whole stack.
      rec->operandCount = 0;
      if (result < 0) return result;
      continue;
    }
    // The 53rd operand before an operator fails the DICT instead of writing past the array.
    if (rec->operandCount >= kDictStackSize) return 0;
    DictOperand d;
    int got = ReadDictOperand(rec, &r, &d, b);
    if (got <= 0) return got;  // truncated operand or an overlong real: fails at once
    rec->operands[rec->operandCount++] = d;
  }
  return result;
}

}  // namespace

// A field that no operator or default has set has type DICT_NONE and reads as 0 in both views.
// Code that must tell absent from 0 has to look at the type.
int32_t DictInt(const DictOperand& d) {
  if (d.type == DICT_INTEGER) return d.i;
  if (d.type == DICT_REAL) return TruncToInt32(d.f);
  return 0;
}

float DictFloat(const DictOperand& d) {
  if (d.type == DICT_INTEGER) return static_cast<float>(d.i);
  if (d.type == DICT_REAL) return d.f;
  return 0.0f;
}

// The zeroing carries meaning: fontCount 0 is "not open yet", the parsed flags are clear and every
// operand is DICT_NONE. It also supplies the four zero bytes of the tag that OpenCffFont compares.
// DICT defaults are not set here.
void InitCffFontRecord(CffFontRecord* rec, const uint8_t* data, uint32_t length) {
  std::memset(rec, 0, sizeof *rec);
  std::memcpy(rec->tag, "SFFC", 4);
  rec->standardStringCount = kCffStandardStrings;
  rec->data = data;
  // Without data the length is 0, whatever the caller passed, so the bounds checks have nothing to
  // let through.
  rec->dataLength = data ? length : 0;
}

// Frees the record itself, which must therefore be a host block, but not the table it points to. A
// record with keep set is left untouched.
void FreeCffFontRecord(CffFontRecord* rec, ConversionContext* ctx) {
  if (!rec || rec->keep) return;
  std::memset(rec, 0, sizeof *rec);
  HostFreeBlock(rec, ctx);
}

// Offset 0 means "go on at the current position", so this call cannot seek to the start of the
// table. Position moves past the bytes only when the read succeeds, but a seek stays in effect
// even if the read then fails.
int ReadCffBytes(CffFontRecord* rec, void* destination, uint32_t count, uint32_t offset) {
  if (offset > 0) {
    if (offset > rec->dataLength) return 0;
    rec->position = offset;
  }
  ByteReader r = TableAt(rec, rec->position);
  if (!r.Read(destination, count)) return 0;
  rec->position += count;
  return 1;
}

// Reads n bytes, high byte first, with the same offset rule as ReadCffBytes; value is written only
// on success.
int ReadCffCard(CffFontRecord* rec, uint32_t n, uint32_t* value, uint32_t offset) {
  if (offset > 0) {
    if (offset > rec->dataLength) return 0;
    rec->position = offset;
  }
  ByteReader r = TableAt(rec, rec->position);
  uint32_t v = r.UVarBE(n);
  if (!r.ok) return 0;
  rec->position += n;
  *value = v;
  return 1;
}

int ReadCffHeader(CffFontRecord* rec) {
  ByteReader r = TableAt(rec, 0);
  rec->majorVersion = r.U8();
  rec->minorVersion = r.U8();
  rec->headerSize = r.U8();
  rec->offSize = r.U8();
  // Accepts major versions 0 and 1, and offset sizes of 1 to 4 bytes.
  if (!r.ok || rec->majorVersion > 1 || rec->offSize < 1 || rec->offSize > 4) return 0;
  if (rec->headerSize > rec->dataLength) return 0;
  // The next structure starts where the header says it ends, so a header longer than the four
  // bytes read here is skipped whole.
  rec->position = rec->headerSize;
  return 1;
}

// Leaves position just behind the INDEX, so calls with offset 0 read INDEXes that follow each
// other. The descriptor and position are filled in only after all checks; a failed call with an
// offset has still moved position there.
int ReadCffIndex(CffFontRecord* rec, CffIndexDescriptor* index, uint32_t offset) {
  if (offset > 0) {
    if (offset > rec->dataLength) return 0;
    rec->position = offset;
  }
  uint32_t start = rec->position;
  ByteReader r = TableAt(rec, start);
  CffIndexDescriptor d{};
  d.start = start;
  d.count = r.U16BE();
  if (!r.ok) return 0;
  // An empty INDEX is just its two count bytes: no offset size and no offsets follow, and offSize
  // stays 0.
  if (d.count == 0) {
    d.size = 2;
    d.end = start + 2;
    d.dataStart = start + 2;
  } else {
    d.offSize = r.U8();
    if (!r.ok || d.offSize < 1 || d.offSize > 4) return 0;
    // There are count + 1 offsets, so the last one, which gives the end of the data, lies count
    // entries in.
    ByteReader last = r.From(static_cast<size_t>(d.count) * d.offSize);
    uint32_t lastOffset = last.UVarBE(d.offSize);
    if (!last.ok || lastOffset < 1) return 0;
    // Offsets count from 1, so dataStart is the byte before the data. With start 100, count 3 and
    // offSize 1, the offsets take 103 to 106 and dataStart is 106; a last offset of 11 puts the
    // end at 117 and makes the size 17.
    uint64_t dataStart = uint64_t(start) + 3 + uint64_t(d.count + 1) * d.offSize - 1;
    uint64_t end = dataStart + lastOffset;
    if (end > rec->dataLength) return 0;
    d.dataStart = static_cast<uint32_t>(dataStart);
    d.end = static_cast<uint32_t>(end);
    d.size = d.end - start;
  }
  *index = d;
  rec->position = d.end;
  return 1;
}

// An element's length is the difference of two neighbouring offsets, so entries i and i + 1 are
// read together. Position is given from the start of the table.
int GetCffIndexElement(CffFontRecord* rec, const CffIndexDescriptor* index, uint32_t i,
                       uint32_t* position, uint32_t* length) {
  // Also turns away an empty INDEX, whose offset size is 0.
  if (i >= index->count) return 0;
  ByteReader r = TableAt(rec, uint64_t(index->start) + 3 + uint64_t(i) * index->offSize);
  uint32_t o0 = r.UVarBE(index->offSize);
  uint32_t o1 = r.UVarBE(index->offSize);
  if (!r.ok) return 0;
  // A descending pair would wrap to a huge length; an element must lie
  // inside the INDEX (whose end was checked against the table).
  uint64_t last = uint64_t(index->end) - index->dataStart;
  // Equal offsets are allowed and give an element of length 0.
  if (o0 < 1 || o0 > o1 || o1 > last) return 0;
  *position = index->dataStart + o0;
  *length = o1 - o0;
  return 1;
}

// Opens the font once; later calls return at the fontCount test. Needs a record set up by
// InitCffFontRecord.
int OpenCffFont(CffFontRecord* rec) {
  if (std::memcmp(rec->tag, "SFFC\0\0\0\0", 8) != 0) return 0;
  if (rec->fontCount > 0) return 1;
  if (!ReadCffHeader(rec)) return 0;
  // These four INDEXes follow the header back to back, and each call starts where the one before
  // it stopped, so their order is fixed.
  if (!ReadCffIndex(rec, &rec->nameIndex, 0)) return 0;
  if (!ReadCffIndex(rec, &rec->topDictIndex, 0)) return 0;
  if (!ReadCffIndex(rec, &rec->stringIndex, 0)) return 0;
  if (!ReadCffIndex(rec, &rec->globalSubrs, 0)) return 0;
  // Set last, so a failed open is not taken for an open font. An empty Name INDEX leaves 0, which
  // LoadCffFont refuses.
  rec->fontCount = static_cast<int32_t>(rec->nameIndex.count);
  return 1;
}

// Has to run before the DICTs are parsed, since it overwrites whatever is there. Without it, a
// font that omits charset or encoding leaves those operands without a type, and LoadCffFont fails
// on them. Arrays such as the blues, the counts and subrs are not touched.
int SetCffDictDefaults(CffFontValues* v) {
  v->isFixedPitch = MakeInt(0);
  v->italicAngle = MakeInt(0);
  v->underlinePosition = MakeInt(-100);
  v->underlineThickness = MakeInt(50);
  v->paintType = MakeInt(0);
  v->charstringType = MakeInt(2);
  v->fontMatrix[0] = MakeReal(0.001f);
  v->fontMatrix[1] = MakeReal(0.0f);
  v->fontMatrix[2] = MakeReal(0.0f);
  v->fontMatrix[3] = MakeReal(0.001f);
  v->fontMatrix[4] = MakeReal(0.0f);
  v->fontMatrix[5] = MakeReal(0.0f);
  for (DictOperand& d : v->fontBBox) d = MakeInt(0);
  v->strokeWidth = MakeInt(0);
  // Offsets 0 select the predefined ISOAdobe charset and the standard encoding, as the two header
  // readers treat them.
  v->charset = MakeInt(0);
  v->encoding = MakeInt(0);
  v->charStringsOffset = MakeInt(0);
  v->cidFontVersion = MakeInt(0);
  v->cidFontRevision = MakeInt(0);
  v->cidFontType = MakeInt(0);
  v->cidCount = MakeInt(8720);
  v->uidBase = MakeInt(-1);
  v->blueScale = MakeReal(0.039625f);
  v->blueShift = MakeInt(7);
  v->blueFuzz = MakeInt(1);
  v->op12_15 = MakeInt(0);
  v->lenIV = MakeInt(-1);
  v->languageGroup = MakeInt(0);
  v->expansionFactor = MakeReal(0.06f);
  v->initialRandomSeed = MakeInt(0);
  v->defaultWidthX = MakeInt(0);
  v->nominalWidthX = MakeInt(0);
  return 1;
}

// Works on a counted text that needs no terminator. "-2.25E-2" sets negative, collects 2.25,
// multiplies twice by 0.1 and gives -0.0225. out is written only on success.
int ParseCffRealText(const char* text, uint32_t length, float* out) {
  uint32_t i = 0;
  bool negative = false;
  if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  double value = 0.0;
  uint32_t digits = 0;
  while (i < length && text[i] >= '0' && text[i] <= '9') {
    value = value * 10.0 + (text[i++] - '0');
    ++digits;
  }
  if (i < length && text[i] == '.') {
    ++i;
    double scale = 0.1;
    while (i < length && text[i] >= '0' && text[i] <= '9') {
      value += (text[i++] - '0') * scale;
      scale *= 0.1;
      ++digits;
    }
  }
  // One digit on either side of the point is enough: ".5" and "5." pass, "-" and "." fail.
  if (digits == 0) return 0;
  if (i < length && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < length && (text[i] == '-' || text[i] == '+')) negativeExponent = text[i++] == '-';
    uint32_t e = 0;
    bool any = false;
    while (i < length && text[i] >= '0' && text[i] <= '9') {
      // Stops growing once it reaches 1000, so e stays below 10000 and cannot overflow; the
      // remaining digits are still consumed.
      if (e < 1000) e = e * 10 + static_cast<uint32_t>(text[i] - '0');
      ++i;
      any = true;
    }
    if (!any) return 0;
    // Stops as soon as the value reaches 0 or infinity, where further steps would change nothing.
    for (uint32_t k = 0; k < e && value != 0.0 && std::isfinite(value); ++k)
      value *= negativeExponent ? 0.1 : 10.0;
  }
  // Only spaces and digits may follow the number; a second point or a stray sign fails.
  for (; i < length; ++i)
    if (text[i] != ' ' && (text[i] < '0' || text[i] > '9')) return 0;
  // Written as a negated comparison so that a NaN is refused along with values too large for a
  // float.
  if (!(value <= 3.4028235e38)) return 0;
  *out = static_cast<float>(negative ? -value : value);
  return 1;
}

int ReadDictOperand(CffFontRecord*, ByteReader* r, DictOperand* out, uint8_t b) {
  // The operand starts without a value and still counts as read if none is found, so it keeps its
  // place on the stack.
  out->type = DICT_NONE;
  out->i = 0;
  // One byte covers -107 to 107; 139 stands for 0.
  if (b >= 32 && b <= 246) {
    *out = MakeInt(b - 139);
  } else if (b >= 247 && b <= 250) {
    // Two bytes cover 108 to 1131: 247 0 gives 108 and 250 255 gives 3 * 256 + 255 + 108 = 1131.
    // The next branch mirrors this for -108 to -1131.
    uint8_t n = r->U8();
    *out = MakeInt((b - 247) * 256 + n + 108);
  } else if (b >= 251 && b <= 254) {
    uint8_t n = r->U8();
    *out = MakeInt(-(b - 251) * 256 - n - 108);
  } else if (b == 28) {
    *out = MakeInt(r->I16BE());
  } else if (b == 29) {
    *out = MakeInt(r->I32BE());
  } else if (b == 30) {
    // Up to 55 characters of text; the last byte is a scratch slot for one digit. The text is
    // never terminated, so its length is passed along.
    char text[kDictRealChars + 2];
    uint32_t n = 0;
    bool done = false;
    while (!done) {
      uint8_t byte = r->U8();
      if (!r->ok) return 0;
      // Two half bytes per byte, the high one first. Bytes 1A 5C 3F give 1 . 5 E- 3 and the end
      // mark, so "1.5E-3". An end mark in the high half leaves the low half unread.
      for (int half = 0; half < 2 && !done; ++half) {
        uint32_t nibble = half == 0 ? byte >> 4 : byte & 15;
        const char* add = "";
        if (nibble <= 9) {
          text[kDictRealChars + 1] = static_cast<char>('0' + nibble);
          add = &text[kDictRealChars + 1];
        }
        // 13 adds no character and the text goes on.
        switch (nibble) {
          case 10: add = "."; break;
          case 11: add = "E"; break;
          case 12: add = "E-"; break;
          case 14: add = "-"; break;
          case 15: done = true; break;
          default: break;
        }
        // A digit sits alone in the scratch slot with no terminator behind it, so strlen may be
        // used only for the literals.
        uint32_t len = nibble <= 9 ? 1 : static_cast<uint32_t>(std::strlen(add));
        if (n + len > kDictRealChars) return -1;  // fails the DICT at once
        std::memcpy(text + n, add, len);
        n += len;
      }
    }
    float f;
    // Text that is not a number leaves DICT_NONE but still returns 1. PopInto then returns 0 for
    // that operand, while PopDictDeltaArray counts it as 0.
    if (ParseCffRealText(text, n, &f)) *out = MakeReal(f);
  }
  // 255 (reserved) leaves the operand without a value.
  return r->ok ? 1 : 0;
}

// Only an integer operand counts as a SID; a real is refused even when it is whole. The operand is
// popped either way.
int PopDictSid(CffFontRecord* rec, uint16_t* out) {
  DictOperand d;
  if (!PopOperand(rec, &d)) return 0;
  if (d.type != DICT_INTEGER || d.i < 0 || d.i > 65535) return 0;
  *out = static_cast<uint16_t>(d.i);
  return 1;
}

// Turns differences into absolute values: 10 20 5 becomes 10 30 35. With more than n operands the
// top n are used. An empty stack returns 0 and leaves the old count in place.
int PopDictDeltaArray(CffFontRecord* rec, DictOperand* destination, uint32_t* count, uint32_t n) {
  uint32_t take = rec->operandCount < n ? rec->operandCount : n;
  if (take == 0) return 0;
  rec->operandCount -= take;
  const DictOperand* src = rec->operands + rec->operandCount;
  for (uint32_t i = 0; i < take; ++i) {
    DictOperand d = src[i];
    if (d.type == DICT_NONE) d = MakeInt(0);
    if (i > 0) {
      // The previous entry is already a sum, so one addition per step is enough. Two integers are
      // added unsigned, which wraps instead of overflowing; if either is a real, the sum becomes a
      // real.
      const DictOperand& prev = destination[i - 1];
      if (prev.type == DICT_INTEGER && d.type == DICT_INTEGER)
        d = MakeInt(static_cast<int32_t>(static_cast<uint32_t>(prev.i) + static_cast<uint32_t>(d.i)));
      else
        d = MakeReal(DictFloat(prev) + DictFloat(d));
    }
    destination[i] = d;
  }
  *count = take;
  return 1;
}

int ParseTopDictData(CffFontRecord* rec, const uint8_t* bytes, uint32_t length,
                     CffFontValues* values) {
  return ParseDictLoop(rec, bytes, length, values, true);
}

int ParsePrivateDictData(CffFontRecord* rec, const uint8_t* bytes, uint32_t length,
                         CffFontValues* values) {
  return ParseDictLoop(rec, bytes, length, values, false);
}

int LoadTopDict(CffFontRecord* rec, CffFontValues* v) {
  // The flag records that parsing was started, not that it succeeded: after a failure a second
  // call returns 1, so the first result is the one to act on.
  if (v->topDictParsed) return 1;
  uint32_t pos, len;
  if (!GetCffIndexElement(rec, &rec->topDictIndex, v->selectedFont, &pos, &len)) return 0;
  v->topDictParsed = 1;
  // GetCffIndexElement has checked that the element lies inside the INDEX, and so inside the
  // table, which allows the bare pointer.
  return ParseTopDictData(rec, rec->data + pos, len, v) > 0;
}

int LoadPrivateDict(CffFontRecord* rec, CffFontValues* v) {
  if (v->privateDictParsed) return 1;
  int32_t size = DictInt(v->privateSize);
  // A font without a Private DICT is valid: nothing is parsed, and the flag stays clear so that a
  // Font DICT can supply one later.
  if (size < 1) return 1;
  int64_t offset = DictInt(v->privateOffset);
  // Summed in 64 bits, as the two 32-bit values could wrap to a small number.
  if (offset < 0 || uint64_t(offset) + uint64_t(size) > rec->dataLength) return 0;
  v->privateDictParsed = 1;
  return ParsePrivateDictData(rec, rec->data + offset, static_cast<uint32_t>(size), v) > 0;
}

int LoadLocalSubrs(CffFontRecord* rec, CffFontValues* v) {
  // Cleared first, so a font or Font DICT without local subroutines does not keep those of the
  // previous one.
  std::memset(&v->localSubrs, 0, sizeof v->localSubrs);
  if (v->subrs.type != DICT_INTEGER) return 1;
  // The Subrs offset counts from the start of the Private DICT: privateOffset 5000 and subrs 80
  // mean 5080.
  int64_t at = int64_t(DictInt(v->privateOffset)) + v->subrs.i;
  // 0 has to be refused here, because ReadCffIndex would take it as "read at the current
  // position".
  if (at <= 0 || at > int64_t(rec->dataLength)) return 0;
  uint32_t saved = rec->position;
  int ok = ReadCffIndex(rec, &v->localSubrs, static_cast<uint32_t>(at));
  rec->position = saved;
  if (!ok) std::memset(&v->localSubrs, 0, sizeof v->localSubrs);
  return ok;
}

int ReadEncodingHeader(CffFontRecord* rec, CffFontValues* v) {
  if (!IsNonNegativeInteger(v->encoding)) return 0;
  uint32_t off = static_cast<uint32_t>(v->encoding.i);
  v->encodingOffset = off;
  // Offsets 0 and 1 name predefined encodings and are not places in the table; the kind alone is
  // recorded.
  if (off == 0) return v->encodingKind = ENCODING_STANDARD, 1;
  if (off == 1) return v->encodingKind = ENCODING_EXPERT, 1;
  ByteReader r = TableAt(rec, off);
  uint8_t format = r.U8();
  // The second byte is the number of entries of the format, kept in encodingFirstCount.
  uint8_t first = r.U8();
  if (!r.ok) return 0;
  switch (format) {
    // 128 and 129 are formats 0 and 1 with the high bit set, which marks supplements.
    case 0: v->encodingKind = ENCODING_FORMAT0; break;
    case 1: v->encodingKind = ENCODING_FORMAT1; break;
    case 128: v->encodingKind = ENCODING_FORMAT0_SUPPLEMENTS; break;
    case 129: v->encodingKind = ENCODING_FORMAT1_SUPPLEMENTS; break;
    default: return 0;
  }
  v->encodingFirstCount = first;
  return 1;
}

int ReadCharsetHeader(CffFontRecord* rec, CffFontValues* v) {
  if (!IsNonNegativeInteger(v->charset)) return 0;
  uint32_t off = static_cast<uint32_t>(v->charset.i);
  v->charsetOffset = off;
  // 0, 1 and 2 name predefined charsets; larger values are offsets into the table.
  if (off <= 2) {
    v->charsetKind = off == 0 ? CHARSET_ISOADOBE : off == 1 ? CHARSET_EXPERT : CHARSET_EXPERT_SUBSET;
    return 1;
  }
  ByteReader r = TableAt(rec, off);
  uint8_t format = r.U8();
  if (!r.ok || format > 2) return 0;
  // Relies on the three format kinds being numbered in order: format 2 gives 1 + 2 = 3,
  // CHARSET_FORMAT2.
  v->charsetKind = CHARSET_FORMAT0 + format;
  return 1;
}

// Needs an open font, and loads its first one. The Top DICT has to come first because it holds the
// offsets for the other steps, and the local subroutines last because their offset comes from the
// Private DICT. The first failure skips the remaining steps, which leaves the values partly
// filled.
int LoadCffFont(CffFontRecord* rec, CffFontValues* v) {
  if (rec->fontCount <= 0) return 0;
  uint32_t saved = rec->position;
  v->selectedFont = 0;
  int result = LoadTopDict(rec, v);
  if (result > 0 && v->charStringsOffset.type == DICT_INTEGER && v->charStringsOffset.i > 0)
    result = ReadCffIndex(rec, &v->charStrings, static_cast<uint32_t>(v->charStringsOffset.i));
  if (result > 0) result = ReadEncodingHeader(rec, v);
  if (result > 0) result = ReadCharsetHeader(rec, v);
  if (result > 0) result = LoadPrivateDict(rec, v);
  if (result > 0) result = LoadLocalSubrs(rec, v);
  // The caller's read position is restored on failure too.
  rec->position = saved;
  return result;
}

// The bytes of a String INDEX string (SID >= 391) in place, or of a standard
// string.
static int GetCffStringBytes(CffFontRecord* rec, uint32_t sid, const uint8_t** bytes,
                             uint32_t* length) {
  if (sid < kCffStandardStrings) {
    *bytes = reinterpret_cast<const uint8_t*>(kCffStandardStringTable[sid]);
    *length = static_cast<uint32_t>(std::strlen(kCffStandardStringTable[sid]));
    return 1;
  }
  uint32_t pos;
  if (!GetCffIndexElement(rec, &rec->stringIndex, sid - kCffStandardStrings, &pos, length))
    return 0;
  *bytes = rec->data + pos;
  return 1;
}

int GetCffString(CffFontRecord* rec, uint32_t sid, char* destination, uint32_t size) {
  // Without room for the terminator nothing is written.
  if (size == 0) return 0;
  if (sid < kCffStandardStrings) {
    // Padded copy, always terminated.
    CopyStringPadded(destination, kCffStandardStringTable[sid], size - 1);
    destination[size - 1] = 0;
    return 1;
  }
  const uint8_t* bytes;
  uint32_t length;
  if (!GetCffStringBytes(rec, sid, &bytes, &length)) return 0;
  // Cut to leave room for the terminator: with size 8, a string of 12 bytes gives 7 and a zero.
  // The bytes behind the terminator are not padded on this path.
  uint32_t n = length < size - 1 ? length : size - 1;
  std::memcpy(destination, bytes, n);
  destination[n] = 0;
  return 1;
}

int GetCffStringLength(CffFontRecord* rec, uint32_t sid, uint32_t* length) {
  const uint8_t* bytes;
  return GetCffStringBytes(rec, sid, &bytes, length);
}

// Maps a glyph to its Font DICT number, or -1 when there is no usable table. It reads fdSelect
// from the record's own values, so the Top DICT must have been loaded there.
int32_t LookupFdSelect(CffFontRecord* rec, uint32_t glyph) {
  int32_t off = DictInt(rec->values.fdSelect);
  if (off < 1) return -1;
  ByteReader r = TableAt(rec, static_cast<uint32_t>(off));
  uint8_t format = r.U8();
  if (!r.ok) return -1;
  if (format == 0) {
    // Format 0 has one byte per glyph, so the glyph number is the offset.
    ByteReader at = r.From(glyph);
    return at.U8();  // 0 when the data ends first
  }
  if (format != 3) return -1;
  uint16_t ranges = r.U16BE();
  if (!r.ok || ranges < 1) return -1;
  uint16_t first = r.U16BE();
  // Ranges ascend, so the first one whose end lies beyond the glyph holds it. With ranges from 0
  // (fd 0) and 50 (fd 1) and the sentinel 200, glyph 60 passes 50, stops at 200 and gives 1.
  for (uint32_t i = 0; i < ranges; ++i) {
    uint8_t fd = r.U8();
    uint16_t next = r.U16BE();  // the next range's first glyph, or the sentinel
    if (!r.ok) return -1;
    if (next > glyph) return fd;
    first = next;
  }
  (void)first;
  return -1;
}

// Searches the charset for a code and returns its glyph. 0 stands for "not found", for code 0 and
// for the predefined charsets, which are not searched here. Uses charsetOffset and the CharStrings
// count of the record's own values, so both must be loaded before.
uint32_t LookupCharsetGlyph(CffFontRecord* rec, uint32_t code) {
  const CffFontValues& v = rec->values;
  if (code == 0 || v.charsetOffset < 3) return 0;
  uint32_t glyphs = v.charStrings.count;
  ByteReader r = TableAt(rec, v.charsetOffset);
  uint8_t format = r.U8();
  if (format == 0) {
    // Glyph 0 has no entry in the table, so the list starts with glyph 1.
    for (uint32_t g = 1; g < glyphs; ++g) {
      uint16_t sid = r.U16BE();
      if (!r.ok) return 0;
      if (sid == code) return g;
    }
    return 0;
  }
  if (format != 1 && format != 2) return 0;
  // The last glyph covered so far. With before at 10, a range of first 100 and left 4 holds glyphs
  // 11 to 15, so code 102 is glyph 10 + 2 + 1 = 13, and before moves on to 15.
  uint32_t before = 0;
  while (before + 1 < glyphs) {
    uint32_t first = r.U16BE();
    uint32_t left = format == 1 ? r.U8() : r.U16BE();
    if (!r.ok) return 0;
    if (code >= first && code <= first + left) {
      uint32_t g = before + (code - first) + 1;
      // The last range may reach past the glyph count; such a code counts as not found.
      return g < glyphs ? g : 0;
    }
    before += left + 1;
  }
  return 0;
}

// Parses into the record's own values, over those of the Top DICT, so fields the Font DICT omits
// keep their earlier values. LoadPrivateDict does nothing once privateDictParsed is set, so the
// flag must be clear for this Font DICT's Private DICT to be read.
int LoadFontDict(CffFontRecord* rec, uint32_t position, uint32_t length) {
  CffFontValues* v = &rec->values;
  int result = ParseTopDictData(rec, rec->data + position, length, v);
  if (result <= 0) return 0;
  if (!LoadPrivateDict(rec, v)) return 0;
  return LoadLocalSubrs(rec, v);
}

int LoadFontDictByIndex(CffFontRecord* rec, uint32_t fdArrayOffset, uint32_t fd) {
  CffIndexDescriptor fdArray;
  uint32_t saved = rec->position;
  int ok = ReadCffIndex(rec, &fdArray, fdArrayOffset);
  // Looking up a Font DICT must not move the position of a caller that is reading in sequence.
  rec->position = saved;
  if (!ok || fd >= fdArray.count) return 0;
  uint32_t pos, len;
  if (!GetCffIndexElement(rec, &fdArray, fd, &pos, &len)) return 0;
  return LoadFontDict(rec, pos, len);
}

int GetMultipleMasterValues(const CffFontValues* v, uint32_t* masters, float* udv) {
  int32_t n = DictInt(v->numMasters);
  *masters = n > 0 ? static_cast<uint32_t>(n) : 0;
  // Writes all 15 entries, so udv needs room for that many; those beyond the stored count become
  // 0.
  for (uint32_t i = 0; i < kMaxDesignVector; ++i) udv[i] = i < v->udvCount ? DictFloat(v->udv[i]) : 0;
  return 1;
}

// Exposed for the interpreter's design-vector programs.
int GetCffStringInPlace(CffFontRecord* rec, uint32_t sid, const uint8_t** bytes,
                        uint32_t* length) {
  return GetCffStringBytes(rec, sid, bytes, length);
}
