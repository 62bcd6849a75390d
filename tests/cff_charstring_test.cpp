// The charstring interpreter: operator families, the width rule, subroutine
// bias and limits, stack limits, the work budget and the random operator.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cff_builder.h"
#include "fonts/cff/cff_internal.h"

namespace {

using cffbuild::Bytes;
using cffbuild::Code;

// A font with `locals` local subroutines (subroutine i pushes i and
// returns) and the given global subroutines; charstrings run with K = 1.
struct Machine {
  // Kept as a member so that the bytes handed to InitCffFontRecord live as long as rec does.
  Bytes table;
  CffFontRecord rec;
  std::unique_ptr<CharstringState> s = std::make_unique<CharstringState>();
  std::vector<PathElement> elements = std::vector<PathElement>(kMaxPathElements);

  // The lone glyph is just endchar, because the tests pass their own charstrings to Run and need
  // the font only for its subroutines and widths. Default 500 and nominal 300 differ so that a
  // test can tell the cases apart: no width operand gives 500, an operand w gives 300 + w.
  explicit Machine(int locals = 4, std::vector<Bytes> globals = {}, int charstring_type = 2) {
    cffbuild::Font f;
    f.charstrings = {Code().Op(14).b};
    for (int i = 0; i < locals; ++i) f.top.local_subrs.push_back(Code().N(i).Op(11).b);
    f.global_subrs = std::move(globals);
    f.top.default_width = 500;
    f.top.nominal_width = 300;
    f.charstring_type = charstring_type;
    table = f.Build();
    InitCffFontRecord(&rec, table.data(), uint32_t(table.size()));
    EXPECT_TRUE(OpenCffFont(&rec));
    SetCffDictDefaults(&rec.values);
    EXPECT_GT(LoadCffFont(&rec, &rec.values), 0);
  }
  // Returns the final status and leaves the state in place, so Top, Path and the counters describe
  // the latest run until the next call.
  int32_t Run(const Bytes& cs) {
    // Clears the stack, path count, stems and registers of the run before, which lets one Machine
    // serve many cases.
    std::memset(s.get(), 0, sizeof *s);
    s->font = &rec;
    s->elements = elements.data();
    // With k[0] and k[3] at 1 and the rest 0, path coordinates equal charstring units and the
    // expected strings can be worked out by hand.
    const float k[6] = {1, 0, 0, 1, 0, 0};
    std::memcpy(s->k, k, sizeof k);
    return RunCharstring(s.get(), cs.data(), uint32_t(cs.size()));
  }
  // The path as text: "M x y", "L x y", "C x y", "Z", "E".
  std::string Path() const {
    // Elements past elementCount may be left over from an earlier run, so the loop stops there. A
    // curve takes three elements, two control points and then the end point, and so prints three
    // "C" entries.
    std::string out;
    for (uint32_t i = 0; i < s->elementCount; ++i) {
      const PathElement& e = elements[i];
      const char* k = e.kind == PATH_MOVETO ? "M" : e.kind == PATH_LINETO ? "L"
                      : e.kind == PATH_CURVE  ? "C" : e.kind == PATH_CLOSE ? "Z" : "E";
      out += k;
      // Relies on the kinds that carry a point being numbered up to PATH_CURVE, with close and end
      // after it.
      if (e.kind <= PATH_CURVE) out += " " + std::to_string(e.x) + " " + std::to_string(e.y);
      out += ";";
    }
    return out;
  }
  // The -999 marks an empty stack, which the case of put with index 40 expects: both operands are
  // popped and nothing is pushed.
  float Top() const { return s->sp ? s->stack[s->sp - 1] : -999.0f; }
};

struct ArithCase {
  Bytes code;  // run, then the top of the stack is checked (no endchar)
  int32_t status;
  float top;
  const char* why;
};

// Puts all numbers before all operators, so a program that mixes them has to chain Code calls
// instead. Operators from 1200 up are the two-byte escapes: 1222 is 12 22, ifelse.
Bytes C(std::initializer_list<int> numbers, std::initializer_list<int> ops) {
  Code c;
  for (int n : numbers) c.N(n);
  for (int op : ops) c.Op(op);
  return c.b;
}

TEST(Charstring, ArithmeticAndStackOperators) {
  // Operands are listed bottom first. In the roll cases the last two are N and J: 3 1 turns 1 2 3
  // into 3 1 2, leaving 2 on top, while 3 -1 gives 2 3 1. For ifelse the last two are compared and
  // one of the first two stays.
  const ArithCase cases[] = {
      {C({1, 2, 3, 3}, {1222}), 0, 1, "ifelse: a <= b gives s1"},
      {C({1, 2, 4, 3}, {1222}), 0, 2, "ifelse: a > b gives s2"},
      {C({0}, {1205}), 0, 1, "not 0"},
      {C({2}, {1205}), 0, 0, "not 2"},
      {C({3, 0}, {1203}), 0, 0, "and"},
      {C({3, 0}, {1204}), 0, 1, "or"},
      {C({7, 0}, {1212}), 0, 7, "div by 0 gives a"},
      {C({7, 2}, {1212}), 0, 3.5f, "div"},
      {C({-4}, {1209}), 0, 4, "abs"},
      {C({5, 3}, {1211}), 0, 2, "sub"},
      {C({5, 3}, {1224}), 0, 15, "mul"},
      {C({9}, {1226}), 0, 3, "sqrt"},
      {C({4}, {1214}), 0, -4, "neg"},
      {C({4, 4}, {1215}), 0, 1, "eq"},
      {C({1, 2}, {1228}), 0, 1, "exch"},
      {C({6}, {1227}), 0, 6, "dup"},
      {C({1, 2}, {1218}), 0, 1, "drop"},
      {C({10, 20, 30, 1}, {1229}), 0, 20, "index 1"},
      {C({10, 20, 30, -3}, {1229}), 0, 30, "a negative index counts as 0"},
      {C({10, 20, 5}, {1229}), CS_UNDERFLOW, 0, "index beyond the stack"},
      {C({1, 2, 3, 3, 1}, {1230}), 0, 2, "roll 3 1: the top moves down"},
      {C({1, 2, 3, 3, -1}, {1230}), 0, 1, "roll 3 -1"},
      {C({1, 2, 3, 0, 1}, {1230}), 0, 3, "roll with N < 1 does nothing"},
      {C({1, 2, 9, 1}, {1230}), CS_UNDERFLOW, 0, "roll of more than the stack"},
      {Code().N(42).N(3).Op(1220).N(3).Op(1221).b, 0, 42, "put then get"},
      {C({42, 40}, {1220}), 0, -999, "put outside 0-31 does nothing"},
      {C({}, {1210}), CS_UNDERFLOW, 0, "add on an empty stack"},
  };
  Machine m;
  for (const ArithCase& c : cases) {
    Bytes code = c.code;
    code.push_back(11);  // return: ends the run with -9 unless an error came first
    int32_t status = m.Run(code);
    // After an error the stack holds no result, so top is not looked at in these cases.
    if (c.status != 0) {
      EXPECT_EQ(status, c.status) << c.why;
      continue;
    }
    EXPECT_EQ(status, CS_BAD_RETURN) << c.why;
    EXPECT_FLOAT_EQ(m.Top(), c.top) << c.why;
  }
}

TEST(Charstring, WidthRuleAndPathShape) {
  Machine m;
  struct Case {
    Bytes code;
    float width;
    const char* path;
    const char* why;
  };
  // An operand beyond what the first stack-clearing operator takes is the width: rmoveto uses two,
  // so 7 10 20 gives 300 + 7 = 307, and hstem uses pairs, so 5 is left over from 5 10 20. Path
  // operands are relative: hflex 10 20 20 30 40 50 50 moves x through 10, 30, 60, 100, 150, 200,
  // while y rises to 20 and returns to 0.
  const Case cases[] = {
      {C({7, 10, 20}, {21, 14}), 307, "M 10 20;Z;E;", "rmoveto with three operands: width"},
      {C({10, 20}, {21, 14}), 500, "M 10 20;Z;E;", "rmoveto with two: default width"},
      {C({40}, {14}), 340, "Z;E;", "endchar with one operand"},
      {C({5, 10, 20}, {1, 14}), 305, "Z;E;", "hstem with an odd count"},
      {C({10, 20}, {21}), 500, "M 10 20;Z;E;", "the end of the charstring acts as endchar"},
      {Code().N(0).N(0).Op(21).N(10).N(0).Op(5).N(0).N(10).Op(21).N(5).Op(6).Op(14).b, 500,
       "M 0 0;L 10 0;Z;M 10 10;L 15 10;Z;E;", "a second moveto closes the first contour"},
      {Code().N(0).N(0).Op(21).N(1).N(2).N(3).N(4).Op(6).Op(14).b, 500,
       "M 0 0;L 1 0;L 1 2;L 4 2;L 4 6;Z;E;", "hlineto alternates from horizontal"},
      {Code().N(0).N(0).Op(21).N(1).N(2).N(3).N(4).N(5).Op(30).Op(14).b, 500,
       "M 0 0;C 0 1;C 2 4;C 6 9;Z;E;", "vhcurveto: the last curve ends with dx, then the final df"},
      {Code().N(0).N(0).Op(21).N(1).N(2).N(3).N(4).N(5).Op(27).Op(14).b, 500,
       "M 0 0;C 2 1;C 5 5;C 10 5;Z;E;", "hhcurveto with a leading dy"},
      {Code().N(0).N(0).Op(21).N(1).N(2).N(3).N(4).N(5).N(6).N(7).N(8).Op(24).Op(14).b, 500,
       "M 0 0;C 1 2;C 4 6;C 9 12;L 16 20;Z;E;", "rcurveline"},
      {Code().N(0).N(0).Op(21).N(10).N(20).N(20).N(30).N(40).N(50).N(50).Op(1234).Op(14).b, 500,
       "M 0 0;C 10 0;C 30 20;C 60 20;C 100 20;C 150 0;C 200 0;Z;E;", "hflex draws two curves"},
      {Code().N(0).N(0).Op(21).N(10).N(0).N(10).N(0).N(10).N(0).N(10).N(0).N(10).N(0).N(10).N(0).N(50).Op(1235).Op(14).b,
       500, "M 0 0;L 60 0;Z;E;", "a flat flex becomes a line"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m.Run(c.code), CS_DONE) << c.why;
    EXPECT_FLOAT_EQ(m.s->width, c.width) << c.why;
    EXPECT_EQ(m.Path(), c.path) << c.why;
  }
}

TEST(Charstring, SubroutinesBiasAndLimits) {
  {
    Machine m(100);  // bias 107
    // The operand is the index minus the bias, so -107 calls subroutine 0 and -107 + 99 calls the
    // last of the 100. The return that follows the call has no caller, hence CS_BAD_RETURN, and
    // the pushed number stays readable through Top.
    EXPECT_EQ(m.Run(C({-107}, {10, 11})), CS_BAD_RETURN);
    EXPECT_EQ(m.Top(), 0) << "subroutine 0 ran";
    EXPECT_EQ(m.Run(C({-107 + 99}, {10, 11})), CS_BAD_RETURN);
    EXPECT_EQ(m.Top(), 99);
    EXPECT_EQ(m.Run(C({-108}, {10})), CS_DONE) << "a negative biased index ends the run";
    // callsubr pops the 5, and 5 + 107 = 112 lies past the 100 subroutines. The return after it is
    // not reached, or the status would be CS_BAD_RETURN.
    EXPECT_EQ(m.Run(C({-7, 5}, {10, 11})), CS_DONE) << "a missing local subroutine ends the run";
  }
  {
    // 1240 is the smallest count that takes the bias 1131; up to 1239 it is 107.
    Machine m(1240);  // bias 1131
    EXPECT_EQ(m.Run(Code().N(-1131).Op(10).Op(11).b), CS_BAD_RETURN);
    EXPECT_EQ(m.Top(), 0);
  }
  {
    Machine m(3, {}, 1);  // CharstringType 1: no bias
    EXPECT_EQ(m.Run(C({2}, {10, 11})), CS_BAD_RETURN);
    EXPECT_EQ(m.Top(), 2);
  }
  {
    // A global subroutine that calls itself: 19 nested calls are allowed, the
    // 20th frame fails.
    Machine m(0, {Code().N(-107).Op(29).b});
    EXPECT_EQ(m.Run(C({-107}, {29})), CS_TOO_DEEP);
    Machine missing(0, {});
    // Unlike a missing local subroutine, this one lets the caller go on: the return is reached and
    // the 5 is still on the stack.
    EXPECT_EQ(missing.Run(C({5, -107}, {29, 11})), CS_BAD_RETURN) << "a missing global runs empty";
    EXPECT_EQ(missing.Top(), 5);
  }
  {
    // Fan-out: each level calls the next twice, 18 levels deep (2^18 calls).
    std::vector<Bytes> g;
    // Subroutine i calls i + 1 twice, and 18 only returns. Subroutines 0 to 18 nest 19 calls deep,
    // just within the depth limit, so it is the amount of work that stops the run and not
    // CS_TOO_DEEP.
    for (int i = 0; i < 18; ++i) g.push_back(Code().N(i + 1 - 107).Op(29).N(i + 1 - 107).Op(29).Op(11).b);
    g.push_back(Code().Op(11).b);
    Machine m(0, g);
    EXPECT_EQ(m.Run(C({-107}, {29, 14})), CS_BUDGET);
  }
  {
    // endchar inside a subroutine: the charstring's remaining bytes still run.
    Machine m(0, {Code().Op(14).b});
    // The close and end elements appear once, after the line, so the inner endchar must not emit
    // them while the caller still has bytes to run.
    EXPECT_EQ(m.Run(Code().N(0).N(0).Op(21).N(-107).Op(29).N(5).N(5).Op(5).Op(14).b), CS_DONE);
    EXPECT_EQ(m.Path(), "M 0 0;L 5 5;Z;E;");
    EXPECT_EQ(m.Run(Code().N(0).N(0).Op(21).N(-107).Op(29).b), CS_DONE);
    EXPECT_EQ(m.Path(), "M 0 0;Z;E;") << "nothing after the call: the glyph ends";
  }
}

TEST(Charstring, StackLimitsMasksAndSeac) {
  Machine m;
  Code full;
  for (int i = 0; i < 100; ++i) full.N(1);
  // Copied before the 101st number goes in: 100 operands fit, one more overflows.
  Bytes hundred = full.b;
  full.N(1);
  EXPECT_EQ(m.Run(full.b), CS_OVERFLOW);
  hundred.push_back(14);
  EXPECT_NE(m.Run(hundred), CS_OVERFLOW);
  // endchar with four operands is the accented-character form, whose last two are the base and
  // accent codes. A code must fit 0 to 255, so 256 is refused and 65 is recorded.
  EXPECT_EQ(m.Run(C({1, 2, 3, 256}, {14})), CS_BAD_SEAC);
  EXPECT_EQ(m.Run(C({1, 2, 3, 65}, {14})), CS_DONE) << "seac records, does not compose";
  EXPECT_EQ(m.s->accentCode, 65u);
  EXPECT_EQ(m.Run(C({1}, {21})), CS_UNDERFLOW);
  EXPECT_EQ(m.Run(Code().Op(11).b), CS_BAD_RETURN);
  // 20 stems need three mask bytes; the byte after them is the next operator.
  Code mask;
  for (int i = 0; i < 20; ++i) mask.N(0).N(10);
  // 20 stems at one bit each round up to three bytes. Were only two skipped, 0xF0 would be decoded
  // as the number 240 - 139 = 101 and land among the moveto operands.
  mask.Op(1).Raw({19, 0xFF, 0xFF, 0xF0}).N(3).N(4).Op(21).Op(14);
  EXPECT_EQ(m.Run(mask.b), CS_DONE);
  EXPECT_EQ(m.Path(), "M 3 4;Z;E;");
  EXPECT_EQ(m.s->stemCount, 20u);
  EXPECT_EQ(m.s->hStemCount, 20u);
  // 120 stems: 15 mask bytes consumed, 13 kept.
  Code huge;
  // 40 stems are 80 operands, under the stack limit of 100, so 120 stems have to be spread over
  // three operators, each of which clears the stack.
  for (int op : {1, 18, 3}) {
    for (int i = 0; i < 40; ++i) huge.N(0).N(10);
    huge.Op(op);
  }
  huge.Op(19);
  for (int i = 0; i < 15; ++i) huge.Raw({0xAA});
  huge.N(3).N(4).Op(21).Op(14);
  EXPECT_EQ(m.Run(huge.b), CS_DONE);
  EXPECT_EQ(m.Path(), "M 3 4;Z;E;");
  // Operators 1 and 18 declare 80 horizontal stems, but the count stops at 32.
  EXPECT_EQ(m.s->hStemCount, 32u);
  // Operands cut off by the end of the charstring: nothing is read past it.
  for (Bytes cut : {Bytes{28, 1}, Bytes{255, 0, 0}, Bytes{247}, Bytes{12}}) EXPECT_EQ(m.Run(cut), CS_DONE);
  // Registers: store and load outside 0-2 do nothing.
  EXPECT_EQ(m.Run(Code().N(7).N(0).Op(1220).N(3).N(0).N(0).N(1).Op(1208).N(3).N(0).N(1).Op(1213).N(0).Op(1221).Op(11).b),
            CS_BAD_RETURN);
  // Register 3 does not exist, so neither store nor load changes anything and transient 0 keeps
  // its 7.
  EXPECT_EQ(m.Top(), 7);
  EXPECT_EQ(m.Run(Code().N(7).N(0).Op(1220).N(1).N(2).N(0).N(1).Op(1208).N(1).N(5).N(3).Op(1213).N(7).Op(1221).Op(11).b),
            CS_BAD_RETURN);
  // The load fills transients 5, 6 and 7 from register items 0, 1 and 2, so the 7 stored at item 2
  // is read back from transient 7.
  EXPECT_EQ(m.Top(), 7) << "store to register 1 at 2, load 3 values back to transient 5";
}

TEST(Charstring, BlendUsesTheWeightVector) {
  cffbuild::Font f;
  f.charstrings = {Code().Op(14).b};
  // Two masters; the CDV program writes the weights (0.25, 0.75) into register 0.
  f.strings = {Bytes{}, Code().F(0.25).N(0).Op(1220).F(0.75).N(1).Op(1220).N(0).N(0).N(0).N(2).Op(1208).b};
  Code top;
  // In a dictionary 12 24 is not the charstring's mul. CFF has 391 standard strings, so id 392 is
  // the second entry of f.strings, the weight program; the leading 2 is the number of masters.
  top.N(2).N(0).N(0).N(391).N(392).Op(1224);
  f.top_extra = top.b;
  Bytes t = f.Build();
  CffFontRecord rec;
  InitCffFontRecord(&rec, t.data(), uint32_t(t.size()));
  ASSERT_TRUE(OpenCffFont(&rec));
  SetCffDictDefaults(&rec.values);
  ASSERT_GT(LoadCffFont(&rec, &rec.values), 0);
  auto s = std::make_unique<CharstringState>();
  std::vector<PathElement> el(kMaxPathElements);
  std::memset(s.get(), 0, sizeof *s);
  s->font = &rec;
  s->elements = el.data();
  s->k[0] = s->k[3] = 1;
  // Base values 100 and 200, deltas 40 and 80, count 2:
  // 100 * 0.25 + 140 * 0.75 = 130, 200 * 0.25 + 280 * 0.75 = 260.
  Bytes cs = C({100, 200, 40, 80, 2}, {16, 21, 14});
  // blend replaces its five operands with two results, which rmoveto then uses as dx and dy, so
  // the first path element shows both.
  EXPECT_EQ(RunCharstring(s.get(), cs.data(), uint32_t(cs.size())), CS_DONE);
  EXPECT_EQ(el[0].x, 130);
  EXPECT_EQ(el[0].y, 260);
  // Five values with two masters need ten operands below the count, and only two are there.
  Bytes over = C({1, 2, 5}, {16});
  EXPECT_EQ(RunCharstring(s.get(), over.data(), uint32_t(over.size())), CS_UNDERFLOW);
}

TEST(Charstring, TypeOneDecryptionSkipsLeadingBytes) {
  // Encrypt "4 leading bytes, 139 139 21 14" with the charstring key 4330.
  Bytes plain = {0, 0, 0, 0, 149, 149, 21, 14};
  Bytes enc;
  // The key state is 16 bits wide and takes in each cipher byte, so a reader has to run the four
  // leading bytes through the cipher too before dropping them. Byte 149 decodes to 149 - 139 = 10,
  // which gives the moveto 10 10.
  uint16_t r = 4330;
  for (uint8_t p : plain) {
    uint8_t c = uint8_t(p ^ (r >> 8));
    // The unsigned constants matter: the product can pass the range of a signed int. The cast then
    // keeps the low 16 bits.
    r = uint16_t((c + r) * 52845u + 22719u);
    enc.push_back(c);
  }
  Machine m;
  std::memset(m.s.get(), 0, sizeof *m.s);
  m.s->font = &m.rec;
  m.s->elements = m.elements.data();
  m.s->k[0] = m.s->k[3] = 1;
  // This test calls InterpretCharstring directly rather than through RunCharstring, so it sets up
  // the starting state by hand and attaches the source first.
  m.s->status = CS_RUNNING;
  m.s->firstClear = 1;
  SetCharstringSource(m.s.get(), enc.data(), uint32_t(enc.size()), FRAME_CHARSTRING, 1, 4);
  InterpretCharstring(m.s.get());
  EXPECT_EQ(m.s->status, CS_DONE);
  EXPECT_EQ(m.Path(), "M 10 10;Z;E;");
}

TEST(CharstringRandom, SequenceFromTheStartStateSharedByThreads) {
  // The test's own 64-bit computation of the step.
  auto step = [](int64_t state) -> int64_t {
    if (state == 0) state = 1280968504;
    // Keeps the low 32 bits as a signed number, so a state can be negative, and % keeps that sign.
    // From 953304 the product 16022180328 becomes -1157688856; its low 16 bits are 4584, so the
    // first value is 4584 / 65536, about 0.0699.
    int64_t product = int64_t(int32_t(uint32_t(uint64_t(state) * 16807u)));
    return product % 2147483647;
  };
  std::vector<float> expected;
  int64_t st = 953304;
  while (expected.size() < 2000) {
    st = int64_t(int32_t(uint32_t(step(st))));
    int32_t low = int16_t(uint16_t(uint64_t(st) & 0xFFFF));
    // low is at most 32768 in size, which bounds v at 0.5. It is held in 32 bits, so negating
    // -32768 does not overflow.
    float v = float(low < 0 ? -low : low) / 65536.0f;
    // A zero is dropped but the state has still moved on, so the generator must draw again instead
    // of returning 0.
    if (v != 0) expected.push_back(v);
  }
  // The generator's state outlives a single test, so without this the sequence would depend on
  // which tests drew from it before.
  ResetCharstringRandomForTest();
  for (size_t i = 0; i < 1000; ++i) {
    float v = NextCharstringRandom();
    // Exact comparison works here, as a 16-bit integer divided by a power of two has no rounding
    // in a float.
    ASSERT_EQ(v, expected[i]) << i;
    ASSERT_GT(v, 0.0f);
    ASSERT_LE(v, 0.5f);
  }
  // Two threads drawing 500 each take the next 1000 values between them.
  std::vector<float> a(500), b(500);
  std::thread t1([&] { for (float& v : a) v = NextCharstringRandom(); });
  std::thread t2([&] { for (float& v : b) v = NextCharstringRandom(); });
  t1.join();
  t2.join();
  std::vector<float> got = a;
  got.insert(got.end(), b.begin(), b.end());
  std::vector<float> want(expected.begin() + 1000, expected.begin() + 2000);
  // How the threads interleave is not fixed, so only the sorted values are compared. A draw handed
  // out twice or lost would make the two lists differ.
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  // The operator: two glyphs of one run get different values.
  ResetCharstringRandomForTest();
  Machine m;
  Bytes r = Code().Op(1223).Op(11).b;
  m.Run(r);
  float first = m.Top();
  // Run clears the whole CharstringState, so the second value can differ only because the
  // generator keeps its state outside it.
  m.Run(r);
  EXPECT_EQ(first, expected[0]);
  EXPECT_NE(m.Top(), first);
}

}  // namespace
