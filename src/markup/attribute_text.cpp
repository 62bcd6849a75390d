// The host copy of an attribute value that handlers keep past the event
// (pending Clip, Data and Figures texts).
#include <cstring>

#include "markup/markup.h"

char* CopyAttributeText(const char* value, ConversionContext* ctx) {
  const uint64_t length = std::strlen(value);
  char* copy = static_cast<char*>(HostAllocateChecked(length + 1, ctx));
  if (copy) std::memcpy(copy, value, length + 1);
  return copy;
}
