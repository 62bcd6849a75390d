// Shared fixture of the geometry tests: a conversion opened on the fake host,
// the ledger checked at the end, and a readable dump of a geometry's items.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "conversion_test.h"
#include "fake_host.h"
#include "geometry/geometry.h"

namespace geomtest {

class GeometryTest : public testhost::ConversionTest {
};

inline const char* KindLetter(uint16_t kind) {
  static const char* const kLetters[PATH_ITEM_KIND_COUNT] = {"M", "L", "C", "Z", "S", "B"};
  return kind < PATH_ITEM_KIND_COUNT ? kLetters[kind] : "?";
}

// "M 0 0|L 10 0|Z 0 0": every item in order, read through the iteration
// operations.
inline std::string Dump(GeometryObject* g) {
  std::string s;
  uint32_t n = g->Ops->GetPathItemCount(g);
  g->Ops->BeginPathIteration(g);
  for (uint32_t i = 0; i < n; ++i) {
    const PathItem* item = g->Ops->NextPathItem(g);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s%s %g %g", i ? "|" : "", KindLetter(item->kind), item->x,
                  item->y);
    s += buf;
  }
  return s;
}

}  // namespace geomtest
