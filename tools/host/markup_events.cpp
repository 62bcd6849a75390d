// expat-driven markup events and the small tree reader for structure parts.
#include "markup_events.h"

#include <expat.h>

#include <cstring>

namespace xpshost {
namespace {

// Structure parts nest a few levels; a deeper tree is refused rather than
// built without bound.
constexpr int kMaxTreeDepth = 64;

// What the expat handlers share during one FeedMarkup call; sink and failure belong to the caller.
// Once refused is set, the start and end handlers do nothing more.
struct FeedState {
  XML_Parser parser;
  const MarkupSink* sink;
  MarkupFailure* failure;
  bool refused = false;
};

// Compares what follows the last colon, case included: "p:Glyphs" and "Glyphs" both match
// "Glyphs". The prefix is not looked up in any namespace.
bool IsLocalName(const char* name, const char* local) {
  const char* colon = std::strrchr(name, ':');
  return std::strcmp(colon ? colon + 1 : name, local) == 0;
}

void NotePosition(FeedState* s) {
  if (!s->sink->position) return;
  s->sink->position->line = XML_GetCurrentLineNumber(s->parser);
  s->sink->position->column = XML_GetCurrentColumnNumber(s->parser) + 1;
}

// Records the refused event at the current tag and stops expat for good (XML_FALSE means not
// resumable). expat counts columns from 0, hence the + 1.
void Refuse(FeedState* s, const char* element, const char* attribute, const char* event) {
  s->refused = true;
  s->failure->kind = MarkupFailure::kRefused;
  s->failure->line = XML_GetCurrentLineNumber(s->parser);
  s->failure->column = XML_GetCurrentColumnNumber(s->parser) + 1;
  s->failure->element = element;
  s->failure->attribute = attribute ? attribute : "";
  s->failure->event = event;
  XML_StopParser(s->parser, XML_FALSE);
}

void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** atts) {
  auto* s = static_cast<FeedState*>(user);
  // expat may still deliver a callback after XML_StopParser, such as the end of an empty element,
  // and the sink must not see it.
  if (s->refused) return;
  NotePosition(s);
  if (!s->sink->start(s->sink->user, name)) return Refuse(s, name, nullptr, "start");
  const bool glyphs = IsGlyphsName(name);
  for (int i = 0; atts[i]; i += 2) {
    int ok;
    if (glyphs && std::strcmp(atts[i], "UnicodeString") == 0) {
      // The units live only until the sink returns, so a sink that needs the text later must copy
      // it. Despite the char pointer, the value can't be measured with strlen: in little-endian
      // order "A" is 41 00 and would end after one byte.
      std::vector<uint16_t> units = Utf8ToUtf16(atts[i + 1]);
      ok = s->sink->attribute(s->sink->user, atts[i], reinterpret_cast<const char*>(units.data()));
    } else {
      ok = s->sink->attribute(s->sink->user, atts[i], atts[i + 1]);
    }
    if (!ok) return Refuse(s, name, atts[i], "attribute");
  }
  if (s->sink->remote_dictionary && IsLocalName(name, "ResourceDictionary")) {
    // A second pass, so the sink has received every attribute before the dictionary's content is
    // fed. The prefix-free name Source has to match exactly.
    for (int i = 0; atts[i]; i += 2) {
      if (std::strcmp(atts[i], "Source") != 0) continue;
      unsigned long line = XML_GetCurrentLineNumber(s->parser);
      if (!s->sink->remote_dictionary(s->sink->user, atts[i + 1], s->failure)) {
        s->refused = true;
        // The sink may have filled in a more exact kind, which is kept; only an unset one becomes
        // kResource.
        if (s->failure->kind == MarkupFailure::kNone) s->failure->kind = MarkupFailure::kResource;
        // A failure inside the dictionary carries the dictionary's line; one
        // of the reference itself (a missing part, the page's budget) the
        // page's.
        if (s->failure->line == 0) s->failure->line = line;
        XML_StopParser(s->parser, XML_FALSE);
      }
      return;
    }
  }
}

void XMLCALL OnEnd(void* user, const XML_Char* name) {
  auto* s = static_cast<FeedState*>(user);
  if (s->refused) return;
  NotePosition(s);
  if (!s->sink->end(s->sink->user, name)) Refuse(s, name, nullptr, "end");
}

void XMLCALL OnFeedDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* s = static_cast<FeedState*>(user);
  s->failure->kind = MarkupFailure::kMalformed;
  s->failure->line = XML_GetCurrentLineNumber(s->parser);
  s->failure->column = XML_GetCurrentColumnNumber(s->parser) + 1;
  s->failure->message = "document type declarations are not allowed";
  s->refused = true;
  XML_StopParser(s->parser, XML_FALSE);
}

