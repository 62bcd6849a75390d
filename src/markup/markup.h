// markup/ - the XML event dispatcher, element and attribute name tables, the
// element grammar, Markup Compatibility, element handlers, attribute value
// parsing and resource dictionaries.
//
// Files: element_names.cpp (name tables, hash indexes, LookupName),
// element_grammar.cpp (allowed children per element), element_handlers.cpp
// (the start/attribute/end handler table), dispatcher.cpp (normal and
// resource-recording dispatch sets, RouteAttribute, SetDispatchMode),
// compatibility.cpp (namespaces, prefix-aware, skip and compatibility sets),
// attribute_text.cpp (host copies of attribute values),
// page_handlers.cpp (FixedPage, Canvas, resource and MatrixTransform
// handlers), resources.cpp (resource dictionaries and their replay).
// Uses api/, base/ (attribute-value readers) and, for the element handlers,
// model/, brush/ (the paint runner), color/ (colour texts), geometry/ (figure
// building), stroke/ (the pen and its keywords), text/ (the Glyphs handlers)
// and displaylist/.
//
// markup.h is the door that api/ and the other folders use.
#pragma once

#include <type_traits>  // std::is_constant_evaluated

#include "api/context.h"
#include "base/base.h"  // the attribute-value readers

// ---------------------------------------------------------------------------
// Element and attribute ids: indexes into the name tables.

enum ElementId : uint16_t {
  kElementDummy = 0,
  kElementArcSegment = 1,
  kElementCanvas = 2,
  kElementCanvasClip = 3,
  kElementCanvasOpacityMask = 4,
  kElementCanvasRenderTransform = 5,
  kElementCanvasResources = 6,
  kElementDiscard = 7,
  kElementDiscardControl = 8,
  kElementDocumentOutline = 9,
  kElementDocumentReference = 10,
  kElementDocumentStructure = 11,
  kElementDocumentStructureOutline = 12,
  kElementFigureStructure = 13,
  kElementFixedDocument = 14,
  kElementFixedDocumentSequence = 15,
  kElementFixedPage = 16,
  kElementFixedPageResources = 17,
  kElementGlyphs = 18,
  kElementGlyphsClip = 19,
  kElementGlyphsFill = 20,
  kElementGlyphsOpacityMask = 21,
  kElementGlyphsRenderTransform = 22,
  kElementGradientStop = 23,
  kElementImageBrush = 24,
  kElementImageBrushTransform = 25,
  kElementIntent = 26,
  kElementLinearGradientBrush = 27,
  kElementLinearGradientBrushGradientStops = 28,
  kElementLinearGradientBrushTransform = 29,
  kElementLinkTarget = 30,
  kElementListItemStructure = 31,
  kElementListStructure = 32,
  kElementMatrixTransform = 33,
  kElementNamedElement = 34,
  kElementOutlineEntry = 35,
  kElementPageContent = 36,
  kElementPageContentLinkTargets = 37,
  kElementParagraphStructure = 38,
  kElementPath = 39,
  kElementPathClip = 40,
  kElementPathData = 41,
  kElementPathFill = 42,
  kElementPathOpacityMask = 43,
  kElementPathRenderTransform = 44,
  kElementPathStroke = 45,
  kElementPathFigure = 46,
  kElementPathGeometry = 47,
  kElementPathGeometryTransform = 48,
  kElementPolyBezierSegment = 49,
  kElementPolyLineSegment = 50,
  kElementPolyQuadraticBezierSegment = 51,
  kElementRadialGradientBrush = 52,
  kElementRadialGradientBrushGradientStops = 53,
  kElementRadialGradientBrushTransform = 54,
  kElementResourceDictionary = 55,
  kElementSectionStructure = 56,
  kElementSignBy = 57,
  kElementSignatureDefinition = 58,
  kElementSignatureDefinitions = 59,
  kElementSigningLocation = 60,
  kElementSolidColorBrush = 61,
  kElementSpotLocation = 62,
  kElementStory = 63,
  kElementStoryBreak = 64,
  kElementStoryFragment = 65,
  kElementStoryFragments = 66,
  kElementStoryFragmentReference = 67,
  kElementTableCellStructure = 68,
  kElementTableRowGroupStructure = 69,
  kElementTableRowStructure = 70,
  kElementTableStructure = 71,
  kElementVisualBrush = 72,
  kElementVisualBrushTransform = 73,
  kElementVisualBrushVisual = 74,
  kElementIdCount = 75,
};

