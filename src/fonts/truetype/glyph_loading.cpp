// Glyph loading: 'hmtx' metrics, 'loca' offsets, simple outlines of 'glyf'
// and composites assembled from their components, the four phantom points,
// scaling through the axis scalers, grid fitting of origin and advance and
// the glyph programs. Also the 'cmap' lookup, which runs on the font bytes
// outside the scaler's phases.
//
// Runs inside the glyph phase's recovery point: a missing table raises 5129,
// a refused fragment 5128, an interpreter fault 4353. Structural faults of a
// glyph come back as results.
#include <cstring>

#include "fonts/truetype/truetype_internal.h"

namespace {

// Composites nest at most this deep; a composite that names itself would
// otherwise recurse without end.
constexpr uint32_t kMaxComponentDepth = 16;

enum ComponentFlag : uint16_t {
  ARG_1_AND_2_ARE_WORDS = 1,
  ARGS_ARE_XY_VALUES = 2,
  ROUND_XY_TO_GRID = 4,
  WE_HAVE_A_SCALE = 8,
  MORE_COMPONENTS = 32,
  WE_HAVE_AN_X_AND_Y_SCALE = 64,
  WE_HAVE_A_TWO_BY_TWO = 128,
  WE_HAVE_INSTRUCTIONS = 256,
};

// How a loaded glyph is placed in its parent composite.
struct Placement {
  uint16_t flags;
  // Signed offsets in font units when ARGS_ARE_XY_VALUES is set, otherwise unsigned point numbers.
  int32_t arg1, arg2;
  int32_t matrix[2][2];  // 16.16
  // True when the component carries no scale; PlaceComponent then skips the matrix and its
  // rounding.
  bool identity;
};

// `length` bytes at `offset` inside table `tag`; a piece outside the table is
// a refused fragment.
ByteReader TableFragment(ScalerState* state, uint32_t tag, uint32_t offset, uint32_t length) {
  const TableSlot& slot = state->tables[tag];
  if (slot.length == 0) RaiseScalerError(state, kErrMissingTable);
  // Testing offset first keeps the subtraction from wrapping, and no sum of offset and length is
  // formed that could overflow.
  if (offset > slot.length || length > slot.length - offset)
    RaiseScalerError(state, kErrNullFragment);
  return GetFontFragment(state, slot.offset + offset, length);
}

// Leaves the result in state->advanceWidth and state->leftSideBearing, which every loaded glyph
// overwrites. Glyphs from numberOfHMetrics on share the last advance and take their bearing from
// the 2-byte array behind the pairs: with 3 metrics, glyph 5 reads its advance at byte 8 and its
// bearing at 12 + 2 * 2 = 16. Values beyond the table stay 0.
void LookupHorizontalMetrics(ScalerState* state, uint16_t glyph) {
  const uint32_t metrics = state->numberOfHMetrics;
  if (state->tables[TABLE_HMTX].length == 0) RaiseScalerError(state, kErrMissingTable);
  state->advanceWidth = 0;
  state->leftSideBearing = 0;
  if (metrics == 0) return;  // no advance to fall back on
  const uint32_t length = state->tables[TABLE_HMTX].length;
  uint32_t at = glyph < metrics ? 4u * glyph : 4u * (metrics - 1);
  if (uint64_t{at} + 4 <= length) {
    ByteReader r = TableFragment(state, TABLE_HMTX, at, 4);
    state->advanceWidth = r.U16BE();
    state->leftSideBearing = r.I16BE();
    // The two reads moved r.p on by 4; stepping back gives the release the address the fragment
    // began at.
    ReleaseFontFragment(state, r.p - 4);
  }
  if (glyph >= metrics) {
    state->leftSideBearing = 0;
    uint64_t lsb_at = uint64_t{4} * metrics + 2 * uint64_t{glyph - metrics};
    if (lsb_at + 2 <= length) {
      ByteReader r = TableFragment(state, TABLE_HMTX, static_cast<uint32_t>(lsb_at), 2);
      state->leftSideBearing = r.I16BE();
      ReleaseFontFragment(state, r.p - 2);
    }
  }
}

// Offset and length of a glyph in 'glyf'; false when 'loca' is inconsistent.
bool LocateGlyph(ScalerState* state, uint16_t glyph, uint32_t* offset, uint32_t* length) {
  const bool long_form = state->indexToLocFormat != 0;
  const uint32_t entry = long_form ? 4 : 2;
  // Reads the glyph's own entry and the next one, because the length is their difference. Short
  // entries hold half the offset: 100 and 130 mean offset 200 and length 60.
  ByteReader r = TableFragment(state, TABLE_LOCA, glyph * entry, 2 * entry);
  const uint8_t* start = r.p;
  uint32_t a = long_form ? r.U32BE() : r.U16BE() * 2u;
  uint32_t b = long_form ? r.U32BE() : r.U16BE() * 2u;
  ReleaseFontFragment(state, start);
  if (state->tables[TABLE_GLYF].length == 0) RaiseScalerError(state, kErrMissingTable);
  // An entry that goes back or past 'glyf' names no glyph.
  if (b < a || b > state->tables[TABLE_GLYF].length) return false;
  *offset = a;
  *length = b - a;
  return true;
}

// Rounds to the nearest whole pixel, halves upwards: 95 becomes 64, 96 becomes 128 and -32 becomes
// 0. Unsigned arithmetic makes overflow wrap.
int32_t Round26Dot6(int32_t v) {
  return static_cast<int32_t>((static_cast<uint32_t>(v) + 32) & ~63u);
}

int32_t AddWrapped(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The glyph element seen from point `s` and contour `cs` on.
GlyphElement ViewFrom(const GlyphElement& g, uint32_t s, uint32_t cs, uint32_t points,
                      uint32_t contours) {
  // Copies only the pointers and counts. Coordinates and flags written through the view land in
  // state->glyph, while counts set on the view do not.
  GlyphElement v = g;
  v.x += s, v.y += s, v.refX += s, v.refY += s, v.unitX += s, v.unitY += s, v.flags += s;
  v.starts += cs, v.ends += cs;
  v.pointCount = points;
  v.contourCount = contours;
  v.pointCapacity = g.pointCapacity - s;
  v.contourCapacity = g.contourCapacity - cs;
  v.referenceOriginals = 0;
  return v;
}

// Phantom points are not counted here, so the next component starts on top of the previous one's
// four.
struct LoadCursor {
  uint32_t points;    // outline points loaded so far
  uint32_t contours;  // contours loaded so far
};

// Phantom points, scaling, origin and advance fitting, and the program.
void HintGlyph(ScalerState* state, GlyphElement* view, uint32_t n, int16_t x_min, bool composite,
               const uint8_t* instructions, uint32_t instruction_length) {
  GlobalGraphicsState* gs = state->gs;
  // The origin lies leftSideBearing to the left of x_min, so the metrics in state must be those of
  // this very glyph when the function is called.
  const int32_t origin = x_min - state->leftSideBearing;
  view->unitX[n] = origin;
  view->unitX[n + 1] = origin + state->advanceWidth;
  view->unitX[n + 2] = origin;
  view->unitX[n + 3] = x_min;
  for (uint32_t i = n; i < n + 4; ++i) {
    view->unitY[i] = 0;
    view->flags[i] = 0;
  }
  // The points of a composite were already scaled, hinted and placed as components; scaling them
  // again from unitX would discard that, so just the phantom points are scaled.
  const uint32_t first = composite ? n : 0;
  for (uint32_t i = first; i < n + 4; ++i) {
    view->x[i] = ScaleCoordinate(&state->xScaler, view->unitX[i]);
    view->y[i] = ScaleCoordinate(&state->yScaler, view->unitY[i]);
  }
  if (state->executeGlyphPrograms) {
    const int32_t r = Round26Dot6(view->x[n]);
    // A simple glyph moves as a whole so that its origin falls on the grid: an origin at 70 rounds
    // to 64 and every point shifts by -6. In a composite only the origin phantom point is set to
    // the rounded value, further down.
    if (!composite) {
      const int32_t shift = static_cast<int32_t>(static_cast<uint32_t>(r) -
                                                 static_cast<uint32_t>(view->x[n]));
      for (uint32_t i = 0; i < n + 4; ++i) view->x[i] = AddWrapped(view->x[i], shift);
    }
    // The reference positions are taken after the shift and before the program runs, so they hold
    // the scaled outline that the program has not yet moved.
    std::memcpy(view->refX, view->x, (n + 4) * sizeof(int32_t));
    std::memcpy(view->refY, view->y, (n + 4) * sizeof(int32_t));
    // Keeps nothing but the on-curve bit, so marks left by a component's program do not reach the
    // composite's program.
    for (uint32_t i = 0; i < n + 4; ++i) view->flags[i] &= kOnCurve;
    // The advance is computed from the ppem rather than from the scaled phantom points. The shift
    // by 10 takes 16.16 to 26.6: 12 ppem with an advance of 1024 in a 2048 em gives 6.0, or
    // 393216, which becomes 384.
    const int32_t advance =
        static_cast<int32_t>((int64_t{MulDiv(state->xPpem, state->advanceWidth,
                                             state->unitsPerEm)} + 0x200) >> 10);
    view->x[n] = view->refX[n] = r;
    view->x[n + 1] = view->refX[n + 1] = Round26Dot6(AddWrapped(r, advance));
  } else {
    std::memcpy(view->refX, view->x, (n + 4) * sizeof(int32_t));
    std::memcpy(view->refY, view->y, (n + 4) * sizeof(int32_t));
  }
  // Every glyph and every component starts from the defaults, so graphics state changed by one
  // program does not carry over to the next. This also runs without a program, since the callers
  // read working.scanControl afterwards.
  gs->working = gs->defaults;
  if (state->executeGlyphPrograms && instruction_length) {
    // Lets the program address the four phantom points as n to n + 3.
    view->pointCount = n + 4;
    view->referenceOriginals = composite;
    ExecuteInstructions(state, view, instructions, instruction_length, PROGRAM_GLYPH);
    view->referenceOriginals = 0;
  }
}

// Places a loaded glyph (points [s, s + n + 4) of the element) in its parent.
int32_t PlaceComponent(ScalerState* state, const Placement& place, uint32_t s, uint32_t n,
                       uint32_t cs, uint32_t nc, uint32_t parent_points) {
  GlyphElement& g = state->glyph;
  if (!place.identity) {
    // Points are row vectors: x' = x * m[0][0] + y * m[1][0]. The unscaled coordinates get the
    // same matrix so that they keep matching the scaled ones.
    const int32_t (*m)[2] = place.matrix;
    for (uint32_t i = s; i < s + n + 4; ++i) {
      int32_t x = g.x[i], y = g.y[i];
      g.x[i] = AddWrapped(FixMul(x, m[0][0]), FixMul(y, m[1][0]));
      g.y[i] = AddWrapped(FixMul(x, m[0][1]), FixMul(y, m[1][1]));
      int32_t ux = g.unitX[i], uy = g.unitY[i];
      g.unitX[i] = AddWrapped(FixMul(ux, m[0][0]), FixMul(uy, m[1][0]));
      g.unitY[i] = AddWrapped(FixMul(ux, m[0][1]), FixMul(uy, m[1][1]));
    }
    // The transformed outline becomes the new reference, and the movement made by the component's
    // own program is absorbed into it.
    std::memcpy(g.refX + s, g.x + s, (n + 4) * sizeof(int32_t));
    std::memcpy(g.refY + s, g.y + s, (n + 4) * sizeof(int32_t));
    for (uint32_t i = s; i < s + n + 4; ++i) g.flags[i] &= kOnCurve;
  }
  int32_t dx, dy;
  if (place.flags & ARGS_ARE_XY_VALUES) {
    // The offset is scaled by the axis scalers alone; the component's matrix is not applied to it.
    dx = ScaleCoordinate(&state->xScaler, place.arg1);
    dy = ScaleCoordinate(&state->yScaler, place.arg2);
    if (place.flags & ROUND_XY_TO_GRID) {
      dx = Round26Dot6(dx);
      dy = Round26Dot6(dy);
    }
  } else {
    // Point numbers must name points already loaded.
    const uint32_t p1 = static_cast<uint32_t>(place.arg1), p2 = static_cast<uint32_t>(place.arg2);
    // p1 must lie below s, among the points loaded before this component, while p2 counts from the
    // component's own first point. The shift makes the two coincide: p1 at 640 and p2 at 128 give
    // dx = 512.
    if (p1 >= parent_points || p1 >= s || p2 >= n) return kErrTooManyPoints;
    dx = static_cast<int32_t>(static_cast<uint32_t>(g.x[p1]) - static_cast<uint32_t>(g.x[s + p2]));
    dy = static_cast<int32_t>(static_cast<uint32_t>(g.y[p1]) - static_cast<uint32_t>(g.y[s + p2]));
  }
  // The phantom points stay behind, as the next component or the composite's own phantom points
  // overwrite them. The references need no shift either, because HintGlyph copies them afresh from
  // x and y for the composite.
  for (uint32_t i = s; i < s + n; ++i) {
    g.x[i] = AddWrapped(g.x[i], dx);
    g.y[i] = AddWrapped(g.y[i], dy);
  }
  // Contours were numbered from the component's first point until now; adding s numbers them
  // within the whole outline.
  for (uint32_t c = cs; c < cs + nc; ++c) {
    g.starts[c] = static_cast<uint16_t>(g.starts[c] + s);
    g.ends[c] = static_cast<uint16_t>(g.ends[c] + s);
  }
  return 0;
}

// Decodes a simple glyph behind its header into the slots after the cursor, with contours numbered
// from 0. It leaves the cursor alone; LoadGlyphOutline advances it once the glyph is hinted. The
// instructions returned point into the fragment and so must be used before it is released.
int32_t ParseSimpleGlyph(ScalerState* state, ByteReader r, int16_t contours, LoadCursor* cursor,
                         const uint8_t** instructions, uint32_t* instruction_length,
                         uint32_t* points) {
  GlyphElement& g = state->glyph;
  const uint32_t s = cursor->points, cs = cursor->contours;
  if (contours < 0 || contours > state->maxp.maxContours ||
      cs + static_cast<uint32_t>(contours) > g.contourCapacity)
    return kErrContourCount;
  uint16_t* ends = g.ends + cs;
  uint16_t* starts = g.starts + cs;
  // Starting at -1 makes the first contour begin at point 0 and gives n = 0 without contours. Ends
  // of 3 and 7 give starts 0 and 4 and n = 8.
  int32_t previous = -1;
  for (int16_t c = 0; c < contours; ++c) {
    int32_t end = r.U16BE();
    if (end <= previous) return kErrContourCount;  // ends strictly increase
    starts[c] = static_cast<uint16_t>(previous + 1);
    ends[c] = static_cast<uint16_t>(end);
    previous = end;
  }
  if (!r.ok) return kErrContourCount;
  const uint32_t n = static_cast<uint32_t>(previous + 1);
  // The extra 4 reserves the slots that HintGlyph fills with phantom points.
  if (n > state->maxp.maxPoints || uint64_t{s} + n + 4 > g.pointCapacity)
    return kErrTooManyPoints;
  *instruction_length = r.U16BE();
  *instructions = r.Take(*instruction_length);
  if (!r.ok) return kErrBadContours;
  uint8_t* flags = g.flags + s;
  for (uint32_t i = 0; i < n;) {
    uint8_t f = r.U8();
    flags[i++] = f;
    // Bit 8 says that a count follows of how many more points share this flag byte.
    if (f & 8) {
      uint32_t repeat = r.U8();
      if (repeat > n - i) repeat = n - i;  // never past the points
      while (repeat--) flags[i++] = f;
    }
  }
  int32_t* ux = g.unitX + s;
  int32_t* uy = g.unitY + s;
  int32_t v = 0;
  // The stream holds all x deltas before the first y delta, hence two passes. Bit 2 marks a
  // one-byte delta whose sign is bit 16: a byte of 5 means +5 with it and -5 without. For a long
  // delta, bit 16 means that x does not change and no bytes follow.
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t f = flags[i];
    if (f & 2) v = AddWrapped(v, (f & 16) ? r.U8() : -static_cast<int32_t>(r.U8()));
    else if (!(f & 16)) v = AddWrapped(v, r.I16BE());
    ux[i] = v;
  }
  v = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t f = flags[i];
    if (f & 4) v = AddWrapped(v, (f & 32) ? r.U8() : -static_cast<int32_t>(r.U8()));
    else if (!(f & 32)) v = AddWrapped(v, r.I16BE());
    uy[i] = v;
    // The other bits can go only now, since this pass still needed them to decode y.
    flags[i] = f & kOnCurve;
  }
  if (!r.ok) return kErrBadContours;
  *points = n;
  return 0;
}