// State for one ParseXmlTree call. The stack holds the open elements, root first, and the flags
// tell why a handler stopped the parser.
struct TreeState {
  XML_Parser parser;
  std::vector<XmlElement*> stack;
  XmlElement* root;
  bool have_root = false;
  bool doctype = false;
  bool too_deep = false;
};

std::string LocalName(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? std::string(colon + 1) : std::string(name);
}

void XMLCALL OnTreeStart(void* user, const XML_Char* name, const XML_Char** atts) {
  auto* s = static_cast<TreeState*>(user);
  // The stack counts the open ancestors, so 64 levels including the root are accepted and an
  // element at level 65 stops the parse.
  if (s->stack.size() >= size_t(kMaxTreeDepth)) {
    s->too_deep = true;
    XML_StopParser(s->parser, XML_FALSE);
    return;
  }
  XmlElement* e;
  if (s->stack.empty()) {
    e = s->root;
    s->have_root = true;
  } else {
    // Growing children may move the siblings, but those are closed and off the stack. An open
    // element's own parent gets no new child until it closes, so the pointers on the stack stay
    // valid.
    s->stack.back()->children.emplace_back();
    e = &s->stack.back()->children.back();
  }
  e->name = LocalName(name);
  // Attribute names keep their prefixes here; XmlElement::Attribute skips them at lookup.
  for (int i = 0; atts[i]; i += 2) e->attributes.emplace_back(atts[i], atts[i + 1]);
  s->stack.push_back(e);
}

void XMLCALL OnTreeEnd(void* user, const XML_Char*) {
  auto* s = static_cast<TreeState*>(user);
  if (!s->stack.empty()) s->stack.pop_back();
}

void XMLCALL OnTreeDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* s = static_cast<TreeState*>(user);
  s->doctype = true;
  XML_StopParser(s->parser, XML_FALSE);
}

// expat takes an int length; parts are far below 2 GiB (kMaxPartBytes).
int ClampLength(size_t size) { return size > 0x7FFFFFFF ? 0x7FFFFFFF : int(size); }

}  // namespace

std::string MarkupFailure::Describe() const {
  std::string where = (part.empty() ? "" : "resource dictionary " + part + ": ") + "line " +
                      std::to_string(line);
  switch (kind) {
    case kNone:
      return "";
    case kMalformed:
      return where + ", column " + std::to_string(column) + ": malformed XML: " + message;
    case kResource:
      return where + ": " + message;
    case kRefused:
      if (event == "start") return where + ": element " + element + " refused (XPSStartElem)";
      if (event == "attribute")
        return where + ": attribute " + attribute + " of element " + element +
               " refused (XPSReadAtt)";
      return where + ": end of element " + element + " refused (XPSEndElem)";
  }
  return where;
}

bool IsGlyphsName(const char* name) { return IsLocalName(name, "Glyphs"); }

