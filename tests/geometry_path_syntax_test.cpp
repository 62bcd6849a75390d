// The abbreviated geometry syntax: every command, absolute and relative,
// repetition, smooth reflections, the fill-rule prefix and the failures,
// checked against the exact path items appended.
#include <cmath>

#include "geometry_test_support.h"

using geomtest::Dump;

namespace {

// Feeds text in the abbreviated geometry syntax to the parser and compares the return value and
// the appended path items with expected ones. A table covers the single commands and their
// failures, each row on a fresh geometry object. Separate tests cover null text, the page geometry
// variant, parsing under a transform, arc flags, exact arc ends, overflowing numbers and failed
// allocations. The parser appends while it reads, so the items left by a failed parse are part of
// what is checked. The geometry objects are created with the fixture's ctx and must be destroyed
// with it.
struct SyntaxCase {
  const char* text;
  int ok;
  // The expected Dump text: one entry per item, joined by bars. A cubic takes three C entries, and
  // Z shows the point it returns to.
  const char* items;
  int fill_rule;  // -1: not checked
  const char* why;
};

// Worked values: a Q from 0 to 3 with control 1 gives the cubic controls 0 + 2/3 * (1 - 0) =
// 0.666667 and 3 + 2/3 * (1 - 3) = 1.66667. A reflected S control is twice the last point minus
// the previous second control, so after C 1 1 2 2 3 3 it is 2 * 3 - 2 = 4. Rows with ok = 0 still
// list the items appended before the error.
const SyntaxCase kSyntax[] = {
    {"M 10 10 L 20 10 20 20 Z", 1, "M 10 10|L 20 10|L 20 20|Z 10 10", -1,
     "a repeated L takes the next pair; Z closes at the figure start"},
    {"M 10 10 20 20", 0, "M 10 10", -1, "a move takes exactly one point"},
    {"F1 M 0 0 L 5 5", 1, "M 0 0|L 5 5", 1, "F1 selects NonZero"},
    {"F2", 0, "", -1, "F takes only 0 or 1"},
    {"F 0.0 M 0 0", 1, "M 0 0", 0, "F 0.0 is EvenOdd"},
    {"M 0 0 H 0", 1, "M 0 0|L 0 0", -1, "right after M, H draws even to the same x"},
    {"M 0 0 L 5 0 H 5", 1, "M 0 0|L 5 0", -1, "H to the current x adds nothing while drawing"},
    {"M 0 0 V 5 V 5", 1, "M 0 0|L 0 5", -1, "the second V to the same y adds nothing"},
    {"M 0 0 C 1 1 2 2 3 3 S 5 5 6 6", 1, "M 0 0|C 1 1|C 2 2|C 3 3|C 4 4|C 5 5|C 6 6", -1,
     "S after C reflects the second control point"},
    {"M 0 0 Q 1 1 3 3 S 5 5 6 6", 1,
     "M 0 0|C 0.666667 0.666667|C 1.66667 1.66667|C 3 3|C 3 3|C 5 5|C 6 6", -1,
     "Q becomes a cubic; S after Q starts at the last point"},
    {"M 0 0 S 1 1 2 2 3 3 4 4", 1, "M 0 0|C 0 0|C 1 1|C 2 2|C 3 3|C 3 3|C 4 4", -1,
     "a repeated S reflects the previous S"},
    {"M 0 0 c 1 1 2 2 3 3 s 2 2 3 3", 1, "M 0 0|C 1 1|C 2 2|C 3 3|C 4 4|C 5 5|C 6 6", -1,
     "s after c reflects; offsets from the last point"},
    {"M 0 0 L 1 1 S 2 2 3 3", 1, "M 0 0|L 1 1|C 1 1|C 2 2|C 3 3", -1,
     "S after L starts at the last point"},
    {"m 5 5", 1, "M 5 5", -1, "m on an empty path is absolute"},
    {"M 1 1 m 2 2", 1, "M 3 3", -1, "a move after a move replaces it"},
    {"l 5 5", 0, "", -1, "a segment needs a current point"},
    {"M 1 1 l 2 3 h 4 v 5", 1, "M 1 1|L 3 4|L 7 4|L 7 9", -1, "relative lines"},
    {"M 1 1 c 1 0 2 0 3 3", 1, "M 1 1|C 2 1|C 3 1|C 4 4", -1,
     "all three points relative to the same last point"},
    {"M 1 1 c 0 0 0 0 0 0", 1, "M 1 1|L 1 1", -1, "an all-zero c is a zero-length line"},
    {"M 1 1 q 0 0 0 0", 1, "M 1 1|L 1 1", -1, "an all-zero q is a zero-length line"},
    {"M 0 0 q 3 0 3 3", 1, "M 0 0|C 2 0|C 3 1|C 3 3", -1, "relative quadratic"},
    {"M 0 0 L 10 0 Z Z", 0, "M 0 0|L 10 0|Z 0 0", -1, "a second close in a row fails"},
    {"M 0 0 L 10 0 Z l 0 5", 1, "M 0 0|L 10 0|Z 0 0|M 0 0|L 0 5", -1,
     "after Z a relative segment starts at the figure start with an implied move"},
    {"M0,0L10,0,10,10z", 1, "M 0 0|L 10 0|L 10 10|Z 0 0", -1, "commas and no blanks"},
    {"M 0 0\tL\r\n1 1\n", 1, "M 0 0|L 1 1", -1, "tab, CR and LF separate"},
    {"", 1, "", -1, "an empty text is an empty geometry"},
    {"   ", 0, "", -1, "separators only fail"},
    {"M 0 0 L 1 1   ", 1, "M 0 0|L 1 1", -1, "trailing separators after a command"},
    {"M 0 0 Z   ", 1, "M 0 0|Z 0 0", -1, "trailing separators after Z"},
    {"M 0 0 T 1 1", 0, "M 0 0", -1, "T is not a command"},
    {"M 0 0 f", 0, "M 0 0", -1, "f is not a command"},
    {"1 2", 0, "", -1, "a number where a command belongs"},
    {"M 0 0 L 1", 0, "M 0 0", -1, "the text ends inside the numbers"},
    {"M 0 0 L 1 1.2.3", 0, "M 0 0", -1, "a malformed number fails the parse"},
    {"M 0 0 L -1e2 +2.5", 1, "M 0 0|L -100 2.5", -1, "signs and exponents"},
    {"Z", 0, "", -1, "close without a figure"},
    {"M 0 0 A 10 10 0 0 0 0 0", 1, "M 0 0|L 0 0", -1,
     "an arc to the current point is a zero-length line"},
    {"M 0 0 a 10 10 0 0 0 0 0", 1, "M 0 0|L 0 0", -1, "a relative arc of zero offset too"},
    {"M 0 0 A 10 10 0 0", 0, "M 0 0", -1, "the text ends at the flags"},
    {"M 0 0 A 0 10 0 0 0 5 5", 1, "M 0 0|L 5 5", -1, "a zero radius is a line"},
};

class GeometryPathSyntaxTest : public geomtest::GeometryTest {};

TEST_F(GeometryPathSyntaxTest, CommandTable) {
  for (const SyntaxCase& c : kSyntax) {
    GeometryObject* g = CreatePathGeometry(ctx);
    // Stops here on null, because the next statement reads g->Ops.
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Ops->ParseAbbreviatedGeometry(c.text, g, ctx), c.ok) << c.text << ": " << c.why;
    // Checked for failing rows too: a failed parse keeps the commands completed before the error
    // and adds nothing for the broken one.
    EXPECT_EQ(Dump(g), c.items) << c.text << ": " << c.why;
    if (c.fill_rule >= 0) {
      EXPECT_EQ(g->FillRule, uint32_t(c.fill_rule)) << c.why;
    }
    DestroyGeometry(g, ctx);
  }
}

