// The XML event driver: parses a part with expat (no namespace processing, so
// names keep their prefixes and xmlns declarations arrive as attributes) and
// hands a sink one event at a time: element start, each attribute in document
// order, element end. The UnicodeString attribute of a Glyphs element is
// handed over as NUL-terminated UTF-16 in host byte order. Document type
// declarations are refused (XPS markup has none; this also rules out entity
// expansion).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xpshost {

struct MarkupFailure;

// Where in the part an event stands: the line and column of its tag.
struct MarkupPosition {
  unsigned long line = 0;
  unsigned long column = 0;
};

struct MarkupSink {
  void* user;
  int (*start)(void* user, const char* name);
  int (*attribute)(void* user, const char* name, const char* value);
  int (*end)(void* user, const char* name);
  // Optional: called after the attributes of a ResourceDictionary that has a
  // Source, to feed the remote dictionary's content in its place; 0 stops the
  // feed with the failure filled in.
  int (*remote_dictionary)(void* user, const char* source, MarkupFailure* failure) = nullptr;
  // Optional: kept at the position of the event being handed over.
  MarkupPosition* position = nullptr;
};

struct MarkupFailure {
  enum Kind { kNone, kMalformed, kRefused, kResource } kind = kNone;
  unsigned long line = 0;
  unsigned long column = 0;
  std::string element;    // the element whose event failed
  std::string attribute;  // for a refused attribute
  std::string event;      // "start", "attribute", "end"
  std::string message;    // expat's text for malformed markup, or what went wrong
  std::string part;       // the remote resource dictionary the failure lies in, if any

  std::string Describe() const;
};

// Feeds the whole part; stops at the first malformed byte or refused event.
bool FeedMarkup(const uint8_t* bytes, size_t size, const MarkupSink& sink, MarkupFailure* failure);

// UTF-8 to NUL-terminated UTF-16 (invalid sequences become U+FFFD).
std::vector<uint16_t> Utf8ToUtf16(const char* text);

// True when name is "Glyphs" with or without a namespace prefix.
bool IsGlyphsName(const char* name);

// A small tree of an XML part, for the package's structure parts
// (relationships, FixedDocumentSequence, FixedDocument).
struct XmlElement {
  std::string name;        // local name, prefix removed
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<XmlElement> children;
  const std::string* Attribute(const char* local_name) const;
};
bool ParseXmlTree(const uint8_t* bytes, size_t size, XmlElement* root, std::string* error);

}  // namespace xpshost
