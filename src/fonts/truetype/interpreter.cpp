// The TrueType instruction interpreter: one table of 256 handlers indexed by
// opcode, one loop, the graphics state of the font (area 4) and two zones
// (twilight and glyph). Every push, pop, jump, point, contour, storage, CVT
// and definition index is checked; a fault raises 4353 through the scaler's
// recovery point. Each program run has a budget of executed instructions
// (called bodies included) and a bound on call nesting, so a program that
// loops or recurses for ever ends as a fault. Arithmetic on font values wraps
// (unsigned) or goes through the 64-bit fixed-point operations.
#include <cstring>

#include "fonts/truetype/truetype_internal.h"

namespace {

// A program that runs longer than this is taken to loop for ever.
constexpr uint32_t kInstructionBudget = 1000000;
// CALL, LOOPCALL and instruction-definition bodies nest at most this deep.
constexpr uint32_t kMaxCallDepth = 64;

constexpr int32_t kOne14 = 0x4000;  // 1.0 in 2.14

// The whole state of one program run, built fresh by ExecuteInstructions and passed to each
// handler. The zp entries point into this object's own zones array, so copying the context after
// setup would leave the copy's pointers aimed at the old one.
struct ExecContext {
  ScalerState* state;
  GlobalGraphicsState* gs;
  GraphicsVariables* v;
  GlyphElement zones[2];  // 0 twilight, 1 glyph
  GlyphElement* zp[3];
  uint32_t zpNumber[3];
  // Vector components run from -0x4000 to 0x4000. The dual projection measures reference
  // coordinates. It equals the projection except after SDPVTL, which sets the two from different
  // outlines.
  int32_t px, py, fx, fy, dx, dy;  // projection, freedom, dual projection (2.14)
  int32_t dot;                     // freedom . projection (2.14)
  // This caches a value derived from px and py, so whatever changes the projection must go through
  // ProjectionChanged to clear it.
  int32_t projectionScale;         // 16.16, 0 until computed
  int32_t* stack;
  // sp counts the used entries and points one past the top, so stack[sp - 1] is the top value and
  // 0 means empty.
  uint32_t sp, stackCapacity;
  ByteReader stream;           // the running program or body, from the next opcode on
  const uint8_t* streamStart;  // its first byte (jumps are relative to it)
  // Inside a called body streamStart is the first byte of the body while streamProgram stays at
  // the start of the whole program. Jumps use the first, recorded definitions the second.
  const uint8_t* streamProgram;  // the program that holds it (definitions are offsets into it)
  uint8_t streamKind;            // that program's ProgramKind
  int32_t rp0, rp1, rp2;
  // Repeat count for the next looping instruction (SHP, SHPIX, IP, ALIGNRP, FLIPPT). Each of these
  // counts it down to 0 and then puts it back to 1, so an SLOOP affects one instruction only.
  int32_t loop;
  // Shared handlers read their variant bits from here. A called body overwrites it, so a handler
  // must not rely on it after CallBody returns.
  uint8_t opcode;
  // The kind of program the run was started with. Unlike streamKind it does not change when a call
  // enters a body held by another program.
  uint8_t kind;
  // Counts down over the whole run and is not saved or restored by calls, so nested bodies draw on
  // the same amount.
  uint32_t budget;
  uint32_t depth;
};

// Does not return, so code after a failed check can take the checked value as valid. Nothing is
// unwound here: depth, stream and sp stay as they were at the fault.
[[noreturn]] void Fault(ExecContext* c) { RaiseScalerError(c->state, kErrInstruction); }

int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v)); }
// Going through unsigned makes overflow wrap modulo 2^32 instead of being undefined, as it would
// be for signed addition. Font programs can supply any 32-bit operands.
int32_t AddW(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t SubW(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t NegW(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
// The smallest int32 value has no positive counterpart and comes back unchanged, still negative.
// Callers therefore cannot assume the result is at least 0.
int32_t AbsW(int32_t a) { return a < 0 ? NegW(a) : a; }

// --- stack ------------------------------------------------------------------

int32_t Pop(ExecContext* c) {
  if (c->sp == 0) Fault(c);
  return c->stack[--c->sp];
}
void Push(ExecContext* c, int32_t v) {
  if (c->sp >= c->stackCapacity) Fault(c);
  c->stack[c->sp++] = v;
}
// Pops an index that must lie in 0 to limit - 1. The sign is tested before the unsigned
// comparison, and a limit of 0 rejects every value.
uint32_t PopIndex(ExecContext* c, uint32_t limit) {
  int32_t v = Pop(c);
  if (v < 0 || static_cast<uint32_t>(v) >= limit) Fault(c);
  return static_cast<uint32_t>(v);
}

// --- zones and points ---------------------------------------------------------

uint32_t CheckPoint(ExecContext* c, const GlyphElement* z, int32_t p) {
  if (p < 0 || static_cast<uint32_t>(p) >= z->pointCount) Fault(c);
  return static_cast<uint32_t>(p);
}
// Bounds come from the zone that zp[which] selects at this moment, so the same number can be valid
// in one zone and a fault in the other.
uint32_t PopPoint(ExecContext* c, int which) { return CheckPoint(c, c->zp[which], Pop(c)); }
bool IsTwilight(const ExecContext* c, int which) { return c->zpNumber[which] == 0; }

// Dot product with the projection vector, rounded to nearest by adding half (0x2000) before the
// shift. At 45 degrees (11585, 11585) the offset (64, 64) gives 1482880, plus 8192, shifted by 14:
// 91. The axis cases return the coordinate untouched, so no rounding enters there.
int32_t Project(const ExecContext* c, int32_t dx, int32_t dy) {
  if (c->px == kOne14 && c->py == 0) return dx;
  if (c->px == 0 && c->py == kOne14) return dy;
  return Wrap((int64_t{dx} * c->px + int64_t{dy} * c->py + 0x2000) >> 14);
}
int32_t DualProject(const ExecContext* c, int32_t dx, int32_t dy) {
  if (c->dx == kOne14 && c->dy == 0) return dx;
  if (c->dx == 0 && c->dy == kOne14) return dy;
  return Wrap((int64_t{dx} * c->dx + int64_t{dy} * c->dy + 0x2000) >> 14);
}
int32_t ProjectCurrent(const ExecContext* c, const GlyphElement* a, uint32_t pa,
                       const GlyphElement* b, uint32_t pb) {
  return Project(c, SubW(a->x[pa], b->x[pb]), SubW(a->y[pa], b->y[pb]));
}
// Same as ProjectCurrent, but on the reference coordinates and along the dual projection. The
// result is signed, a minus b, so swapping the arguments flips the sign.
int32_t DualProjectReference(const ExecContext* c, const GlyphElement* a, uint32_t pa,
                             const GlyphElement* b, uint32_t pb) {
  return DualProject(c, SubW(a->refX[pa], b->refX[pb]), SubW(a->refY[pa], b->refY[pb]));
}

// The unhinted distance of two points: from font units through the axis
// scalers, or from the reference coordinates in the twilight zone and in a
// composite's own program.
// With `ratio_only` (IP), a uniform scale is left out: the caller only
// divides two such distances, and unscaled font units keep the ratio exact.
int32_t OriginalDistance(const ExecContext* c, const GlyphElement* a, uint32_t pa,
                         const GlyphElement* b, uint32_t pb, bool twilight,
                         bool ratio_only = false) {
  // Reference coordinates are already scaled, so this path must not go through the scalers again.
  // One flagged element is enough, since both points have to be measured in the same units.
  if (twilight || a->referenceOriginals || b->referenceOriginals)
    return DualProjectReference(c, a, pa, b, pb);
  const int32_t ux = SubW(a->unitX[pa], b->unitX[pb]), uy = SubW(a->unitY[pa], b->unitY[pb]);
  const GlobalGraphicsState* gs = c->gs;
  // With one scale for both axes the projection can be taken in font units and scaled once. With
  // different scales each axis must be scaled first, because the projection mixes x and y;
  // ratio_only then has no effect.
  if (gs->simpleScaling && ratio_only) return DualProject(c, ux, uy);
  if (gs->simpleScaling) return ScaleCoordinate(gs->largerScaler, DualProject(c, ux, uy));
  return DualProject(c, ScaleCoordinate(&gs->xScaler, ux), ScaleCoordinate(&gs->yScaler, uy));
}

// Moves a point along the freedom vector until its projection has changed by d. An axis on which
// the freedom vector is 0 is neither moved nor marked as touched. A d of 0 still sets the touch
// flags, which MDAP without rounding depends on.
void MovePoint(ExecContext* c, GlyphElement* z, uint32_t p, int32_t d) {
  // When freedom and projection agree no division is needed. UpdateProjectionDot also sets this
  // value for nearly perpendicular vectors, which then move by d along the freedom vector.
  if (c->dot == kOne14) {
    if (c->fx) {
      z->x[p] = AddW(z->x[p], MulByF2Dot14(d, c->fx));
      z->flags[p] |= kTouchX;
    }
    if (c->fy) {
      z->y[p] = AddW(z->y[p], MulByF2Dot14(d, c->fy));
      z->flags[p] |= kTouchY;
    }
    return;
  }
  const int16_t d16 = static_cast<int16_t>(d);
  if (c->fx) {
    // Dividing by dot makes up for the part of the move the projection does not see. With the
    // projection on x and freedom at 45 degrees (11585, 11585), dot is 11585; d = 64 moves x and y
    // by 64 each, and the projected change is 64.
    z->x[p] = AddW(z->x[p], static_cast<int16_t>(MulDiv(d16, c->fx, c->dot)));
    z->flags[p] |= kTouchX;
  }
  if (c->fy) {
    z->y[p] = AddW(z->y[p], static_cast<int16_t>(MulDiv(d16, c->fy, c->dot)));
    z->flags[p] |= kTouchY;
  }
}

// --- vectors ----------------------------------------------------------------

void NormaliseVector(int32_t vx, int32_t vy, int32_t* ox, int32_t* oy) {
  if (vx == 0 && vy == 0) {
    *ox = kOne14;
    *oy = 0;
    return;
  }
  // Widening before negating handles the smallest int32. The loops below bring the larger
  // component into 2^29 to 2^30 - 1, from a half to just under one in 2.30, which keeps precision
  // for short vectors and keeps the sum of squares under 2.0. The zero test above is what lets the
  // first loop end.
  int64_t ax = vx < 0 ? -int64_t{vx} : vx, ay = vy < 0 ? -int64_t{vy} : vy;
  while ((ax > ay ? ax : ay) < (int64_t{1} << 29)) ax <<= 1, ay <<= 1;
  while ((ax > ay ? ax : ay) >= (int64_t{1} << 30)) ax >>= 1, ay >>= 1;
  const int32_t length = FracSqrt(AddW(FracMul(static_cast<int32_t>(ax), static_cast<int32_t>(ax)),
                                       FracMul(static_cast<int32_t>(ay), static_cast<int32_t>(ay))));
  if (length <= 0) {
    *ox = kOne14;
    *oy = 0;
    return;
  }
  // Shifting by 14 before dividing by the length yields 2.14, and length / 2 rounds to nearest.
  // Signs were dropped for the square root and are put back after this.
  int32_t x = static_cast<int32_t>(((ax << 14) + length / 2) / length);
  int32_t y = static_cast<int32_t>(((ay << 14) + length / 2) / length);
  *ox = vx < 0 ? -x : x;
  *oy = vy < 0 ? -y : y;
}

void UpdateProjectionDot(ExecContext* c) {
  int32_t dot = static_cast<int32_t>(((int64_t{c->fx} * c->px + 8192) >> 14) +
                                     ((int64_t{c->fy} * c->py + 8192) >> 14));
  // MovePoint and PointDisplacement divide by dot. Below 1/16 (1024 in 2.14) a small distance
  // would become a huge move, and 0 could not be divided by, so the value is replaced by 1.0 with
  // its sign. Freedom on x with projection on y gives 0 and becomes 0x4000.
  if (dot > -1024 && dot < 1024) dot = dot < 0 ? -kOne14 : kOne14;
  c->dot = dot;
}

// Call this after any change to px or py. Changes to the freedom vector alone need only
// UpdateProjectionDot, since the scale depends on the projection.
void ProjectionChanged(ExecContext* c) {
  c->projectionScale = 0;
  UpdateProjectionDot(c);
}

// The 16.16 factor between a control value as stored and its size along the current projection,
// worked out on first use and cached. On an axis it is that axis's stretch; otherwise it is the
// length of the projection vector after stretching each component.
int32_t ProjectionScale(ExecContext* c) {
  if (c->projectionScale) return c->projectionScale;
  const GlobalGraphicsState* gs = c->gs;
  int32_t s;
  if (c->py == 0) {
    s = gs->xStretch;
  } else if (c->px == 0) {
    s = gs->yStretch;
  } else {
    // Both factors are shifted to 2.30 for FracMul: 2.14 by 16 bits, 16.16 by 14. The final shift
    // by 14 returns to 16.16. At 45 degrees with stretches 1.0 and 0.5 the length is the root of
    // 0.5 + 0.125, about 0.79.
    const int32_t a = FracMul(c->px << 16, gs->xStretch << 14);
    const int32_t b = FracMul(c->py << 16, gs->yStretch << 14);
    s = FracSqrt(AddW(FracMul(a, a), FracMul(b, b))) >> 14;
    if (s > 0x10000) s = 0x10000;
  }
  // Zero means "not computed" in the cache and is also a divisor in WriteCvtPixels and
  // AddCvtPixels, so the result is held at 1 or more.
  if (s <= 0) s = 1;
  c->projectionScale = s;
  return s;
}

// --- control values -----------------------------------------------------------

uint32_t CheckCvt(ExecContext* c, int32_t i) {
  if (i < 0 || static_cast<uint32_t>(i) >= c->gs->cvtCount) Fault(c);
  return static_cast<uint32_t>(i);
}
// The table holds one value for all directions, so with unequal axis scales it is converted on
// each read. A stored 128 with a projection scale of 0.5 (0x8000) reads as 64. The index must have
// passed CheckCvt.
int32_t ReadCvt(ExecContext* c, uint32_t i) {
  int32_t v = c->gs->cvt[i];
  return c->gs->simpleScaling ? v : FixMul(v, ProjectionScale(c));
}
// The inverse of ReadCvt: a pixel value is divided by the projection scale, so that reading it
// back under the same projection gives it again, up to rounding. With a scale of 0.5, writing 64
// stores 128.
void WriteCvtPixels(ExecContext* c, uint32_t i, int32_t v) {
  c->gs->cvt[i] = c->gs->simpleScaling ? v : DivideWide(int64_t{v} << 16, ProjectionScale(c));
}
void AddCvtPixels(ExecContext* c, uint32_t i, int32_t v) {
  int32_t add = c->gs->simpleScaling ? v : DivideWide(int64_t{v} << 16, ProjectionScale(c));
  c->gs->cvt[i] = AddW(c->gs->cvt[i], add);
}

// --- rounding -------------------------------------------------------------------

int32_t PowerOfTwoOrZero(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// Rounds the magnitude and restores the sign, so -90 and 90 round alike, to -64 and 64 on the full
// grid. Values are 26.6, where 64 is one pixel. Compensation is added before rounding and can
// therefore tip a value to the next grid line.
int32_t RoundValue(const ExecContext* c, int32_t value, int32_t compensation) {
  const GraphicsVariables* v = c->v;
  const bool negative = value < 0;
  const int32_t m = AddW(AbsW(value), compensation);
  int32_t r;
  int32_t fallback = 0;
  switch (v->roundState) {
    case ROUND_TO_GRID: r = AddW(m, 32) & ~63; break;
    case ROUND_TO_HALF_GRID:
      // Drops to the pixel below and adds half a pixel: 70 becomes 64 + 32 = 96. With a
      // compensation of -10 a value of 3 becomes -7, then -64, then -32; the fallback turns that
      // into 32.
      r = AddW(m & ~63, 32);
      fallback = 32;
      break;
    case ROUND_DOUBLE_GRID: r = AddW(m, 16) & ~31; break;
    case ROUND_DOWN_TO_GRID: r = m & ~63; break;
    case ROUND_UP_TO_GRID: r = AddW(m, 63) & ~63; break;
    case ROUND_OFF: r = m; break;
    default: {
      // Super rounding: shift by threshold minus phase, cut to a multiple of the period, then add
      // the phase back. With period 64, phase 16 and threshold 24, the value 90 becomes 98, then
      // 64, then 80.
      const int32_t t = SubW(AddW(m, v->threshold), v->phase);
      // The mask rounds down and works only for powers of two. Other periods, such as 45, need the
      // division, which cuts towards zero.
      if (PowerOfTwoOrZero(v->period)) r = t & -v->period;
      else r = (t / v->period) * v->period;
      r = AddW(r, v->phase);
      fallback = v->phase;
      break;
    }
  }
  if (r < 0) r = fallback;  // the sign flipped: keep the input's side
  return negative ? NegW(r) : r;
}

// The magnitude compensated, the sign kept (0 when the sign would flip).
int32_t CompensateOnly(int32_t value, int32_t compensation) {
  int32_t r = AddW(AbsW(value), compensation);
  if (r < 0) r = 0;
  return value < 0 ? NegW(r) : r;
}

// Unpacks a selector byte: bits 6-7 choose the period, bits 4-5 the phase in quarters of it, bits
// 0-3 the threshold in eighths of it. Selector 0x48 gives period 64, phase 0 and threshold (4 * 64
// + 4) >> 3 = 32, which acts like rounding to the grid.
void ComputeSuperRound(ExecContext* c, int32_t selector, bool diagonal) {
  GraphicsVariables* v = c->v;
  // Diagonal periods are held with 8 extra fraction bits.
  int32_t period;
  switch (selector & 0xC0) {
    case 0x00: period = diagonal ? 5795 : 32; break;
    case 0x40: period = diagonal ? 11591 : 64; break;
    case 0x80: period = diagonal ? 23182 : 128; break;
    default: period = diagonal ? 999 << 8 : 999; break;
  }
  int32_t phase = 0;
  switch (selector & 0x30) {
    case 0x10: phase = (period + 2) >> 2; break;
    case 0x20: phase = (period + 1) >> 1; break;
    case 0x30: phase = (3 * period + 2) >> 2; break;
    default: break;
  }
  const int32_t t = selector & 15;
  // A field of 0 gives the largest threshold below the period, so any value above a step goes up
  // to the next one. Other fields run from -3/8 (1) to 11/8 (15) of the period.
  int32_t threshold = t == 0 ? period - 1 : ((t - 4) * period + 4) >> 3;
  if (diagonal) {
    // The extra 8 bits are dropped only after phase and threshold were derived from the period, so
    // each is rounded once. A period of 11591 becomes 45.
    period = (period + 128) >> 8;
    phase = (phase + 128) >> 8;
    threshold = (threshold + 128) >> 8;
  }
  // RoundValue divides by the period, so it must not be 0.
  v->period = period > 0 ? period : 1;
  v->phase = phase;
  v->threshold = threshold;
}

// --- control flow -------------------------------------------------------------

void RunStream(ExecContext* c);

// Reads one byte of the stream; running off its end is a fault.
uint8_t NextByte(ExecContext* c) {
  const uint8_t v = c->stream.U8();
  if (!c->stream.ok) Fault(c);
  return v;
}

// Skips the inline data of a push instruction (its opcode read).
void SkipPushData(ExecContext* c, uint8_t op) {
  uint32_t n = 0;
  if (op == 0x40 || op == 0x41) {
    n = NextByte(c);
    if (op == 0x41) n *= 2;
  } else if (op >= 0xB0 && op <= 0xB7) {
    n = op - 0xAFu;
  } else if (op >= 0xB8) {
    n = 2u * (op - 0xB7u);
  }
  if (!c->stream.Skip(n)) Fault(c);
}

bool IsPushOpcode(uint8_t op) { return op == 0x40 || op == 0x41 || (op >= 0xB0 && op <= 0xBF); }

// Runs a body as a nested stream and then resumes the caller after its call. Only the stream
// position and its holder are saved. The value stack, vectors, zone pointers, reference points and
// loop count are shared, so a body's changes to them remain.
void CallBody(ExecContext* c, const uint8_t* body, uint32_t length, const uint8_t* program,
              uint8_t kind) {
  if (++c->depth > kMaxCallDepth) Fault(c);
  const ByteReader stream = c->stream;
  const uint8_t* start = c->streamStart;
  const uint8_t* holder = c->streamProgram;
  const uint8_t holder_kind = c->streamKind;
  c->stream = ByteReader(body, length);
  c->streamStart = body;
  c->streamProgram = program;
  c->streamKind = kind;
  RunStream(c);
  c->stream = stream;
  c->streamStart = start;
  c->streamProgram = holder;
  c->streamKind = holder_kind;
  --c->depth;
}

// Definitions are kept as offsets into a program, and one made in an earlier run can be called in
// this one, so the range is checked again at each call. Testing the offset first keeps length -
// offset from wrapping.
void CallDefinition(ExecContext* c, const Definition& d) {
  if (!d.defined) Fault(c);
  const GlobalGraphicsState* gs = c->gs;
  const uint8_t* program = d.program == PROGRAM_FONT ? gs->fontProgram : gs->cvtProgram;
  const uint32_t length = d.program == PROGRAM_FONT ? gs->fontProgramLength : gs->cvtProgramLength;
  if (d.offset > length || d.length > length - d.offset) Fault(c);
  CallBody(c, program + d.offset, d.length, program, d.program);
}

// Records a definition body starting at ip and skips it up to its ENDF.
void ReadDefinition(ExecContext* c, Definition* d) {
  // A glyph program's definitions would be called against the CVT program.
  if (c->kind == PROGRAM_GLYPH) Fault(c);
  // The FDEF or IDEF opcode has been read already, so this is the first body byte. The offset is
  // taken from the start of the holding program, since the definition may itself sit inside a
  // called body.
  const uint32_t start = static_cast<uint32_t>(c->stream.p - c->streamProgram);
  for (;;) {
    const uint8_t op = NextByte(c);
    if (op == 0x2D) break;
    if (op == 0x2C || op == 0x89) Fault(c);  // definitions do not nest
    if (IsPushOpcode(op)) SkipPushData(c, op);
  }
  d->offset = start;
  // The position is one past ENDF, so 1 is taken off to leave ENDF out. With the body starting at
  // 11 and ENDF at 15, the position is 16 and the length 4. Bodies thus end by running out of
  // bytes, and the table can treat a stray ENDF as a fault.
  d->length = static_cast<uint32_t>(c->stream.p - 1 - c->streamProgram) - start;
  d->program = c->streamKind;
  d->defined = 1;
}

// Offsets count from the jump's own opcode, one byte before the current position, so an offset of
// 1 goes to the next instruction. A target equal to the length is allowed and ends the stream
// normally. Inside a called body the bounds are those of the body, so a jump cannot leave it.
void Jump(ExecContext* c, int32_t offset) {
  const int64_t ip = c->stream.p - c->streamStart;
  const int64_t length = c->stream.end - c->streamStart;
  const int64_t at = ip - 1 + offset;
  if (at < 0 || at > length) Fault(c);
  c->stream = ByteReader(c->streamStart, static_cast<size_t>(length)).From(static_cast<size_t>(at));
}

// Skips to the matching ELSE (when `to_else`) or EIF.
void SkipConditional(ExecContext* c, bool to_else) {
  // Counts the IFs opened while skipping, so that the ELSE and EIF of inner blocks are passed
  // over. Only an ELSE or EIF at level 0 belongs to the block being skipped.
  uint32_t level = 0;
  for (;;) {
    const uint8_t op = NextByte(c);
    if (op == 0x58) {
      ++level;
    } else if (op == 0x59) {
      if (level == 0) return;
      --level;
    } else if (op == 0x1B) {
      if (level == 0 && to_else) return;
    } else if (IsPushOpcode(op)) {
      SkipPushData(c, op);
    }
  }
}

// --- handlers ---------------------------------------------------------------

using Handler = void (*)(ExecContext*);

// Opcodes 0-1 set both vectors, 2-3 the projection and 4-5 the freedom vector; odd opcodes choose
// x. The dual projection follows the projection.
void Ins_SVTCA(ExecContext* c) {  // 0x00-0x05
  const bool x_axis = c->opcode & 1;
  const int32_t ax = x_axis ? kOne14 : 0, ay = x_axis ? 0 : kOne14;
  if (c->opcode < 4) {
    c->px = c->dx = ax;
    c->py = c->dy = ay;
  }
  if (c->opcode < 2 || c->opcode >= 4) {
    c->fx = ax;
    c->fy = ay;
  }
  ProjectionChanged(c);
}

// Gives the unit vector from p2 to p1. With opcode bit 0 set it is turned a quarter circle, (3, 4)
// to (-4, 3), which makes it perpendicular to the line. Coinciding points give the x axis through
// NormaliseVector.
void VectorFromLine(ExecContext* c, bool reference, int32_t* ox, int32_t* oy) {
  const uint32_t p2 = PopPoint(c, 2);  // top
  const uint32_t p1 = PopPoint(c, 1);
  const GlyphElement* z1 = c->zp[1];
  const GlyphElement* z2 = c->zp[2];
  int32_t vx = reference ? SubW(z1->refX[p1], z2->refX[p2]) : SubW(z1->x[p1], z2->x[p2]);
  int32_t vy = reference ? SubW(z1->refY[p1], z2->refY[p2]) : SubW(z1->y[p1], z2->y[p2]);
  if (c->opcode & 1) {
    const int32_t t = vx;
    vx = NegW(vy);
    vy = t;
  }
  NormaliseVector(vx, vy, ox, oy);
}

void Ins_SPVTL(ExecContext* c) {  // 0x06, 0x07
  VectorFromLine(c, false, &c->px, &c->py);
  c->dx = c->px;
  c->dy = c->py;
  ProjectionChanged(c);
}
void Ins_SFVTL(ExecContext* c) {  // 0x08, 0x09
  VectorFromLine(c, false, &c->fx, &c->fy);
  UpdateProjectionDot(c);
}
// Takes the dual projection from the reference outline and the projection from the current one.
// Original distances are then measured along the line as it was before hinting, current ones along
// the line as it now lies.
void Ins_SDPVTL(ExecContext* c) {  // 0x86, 0x87
  const uint32_t p2 = PopPoint(c, 2);
  const uint32_t p1 = PopPoint(c, 1);
  const GlyphElement* z1 = c->zp[1];
  const GlyphElement* z2 = c->zp[2];
  int32_t rx = SubW(z1->refX[p1], z2->refX[p2]), ry = SubW(z1->refY[p1], z2->refY[p2]);
  int32_t vx = SubW(z1->x[p1], z2->x[p2]), vy = SubW(z1->y[p1], z2->y[p2]);
  if (c->opcode & 1) {
    int32_t t = rx;
    rx = NegW(ry);
    ry = t;
    t = vx;
    vx = NegW(vy);
    vy = t;
  }
  NormaliseVector(rx, ry, &c->dx, &c->dy);
  NormaliseVector(vx, vy, &c->px, &c->py);
  ProjectionChanged(c);
}
void Ins_SPVFS(ExecContext* c) {  // 0x0A
  // Only the low 16 bits count, read as signed 2.14. The pair need not have length 1, since it is
  // normalised.
  const int32_t y = static_cast<int16_t>(Pop(c));
  const int32_t x = static_cast<int16_t>(Pop(c));
  NormaliseVector(x, y, &c->px, &c->py);
  c->dx = c->px;
  c->dy = c->py;
  ProjectionChanged(c);
}
void Ins_SFVFS(ExecContext* c) {  // 0x0B
  const int32_t y = static_cast<int16_t>(Pop(c));
  const int32_t x = static_cast<int16_t>(Pop(c));
  NormaliseVector(x, y, &c->fx, &c->fy);
  UpdateProjectionDot(c);
}
void Ins_GPV(ExecContext* c) {
  Push(c, c->px);
  Push(c, c->py);
}
void Ins_GFV(ExecContext* c) {
  Push(c, c->fx);
  Push(c, c->fy);
}
void Ins_SFVTPV(ExecContext* c) {
  c->fx = c->px;
  c->fy = c->py;
  UpdateProjectionDot(c);
}

// Moves p to the crossing of line a0-a1 (zp1) and line b0-b1 (zp0), whatever the freedom vector,
// and touches both axes. For a from (0, 0) to (128, 128) and b from (0, 128) to (128, 0), the
// discriminant is 512 and val 256, so p is 256 * 128 / 512 = 64 along each axis.
void Ins_ISECT(ExecContext* c) {
  const uint32_t b1 = PopPoint(c, 0), b0 = PopPoint(c, 0);
  const uint32_t a1 = PopPoint(c, 1), a0 = PopPoint(c, 1);
  const uint32_t p = PopPoint(c, 2);
  const GlyphElement* za = c->zp[1];
  const GlyphElement* zb = c->zp[0];
  GlyphElement* z = c->zp[2];
  const int64_t dbx = int64_t{zb->x[b1]} - zb->x[b0], dby = int64_t{zb->y[b1]} - zb->y[b0];
  const int64_t dax = int64_t{za->x[a1]} - za->x[a0], day = int64_t{za->y[a1]} - za->y[a0];
  const int64_t ddx = int64_t{zb->x[b0]} - za->x[a0], ddy = int64_t{zb->y[b0]} - za->y[a0];
  // The discriminant grows with the sine of the angle between the lines and the dot product with
  // its cosine. The test below with factor 19 therefore treats lines within about 3 degrees of
  // each other as parallel.
  const int64_t discriminant = (dax * -dby + day * dbx) / 64;
  const int64_t dotproduct = (dax * dbx + day * dby) / 64;
  // Nearly parallel lines meet at the average of their ends.
  if (discriminant != 0 && 19 * (discriminant < 0 ? -discriminant : discriminant) >
                               (dotproduct < 0 ? -dotproduct : dotproduct)) {
    const int64_t val = (ddx * -dby + ddy * dbx) / 64;
    // The product of val and a coordinate difference can need more than 64 bits, so it is formed
    // in 128 bits before the division.
    const __int128 rx = static_cast<__int128>(val) * dax / discriminant;
    const __int128 ry = static_cast<__int128>(val) * day / discriminant;
    z->x[p] = Wrap(za->x[a0] + static_cast<int64_t>(rx));
    z->y[p] = Wrap(za->y[a0] + static_cast<int64_t>(ry));
  } else {
    z->x[p] = Wrap((int64_t{za->x[a0]} + za->x[a1] + zb->x[b0] + zb->x[b1]) / 4);
    z->y[p] = Wrap((int64_t{za->y[a0]} + za->y[a1] + zb->y[b0] + zb->y[b1]) / 4);
  }
  z->flags[p] |= kTouchX | kTouchY;
}

void Ins_SRP(ExecContext* c) {  // 0x10-0x12
  // The number is stored unchecked. It is tested by CheckPoint where it is used, because the zone
  // it refers to can still be changed by SZP.
  const int32_t p = Pop(c);
  if (c->opcode == 0x10) c->rp0 = p;
  else if (c->opcode == 0x11) c->rp1 = p;
  else c->rp2 = p;
}
void Ins_SZP(ExecContext* c) {  // 0x13-0x16
  const uint32_t zone = PopIndex(c, 2);
  GlyphElement* z = &c->zones[zone];
  if (c->opcode == 0x16) {
    for (int i = 0; i < 3; ++i) c->zp[i] = z, c->zpNumber[i] = zone;
  } else {
    const int i = c->opcode - 0x13;
    c->zp[i] = z;
    c->zpNumber[i] = zone;
  }
}
void Ins_SLOOP(ExecContext* c) {
  // A count of 0 is accepted: the next looping instruction then pops no points and sets the count
  // back to 1. Counts above 65535 are cut to that.
  const int32_t n = Pop(c);
  if (n < 0) Fault(c);
  c->loop = n > 0xFFFF ? 0xFFFF : n;
}
void Ins_RoundState(ExecContext* c) {
  switch (c->opcode) {
    case 0x18: c->v->roundState = ROUND_TO_GRID; break;
    case 0x19: c->v->roundState = ROUND_TO_HALF_GRID; break;
    case 0x3D: c->v->roundState = ROUND_DOUBLE_GRID; break;
    case 0x7A: c->v->roundState = ROUND_OFF; break;
    case 0x7C: c->v->roundState = ROUND_UP_TO_GRID; break;
    default: c->v->roundState = ROUND_DOWN_TO_GRID; break;
  }
}
void Ins_SMD(ExecContext* c) { c->v->minimumDistance = Pop(c); }
void Ins_ELSE(ExecContext* c) { SkipConditional(c, false); }
void Ins_JMPR(ExecContext* c) { Jump(c, Pop(c)); }
void Ins_SCVTCI(ExecContext* c) { c->v->controlValueCutIn = Pop(c); }
void Ins_SSWCI(ExecContext* c) { c->v->singleWidthCutIn = Pop(c); }
void Ins_SSW(ExecContext* c) {
  const int32_t units = Pop(c);
  c->v->singleWidthUnits = units;
  // Both the units and the scaled value are kept, so that ExecuteInstructions can scale the units
  // again at the start of a later run.
  c->v->singleWidthValue = ScaleCoordinate(c->gs->largerScaler, units);
}
void Ins_DUP(ExecContext* c) {
  const int32_t v = Pop(c);
  Push(c, v);
  Push(c, v);
}
void Ins_POP(ExecContext* c) { Pop(c); }
void Ins_CLEAR(ExecContext* c) { c->sp = 0; }
void Ins_SWAP(ExecContext* c) {
  const int32_t a = Pop(c), b = Pop(c);
  Push(c, a);
  Push(c, b);
}
void Ins_DEPTH(ExecContext* c) { Push(c, static_cast<int32_t>(c->sp)); }
void Ins_CINDEX(ExecContext* c) {
  const int32_t k = Pop(c);
  if (k <= 0 || static_cast<uint32_t>(k) > c->sp) Fault(c);
  Push(c, c->stack[c->sp - static_cast<uint32_t>(k)]);
}
// Takes the k-th entry from the top out and puts it on top. The k - 1 entries above it move down
// one place: 10 20 30 with k = 3 becomes 20 30 10. The regions overlap, hence memmove.
void Ins_MINDEX(ExecContext* c) {
  const int32_t k = Pop(c);
  if (k <= 0 || static_cast<uint32_t>(k) > c->sp) Fault(c);
  const uint32_t at = c->sp - static_cast<uint32_t>(k);
  const int32_t v = c->stack[at];
  std::memmove(c->stack + at, c->stack + at + 1, (static_cast<uint32_t>(k) - 1) * sizeof(int32_t));
  c->stack[c->sp - 1] = v;
}
void Ins_ROLL(ExecContext* c) {
  if (c->sp < 3) Fault(c);
  int32_t* s = c->stack + c->sp - 3;
  const int32_t a = s[0];
  s[0] = s[1];
  s[1] = s[2];
  s[2] = a;
}
// Moves both points to the middle of their projected distance. With p1 at 0 and p2 at 100 each
// goes to 50. The half is computed once before either move, since the first move changes the
// distance. An odd distance leaves them 1/64 pixel apart.
void Ins_ALIGNPTS(ExecContext* c) {
  const uint32_t p2 = PopPoint(c, 0);
  const uint32_t p1 = PopPoint(c, 1);
  const int32_t d = ProjectCurrent(c, c->zp[0], p2, c->zp[1], p1) / 2;
  MovePoint(c, c->zp[1], p1, d);
  MovePoint(c, c->zp[0], p2, NegW(d));
}
void Ins_PushAdvanceWidth(ExecContext* c) {  // 0x28
  const GlyphElement& g = c->zones[1];
  if (g.pointCount < 4) {
    Push(c, 0);
    return;
  }
  // The last four points of the glyph zone are phantom points, not outline points. The first two
  // mark the origin and the advance, and the reference coordinates give the width before hinting
  // moved them.
  const uint32_t n = g.pointCount - 4;
  Push(c, SubW(g.refX[n + 1], g.refX[n]));
}
void Ins_UTP(ExecContext* c) {
  const uint32_t p = PopPoint(c, 0);
  uint8_t mask = 0;
  if (c->fx) mask |= kTouchX;
  if (c->fy) mask |= kTouchY;
  c->zp[0]->flags[p] &= static_cast<uint8_t>(~mask);
}
void Ins_LOOPCALL(ExecContext* c) {
  const uint32_t f = PopIndex(c, c->gs->functionCount);
  const int32_t count = Pop(c);
  // Copied, since the body may itself contain an FDEF that replaces this table entry while the
  // loop is still using it.
  const Definition d = c->gs->functions[f];
  for (int32_t i = 0; i < count; ++i) {
    // Each call is charged on its own. An empty body executes no instructions, so without this a
    // huge count would run without using up any budget. A zero or negative count makes no calls.
    if (c->budget == 0 || --c->budget == 0) Fault(c);
    CallDefinition(c, d);
  }
}
void Ins_CALL(ExecContext* c) {
  const uint32_t f = PopIndex(c, c->gs->functionCount);
  const Definition d = c->gs->functions[f];
  CallDefinition(c, d);
}
void Ins_FDEF(ExecContext* c) {
  const uint32_t f = PopIndex(c, c->gs->functionCount);
  Definition d{};
  // The table entry is written only after the body has been read to its ENDF, so a fault in the
  // middle leaves an earlier definition in place.
  ReadDefinition(c, &d);
  c->gs->functions[f] = d;
}
void Ins_IDEF(ExecContext* c) {
  const int32_t op = Pop(c);
  if (op < 0 || op > 255) Fault(c);
  GlobalGraphicsState* gs = c->gs;
  Definition d{};
  ReadDefinition(c, &d);
  d.opcode = static_cast<uint8_t>(op);
  // A second definition of the same opcode replaces the first, so the list holds at most one entry
  // for each opcode and the lookup can stop at the first match.
  for (uint32_t i = 0; i < gs->instructionDefCount; ++i) {
    if (gs->instructionDefs[i].opcode == op) {
      gs->instructionDefs[i] = d;
      return;
    }
  }
  if (gs->instructionDefCount >= gs->instructionDefCapacity) Fault(c);
  gs->instructionDefs[gs->instructionDefCount++] = d;
}
void RaiseUndefinedInstruction(ExecContext* c) { Fault(c); }
void DispatchUndefinedOpcode(ExecContext* c) {
  const GlobalGraphicsState* gs = c->gs;
  for (uint32_t i = 0; i < gs->instructionDefCount; ++i) {
    if (gs->instructionDefs[i].opcode == c->opcode) {
      const Definition d = gs->instructionDefs[i];
      CallDefinition(c, d);
      return;
    }
  }
  Fault(c);
}

// Makes p the reference point for what follows. The odd opcode first rounds its projected
// position; the even one moves by 0, which still marks the point as touched so that IUP leaves it
// alone.
void Ins_MDAP(ExecContext* c) {  // 0x2E, 0x2F
  const uint32_t p = PopPoint(c, 0);
  GlyphElement* z = c->zp[0];
  int32_t d = 0;
  if (c->opcode & 1) {
    const int32_t cur = Project(c, z->x[p], z->y[p]);
    d = SubW(RoundValue(c, cur, c->gs->compensation[0]), cur);
  }
  MovePoint(c, z, p, d);
  c->rp0 = c->rp1 = static_cast<int32_t>(p);
}

// --- IUP -------------------------------------------------------------------------

struct IupAxis {
  int32_t* cur;
  const int32_t* ref;
  const int32_t* units;
};

// Places the untouched points p1 to p2 from two touched ones, r1 and r2. A point whose reference
// position lies outside the two moves with the nearer one. A point between them keeps its share of
// the distance: with units 0 and 1000 now at 0 and 704, a point at unit 500 goes to 352.
void InterpolateRange(const IupAxis& a, uint32_t p1, uint32_t p2, uint32_t r1, uint32_t r2) {
  if (p1 > p2) return;
  // Both references are put in ascending unit order, so the comparisons below can treat r1 as the
  // lower end.
  if (a.units[r1] > a.units[r2]) {
    const uint32_t t = r1;
    r1 = r2;
    r2 = t;
  }
  const int32_t u1 = a.units[r1], u2 = a.units[r2];
  const int32_t o1 = a.ref[r1], o2 = a.ref[r2];
  const int32_t c1 = a.cur[r1], c2 = a.cur[r2];
  const int32_t d1 = SubW(c1, o1), d2 = SubW(c2, o2);
  const int64_t unit_range = int64_t{u2} - u1, cur_range = int64_t{c2} - c1;
  // With both ends at one place, or no distance between them in font units, there is no ratio to
  // apply, and points in between go to c1.
  const bool shift_only = c1 == c2 || u1 == u2;
  // Short ranges divide each product directly, which rounds once. Longer ones use a 16.16 scale
  // worked out once for the whole range, on the first point that needs it.
  const bool exact = unit_range < 32768 && (cur_range < 0 ? -cur_range : cur_range) < 32768;
  int32_t scale = 0;
  bool scale_ready = false;
  for (uint32_t i = p1; i <= p2; ++i) {
    const int32_t x = a.ref[i];
    int32_t out;
    if (x <= o1) out = AddW(x, d1);
    else if (x >= o2) out = AddW(x, d2);
    else if (shift_only) out = c1;
    else if (exact) out = Wrap(c1 + DivideWide((int64_t{a.units[i]} - u1) * cur_range, static_cast<int32_t>(unit_range)));
    else {
      if (!scale_ready) {
        scale = DivideWide(cur_range * 65536, static_cast<int32_t>(unit_range > INT32_MAX ? INT32_MAX : unit_range));
        scale_ready = true;
      }
      out = AddW(c1, FixMul(SubW(a.units[i], u1), scale));
    }
    a.cur[i] = out;
  }
}

void ShiftRange(const IupAxis& a, uint32_t p1, uint32_t p2, uint32_t r) {
  const int32_t d = SubW(a.cur[r], a.ref[r]);
  for (uint32_t i = p1; i <= p2; ++i)
    if (i != r) a.cur[i] = AddW(a.cur[i], d);
}

void Ins_IUP(ExecContext* c) {  // 0x30 (y), 0x31 (x)
  GlyphElement* z = &c->zones[1];
  const bool x_axis = c->opcode & 1;
  const uint8_t touch = x_axis ? kTouchX : kTouchY;
  IupAxis a;
  a.cur = x_axis ? z->x : z->y;
  a.ref = x_axis ? z->refX : z->refY;
  // Ratios are taken from unscaled units, which carry no scaling error. Elements flagged as having
  // reference originals use the scaled reference instead.
  a.units = z->referenceOriginals ? a.ref : (x_axis ? z->unitX : z->unitY);
  // The four phantom points are not part of any contour. A contour that would reach into them is
  // passed over.
  const uint32_t outline = z->pointCount >= 4 ? z->pointCount - 4 : 0;
  for (uint32_t k = 0; k < z->contourCount; ++k) {
    const uint32_t first = z->starts[k], last = z->ends[k];
    if (last >= outline || first > last) continue;
    uint32_t p = first;
    while (p <= last && !(z->flags[p] & touch)) ++p;
    // A contour with no touched point on this axis stays as it is.
    if (p > last) continue;
    const uint32_t first_touched = p;
    uint32_t current = p;
    for (;;) {
      ++p;
      while (p <= last && !(z->flags[p] & touch)) ++p;
      if (p > last) break;
      // Handles the gap between two neighbouring touched points. If they are adjacent the range is
      // empty and InterpolateRange returns at once.
      InterpolateRange(a, current + 1, p - 1, current, p);
      current = p;
    }
    if (current == first_touched) {
      ShiftRange(a, first, last, current);
    } else {
      // The contour is closed, so the points after the last touched one and those before the first
      // lie between the same pair. In a contour 0 to 5 with 1 and 4 touched, points 2 and 3 use
      // (1, 4), while 5 and then 0 use (4, 1).
      InterpolateRange(a, current + 1, last, current, first_touched);
      if (first_touched > first) InterpolateRange(a, first, first_touched - 1, current, first_touched);
    }
  }
}

// --- shifts ----------------------------------------------------------------------

// Displacement of the reference point (rp2 in zp1, or rp1 in zp0 for the odd
// opcodes) along the freedom vector.
void PointDisplacement(ExecContext* c, int32_t* ox, int32_t* oy, GlyphElement** zone,
                       uint32_t* ref) {
  GlyphElement* z = (c->opcode & 1) ? c->zp[0] : c->zp[1];
  const uint32_t p = CheckPoint(c, z, (c->opcode & 1) ? c->rp1 : c->rp2);
  // The displacement is how far the reference point has moved from its reference position,
  // measured along the projection. The division by dot converts it to a move along the freedom
  // vector, as in MovePoint.
  const int32_t d = Project(c, SubW(z->x[p], z->refX[p]), SubW(z->y[p], z->refY[p]));
  *ox = MulDiv(d, c->fx, c->dot);
  *oy = MulDiv(d, c->fy, c->dot);
  *zone = z;
  *ref = p;
}

void ShiftPoint(ExecContext* c, GlyphElement* z, uint32_t p, int32_t dx, int32_t dy, bool touch) {
  if (c->fx) {
    z->x[p] = AddW(z->x[p], dx);
    if (touch) z->flags[p] |= kTouchX;
  }
  if (c->fy) {
    z->y[p] = AddW(z->y[p], dy);
    if (touch) z->flags[p] |= kTouchY;
  }
}

void Ins_SHP(ExecContext* c) {  // 0x32, 0x33
  int32_t dx, dy;
  GlyphElement* z;
  uint32_t ref;
  // Taken once before the loop, so each point gets the same shift even if the reference point
  // itself is in the list.
  PointDisplacement(c, &dx, &dy, &z, &ref);
  for (; c->loop > 0; --c->loop) ShiftPoint(c, c->zp[2], PopPoint(c, 2), dx, dy, true);
  c->loop = 1;
}
void Ins_SHC(ExecContext* c) {  // 0x34, 0x35
  GlyphElement* target = c->zp[2];
  // The twilight zone has no contours and counts as a single one, number 0, that covers all its
  // points.
  const uint32_t bound = IsTwilight(c, 2) ? 1 : target->contourCount;
  const uint32_t k = PopIndex(c, bound);
  int32_t dx, dy;
  GlyphElement* z;
  uint32_t ref;
  PointDisplacement(c, &dx, &dy, &z, &ref);
  uint32_t start = k == 0 ? 0 : target->ends[k - 1] + 1u;
  uint32_t limit = IsTwilight(c, 2) ? target->pointCount : target->ends[k] + 1u;
  if (limit > target->pointCount) Fault(c);
  for (uint32_t i = start; i < limit; ++i)
    if (z != target || i != ref) ShiftPoint(c, target, i, dx, dy, true);
}
void Ins_SHZ(ExecContext* c) {  // 0x36, 0x37
  const uint32_t zone = PopIndex(c, 2);
  int32_t dx, dy;
  GlyphElement* z;
  uint32_t ref;
  PointDisplacement(c, &dx, &dy, &z, &ref);
  GlyphElement* target = &c->zones[zone];
  const uint32_t limit =
      zone == 0 ? target->pointCount : (target->pointCount >= 4 ? target->pointCount - 4 : 0);
  for (uint32_t i = 0; i < limit; ++i)
    if (z != target || i != ref) ShiftPoint(c, target, i, dx, dy, false);
}
void Ins_SHPIX(ExecContext* c) {
  const int32_t d = Pop(c);
  // The distance goes along the freedom vector as it stands. The projection plays no part, so
  // there is no division by dot.
  const int32_t dx = MulByF2Dot14(d, c->fx), dy = MulByF2Dot14(d, c->fy);
  for (; c->loop > 0; --c->loop) ShiftPoint(c, c->zp[2], PopPoint(c, 2), dx, dy, true);
  c->loop = 1;
}

// Moves each point so that its distance from rp1 keeps the proportion to the rp1-rp2 distance it
// had in the original outline. With an original range of 100, a current range of 128 and a point
// originally at 50, the target is 64.
void Ins_IP(ExecContext* c) {
  GlyphElement* z0 = c->zp[0];
  GlyphElement* z1 = c->zp[1];
  GlyphElement* z2 = c->zp[2];
  const uint32_t r1 = CheckPoint(c, z0, c->rp1);
  const uint32_t r2 = CheckPoint(c, z1, c->rp2);
  const bool twilight = IsTwilight(c, 0) || IsTwilight(c, 1) || IsTwilight(c, 2);
  // Both original distances must come from the same measure, as only their ratio counts. That is
  // why one twilight flag for all three zones is used here and in the loop.
  const int32_t old_range = OriginalDistance(c, z1, r2, z0, r1, twilight, true);
  const int32_t cur_range = ProjectCurrent(c, z1, r2, z0, r1);
  for (; c->loop > 0; --c->loop) {
    const uint32_t p = PopPoint(c, 2);
    const int32_t org = OriginalDistance(c, z2, p, z0, r1, twilight, true);
    const int32_t cur = ProjectCurrent(c, z2, p, z0, r1);
    int32_t target = 0;
    // A point originally level with rp1 gets target 0 and is aligned with it. If the two
    // references coincided originally there is no ratio, and the point stays where it is.
    if (org) target = old_range ? MulDiv(org, cur_range, old_range) : cur;
    MovePoint(c, z2, p, SubW(target, cur));
  }
  c->loop = 1;
}

void Ins_MSIRP(ExecContext* c) {  // 0x3A, 0x3B
  const int32_t distance = Pop(c);
  const uint32_t p = PopPoint(c, 1);
  GlyphElement* z0 = c->zp[0];
  GlyphElement* z1 = c->zp[1];
  const uint32_t r0 = CheckPoint(c, z0, c->rp0);
  // A twilight point has no outline position of its own, so it is first placed at the wanted
  // distance from rp0, in both reference and current coordinates. The move below then corrects
  // only what rounding left over.
  if (IsTwilight(c, 1)) {
    z1->refX[p] = AddW(z0->refX[r0], MulByF2Dot14(distance, c->px));
    z1->refY[p] = AddW(z0->refY[r0], MulByF2Dot14(distance, c->py));
    z1->x[p] = AddW(z0->x[r0], MulByF2Dot14(distance, c->px));
    z1->y[p] = AddW(z0->y[r0], MulByF2Dot14(distance, c->py));
  }
  const int32_t cur = ProjectCurrent(c, z1, p, z0, r0);
  MovePoint(c, z1, p, SubW(distance, cur));
  // rp1 must take the old rp0 before the odd opcode replaces it.
  c->rp1 = c->rp0;
  c->rp2 = static_cast<int32_t>(p);
  if (c->opcode & 1) c->rp0 = static_cast<int32_t>(p);
}
void Ins_ALIGNRP(ExecContext* c) {
  GlyphElement* z0 = c->zp[0];
  const uint32_t r0 = CheckPoint(c, z0, c->rp0);
  for (; c->loop > 0; --c->loop) {
    const uint32_t p = PopPoint(c, 1);
    MovePoint(c, c->zp[1], p, NegW(ProjectCurrent(c, c->zp[1], p, z0, r0)));
  }
  c->loop = 1;
}
void Ins_MIAP(ExecContext* c) {  // 0x3E, 0x3F
  const uint32_t k = CheckCvt(c, Pop(c));
  const uint32_t p = PopPoint(c, 0);
  GlyphElement* z = c->zp[0];
  int32_t distance = ReadCvt(c, k);
  // In the twilight zone the control value defines the point, so its reference and current
  // positions are both set from it along the projection.
  if (IsTwilight(c, 0)) {
    z->refX[p] = z->x[p] = MulByF2Dot14(distance, c->px);
    z->refY[p] = z->y[p] = MulByF2Dot14(distance, c->py);
  }
  const int32_t org = Project(c, z->x[p], z->y[p]);
  if (c->opcode & 1) {
    // A control value too far from the outline is dropped in favour of the point's own position.
    // With a cut-in of 68 and a control value of 128, a point at 190 (62 away) uses 128, while one
    // at 200 (72 away) uses 200, which rounds to 192 on the grid.
    if (AbsW(SubW(distance, org)) > c->v->controlValueCutIn) distance = org;
    distance = RoundValue(c, distance, c->gs->compensation[0]);
  }
  MovePoint(c, z, p, SubW(distance, org));
  c->rp0 = c->rp1 = static_cast<int32_t>(p);
}

// Pushes n bytes or n signed words of inline data.
void PushData(ExecContext* c, uint32_t n, bool words) {
  // The whole run of data is claimed before anything is pushed. Words are big-endian and
  // sign-extended, while bytes are pushed as 0 to 255.
  const uint8_t* data = c->stream.Take(words ? 2 * n : n);
  if (!data) Fault(c);
  for (uint32_t i = 0; i < n; ++i)
    Push(c, words ? static_cast<int16_t>(data[2 * i] << 8 | data[2 * i + 1]) : data[i]);
}
void Ins_NPUSHB(ExecContext* c) { PushData(c, NextByte(c), false); }
void Ins_NPUSHW(ExecContext* c) { PushData(c, NextByte(c), true); }
void Ins_PUSHB(ExecContext* c) { PushData(c, c->opcode - 0xAFu, false); }  // 0xB0-0xB7
void Ins_PUSHW(ExecContext* c) { PushData(c, c->opcode - 0xB7u, true); }   // 0xB8-0xBF

void Ins_WS(ExecContext* c) {
  // The value is on top with the index below it, so the value must be popped first. WCVTP and
  // WCVTF use the same order.
  const int32_t v = Pop(c);
  c->gs->storage[PopIndex(c, c->gs->storageCount)] = v;
}
void Ins_RS(ExecContext* c) { Push(c, c->gs->storage[PopIndex(c, c->gs->storageCount)]); }
void Ins_WCVTP(ExecContext* c) {
  const int32_t v = Pop(c);
  WriteCvtPixels(c, CheckCvt(c, Pop(c)), v);
}
void Ins_WCVTF(ExecContext* c) {
  const int32_t v = Pop(c);
  // Takes font units and stores them at the larger scale, the form the table is kept in, so unlike
  // WCVTP no division by the projection scale is wanted.
  c->gs->cvt[CheckCvt(c, Pop(c))] = ScaleCoordinate(c->gs->largerScaler, v);
}
void Ins_RCVT(ExecContext* c) { Push(c, ReadCvt(c, CheckCvt(c, Pop(c)))); }
void Ins_GC(ExecContext* c) {  // 0x46, 0x47
  const uint32_t p = PopPoint(c, 2);
  const GlyphElement* z = c->zp[2];
  Push(c, (c->opcode & 1) ? DualProject(c, z->refX[p], z->refY[p]) : Project(c, z->x[p], z->y[p]));
}
void Ins_SCFS(ExecContext* c) {
  const int32_t v = Pop(c);
  const uint32_t p = PopPoint(c, 2);
  GlyphElement* z = c->zp[2];
  MovePoint(c, z, p, SubW(v, Project(c, z->x[p], z->y[p])));
  // In the twilight zone the new position also becomes the original one, so later distances start
  // from it.
  if (IsTwilight(c, 2)) {
    z->refX[p] = z->x[p];
    z->refY[p] = z->y[p];
  }
}
void Ins_MD(ExecContext* c) {  // 0x49, 0x4A
  const uint32_t k = PopPoint(c, 1);
  const uint32_t l = PopPoint(c, 0);
  if (c->opcode & 1)
    Push(c, ProjectCurrent(c, c->zp[0], l, c->zp[1], k));
  else
    Push(c, OriginalDistance(c, c->zp[0], l, c->zp[1], k, IsTwilight(c, 0) || IsTwilight(c, 1)));
}
void Ins_MPPEM(ExecContext* c) {
  int32_t ppem = c->gs->ppem & 0xFFFF;
  // With unequal axis scales the size seen by the program depends on the projection direction at
  // the moment it asks.
  if (!c->gs->simpleScaling) ppem = FixMul(ppem, ProjectionScale(c));
  Push(c, ppem);
}
void Ins_MPS(ExecContext* c) { Push(c, c->gs->pointSize); }
void Ins_FLIP(ExecContext* c) { c->v->autoFlip = c->opcode == 0x4D; }
void Ins_PopNothing(ExecContext* c) { Pop(c); }  // DEBUG, AA
void Ins_SANGW(ExecContext* c) { c->v->angleWeight = Pop(c); }

void Ins_Compare(ExecContext* c) {  // 0x50-0x55
  const int32_t b = Pop(c), a = Pop(c);
  bool r = false;
  switch (c->opcode) {
    case 0x50: r = a < b; break;
    case 0x51: r = a <= b; break;
    case 0x52: r = a > b; break;
    case 0x53: r = a >= b; break;
    case 0x54: r = a == b; break;
    default: r = a != b; break;
  }
  Push(c, r);
}
void Ins_OddEven(ExecContext* c) {  // 0x56, 0x57
  const int32_t v = Pop(c);
  // Parity is judged on the value rounded to the nearest pixel, whatever the round state: 90
  // becomes 64, pixel 1, so it is odd.
  const int32_t r = AddW(AbsW(v), 32) & ~63;
  const bool odd = ((static_cast<uint32_t>(r) >> 6) & 1) != 0;
  Push(c, c->opcode == 0x56 ? odd : !odd);
}
void Ins_IF(ExecContext* c) {
  // A false condition continues after the matching ELSE, or after EIF if there is none. When a
  // true branch reaches its ELSE, that handler skips on to EIF.
  if (Pop(c) == 0) SkipConditional(c, true);
}
void Ins_EIF(ExecContext*) {}
void Ins_Logic(ExecContext* c) {  // 0x5A, 0x5B
  const int32_t b = Pop(c), a = Pop(c);
  Push(c, c->opcode == 0x5A ? (a && b) : (a || b));
}
void Ins_NOT(ExecContext* c) { Push(c, Pop(c) == 0); }
void Ins_SDB(ExecContext* c) { c->v->deltaBase = Pop(c); }
void Ins_SDS(ExecContext* c) {
  const int32_t s = Pop(c);
  if (s < 0 || s > 6) Fault(c);  // a shift beyond 6 leaves no step
  c->v->deltaShift = s;
}
void Ins_Arithmetic(ExecContext* c) {  // 0x60-0x63, 0x8B, 0x8C
  const int32_t b = Pop(c), a = Pop(c);
  int32_t r = 0;
  switch (c->opcode) {
    case 0x60: r = AddW(a, b); break;
    case 0x61: r = SubW(a, b); break;
    case 0x62: {
      if (b == 0) Fault(c);
      // The shift keeps the quotient in 26.6: 3.0 / 2.0 is 192 and 128, 12288 / 128 = 96, that is
      // 1.5. Dividing in 64 bits avoids the overflow of the smallest int32 divided by -1.
      const int32_t shifted = static_cast<int32_t>(static_cast<uint32_t>(a) << 6);
      r = Wrap(int64_t{shifted} / b);
      break;
    }
    case 0x63: r = Mul26Dot6(a, b); break;
    case 0x8B: r = a > b ? a : b; break;
    default: r = a < b ? a : b; break;
  }
  Push(c, r);
}
void Ins_Unary(ExecContext* c) {  // 0x64-0x67
  const int32_t a = Pop(c);
  int32_t r;
  switch (c->opcode) {
    case 0x64: r = AbsW(a); break;
    case 0x65: r = NegW(a); break;
    // Masking rounds towards minus infinity, so -10 becomes -64. The ceiling below turns -10 into
    // 0.
    case 0x66: r = a & ~63; break;
    default: r = AddW(a, 63) & ~63; break;
  }
  Push(c, r);
}
void Ins_ROUND(ExecContext* c) {  // 0x68-0x6B
  Push(c, RoundValue(c, Pop(c), c->gs->compensation[c->opcode & 3]));
}
void Ins_NROUND(ExecContext* c) {  // 0x6C-0x6F
  Push(c, CompensateOnly(Pop(c), c->gs->compensation[c->opcode & 3]));
}

// Applies small size-specific corrections. Each pair holds an argument and a point or CVT index;
// the argument's high bits choose the ppem and its low four bits the step. With base 9 and shift
// 3, argument 0x5A applies at 9 + 5 = 14 ppem and moves by 3 * 64 >> 3 = 24, three eighths of a
// pixel.
void Ins_DELTA(ExecContext* c) {  // DELTAP1-3, DELTAC1-3
  const bool point = c->opcode == 0x5D || c->opcode == 0x71 || c->opcode == 0x72;
  // Gives 0, 1 or 2 for the three forms. Each covers 16 sizes and starts 16 above the one before:
  // with base 9 these are 9-24, 25-40 and 41-56.
  const int32_t which = c->opcode == 0x5D ? 0 : point ? c->opcode - 0x70 : c->opcode - 0x73;
  const int32_t n = Pop(c);
  if (n < 0 || static_cast<uint32_t>(n) * 2 > c->sp) Fault(c);
  const uint32_t count = static_cast<uint32_t>(n);
  c->sp -= 2 * count;
  // The pairs have been popped but are still read in place. This holds as long as nothing is
  // pushed before the loop ends.
  const int32_t* pairs = c->stack + c->sp;  // pair i: argument, target; deepest first
  int32_t ppem = c->gs->ppem;
  if (!c->gs->simpleScaling) ppem = FixMul(ppem, ProjectionScale(c));
  const int32_t r = ppem - (c->v->deltaBase + 16 * which);
  if (r < 0 || r > 15) return;
  // The search relies on the arguments being in ascending order and finds the first one for this
  // size. The loop after it stops at the first larger one.
  uint32_t lo = 0, hi = count;
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if ((pairs[2 * mid] >> 4) < r) lo = mid + 1;
    else hi = mid;
  }
  for (uint32_t i = lo; i < count; ++i) {
    const int32_t arg = pairs[2 * i];
    if ((arg >> 4) > r) break;
    if ((arg >> 4) != r) continue;
    const int32_t s = arg & 15;
    // Steps 0 to 7 mean -8 to -1 and 8 to 15 mean 1 to 8, so a step of 0 cannot be written.
    const int32_t step = ((s < 8 ? s - 8 : s - 7) * 64) >> c->v->deltaShift;
    if (point) {
      const uint32_t p = CheckPoint(c, c->zp[0], pairs[2 * i + 1]);
      MovePoint(c, c->zp[0], p, step);
    } else {
      AddCvtPixels(c, CheckCvt(c, pairs[2 * i + 1]), step);
    }
  }
}

void Ins_SROUND(ExecContext* c) {  // 0x76, 0x77
  const int32_t selector = Pop(c);
  ComputeSuperRound(c, selector, c->opcode == 0x77);
  c->v->roundState = c->opcode == 0x77 ? ROUND_SUPER_45 : ROUND_SUPER;
}
void Ins_JROT(ExecContext* c) {  // 0x78, 0x79
  const int32_t condition = Pop(c);
  // Both operands are popped before the test, so the stack depth is the same whether or not the
  // jump is taken.
  const int32_t offset = Pop(c);
  if ((condition != 0) == (c->opcode == 0x78)) Jump(c, offset);
}
void Ins_FLIPPT(ExecContext* c) {
  GlyphElement* z = &c->zones[1];
  for (; c->loop > 0; --c->loop) z->flags[CheckPoint(c, z, Pop(c))] ^= kOnCurve;
  c->loop = 1;
}
void Ins_FLIPRG(ExecContext* c) {  // 0x81 on, 0x82 off
  GlyphElement* z = &c->zones[1];
  const int32_t hi = Pop(c), lo = Pop(c);
  // Checking the upper end, then that lo is neither negative nor above it, covers every index in
  // the loop.
  CheckPoint(c, z, hi);
  if (lo < 0 || lo > hi) Fault(c);
  for (int32_t i = lo; i <= hi; ++i) {
    if (c->opcode == 0x81) z->flags[i] |= kOnCurve;
    else z->flags[i] &= static_cast<uint8_t>(~kOnCurve);
  }
}
void Ins_SCANCTRL(ExecContext* c) {
  const uint32_t v = static_cast<uint32_t>(Pop(c)) & 0xFFFF;
  // scanControl is shared: the low 16 bits belong to this instruction and the high 16 to SCANTYPE,
  // and each keeps the other's half.
  c->v->scanControl = (c->v->scanControl & 0xFFFF0000u) | v;
}
void Ins_SCANTYPE(ExecContext* c) {
  const int32_t t = Pop(c);
  if (t >= 0 && t <= 2) c->v->scanControl = (c->v->scanControl & 0xFFFF) | static_cast<uint32_t>(t) << 16;
}
void Ins_GETINFO(ExecContext* c) {
  const int32_t selector = Pop(c);
  int32_t r = 0;
  if (selector & 1) r |= 3;
  if ((selector & 2) && c->gs->rotated) r |= 0x100;
  if ((selector & 4) && c->gs->stretched) r |= 0x200;
  Push(c, r);
}
void Ins_INSTCTRL(ExecContext* c) {
  const int32_t selector = Pop(c);
  const uint32_t value = static_cast<uint32_t>(Pop(c));
  // Tested after the pops, so outside the CVT program the instruction does nothing but still
  // consumes its operands.
  if (c->kind != PROGRAM_CVT) return;
  uint32_t& ic = c->v->instructControl;
  if (selector == 1) ic = (ic & ~1u) | value;
  else if (selector == 2) ic = (ic & ~2u) | value;
  else ic |= value;
}

// Shared by MDRP and MIRP.
int32_t ApplySingleWidth(const GraphicsVariables* v, int32_t d) {
  if (AbsW(SubW(d, v->singleWidthValue)) >= v->singleWidthCutIn) return d;
  return d >= 0 ? v->singleWidthValue : NegW(v->singleWidthValue);
}
// Rounded with the round state (opcode bit 0x04) or only compensated, then
// held at the minimum distance (bit 0x08) on the side of `original`.
int32_t FitDistance(const ExecContext* c, int32_t d, int32_t original) {
  const int32_t comp = c->gs->compensation[c->opcode & 3];
  int32_t distance = (c->opcode & 4) ? RoundValue(c, d, comp) : CompensateOnly(d, comp);
  if (c->opcode & 8) {
    const int32_t minimum = c->v->minimumDistance;
    if (original >= 0) {
      if (distance < minimum) distance = minimum;
    } else if (distance > NegW(minimum)) {
      distance = NegW(minimum);
    }
  }
  return distance;
}
// The shared end of MDRP and MIRP. rp1 takes the old rp0 before opcode bit 0x10 lets p replace it.
void MoveRelative(ExecContext* c, GlyphElement* z1, uint32_t p, int32_t distance, int32_t current) {
  MovePoint(c, z1, p, SubW(distance, current));
  c->rp1 = c->rp0;
  c->rp2 = static_cast<int32_t>(p);
  if (c->opcode & 16) c->rp0 = static_cast<int32_t>(p);
}

// MDRP[abcde]: 0x10 set rp0, 0x08 minimum distance, 0x04 round, 0x03 type.
void Ins_MDRP(ExecContext* c) {
  const uint32_t p = PopPoint(c, 1);
  GlyphElement* z0 = c->zp[0];
  GlyphElement* z1 = c->zp[1];
  const uint32_t r0 = CheckPoint(c, z0, c->rp0);
  const int32_t org = ApplySingleWidth(
      c->v, OriginalDistance(c, z1, p, z0, r0, IsTwilight(c, 0) || IsTwilight(c, 1)));
  MoveRelative(c, z1, p, FitDistance(c, org, org), ProjectCurrent(c, z1, p, z0, r0));
}

// Like MDRP, but the wanted distance comes from a control value, which the outline distance can
// overrule. The order matters: the sign is matched first, then the cut-in compares, then
// FitDistance rounds and applies the minimum.
void Ins_MIRP(ExecContext* c) {
  const uint32_t k = CheckCvt(c, Pop(c));
  const uint32_t p = PopPoint(c, 1);
  GlyphElement* z0 = c->zp[0];
  GlyphElement* z1 = c->zp[1];
  const uint32_t r0 = CheckPoint(c, z0, c->rp0);
  int32_t cvt = ApplySingleWidth(c->v, ReadCvt(c, k));
  // The twilight point is created at the control distance before org and cur are measured, because
  // both read the coordinates written here.
  if (IsTwilight(c, 1)) {
    z1->refX[p] = AddW(z0->refX[r0], MulByF2Dot14(cvt, c->fx));
    z1->refY[p] = AddW(z0->refY[r0], MulByF2Dot14(cvt, c->fy));
    z1->x[p] = z1->refX[p];
    z1->y[p] = z1->refY[p];
  }
  const int32_t org = DualProjectReference(c, z1, p, z0, r0);
  const int32_t cur = ProjectCurrent(c, z1, p, z0, r0);
  // The exclusive or is negative when the signs differ. An outline distance of -90 with a control
  // value of 100 gives -100, which is then only 10 away and passes a cut-in of 68.
  if (c->v->autoFlip && ((org ^ cvt) < 0)) cvt = NegW(cvt);
  // The cut-in applies only between points of one zone.
  if ((c->opcode & 4) && c->zpNumber[0] == c->zpNumber[1] &&
      AbsW(SubW(cvt, org)) > c->v->controlValueCutIn)
    cvt = org;
  MoveRelative(c, z1, p, FitDistance(c, cvt, org), cur);
}

struct InstructionTable {
  Handler entries[256];
};

constexpr InstructionTable BuildInstructionTable() {
  InstructionTable t{};
  // Fills every slot first, so an opcode not assigned below raises a fault instead of calling a
  // null pointer.
  for (Handler& h : t.entries) h = RaiseUndefinedInstruction;
  for (int op = 0; op <= 5; ++op) t.entries[op] = Ins_SVTCA;
  t.entries[0x06] = t.entries[0x07] = Ins_SPVTL;
  t.entries[0x08] = t.entries[0x09] = Ins_SFVTL;
  t.entries[0x0A] = Ins_SPVFS;
  t.entries[0x0B] = Ins_SFVFS;
  t.entries[0x0C] = Ins_GPV;
  t.entries[0x0D] = Ins_GFV;
  t.entries[0x0E] = Ins_SFVTPV;
  t.entries[0x0F] = Ins_ISECT;
  t.entries[0x10] = t.entries[0x11] = t.entries[0x12] = Ins_SRP;
  for (int op = 0x13; op <= 0x16; ++op) t.entries[op] = Ins_SZP;
  t.entries[0x17] = Ins_SLOOP;
  t.entries[0x18] = t.entries[0x19] = t.entries[0x3D] = Ins_RoundState;
  t.entries[0x7A] = t.entries[0x7C] = t.entries[0x7D] = Ins_RoundState;
  t.entries[0x1A] = Ins_SMD;
  t.entries[0x1B] = Ins_ELSE;
  t.entries[0x1C] = Ins_JMPR;
  t.entries[0x1D] = Ins_SCVTCI;
  t.entries[0x1E] = Ins_SSWCI;
  t.entries[0x1F] = Ins_SSW;
  t.entries[0x20] = Ins_DUP;
  t.entries[0x21] = Ins_POP;
  t.entries[0x22] = Ins_CLEAR;
  t.entries[0x23] = Ins_SWAP;
  t.entries[0x24] = Ins_DEPTH;
  t.entries[0x25] = Ins_CINDEX;
  t.entries[0x26] = Ins_MINDEX;
  t.entries[0x27] = Ins_ALIGNPTS;
  t.entries[0x28] = Ins_PushAdvanceWidth;
  t.entries[0x29] = Ins_UTP;
  t.entries[0x2A] = Ins_LOOPCALL;
  t.entries[0x2B] = Ins_CALL;
  t.entries[0x2C] = Ins_FDEF;
  t.entries[0x2D] = RaiseUndefinedInstruction;  // ENDF outside a definition
  t.entries[0x2E] = t.entries[0x2F] = Ins_MDAP;
  t.entries[0x30] = t.entries[0x31] = Ins_IUP;
  t.entries[0x32] = t.entries[0x33] = Ins_SHP;
  t.entries[0x34] = t.entries[0x35] = Ins_SHC;
  t.entries[0x36] = t.entries[0x37] = Ins_SHZ;
  t.entries[0x38] = Ins_SHPIX;
  t.entries[0x39] = Ins_IP;
  t.entries[0x3A] = t.entries[0x3B] = Ins_MSIRP;
  t.entries[0x3C] = Ins_ALIGNRP;
  t.entries[0x3E] = t.entries[0x3F] = Ins_MIAP;
  t.entries[0x40] = Ins_NPUSHB;
  t.entries[0x41] = Ins_NPUSHW;
  t.entries[0x42] = Ins_WS;
  t.entries[0x43] = Ins_RS;
  t.entries[0x44] = Ins_WCVTP;
  t.entries[0x45] = Ins_RCVT;
  t.entries[0x46] = t.entries[0x47] = Ins_GC;
  t.entries[0x48] = Ins_SCFS;
  t.entries[0x49] = t.entries[0x4A] = Ins_MD;
  t.entries[0x4B] = Ins_MPPEM;
  t.entries[0x4C] = Ins_MPS;
  t.entries[0x4D] = t.entries[0x4E] = Ins_FLIP;
  t.entries[0x4F] = Ins_PopNothing;
  for (int op = 0x50; op <= 0x55; ++op) t.entries[op] = Ins_Compare;
  t.entries[0x56] = t.entries[0x57] = Ins_OddEven;
  t.entries[0x58] = Ins_IF;
  t.entries[0x59] = Ins_EIF;
  t.entries[0x5A] = t.entries[0x5B] = Ins_Logic;
  t.entries[0x5C] = Ins_NOT;
  t.entries[0x5D] = t.entries[0x71] = t.entries[0x72] = Ins_DELTA;
  t.entries[0x73] = t.entries[0x74] = t.entries[0x75] = Ins_DELTA;
  t.entries[0x5E] = Ins_SDB;
  t.entries[0x5F] = Ins_SDS;
  for (int op = 0x60; op <= 0x63; ++op) t.entries[op] = Ins_Arithmetic;
  t.entries[0x8B] = t.entries[0x8C] = Ins_Arithmetic;
  for (int op = 0x64; op <= 0x67; ++op) t.entries[op] = Ins_Unary;
  for (int op = 0x68; op <= 0x6B; ++op) t.entries[op] = Ins_ROUND;
  for (int op = 0x6C; op <= 0x6F; ++op) t.entries[op] = Ins_NROUND;
  t.entries[0x70] = Ins_WCVTF;
  t.entries[0x76] = t.entries[0x77] = Ins_SROUND;
  t.entries[0x78] = t.entries[0x79] = Ins_JROT;
  t.entries[0x7B] = RaiseUndefinedInstruction;
  t.entries[0x7E] = Ins_SANGW;
  t.entries[0x7F] = Ins_PopNothing;
  t.entries[0x80] = Ins_FLIPPT;
  t.entries[0x81] = t.entries[0x82] = Ins_FLIPRG;
  // Only slots with this handler look at the IDEF list. A definition for an opcode that has its
  // own handler is stored but not used.
  t.entries[0x83] = t.entries[0x84] = DispatchUndefinedOpcode;
  t.entries[0x85] = Ins_SCANCTRL;
  t.entries[0x86] = t.entries[0x87] = Ins_SDPVTL;
  t.entries[0x88] = Ins_GETINFO;
  t.entries[0x89] = Ins_IDEF;
  t.entries[0x8A] = Ins_ROLL;
  t.entries[0x8D] = Ins_SCANTYPE;
  t.entries[0x8E] = Ins_INSTCTRL;
  for (int op = 0x8F; op <= 0xAF; ++op) t.entries[op] = DispatchUndefinedOpcode;
  for (int op = 0xB0; op <= 0xB7; ++op) t.entries[op] = Ins_PUSHB;
  for (int op = 0xB8; op <= 0xBF; ++op) t.entries[op] = Ins_PUSHW;
  for (int op = 0xC0; op <= 0xDF; ++op) t.entries[op] = Ins_MDRP;
  for (int op = 0xE0; op <= 0xFF; ++op) t.entries[op] = Ins_MIRP;
  return t;
}

constexpr InstructionTable kInstructionTable = BuildInstructionTable();

// Runs until the current stream has no bytes left, and is entered again for each called body.
// Handlers steer it by changing c->stream: inline data and skips advance it, jumps replace it.
void RunStream(ExecContext* c) {
  while (c->stream.Left()) {
    // Testing for 0 before decrementing keeps the unsigned counter from wrapping. The fault comes
    // when the count reaches 0, before the instruction is read.
    if (c->budget == 0 || --c->budget == 0) Fault(c);
    c->opcode = c->stream.U8();
    kInstructionTable.entries[c->opcode](c);
  }
}

}  // namespace

// Distances are 26.6, so the cut-in of 68 is 1 1/16 pixels and the minimum distance of 64 is one
// pixel. The period must not stay 0, because super rounding divides by it.
void SetDefaultGraphicsVariables(GraphicsVariables* v) {
  *v = GraphicsVariables{};
  v->controlValueCutIn = 68;
  v->minimumDistance = 64;
  v->roundState = ROUND_TO_GRID;
  v->deltaBase = 9;
  v->deltaShift = 3;
  v->autoFlip = 1;
  v->angleWeight = 128;
  v->period = 64;
}

// Each run starts with an empty stack, both vectors on x, all zone pointers on the glyph,
// reference points at 0 and a full budget. Round state, cut-ins and the other graphics variables
// live in gs->working, so they carry over from what is there and keep this run's changes
// afterwards.
void ExecuteInstructions(ScalerState* state, const GlyphElement* glyph, const uint8_t* program,
                         uint32_t length, uint8_t kind) {
  GlobalGraphicsState* gs = state->gs;
  // Below 2 ppem nothing but the font program is run; the outline and control values are left
  // untouched by this call.
  if (kind != PROGRAM_FONT && gs->ppem < 2) return;
  ExecContext c{};
  c.state = state;
  c.gs = gs;
  c.v = &gs->working;
  c.zones[0] = state->twilight;
  c.zones[1] = *glyph;
  for (int i = 0; i < 3; ++i) {
    c.zp[i] = &c.zones[1];
    c.zpNumber[i] = 1;
  }
  c.px = c.fx = c.dx = kOne14;
  c.dot = kOne14;
  c.stack = gs->stack;
  c.stackCapacity = gs->stackCapacity;
  c.stream = ByteReader(program, length);
  c.streamStart = c.streamProgram = program;
  c.streamKind = kind;
  c.loop = 1;
  c.kind = kind;
  c.budget = kInstructionBudget;
  gs->running = kind;
  // The units carry over between runs, but the scale may have changed since SSW was executed, so
  // the pixel value is derived again.
  if (kind != PROGRAM_FONT && c.v->singleWidthUnits)
    c.v->singleWidthValue = ScaleCoordinate(gs->largerScaler, c.v->singleWidthUnits);
  RunStream(&c);
}