TEST_F(GeometryPathSyntaxTest, NullTextSucceeds) {
  GeometryObject* g = CreatePathGeometry(ctx);
  // Null text counts as empty text, not as an error: the result is 1 and no item is appended.
  EXPECT_EQ(ParseAbbreviatedGeometry(nullptr, g, ctx), 1);
  EXPECT_EQ(g->Ops->GetPathItemCount(g), 0u);
  DestroyGeometry(g, ctx);
}

// On an element geometry a segment after a close gets no implied move.
TEST_F(GeometryPathSyntaxTest, ElementVariantAddsNoImpliedMove) {
  // CreatePageGeometry supplies the variant under test. The same text on a path geometry, as in
  // the table above, gives one item more: M 0 0 before L 0 5.
  GeometryObject* g = CreatePageGeometry(0, 0, 256, 256, ctx);
  EXPECT_EQ(g->Ops->ParseAbbreviatedGeometry("M 0 0 L 10 0 Z l 0 5", g, ctx), 1);
  EXPECT_EQ(Dump(g), "M 0 0|L 10 0|Z 0 0|L 0 5");
  DestroyGeometry(g, ctx);
}

// The transform maps every point; relative offsets and reflections use its
// linear part on device coordinates, so they agree with the absolute forms.
TEST_F(GeometryPathSyntaxTest, RelativeAndAbsoluteAgreeUnderATransform) {
  // Unequal scales, shear and a translation together expose an offset mapped wrongly. For M 1 2 l
  // 3 4 the start maps to x = 2 - 0.5 + 100 = 101.5 and the offset to 6 - 1 = 5, giving 106.5, the
  // same as mapping 4 6 directly. Adding the translation to the offset as well would be off by
  // 100.
  const AffineMatrix m = {2.0f, 0.5f, -0.25f, 3.0f, 100.0f, 50.0f};
  struct Pair {
    const char* absolute;
    const char* relative;
  } pairs[] = {
      {"M 1 2 L 4 6 L 4 10", "M 1 2 l 3 4 l 0 4"},
      {"M 1 2 C 2 2 3 3 4 4", "M 1 2 c 1 0 2 1 3 2"},
      {"M 1 2 Q 3 2 4 4", "M 1 2 q 2 0 3 2"},
      {"M 1 1 C 1 2 3 3 4 4 S 6 6 7 7", "M 1 1 C 1 2 3 3 4 4 s 2 2 3 3"},
      {"M 2 2 M 5 5 L 6 6", "M 2 2 m 3 3 l 1 1"},
  };
  for (const Pair& p : pairs) {
    GeometryObject* a = CreatePathGeometry(ctx);
    GeometryObject* b = CreatePathGeometry(ctx);
    // Must be set before parsing, because the points are mapped as they are appended and the
    // stored items are already in device coordinates.
    a->Transform = m;
    b->Transform = m;
    ASSERT_EQ(ParseAbbreviatedGeometry(p.absolute, a, ctx), 1);
    ASSERT_EQ(ParseAbbreviatedGeometry(p.relative, b, ctx), 1);
    // Equal counts are required before the loop, which reads both items at each index without a
    // null check.
    ASSERT_EQ(a->Ops->GetPathItemCount(a), b->Ops->GetPathItemCount(b)) << p.relative;
    for (uint32_t i = 0; i < a->Ops->GetPathItemCount(a); ++i) {
      const PathItem* x = a->Ops->GetPathItemAt(i, a);
      const PathItem* y = b->Ops->GetPathItemAt(i, b);
      EXPECT_EQ(x->kind, y->kind) << p.relative << " item " << i;
      // A tolerance is needed because adding a mapped offset to a mapped point can round
      // differently from mapping the sum.
      EXPECT_NEAR(x->x, y->x, 1e-4) << p.relative << " item " << i;
      EXPECT_NEAR(x->y, y->y, 1e-4) << p.relative << " item " << i;
    }
    DestroyGeometry(a, ctx);
    DestroyGeometry(b, ctx);
  }
}

