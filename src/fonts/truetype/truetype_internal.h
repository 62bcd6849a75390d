// Records shared by the files of fonts/truetype/: the scaler state (area 0),
// the glyph element, the graphics state of the interpreter (area 4) and the
// entry points the files call on each other.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "base/base.h"
#include "fonts/truetype/truetype.h"

enum TableTag : uint32_t {
  TABLE_HEAD,
  TABLE_HHEA,
  TABLE_LOCA,
  TABLE_MAXP,
  TABLE_CVT,
  TABLE_PREP,
  TABLE_GLYF,
  TABLE_HMTX,
  TABLE_FPGM,
  TABLE_TAG_COUNT,
};

struct TableSlot {
  uint32_t offset;
  uint32_t length;
};

struct MaxProfile {
  uint16_t numGlyphs, maxPoints, maxContours, maxCompositePoints, maxCompositeContours, maxZones,
      maxTwilightPoints, maxStorage, maxFunctionDefs, maxInstructionDefs, maxStackElements,
      maxSizeOfInstructions, maxComponentElements, maxComponentDepth;
};

// Font units -> 26.6 pixels along one axis.
enum AxisScalerKind : uint8_t { SCALE_BY_SHIFT, SCALE_BY_DIVISION, SCALE_BY_FIXMUL };
struct AxisScaler {
  uint8_t kind;
  int32_t numerator;
  int32_t denominator;
  int32_t shift;   // log2 denominator for SCALE_BY_SHIFT
  int32_t factor;  // 16.16 for SCALE_BY_FIXMUL
};
int32_t ScaleCoordinate(const AxisScaler* scaler, int32_t v);

enum RoundState : uint8_t {
  ROUND_TO_GRID,
  ROUND_TO_HALF_GRID,
  ROUND_DOUBLE_GRID,
  ROUND_DOWN_TO_GRID,
  ROUND_UP_TO_GRID,
  ROUND_OFF,
  ROUND_SUPER,
  ROUND_SUPER_45,
  ROUND_STATE_COUNT,
};

// The variables a program may change; a default copy and a working copy.
struct GraphicsVariables {
  int32_t controlValueCutIn;
  int32_t singleWidthCutIn;
  int32_t singleWidthValue;  // 26.6
  uint32_t scanControl;      // low 16 bits SCANCTRL, high 16 bits scan type
  uint32_t instructControl;
  int32_t minimumDistance;
  uint8_t roundState;
  uint8_t autoFlip;
  int32_t period, phase, threshold;  // super rounding, 26.6
  int32_t deltaBase, deltaShift;
  int32_t angleWeight;
  int32_t singleWidthUnits;  // font units as SSW gave it
};

enum ProgramKind : uint8_t { PROGRAM_FONT, PROGRAM_CVT, PROGRAM_GLYPH };

struct Definition {
  uint32_t offset;   // from the start of its program
  uint32_t length;
  uint8_t program;   // PROGRAM_FONT or PROGRAM_CVT
  uint8_t defined;
  uint8_t opcode;    // instruction definitions only
  uint8_t reserved;
};

// Points of a zone: the outline's n points followed by the four phantom points
// in the glyph zone.
struct GlyphElement {
  int32_t* x;  // current, 26.6
  int32_t* y;
  int32_t* refX;  // scaled outline before hinting, 26.6
  int32_t* refY;
  int32_t* unitX;  // font units
  int32_t* unitY;
  uint8_t* flags;  // bit 0 on curve, kTouchX, kTouchY
  uint16_t* starts;
  uint16_t* ends;
  uint32_t pointCount;
  uint32_t contourCount;
  uint32_t pointCapacity;
  uint32_t contourCapacity;
  // Set for a composite's own program: its unhinted positions are the
  // reference coordinates instead of scaled font units.
  uint8_t referenceOriginals;
};

inline constexpr uint8_t kOnCurve = 1;
inline constexpr uint8_t kTouchX = 0x10;
inline constexpr uint8_t kTouchY = 0x20;