// Declared ahead because composites and their components load each other recursively.
int32_t LoadGlyphOutline(ScalerState* state, uint16_t glyph, uint32_t depth, LoadCursor* cursor,
                         const Placement* place, uint32_t parent_points);

// Loads each component through LoadGlyphOutline, which places it and advances the cursor, then
// treats the points gathered since s as one glyph: phantom points, program and, when nested,
// placement in its own parent. `place` is null for the outermost glyph.
int32_t LoadComposite(ScalerState* state, uint16_t glyph, ByteReader r, int16_t x_min,
                      uint32_t depth, LoadCursor* cursor, const Placement* place,
                      uint32_t parent_points) {
  GlyphElement& g = state->glyph;
  const uint32_t s = cursor->points, cs = cursor->contours;
  uint16_t flags = 0;
  do {
    flags = r.U16BE();
    uint16_t component = r.U16BE();
    Placement sub{};
    sub.flags = flags;
    if (flags & ARG_1_AND_2_ARE_WORDS) {
      // Offsets are signed and point numbers unsigned, so the same bytes are read differently:
      // 0xFF as a byte is -1 as an offset but point 255 as a number.
      sub.arg1 = (flags & ARGS_ARE_XY_VALUES) ? r.I16BE() : r.U16BE();
      sub.arg2 = (flags & ARGS_ARE_XY_VALUES) ? r.I16BE() : r.U16BE();
    } else {
      sub.arg1 = (flags & ARGS_ARE_XY_VALUES) ? r.I8() : r.U8();
      sub.arg2 = (flags & ARGS_ARE_XY_VALUES) ? r.I8() : r.U8();
    }
    sub.matrix[0][0] = sub.matrix[1][1] = 0x10000;
    sub.matrix[0][1] = sub.matrix[1][0] = 0;
    sub.identity = true;
    if (flags & WE_HAVE_A_SCALE) {
      // Multiplying by 4 turns 2.14 into the 16.16 that FixMul expects: 0x2000, a half, becomes
      // 0x8000.
      sub.matrix[0][0] = sub.matrix[1][1] = r.I16BE() * 4;
      sub.identity = false;
    } else if (flags & WE_HAVE_AN_X_AND_Y_SCALE) {
      sub.matrix[0][0] = r.I16BE() * 4;
      sub.matrix[1][1] = r.I16BE() * 4;
      sub.identity = false;
    } else if (flags & WE_HAVE_A_TWO_BY_TWO) {
      sub.matrix[0][0] = r.I16BE() * 4;
      sub.matrix[0][1] = r.I16BE() * 4;
      sub.matrix[1][0] = r.I16BE() * 4;
      sub.matrix[1][1] = r.I16BE() * 4;
      sub.identity = false;
    }
    if (!r.ok) return kErrBadContours;
    if (component >= state->maxp.numGlyphs) return kErrBadContours;
    // cursor->points is passed by value before the call moves it, so the component sees the number
    // of points loaded ahead of it.
    if (int32_t code = LoadGlyphOutline(state, component, depth + 1, cursor, &sub, cursor->points))
      return code;
  } while (flags & MORE_COMPONENTS);

  // The components have overwritten the metrics in state; HintGlyph needs those of the composite
  // itself.
  LookupHorizontalMetrics(state, glyph);
  const uint8_t* instructions = nullptr;
  uint32_t instruction_length = 0;
  // `flags` still holds the word of the last component, and the instructions follow directly
  // behind that record.
  if (flags & WE_HAVE_INSTRUCTIONS) {
    instruction_length = r.U16BE();
    instructions = r.Take(instruction_length);
    if (!r.ok) return kErrBadContours;
  }
  const uint32_t n = cursor->points - s, nc = cursor->contours - cs;
  if (uint64_t{cursor->points} + 4 > g.pointCapacity) return kErrTooManyPoints;
  // The composite's contours are already numbered within the whole outline;
  // its program sees them from s on.
  for (uint32_t c = cs; c < cs + nc; ++c) {
    g.starts[c] = static_cast<uint16_t>(g.starts[c] - s);
    g.ends[c] = static_cast<uint16_t>(g.ends[c] - s);
  }
  GlyphElement view = ViewFrom(g, s, cs, n + 4, nc);
  HintGlyph(state, &view, n, x_min, true, instructions, instruction_length);
  // PlaceComponent adds s back to the contour numbers; the loop below does so when there is no
  // parent.
  if (place) return PlaceComponent(state, *place, s, n, cs, nc, parent_points);
  for (uint32_t c = cs; c < cs + nc; ++c) {
    g.starts[c] = static_cast<uint16_t>(g.starts[c] + s);
    g.ends[c] = static_cast<uint16_t>(g.ends[c] + s);
  }
  state->glyphScanControl = state->gs->working.scanControl;
  return 0;
}