TEST_F(GeometryPathSyntaxTest, ArcFlagsAreSingleCharacters) {
  // All three mean rotation 0, flags 1 and 0, end point 20 0. In the second form "10" must be read
  // as two flags; read as one number it would shift the end point.
  const char* forms[] = {"M 0 0 A 10 10 0 1 0 20 0", "M 0 0 A 10 10 0 10 20 0",
                         "M 0 0 A 10 10 0 1,0 20 0"};
  std::string first;
  for (const char* text : forms) {
    GeometryObject* g = CreatePathGeometry(ctx);
    ASSERT_EQ(ParseAbbreviatedGeometry(text, g, ctx), 1) << text;
    std::string d = Dump(g);
    // An arc that degraded to a line would leave two items, M and L. More than three means the
    // move plus at least one whole cubic.
    EXPECT_GT(g->Ops->GetPathItemCount(g), 3u) << text;
    if (first.empty()) first = d;
    EXPECT_EQ(d, first) << text;
    DestroyGeometry(g, ctx);
  }
}

// Repetition of a relative arc and a relative line stays exact: each arc ends
// exactly at its end point, so the commands after it do not drift.
TEST_F(GeometryPathSyntaxTest, RelativeArcsDoNotDrift) {
  GeometryObject* g = CreatePathGeometry(ctx);
  // One letter covers three arcs of offset 10 0, so the current point goes 0, 10, 20, 30. The line
  // by 0 5 must then end at exactly 30 5, hence the comparisons without tolerance.
  ASSERT_EQ(ParseAbbreviatedGeometry("M 0 0 a 5 5 0 0 1 10 0 5 5 0 0 1 10 0 5 5 0 1 1 10 0 l 0 5", g, ctx), 1);
  const PathItem* last = g->Ops->GetLastPathItem(g);
  EXPECT_EQ(last->kind, PATH_LINE);
  EXPECT_EQ(last->x, 30.0f);
  EXPECT_EQ(last->y, 5.0f);
  DestroyGeometry(g, ctx);
}

