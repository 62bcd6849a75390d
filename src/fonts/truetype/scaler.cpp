// The TrueType scaler: memory areas, the phases behind the entry points, the
// table directory, the transformation and axis scalers, sizing and the copy
// of the scanned bitmap into a GlyphBitmap.
//
// Every phase copies the client id and fragment callbacks into the state,
// checks the phase mask, then sets its recovery point (setjmp): deeper code
// raises a phase code with longjmp. Nothing between a recovery point and a
// raise owns a resource, so a jump loses nothing.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "fonts/truetype/truetype_internal.h"

namespace {

// No area may exceed this many bytes: sizes come from font data and glyph
// bounds, and a lying font must fail the glyph instead of asking for gigabytes.
constexpr uint64_t kMaxAreaBytes = 0x10000000;

// Each phase replaces the whole mask on success instead of adding its bit, so running an earlier
// phase again withdraws the later ones. After sizing the mask is 2+4+16+32 = 54; MapGlyphCode puts
// it back to 6, and the scan then refuses to run until the glyph is loaded and sized again.
constexpr uint32_t kPhaseFontOpen = 2;
constexpr uint32_t kPhaseTransform = 4;
constexpr uint32_t kPhaseGlyph = 16;
constexpr uint32_t kPhaseSized = 32;

constexpr uint32_t kHeadMagic = 0x5F0F3CF5;

// Stands in for a null release callback, so state->release can be called without a test.
void EmptyCallback(const uint8_t*) {}

// Null when the state area has not been allocated. The phases that use the result unchecked rely
// on their caller having tested MemoryBases[AREA_STATE] first.
ScalerState* StateOf(const ScalerInputRecord* input) {
  return static_cast<ScalerState*>(input->MemoryBases[AREA_STATE]);
}

// Repeated at the start of each phase because AllocateScalerMemory may have moved a block since
// the last one; the pointers kept in the state and in the font space are rebuilt here from the
// current bases.
void BeginPhase(ScalerState* state, const ScalerInputRecord* input) {
  state->clientId = input->ClientId;
  state->access = input->FragmentAccess ? input->FragmentAccess : DefaultFragmentAccess;
  state->release = input->FragmentRelease ? input->FragmentRelease : EmptyCallback;
  BindScalerAreas(state, input->MemoryBases);
}

bool HasMask(const ScalerState* state, uint32_t bits) {
  return (state->phaseMask & bits) == bits;
}

// `to` must be a power of two, as the mask is built from to - 1. Align(13, 8) is 20 with the low
// three bits cleared, 16.
uint32_t Align(uint64_t offset, uint32_t to) {
  return static_cast<uint32_t>((offset + to - 1) & ~uint64_t{to - 1});
}

// ---------------------------------------------------------------------------
// Table directory and opening.

uint32_t TagOf(const uint8_t* p) {
  // Reads any big-endian 32-bit value; the directory's offsets and lengths go through it as well
  // as the tags.
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The position in this array is the index into state->tables, so the order must match the TABLE_
// constants.
constexpr uint32_t kTags[TABLE_TAG_COUNT] = {
    0x68656164,  // head
    0x68686561,  // hhea
    0x6C6F6361,  // loca
    0x6D617870,  // maxp
    0x63767420,  // cvt
    0x70726570,  // prep
    0x676C7966,  // glyf
    0x686D7478,  // hmtx
    0x6670676D,  // fpgm
};

// Reads the directory in two steps: the 12-byte header gives the table count, and the count gives
// the size of the second fragment. Failures come back as a return value, not as a raise.
int32_t ReadTableDirectory(ScalerState* state) {
  const uint8_t* head = state->access(state->clientId, 0, 12);
  if (!head) return kErrNoDirectory;
  // The count is taken as signed, so 0x8000 and above turn negative and are treated like an empty
  // directory. Opening then fails at the first FetchTable, because the head slot still has length
  // 0.
  int16_t num_tables = static_cast<int16_t>(head[4] << 8 | head[5]);
  state->release(head);
  // A length of 0 is how the rest of the scaler recognises an absent table, so slots left from an
  // earlier font must be wiped before the directory is read.
  std::memset(state->tables, 0, sizeof state->tables);
  if (num_tables <= 0) return 0;
  uint32_t size = 12 + 16u * static_cast<uint32_t>(num_tables);
  const uint8_t* dir = state->access(state->clientId, 0, size);
  if (!dir) return kErrNoDirectory;
  // Last to first, so that a tag listed twice keeps its first record.
  for (int32_t i = num_tables - 1; i >= 0; --i) {
    // Records are 16 bytes: tag at 0, offset at 8, length at 12. The checksum at 4 is not looked
    // at. Offsets and lengths are stored unchecked here; the access callback judges them when the
    // table is fetched.
    const uint8_t* record = dir + 12 + 16 * i;
    uint32_t tag = TagOf(record);
    for (uint32_t t = 0; t < TABLE_TAG_COUNT; ++t) {
      if (tag != kTags[t]) continue;
      state->tables[t].offset = TagOf(record + 8);
      state->tables[t].length = TagOf(record + 12);
    }
  }
  state->release(dir);
  return 0;
}

// A table the phase needs: 5129 when absent or shorter than `minimum`.
ByteReader FetchTable(ScalerState* state, uint32_t tag, uint32_t minimum) {
  const TableSlot& slot = state->tables[tag];
  // The minimum is what allows the caller to peek at fixed offsets without further checks. The
  // raise jumps to the phase's recovery point, so this may be called only after setjmp.
  if (slot.length == 0 || slot.length < minimum) RaiseScalerError(state, kErrMissingTable);
  return GetFontFragment(state, slot.offset, slot.length);
}

// Lays out the work space as interpreter stack, twilight element, glyph element. Only offsets are
// stored; BindScalerAreas turns them into pointers, and its array order must agree with the byte
// counts used here.
void ComputeWorkSpaceLayout(ScalerState* state) {
  const MaxProfile& m = state->maxp;
  // The four additional points follow the outline's own points in the glyph element; measuring and
  // scanning leave them out again.
  uint32_t points = (m.maxPoints > m.maxCompositePoints ? m.maxPoints : m.maxCompositePoints) + 4u;
  uint32_t contours = m.maxContours > m.maxCompositeContours ? m.maxContours
                                                             : m.maxCompositeContours;
  if (contours == 0) contours = 1;  // an empty glyph is one contour of one point
  state->twilightPoints = m.maxTwilightPoints;
  state->glyphPoints = points;
  state->glyphContours = contours;
  uint64_t at = 0;
  state->stackOffset = 0;
  at += uint64_t{m.maxStackElements} * 4;
  // An element holds six 32-bit arrays and one flag byte per point, plus two 16-bit arrays per
  // contour. Ten points and two contours take 240 + 8 + 10 = 258 bytes.
  auto element_bytes = [](uint64_t p, uint64_t c) { return Align(p * 24 + c * 4, 4) + p; };
  state->twilightOffset = Align(at, 8);
  at = state->twilightOffset + element_bytes(state->twilightPoints, 1);
  state->glyphOffset = Align(at, 8);
  at = state->glyphOffset + element_bytes(points, contours);
  state->workSpaceSize = Align(at, 8);
}

// Needs just the state area. It copies the header values later phases use into the state, then
// reports how large the work and font spaces must be. The caller has to allocate both before
// NewTrueTypeTransformation, which is where the font program finally runs.
int32_t OpenTrueTypeFont(ScalerInputRecord* input, ScalerOutputRecord* output) {
  ScalerState* state = StateOf(input);
  BeginPhase(state, input);
  // The jump comes back here with a nonzero value. Only `state` is read on that path; it was set
  // before setjmp and is not changed afterwards, so its value is still defined.
  if (setjmp(state->recovery) != 0) return state->raisedCode;
  if (int32_t code = ReadTableDirectory(state)) return code;

  // Shorter tables than these would be read past their end.
  ByteReader head = FetchTable(state, TABLE_HEAD, 54);
  ByteReader hhea = FetchTable(state, TABLE_HHEA, 36);
  if (head.PeekU32BE(12) != kHeadMagic) return kErrHeadMagic;
  state->headFlags = head.PeekU16BE(16);
  state->unitsPerEm = head.PeekU16BE(18);
  state->indexToLocFormat = static_cast<int16_t>(head.PeekU16BE(50));
  state->numberOfHMetrics = hhea.PeekU16BE(34);
  // Peeking leaves p at the start of the fragment, which is what the release callback must be
  // given. maxp below is read forward, so its start is saved first.
  ReleaseFontFragment(state, head.p);
  ReleaseFontFragment(state, hhea.p);
  // Every scaler divides by the em.
  if (state->unitsPerEm == 0) return kErrMissingTable;

  // 32 bytes are the 4-byte version and the fourteen 16-bit values read below.
  ByteReader maxp = FetchTable(state, TABLE_MAXP, 32);
  const uint8_t* maxp_start = maxp.p;
  maxp.Skip(4);  // version
  uint16_t values[14];
  for (uint16_t& v : values) v = maxp.U16BE();
  // The values are copied into MaxProfile as one block, so its fields must stay in table order.
  // The assertion catches a changed size but not two fields that swapped places.
  static_assert(sizeof(MaxProfile) == sizeof values);
  MaxProfile m;
  std::memcpy(&m, values, sizeof m);
  state->maxp = m;
  ReleaseFontFragment(state, maxp_start);

  // The tables copied or scaled later must lie inside the font before their
  // room is laid out.
  for (uint32_t tag : {TABLE_CVT, TABLE_FPGM, TABLE_PREP}) {
    const TableSlot& slot = state->tables[tag];
    if (!slot.length) continue;
    const uint8_t* p = state->access(state->clientId, slot.offset, slot.length);
    if (!p) return kErrNullFragment;
    state->release(p);
  }

  // Private font space.
  const uint32_t cvt_values = state->tables[TABLE_CVT].length / 2;
  // The 32-bit arrays and definitions come first, then the graphics state on an 8-byte boundary,
  // and the two byte-coded programs last, since they need no alignment. BindScalerAreas reads the
  // same offsets.
  uint64_t at = 0;
  state->storageOffset = 0;
  at += uint64_t{m.maxStorage} * 4;
  state->functionOffset = Align(at, 4);
  at = state->functionOffset + uint64_t{m.maxFunctionDefs} * sizeof(Definition);
  state->instructionDefOffset = Align(at, 4);
  at = state->instructionDefOffset + uint64_t{m.maxInstructionDefs} * sizeof(Definition);
  state->cvtOffset = Align(at, 4);
  at = state->cvtOffset + uint64_t{cvt_values} * 4;
  state->graphicsOffset = Align(at, 8);
  at = state->graphicsOffset + sizeof(GlobalGraphicsState);
  state->fontProgramOffset = static_cast<uint32_t>(at);
  at += state->tables[TABLE_FPGM].length;
  // The clamp just keeps the cast in range; a total that large is refused by the area limit two
  // lines down.
  state->cvtProgramOffset = static_cast<uint32_t>(at > 0xFFFFFFFFu ? 0xFFFFFFFFu : at);
  at += state->tables[TABLE_PREP].length;
  if (at > kMaxAreaBytes) return kErrMissingTable;
  state->fontSpaceSize = Align(at, 8);
  ComputeWorkSpaceLayout(state);

  output->MemorySizes[AREA_WORK_SPACE] = state->workSpaceSize;
  output->MemorySizes[AREA_FONT_SPACE] = state->fontSpaceSize;
  state->phaseMask = kPhaseFontOpen;
  // The font program cannot run yet because its memory does not exist. The flag makes the next
  // transformation load and run it once.
  state->fontProgramPending = 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Transformation.

bool IsPowerOfTwo(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

// Builds the factor that takes font units to 26.6 pixels: ppem * 64 / denominator, both inputs
// being 16.16. At 12 ppem and an em of 2048 the pair 0xC0000 and 2^27 reduces to 6/1024, then
// 384/1024, a shift by 10; coordinate 1024 scales to 384, which is 6 pixels. With an em of 1000 it
// becomes 384/500 and needs a division.
AxisScaler SelectAxisScaler(int32_t ppem, int64_t denominator) {
  AxisScaler s{};
  int64_t num = ppem < 0 ? -int64_t{ppem} : ppem;
  int64_t den = denominator;
  if (num == 0 || den <= 0) {
    s.kind = SCALE_BY_SHIFT;  // numerator 0: every coordinate maps to 0
    return s;
  }
  // Both are halved while both are multiples of four, which leaves the ratio unchanged and often
  // brings the numerator under the limit for the fraction forms.
  while (((num | den) & 3) == 0) {
    num >>= 1;
    den >>= 1;
  }
  // The factor 64 yields 26.6 results. A numerator that is already large takes it out of the
  // denominator instead, which is kept at 1 or more because it is divided by below.
  if (num >= 0x2000000) {
    den >>= 6;
    if (den == 0) den = 1;
  } else {
    num *= 64;
  }
  // Small numerators stay a fraction, so the rounding happens once, in ScaleCoordinate. Larger
  // ones are folded into a rounded 16.16 factor: 1025 ppem on an em of 2048 reduces to 131200/4096
  // and gives 2099200, about 32.03 per unit.
  if (num < 32768) {
    s.numerator = static_cast<int32_t>(num);
    s.denominator = den > INT32_MAX ? INT32_MAX : static_cast<int32_t>(den);
    if (IsPowerOfTwo(den) && den <= (int64_t{1} << 30)) {
      s.kind = SCALE_BY_SHIFT;
      s.shift = __builtin_ctzll(static_cast<uint64_t>(den));
    } else {
      s.kind = SCALE_BY_DIVISION;
    }
    return s;
  }
  s.kind = SCALE_BY_FIXMUL;
  int64_t factor = ((num << 16) + den / 2) / den;
  s.factor = factor > INT32_MAX ? INT32_MAX : static_cast<int32_t>(factor);
  return s;
}

// INT32_MIN has no positive counterpart, so it saturates instead of overflowing.
int32_t Abs32(int32_t v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }

// Derives both axis scalers, the hinting ratios and the scan flags from the matrix, which must
// already include point size and resolution. The size of an axis is the larger magnitude in its
// row, so a quarter turn, whose diagonal is zero, still gets its full ppem.
void ComputeAxisScaling(ScalerState* state) {
  const int32_t (*m)[3] = state->matrix;
  int32_t x_ppem = Abs32(m[0][0]) > Abs32(m[0][1]) ? Abs32(m[0][0]) : Abs32(m[0][1]);
  int32_t y_ppem = Abs32(m[1][0]) > Abs32(m[1][1]) ? Abs32(m[1][0]) : Abs32(m[1][1]);
  state->xPpemUnrounded = x_ppem;
  state->yPpemUnrounded = y_ppem;
  // Bit 3 of the head flags asks for whole ppem: 12.5 (0xC8000) becomes 13 (0xD0000). Sizes from
  // 0x7FFF8000 up would round to 0x80000000 and turn negative, hence the clamp. The unrounded
  // values are kept for the linear advance.
  if (state->headFlags & 8) {
    x_ppem = static_cast<int32_t>((int64_t{x_ppem} + 0x8000) & ~int64_t{0xFFFF});
    y_ppem = static_cast<int32_t>((int64_t{y_ppem} + 0x8000) & ~int64_t{0xFFFF});
    if (x_ppem < 0) x_ppem = 0x7FFF0000;
    if (y_ppem < 0) y_ppem = 0x7FFF0000;
  }
  state->xPpem = x_ppem;
  state->yPpem = y_ppem;
  const int64_t em = int64_t{state->unitsPerEm} << 16;
  state->xScaler = SelectAxisScaler(x_ppem, em);
  state->yScaler = SelectAxisScaler(y_ppem, em);

  GlobalGraphicsState* gs = state->gs;
  const bool x_larger = x_ppem >= y_ppem;
  const int32_t larger = x_larger ? x_ppem : y_ppem;
  const int32_t smaller = x_larger ? y_ppem : x_ppem;
  // Control values are scaled by the larger axis alone, so the other axis carries its share as a
  // 16.16 ratio of at most 1. With x at 24 ppem and y at 12, xStretch is 0x10000 and yStretch
  // 0x8000. A size of zero on both axes uses 1 to avoid dividing by zero.
  int32_t ratio = larger ? DivideWide(int64_t{smaller} << 16, larger) : 0x10000;
  gs->xScaler = state->xScaler;
  gs->yScaler = state->yScaler;
  // Points at the copy inside the font space, not at the state's own, so it goes stale when that
  // block moves; BindScalerAreas sets it again by the same comparison.
  gs->largerScaler = x_larger ? &gs->xScaler : &gs->yScaler;
  gs->xStretch = x_larger ? 0x10000 : ratio;
  gs->yStretch = x_larger ? ratio : 0x10000;
  gs->ppem = static_cast<int32_t>((int64_t{larger} + 0x8000) >> 16);
  gs->pointSize = static_cast<int32_t>((int64_t{state->pointSize} + 0x8000) >> 16);

  const int32_t m00 = m[0][0], m01 = m[0][1], m10 = m[1][0], m11 = m[1][1];
  state->simpleScaling = m00 == m11 && m01 == 0 && m10 == 0 && m11 >= 0;
  // NeedsDropoutControl reads this word. The low byte is the ppem, capped at 255; 0x1000 marks
  // anything but equal, unmirrored scaling; 0x800 a zero diagonal or an unrotated matrix with a
  // scale of zero or below; 0x400 the remaining matrices with an off-diagonal entry. An upright 12
  // by 10 glyph gets 0x100C or 0x100A, depending on which axis is larger.
  uint32_t flags = static_cast<uint32_t>(gs->ppem > 255 ? 255 : gs->ppem);
  state->near45 = 0;
  if (!state->simpleScaling) {
    flags |= 0x1000;
    if ((m00 == 0 && m11 == 0) || (m01 == 0 && m10 == 0 && (m00 <= 0 || m11 <= 0)))
      flags |= 0x800;
    else if (!(m01 == 0 && m10 == 0))
      flags |= 0x400;
    // Two entries of a row count as equal when their magnitudes differ by less than 34/65536 of a
    // pixel. GridFitAndSizeBitmap then moves the outline slightly in x.
    auto close = [](int32_t a, int32_t b) {
      return std::abs(int64_t{Abs32(a)} - Abs32(b)) < 34;
    };
    state->near45 = close(m00, m01) || close(m10, m11);
  }
  state->scanFlags = flags;
  gs->simpleScaling = state->simpleScaling;
  // A pure quarter turn does not count as rotated here: one diagonal and one off-diagonal entry
  // must both be nonzero.
  gs->rotated = (m00 != 0 || m11 != 0) && (m01 != 0 || m10 != 0);
  gs->stretched = Abs32(m00) != Abs32(m11);
}

// Fills the input for NewTrueTypeTransformation so that matrix times point size comes to c * 1024,
// which turns 26.6 coefficients into 16.16. A coefficient of 768 (12 pixels) ends as 0xC0000. At
// 72 dpi the resolution adds no factor of its own.
void SetGlyphMatrix(ScalerClientRecord* client, const int32_t c[6]) {
  ScalerInputRecord* in = &client->Input;
  in->XResolution = 72;
  in->YResolution = 72;
  in->PixelDiameter = 0x16A0A;
  bool small = true;
  // Below 0x1FFFFF a shift by 10 still fits in 32 bits, so the matrix carries the 1024 and the
  // point size is 1.0. If a single coefficient is larger, all six stay as they are and the point
  // size becomes 1024.0, since one point size serves the whole matrix.
  for (int i = 0; i < 6; ++i) small = small && c[i] > -0x1FFFFF && c[i] < 0x1FFFFF;
  int32_t e[6];
  for (int i = 0; i < 6; ++i)
    e[i] = small ? static_cast<int32_t>(static_cast<uint32_t>(c[i]) << 10) : c[i];
  in->PointSize = small ? 0x10000 : 0x4000000;
  int32_t (*g)[3] = client->GlyphMatrix;
  // The coefficients come in column order, so c[1] and c[2] change places on the way into the
  // matrix.
  g[0][0] = e[0], g[0][1] = e[2], g[0][2] = 0;
  g[1][0] = e[1], g[1][1] = e[3], g[1][2] = 0;
  g[2][0] = e[4], g[2][1] = e[5], g[2][2] = 0x10000;
  in->Matrix = client->GlyphMatrix;
}

void RunFontProgram(ScalerState* state) {
  GlobalGraphicsState* gs = state->gs;
  SetDefaultGraphicsVariables(&gs->defaults);
  gs->working = gs->defaults;
  // A copy with zero counts lets the program run without a glyph while the counts in state->glyph
  // stay as they were.
  GlyphElement empty = state->glyph;
  empty.pointCount = empty.contourCount = 0;
  if (gs->fontProgramLength)
    ExecuteInstructions(state, &empty, gs->fontProgram, gs->fontProgramLength, PROGRAM_FONT);
}

// On the first call for a font this also fills the font space and runs the font program. Later
// calls change only the scaling and keep what the font space holds, apart from marking the control
// values for recomputation.
int32_t NewTrueTypeTransformation(ScalerInputRecord* input, ScalerOutputRecord*) {
  ScalerState* state = StateOf(input);
  BeginPhase(state, input);
  if (!HasMask(state, kPhaseFontOpen)) return kErrPhaseOrder;
  if (setjmp(state->recovery) != 0) return state->raisedCode;
  GlobalGraphicsState* gs = state->gs;
  if (state->fontProgramPending) {
    uint8_t* space = static_cast<uint8_t*>(input->MemoryBases[AREA_FONT_SPACE]);
    std::memset(space, 0, state->fontSpaceSize);
    // The memset has just wiped the graphics state, including the pointers BeginPhase put there,
    // so they are bound a second time before use.
    BindScalerAreas(state, input->MemoryBases);
    const TableSlot& fpgm = state->tables[TABLE_FPGM];
    const TableSlot& prep = state->tables[TABLE_PREP];
    if (fpgm.length) {
      ByteReader r = GetFontFragment(state, fpgm.offset, fpgm.length);
      std::memcpy(space + state->fontProgramOffset, r.p, fpgm.length);
      ReleaseFontFragment(state, r.p);
    }
    if (prep.length) {
      ByteReader r = GetFontFragment(state, prep.offset, prep.length);
      std::memcpy(space + state->cvtProgramOffset, r.p, prep.length);
      ReleaseFontFragment(state, r.p);
    }
    gs->fontProgramLength = fpgm.length;
    gs->cvtProgramLength = prep.length;
  }
  state->pointSize = input->PointSize;
  state->pixelDiameter = input->PixelDiameter;
  std::memcpy(state->matrix, input->Matrix, sizeof state->matrix);
  // A point is a pixel at 72 dpi: 12 points at 144 dpi give a factor of 24. Column 0 of the matrix
  // takes the x factor and column 1 the y factor.
  int32_t x_factor = MulDiv(input->PointSize, input->XResolution, 72);
  int32_t y_factor = MulDiv(input->PointSize, input->YResolution, 72);
  for (int r = 0; r < 3; ++r) {
    state->matrix[r][0] = FixMul(state->matrix[r][0], x_factor);
    state->matrix[r][1] = FixMul(state->matrix[r][1], y_factor);
  }
  // The translation never moves the outline: placement is the caller's.
  state->matrix[2][0] = state->matrix[2][1] = 0;
  // Must precede the font program, which runs with the graphics state filled in here. The pending
  // flag is cleared after the run, so a program that raises is loaded afresh on the next call.
  ComputeAxisScaling(state);
  if (state->fontProgramPending) {
    RunFontProgram(state);
    state->fontProgramPending = 0;
  }
  // Control values depend on the scale, so each new transformation invalidates them. The work is
  // put off until a glyph is loaded.
  state->cvtProgramPending = 1;
  state->phaseMask = kPhaseFontOpen | kPhaseTransform;
  return 0;
}

// Rebuilds everything that depends on the size: default graphics state, rounding compensation,
// scaled control values and twilight points. The control value program then runs on top, and what
// it leaves becomes the default for the glyphs.
void RunControlValueProgram(ScalerState* state) {
  GlobalGraphicsState* gs = state->gs;
  SetDefaultGraphicsVariables(&gs->defaults);
  // With the diameter SetGlyphMatrix supplies, the difference is 0x200 and k is 0, so no
  // compensation applies. Another diameter gives entries 1 and 2 equal amounts of opposite sign.
  const int32_t k = (0x16C0A - state->pixelDiameter) >> 10;
  gs->compensation[0] = 0;
  gs->compensation[1] = k;
  gs->compensation[2] = -k;
  gs->compensation[3] = 0;
  gs->working = gs->defaults;
  const TableSlot& cvt = state->tables[TABLE_CVT];
  if (gs->cvtCount) {
    ByteReader r = GetFontFragment(state, cvt.offset, gs->cvtCount * 2);
    const uint8_t* start = r.p;
    for (uint32_t i = 0; i < gs->cvtCount; ++i)
      gs->cvt[i] = ScaleCoordinate(gs->largerScaler, r.I16BE());
    ReleaseFontFragment(state, start);
  }
  GlyphElement& tw = state->twilight;
  // Twilight points placed at the previous size would otherwise carry over into this one.
  std::memset(tw.x, 0, tw.pointCapacity * 4);
  std::memset(tw.y, 0, tw.pointCapacity * 4);
  std::memset(tw.refX, 0, tw.pointCapacity * 4);
  std::memset(tw.refY, 0, tw.pointCapacity * 4);
  std::memset(tw.unitX, 0, tw.pointCapacity * 4);
  std::memset(tw.unitY, 0, tw.pointCapacity * 4);
  std::memset(tw.flags, 0, tw.pointCapacity);
  GlyphElement empty = state->glyph;
  empty.pointCount = empty.contourCount = 0;
  if (gs->cvtProgramLength)
    ExecuteInstructions(state, &empty, gs->cvtProgram, gs->cvtProgramLength, PROGRAM_CVT);
  const uint32_t control = gs->working.instructControl;
  // Bit 1 of the control word discards the program's changes to the defaults. The control word
  // itself is kept in either case, as later code must still see what the program asked for.
  if (!(control & 2)) gs->defaults = gs->working;
  gs->defaults.instructControl = control;
}

int32_t MapGlyphCode(ScalerInputRecord* input, ScalerOutputRecord*) {
  ScalerState* state = StateOf(input);
  BeginPhase(state, input);
  if (!HasMask(state, kPhaseFontOpen | kPhaseTransform)) return kErrPhaseOrder;
  state->glyphIndex = input->GlyphIndex;
  // Dropping the glyph and sized bits keeps the previous glyph's outline from being sized or
  // scanned under the new index if loading fails.
  state->phaseMask = kPhaseFontOpen | kPhaseTransform;
  return 0;
}

int32_t NewTrueTypeGlyph(ScalerInputRecord* input, ScalerOutputRecord*) {
  ScalerState* state = StateOf(input);
  BeginPhase(state, input);
  if (!HasMask(state, kPhaseFontOpen | kPhaseTransform)) return kErrPhaseOrder;
  if (setjmp(state->recovery) != 0) return state->raisedCode;
  if (state->glyphIndex >= state->maxp.numGlyphs) return kErrGlyphIndex;
  if (state->cvtProgramPending) {
    // Cleared before the run: a program that raises fails this glyph, and later glyphs at the same
    // transformation do not run it again.
    state->cvtProgramPending = 0;
    RunControlValueProgram(state);
  }
  if (int32_t code = LoadAndHintGlyph(state, state->glyphIndex)) return code;
  state->phaseMask = kPhaseFontOpen | kPhaseTransform | kPhaseGlyph;
  return 0;
}

// ---------------------------------------------------------------------------
// Sizing.

uint32_t RoundUpEven(uint32_t v) { return (v + 1) & ~1u; }

// Counts direction reversals of one coordinate around a closed contour.
uint32_t CountReversals(const int32_t* v, uint32_t first, uint32_t last) {
  // Steps of equal value are skipped, so flat runs do not hide or add a turn. For 0, 10, 10, 0 the
  // rise and the fall give one reversal, and comparing the last direction with the first adds the
  // one at the seam, making 2.
  int direction = 0, initial = 0;
  uint32_t reversals = 0;
  for (uint32_t i = first; i <= last; ++i) {
    int32_t from = v[i], to = v[i == last ? first : i + 1];
    if (from == to) continue;
    int d = to > from ? 1 : -1;
    if (direction == 0) initial = d;
    else if (d != direction) ++reversals;
    direction = d;
  }
  if (direction != 0 && direction != initial) ++reversals;
  return RoundUpEven(reversals);
}

// Finds the pixel bounds and the reversal totals that size the crossing lists. It also edits the
// outline by merging equal neighbours. Contours of a single point add nothing to the bounds, and
// those with unusable indices are skipped.
void MeasureOutline(ScalerState* state) {
  GlyphElement& g = state->glyph;
  const uint32_t n = g.pointCount >= 4 ? g.pointCount - 4 : 0;
  uint32_t xrev = 0, yrev = 0;
  bool any = false;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (uint32_t c = 0; c < g.contourCount; ++c) {
    uint32_t first = g.starts[c], last = g.ends[c];
    if (last >= n || first > last) continue;
    if (first == last) continue;
    // Equal neighbours merge: the later point stays and becomes on curve.
    for (uint32_t i = last; i > first; --i) {
      if (g.x[i] != g.x[i - 1] || g.y[i] != g.y[i - 1]) continue;
      g.flags[i] |= kOnCurve;
      // The earlier of the two points is removed by moving the points before it up one slot and
      // advancing `first`. A B B C in slots 4 to 7 becomes A B C in 5 to 7. The contour's end
      // stays put, so the other contours and the four trailing points keep their indices.
      for (uint32_t j = i - 1; j > first; --j) {
        g.x[j] = g.x[j - 1];
        g.y[j] = g.y[j - 1];
        g.flags[j] = g.flags[j - 1];
      }
      ++first;
      ++i;  // the shifted slot is compared again
      if (i > last) i = last;
      if (first == last) break;
    }
    g.starts[c] = static_cast<uint16_t>(first);
    if (first == last) continue;
    xrev += CountReversals(g.x, first, last);
    yrev += CountReversals(g.y, first, last);
    for (uint32_t i = first; i <= last; ++i) {
      if (!any) {
        x0 = x1 = g.x[i];
        y0 = y1 = g.y[i];
        any = true;
      }
      if (g.x[i] < x0) x0 = g.x[i];
      if (g.x[i] > x1) x1 = g.x[i];
      if (g.y[i] < y0) y0 = g.y[i];
      if (g.y[i] > y1) y1 = g.y[i];
    }
  }
  state->xReversals = xrev ? xrev : 2;
  state->yReversals = yrev ? yrev : 2;
  // Rounds 26.6 to the pixels whose centres are covered, with the maximum exclusive. An edge
  // exactly on a centre counts as inside: 32 gives 0 as a minimum and 1 as a maximum, so pixel 0
  // is included from either side.
  state->xMin = static_cast<int32_t>((int64_t{x0} + 31) >> 6);
  state->yMin = static_cast<int32_t>((int64_t{y0} + 31) >> 6);
  state->xMax = static_cast<int32_t>((int64_t{x1} + 32) >> 6);
  state->yMax = static_cast<int32_t>((int64_t{y1} + 32) >> 6);
}

// `s` is the glyph's scan control, with a ppem threshold in its low byte, conditions in bits 8 to
// 13 and the scan type in the upper half; `f` is the word from ComputeAxisScaling. The excluding
// conditions are tested first and win over the enabling ones. With s = 0x114 the threshold is 20,
// so 12 ppem gets dropout control and 24 ppem does not.
bool NeedsDropoutControl(uint32_t s, uint32_t f) {
  const uint32_t t = s & 0xFF, p = f & 0xFF;
  const bool rotated = f & 0x400, stretched = f & 0x1000;
  if (!(s & 0x3F00) || (s >> 16) == 2) return false;
  if ((s & 0x800) && p > t) return false;
  if ((s & 0x1000) && !rotated) return false;
  if ((s & 0x2000) && !stretched) return false;
  if ((s & 0x100) && (p <= t || t == 255)) return true;
  if ((s & 0x200) && rotated) return true;
  if ((s & 0x400) && stretched) return true;
  return false;
}

int32_t Saturate64(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

int32_t ScanTrueTypeGlyph(ScalerInputRecord* input, ScalerOutputRecord* output) {
  ScalerState* state = StateOf(input);
  BeginPhase(state, input);
  const uint32_t all = kPhaseFontOpen | kPhaseTransform | kPhaseGlyph | kPhaseSized;
  if (!HasMask(state, all)) return kErrPhaseOrder;
  // A band is honoured only if it spans the whole glyph. BandTop at or below BandBottom means no
  // band was requested, which is how RenderTrueTypeGlyph calls this.
  if (input->BandTop > input->BandBottom &&
      (input->BandBottom != state->yMin || input->BandTop != state->yMax))
    return kErrScanBand;
  ScanBitmapDescription desc{};
  desc.bitmap = static_cast<uint32_t*>(input->MemoryBases[AREA_BITMAP]);
  desc.rowLists = static_cast<int16_t*>(input->MemoryBases[AREA_ROW_CROSSINGS]);
  // The decision is tested rather than the pointer, because the area may still hold a block from
  // an earlier glyph that needed it.
  desc.columnLists = state->scanDecision >= 0
                         ? static_cast<int16_t*>(input->MemoryBases[AREA_COLUMN_CROSSINGS])
                         : nullptr;
  desc.xMin = state->xMin;
  desc.yMin = state->yMin;
  desc.xMax = state->xMax;
  desc.yMax = state->yMax;
  // The slot counts must equal those GridFitAndSizeBitmap used for the area sizes, or the lists
  // would run past their blocks.
  desc.rowSlots = state->yReversals + 6;
  desc.columnSlots = state->xReversals + 6;
  desc.rowWords = state->rowBytes / 4;
  if (!desc.bitmap || !desc.rowLists) return kErrScanBand;
  GlyphElement outline = state->glyph;
  outline.pointCount = outline.pointCount >= 4 ? outline.pointCount - 4 : 0;
  // The scan type goes in the upper half and bit 0 switches dropout control on, so type 0 is still
  // distinct from no control: 1 against 0.
  uint32_t control = state->scanDecision >= 0 && desc.columnLists
                         ? (static_cast<uint32_t>(state->scanDecision) << 16) | 1u
                         : 0;
  if (int32_t code = ScanConvertOutline(&outline, &desc, control)) return code;
  output->Bitmap = desc.bitmap;
  output->RowBytes = static_cast<uint16_t>(state->rowBytes);
  output->XMin = static_cast<int16_t>(state->xMin);
  output->YMin = static_cast<int16_t>(state->yMin);
  output->XMax = static_cast<int16_t>(state->xMax);
  output->YMax = static_cast<int16_t>(state->yMax);
  return 0;
}

int16_t PixelsFrom16Dot16(int32_t v, float sign) {
  // 0x28000 (2.5) becomes 160 in 26.6 and then 2.5 again before the final truncation; bits finer
  // than 1/64 are lost at the first step.
  int32_t sixths = v / 1024;  // truncation toward zero: 26.6
  float f = static_cast<float>(sixths) * (sign / 64.0f);
  return static_cast<int16_t>(TruncToInt32(f));
}

}  // namespace

// ---------------------------------------------------------------------------

const uint8_t* DefaultFragmentAccess(const void* client_id, uint32_t offset, uint32_t length) {
  const TrueTypeFontBytes* font = static_cast<const TrueTypeFontBytes*>(client_id);
  // Testing the offset first keeps the subtraction from wrapping, and comparing against the
  // remainder avoids an offset + length sum that could overflow. The result points into the
  // caller's font, so nothing is copied.
  if (!font || !font->data || offset > font->length || length > font->length - offset)
    return nullptr;
  return font->data + offset;
}

void RaiseScalerError(ScalerState* state, int32_t code) {
  // Does not return. The code travels in the state because the phase reads it there after the
  // jump, and the phase that called setjmp must still be running.
  state->raisedCode = code;
  longjmp(state->recovery, 1);
}

ByteReader GetFontFragment(ScalerState* state, uint32_t offset, uint32_t length) {
  const uint8_t* p = state->access(state->clientId, offset, length);
  if (!p) RaiseScalerError(state, kErrNullFragment);
  return ByteReader(p, length);
}

void ReleaseFontFragment(ScalerState* state, const uint8_t* start) { state->release(start); }

void BindScalerAreas(ScalerState* state, void* const bases[SCALER_AREA_COUNT]) {
  uint8_t* work = static_cast<uint8_t*>(bases[AREA_WORK_SPACE]);
  uint8_t* space = static_cast<uint8_t*>(bases[AREA_FONT_SPACE]);
  // Until the font is open the offsets have no meaning, so nothing is bound. If either block is
  // absent, gs is cleared rather than left pointing at old memory.
  if (!work || !space || !(state->phaseMask & kPhaseFontOpen)) {
    if (!work || !space) state->gs = nullptr;
    return;
  }
  GlobalGraphicsState* gs = reinterpret_cast<GlobalGraphicsState*>(space + state->graphicsOffset);
  state->gs = gs;
  gs->stack = reinterpret_cast<int32_t*>(work + state->stackOffset);
  gs->stackCapacity = state->maxp.maxStackElements;
  gs->storage = reinterpret_cast<int32_t*>(space + state->storageOffset);
  gs->storageCount = state->maxp.maxStorage;
  gs->functions = reinterpret_cast<Definition*>(space + state->functionOffset);
  gs->functionCount = state->maxp.maxFunctionDefs;
  gs->instructionDefs = reinterpret_cast<Definition*>(space + state->instructionDefOffset);
  gs->instructionDefCapacity = state->maxp.maxInstructionDefs;
  gs->cvt = reinterpret_cast<int32_t*>(space + state->cvtOffset);
  gs->cvtCount = state->tables[TABLE_CVT].length / 2;
  gs->fontProgram = space + state->fontProgramOffset;
  gs->cvtProgram = space + state->cvtProgramOffset;
  gs->largerScaler = state->xPpem >= state->yPpem ? &gs->xScaler : &gs->yScaler;
  // Arrays run from the widest type to the narrowest, which keeps each aligned without padding.
  // Counts and order must match element_bytes in ComputeWorkSpaceLayout.
  auto bind = [](GlyphElement* e, uint8_t* at, uint32_t points, uint32_t contours) {
    e->x = reinterpret_cast<int32_t*>(at);
    e->y = e->x + points;
    e->refX = e->y + points;
    e->refY = e->refX + points;
    e->unitX = e->refY + points;
    e->unitY = e->unitX + points;
    e->starts = reinterpret_cast<uint16_t*>(e->unitY + points);
    e->ends = e->starts + contours;
    e->flags = reinterpret_cast<uint8_t*>(e->ends + contours);
    e->pointCapacity = points;
    e->contourCapacity = contours;
  };
  bind(&state->twilight, work + state->twilightOffset, state->twilightPoints, 1);
  // The twilight element is permanently full, with one contour over all its points. The glyph
  // element gets only pointers and capacities, so the counts of a loaded glyph survive from one
  // phase to the next.
  state->twilight.pointCount = state->twilightPoints;
  state->twilight.contourCount = 1;
  state->twilight.starts[0] = 0;
  state->twilight.ends[0] = static_cast<uint16_t>(state->twilightPoints ? state->twilightPoints - 1 : 0);
  bind(&state->glyph, work + state->glyphOffset, state->glyphPoints, state->glyphContours);
}

uint32_t ScalerStateSize() { return sizeof(ScalerState); }

void InitFontEngineTables() {
  // The instruction, stepper and bit-mask tables are constant and statically
  // initialised; nothing is left to fill at run time.
}

int32_t AllocateScalerMemory(ScalerClientRecord* client, int32_t phase, ScalerInputRecord* input,
                             ScalerOutputRecord* output) {
  if (phase < 0 || phase > 2) return -1;
  // Phase p covers the areas from entry p up to entry p + 1, so this depends on the order of the
  // AREA_ constants. Phase 0 is the state, 1 the work and font spaces, 2 the bitmap and crossing
  // lists.
  static constexpr int kFirstArea[4] = {AREA_STATE, AREA_WORK_SPACE, AREA_BITMAP, SCALER_AREA_COUNT};
  for (int a = kFirstArea[phase]; a < kFirstArea[phase + 1]; ++a) {
    if (phase == 0 && a == AREA_STATE && output->MemorySizes[a] < sizeof(ScalerState))
      output->MemorySizes[a] = sizeof(ScalerState);
    const uint32_t size = output->MemorySizes[a];
    void*& base = input->MemoryBases[a];
    if (base) {
      // Blocks grow but do not shrink, so a run of glyphs settles at the largest size. When one
      // does move, pointers into it are stale until the next BeginPhase.
      if (client->Capacities[a] >= size) continue;
      void* moved = HostReallocateChecked(base, size, client->AreaMemory);
      if (!moved) {
        // On failure the old block is given up as well, leaving the area in the same condition as
        // one that was not allocated yet.
        HostFreeBlock(base, client->AreaMemory);
        base = nullptr;
        client->Capacities[a] = 0;
        return -1;
      }
      base = moved;
    } else if (size == 0) {
      base = nullptr;
    } else {
      base = HostAllocateZeroed(size, client->AreaMemory);
      if (!base) {
        client->Capacities[a] = 0;
        return -1;
      }
    }
    client->Capacities[a] = size;
  }
  return 0;
}

void FreeScalerMemory(ScalerClientRecord* client) {
  for (uint32_t a = 0; a < SCALER_AREA_COUNT; ++a) {
    HostFreeBlock(client->Input.MemoryBases[a], client->AreaMemory);
    client->Input.MemoryBases[a] = nullptr;
    client->Capacities[a] = 0;
  }
}

// The state area must exist already. The font bytes are referenced, not copied, so they have to
// outlive their use through this client. Returns -1 for missing state or memory and -3 when the
// font is refused.
int32_t SetupTrueTypeFont(ScalerClientRecord* client, const uint8_t* font, uint32_t length,
                          int32_t c1, int32_t c2, int32_t c3, int32_t c4, int32_t c5, int32_t c6) {
  ScalerInputRecord* input = &client->Input;
  ScalerOutputRecord* output = &client->Output;
  if (!input->MemoryBases[AREA_STATE]) return -1;
  client->Font = {font, length};
  input->ClientId = &client->Font;
  input->FragmentAccess = DefaultFragmentAccess;
  input->FragmentRelease = nullptr;
  ScalerState* state = StateOf(input);
  // Keeps BeginPhase from binding the areas with the previous font's layout.
  state->phaseMask = 0;
  if (OpenTrueTypeFont(input, output)) return -3;
  if (int32_t r = AllocateScalerMemory(client, 1, input, output)) return r;
  const int32_t c[6] = {c1, c2, c3, c4, c5, c6};
  SetGlyphMatrix(client, c);
  if (NewTrueTypeTransformation(input, output)) return -3;
  return 0;
}

int32_t LoadTrueTypeGlyph(ScalerClientRecord* client, uint16_t glyph) {
  ScalerInputRecord* input = &client->Input;
  if (!input->MemoryBases[AREA_STATE]) return -3;
  input->CharacterCode = 65535;
  input->GlyphIndex = glyph;
  if (MapGlyphCode(input, &client->Output)) return -3;
  int32_t code = NewTrueTypeGlyph(input, &client->Output);
  if (code == 0) return 0;
  // -2 singles out font data that could not be read; the other failures share -3.
  return code == kErrNullFragment ? -2 : -3;
}

int32_t GridFitAndSizeBitmap(ScalerInputRecord* input, ScalerOutputRecord* output) {
  ScalerState* state = StateOf(input);
  if (!state) return kErrPhaseOrder;
  BeginPhase(state, input);
  if (!HasMask(state, kPhaseFontOpen | kPhaseTransform | kPhaseGlyph)) return kErrPhaseOrder;
  GlyphElement& g = state->glyph;
  const uint32_t n = g.pointCount - 4;
  // One 26.6 unit, added as unsigned so that an extreme coordinate wraps instead of overflowing.
  // The four trailing points stay where they are, so the outline shifts against its origin.
  if (state->near45)
    for (uint32_t i = 0; i < n; ++i) g.x[i] = static_cast<int32_t>(static_cast<uint32_t>(g.x[i]) + 1);
  MeasureOutline(state);
  const int32_t cols = state->xMax - state->xMin, rows = state->yMax - state->yMin;
  // A bound or an extent past 16 bits cannot be written in a GlyphBitmap.
  for (int32_t v : {state->xMin, state->yMin, state->xMax, state->yMax, cols, rows})
    if (v < -32768 || v > 32767) return kErrBitmapBounds;
  // Rows are padded to whole 32-bit words: 33 columns take 64 bits, 8 bytes. An empty glyph still
  // gets one word per row.
  uint32_t row_bits = (static_cast<uint32_t>(cols) + 31) & ~31u;
  if (row_bits == 0) row_bits = 32;
  state->rowBytes = row_bits / 8;

  const int32_t upem = state->unitsPerEm;
  // The linear advance ignores hinting and ppem rounding. An advance of 1024 on an em of 2048 at
  // 12 ppem is 0x60000, 6 pixels. Under other matrices the advance becomes a vector taken through
  // the first row.
  if (state->simpleScaling) {
    output->LinearAdvanceX = MulDiv(state->xPpemUnrounded, state->advanceWidth, upem);
    output->LinearAdvanceY = 0;
  } else {
    int32_t v = DivideWide(int64_t{state->advanceWidth} << 16, upem);
    output->LinearAdvanceX = FixMul(state->matrix[0][0], v);
    output->LinearAdvanceY = FixMul(state->matrix[0][1], v);
  }
  // Distance in 16.16 from the third trailing point to the bitmap's left and top edges; the 1024
  // lifts 26.6 to 16.16. With xMin = 1 and the point at 32 (half a pixel) the x offset is 0x8000.
  output->OriginOffsetX = Saturate64((int64_t{state->xMin} << 16) - int64_t{g.x[n + 2]} * 1024);
  output->OriginOffsetY = Saturate64((int64_t{state->yMax} << 16) - int64_t{g.y[n + 2]} * 1024);

  const bool dropout = NeedsDropoutControl(state->glyphScanControl, state->scanFlags);
  state->scanDecision = dropout ? static_cast<int32_t>(state->glyphScanControl >> 16) : -1;
  // An empty extent counts as one row or column, so the bitmap and row areas get a nonzero size
  // and the scan finds them allocated.
  const uint64_t r = rows ? static_cast<uint64_t>(rows) : 1;
  const uint64_t c = cols ? static_cast<uint64_t>(cols) : 1;
  const uint64_t bitmap = state->rowBytes * r;
  const uint64_t row_lists = (uint64_t{state->yReversals} + 6) * r * 2;
  const uint64_t column_lists = dropout ? (uint64_t{state->xReversals} + 6) * c * 2 : 0;
  if (bitmap > kMaxAreaBytes || row_lists > kMaxAreaBytes || column_lists > kMaxAreaBytes)
    return kErrBitmapBounds;
  output->MemorySizes[AREA_BITMAP] = static_cast<uint32_t>(bitmap);
  output->MemorySizes[AREA_ROW_CROSSINGS] = static_cast<uint32_t>(row_lists);
  output->MemorySizes[AREA_COLUMN_CROSSINGS] = static_cast<uint32_t>(column_lists);
  output->YMin = static_cast<int16_t>(state->yMin);
  output->XMin = static_cast<int16_t>(state->xMin);
  output->YMax = static_cast<int16_t>(state->yMax);
  output->XMax = static_cast<int16_t>(state->xMax);
  output->RowBytes = static_cast<uint16_t>(state->rowBytes);
  output->Bitmap = nullptr;
  state->phaseMask = kPhaseFontOpen | kPhaseTransform | kPhaseGlyph | kPhaseSized;
  return 0;
}

// Expects GridFitAndSizeBitmap to have succeeded for the current glyph, since the area sizes and
// bounds come from it. The bitmap handed out is a separate block from BitmapMemory, so it survives
// the next glyph reusing the scan area.
int32_t RenderTrueTypeGlyph(ScalerClientRecord* client, GlyphBitmap** out) {
  *out = nullptr;
  ScalerInputRecord* input = &client->Input;
  ScalerOutputRecord* output = &client->Output;
  ScalerState* state = StateOf(input);
  if (!state) return -3;
  if (int32_t r = AllocateScalerMemory(client, 2, input, output)) return r;
  // With the minimum as top and the maximum as bottom, no band is in force and the whole glyph is
  // scanned.
  input->BandBottom = static_cast<int16_t>(state->yMax);
  input->BandTop = static_cast<int16_t>(state->yMin);
  if (ScanTrueTypeGlyph(input, output)) return -3;
  const uint32_t size = output->MemorySizes[AREA_BITMAP];
  GlyphBitmap* bitmap =
      static_cast<GlyphBitmap*>(HostAllocateChecked(uint64_t{size} + 8, client->BitmapMemory));
  if (!bitmap) return -1;
  // The sign flips because `top` grows downward: a top edge 10 pixels above the origin gives -10.
  bitmap->top = PixelsFrom16Dot16(output->OriginOffsetY, -1.0f);
  bitmap->rows = static_cast<int16_t>(state->yMax - state->yMin);
  bitmap->left = PixelsFrom16Dot16(output->OriginOffsetX, 1.0f);
  bitmap->width = static_cast<int16_t>(state->xMax - state->xMin);
  std::memcpy(GlyphBitmapWords(bitmap), output->Bitmap, size);
  *out = bitmap;
  return 0;
}

void GetTrueTypeGlyphBounds(ScalerClientRecord* client, int32_t bounds[4], uint32_t* advance,
                            uint32_t* units_per_em) {
  // Results are zeroed first, so each early return leaves a valid empty answer. Bounds are in font
  // units and come from client->GlyphIndex, while the advance is the one held in the state; the
  // two match only if that glyph is the one loaded.
  bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0;
  *advance = 0;
  *units_per_em = 0;
  const ScalerState* state = StateOf(&client->Input);
  if (!state || !(state->phaseMask & kPhaseFontOpen)) return;
  *advance = state->advanceWidth;
  *units_per_em = state->unitsPerEm;
  const uint16_t glyph = client->GlyphIndex;
  if (glyph >= state->maxp.numGlyphs) return;
  // The callbacks are used directly because GetFontFragment would raise on failure, and no
  // recovery point is set here.
  FragmentAccessCallback access = client->Input.FragmentAccess ? client->Input.FragmentAccess
                                                               : DefaultFragmentAccess;
  const void* id = client->Input.ClientId;
  const TableSlot loca = state->tables[TABLE_LOCA], glyf = state->tables[TABLE_GLYF];
  if (!loca.length || !glyf.length) return;
  const bool long_form = state->indexToLocFormat != 0;
  const uint32_t entry = long_form ? 4 : 2;
  // A glyph's extent needs its own entry and the next one: in the short form glyph 5 requires (5 +
  // 2) * 2 = 14 bytes.
  if (uint64_t{glyph + 2u} * entry > loca.length) return;
  const uint8_t* p = access(id, loca.offset + glyph * entry, 2 * entry);
  if (!p) return;
  ByteReader r(p, 2 * entry);
  // Short entries store half the offset, so 50 means byte 100.
  uint32_t start = long_form ? r.U32BE() : r.U16BE() * 2u;
  uint32_t end = long_form ? r.U32BE() : r.U16BE() * 2u;
  if (client->Input.FragmentRelease) client->Input.FragmentRelease(p);
  // Equal offsets mean a glyph without an outline, whose bounds stay zero. The header read next is
  // 10 bytes: the contour count, then the four bounds.
  if (end <= start || end > glyf.length || end - start < 10) return;
  const uint8_t* h = access(id, glyf.offset + start, 10);
  if (!h) return;
  ByteReader header(h, 10);
  header.Skip(2);
  bounds[0] = header.I16BE();
  bounds[1] = header.I16BE();
  bounds[2] = header.I16BE();
  bounds[3] = header.I16BE();
  if (client->Input.FragmentRelease) client->Input.FragmentRelease(h);
}

int32_t TrueTypeScanDecision(const ScalerClientRecord* client) {
  // -1 stands for no dropout control as well as for a missing state.
  const ScalerState* state = StateOf(&client->Input);
  return state ? state->scanDecision : -1;
}

int32_t ScaleCoordinate(const AxisScaler* s, int32_t v) {
  switch (s->kind) {
    case SCALE_BY_SHIFT:
      // Adds half the divisor before shifting, and shifting 1 up then down makes that half 0 when
      // the shift is 0. Ties go upward: with 384 and shift 10, 4 scales to 1.5 and gives 2, while
      // -4 gives -1.
      return static_cast<int32_t>((int64_t{v} * s->numerator + (int64_t{1} << s->shift >> 1)) >>
                                  s->shift);
    case SCALE_BY_DIVISION: {
      // Works on the magnitude and restores the sign, so v and -v scale to opposite values, unlike
      // the shift form on ties.
      int64_t m = (v < 0 ? -int64_t{v} : int64_t{v}) * s->numerator + s->denominator / 2;
      int64_t q = m / s->denominator;
      return static_cast<int32_t>(v < 0 ? -q : q);
    }
    default:
      return FixMul(v, s->factor);
  }
}