// Loads one glyph at the cursor, hints it and, when `place` is given, moves it into its parent.
// Returns 0 or an error code. The outermost call has depth 0 and a null `place`.
int32_t LoadGlyphOutline(ScalerState* state, uint16_t glyph, uint32_t depth, LoadCursor* cursor,
                         const Placement* place, uint32_t parent_points) {
  if (depth > kMaxComponentDepth) return kErrBadContours;
  GlyphElement& g = state->glyph;
  LookupHorizontalMetrics(state, glyph);
  uint32_t offset, length;
  if (!LocateGlyph(state, glyph, &offset, &length)) return kErrNullFragment;
  const uint32_t s = cursor->points, cs = cursor->contours;
  int16_t x_min = 0;
  uint32_t n = 0, nc = 0;
  const uint8_t* instructions = nullptr;
  uint32_t instruction_length = 0;
  const uint8_t* fragment = nullptr;
  if (length == 0) {
    // Empty: one on-curve point at (0, 0).
    if (uint64_t{s} + 5 > g.pointCapacity) return kErrTooManyPoints;
    if (cs + 1 > g.contourCapacity) return kErrContourCount;
    g.unitX[s] = g.unitY[s] = 0;
    g.flags[s] = kOnCurve;
    g.starts[cs] = g.ends[cs] = 0;
    n = 1;
    nc = 1;
  } else {
    ByteReader r = TableFragment(state, TABLE_GLYF, offset, length);
    fragment = r.p;
    int16_t contours = r.I16BE();
    x_min = r.I16BE();
    // Skips the rest of the bounding box; x_min alone is needed, to find the origin.
    r.Skip(6);
    if (!r.ok) return kErrBadContours;
    if (contours == -1) {
      int32_t code = LoadComposite(state, glyph, r, x_min, depth, cursor, place, parent_points);
      ReleaseFontFragment(state, fragment);
      return code;
    }
    if (contours < -1) return kErrBadContours;
    if (int32_t code = ParseSimpleGlyph(state, r, contours, cursor, &instructions,
                                        &instruction_length, &n))
      return code;
    nc = static_cast<uint32_t>(contours);
  }
  GlyphElement view = ViewFrom(g, s, cs, n + 4, nc);
  HintGlyph(state, &view, n, x_min, false, instructions, instruction_length);
  // The instructions lie inside the fragment, so it is released only after HintGlyph has run them.
  if (fragment) ReleaseFontFragment(state, fragment);
  // Advancing by n without the phantom points lets the next component reuse their slots.
  cursor->points = s + n;
  cursor->contours = cs + nc;
  if (place) return PlaceComponent(state, *place, s, n, cs, nc, parent_points);
  // Reached by the outermost glyph alone, so a component's scan control does not become the
  // glyph's.
  state->glyphScanControl = state->gs->working.scanControl;
  return 0;
}

}  // namespace

