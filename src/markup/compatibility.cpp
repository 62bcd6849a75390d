// Namespaces and Markup Compatibility: namespace declarations and prefix
// scopes, the prefix-aware dispatch sets that strip a name's prefix and route
// it to the XPS, compatibility or skip operations, mc:Ignorable,
// mc:ProcessContent, and AlternateContent with Choice/Requires and Fallback.
// While no prefix is declared none of this runs: the normal set strips an
// undeclared prefix itself.
#include <cstddef>
#include <cstring>

#include "markup/dispatch.h"

namespace {

// Sorts each qualified name into a table of operations and keeps that choice consistent from an
// element's start to its end. A prefix declaration links a record into the context and switches to
// a prefix-aware set; from then on starts, attributes and ends resolve their prefix against those
// records and hand over to the table found. The state is in ConversionContext: the prefix and
// ProcessContent lists tagged with the depth they were made at, a route per element level, and
// SkipDepth for content being dropped. End operations lower ElementDepth before scopes are closed,
// because closing compares against the lowered depth.
constexpr char kXpsNamespace[] = "http://schemas.microsoft.com/xps/2005/06";
constexpr char kCompatibilityNamespace[] =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";
constexpr char kResourceKeyNamespace[] =
    "http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key";
// sizeof counts the terminating NUL, hence the minus one. The lengths are fixed at build time
// because a URI that lost or gained a character would silently be classed as a foreign namespace.
static_assert(sizeof kXpsNamespace - 1 == 40);
static_assert(sizeof kCompatibilityNamespace - 1 == 59);
static_assert(sizeof kResourceKeyNamespace - 1 == 63);

// N includes the NUL, so the text is N - 1 bytes. Testing the length first keeps memcmp inside
// uri; the match is exact and case-sensitive, so a URI with an extra trailing slash does not
// match.
template <size_t N>
bool IsNamespace(const char* uri, size_t length, const char (&known)[N]) {
  return length == N - 1 && std::memcmp(uri, known, N - 1) == 0;
}

// Never yields NAMESPACE_UNDECLARED. The resource-key URI would come out as NAMESPACE_OTHER here,
// which is why PushNamespacePrefix tests for it before asking for the kind.
uint32_t NamespaceKindOf(const char* uri, size_t length) {
  if (IsNamespace(uri, length, kXpsNamespace)) return NAMESPACE_XPS;
  if (IsNamespace(uri, length, kCompatibilityNamespace)) return NAMESPACE_COMPATIBILITY;
  return NAMESPACE_OTHER;
}

// SkipDepth holds the depth of the parent of the dropped element, so the comparison is strict:
// with SkipDepth 4, the dropped element at 5 and its content at 6 and deeper are skipped, and
// skipping is over once the depth is back at 4.
bool IsSkipping(const ConversionContext* ctx) {
  return ctx->SkipDepth != kSkipDepthNone && ctx->ElementDepth > ctx->SkipDepth;
}

// The mode to return to when no prefix scope is left: recording only while a
// ResourceDictionary is still being read.
uint8_t ModeWithoutPrefixes(const ConversionContext* ctx) {
  return ctx->DispatchMode == DISPATCH_RECORD_RESOURCE ||
                 ctx->DispatchMode == DISPATCH_PREFIXED_RECORD_RESOURCE
             ? DISPATCH_RECORD_RESOURCE
             : DISPATCH_NORMAL;
}

// Only records made deeper than depth 0 go; those made at depth 0 stay until
// ReleaseMarkupCompatibilityState.
void DropAllScopes(ConversionContext* ctx) { PopNamespaceScopes(0, ctx); }

// After a successful end in a prefix-aware set.
void CloseScopesAfterEnd(ConversionContext* ctx) {
  // Relies on the end operation having lowered ElementDepth already: after the end of an element
  // at depth 3 the depth is 2, and whatever was recorded at 3 or deeper is freed.
  PopNamespaceScopes(ctx->ElementDepth, ctx);
  // Modes 0-4 always install (as below and in page_handlers.cpp).
  if (ctx->NamespacePrefixCount == 0) (void)SetDispatchMode(ModeWithoutPrefixes(ctx), ctx);
}

// ---------------------------------------------------------------------------
// Skip set: counts depth and drops the events.

int SkipElementStart(const char*, ConversionContext* ctx) {
  // Taken before the increment; afterwards the same expression would give the new element's own
  // level.
  uint32_t enclosing = LevelOf(ctx->ElementDepth);
  ctx->ElementDepth++;
  // The enclosing element's id, so that XPS children of a foreign element
  // are looked up where the foreign element stands.
  uint32_t level = LevelOf(ctx->ElementDepth);
  ctx->ElementIdStack[level] = ctx->ElementIdStack[enclosing];
  ctx->ChildStateStack[level] = 0;
  // The route outlives the start: children may change RoutedDispatchSet, but this entry still
  // tells attributes and the unnamed end that this level belongs to a dropped element.
  ctx->ElementRouteStack[level] = ROUTE_SKIP;
  return 1;
}

int SkipAttribute(const char*, const char*, ConversionContext*) { return 1; }

// Runs for elements inside a skipped region, for the region's root, and for a single foreign
// element. Inside the region it only lowers the depth. With SkipDepth 4, the end of a child goes
// from 6 to 5 and returns early; the root's end goes from 5 to 4, is no longer skipping, and
// closes the region.
int SkipCurrentElementEnd(ConversionContext* ctx) {
  LowerElementDepth(ctx);
  if (IsSkipping(ctx)) return 1;
  // Comes before the mode is chosen, since the choice depends on how many prefixes are left after
  // the pop.
  PopNamespaceScopes(ctx->ElementDepth, ctx);
  (void)SetDispatchMode(ctx->NamespacePrefixCount ? ctx->DispatchMode : ModeWithoutPrefixes(ctx),
                        ctx);
  // Without this reset the next element started at the same level would again be deeper than
  // SkipDepth and be dropped.
  ctx->SkipDepth = kSkipDepthNone;
  return 1;
}

int SkipElementEnd(const char*, ConversionContext* ctx) { return SkipCurrentElementEnd(ctx); }

// ---------------------------------------------------------------------------
// Name routing of the prefix-aware sets.

enum RouteResult { ROUTED_XPS, ROUTED_COMPATIBILITY, ROUTED_SKIP, ROUTED_IGNORABLE,
                   ROUTED_UNDECLARED, ROUTED_FAIL };

// An undeclared kind falls to the default: an unprefixed name fails as long as no default
// namespace has been accepted.
RouteResult RouteByKind(uint32_t kind) {
  switch (kind) {
    case NAMESPACE_XPS: return ROUTED_XPS;
    case NAMESPACE_COMPATIBILITY: return ROUTED_COMPATIBILITY;
    case NAMESPACE_OTHER: return ROUTED_SKIP;
    default: return ROUTED_FAIL;
  }
}

// Splits the name at its first colon and decides which vocabulary handles it. *local points into
// name, past the prefix if that prefix is declared; otherwise it is the whole name.
RouteResult RouteName(const char* name, const char** local, ConversionContext* ctx) {
  const char* colon = std::strchr(name, ':');
  *local = name;
  if (!colon) return RouteByKind(ctx->DefaultNamespaceKind);
  NamespacePrefixRecord* record =
      FindNamespacePrefix(name, static_cast<uint32_t>(colon - name), ctx);
  if (!record) return ROUTED_UNDECLARED;
  *local = colon + 1;
  // The depth test limits the mark to the element that carried it and what lies below. Marked at
  // depth 3, a child starting while the depth is 3 is ignorable; a sibling starting while the
  // depth is 2 is routed by its kind.
  if (record->Ignorable && record->IgnorableDepth <= ctx->ElementDepth) {
    // Compares the full name with its prefix. A listed element is then treated as if it belonged
    // to the default namespace, under its local name, so its content is not skipped.
    if (IsProcessContentElement(name, ctx)) return RouteByKind(ctx->DefaultNamespaceKind);
    return ROUTED_IGNORABLE;
  }
  return RouteByKind(record->Kind);
}

// The default branch serves both skipped and ignorable names; the callers turn undeclared and
// failed routes into errors before they get here.
const DispatchSet* SetOfRoute(RouteResult route, const DispatchSet* xps) {
  switch (route) {
    case ROUTED_XPS: return xps;
    case ROUTED_COMPATIBILITY: return &kCompatibilityNamespaceSet;
    default: return &kSkipDispatchSet;
  }
}

// The operations of the vocabulary that the current element's start was
// routed to.
const DispatchSet* SetOfCurrentElement(const DispatchSet* xps, const ConversionContext* ctx) {
  switch (ctx->ElementRouteStack[LevelOf(ctx->ElementDepth)]) {
    case ROUTE_COMPATIBILITY: return &kCompatibilityNamespaceSet;
    case ROUTE_SKIP: return &kSkipDispatchSet;
    default: return xps;
  }
}

// Shared start of both prefix-aware sets; xps is the table for names of the XPS vocabulary, either
// the normal or the recording one.
int PrefixedStart(const char* name, const DispatchSet* xps, ConversionContext* ctx) {
  int ok;
  // Tested before any routing, because names in dropped content may use prefixes that were never
  // declared and would otherwise fail. RoutedDispatchSet still holds the skip operations here.
  if (IsSkipping(ctx)) {
    ok = ctx->RoutedDispatchSet.StartElement(name, ctx);
  } else {
    const char* local;
    RouteResult route = RouteName(name, &local, ctx);
    if (route == ROUTED_UNDECLARED || route == ROUTED_FAIL) {
      ok = 0;
    } else {
      // An ignorable element is dropped with its whole content.
      if (route == ROUTED_IGNORABLE) ctx->SkipDepth = ctx->ElementDepth;
      // Copied after SkipDepth is set and before the start raises the depth, so an ignorable
      // element started at depth 4 leaves SkipDepth 4 and ElementDepth 5, which IsSkipping
      // recognises.
      ctx->RoutedDispatchSet = *SetOfRoute(route, xps);
      ok = ctx->RoutedDispatchSet.StartElement(local, ctx);
    }
  }
  if (!ok) DropAllScopes(ctx);
  return ok;
}

// Routes the attribute by its own prefix, not by its element's, so a compatibility attribute such
// as Ignorable is read on an XPS element too. RoutedDispatchSet is left as it is.
int PrefixedAttribute(const char* name, const char* value, const DispatchSet* xps,
                      ConversionContext* ctx) {
  if (IsSkipping(ctx)) return 1;
  const char* local;
  int ok;
  switch (RouteName(name, &local, ctx)) {
    case ROUTED_XPS:
      // A foreign element's own attributes are dropped with it; they must not
      // reach the element whose id its level carries.
      ok = SetOfCurrentElement(xps, ctx) == &kSkipDispatchSet
               ? 1
               : xps->ReadAttribute(local, value, ctx);
      break;
    case ROUTED_COMPATIBILITY: ok = ReadCompatibilityAttribute(local, value, ctx); break;
    case ROUTED_SKIP:
    case ROUTED_IGNORABLE: ok = 1; break;
    // "x:Key" and other names of undeclared prefixes are looked up whole by
    // the vocabulary of the current element. (The last routing may predate
    // prefix mode: an element started while recording without prefixes.)
    case ROUTED_UNDECLARED: ok = SetOfCurrentElement(xps, ctx)->ReadAttribute(name, value, ctx); break;
    default: ok = 0; break;
  }
  if (!ok) DropAllScopes(ctx);
  return ok;
}

// Routes the end by name again, since children may have replaced RoutedDispatchSet since the
// start. Scopes are closed only on success; a failure drops them instead.
int PrefixedEnd(const char* name, const DispatchSet* xps, ConversionContext* ctx) {
  int ok;
  if (IsSkipping(ctx)) {
    ok = ctx->RoutedDispatchSet.EndElement(name, ctx);
  } else {
    const char* local;
    RouteResult route = RouteName(name, &local, ctx);
    if (route == ROUTED_UNDECLARED || route == ROUTED_FAIL) {
      ok = 0;
    } else {
      ctx->RoutedDispatchSet = *SetOfRoute(route, xps);
      ok = ctx->RoutedDispatchSet.EndElement(local, ctx);
    }
  }
  if (!ok) {
    DropAllScopes(ctx);
    return 0;
  }
  CloseScopesAfterEnd(ctx);
  return 1;
}

// The end of the current element goes to the operations of the vocabulary
// its start was routed to, never to the last routing's.
int PrefixedEndCurrent(const DispatchSet* xps, ConversionContext* ctx) {
  int ok;
  if (IsSkipping(ctx)) {
    ok = ctx->RoutedDispatchSet.EndCurrentElement(ctx);
  } else {
    // With no name to route, the level's recorded route decides. It must be read before the end
    // operation lowers the depth, or it would be the parent's.
    const DispatchSet* set = SetOfCurrentElement(xps, ctx);
    ctx->RoutedDispatchSet = *set;
    ok = set->EndCurrentElement(ctx);
  }
  if (!ok) {
    DropAllScopes(ctx);
    return 0;
  }
  CloseScopesAfterEnd(ctx);
  return 1;
}

// These four fix the XPS table to the normal operations; the four resource variants below route in
// the same way but pass XPS names to the recording operations.
int StartElementPrefixed(const char* name, ConversionContext* ctx) {
  return PrefixedStart(name, &kNormalDispatchSet, ctx);
}
int ReadAttributePrefixed(const char* name, const char* value, ConversionContext* ctx) {
  return PrefixedAttribute(name, value, &kNormalDispatchSet, ctx);
}
int EndElementPrefixed(const char* name, ConversionContext* ctx) {
  return PrefixedEnd(name, &kNormalDispatchSet, ctx);
}
int EndCurrentElementPrefixed(ConversionContext* ctx) {
  return PrefixedEndCurrent(&kNormalDispatchSet, ctx);
}
int StartResourceElementPrefixed(const char* name, ConversionContext* ctx) {
  return PrefixedStart(name, &kRecordResourceDispatchSet, ctx);
}
int ReadResourceAttributePrefixed(const char* name, const char* value, ConversionContext* ctx) {
  return PrefixedAttribute(name, value, &kRecordResourceDispatchSet, ctx);
}
int EndResourceElementPrefixed(const char* name, ConversionContext* ctx) {
  return PrefixedEnd(name, &kRecordResourceDispatchSet, ctx);
}
int EndCurrentResourceElementPrefixed(ConversionContext* ctx) {
  return PrefixedEndCurrent(&kRecordResourceDispatchSet, ctx);
}

// ---------------------------------------------------------------------------
// Compatibility vocabulary handlers.

// Calls fn(token, length) for each piece of value between single blanks;
// stops at the first 0.
template <class Fn>
int ForEachBlankSeparated(const char* value, Fn fn) {
  // Pieces are not NUL-terminated, so fn must use the length. "a b" gives "a" and "b"; a doubled
  // or trailing blank gives an additional empty piece, and an empty value gives one empty piece,
  // which is why both callers test for it first.
  const char* p = value;
  for (;;) {
    const char* blank = std::strchr(p, ' ');
    size_t length = blank ? static_cast<size_t>(blank - p) : std::strlen(p);
    if (!fn(p, length)) return 0;
    if (!blank) return 1;
    p = blank + 1;
  }
}

// An empty list is accepted. Each prefix must already be declared, otherwise the attribute fails,
// though prefixes earlier in the list keep their mark.
int ReadIgnorableAttribute(const char* value, ConversionContext* ctx) {
  if (!*value) return 1;
  return ForEachBlankSeparated(value, [ctx](const char* prefix, size_t length) {
    NamespacePrefixRecord* record =
        length <= UINT32_MAX ? FindNamespacePrefix(prefix, static_cast<uint32_t>(length), ctx)
                             : nullptr;
    if (!record) return 0;
    record->Ignorable = 1;
    // Attributes are read after the start raised the depth, so this is the level of the element
    // carrying the attribute; RouteName compares against it.
    record->IgnorableDepth = ctx->ElementDepth;
    return 1;
  });
}

// Unlike Ignorable, an empty value fails. Names are stored whole, prefix included, as
// IsProcessContentElement compares them. If a later allocation fails, the entries already linked
// stay in the list and are freed with their scope or at release.
int ReadProcessContentAttribute(const char* value, ConversionContext* ctx) {
  if (!*value) return 0;
  return ForEachBlankSeparated(value, [ctx](const char* name, size_t length) {
    // The size is computed in 64 bits so that adding the header and the NUL cannot wrap where
    // size_t is 32 bits wide.
    auto* entry = static_cast<ProcessContentEntry*>(
        HostAllocateChecked(uint64_t{offsetof(ProcessContentEntry, Name)} + length + 1, ctx));
    if (!entry) return 0;
    std::memcpy(entry->Name, name, length);
    entry->Name[length] = 0;
    entry->Length = static_cast<uint32_t>(length);
    entry->Depth = ctx->ElementDepth;
    entry->Next = ctx->ProcessContents;
    ctx->ProcessContents = entry;
    ctx->ProcessContentCount++;
    return 1;
  });
}

// A Fallback met before any Choice or AlternateContent has set the flags counts as not taken, so
// its content is read.
bool ChoiceWasNotTaken(const ConversionContext* ctx) {
  return !ctx->ChoiceJudged || ctx->ChoiceNotTaken != 0;
}

// Called after the element's start raised the depth, hence the minus one: a Choice at depth 5 sets
// SkipDepth 4, the same value an ignorable element started at depth 4 would get. At depth 0 the
// subtraction would wrap, so 0 is used.
void SkipCurrentCompatibilityElement(ConversionContext* ctx) {
  ctx->SkipDepth = ctx->ElementDepth ? ctx->ElementDepth - 1 : 0;
  // Needed along with SkipDepth: while skipping, the prefix-aware sets forward to
  // RoutedDispatchSet without routing, and the element's own end must reach the skip set to clear
  // SkipDepth.
  ctx->RoutedDispatchSet = kSkipDispatchSet;
}

// The whole value is one prefix: a Choice is taken when it names a declared
// prefix that is not ignorable; otherwise the Choice and its content are
// skipped. Each Choice is judged alone; the last one decides the Fallback.
int ReadRequiresAttribute(const char* value, ConversionContext* ctx) {
  size_t length = std::strlen(value);
  NamespacePrefixRecord* record =
      length <= UINT32_MAX ? FindNamespacePrefix(value, static_cast<uint32_t>(length), ctx)
                           : nullptr;
  ctx->ChoiceJudged = 1;
  if (record && !record->Ignorable) {
    ctx->ChoiceNotTaken = 0;
  } else {
    ctx->ChoiceNotTaken = 1;
    SkipCurrentCompatibilityElement(ctx);
  }
  // A Choice that is not taken is no error; only its content is dropped.
  return 1;
}

int StartFallback(ConversionContext* ctx) {
  if (!ChoiceWasNotTaken(ctx)) SkipCurrentCompatibilityElement(ctx);
  return 1;
}

// Resets what an earlier AlternateContent left behind. Starting as not taken means that a block
// with a Fallback and no Choice reads the Fallback.
int StartAlternateContent(ConversionContext* ctx) {
  ctx->ChoiceNotTaken = 1;
  ctx->ChoiceJudged = 1;
  return 1;
}

uint16_t LookupCompatibilityElement(const char* name) {
  return static_cast<uint16_t>(
      kCompatibilityOther +
      LookupName(name, &kCompatibilityElementNameIndex, kCompatibilityElementNameTable));
}

}  // namespace