// Huge numbers become infinities; the parse neither crashes nor hangs and the
// arcs degrade to lines.
TEST_F(GeometryPathSyntaxTest, HugeNumbersStayBounded) {
  // 1e39 is beyond the largest float, about 3.4e38. Overflow is not a syntax error, so each text
  // must still parse with result 1.
  const char* texts[] = {
      "M 0 0 L 1e39 1e39 A 1e39 1e39 1e39 1 1 5 5 Z",
      "M 1e39 0 A 10 10 0 0 0 5 5",
      "M 0 0 A 1e39 5 0 0 0 5 5",
      "M 0 0 A 5 5 1e39 0 0 5 5",
      "M 0 0 C 1e39 -1e39 1e39 1e39 5 5",
      "M -1e39 -1e39 a 1 1 0 1 1 1e39 1e39",
  };
  for (const char* t : texts) {
    GeometryObject* g = CreatePathGeometry(ctx);
    EXPECT_EQ(ParseAbbreviatedGeometry(t, g, ctx), 1) << t;
    // A generous cap that catches an arc split into a runaway number of pieces.
    EXPECT_LE(g->Ops->GetPathItemCount(g), 32u) << t;
    DestroyGeometry(g, ctx);
  }
}

TEST_F(GeometryPathSyntaxTest, EveryAllocationFailureIsCleanAndItemsStay) {
  // 681 items fill the first chunk; the parse then needs a second chunk.
  std::string text = "M 0 0";
  // One move and 700 lines make 701 items, so 20 of them fall into the second chunk.
  for (int i = 1; i <= 700; ++i) text += " L " + std::to_string(i) + " 0";
  const uint64_t baseline = testhost::Ledger().outstanding_blocks;
  for (uint64_t k = 1;; ++k) {
    // FailAttempt takes an absolute attempt number, so k is added to the attempts made so far.
    testhost::FailAttempt(testhost::Ledger().attempts + k);
    GeometryObject* g = CreatePathGeometry(ctx);
    int ok = g && ParseAbbreviatedGeometry(text.c_str(), g, ctx);
    // Read before the geometry is destroyed; a failed constructor counts as 0 items.
    uint32_t count = g ? g->Ops->GetPathItemCount(g) : 0;
    testhost::FailAttempt(0);
    // Also reached with g null when the constructor itself failed.
    DestroyGeometry(g, ctx);
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, baseline);
    if (ok) {
      EXPECT_EQ(count, 701u);
      EXPECT_GE(k, 6u) << "geometry, store, cursor and two chunks";
      break;
    }
    // A failure in the constructor or at the first chunk leaves 0 items; a failure at the second
    // chunk leaves the 681 already stored.
    EXPECT_TRUE(count == 0 || count == 681u) << k;
    // Ends the otherwise unbounded loop if the parse never succeeds.
    ASSERT_LT(k, 10u);
  }
}

}  // namespace