enum AttributeId : uint16_t {
  kAttributeDummy = 0,
  kAttributeArcSegment = 1,
  kAttributeAutomationPropertiesHelpText = 2,
  kAttributeAutomationPropertiesName = 3,
  kAttributeBidiLevel = 4,
  kAttributeBleedBox = 5,
  kAttributeCanvas = 6,
  kAttributeCanvasClip = 7,
  kAttributeCanvasOpacityMask = 8,
  kAttributeCanvasRenderTransform = 9,
  kAttributeCanvasResources = 10,
  kAttributeCaretStops = 11,
  kAttributeCenter = 12,
  kAttributeClip = 13,
  kAttributeColor = 14,
  kAttributeColorInterpolationMode = 15,
  kAttributeColumnSpan = 16,
  kAttributeContentBox = 17,
  kAttributeData = 18,
  kAttributeDescription = 19,
  kAttributeDeviceFontName = 20,
  kAttributeDiscard = 21,
  kAttributeDocumentOutline = 22,
  kAttributeDocumentReference = 23,
  kAttributeDocumentStructureOutline = 24,
  kAttributeEndPoint = 25,
  kAttributeFigures = 26,
  kAttributeFigureStructure = 27,
  kAttributeFill = 28,
  kAttributeFillRule = 29,
  kAttributeFixedPageNavigateUri = 30,
  kAttributeFixedPageResources = 31,
  kAttributeFontRenderingEmSize = 32,
  kAttributeFontUri = 33,
  kAttributeFragmentName = 34,
  kAttributeFragmentType = 35,
  kAttributeGlyphs = 36,
  kAttributeGlyphsClip = 37,
  kAttributeGlyphsFill = 38,
  kAttributeGlyphsOpacityMask = 39,
  kAttributeGlyphsRenderTransform = 40,
  kAttributeGradientOrigin = 41,
  kAttributeGradientStop = 42,
  kAttributeHeight = 43,
  kAttributeImageBrush = 44,
  kAttributeImageBrushTransform = 45,
  kAttributeImageSource = 46,
  kAttributeIndices = 47,
  kAttributeIntent = 48,
  kAttributeIsClosed = 49,
  kAttributeIsFilled = 50,
  kAttributeIsLargeArc = 51,
  kAttributeIsSideways = 52,
  kAttributeIsStroked = 53,
  kAttributeLinearGradientBrush = 54,
  kAttributeLinearGradientBrushGradientStops = 55,
  kAttributeLinearGradientBrushTransform = 56,
  kAttributeLinkTarget = 57,
  kAttributeListItemStructure = 58,
  kAttributeListStructure = 59,
  kAttributeMappingMode = 60,
  kAttributeMarker = 61,
  kAttributeMatrix = 62,
  kAttributeMatrixTransform = 63,
  kAttributeName = 64,
  kAttributeNamedElement = 65,
  kAttributeNameReference = 66,
  kAttributeOffset = 67,
  kAttributeOpacity = 68,
  kAttributeOpacityMask = 69,
  kAttributeOriginX = 70,
  kAttributeOriginY = 71,
  kAttributeOutlineEntry = 72,
  kAttributeOutlineLevel = 73,
  kAttributeOutlineTarget = 74,
  kAttributePage = 75,
  kAttributePageContent = 76,
  kAttributePageContentLinkTargets = 77,
  kAttributePageURI = 78,
  kAttributeParagraphStructure = 79,
  kAttributePath = 80,
  kAttributePathClip = 81,
  kAttributePathData = 82,
  kAttributePathFill = 83,
  kAttributePathOpacityMask = 84,
  kAttributePathRenderTransform = 85,
  kAttributePathStroke = 86,
  kAttributePathFigure = 87,
  kAttributePathGeometry = 88,
  kAttributePathGeometryTransform = 89,
  kAttributePoint = 90,
  kAttributePoints = 91,
  kAttributePolyBezierSegment = 92,
  kAttributePolyLineSegment = 93,
  kAttributePolyQuadraticBezierSegment = 94,
  kAttributeRadialGradientBrush = 95,
  kAttributeRadialGradientBrushGradientStops = 96,
  kAttributeRadialGradientBrushTransform = 97,
  kAttributeRadiusX = 98,
  kAttributeRadiusY = 99,
  kAttributeRenderOptionsEdgeMode = 100,
  kAttributeRenderTransform = 101,
  kAttributeResourceDictionary = 102,
  kAttributeRotationAngle = 103,
  kAttributeRowSpan = 104,
  kAttributeSectionStructure = 105,
  kAttributeSentinelPage = 106,
  kAttributeSignatureDefinition = 107,
  kAttributeSignBy = 108,
  kAttributeSignerName = 109,
  kAttributeSigningLocation = 110,
  kAttributeSize = 111,
  kAttributeSnapsToDevicePixels = 112,
  kAttributeSolidColorBrush = 113,
  kAttributeSource = 114,
  kAttributeSpotID = 115,
  kAttributeSpotLocation = 116,
  kAttributeSpreadMethod = 117,
  kAttributeStartPoint = 118,
  kAttributeStartX = 119,
  kAttributeStartY = 120,
  kAttributeStory = 121,
  kAttributeStoryBreak = 122,
  kAttributeStoryFragment = 123,
  kAttributeStoryFragmentReference = 124,
  kAttributeStoryName = 125,
  kAttributeStroke = 126,
  kAttributeStrokeDashArray = 127,
  kAttributeStrokeDashCap = 128,
  kAttributeStrokeDashOffset = 129,
  kAttributeStrokeEndLineCap = 130,
  kAttributeStrokeLineJoin = 131,
  kAttributeStrokeMiterLimit = 132,
  kAttributeStrokeStartLineCap = 133,
  kAttributeStrokeThickness = 134,
  kAttributeStyleSimulations = 135,
  kAttributeSweepDirection = 136,
  kAttributeTableCellStructure = 137,
  kAttributeTableRowGroupStructure = 138,
  kAttributeTableRowStructure = 139,
  kAttributeTableStructure = 140,
  kAttributeTarget = 141,
  kAttributeTileMode = 142,
  kAttributeTransform = 143,
  kAttributeUnicodeString = 144,
  kAttributeViewbox = 145,
  kAttributeViewboxUnits = 146,
  kAttributeViewport = 147,
  kAttributeViewportUnits = 148,
  kAttributeVisual = 149,
  kAttributeVisualBrush = 150,
  kAttributeVisualBrushTransform = 151,
  kAttributeVisualBrushVisual = 152,
  kAttributeWidth = 153,
  kAttributeXKey = 154,
  kAttributeXmlLang = 155,
  kAttributeXmlns = 156,
  kAttributeIdCount = 157,
};