// ---------------------------------------------------------------------------

int StartCompatibilityElement(const char* name, ConversionContext* ctx) {
  uint16_t id = LookupCompatibilityElement(name);
  uint32_t level = LevelOf(ctx->ElementDepth + 1);
  ctx->ElementDepth = level;
  ctx->ElementIdStack[level] = id;
  ctx->ChildStateStack[level] = 0;
  ctx->ElementRouteStack[level] = ROUTE_COMPATIBILITY;
  switch (id) {
    case kCompatibilityAlternateContent: return StartAlternateContent(ctx);
    case kCompatibilityFallback: return StartFallback(ctx);
    default: return 1;
  }
}

// Also called directly by PrefixedAttribute for compatibility names on any element. Names without
// a case here are accepted and have no effect.
int ReadCompatibilityAttribute(const char* name, const char* value, ConversionContext* ctx) {
  uint16_t id = static_cast<uint16_t>(
      kCompatibilityOther + LookupName(name, &kCompatibilityAttributeNameIndex,
                                       kCompatibilityAttributeNameTable));
  switch (id) {
    case kCompatibilityIgnorable: return ReadIgnorableAttribute(value, ctx);
    case kCompatibilityProcessContent: return ReadProcessContentAttribute(value, ctx);
    case kCompatibilityRequires: return ReadRequiresAttribute(value, ctx);
    default: return 1;  // MustUnderstand, xmlns and any other name
  }
}

