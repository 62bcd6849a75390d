// The Type 2 charstring interpreter: one loop over byte sources (the glyph's
// charstring, nested subroutines, design-vector programs), operand counts
// checked from a table before an operator runs, a fixed operand stack, a work
// budget per glyph and a nesting limit. The path is written as PathElements
// mapped through the glyph run's matrix; stems and masks are recorded but
// play no part in the outline.

#include <cmath>
#include <cstring>

#include "fonts/cff/cff_internal.h"

// The state is shared by the whole process and RunCharstring does not reset it, so what a glyph
// draws from escape 23 depends on the draws made before it.
std::atomic<uint32_t> gCharstringRandomState{953304u};

// A state of zero would multiply to zero for ever, so it is replaced first. The signed remainder
// can be negative: from 953304 the wrapped product is -1157688856, which is below the modulus in
// size and is returned as 3137278440.
uint32_t StepCharstringRandomState(uint32_t state) {
  if (state == 0) state = 1280968504u;
  int32_t product = static_cast<int32_t>(state * 16807u);  // wrapping 32-bit product
  return static_cast<uint32_t>(product % 2147483647);      // keeps the product's sign
}

// Returns a value above 0 and at most 0.5, because the low 16 bits are read as signed and their
// magnitude is divided by 65536. The state 3137278440 has low bits 4584 and gives about 0.07. A
// zero result is skipped by stepping again.
float NextCharstringRandom() {
  for (;;) {
    uint32_t old = gCharstringRandomState.load(std::memory_order_relaxed);
    uint32_t next;
    // A failed exchange reloads old, so the step is recomputed from the state another thread
    // stored and no two threads consume the same step. Relaxed order is enough because no other
    // data is published through this variable.
    do {
      next = StepCharstringRandomState(old);
    } while (!gCharstringRandomState.compare_exchange_weak(old, next, std::memory_order_relaxed));
    int32_t low = static_cast<int16_t>(next & 0xFFFFu);
    float v = static_cast<float>(low < 0 ? -low : low) / 65536.0f;
    if (v != 0.0f) return v;
  }
}

void ResetCharstringRandomForTest() { gCharstringRandomState.store(953304u); }