// Loads the glyph into state->glyph and returns 0 or an error code. The counts are cleared first
// and set only on success, so after a failure the element is empty. On success pointCount includes
// the four phantom points behind the outline.
int32_t LoadAndHintGlyph(ScalerState* state, uint16_t glyph) {
  GlobalGraphicsState* gs = state->gs;
  GlyphElement& g = state->glyph;
  g.pointCount = 0;
  g.contourCount = 0;
  g.referenceOriginals = 0;
  gs->working.scanControl = gs->defaults.scanControl;
  state->glyphScanControl = gs->defaults.scanControl;
  // Bit 0 of the default instructControl turns glyph programs off; HintGlyph then also leaves out
  // the grid fitting of origin and advance.
  state->executeGlyphPrograms = !(gs->defaults.instructControl & 1);
  LoadCursor cursor{0, 0};
  if (int32_t code = LoadGlyphOutline(state, glyph, 0, &cursor, nullptr, 0)) return code;
  g.pointCount = cursor.points + 4;
  g.contourCount = cursor.contours;
  if (state->scanFlags & 0xC00) {
    const int32_t xp = state->xPpemUnrounded, yp = state->yPpemUnrounded;
    const int32_t(*m)[3] = state->matrix;
    // The outline is already scaled to the ppem, so each matrix entry is divided by it and only
    // the rest of the transformation remains. An entry equal to the ppem gives 0x10000, or 1.0;
    // half the ppem gives 0x8000. A ppem of 0 yields 0 instead of a saturated quotient.
    const int32_t a = xp ? DivideWide(int64_t{m[0][0]} << 16, xp) : 0;
    const int32_t b = yp ? DivideWide(int64_t{m[1][0]} << 16, yp) : 0;
    const int32_t c = xp ? DivideWide(int64_t{m[0][1]} << 16, xp) : 0;
    const int32_t d = yp ? DivideWide(int64_t{m[1][1]} << 16, yp) : 0;
    for (uint32_t i = 0; i < g.pointCount; ++i) {
      const int32_t x = g.x[i], y = g.y[i];
      g.x[i] = AddWrapped(FixMul(a, x), FixMul(b, y));
      g.y[i] = AddWrapped(FixMul(c, x), FixMul(d, y));
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Character mapping.

namespace {

// Looks up a code in a format 4 subtable, four parallel arrays of 16-bit values. With seg_x2 = 8
// the ends start at byte 14, the starts at 24 after two bytes of padding, the deltas at 32 and the
// range offsets at 40. A code that no segment covers gives glyph 0, except code 0, which gives 3.
int32_t MapFormat4Code(ByteReader sub, uint16_t code) {
  uint16_t glyph = code == 0 ? 3 : 0;
  const uint32_t seg_x2 = sub.PeekU16BE(6);
  const uint32_t segments = seg_x2 / 2;
  for (uint32_t i = 0; i < segments; ++i) {
    ByteReader e = sub.Slice(14 + 2 * i, 2);
    uint16_t end = e.U16BE();
    if (!e.ok) return glyph;
    // The segments are sorted by end, so the first end not below the code decides; if that segment
    // starts above the code, the code lies in a gap.
    if (end < code) continue;
    const uint32_t start_at = 14 + seg_x2 + 2 + 2 * i;
    const uint32_t delta_at = start_at + seg_x2;
    const uint32_t range_at = delta_at + seg_x2;
    ByteReader s = sub.Slice(start_at, 2), d = sub.Slice(delta_at, 2), ro = sub.Slice(range_at, 2);
    uint16_t start = s.U16BE(), delta = d.U16BE(), range = ro.U16BE();
    if (!s.ok || !d.ok || !ro.ok || start > code) return glyph;
    // The sum is meant to wrap at 16 bits: code 65 with delta 0xFFE3 gives glyph 36.
    if (range == 0) return static_cast<uint16_t>(code + delta);
    // The range offset counts from its own position in the table: an entry at 40 holding 8, for
    // the fourth code of the segment, leads to 40 + 8 + 6 = 54.
    ByteReader at = sub.Slice(range_at + range + 2u * (code - start), 2);
    uint16_t g = at.U16BE();
    if (!at.ok) return glyph;
    // A stored 0 means no glyph, so the delta must not be added to it.
    return g ? static_cast<uint16_t>(g + delta) : 0;
  }
  return glyph;
}

}  // namespace

// Works on the raw font bytes, without a ScalerState. Returns 0 with *glyph set, which may be
// glyph 0 for an unmapped code, or -1 with *glyph untouched when no usable subtable exists.
int32_t MapCharacterToGlyph(const uint8_t* font, uint32_t length, uint16_t code, uint16_t* glyph) {
  ByteReader file(font, length);
  const uint32_t tables = file.PeekU16BE(4);
  uint32_t cmap = 0, cmap_length = 0;
  for (uint32_t i = 0; i < tables; ++i) {
    // The table directory follows a 12-byte header; a 16-byte record holds tag, checksum, offset
    // and length.
    ByteReader rec = file.Slice(12 + 16 * i, 16);
    if (!rec.ok) return -1;
    if (rec.U32BE() != 0x636D6170) continue;
    rec.Skip(4);
    cmap = rec.U32BE();
    cmap_length = rec.U32BE();
    break;
  }
  if (cmap == 0) return -1;
  ByteReader table = file.From(cmap);
  if (!table.ok) return -1;
  (void)cmap_length;
  const uint32_t records = table.PeekU16BE(2);
  uint32_t found[3] = {0, 0, 0};  // (3,1), (1,0), (3,0)
  for (uint32_t i = 0; i < records; ++i) {
    ByteReader rec = table.Slice(4 + 8 * i, 8);
    uint16_t platform = rec.U16BE(), encoding = rec.U16BE();
    uint32_t offset = rec.U32BE();
    if (!rec.ok) break;
    if (platform == 3 && encoding == 1) found[0] = offset;
    if (platform == 1 && encoding == 0) found[1] = offset;
    if (platform == 3 && encoding == 0) found[2] = offset;
  }
  // Prefers (3,1), then (1,0), then (3,0), whatever their order in the file. Offset 0 stands for
  // not found, as it would point at the 'cmap' header itself.
  uint32_t offset = found[0] ? found[0] : found[1] ? found[1] : found[2];
  if (!offset) return -1;
  ByteReader sub = table.From(offset);
  if (!sub.ok || sub.Left() < 2) return -1;
  const uint16_t format = sub.PeekU16BE(0);
  if (format == 0) {
    *glyph = code < 256 ? static_cast<uint8_t>(sub.Slice(6 + code, 1).U8()) : 0;
    return 0;
  }
  if (format == 4) {
    *glyph = static_cast<uint16_t>(MapFormat4Code(sub, code));
    return 0;
  }
  return -1;
}