// Needs no skip handling: the end of a Choice or Fallback that is being skipped goes through
// RoutedDispatchSet to SkipElementEnd instead.
int EndCompatibilityElement(const char*, ConversionContext* ctx) {
  LowerElementDepth(ctx);
  return 1;
}

int EndCurrentCompatibilityElement(ConversionContext* ctx) {
  LowerElementDepth(ctx);
  return 1;
}

// The initialisers are positional: start, attribute, named end, unnamed end. The two prefix-aware
// sets differ only in the XPS table their operations pass on.
const DispatchSet kPrefixedDispatchSet = {StartElementPrefixed, ReadAttributePrefixed,
                                          EndElementPrefixed, EndCurrentElementPrefixed};
const DispatchSet kPrefixedRecordResourceDispatchSet = {
    StartResourceElementPrefixed, ReadResourceAttributePrefixed, EndResourceElementPrefixed,
    EndCurrentResourceElementPrefixed};
const DispatchSet kSkipDispatchSet = {SkipElementStart, SkipAttribute, SkipElementEnd,
                                      SkipCurrentElementEnd};
const DispatchSet kCompatibilityNamespaceSet = {StartCompatibilityElement,
                                                ReadCompatibilityAttribute,
                                                EndCompatibilityElement,
                                                EndCurrentCompatibilityElement};

