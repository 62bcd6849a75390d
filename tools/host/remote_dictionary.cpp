// Remote resource dictionaries fed in place of their ResourceDictionary.
#include "remote_dictionary.h"

#include <cstring>
#include <vector>

namespace xpshost {
namespace {

struct Feed {
  const MarkupSink* target;
  const Package* package;
  std::string page_part;
  std::string dictionary_part;  // inside a remote dictionary: its part
  int depth = 0;                // inside a remote dictionary: depth below its root
};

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
  if (f->depth++ == 0) return 1;  // the remote root stands in for the page's element
  return f->target->start(f->target->user, name);
}

int Attribute(void* user, const char* name, const char* value) {
  auto* f = static_cast<Feed*>(user);
  if (f->dictionary_part.empty()) return f->target->attribute(f->target->user, name, value);
  if (f->depth == 1) {
    // The root's prefix declarations go to the page's ResourceDictionary, so
    // that the content's prefixes stay declared; its other attributes drop.
    if (std::strncmp(name, "xmlns:", 6) != 0) return 1;
    return f->target->attribute(f->target->user, name, value);
  }
  std::string rewritten = MakeUrisAbsolute(f->dictionary_part, name, value);
  return f->target->attribute(f->target->user, name, rewritten.c_str());
}

int End(void* user, const char* name) {
  auto* f = static_cast<Feed*>(user);
  if (f->dictionary_part.empty()) return f->target->end(f->target->user, name);
  if (--f->depth == 0) return 1;
  return f->target->end(f->target->user, name);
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
  Feed inner{f->target, f->package, f->page_part, part, 0};
  // No expansion inside: a remote dictionary does not name another.
  MarkupSink sink{&inner, Start, Attribute, End};
  MarkupFailure inner_failure;
  if (!FeedMarkup(bytes.data(), bytes.size(), sink, &inner_failure)) {
    *failure = inner_failure;
    failure->part = part;
    return 0;
  }
  return 1;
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
                    MarkupFailure* failure) {
  Feed feed{&target, &package, page_part, "", 0};
  MarkupSink sink{&feed, Start, Attribute, End, Expand};
  return FeedMarkup(bytes, size, sink, failure);
}

}  // namespace xpshost
