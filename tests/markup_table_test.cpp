// Every element id has a start, attribute and end handler.
#include <gtest/gtest.h>

#include "markup/markup.h"

TEST(ElementHandlerTable, EveryEntryIsSet) {
  for (const ElementHandlers& h : kElementHandlerTable.Elements) {
    EXPECT_NE(h.Start, nullptr);
    EXPECT_NE(h.ReadAttribute, nullptr);
    EXPECT_NE(h.End, nullptr);
  }
  EXPECT_NE(kElementHandlerTable.CurrentResourceDictionary, nullptr);
}