// ---------------------------------------------------------------------------
// Namespace declarations and prefix scopes.

int HandleNamespaceDeclaration(const char* name, const char* uri, ConversionContext* ctx) {
  size_t uri_length = std::strlen(uri);
  if (const char* colon = std::strchr(name, ':')) {
    if (uri_length > UINT32_MAX ||
        !PushNamespacePrefix(colon + 1, uri, static_cast<uint32_t>(uri_length), ctx)) {
      DropAllScopes(ctx);
      return 0;
    }
    return 1;
  }
  // Only the first default namespace counts.
  if (ctx->DefaultNamespaceKind != NAMESPACE_UNDECLARED) return 1;
  bool prefixed = ctx->NamespacePrefixCount != 0;
  const DispatchSet* set;
  switch (NamespaceKindOf(uri, uri_length)) {
    case NAMESPACE_XPS:
      ctx->DefaultNamespaceKind = NAMESPACE_XPS;
      // Declared on a ResourceDictionary: its content stays recorded.
      set = ModeWithoutPrefixes(ctx) == DISPATCH_RECORD_RESOURCE ? &kRecordResourceDispatchSet
                                                                 : &kNormalDispatchSet;
      break;
    case NAMESPACE_COMPATIBILITY:
      ctx->DefaultNamespaceKind = NAMESPACE_COMPATIBILITY;
      set = &kCompatibilityNamespaceSet;
      break;
    default:
      // With prefixes declared the kind stays undeclared: unprefixed names fail.
      if (!prefixed) ctx->DefaultNamespaceKind = NAMESPACE_OTHER;
      set = &kSkipDispatchSet;
      break;
  }
  // With prefixes declared only the routed set changes: CurrentDispatchSet must stay the
  // prefix-aware one, which routes every name itself. Without prefixes the chosen set is installed
  // directly.
  ctx->RoutedDispatchSet = *set;
  if (!prefixed) ctx->CurrentDispatchSet = *set;
  return 1;
}

