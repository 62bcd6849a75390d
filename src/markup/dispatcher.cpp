// The XML event dispatcher: the normal and the resource-recording dispatch
// sets, the attribute router and the dispatch modes. An element start is
// looked up among the children that its parent's grammar list still allows;
// the id and state stacks record where each open element stands.
#include <cstring>

#include "markup/dispatch.h"

namespace {

// Walks the parent's list from state s for `name`; returns the index of the
// matching pair or of the end pair.
uint32_t WalkChildren(const GrammarPair* list, uint32_t from, const char* name) {
  uint32_t i = from;
  for (; list[i].Child != kElementDummy; ++i)
    // The first byte rules out most children before the comparison.
    if (name[0] == kElementNameTable[list[i].Child][0] &&
        std::strcmp(name, kElementNameTable[list[i].Child]) == 0)
      break;
  return i;
}

// Grammar walk of an element start: advances the parent's state, pushes the
// child id (0 when not allowed here) and returns it. The parent id is read
// before the push in *parent_out. Inline in both starts: every element start
// passes here.
[[gnu::always_inline]] inline uint16_t PushGrammarChild(const char* name,
                                                        int strip_undeclared_prefix,
                                                        uint16_t* parent_out,
                                                        ConversionContext* ctx) {
  uint32_t d = LevelOf(ctx->ElementDepth);
  uint16_t parent = ctx->ElementIdStack[d];
  const GrammarPair* list;
  uint32_t from;
  if (parent < kElementIdCount) {
    list = kElementGrammar[parent];
    from = ctx->ChildStateStack[d];
  } else {
    // A compatibility element: its XPS children are those of a FixedPage.
    list = kElementGrammar[kElementFixedPage];
    from = 0;
  }
  uint32_t at = WalkChildren(list, from, name);
  if (list[at].Child == kElementDummy && strip_undeclared_prefix &&
      ctx->NamespacePrefixCount == 0) {
    if (const char* colon = std::strchr(name, ':')) at = WalkChildren(list, from, colon + 1);
  }
  ctx->ChildStateStack[d] = list[at].Next;
  uint16_t child = list[at].Child;

  uint32_t level = LevelOf(ctx->ElementDepth + 1);
  ctx->ElementDepth = level;
  ctx->ElementIdStack[level] = child;
  ctx->ChildStateStack[level] = 0;
  ctx->ElementRouteStack[level] = ROUTE_XPS;
  *parent_out = parent;
  return child;
}

uint16_t CurrentElementId(const ConversionContext* ctx) {
  return ctx->ElementIdStack[LevelOf(ctx->ElementDepth)];
}

uint16_t ParentElementId(const ConversionContext* ctx) {
  return ctx->ElementDepth ? ctx->ElementIdStack[LevelOf(ctx->ElementDepth - 1)]
                           : uint16_t{kElementDummy};
}

// An end by name: the name decides the handler. An undeclared prefix is
// stripped as at the start, so <x:Canvas> ... </x:Canvas> balances.
uint16_t EndNameId(const char* name, const ConversionContext* ctx) {
  // Most ends name the open element: one comparison instead of a lookup
  // (the names are distinct, so the lookup would give the same id).
  const uint16_t open = ctx->ElementIdStack[LevelOf(ctx->ElementDepth)];
  if (open != kElementDummy && open < kElementIdCount &&
      std::strcmp(name, kElementNameTable[open]) == 0)
    return open;
  uint16_t id = LookupElementId(name);
  if (id == kElementDummy && ctx->NamespacePrefixCount == 0) {
    if (const char* colon = std::strchr(name, ':')) id = LookupElementId(colon + 1);
  }
  return id;
}

int EndResourceElementById(uint16_t id, ConversionContext* ctx) {
  if (id == kElementResourceDictionary) {
    if (!CallElementEnd(id, ctx)) return 0;
  } else if (ResourceDictionary* dictionary = HandlerTableOf(ctx)->CurrentResourceDictionary(ctx)) {
    // A recorder that cannot allocate fails the event: a resource with
    // events missing would replay as different markup.
    if (!dictionary->RecordElementEnd(dictionary, id, ctx)) return 0;
    if (ParentElementId(ctx) == kElementResourceDictionary) dictionary->EndEntry(dictionary);
  }
  LowerElementDepth(ctx);
  return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Normal set.

int StartElement(const char* name, ConversionContext* ctx) {
  uint16_t parent;
  uint16_t child = PushGrammarChild(name, 1, &parent, ctx);
  return CallElementStart(child, ctx);  // as it is (non-zero goes on): a tail call
}

int ReadAttribute(const char* name, const char* value, ConversionContext* ctx) {
  uint16_t element = CurrentElementId(ctx);
  // An unprefixed attribute of a compatibility element (<mc:Choice Requires=..>).
  if (element >= kElementIdCount) return ReadCompatibilityAttribute(name, value, ctx);
  const uint16_t attribute =
      FindName(name, std::strlen(name), &kAttributeNameIndex, kAttributeNameTable);
  // The handler's result as it is (non-zero goes on): a tail call.
  return HandlerTableOf(ctx)->Elements[element].ReadAttribute(attribute, value, ctx);
}

int EndElement(const char* name, ConversionContext* ctx) {
  if (!CallElementEnd(EndNameId(name, ctx), ctx)) return 0;
  LowerElementDepth(ctx);
  return 1;
}

int EndCurrentElement(ConversionContext* ctx) {
  uint16_t element = CurrentElementId(ctx);
  if (element >= kElementIdCount) return EndCurrentCompatibilityElement(ctx);
  if (!CallElementEnd(element, ctx)) return 0;
  LowerElementDepth(ctx);
  return 1;
}

// ---------------------------------------------------------------------------
// Resource-recording set: the content of a ResourceDictionary goes to the
// dictionary of the current FixedPage or Canvas; no handler runs but the
// ResourceDictionary's own end.

int StartResourceElement(const char* name, ConversionContext* ctx) {
  uint16_t parent;
  uint16_t child = PushGrammarChild(name, 0, &parent, ctx);
  ResourceDictionary* dictionary = HandlerTableOf(ctx)->CurrentResourceDictionary(ctx);
  if (!dictionary) return 0;
  if (parent == kElementResourceDictionary && !dictionary->BeginEntry(dictionary, ctx)) return 0;
  return dictionary->RecordElementStart(dictionary, child, ctx) ? 1 : 0;
}

int ReadResourceAttribute(const char* name, const char* value, ConversionContext* ctx) {
  uint16_t element = CurrentElementId(ctx);
  if (element >= kElementIdCount) return ReadCompatibilityAttribute(name, value, ctx);
  uint16_t attribute = LookupAttributeId(name);
  ResourceDictionary* dictionary = HandlerTableOf(ctx)->CurrentResourceDictionary(ctx);
  if (!dictionary) return 0;
  if (element == kElementResourceDictionary) return 1;
  if (attribute == kAttributeXKey) {
    if (ParentElementId(ctx) != kElementResourceDictionary) return 0;
    return dictionary->SetKey(dictionary, value, ctx) ? 1 : 0;
  }
  // An empty value is skipped by the recorder (1); 0 is a failed allocation.
  return dictionary->RecordAttribute(dictionary, element, attribute, value, ctx) ? 1 : 0;
}

int EndResourceElement(const char* name, ConversionContext* ctx) {
  return EndResourceElementById(LookupElementId(name), ctx);
}

int EndCurrentResourceElement(ConversionContext* ctx) {
  uint16_t element = CurrentElementId(ctx);
  if (element >= kElementIdCount) return EndCurrentCompatibilityElement(ctx);
  return EndResourceElementById(element, ctx);
}

const DispatchSet kNormalDispatchSet = {StartElement, ReadAttribute, EndElement,
                                        EndCurrentElement};
const DispatchSet kRecordResourceDispatchSet = {StartResourceElement, ReadResourceAttribute,
                                                EndResourceElement, EndCurrentResourceElement};

// ---------------------------------------------------------------------------

int SetDispatchMode(uint8_t mode, ConversionContext* ctx) {
  switch (mode) {
    case DISPATCH_NORMAL:
      ctx->CurrentDispatchSet = kNormalDispatchSet;
      break;
    case DISPATCH_RECORD_RESOURCE:
      ctx->CurrentDispatchSet = kRecordResourceDispatchSet;
      break;
    case DISPATCH_PREFIXED:
      ctx->CurrentDispatchSet = kPrefixedDispatchSet;
      break;
    case DISPATCH_PREFIXED_RECORD_RESOURCE:
      ctx->CurrentDispatchSet = kPrefixedRecordResourceDispatchSet;
      break;
    case DISPATCH_SKIP:
      ctx->CurrentDispatchSet = kSkipDispatchSet;
      return 1;  // the mode byte keeps the mode to return to
    default:
      return 0;
  }
  ctx->DispatchMode = mode;
  return 1;
}
