// Records and steps of the CFF engine shared by its files (and its tests).
// Nothing outside fonts/cff/ includes this header.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/base.h"
#include "fonts/cff/cff.h"

// ---------------------------------------------------------------------------
// Reader (cff_reader.cpp, cff_strings.cpp)

inline constexpr uint32_t kCffStandardStrings = 391;
extern const char* const kCffStandardStringTable[kCffStandardStrings];

inline constexpr uint32_t kDictStackSize = 52;     // operands before an operator
inline constexpr uint32_t kDictRealChars = 55;     // longest real text
inline constexpr uint32_t kMaxXuid = 15;
inline constexpr uint32_t kMaxDesignVector = 15;   // user / normalized design vector
inline constexpr uint32_t kMaxMasters = 16;        // Type 2 limit
inline constexpr uint32_t kMaxBlendAxisTypes = 18;

enum DictOperandType : uint32_t { DICT_NONE = 0, DICT_INTEGER = 1, DICT_REAL = 2 };

struct DictOperand {
  uint32_t type;
  union {
    int32_t i;
    float f;
  };
};

// Element i of the INDEX starts at dataStart + offset[i].
struct CffIndexDescriptor {
  uint32_t start, size, offSize, count, end, dataStart;
};

enum CffEncodingKind : uint32_t {
  ENCODING_STANDARD = 1, ENCODING_EXPERT = 2, ENCODING_FORMAT0 = 3, ENCODING_FORMAT1 = 4,
  ENCODING_FORMAT0_SUPPLEMENTS = 5, ENCODING_FORMAT1_SUPPLEMENTS = 6,
};
enum CffCharsetKind : uint32_t {
  CHARSET_FORMAT0 = 1, CHARSET_FORMAT1 = 2, CHARSET_FORMAT2 = 3,
  CHARSET_ISOADOBE = 4, CHARSET_EXPERT = 5, CHARSET_EXPERT_SUBSET = 6,
};

struct CffFontValues {
  uint32_t nesting;
  uint32_t topDictParsed, privateDictParsed;
  uint32_t selectedFont;
  int32_t charstringTypeInt;  // set only by 12 6
  CffIndexDescriptor localSubrs, charStrings;

  // Top DICT.
  DictOperand version, notice, copyright, fullName, familyName, weight;
  DictOperand isFixedPitch, italicAngle, underlinePosition, underlineThickness;
  DictOperand fontBBox[4];
  DictOperand fontMatrix[6];
  DictOperand paintType, uniqueId;
  uint32_t xuidCount;
  DictOperand xuid[kMaxXuid];
  DictOperand charset, encoding, charStringsOffset;
  DictOperand strokeWidth, charstringType;
  DictOperand numMasters;
  uint32_t udvCount;
  DictOperand udv[kMaxDesignVector];
  DictOperand lenBuildCharArray, ndvSid, cdvSid;
  uint32_t blendAxisCount;
  DictOperand blendAxisTypes[kMaxBlendAxisTypes];
  DictOperand syntheticBase, postScript, baseFontName, fontName;
  uint32_t baseFontBlendCount;
  DictOperand baseFontBlend[16];
  DictOperand rosRegistry, rosOrdering, rosSupplement;
  DictOperand cidFontVersion, cidFontRevision, cidFontType, cidCount, uidBase;
  DictOperand fdArray, fdSelect, op12_39;
  DictOperand privateSize, privateOffset;

  // Private DICT.
  uint32_t blueValuesCount, otherBluesCount, familyBluesCount, familyOtherBluesCount;
  uint32_t stemSnapHCount, stemSnapVCount;
  DictOperand blueValues[16], otherBlues[12], familyBlues[16], familyOtherBlues[12];
  DictOperand stemSnapH[12], stemSnapV[12];
  DictOperand stdHW, stdVW, blueScale, blueShift, blueFuzz, forceBold, op12_15, lenIV;
  DictOperand languageGroup, expansionFactor, initialRandomSeed, subrs;
  DictOperand defaultWidthX, nominalWidthX;

  uint32_t encodingKind, encodingOffset, encodingFirstCount;
  uint32_t charsetKind, charsetOffset;
};

// One per glyph (or per glyph run with the cache). The table is read in place.
struct CffFontRecord {
  char tag[8];  // "SFFC" and four zero bytes
  uint32_t keep;
  int32_t fontCount;
  CffFontValues values;
  uint8_t majorVersion, minorVersion, headerSize, offSize;
  CffIndexDescriptor nameIndex, topDictIndex, stringIndex, globalSubrs;
  uint32_t operandCount;
  DictOperand operands[kDictStackSize];
  uint32_t standardStringCount;
  uint32_t dataLength, position;
  const uint8_t* data;  // the table; not owned
};