int PushNamespacePrefix(const char* prefix, const char* uri, uint32_t uri_length,
                        ConversionContext* ctx) {
  size_t length = std::strlen(prefix);
  auto* record = static_cast<NamespacePrefixRecord*>(
      HostAllocateChecked(uint64_t{offsetof(NamespacePrefixRecord, Prefix)} + length + 1, ctx));
  if (!record) return 0;
  std::memcpy(record->Prefix, prefix, length + 1);
  record->PrefixLength = static_cast<uint32_t>(length);
  record->Depth = ctx->ElementDepth;
  // A prefix declared again starts unmarked, even if an outer declaration of the same prefix was
  // ignorable.
  record->Ignorable = 0;
  record->IgnorableDepth = 0;
  // The resource-key prefix stays undeclared, so "x:Key" is found whole.
  if (IsNamespace(uri, uri_length, kResourceKeyNamespace)) {
    // The record is not linked yet, so freeing it here leaves list, count and mode untouched and
    // still reports success.
    HostFreeBlock(record, ctx);
    return 1;
  }
  record->Kind = NamespaceKindOf(uri, uri_length);
  (void)SetDispatchMode(ctx->DispatchMode == DISPATCH_RECORD_RESOURCE ||
                          ctx->DispatchMode == DISPATCH_PREFIXED_RECORD_RESOURCE
                      ? DISPATCH_PREFIXED_RECORD_RESOURCE
                      : DISPATCH_PREFIXED,
                  ctx);
  // Linked at the head, so that FindNamespacePrefix meets the innermost declaration first and it
  // hides an outer one of the same prefix.
  record->Next = ctx->NamespacePrefixes;
  ctx->NamespacePrefixes = record;
  ctx->NamespacePrefixCount++;
  return 1;
}