namespace {

// Operands an operator needs before it runs (beyond a width operand); -1 for
// an operator that is ignored.
constexpr int8_t kOperatorArgs[32] = {
    -1, 0, -1, 0, 1, 2, 1, 1, 6, -1, 1, 0, 0, -1, 0, -1,
    1, -1, 0, 0, 0, 2, 1, 0, 8, 8, 4, 4, -1, 1, 4, 4,
};
// An escape byte of 38 or more lies past this table and is ignored like a -1 entry. The last four
// entries match the highest operand index that Flex reads for each form, so Flex does no count
// check of its own.
constexpr int8_t kEscapeArgs[38] = {
    -1, -1, -1, 2, 2, 1, -1, -1, 4, 1, 2, 2, 2, 3, 1, 2, -1, -1, 1,
    -1, 2, 1, 4, 0, 2, -1, 1, 1, 2, 1, 2, -1, -1, -1, 7, 13, 9, 11,
};
// Floats that escapes 8 and 13 may touch in each register, in the order Register selects them.
constexpr uint32_t kRegisterSize[3] = {16, 15, 15};

// Anything other than 0 and 1 selects udv, so callers reject numbers outside 0 to 2 first.
float* Register(CharstringState* s, uint32_t r) {
  return r == 0 ? s->weightVector : r == 1 ? s->ndv : s->udv;
}

// The first outcome wins: once status is zero or negative, a later failure does not replace it.
void Fail(CharstringState* s, int32_t status) {
  if (s->status > 0) s->status = status;
}

void Push(CharstringState* s, float v) {
  if (s->sp >= kCsStackSize) return Fail(s, CS_OVERFLOW);
  s->stack[s->sp++] = v;
}

int32_t ToInt(float v) { return TruncToInt32(v); }

// The pen and the bounding box stay in charstring units; only the stored element goes through the
// matrix. With k = {2, 0, 0, 2, 10, 0} the point (3, 4) is stored as (16, 8).
void AddElement(CharstringState* s, uint32_t kind, float x, float y) {
  if (s->elementCount >= kMaxPathElements) {
    s->pathOverflow = 1;
    s->status = CS_DONE;  // the glyph entry fails the glyph
    return;
  }
  const float* k = s->k;
  PathElement& e = s->elements[s->elementCount++];
  e.kind = kind;
  e.x = ToInt(x * k[0] + y * k[2] + k[4]);
  e.y = ToInt(x * k[1] + y * k[3] + k[5]);
}

// The first point seeds the box, otherwise the zeros set by RunCharstring would pull the origin
// into it. Curve control points are passed in too, so the box encloses the curve but can be larger
// than its tight bounds.
void GrowBox(CharstringState* s, float x, float y) {
  if (!s->hasPoint) {
    s->xmin = s->xmax = x;
    s->ymin = s->ymax = y;
    s->hasPoint = 1;
    return;
  }
  if (x < s->xmin) s->xmin = x;
  if (x > s->xmax) s->xmax = x;
  if (y < s->ymin) s->ymin = y;
  if (y > s->ymax) s->ymax = y;
}

// Takes the first operand as the width when the first stack-clearing
// operator has one operand more than it needs. Returns the operands' base.
uint32_t WidthRule(CharstringState* s, bool extra) {
  uint32_t base = 0;
  if (s->firstClear) {
    if (extra && s->sp > 0) {
      // The operand is a difference from nominalWidth and stays on the stack; callers skip it by
      // indexing from the returned base. With nominalWidth 500 and the stack 20 100 0 at operator
      // 21, the width is 520 and the move is (100, 0).
      s->width = s->nominalWidth + s->stack[0];
      base = 1;
    }
    // Cleared even when no width was found, so a later operator with a spare operand cannot change
    // the width.
    s->firstClear = 0;
  }
  return base;
}

void RMove(CharstringState* s, float dx, float dy) {
  AddCharstringMoveTo(s, s->x + dx, s->y + dy);
}
void RLine(CharstringState* s, float dx, float dy) {
  AddCharstringLineTo(s, s->x + dx, s->y + dy);
}
// Each pair is relative to the point before it, not to the pen: from (0, 0), the pairs (10, 0),
// (0, 10), (5, 5) give (10, 0), (10, 10), (15, 15).
void RCurve(CharstringState* s, float dx1, float dy1, float dx2, float dy2, float dx3, float dy3) {
  float x1 = s->x + dx1, y1 = s->y + dy1;
  float x2 = x1 + dx2, y2 = y1 + dy2;
  AddCharstringCurveTo(s, x1, y1, x2, y2, x2 + dx3, y2 + dy3);
}

// Operands are pairs of gap and thickness, each gap measured from the previous stem's far edge: 10
// 20 30 5 gives stems 10 to 30 and 60 to 65.
void Stems(CharstringState* s, bool horizontal) {
  uint32_t base = WidthRule(s, (s->sp & 1) != 0);
  const float* k = s->k;
  // Without rotation or skew one term of each sum is zero, leaving k[3] for horizontal stems and
  // k[0] for vertical ones. The matrix's translation is not applied to the edges.
  float scale = horizontal ? k[1] + k[3] : k[0] + k[2];
  float edge = 0.0f;
  for (uint32_t i = base; i + 1 < s->sp; i += 2) {
    float e0 = edge + s->stack[i];
    float e1 = e0 + s->stack[i + 1];
    edge = e1;
    // Counts stems beyond the kCsStems that are stored as well, because Mask derives the number of
    // mask bytes from this total.
    ++s->stemCount;
    uint32_t* count = horizontal ? &s->hStemCount : &s->vStemCount;
    if (*count < kCsStems) {
      CsStem& st = (horizontal ? s->hStems : s->vStems)[(*count)++];
      st.edge0 = ToInt(e0 * scale * 1024.0f);
      st.edge1 = ToInt(e1 * scale * 1024.0f);
      st.width = ToInt((e1 - e0) * scale * 1024.0f);
    }
  }
  s->sp = 0;
}

// The key advances from the encrypted byte, so bytes of an encrypted source must all pass through
// here, in order. The caller checks that a byte is left.
uint8_t ReadSourceByte(CharstringFrame* f) {
  uint8_t c = *f->p++;
  if (!f->decrypt) return c;
  uint8_t plain = static_cast<uint8_t>(c ^ (f->r >> 8));
  f->r = static_cast<uint16_t>((c + f->r) * 52845u + 22719u);
  return plain;
}

CharstringFrame* Top(CharstringState* s) { return &s->frames[s->depth - 1]; }

// Reads n operand bytes of the top source; 0 (the source then ends) when
// fewer are left.
int ReadOperandBytes(CharstringState* s, uint8_t* out, uint32_t n) {
  CharstringFrame* f = Top(s);
  if (static_cast<size_t>(f->end - f->p) < n) {
    f->p = f->end;
    return 0;
  }
  for (uint32_t i = 0; i < n; ++i) out[i] = ReadSourceByte(f);
  // Operand bytes are charged to the budget too; the limit itself is tested by the interpreter
  // loop and by Mask.
  s->work += n;
  return 1;
}

// The bottom frame is never removed, so Top stays valid after a pop.
void PopFrame(CharstringState* s) {
  if (s->depth > 1) --s->depth;
}

void Endchar(CharstringState* s) {
  // The operator takes either no operands or four, so an odd count means a width comes first.
  uint32_t base = WidthRule(s, (s->sp & 1) != 0);
  uint32_t n = s->sp - base;
  // Four operands describe an accented composite: the accent's offset, then the base and accent
  // character codes. They are only recorded here, and the path is still closed and ended below.
  if (n >= 4) {
    const float* a = s->stack + base;
    s->accentX = a[0];
    s->accentY = a[1];
    int32_t bchar = ToInt(a[2]), achar = ToInt(a[3]);
    s->baseCode = static_cast<uint32_t>(bchar);
    s->accentCode = static_cast<uint32_t>(achar);
    if (bchar < 0 || bchar >= 256 || achar < 0 || achar >= 256) {
      s->sp = 0;
      return Fail(s, CS_BAD_SEAC);
    }
  }
  s->sp = 0;
  CharstringFrame* f = Top(s);
  // In a subroutine this ends the call. The loop goes on in the caller if that is another
  // subroutine or a charstring with bytes left; a charstring that ended with the call falls
  // through and is finished now.
  if (f->kind == FRAME_LOCAL || f->kind == FRAME_GLOBAL) {
    PopFrame(s);
    f = Top(s);
    if (f->kind != FRAME_CHARSTRING || f->p < f->end) return;  // continue after the call
  }
  if (f->kind == FRAME_DESIGN) {
    s->status = CS_DONE;
    return;
  }
  AddElement(s, PATH_CLOSE, s->x, s->y);
  AddElement(s, PATH_END, s->x, s->y);
  s->status = CS_DONE;
}

// The bias lets small signed operands reach the whole index. With 1240 subroutines it is 1131, so
// operand -1131 calls element 0. Type 1 charstrings number their subroutines directly.
int32_t SubrBias(const CharstringState* s, uint32_t count) {
  if (s->font->values.charstringTypeInt == 1) return 0;
  return count < 1240 ? 107 : count < 33900 ? 1131 : 32768;
}

void CallSubr(CharstringState* s, bool global) {
  CffFontRecord* font = s->font;
  const CffIndexDescriptor* index = global ? &font->globalSubrs : &font->values.localSubrs;
  // The sum is 64-bit so that an extreme operand plus the bias cannot overflow.
  int64_t i = int64_t(ToInt(s->stack[--s->sp])) + SubrBias(s, index->count);
  if (i < 0) {
    s->status = CS_DONE;
    return;
  }
  uint32_t pos, len;
  if (!GetCffIndexElement(font, index, static_cast<uint32_t>(i), &pos, &len)) {
    if (!global) s->status = CS_DONE;  // the lookup's result
    return;                             // a missing global subroutine runs empty
  }
  // This bounds the frames array and also stops a subroutine that calls itself without end.
  if (s->depth >= kCsFrames) return Fail(s, CS_TOO_DEEP);
  CharstringFrame& f = s->frames[s->depth++];
  f.kind = global ? FRAME_GLOBAL : FRAME_LOCAL;
  f.p = font->data + pos;
  f.end = f.p + len;
  // Subroutine bytes are read as they are, whatever the calling source's decrypt setting.
  f.decrypt = 0;
  f.r = 0;
}

void Return(CharstringState* s) {
  uint32_t kind = Top(s)->kind;
  if (kind != FRAME_LOCAL && kind != FRAME_GLOBAL) return Fail(s, CS_BAD_RETURN);
  PopFrame(s);
}

// Replaces k values and their deltas with k weighted results, which stay on the stack for the next
// operator. With two masters, weights 0.25 and 0.75 and the stack 100 20 1, need is 3 and the
// result is 100 * 0.25 + 120 * 0.75 = 115.
void Blend(CharstringState* s) {
  uint32_t n = s->masters;
  if (n < 1) return;
  int32_t k = ToInt(s->stack[s->sp - 1]);
  uint64_t need = 1 + uint64_t(n) * (k < 0 ? 0 : uint32_t(k));
  if (k < 0 || need > s->sp) return Fail(s, CS_UNDERFLOW);
  uint32_t first = s->sp - static_cast<uint32_t>(need);
  float* base = s->stack + first;
  const float* deltas = base + k;
  for (int32_t i = 0; i < k; ++i) {
    float v = base[i];
    float r = v * s->weightVector[0];
    for (uint32_t j = 1; j < n && j < 16; ++j) r += (v + deltas[(j - 1) * k + i]) * s->weightVector[j];
    base[i] = r;
  }
  s->sp = first + static_cast<uint32_t>(k);
}

// Expands the four short forms into six relative points, then draws two curves, or one straight
// line when the bend is too shallow to matter.
void Flex(CharstringState* s, uint32_t x) {
  const float* a = s->stack;
  float x0 = s->x, y0 = s->y;
  float d[12];  // six relative points
  bool curves = true;
  switch (x) {
    case 34:  // hflex
      d[0] = a[0]; d[1] = 0; d[2] = a[1]; d[3] = a[2]; d[4] = a[3]; d[5] = 0;
      // The second curve takes back the first one's rise, so the flex ends at the height where it
      // started.
      d[6] = a[4]; d[7] = 0; d[8] = a[5]; d[9] = -a[2]; d[10] = a[6]; d[11] = 0;
      curves = std::fabs(a[2]) >= 0.5f;
      break;
    case 36:  // hflex1
      d[0] = a[0]; d[1] = a[1]; d[2] = a[2]; d[3] = a[3]; d[4] = a[4]; d[5] = 0;
      d[6] = a[5]; d[7] = 0; d[8] = a[6]; d[9] = a[7]; d[10] = a[8];
      // The last step cancels the three vertical moves before it, returning to the starting
      // height.
      d[11] = -(a[1] + a[3] + a[7]);
      curves = std::fabs(a[3]) >= 0.5f;
      break;
    case 37: {  // flex1
      float dx = 0, dy = 0;
      for (int i = 0; i < 10; i += 2) {
        d[i] = a[i];
        d[i + 1] = a[i + 1];
        dx += a[i];
        dy += a[i + 1];
      }
      // The single last operand belongs to the axis with the larger total movement; the other axis
      // returns to its start. With sums dx = 100, dy = 3 and a last operand of 20, the final step
      // is (20, -3).
      bool horizontal = std::fabs(dx) > std::fabs(dy);
      d[10] = horizontal ? a[10] : -dx;
      d[11] = horizontal ? -dy : a[10];
      // The joint against the first point, along the axis the flex bends on.
      float bend = horizontal ? d[3] + d[5] : d[2] + d[4];
      curves = std::fabs(bend) > 0.5f;
      break;
    }
    default: {  // 35 flex
      for (int i = 0; i < 12; ++i) d[i] = a[i];
      // The threshold is given in hundredths of a unit, so 50 means half a unit.
      float fd = a[12] / 100.0f;
      // Squared distance of the joint from the chord, font units.
      double jx = d[0] + d[2] + d[4], jy = d[1] + d[3] + d[5];
      double cx = jx + d[6] + d[8] + d[10], cy = jy + d[7] + d[9] + d[11];
      double len2 = cx * cx + cy * cy;
      // The squared cross product over the squared chord length is the squared distance, which
      // avoids a square root. A chord of zero length has no direction, so the distance from the
      // start point is used instead.
      double dist2 = len2 > 0 ? (jx * cy - jy * cx) * (jx * cy - jy * cx) / len2 : jx * jx + jy * jy;
      curves = dist2 >= double(fd) * fd;
      break;
    }
  }
  s->sp = 0;
  if (curves) {
    RCurve(s, d[0], d[1], d[2], d[3], d[4], d[5]);
    RCurve(s, d[6], d[7], d[8], d[9], d[10], d[11]);
  } else {
    // The line ends at the sum of all six steps, where the two curves would have ended, so the
    // following operators start from the same pen position.
    float ex = x0, ey = y0;
    for (int i = 0; i < 12; i += 2) {
      ex += d[i];
      ey += d[i + 1];
    }
    AddCharstringLineTo(s, ex, ey);
  }
}

void ExecuteEscape(CharstringState* s, uint32_t x) {
  int need = x < sizeof kEscapeArgs ? kEscapeArgs[x] : -1;
  if (need < 0) return;
  if (s->sp < static_cast<uint32_t>(need)) return Fail(s, CS_UNDERFLOW);
  // Results are written into the lowest operand slot before sp shrinks, so t keeps its meaning
  // through each case.
  float* t = s->stack + s->sp;  // one past the top
  switch (x) {
    case 3: t[-2] = (t[-2] != 0 && t[-1] != 0) ? 1.0f : 0.0f; --s->sp; break;
    case 4: t[-2] = (t[-2] != 0 || t[-1] != 0) ? 1.0f : 0.0f; --s->sp; break;
    case 5: t[-1] = t[-1] == 0 ? 1.0f : 0.0f; break;
    case 8: {
      int32_t r = ToInt(t[-4]), i = ToInt(t[-3]), j = ToInt(t[-2]), n = ToInt(t[-1]);
      s->sp -= 4;
      if (r < 0 || r > 2 || i < 0 || j < 0 || n < 0) break;
      // Sums are 64-bit so large operands cannot wrap past the check. A request out of range
      // copies nothing, but its operands are already popped.
      if (int64_t(j) + n > kCsTransient || int64_t(i) + n > kRegisterSize[r]) break;
      std::memcpy(Register(s, static_cast<uint32_t>(r)) + i, s->transient + j, n * sizeof(float));
      break;
    }
    case 9: t[-1] = std::fabs(t[-1]); break;
    case 10: t[-2] = t[-2] + t[-1]; --s->sp; break;
    case 11: t[-2] = t[-2] - t[-1]; --s->sp; break;
    // Division by zero leaves the dividend as the result.
    case 12: if (t[-1] != 0) t[-2] = t[-2] / t[-1]; --s->sp; break;
    case 13: {
      int32_t r = ToInt(t[-3]), j = ToInt(t[-2]), n = ToInt(t[-1]);
      s->sp -= 3;
      if (r < 0 || r > 2 || j < 0 || n < 0 || int64_t(j) + n > kCsTransient) break;
      // The count is cut to the register's size: asking for 20 values of register 1 copies 15.
      uint32_t count = static_cast<uint32_t>(n) < kRegisterSize[r] ? static_cast<uint32_t>(n)
                                                                   : kRegisterSize[r];
      std::memcpy(s->transient + j, Register(s, static_cast<uint32_t>(r)), count * sizeof(float));
      break;
    }
    case 14: t[-1] = -t[-1]; break;
    case 15: t[-2] = t[-2] == t[-1] ? 1.0f : 0.0f; --s->sp; break;
    case 18: --s->sp; break;
    case 20: {
      int32_t i = ToInt(t[-1]);
      if (i >= 0 && i < static_cast<int32_t>(kCsTransient)) s->transient[i] = t[-2];
      s->sp -= 2;
      break;
    }
    case 21: {
      int32_t i = ToInt(t[-1]);
      if (i >= 0 && i < static_cast<int32_t>(kCsTransient)) t[-1] = s->transient[i];
      break;
    }
    // Keeps the first value when the third operand is not greater than the fourth: 7 9 1 2 leaves
    // 7.
    case 22: t[-4] = t[-2] <= t[-1] ? t[-4] : t[-3]; s->sp -= 3; break;
    case 23: Push(s, NextCharstringRandom()); break;
    case 24: t[-2] = t[-2] * t[-1]; --s->sp; break;
    case 26: t[-1] = static_cast<float>(std::sqrt(static_cast<double>(t[-1]))); break;
    case 27: Push(s, t[-1]); break;
    case 28: { float v = t[-1]; t[-1] = t[-2]; t[-2] = v; break; }
    case 29: {
      int32_t i = ToInt(t[-1]);
      if (i < 0) i = 0;
      if (static_cast<uint32_t>(i) + 1 >= s->sp) return Fail(s, CS_UNDERFLOW);
      // Index 0 copies the element just below the index, and negative indexes count as 0. With the
      // stack 5 6 7 1 the top becomes 6.
      t[-1] = t[-2 - i];
      break;
    }
    case 30: {
      int32_t n = ToInt(t[-2]), j = ToInt(t[-1]);
      s->sp -= 2;
      if (n < 1) break;
      if (static_cast<uint32_t>(n) > s->sp) return Fail(s, CS_UNDERFLOW);
      // The remainder keeps the sign of j, so a negative one is lifted into 0 to n - 1. For n = 3
      // and j = -1 the shift is 2 and a b c becomes b c a.
      j %= n;
      if (j < 0) j += n;
      if (j == 0) break;
      float tmp[kCsStackSize];
      float* e = s->stack + s->sp - n;
      for (int32_t i = 0; i < n; ++i) tmp[(i + j) % n] = e[i];
      std::memcpy(e, tmp, n * sizeof(float));
      break;
    }
    case 34: case 35: case 36: case 37: Flex(s, x); break;
    default: break;
  }
}

// Bytes 12, 19, 20 and 28 are taken by InterpretCharstring before it calls this. Path operators
// break out of the second switch and clear the stack at the end; calls, returns and Blend return
// directly because their operands or results must survive.
void ExecuteOperator(CharstringState* s, uint32_t op) {
  int need = kOperatorArgs[op];
  if (need < 0) return;  // reserved: ignored, stack unchanged
  uint32_t base = 0;
  switch (op) {
    case 1: case 18: return Stems(s, true);
    case 3: case 23: return Stems(s, false);
    case 21: base = WidthRule(s, s->sp > 2); break;
    case 22: case 4: base = WidthRule(s, s->sp > 1); break;
    case 14: return Endchar(s);
    default: break;
  }
  // The width is taken off before this check, so it cannot stand in for a missing operand. base is
  // 1 only when the stack is not empty, so the subtraction cannot wrap.
  if (s->sp - base < static_cast<uint32_t>(need)) return Fail(s, CS_UNDERFLOW);
  const float* a = s->stack + base;
  uint32_t n = s->sp - base;
  switch (op) {
    case 21: RMove(s, a[0], a[1]); break;
    case 22: RMove(s, a[0], 0); break;
    case 4: RMove(s, 0, a[0]); break;
    case 5:
      for (uint32_t i = 0; i + 1 < n; i += 2) RLine(s, a[i], a[i + 1]);
      break;
    case 6: case 7: {
      bool horizontal = op == 6;
      for (uint32_t i = 0; i < n; ++i, horizontal = !horizontal)
        horizontal ? RLine(s, a[i], 0) : RLine(s, 0, a[i]);
      break;
    }
    case 8:
      for (uint32_t i = 0; i + 5 < n; i += 6) RCurve(s, a[i], a[i + 1], a[i + 2], a[i + 3], a[i + 4], a[i + 5]);
      break;
    case 27: {  // hhcurveto
      uint32_t i = 0;
      float dy1 = 0;
      // An odd count puts the cross-axis start of the first curve in front; the loop then resets
      // it to 0 for the curves that follow.
      if (n & 1) dy1 = a[i++];
      for (; i + 3 < n; i += 4, dy1 = 0) RCurve(s, a[i], dy1, a[i + 1], a[i + 2], a[i + 3], 0);
      break;
    }
    case 26: {  // vvcurveto
      uint32_t i = 0;
      float dx1 = 0;
      if (n & 1) dx1 = a[i++];
      for (; i + 3 < n; i += 4, dx1 = 0) RCurve(s, dx1, a[i], a[i + 1], a[i + 2], 0, a[i + 3]);
      break;
    }
    case 30: case 31: {  // vhcurveto, hvcurveto
      bool vertical = op == 30;
      for (uint32_t i = 0; i + 3 < n; vertical = !vertical) {
        // Exactly five operands left means the final curve does not end parallel to an axis, and
        // the fifth is its other end coordinate. With nine operands the first curve takes four and
        // the second five.
        bool last = n - i == 5;
        float f = last ? a[i + 4] : 0;
        if (vertical) RCurve(s, 0, a[i], a[i + 1], a[i + 2], a[i + 3], f);
        else RCurve(s, a[i], 0, a[i + 1], a[i + 2], f, a[i + 3]);
        i += last ? 5 : 4;
      }
      break;
    }
    case 24: {  // rcurveline
      uint32_t i = 0;
      // Stops while two operands remain for the line: 14 operands make two curves and one line.
      for (; i + 7 < n; i += 6) RCurve(s, a[i], a[i + 1], a[i + 2], a[i + 3], a[i + 4], a[i + 5]);
      if (i + 1 < n) RLine(s, a[i], a[i + 1]);
      break;
    }
    case 25: {  // rlinecurve
      uint32_t i = 0;
      // Stops while six operands remain for the curve: 10 operands make two lines and one curve.
      for (; i + 7 < n; i += 2) RLine(s, a[i], a[i + 1]);
      if (i + 5 < n) RCurve(s, a[i], a[i + 1], a[i + 2], a[i + 3], a[i + 4], a[i + 5]);
      break;
    }
    case 10: return CallSubr(s, false);
    case 29: return CallSubr(s, true);
    case 11: return Return(s);
    case 16: return Blend(s);
    default: return;
  }
  s->sp = 0;
}

void Mask(CharstringState* s, bool hint) {
  // Operands still on the stack are vertical stems given without their own operator, and they must
  // be counted before the mask's length is known. With an empty stack the call just ends the
  // chance of a width operand.
  if (s->sp > 0 || s->firstClear) Stems(s, false);
  // One bit per stem, rounded up to whole bytes: nine stems take two.
  uint32_t bytes = (s->stemCount + 7) / 8;
  uint8_t* mask = hint ? s->hintMask : s->cntrMask;
  // Every mask byte is consumed so the stream stays in step; 13 are kept.
  for (uint32_t i = 0; i < bytes; ++i) {
    uint8_t b;
    if (!ReadOperandBytes(s, &b, 1)) return;
    if (i < kCsMaskBytes) mask[i] = b;
    // Checked here because a long mask is read within a single operator, outside the main loop's
    // test.
    if (s->work > kCsWorkBudget) return Fail(s, CS_BUDGET);
  }
}

}  // namespace