void InitCffFontRecord(CffFontRecord* rec, const uint8_t* data, uint32_t length);
int OpenCffFont(CffFontRecord* rec);
int LoadCffFont(CffFontRecord* rec, CffFontValues* values);
int SetCffDictDefaults(CffFontValues* values);
void FreeCffFontRecord(CffFontRecord* rec, ConversionContext* ctx);
int ReadCffBytes(CffFontRecord* rec, void* destination, uint32_t count, uint32_t offset);
int ReadCffCard(CffFontRecord* rec, uint32_t n, uint32_t* value, uint32_t offset);
int ReadCffHeader(CffFontRecord* rec);
int ReadCffIndex(CffFontRecord* rec, CffIndexDescriptor* index, uint32_t offset);
int GetCffIndexElement(CffFontRecord* rec, const CffIndexDescriptor* index, uint32_t i,
                       uint32_t* position, uint32_t* length);
int GetCffString(CffFontRecord* rec, uint32_t sid, char* destination, uint32_t size);
int GetCffStringLength(CffFontRecord* rec, uint32_t sid, uint32_t* length);
// Decodes one operand starting at data[*position] (the first byte `first`
// already read); 1 or 0 (truncated or a bad real).
int ReadDictOperand(CffFontRecord* rec, ByteReader* data, DictOperand* out, uint8_t first);
int ParseCffRealText(const char* text, uint32_t length, float* out);
int PopDictSid(CffFontRecord* rec, uint16_t* out);
int PopDictDeltaArray(CffFontRecord* rec, DictOperand* destination, uint32_t* count, uint32_t n);
int ParseTopDictData(CffFontRecord* rec, const uint8_t* bytes, uint32_t length,
                     CffFontValues* values);
int ParsePrivateDictData(CffFontRecord* rec, const uint8_t* bytes, uint32_t length,
                         CffFontValues* values);
int LoadTopDict(CffFontRecord* rec, CffFontValues* values);
int LoadPrivateDict(CffFontRecord* rec, CffFontValues* values);
int LoadLocalSubrs(CffFontRecord* rec, CffFontValues* values);
int ReadEncodingHeader(CffFontRecord* rec, CffFontValues* values);
int ReadCharsetHeader(CffFontRecord* rec, CffFontValues* values);
int32_t LookupFdSelect(CffFontRecord* rec, uint32_t glyph);
uint32_t LookupCharsetGlyph(CffFontRecord* rec, uint32_t code);
int LoadFontDictByIndex(CffFontRecord* rec, uint32_t fdArrayOffset, uint32_t fd);
int LoadFontDict(CffFontRecord* rec, uint32_t position, uint32_t length);
int GetMultipleMasterValues(const CffFontValues* values, uint32_t* masters, float* udv);
// A string's bytes in place (standard strings from the static table).
int GetCffStringInPlace(CffFontRecord* rec, uint32_t sid, const uint8_t** bytes, uint32_t* length);

// Integer and float views of an operand (a real truncates; NaN gives 0).
int32_t DictInt(const DictOperand& d);
float DictFloat(const DictOperand& d);

// ---------------------------------------------------------------------------
// Charstring interpreter (charstring.cpp)

inline constexpr uint32_t kCsStackSize = 100;
inline constexpr uint32_t kCsFrames = 20;          // the charstring and 19 nested subroutines
inline constexpr uint32_t kCsTransient = 32;
inline constexpr uint32_t kCsMaskBytes = 13;       // 104 stems
inline constexpr uint32_t kCsStems = 32;           // recorded per direction
inline constexpr uint32_t kMaxPathElements = 6000;
// Operators and operand bytes per glyph, subroutines included: nesting alone
// does not bound the work (19 levels of subroutines calling each other many
// times each would run for ages).
inline constexpr uint32_t kCsWorkBudget = 1000000;

enum CharstringStatus : int32_t {
  CS_RUNNING = 4, CS_DONE = 0,
  CS_OVERFLOW = -5, CS_UNDERFLOW = -6, CS_BAD_SEAC = -8, CS_BAD_RETURN = -9,
  CS_TOO_DEEP = -10, CS_BUDGET = -11,
};

enum PathElementKind : uint32_t {
  PATH_MOVETO = 1, PATH_LINETO = 2, PATH_CURVE = 3, PATH_CLOSE = 4, PATH_END = 5,
};

struct PathElement {
  uint32_t kind;
  int32_t x, y;
};

enum CsFrameKind : uint32_t { FRAME_CHARSTRING = 0, FRAME_LOCAL = 1, FRAME_GLOBAL = 2,
                              FRAME_DESIGN = 3 };