// The lead byte gives the payload bits and the number of bytes to follow: C3 A9 starts with 3 and
// one more byte, then (3 << 6) | 0x29 gives U+00E9. The text must be NUL-terminated; an empty one
// yields just the closing 0.
std::vector<uint16_t> Utf8ToUtf16(const char* text) {
  std::vector<uint16_t> out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    uint32_t c = *p++;
    int more = 0;
    if (c >= 0x80) {
      if ((c & 0xE0) == 0xC0) { c &= 0x1F; more = 1; }
      else if ((c & 0xF0) == 0xE0) { c &= 0x0F; more = 2; }
      else if ((c & 0xF8) == 0xF0) { c &= 0x07; more = 3; }
      else c = 0xFFFD;
    }
    for (int i = 0; i < more; ++i) {
      // The byte that doesn't fit is left unread and starts the next character, so C3 41 gives
      // U+FFFD and then "A". It also keeps a sequence cut off by the terminator from running past
      // it.
      if ((*p & 0xC0) != 0x80) { c = 0xFFFD; break; }
      c = (c << 6) | (*p++ & 0x3F);
    }
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c >= 0x10000) {
      c -= 0x10000;
      // Above U+FFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, giving D83D and
      // DE00.
      out.push_back(uint16_t(0xD800 + (c >> 10)));
      out.push_back(uint16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(uint16_t(c));
    }
  }
  out.push_back(0);
  return out;
}

// Hands expat the whole part in one final call, so a cut-off document is reported as malformed.
// Handlers run inside XML_Parse, and state needs to live only that long.
bool FeedMarkup(const uint8_t* bytes, size_t size, const MarkupSink& sink, MarkupFailure* failure) {
  *failure = MarkupFailure();
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (!parser) {
    failure->kind = MarkupFailure::kMalformed;
    failure->message = "out of memory";
    return false;
  }
  FeedState state{parser, &sink, failure};
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(parser, OnStart, OnEnd);
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetStartDoctypeDeclHandler(parser, OnFeedDoctype);
  enum XML_Status status =
      XML_Parse(parser, reinterpret_cast<const char*>(bytes), ClampLength(size), XML_TRUE);
  bool ok = status == XML_STATUS_OK && failure->kind == MarkupFailure::kNone;
  // A handler that stopped the parser has already filled in the failure; expat's own error would
  // then only say that parsing was aborted, so it is used only when no kind is set.
  if (!ok && failure->kind == MarkupFailure::kNone) {
    failure->kind = MarkupFailure::kMalformed;
    failure->line = XML_GetCurrentLineNumber(parser);
    failure->column = XML_GetCurrentColumnNumber(parser) + 1;
    failure->message = XML_ErrorString(XML_GetErrorCode(parser));
  }
  XML_ParserFree(parser);
  return ok;
}

// Returns the first attribute whose name matches after its prefix, so "r:Id" answers to "Id", or
// null when there is none. The pointer leads into this element and is good only while its
// attributes are unchanged.
const std::string* XmlElement::Attribute(const char* local_name) const {
  for (const auto& [name, value] : attributes) {
    const char* colon = std::strrchr(name.c_str(), ':');
    if (std::strcmp(colon ? colon + 1 : name.c_str(), local_name) == 0) return &value;
  }
  return nullptr;
}

// Clears root, then fills it as the handlers run, so after a failure it may hold part of a tree.
// error is written only on failure.
bool ParseXmlTree(const uint8_t* bytes, size_t size, XmlElement* root, std::string* error) {
  *root = XmlElement();
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (!parser) {
    *error = "out of memory";
    return false;
  }
  TreeState state{parser, {}, root};
  XML_SetUserData(parser, &state);
  XML_SetElementHandler(parser, OnTreeStart, OnTreeEnd);
  XML_SetStartDoctypeDeclHandler(parser, OnTreeDoctype);
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  enum XML_Status status =
      XML_Parse(parser, reinterpret_cast<const char*>(bytes), ClampLength(size), XML_TRUE);
  bool ok = status == XML_STATUS_OK && state.have_root;
  if (!ok) {
    std::string where = "line " + std::to_string(XML_GetCurrentLineNumber(parser)) + ": ";
    // The flags come first because after a stop by a handler expat's error code tells only of the
    // abort.
    if (state.doctype) *error = where + "document type declarations are not allowed";
    else if (state.too_deep) *error = where + "elements nested too deeply";
    else *error = where + "malformed XML: " + XML_ErrorString(XML_GetErrorCode(parser));
  }
  XML_ParserFree(parser);
  return ok;
}

}  // namespace xpshost