// The interpreter's view of one font (area 4). Its pointers are re-bound at
// every phase entry, so the areas may move between phases.
struct GlobalGraphicsState {
  int32_t* stack;  // area 3, stackCapacity values
  uint32_t stackCapacity;
  int32_t* storage;  // area 4
  uint32_t storageCount;
  int32_t* cvt;  // 26.6
  uint32_t cvtCount;
  Definition* functions;
  uint32_t functionCount;
  Definition* instructionDefs;
  uint32_t instructionDefCapacity;
  uint32_t instructionDefCount;
  const uint8_t* fontProgram;  // copies in area 4
  uint32_t fontProgramLength;
  const uint8_t* cvtProgram;
  uint32_t cvtProgramLength;
  int32_t ppem;
  int32_t pointSize;
  int32_t compensation[4];
  GraphicsVariables defaults;
  GraphicsVariables working;
  uint8_t simpleScaling, rotated, stretched;
  uint8_t running;  // ProgramKind of the program being run
  AxisScaler xScaler, yScaler;
  const AxisScaler* largerScaler;  // points at xScaler or yScaler of the state
  int32_t xStretch, yStretch;      // 16.16
};

struct ScalerState {
  const void* clientId;
  FragmentAccessCallback access;
  FragmentReleaseCallback release;
  jmp_buf recovery;    // set at each phase entry
  int32_t raisedCode;  // the code a raise jumps back with
  uint32_t phaseMask;
  TableSlot tables[TABLE_TAG_COUNT];
  MaxProfile maxp;
  uint16_t unitsPerEm;
  uint16_t headFlags;
  int16_t indexToLocFormat;
  uint16_t numberOfHMetrics;
  uint16_t advanceWidth;
  int16_t leftSideBearing;
  // Transformation.
  int32_t matrix[3][3];
  int32_t pointSize;
  int32_t pixelDiameter;
  int32_t xPpem, yPpem;                    // 16.16, rounded when head asks for it
  int32_t xPpemUnrounded, yPpemUnrounded;  // 16.16
  AxisScaler xScaler, yScaler;
  uint8_t simpleScaling;
  uint8_t near45;
  uint8_t fontProgramPending;
  uint8_t cvtProgramPending;
  uint32_t scanFlags;
  uint32_t glyphScanControl;  // left by the last glyph program
  // Area layouts (byte offsets) and sizes.
  uint32_t stackOffset, twilightOffset, glyphOffset, workSpaceSize;
  uint32_t twilightPoints, glyphPoints, glyphContours;
  uint32_t storageOffset, functionOffset, instructionDefOffset, cvtOffset, graphicsOffset,
      fontProgramOffset, cvtProgramOffset, fontSpaceSize;
  // Bound at each phase entry.
  GlobalGraphicsState* gs;
  GlyphElement twilight;
  GlyphElement glyph;
  // Glyph load.
  uint16_t glyphIndex;
  uint32_t compositeDepth;
  int32_t componentMatrix[2][2];  // 16.16
  uint8_t componentIdentity;
  uint8_t executeGlyphPrograms;
  // Sizing.
  uint32_t xReversals, yReversals;
  int32_t xMin, yMin, xMax, yMax;
  uint32_t rowBytes;
  int32_t scanDecision;  // -1 off, else scan type
};

[[noreturn]] void RaiseScalerError(ScalerState* state, int32_t code);

// Fragments: a bounded reader over `length` bytes at `offset`; a refusal
// raises 5128.
ByteReader GetFontFragment(ScalerState* state, uint32_t offset, uint32_t length);
// `start` is the fragment's first byte (the reader's p before any read).
void ReleaseFontFragment(ScalerState* state, const uint8_t* start);

// Binds the graphics state and the elements to the areas.
void BindScalerAreas(ScalerState* state, void* const bases[SCALER_AREA_COUNT]);

// interpreter.cpp: runs a program over the twilight zone (state->twilight)
// and `glyph`. Errors raise 4353.
void ExecuteInstructions(ScalerState* state, const GlyphElement* glyph, const uint8_t* program,
                         uint32_t length, uint8_t kind);
void SetDefaultGraphicsVariables(GraphicsVariables* v);

// scan_converter.cpp
struct ScanBitmapDescription {
  uint32_t* bitmap;       // rows x rowWords, top row first
  int16_t* rowLists;      // rows x rowSlots
  int16_t* columnLists;   // columns x columnSlots, or null
  int32_t xMin, yMin, xMax, yMax;
  uint32_t rowSlots, columnSlots;
  uint32_t rowWords;
};
int32_t ScanConvertOutline(const GlyphElement* outline, ScanBitmapDescription* desc,
                           uint32_t scan_control);

// glyph_loading.cpp
int32_t LoadAndHintGlyph(ScalerState* state, uint16_t glyph);