// The frame keeps a pointer to the bytes, so they must stay valid until interpretation ends.
void SetCharstringSource(CharstringState* s, const uint8_t* bytes, uint32_t length, uint32_t kind,
                         uint32_t decrypt, uint32_t skip) {
  if (s->depth >= kCsFrames) return Fail(s, CS_TOO_DEEP);
  CharstringFrame& f = s->frames[s->depth++];
  f.kind = kind;
  f.p = bytes;
  f.end = bytes + length;
  f.decrypt = decrypt;
  f.r = 4330;
  // Skipped bytes are still decrypted because each one advances the key. At most four are skipped,
  // whatever the argument says.
  if (decrypt)
    for (uint32_t i = 0; i < skip && i < 4 && f.p < f.end; ++i) ReadSourceByte(&f);
}

void AddCharstringMoveTo(CharstringState* s, float x, float y) {
  // Must come before GrowBox, which sets hasPoint; in the other order the first move would emit a
  // close with no contour before it.
  if (s->hasPoint) AddElement(s, PATH_CLOSE, s->x, s->y);
  GrowBox(s, x, y);
  AddElement(s, PATH_MOVETO, x, y);
  s->x = x;
  s->y = y;
}

void AddCharstringLineTo(CharstringState* s, float x, float y) {
  GrowBox(s, x, y);
  AddElement(s, PATH_LINETO, x, y);
  s->x = x;
  s->y = y;
}

