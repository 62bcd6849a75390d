// Page markup with its remote resource dictionaries expanded: a
// ResourceDictionary with a Source attribute gets the content of the named
// dictionary part in its place, the events going to the same sink, so the
// library sees the resources as if they stood in the page. Relative URIs in
// that content are relative to the dictionary part and are made absolute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "markup_events.h"
#include "package.h"

namespace xpshost {

bool FeedPageMarkup(const uint8_t* bytes, size_t size, const Package& package,
                    const std::string& page_part, const MarkupSink& target,
                    MarkupFailure* failure);

// The URI rewriting of dictionary content (attribute name and value), with
// base the dictionary part.
std::string MakeUrisAbsolute(const std::string& base, const char* name, const std::string& value);

}  // namespace xpshost
