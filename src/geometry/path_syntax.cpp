// ParseAbbreviatedGeometry: the XPS abbreviated geometry syntax (Data, Clip
// and Figures values) read command by command into the figure-building
// operations of a geometry. The parser's current point lives in the
// geometry's start point fields and its drawing state in FigureState.
#include "base/base.h"
#include "geometry/geometry.h"

namespace {

// Turns path text into calls on the geometry's operation table. The outer loop takes a command
// letter, and the inner loop runs it again for as long as another number follows. Each run reads
// its operands through the shared cursor, then updates the current point and drawing state, and
// only then calls the operation. The first failure stops parsing, and nothing already appended is
// undone here.
inline bool StartsNumber(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
}

// The two flag characters of an arc, then the cursor on the next
// non-separator. Each flag is one character: "10" is isLargeArc 1, sweep 0.
inline int ReadArcFlags(const char** p, uint8_t* large, uint8_t* sweep) {
  const char* q = *p;
  // The caller's cursor moves only when both flags were present; a null cursor or text ending
  // before either flag fails.
  if (!q || *q == 0) return 0;
  *large = static_cast<uint8_t>(*q - '0');
  q = SkipAttributeSeparators(q + 1);
  if (*q == 0) return 0;
  *sweep = static_cast<uint8_t>(*q - '0');
  *p = SkipAttributeSeparators(q + 1);
  return 1;
}

// Within the parser this state is read by H and V alone, to decide whether a line to the current
// position may be dropped.
enum : uint32_t { kStateMoved = 0, kStateDrawing = 1 };

// Runs one command letter once. repeat is set for every run after the first.
int RunCommand(char letter, char previous, bool repeat, const char** p, GeometryObject* g,
               ConversionContext* ctx) {
  const GeometryOperations* ops = g->Ops;
  float v[7];
  switch (letter) {
    case 'M':
      // Operands are read before any field changes, so a failed read leaves the current point as
      // it was.
      if (!ReadNextNumbers(p, v, 2)) return 0;
      g->StartX = v[0];
      g->StartY = v[1];
      g->FigureState = kStateMoved;
      return ops->AppendMoveTo(v[0], v[1], g, ctx);
    case 'm':
      if (!ReadNextNumbers(p, v, 2)) return 0;
      // Relative commands add the offset to the current point but pass the raw offset on, so the
      // operation must not be given the sum.
      g->StartX += v[0];
      g->StartY += v[1];
      g->FigureState = kStateMoved;
      return ops->AppendRelativeMoveTo(v[0], v[1], g, ctx);
    case 'L':
      if (!ReadNextNumbers(p, v, 2)) return 0;
      g->StartX = v[0];
      g->StartY = v[1];
      g->FigureState = kStateDrawing;
      return ops->AppendLineTo(v[0], v[1], g, ctx);
    case 'l':
      if (!ReadNextNumbers(p, v, 2)) return 0;
      g->StartX += v[0];
      g->StartY += v[1];
      g->FigureState = kStateDrawing;
      return ops->AppendRelativeLineTo(v[0], v[1], g, ctx);
    case 'H':
      if (!ReadNextNumbers(p, v, 1)) return 0;
      // A line to the same x is dropped once drawing has begun. In "M5,5 H9 H9" the second H adds
      // nothing, but in "M5,5 H5" the line is kept because the figure has only been moved to.
      if (g->FigureState != kStateMoved && v[0] == g->StartX) return 1;
      g->StartX = v[0];
      g->FigureState = kStateDrawing;
      return ops->AppendLineTo(v[0], g->StartY, g, ctx);
    case 'h':
      if (!ReadNextNumbers(p, v, 1)) return 0;
      g->StartX += v[0];
      g->FigureState = kStateDrawing;
      return ops->AppendRelativeLineTo(v[0], 0.0f, g, ctx);
    case 'V':
      if (!ReadNextNumbers(p, v, 1)) return 0;
      // Same rule as for H, applied to y.
      if (g->FigureState != kStateMoved && v[0] == g->StartY) return 1;
      g->StartY = v[0];
      g->FigureState = kStateDrawing;
      return ops->AppendLineTo(g->StartX, v[0], g, ctx);
    case 'v':
      if (!ReadNextNumbers(p, v, 1)) return 0;
      g->StartY += v[0];
      g->FigureState = kStateDrawing;
      return ops->AppendRelativeLineTo(0.0f, v[0], g, ctx);
    case 'C':
      if (!ReadNextNumbers(p, v, 6)) return 0;
      g->StartX = v[4];
      g->StartY = v[5];
      g->FigureState = kStateDrawing;
      return ops->AppendCubicTo(v[0], v[1], v[2], v[3], v[4], v[5], g, ctx);
    case 'c':
      if (!ReadNextNumbers(p, v, 6)) return 0;
      g->StartX += v[4];
      g->StartY += v[5];
      g->FigureState = kStateDrawing;
      return ops->AppendRelativeCubicTo(v[0], v[1], v[2], v[3], v[4], v[5], g, ctx);
    case 'Q':
      if (!ReadNextNumbers(p, v, 4)) return 0;
      g->StartX = v[2];
      g->StartY = v[3];
      g->FigureState = kStateDrawing;
      return ops->AppendQuadraticTo(v[0], v[1], v[2], v[3], g, ctx);
    case 'q':
      if (!ReadNextNumbers(p, v, 4)) return 0;
      g->StartX += v[2];
      g->StartY += v[3];
      g->FigureState = kStateDrawing;
      return ops->AppendRelativeQuadraticTo(v[0], v[1], v[2], v[3], g, ctx);
    case 'S':
    case 's': {
      if (!ReadNextNumbers(p, v, 4)) return 0;
      // A run after the first follows an S or s by definition, while previous still names the
      // command before the whole series. In "M0,0 S1,1 2,2 3,3 4,4" the first run passes 0 and the
      // second passes 1.
      uint8_t reflect = repeat || previous == 'c' || previous == 'C' || previous == 's' ||
                        previous == 'S';
      g->FigureState = kStateDrawing;
      if (letter == 'S') {
        g->StartX = v[2];
        g->StartY = v[3];
        return ops->AppendSmoothCubicTo(reflect, v[0], v[1], v[2], v[3], g, ctx);
      }
      g->StartX += v[2];
      g->StartY += v[3];
      return ops->AppendRelativeSmoothCubicTo(reflect, v[0], v[1], v[2], v[3], g, ctx);
    }
    case 'A':
    case 'a': {
      uint8_t large, sweep;
      // The flags sit between two groups of numbers and may be written without a separator, so
      // they are read as characters; a number reader could take "10" as ten.
      if (!ReadNextNumbers(p, v, 3) || !ReadArcFlags(p, &large, &sweep) ||
          !ReadNextNumbers(p, v + 3, 2))
        return 0;
      float x = v[3], y = v[4];
      if (letter == 'A') {
        // An arc that ends where it starts becomes a zero-length line. The test must precede the
        // assignments below, which would make it true for every arc.
        if (x == g->StartX && y == g->StartY) return ops->AppendRelativeLineTo(0.0f, 0.0f, g, ctx);
        g->StartX = x;
        g->StartY = y;
        g->FigureState = kStateDrawing;
        return ops->AppendEllipticalArc(x, y, v[0], v[1], v[2], large, sweep, 1, g, ctx);
      }
      g->FigureState = kStateDrawing;
      g->StartX += x;
      g->StartY += y;
      // For the relative form the offset itself shows a zero-length arc, so the current point can
      // be updated first.
      if (x == 0 && y == 0) return ops->AppendRelativeLineTo(0.0f, 0.0f, g, ctx);
      return ops->AppendEllipticalArc(x, y, v[0], v[1], v[2], large, sweep, 0, g, ctx);
    }
    case 'F':
      if (!ReadNextNumbers(p, v, 1)) return 0;
      // Exactly 1 or 0 is accepted; any other value fails the whole parse.
      if (v[0] == 1.0f) {
        g->FillRule = FILL_NONZERO;
      } else if (v[0] == 0.0f) {
        g->FillRule = FILL_EVENODD;
      } else {
        return 0;
      }
      return 1;
    case 'Z':
    case 'z':
      // Trailing separators are consumed after closing, so that text ending in "z " reaches the
      // normal end check rather than being rejected as an unknown letter.
      if (!ops->CloseFigure(g, ctx)) return 0;
      *p = SkipAttributeSeparators(*p);
      return 1;
    default:
      return 0;
  }
}

inline bool IsCommandLetter(char c) {
  switch (c) {
    case 'M': case 'm': case 'L': case 'l': case 'H': case 'h': case 'V': case 'v':
    case 'C': case 'c': case 'Q': case 'q': case 'S': case 's': case 'A': case 'a':
    case 'F': case 'Z': case 'z':
      return true;
    default:
      return false;
  }
}

// Commands left out here take one set of operands. In "M1,2 3,4" the 3 is therefore read as a
// command letter and parsing fails.
inline bool Repeats(char letter) {
  return letter != 'M' && letter != 'm' && letter != 'F' && letter != 'Z' && letter != 'z';
}

}  // namespace

int ParseAbbreviatedGeometry(const char* text, GeometryObject* g, ConversionContext* ctx) {
  const char* p = text;
  char previous = 0;  // no command yet
  for (;;) {
    // Empty or null text succeeds with nothing appended, whereas text made only of separators
    // fails below.
    if (!p || *p == 0) return 1;
    p = SkipAttributeSeparators(p);
    char letter = *p;
    if (!IsCommandLetter(letter)) return 0;  // the end after separators included
    ++p;
    bool repeat = false;
    for (;;) {
      if (!RunCommand(letter, previous, repeat, &p, g, ctx)) return 0;
      if (!Repeats(letter)) break;
      if (!p) return 1;
      p = SkipAttributeSeparators(p);
      // Anything that cannot begin a number goes back to the outer loop, which accepts the end of
      // the text or expects a letter.
      if (!StartsNumber(*p)) break;
      repeat = true;
    }
    // Set only after the whole series, so RunCommand sees the letter of the preceding command
    // throughout.
    previous = letter;
  }
}