void AddCharstringCurveTo(CharstringState* s, float x1, float y1, float x2, float y2, float x3,
                          float y3) {
  GrowBox(s, x1, y1);
  GrowBox(s, x2, y2);
  GrowBox(s, x3, y3);
  // One curve is three consecutive elements of the same kind, two control points and the end
  // point.
  AddElement(s, PATH_CURVE, x1, y1);
  AddElement(s, PATH_CURVE, x2, y2);
  AddElement(s, PATH_CURVE, x3, y3);
  s->x = x3;
  s->y = y3;
}

void InterpretCharstring(CharstringState* s) {
  while (s->status >= 1) {
    if (s->depth == 0) return Fail(s, CS_BAD_RETURN);
    CharstringFrame* f = Top(s);
    // A source may end without its closing operator: a charstring then finishes as if by operator
    // 14, and a subroutine returns to its caller.
    if (f->p >= f->end) {
      if (f->kind == FRAME_CHARSTRING) Endchar(s);
      else if (f->kind == FRAME_DESIGN) s->status = CS_DONE;
      else PopFrame(s);
      continue;
    }
    // Counted per byte fetched here, which bounds nested calls that would otherwise multiply a
    // short program into endless work.
    if (++s->work > kCsWorkBudget) return Fail(s, CS_BUDGET);
    uint8_t b = ReadSourceByte(f);
    if (b >= 32) {
      uint8_t m[4];
      if (b <= 246) {
        // One byte covers -107 (byte 32) to 107 (byte 246).
        Push(s, static_cast<float>(b - 139));
      } else if (b <= 254) {
        if (!ReadOperandBytes(s, m, 1)) continue;
        // Two bytes continue the range on both sides: 247 0 is 108, 250 255 is 1131, 251 0 is -108
        // and 254 255 is -1131.
        int32_t v = b <= 250 ? (b - 247) * 256 + m[0] + 108 : -(b - 251) * 256 - m[0] - 108;
        Push(s, static_cast<float>(v));
      } else {
        if (!ReadOperandBytes(s, m, 4)) continue;
        // A signed 16.16 number: the bytes 0 1 128 0 give 1.5.
        int32_t v = static_cast<int32_t>(uint32_t(m[0]) << 24 | uint32_t(m[1]) << 16 |
                                         uint32_t(m[2]) << 8 | m[3]);
        Push(s, static_cast<float>(v) / 65536.0f);
      }
    } else if (b == 28) {
      uint8_t m[2];
      if (!ReadOperandBytes(s, m, 2)) continue;
      Push(s, static_cast<float>(static_cast<int16_t>(m[0] << 8 | m[1])));
    } else if (b == 19 || b == 20) {
      Mask(s, b == 19);
    } else if (b == 12) {
      uint8_t x;
      if (!ReadOperandBytes(s, &x, 1)) continue;
      ExecuteEscape(s, x);
    } else {
      ExecuteOperator(s, b);
    }
  }
}

