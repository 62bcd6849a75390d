// Inside markup/: the operations of the dispatch sets, shared by the files
// that build them. Other folders use markup.h.
#pragma once

#include "markup/markup.h"

// How the start of the element at a level was routed (ElementRouteStack), so
// that the end of the current element reaches the operations of its own
// vocabulary.
enum ElementRoute : uint8_t {
  ROUTE_XPS = 0,
  ROUTE_COMPATIBILITY = 1,
  ROUTE_SKIP = 2,
};

// The id and state stacks hold 128 levels; deeper nesting reuses the last.
inline uint32_t LevelOf(uint32_t depth) {
  return depth < kElementIdStackSize - 1 ? depth : kElementIdStackSize - 1;
}

inline void LowerElementDepth(ConversionContext* ctx) {
  if (ctx->ElementDepth) ctx->ElementDepth--;
}

// Normal set (dispatcher.cpp).
[[nodiscard]] int StartElement(const char* name, ConversionContext* ctx);
[[nodiscard]] int ReadAttribute(const char* name, const char* value, ConversionContext* ctx);
[[nodiscard]] int EndElement(const char* name, ConversionContext* ctx);
[[nodiscard]] int EndCurrentElement(ConversionContext* ctx);

// Resource-recording set (dispatcher.cpp).
[[nodiscard]] int StartResourceElement(const char* name, ConversionContext* ctx);
[[nodiscard]] int ReadResourceAttribute(const char* name, const char* value, ConversionContext* ctx);
[[nodiscard]] int EndResourceElement(const char* name, ConversionContext* ctx);
[[nodiscard]] int EndCurrentResourceElement(ConversionContext* ctx);

// Compatibility vocabulary (compatibility.cpp).
[[nodiscard]] int StartCompatibilityElement(const char* name, ConversionContext* ctx);
[[nodiscard]] int ReadCompatibilityAttribute(const char* name, const char* value, ConversionContext* ctx);
[[nodiscard]] int EndCompatibilityElement(const char* name, ConversionContext* ctx);
[[nodiscard]] int EndCurrentCompatibilityElement(ConversionContext* ctx);