// Markup Compatibility element and attribute ids (255 + the index in their
// name tables). Element ids are written to ElementIdStack like XPS ids but are
// never used to index a table of kElementIdCount entries.
enum CompatibilityId : uint16_t {
  kCompatibilityOther = 255,
  kCompatibilityAlternateContent = 256,
  kCompatibilityChoice = 257,
  kCompatibilityFallback = 258,
  kCompatibilityIgnorable = 256,
  kCompatibilityMustUnderstand = 257,
  kCompatibilityProcessContent = 258,
  kCompatibilityRequires = 259,
  kCompatibilityXmlns = 260,
};

// Names in id order; entry 0 is "Dummy" (unknown).
extern const char* const kElementNameTable[kElementIdCount];
extern const char* const kAttributeNameTable[kAttributeIdCount];
// A name table's hash index: Slots maps a slot to an id (0: empty), Lengths
// gives each id's name length. A lookup hashes the name's length, its first
// two bytes (the second is the terminator of a one-byte name) and its last to
// a home slot and probes on to the first empty one.
enum : uint32_t { kNameHashSlots = 1024 };
struct NameHashIndex {
  uint8_t Slots[kNameHashSlots];
  uint8_t Lengths[256];
};
constexpr uint32_t NameSlot(const char* name, uint32_t length) {
  uint32_t first_two;  // name[0] | name[1] << 8
  if (std::is_constant_evaluated()) {
    first_two = static_cast<uint32_t>(static_cast<uint8_t>(name[0])) |
                static_cast<uint32_t>(static_cast<uint8_t>(name[1])) << 8;
  } else {
    uint16_t v;
    __builtin_memcpy(&v, name, sizeof v);
    first_two = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? v : __builtin_bswap16(v);
  }
  uint32_t key = length | first_two << 8 |
                 static_cast<uint32_t>(static_cast<uint8_t>(name[length - 1])) << 24;
  return (key * 0x9E3779B1u) >> 22;  // the top 10 bits: kNameHashSlots
}
extern const NameHashIndex kElementNameIndex;
extern const NameHashIndex kAttributeNameIndex;

