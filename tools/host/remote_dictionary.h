// Page markup with its remote resource dictionaries expanded: a
// ResourceDictionary with a Source attribute gets the content of the named
// dictionary part in its place, the events going to the same sink, so the
// library sees the resources as if they stood in the page. Relative URIs in
// that content are relative to the dictionary part and are made absolute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "markup_events.h"
#include "package.h"

namespace xpshost {

// Markup bytes (element names, attribute names and values) that the remote
// dictionaries of one page may feed between them; past it the page fails,
// naming the dictionary part.
inline constexpr uint64_t kMaxRemoteDictionaryBytesPerPage = uint64_t(64) << 20;

// Remote dictionary parts already parsed, each as the events it feeds (after
// the URI rewriting), so that a part referenced again, on this page or
// another of the same package, is not read and parsed again.
struct RemoteDictionaryCache {
  struct Event {
    int kind;  // 0 start, 1 attribute, 2 end
    std::string name, value;
    unsigned long line, column;  // in the dictionary part
  };
  struct Entry {
    std::string root;  // the root element's name (its attributes go to the page's element)
    std::vector<Event> events;
    uint64_t bytes = 0;
  };
  std::map<std::string, Entry> parts;
};

// cache may be null (every reference parsed afresh).
bool FeedPageMarkup(const uint8_t* bytes, size_t size, const Package& package,
                    const std::string& page_part, const MarkupSink& target,
                    MarkupFailure* failure, RemoteDictionaryCache* cache = nullptr);

// The URI rewriting of dictionary content (attribute name and value), with
// base the dictionary part.
std::string MakeUrisAbsolute(const std::string& base, const char* name, const std::string& value);

}  // namespace xpshost