struct CharstringFrame {
  uint32_t kind;
  const uint8_t* p;
  const uint8_t* end;
  uint32_t decrypt;  // 1 when Type 1 encrypted
  uint16_t r;        // decryption state
};

struct CsStem {
  int32_t edge0, edge1, width;  // 16.16 device units
};

struct CharstringState {
  int32_t status;
  CffFontRecord* font;
  float stack[kCsStackSize];
  uint32_t sp;
  CharstringFrame frames[kCsFrames];
  uint32_t depth;  // frames in use
  float xmax, ymax, xmin, ymin;
  uint32_t hasPoint;
  float x, y;
  float width, nominalWidth;
  uint32_t firstClear;  // set until the first stack-clearing operator
  uint32_t stemCount;
  uint8_t hintMask[kCsMaskBytes], cntrMask[kCsMaskBytes];
  uint32_t hStemCount, vStemCount;
  CsStem hStems[kCsStems], vStems[kCsStems];
  uint32_t masters;
  float weightVector[16], ndv[15], udv[15];
  float transient[kCsTransient];
  float accentX, accentY;
  uint32_t baseCode, accentCode;
  PathElement* elements;  // kMaxPathElements entries; not owned
  uint32_t elementCount;
  uint32_t pathOverflow;  // the path needed more than kMaxPathElements
  uint32_t work;
  float k[6];
};

int32_t RunCharstring(CharstringState* s, const uint8_t* bytes, uint32_t length);
void InterpretCharstring(CharstringState* s);
void SetCharstringSource(CharstringState* s, const uint8_t* bytes, uint32_t length, uint32_t kind,
                         uint32_t decrypt, uint32_t skip);
void AddCharstringMoveTo(CharstringState* s, float x, float y);
void AddCharstringLineTo(CharstringState* s, float x, float y);
void AddCharstringCurveTo(CharstringState* s, float x1, float y1, float x2, float y2, float x3,
                          float y3);

// The process-wide state of the random operator (starts at 953304).
extern std::atomic<uint32_t> gCharstringRandomState;
float NextCharstringRandom();
void ResetCharstringRandomForTest();
// One step of the state, as the operator takes it.
uint32_t StepCharstringRandomState(uint32_t state);

// ---------------------------------------------------------------------------
// Outline and scan converter (cff_outline.cpp, cff_scan.cpp)

inline constexpr uint32_t kMaxOutlinePoints = 6000;

enum OutlinePointFlag : uint32_t { PT_ON = 1, PT_CURVE_END = 2, PT_CONTROL = 4, PT_CONTOUR_END = 128 };

// Growable u32 buffer from host memory.
struct CffWordBuffer {
  uint32_t* words;
  uint32_t capacity, used;
};

struct CffOutlineRecord {
  uint32_t size;
  uint32_t pointCount;
  int32_t* x;       // 16.16 device; kMaxOutlinePoints entries each; not owned
  int32_t* y;
  uint32_t* flags;
  uint32_t output;       // 1 = bitmap
  uint32_t dropoutMode;  // 0 automatic (column pass under 100 rows), 1 always
  uint32_t fillRule;     // 0 non-zero, 1 even-odd
  uint32_t outputKind;   // 15 bitmap
  GlyphBitmap* bitmap;   // the result; host block
  uint32_t bitmapSize;
  CffWordBuffer flat;    // contours: count, then (x, y) pairs; a count of 0 ends
};

// Work buffers of the scan converter; reusable from glyph to glyph. The
// crossings of a pass are bucketed by scan line (per-line starts, then the
// crossings sorted by position), which stands for the monotonic chains and
// their active list: each segment contributes the scan lines it spans.
struct CffScanState {
  int32_t left, right, top, bottom;
  int32_t width, rows, words;
  CffWordBuffer crossings, spans;
};

int BuildOutlinePoints(CffOutlineRecord* outline, const CharstringState* s);
int FlattenCffOutline(CffOutlineRecord* outline, CffScanState* scan, ConversionContext* ctx);
int RasterizeCffOutline(CffOutlineRecord* outline, CffScanState* scan, ConversionContext* ctx);
void ReleaseCffScanBuffers(CffScanState* scan, ConversionContext* ctx);
// Run-list form of a bitmap: blocks of (span count, row count) followed by
// the rows' (x0, x1) pairs, ended by a 0 0 pair. 0 or -21.
int BuildRunList(const GlyphBitmap* bitmap, CffWordBuffer* out, ConversionContext* ctx);

// Grows a word buffer to hold `need` words, in steps of `step`.
int GrowCffWords(CffWordBuffer* b, uint64_t need, uint32_t step, ConversionContext* ctx);

// Test switch: 1 makes every RenderCffGlyph rebuild everything (the cache
// still gives the same bytes); used to compare both builds.
extern int gCffCacheDisabledForTest;