// The Markup Compatibility vocabulary; its lookups give 0 for any other name.
enum : uint32_t { kCompatibilityElementCount = 4, kCompatibilityAttributeCount = 6 };
extern const char* const kCompatibilityElementNameTable[kCompatibilityElementCount];
extern const char* const kCompatibilityAttributeNameTable[kCompatibilityAttributeCount];
extern const NameHashIndex kCompatibilityElementNameIndex;
extern const NameHashIndex kCompatibilityAttributeNameIndex;

// a and b both hold n bytes (1-255): compared a word at a time, the last word
// overlapping the one before it, never reading past either.
[[gnu::always_inline]] inline bool SameNameBytes(const char* a, const char* b, size_t n) {
  const auto load8 = [](const char* p) {
    uint64_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
  };
  const auto load4 = [](const char* p) {
    uint32_t v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
  };
  if (n >= 8) {
    // The first and the last word; the words between only past 16 bytes.
    for (size_t i = 8; i + 8 < n; i += 8)
      if (load8(a + i) != load8(b + i)) return false;
    return load8(a) == load8(b) && load8(a + n - 8) == load8(b + n - 8);
  }
  if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The id of a NUL-terminated name of `length` bytes (whole-name match), 0
// when it is not listed. Inline where every attribute event passes; a caller
// that knows the length already need not measure it again.
[[gnu::always_inline]] inline uint16_t FindName(const char* name, size_t length,
                                                const NameHashIndex* index,
                                                const char* const* names) {
  if (length - 1 > 254) return 0;  // 0 or more than 255 bytes
  for (uint32_t slot = NameSlot(name, static_cast<uint32_t>(length));;
       slot = (slot + 1) & (kNameHashSlots - 1)) {
    const uint32_t id = index->Slots[slot];
    if (id == 0) return 0;
    if (index->Lengths[id] == length && SameNameBytes(name, names[id], length))
      return static_cast<uint16_t>(id);
  }
}
// FindName of a NUL-terminated name.
uint16_t LookupName(const char* name, const NameHashIndex* index, const char* const* names);
inline uint16_t LookupElementId(const char* name) {
  return LookupName(name, &kElementNameIndex, kElementNameTable);
}
inline uint16_t LookupAttributeId(const char* name) {
  return LookupName(name, &kAttributeNameIndex, kAttributeNameTable);
}

// ---------------------------------------------------------------------------
// Element grammar: for every element id its allowed children in order, each
// with the state that follows it, ended by {kElementDummy, end state}.

struct GrammarPair {
  uint16_t Child;
  uint16_t Next;
};
extern const GrammarPair* const kElementGrammar[kElementIdCount];

// ---------------------------------------------------------------------------
// Element handlers, indexed by element id. 1 goes on, 0 fails the event.

struct ResourceDictionary;

struct ElementHandlers {
  int (*Start)(ConversionContext* ctx);
  int (*ReadAttribute)(uint16_t attribute, const char* value, ConversionContext* ctx);
  int (*End)(ConversionContext* ctx);
};

struct ElementHandlerTable {
  ElementHandlers Elements[kElementIdCount];
  // The dictionary that resource recording writes into: the one held by the
  // current element when it is a FixedPage or Canvas, else null.
  ResourceDictionary* (*CurrentResourceDictionary)(ConversionContext* ctx);
};

// The built-in table (element_handlers.cpp). A context uses it while its
// HandlerTable field is null; tests point that field at a table of their own.
extern const ElementHandlerTable kElementHandlerTable;
inline const ElementHandlerTable* HandlerTableOf(const ConversionContext* ctx) {
  return ctx->HandlerTable ? ctx->HandlerTable : &kElementHandlerTable;
}

// Direct calls of one element's handlers, without grammar walk or id stack
// (resource replay). An id outside the table fails.
// Inline: every markup event goes through one of them.
[[nodiscard]] inline int CallElementStart(uint16_t element, ConversionContext* ctx) {
  if (element >= kElementIdCount) return 0;
  return HandlerTableOf(ctx)->Elements[element].Start(ctx);
}
[[nodiscard]] inline int CallElementAttribute(uint16_t element, uint16_t attribute,
                                              const char* value, ConversionContext* ctx) {
  if (element >= kElementIdCount) return 0;
  return HandlerTableOf(ctx)->Elements[element].ReadAttribute(attribute, value, ctx);
}
[[nodiscard]] inline int CallElementEnd(uint16_t element, ConversionContext* ctx) {
  if (element >= kElementIdCount) return 0;
  return HandlerTableOf(ctx)->Elements[element].End(ctx);
}

// ---------------------------------------------------------------------------
// Resource recording. While a ResourceDictionary's content is read (dispatch
// mode 1 or 3), every event goes to the dictionary that
// CurrentResourceDictionary returns, through these operations:
//   BeginEntry          at the start of a direct child of the ResourceDictionary
//   RecordElementStart  every element start inside the dictionary (its id)
//   SetKey              the x:Key attribute of a direct child
//   RecordAttribute     every other attribute (element id, attribute id, value;
//                       the UnicodeString value is a 16-bit text)
//   RecordElementEnd    every element end but the ResourceDictionary's own
//   EndEntry            after the end of a direct child
// A 0 from one of them (a failed allocation) fails the event; an attribute
// with an empty value is skipped by the recorder. The ResourceDictionary's own end runs its
// end handler from the table, which reinstalls the normal or prefixed set.

struct ResourceDictionaryData;

struct ResourceDictionary {
  ResourceDictionaryData* Data;  // owned by the dictionary
  int (*Destroy)(ResourceDictionary* dictionary, ConversionContext* ctx);
  int (*BeginEntry)(ResourceDictionary* dictionary, ConversionContext* ctx);
  int (*EndEntry)(ResourceDictionary* dictionary);
  int (*SetKey)(ResourceDictionary* dictionary, const char* key, ConversionContext* ctx);
  int (*RecordElementStart)(ResourceDictionary* dictionary, uint16_t element,
                            ConversionContext* ctx);
  int (*RecordElementEnd)(ResourceDictionary* dictionary, uint16_t element,
                          ConversionContext* ctx);
  int (*RecordAttribute)(ResourceDictionary* dictionary, uint16_t element, uint16_t attribute,
                         const char* value, ConversionContext* ctx);
};

// ---------------------------------------------------------------------------
// Dispatch sets and modes.

// The normal dispatch set installed at opening.
extern const DispatchSet kNormalDispatchSet;
extern const DispatchSet kRecordResourceDispatchSet;
extern const DispatchSet kPrefixedDispatchSet;
extern const DispatchSet kPrefixedRecordResourceDispatchSet;
extern const DispatchSet kSkipDispatchSet;
extern const DispatchSet kCompatibilityNamespaceSet;

// Installs the set of mode 0-4 (mode 4 leaves the DispatchMode byte); 0 for
// any other mode, nothing changed.
[[nodiscard]] int SetDispatchMode(uint8_t mode, ConversionContext* ctx);

[[nodiscard]] int HandleNamespaceDeclaration(const char* name, const char* uri, ConversionContext* ctx);

// Routes one attribute event; on failure the context's error operation has
// already run. 1 or 0. Inline: every attribute event passes here.
[[nodiscard]] inline int RouteAttribute(const char* name, const char* value,
                                        ConversionContext* ctx) {
  int ok;
  // "xmlns..." and "xml:..." by their bytes.
  if (name[0] == 'x' && name[1] == 'm' && name[2] == 'l' &&
      ((name[3] == 'n' && name[4] == 's') || name[3] == ':'))
    ok = name[3] == ':' ? 1 : HandleNamespaceDeclaration(name, value, ctx);
  else
    ok = ctx->CurrentDispatchSet.ReadAttribute(name, value, ctx);
  if (!ok) {
    ctx->Operations.UnwindElementStack(ctx);
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Namespaces and Markup Compatibility (compatibility.cpp).

enum NamespaceKind : uint32_t {
  NAMESPACE_XPS = 0,
  NAMESPACE_COMPATIBILITY = 1,
  NAMESPACE_OTHER = 2,
  NAMESPACE_UNDECLARED = 3,
};

struct NamespacePrefixRecord {
  NamespacePrefixRecord* Next;  // older record
  uint32_t Depth;               // ElementDepth of the declaration
  uint32_t PrefixLength;
  uint32_t Kind;                // NamespaceKind
  uint32_t Ignorable;
  uint32_t IgnorableDepth;
  char Prefix[1];               // PrefixLength bytes and a NUL, in the same block
};

struct ProcessContentEntry {
  ProcessContentEntry* Next;  // older entry
  uint32_t Depth;
  uint32_t Length;
  char Name[1];  // the qualified name and a NUL, in the same block
};

// xmlns and xmlns:prefix (HandleNamespaceDeclaration, declared above). 1,
// or 0 when a record cannot be allocated (every prefix scope is then
// dropped).
[[nodiscard]] int PushNamespacePrefix(const char* prefix, const char* uri, uint32_t uri_length,
                        ConversionContext* ctx);
NamespacePrefixRecord* FindNamespacePrefix(const char* prefix, uint32_t length,
                                           ConversionContext* ctx);
[[nodiscard]] int IsProcessContentElement(const char* qualified_name, ConversionContext* ctx);
// Releases every prefix record and ProcessContent entry deeper than depth. 1.
int PopNamespaceScopes(uint32_t depth, ConversionContext* ctx);

// Releases the Markup Compatibility lists (namespace prefixes, ProcessContent).
void ReleaseMarkupCompatibilityState(ConversionContext* ctx);

// ---------------------------------------------------------------------------
// Attribute value parsing: the readers live in base/ (base.h, included above);
// this one allocates through the host.

// A host copy of an attribute value with its terminator; null when the
// allocation fails.
char* CopyAttributeText(const char* value, ConversionContext* ctx);

// ---------------------------------------------------------------------------
// Resource dictionaries (markup/resources.cpp). A dictionary belongs to the
// FixedPage or Canvas whose Resources property created it; the recording
// dispatch set feeds it the events of a ResourceDictionary's content, and a
// static resource reference replays an entry through the handler tables.

[[nodiscard]] ResourceDictionary* CreateResourceDictionary(ConversionContext* ctx);
// Releases every entry, the data and the object; 1 (0 when the data is missing).
int DestroyResourceDictionary(ResourceDictionary* d, ConversionContext* ctx);
// Key-table slots examined on this thread, in lookups and in growth (a count
// for tests of bounded work).
uint64_t ResourceTableProbes();
// 1 while a replay from this dictionary is running: it must not be released.
[[nodiscard]] int ResourceDictionaryInUse(const ResourceDictionary* d);
[[nodiscard]] int BeginResourceEntry(ResourceDictionary* d, ConversionContext* ctx);
int EndResourceEntry(ResourceDictionary* d);
// Keys the newest entry; an older entry with the same key is released.
[[nodiscard]] int SetResourceKey(ResourceDictionary* d, const char* key, ConversionContext* ctx);
// Appending to the newest entry: 1, or 0 when there is no entry or an
// allocation fails (the event then fails). An attribute with an empty value
// is skipped (not recorded) and gives 1. The UnicodeString value is a 16-bit
// text.
[[nodiscard]] int RecordResourceElementStart(ResourceDictionary* d, uint16_t element_id, ConversionContext* ctx);
[[nodiscard]] int RecordResourceElementEnd(ResourceDictionary* d, uint16_t element_id, ConversionContext* ctx);
[[nodiscard]] int RecordResourceAttribute(ResourceDictionary* d, uint16_t element_id, uint16_t attribute_id,
                            const char* value, ConversionContext* ctx);
// Finds the key in the dictionaries of the open elements (then of the pages
// enclosing an off-screen rendering) and replays it on ctx. 1 when found and
// replayed; 0 when not found, when the replay fails, or when the entry is
// already being replayed (a resource that refers to itself).
[[nodiscard]] int ResolveStaticResource(ConversionContext* ctx, const char* key, uint16_t length);
// The key of a reference "{StaticResource key}": the word after the first
// blank, up to a blank or '}'. 0 when the value does not begin with '{'.
[[nodiscard]] int ParseResourceKey(const char* value, const char** key, uint16_t* length);
// ParseResourceKey then ResolveStaticResource.
[[nodiscard]] int ResolveResourceReference(const char* value, ConversionContext* ctx);
// For references whose result is not examined (a key found nowhere, a replay
// that fails): 1, or 0 only when a host allocation failed meanwhile.
[[nodiscard]] int ResolveUnexamined(const char* value, ConversionContext* ctx);
// The pending geometry texts of one kind of an element (a Clip or Data text
// kept until the element's geometry can take it).
struct GeometryObject;
struct PendingGeometryTexts {
  // Takes the pending text (the caller releases it, see Release); null when
  // none.
  char* (*Take)(void* element);
  // The geometry the texts go into, made ready; null on failure.
  GeometryObject* (*Prepare)(void* element, ConversionContext* ctx);
  // Maps the geometry to device space before a text is parsed into it.
  void (*Compose)(void* element, GeometryObject* geometry);
  uint32_t MaxPasses;  // texts taken at most; one more fails the loop
  // Releases a taken text once it is used; null: every text is a host block
  // and is freed.
  void (*Release)(void* element, char* text, ConversionContext* ctx);
};
// Realises the pending texts until none is left. A reference replays its
// resource on the prepared geometry, and a Figures text the replayed
// PathGeometry holds becomes the pending text again, parsed in the next pass;
// any other text is parsed into the geometry. 1, or 0 when a parse, an
// allocation or Prepare fails, or when texts keep coming (resources that feed
// each other).
[[nodiscard]] int RealizePendingGeometryTexts(const PendingGeometryTexts* kind, void* element,
                                ConversionContext* ctx);
// ResolveUnexamined with the MatrixTarget on `target` (six floats), so that a
// replayed MatrixTransform multiplies into it; the target is cleared after.
[[nodiscard]] int ResolveIntoMatrixTarget(const char* value, float* target, ConversionContext* ctx);

// The dictionary that resource recording writes into: the one held by the
// current element when it is a FixedPage or Canvas, else null.
ResourceDictionary* CurrentResourceDictionary(ConversionContext* ctx);

// ---------------------------------------------------------------------------
// Handlers of the page and grouping elements (markup/page_handlers.cpp).

[[nodiscard]] int StartFixedPage(ConversionContext* ctx);
[[nodiscard]] int ReadFixedPageAttribute(uint16_t attribute, const char* value, ConversionContext* ctx);
[[nodiscard]] int EndFixedPage(ConversionContext* ctx);
[[nodiscard]] int StartCanvas(ConversionContext* ctx);
[[nodiscard]] int ReadCanvasAttribute(uint16_t attribute, const char* value, ConversionContext* ctx);
[[nodiscard]] int EndCanvas(ConversionContext* ctx);
[[nodiscard]] int StartCanvasClip(ConversionContext* ctx);
[[nodiscard]] int EndCanvasOpacityMask(ConversionContext* ctx);
[[nodiscard]] int StartCanvasRenderTransform(ConversionContext* ctx);
[[nodiscard]] int StartResourcesProperty(ConversionContext* ctx);
[[nodiscard]] int StartResourceDictionary(ConversionContext* ctx);
[[nodiscard]] int EndResourceDictionary(ConversionContext* ctx);
[[nodiscard]] int ReadMatrixTransformAttribute(uint16_t attribute, const char* value, ConversionContext* ctx);
[[nodiscard]] int StartRenderTransformProperty(ConversionContext* ctx);
[[nodiscard]] int StartGlyphsClip(ConversionContext* ctx);
[[nodiscard]] int StartFillProperty(ConversionContext* ctx);
// Intent, SignBy, SignatureDefinition(s), SigningLocation, SpotLocation.
[[nodiscard]] int AcceptElement(ConversionContext* ctx);
[[nodiscard]] int AcceptElementAttribute(uint16_t attribute, const char* value, ConversionContext* ctx);
