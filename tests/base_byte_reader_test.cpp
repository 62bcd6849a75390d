/*
 * Checks ByteReader on eight known bytes: a read past the end yields zero or null, clears ok and
 * leaves nothing to read, while a slice or peek out of range does not disturb the reader it was
 * asked of.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "base/base.h"

namespace {

const uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};

TEST(ByteReader, ReadsBothByteOrdersAndFailsStickyAtTheEnd) {
  ByteReader r(kBytes, sizeof kBytes);
  EXPECT_EQ(r.U16BE(), 0x0102);
  EXPECT_EQ(r.U16LE(), 0x0403);
  EXPECT_EQ(r.U24BE(), 0x050607u);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.U16BE(), 0);  // one byte left
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.Left(), 0u);
  EXPECT_EQ(r.U8(), 0);  // stays failed
  EXPECT_FALSE(r.ok);
}

TEST(ByteReader, SlicesNeverReachPastTheSpan) {
  ByteReader r(kBytes, sizeof kBytes);
  // An empty slice is valid at offset 8 but not at 9. With SIZE_MAX, offset plus length wraps to
  // 0, so a bounds check on the plain sum would wrongly accept those two cases.
  struct Case {
    size_t offset, length;
    bool ok;
  } cases[] = {{0, 8, true}, {8, 0, true}, {7, 1, true}, {7, 2, false},
               {9, 0, false}, {1, SIZE_MAX, false}, {SIZE_MAX, 1, false}};
  for (const Case& c : cases) {
    ByteReader s = r.Slice(c.offset, c.length);
    EXPECT_EQ(bool(s.ok), c.ok) << c.offset << "+" << c.length;
    if (c.ok) EXPECT_EQ(s.Left(), c.length);
    else EXPECT_EQ(s.Left(), 0u);
  }
  EXPECT_TRUE(r.ok);  // slicing leaves the parent alone
  EXPECT_EQ(r.PeekU32BE(4), 0x05060708u);
  EXPECT_EQ(r.PeekU32BE(5), 0u);
  EXPECT_TRUE(r.ok);
}

TEST(ByteReader, SkipTakeAndVariableWidthReads) {
  ByteReader r(kBytes, sizeof kBytes);
  EXPECT_EQ(r.Skip(2), 1);
  EXPECT_EQ(r.UVarBE(3), 0x030405u);
  const uint8_t* t = r.Take(2);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[0], 0x06);
  // One byte is still left here, so it is the width of 0 itself that fails the reader.
  EXPECT_EQ(r.UVarBE(0), 0u);
  EXPECT_FALSE(r.ok);
  ByteReader empty(nullptr, 0);
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.Take(1), nullptr);
  EXPECT_FALSE(empty.ok);
}

}  // namespace
