// Remote resource dictionaries fed in place of their ResourceDictionary.
#include "remote_dictionary.h"

#include <cstring>
#include <string>
#include <vector>

namespace xpshost {
namespace {

struct Feed {
  const MarkupSink* target;
  const Package* package;
  std::string page_part;
  std::string dictionary_part;  // inside a remote dictionary: its part
  int depth = 0;                // inside a remote dictionary: depth below its root
  RemoteDictionaryCache* cache = nullptr;
  uint64_t* remote_bytes = nullptr;  // fed from remote dictionaries on this page
  RemoteDictionaryCache::Entry* recording = nullptr;  // inside: where its events go
  bool in_glyphs = false;  // inside: the last element started is a Glyphs
  MarkupPosition position = {};  // inside: of the event being recorded
};

// Inside a remote dictionary every event is recorded instead of fed; the
// recording is fed once the part has parsed.
int Forward(Feed* f, int kind, const char* name, const char* value) {
  if (f->recording) {
    auto& events = f->recording->events;
    size_t length = value ? std::strlen(value) : 0;
    // A Glyphs UnicodeString arrives as NUL-terminated UTF-16: kept whole,
    // with its terminating unit.
    if (kind == 1 && f->in_glyphs && std::strcmp(name, "UnicodeString") == 0) {
      length = 0;
      while (value[length] || value[length + 1]) length += 2;
      length += 2;
    }
    events.push_back({kind, name, value ? std::string(value, length) : std::string(),
                      f->position.line, f->position.column});
    f->recording->bytes += std::strlen(name) + length + 1;
    return 1;
  }
  const MarkupSink* t = f->target;
  if (kind == 0) return t->start(t->user, name);
  if (kind == 1) return t->attribute(t->user, name, value);
  return t->end(t->user, name);
}

// Relative URIs in a remote dictionary are relative to the dictionary part;
// in the page they would be read against the page, so they are made
// absolute. '%', blanks and '}' of the decoded name are escaped again, since
// the loaders decode what they are given and the library cuts at blanks.
std::string AbsoluteUri(const std::string& base, const std::string& uri) {
  std::string part, error;
  if (uri.empty() || uri[0] == '/' || !ResolvePartUri(base, uri, &part, &error)) return uri;
  std::string escaped;
  for (char c : part) {
    if (c == '%') escaped += "%25";
    else if (c == ' ') escaped += "%20";
    else if (c == '}') escaped += "%7D";
    else escaped.push_back(c);
  }
  size_t fragment = uri.find('#');
  if (fragment != std::string::npos) escaped += uri.substr(fragment);
  return escaped;
}

// Replaces the blank-delimited token at or after position at (ending at a
// blank or '}'); returns the position after the new token.
size_t RewriteToken(const std::string& base, std::string* text, size_t at) {
  while (at < text->size() && (*text)[at] == ' ') ++at;
  size_t end = at;
  while (end < text->size() && (*text)[end] != ' ' && (*text)[end] != '}') ++end;
  if (end == at) return at;
  std::string uri = AbsoluteUri(base, text->substr(at, end - at));
  text->replace(at, end - at, uri);
  return at + uri.size();
}

int Start(void* user, const char* name);
int Attribute(void* user, const char* name, const char* value);
int End(void* user, const char* name);
int Expand(void* user, const char* source, MarkupFailure* failure);

int Start(void* user, const char* name) {
  auto* f = static_cast<Feed*>(user);
  if (f->dictionary_part.empty()) return f->target->start(f->target->user, name);
  if (f->depth++ == 0) {  // the remote root stands in for the page's element
    if (f->recording) f->recording->root = name;
    return 1;
  }
  f->in_glyphs = IsGlyphsName(name);
  return Forward(f, 0, name, nullptr);
}

int Attribute(void* user, const char* name, const char* value) {
  auto* f = static_cast<Feed*>(user);
  if (f->dictionary_part.empty()) return f->target->attribute(f->target->user, name, value);
  if (f->depth == 1) {
    // The root's prefix declarations go to the page's ResourceDictionary, so
    // that the content's prefixes stay declared; its other attributes drop.
    if (std::strncmp(name, "xmlns:", 6) != 0) return 1;
    return Forward(f, 1, name, value);
  }
  // A Glyphs UnicodeString is UTF-16, no text to rewrite.
  if (f->in_glyphs && std::strcmp(name, "UnicodeString") == 0) return Forward(f, 1, name, value);
  std::string rewritten = MakeUrisAbsolute(f->dictionary_part, name, value);
  return Forward(f, 1, name, rewritten.c_str());
}

int End(void* user, const char* name) {
  auto* f = static_cast<Feed*>(user);
  if (f->dictionary_part.empty()) return f->target->end(f->target->user, name);
  if (--f->depth == 0) return 1;
  return Forward(f, 2, name, nullptr);
}

// Feeds a recorded dictionary to the target, within the page's budget.
int FeedRecorded(Feed* f, const std::string& part, const RemoteDictionaryCache::Entry& entry,
                 MarkupFailure* failure) {
  if (entry.bytes > kMaxRemoteDictionaryBytesPerPage - *f->remote_bytes) {
    failure->kind = MarkupFailure::kResource;
    failure->message = "remote resource dictionaries on this page exceed " +
                       std::to_string(kMaxRemoteDictionaryBytesPerPage >> 20) +
                       " MiB of markup at " + part;
    return 0;  // at the page's line of the reference
  }
  *f->remote_bytes += entry.bytes;
  const MarkupSink* t = f->target;
  // The element an attribute event belongs to: the start before it, or the
  // root's (whose declarations the page's element takes).
  auto element_of = [&](const RemoteDictionaryCache::Event* e) {
    while (e != entry.events.data() && e->kind != 0) --e;
    return e->kind == 0 ? e->name : entry.root;
  };
  for (const auto& e : entry.events) {
    const char* name = e.name.c_str();
    int ok = e.kind == 0   ? t->start(t->user, name)
             : e.kind == 1 ? t->attribute(t->user, name, e.value.c_str())
                           : t->end(t->user, name);
    if (!ok) {
      failure->kind = MarkupFailure::kRefused;
      failure->element = e.kind == 1 ? element_of(&e) : name;
      failure->attribute = e.kind == 1 ? name : "";
      failure->event = e.kind == 0 ? "start" : e.kind == 1 ? "attribute" : "end";
      failure->message = "the library refused an event of the remote resource dictionary";
      failure->part = part;
      failure->line = e.line;
      failure->column = e.column;
      return 0;
    }
  }
  return 1;
}

int Expand(void* user, const char* source, MarkupFailure* failure) {
  auto* f = static_cast<Feed*>(user);
  std::string part, error;
  std::vector<uint8_t> bytes;
  if (!ResolvePartUri(f->page_part, source, &part, &error) ||
      !f->package->ReadPart(part, &bytes, &error)) {
    failure->message = std::string("remote resource dictionary ") + source + ": " + error;
    return 0;
  }
  if (f->cache) {
    auto found = f->cache->parts.find(part);
    if (found != f->cache->parts.end()) return FeedRecorded(f, part, found->second, failure);
  }
  RemoteDictionaryCache::Entry entry;
  Feed inner{f->target, f->package, f->page_part, part, 0, nullptr, nullptr, &entry};
  // No expansion inside: a remote dictionary does not name another.
  MarkupSink sink{&inner, Start, Attribute, End, nullptr, &inner.position};
  MarkupFailure inner_failure;
  if (!FeedMarkup(bytes.data(), bytes.size(), sink, &inner_failure)) {
    *failure = inner_failure;
    failure->part = part;
    return 0;
  }
  if (!f->cache) return FeedRecorded(f, part, entry, failure);
  auto kept = f->cache->parts.emplace(part, std::move(entry)).first;
  return FeedRecorded(f, part, kept->second, failure);
}

}  // namespace

std::string MakeUrisAbsolute(const std::string& base, const char* name, const std::string& value) {
  std::string out = value;
  if (value.rfind("ContextColor ", 0) == 0) {
    RewriteToken(base, &out, 13);
  } else if (std::strcmp(name, "FontUri") == 0) {
    out = AbsoluteUri(base, value);
  } else if (std::strcmp(name, "ImageSource") == 0) {
    if (value.empty() || value[0] != '{') {
      out = AbsoluteUri(base, value);
    } else {
      size_t key = value.find("ColorConvertedBitmap");
      if (key != std::string::npos) {
        size_t at = RewriteToken(base, &out, key + 20);
        RewriteToken(base, &out, at);
      }
    }
  }
  return out;
}

bool FeedPageMarkup(const uint8_t* bytes, size_t size, const Package& package,
                    const std::string& page_part, const MarkupSink& target,
                    MarkupFailure* failure, RemoteDictionaryCache* cache) {
  uint64_t remote_bytes = 0;
  Feed feed{&target, &package, page_part, "", 0, cache, &remote_bytes, nullptr};
  MarkupSink sink{&feed, Start, Attribute, End, Expand};
  return FeedMarkup(bytes, size, sink, failure);
}

}  // namespace xpshost