int32_t RunCharstring(CharstringState* s, const uint8_t* bytes, uint32_t length) {
  s->elementCount = 0;
  s->pathOverflow = 0;
  s->hasPoint = 0;
  s->xmin = s->xmax = s->ymin = s->ymax = 0;
  s->x = s->y = 0;
  s->sp = 0;
  s->depth = 0;
  s->firstClear = 1;
  s->work = 0;
  // The width used unless WidthRule finds one in the charstring.
  s->width = DictFloat(s->font->values.defaultWidthX);
  s->nominalWidth = DictFloat(s->font->values.nominalWidthX);
  GetMultipleMasterValues(&s->font->values, &s->masters, s->udv);
  if (s->masters > 1) {
    // These programs run before the glyph because they can store into the registers, including the
    // weights that Blend reads. Their work counts against the same budget as the glyph.
    const DictOperand* programs[2] = {&s->font->values.ndvSid, &s->font->values.cdvSid};
    for (const DictOperand* sid : programs) {
      const uint8_t* p;
      uint32_t n;
      if (sid->type != DICT_INTEGER || !GetCffStringInPlace(s->font, static_cast<uint32_t>(sid->i), &p, &n))
        continue;  // a missing program is skipped
      // The previous program leaves a final status that would stop the loop at once, so it is set
      // to running before each start.
      s->status = CS_RUNNING;
      s->depth = 0;
      s->sp = 0;
      SetCharstringSource(s, p, n, FRAME_DESIGN, 0, 0);
      InterpretCharstring(s);
      if (s->status < 0) return s->status;
    }
    // A finished design program leaves its frame and any operands behind; without this reset the
    // glyph would start above them and could take a leftover value as its width.
    s->sp = 0;
    s->depth = 0;
  }
  s->status = CS_RUNNING;
  SetCharstringSource(s, bytes, length, FRAME_CHARSTRING, 0, 0);
  InterpretCharstring(s);
  return s->status;
}