// The prefix need not be NUL-terminated: RouteName passes the whole name with the length up to the
// colon. Equal lengths are required, so "a" does not find "ab".
NamespacePrefixRecord* FindNamespacePrefix(const char* prefix, uint32_t length,
                                           ConversionContext* ctx) {
  for (NamespacePrefixRecord* r = ctx->NamespacePrefixes; r; r = r->Next)
    if (r->PrefixLength == length && std::memcmp(r->Prefix, prefix, length) == 0) return r;
  return nullptr;
}

int IsProcessContentElement(const char* qualified_name, ConversionContext* ctx) {
  size_t length = std::strlen(qualified_name);
  for (ProcessContentEntry* e = ctx->ProcessContents; e; e = e->Next)
    if (e->Length == length && std::memcmp(e->Name, qualified_name, length) == 0) return 1;
  return 0;
}

// Frees what was recorded deeper than depth and keeps the rest in order. It leaves the dispatch
// mode alone; callers that need the mode to follow the new count set it themselves.
int PopNamespaceScopes(uint32_t depth, ConversionContext* ctx) {
  for (NamespacePrefixRecord** link = &ctx->NamespacePrefixes; *link;) {
    NamespacePrefixRecord* r = *link;
    if (r->Depth > depth) {
      *link = r->Next;
      HostFreeBlock(r, ctx);
      ctx->NamespacePrefixCount--;
    } else {
      // The link moves on only past a kept record. After a removal it already points at the
      // successor, and advancing would leave that one unchecked.
      link = &r->Next;
    }
  }
  for (ProcessContentEntry** link = &ctx->ProcessContents; *link;) {
    ProcessContentEntry* e = *link;
    if (e->Depth > depth) {
      *link = e->Next;
      HostFreeBlock(e, ctx);
      ctx->ProcessContentCount--;
    } else {
      link = &e->Next;
    }
  }
  return 1;
}

// Frees both lists whatever the depth, including the depth 0 records that PopNamespaceScopes
// keeps. Each head is unlinked before its block is freed, and a second call finds empty lists and
// does nothing more. Dispatch mode, SkipDepth and the default namespace kind are not reset here.
void ReleaseMarkupCompatibilityState(ConversionContext* ctx) {
  while (NamespacePrefixRecord* r = ctx->NamespacePrefixes) {
    ctx->NamespacePrefixes = r->Next;
    HostFreeBlock(r, ctx);
  }
  ctx->NamespacePrefixCount = 0;
  while (ProcessContentEntry* e = ctx->ProcessContents) {
    ctx->ProcessContents = e->Next;
    HostFreeBlock(e, ctx);
  }
  ctx->ProcessContentCount = 0;
}
