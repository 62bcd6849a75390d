// The element and attribute name tables, their hash indexes and the name
// lookup. The indexes are computed at compile time from the tables.
#include <cstring>

#include "markup/markup.h"

// Turns element and attribute names into small integer ids. A name's position in its table is its
// id, so the order must follow the enum in markup.h; nothing here notices two swapped names.
// BuildNameHashIndex derives an index from each table, HashIndexSound proves at compile time that
// the index can be probed in a few steps, and LookupName uses table and index together at run
// time. A table with too few names ends in null pointers, which NameLength cannot read in a
// constant expression, so the build stops.
constexpr const char* kElementNameTable[kElementIdCount] = {
    "Dummy",
    "ArcSegment",
    "Canvas",
    "Canvas.Clip",
    "Canvas.OpacityMask",
    "Canvas.RenderTransform",
    "Canvas.Resources",
    "Discard",
    "DiscardControl",
    "DocumentOutline",
    "DocumentReference",
    "DocumentStructure",
    "DocumentStructure.Outline",
    "FigureStructure",
    "FixedDocument",
    "FixedDocumentSequence",
    "FixedPage",
    "FixedPage.Resources",
    "Glyphs",
    "Glyphs.Clip",
    "Glyphs.Fill",
    "Glyphs.OpacityMask",
    "Glyphs.RenderTransform",
    "GradientStop",
    "ImageBrush",
    "ImageBrush.Transform",
    "Intent",
    "LinearGradientBrush",
    "LinearGradientBrush.GradientStops",
    "LinearGradientBrush.Transform",
    "LinkTarget",
    "ListItemStructure",
    "ListStructure",
    "MatrixTransform",
    "NamedElement",
    "OutlineEntry",
    "PageContent",
    "PageContent.LinkTargets",
    "ParagraphStructure",
    "Path",
    "Path.Clip",
    "Path.Data",
    "Path.Fill",
    "Path.OpacityMask",
    "Path.RenderTransform",
    "Path.Stroke",
    "PathFigure",
    "PathGeometry",
    "PathGeometry.Transform",
    "PolyBezierSegment",
    "PolyLineSegment",
    "PolyQuadraticBezierSegment",
    "RadialGradientBrush",
    "RadialGradientBrush.GradientStops",
    "RadialGradientBrush.Transform",
    "ResourceDictionary",
    "SectionStructure",
    "SignBy",
    "SignatureDefinition",
    "SignatureDefinitions",
    "SigningLocation",
    "SolidColorBrush",
    "SpotLocation",
    "Story",
    "StoryBreak",
    "StoryFragment",
    "StoryFragments",
    "StoryFragmentReference",
    "TableCellStructure",
    "TableRowGroupStructure",
    "TableRowStructure",
    "TableStructure",
    "VisualBrush",
    "VisualBrush.Transform",
    "VisualBrush.Visual",
};

// Lookup does not depend on alphabetical order, only on positions matching AttributeId. Prefixed
// names such as x:Key are matched whole, prefix included.
constexpr const char* kAttributeNameTable[kAttributeIdCount] = {
    "Dummy",
    "ArcSegment",
    "AutomationProperties.HelpText",
    "AutomationProperties.Name",
    "BidiLevel",
    "BleedBox",
    "Canvas",
    "Canvas.Clip",
    "Canvas.OpacityMask",
    "Canvas.RenderTransform",
    "Canvas.Resources",
    "CaretStops",
    "Center",
    "Clip",
    "Color",
    "ColorInterpolationMode",
    "ColumnSpan",
    "ContentBox",
    "Data",
    "Description",
    "DeviceFontName",
    "Discard",
    "DocumentOutline",
    "DocumentReference",
    "DocumentStructure.Outline",
    "EndPoint",
    "Figures",
    "FigureStructure",
    "Fill",
    "FillRule",
    "FixedPage.NavigateUri",
    "FixedPage.Resources",
    "FontRenderingEmSize",
    "FontUri",
    "FragmentName",
    "FragmentType",
    "Glyphs",
    "Glyphs.Clip",
    "Glyphs.Fill",
    "Glyphs.OpacityMask",
    "Glyphs.RenderTransform",
    "GradientOrigin",
    "GradientStop",
    "Height",
    "ImageBrush",
    "ImageBrush.Transform",
    "ImageSource",
    "Indices",
    "Intent",
    "IsClosed",
    "IsFilled",
    "IsLargeArc",
    "IsSideways",
    "IsStroked",
    "LinearGradientBrush",
    "LinearGradientBrush.GradientStops",
    "LinearGradientBrush.Transform",
    "LinkTarget",
    "ListItemStructure",
    "ListStructure",
    "MappingMode",
    "Marker",
    "Matrix",
    "MatrixTransform",
    "Name",
    "NamedElement",
    "NameReference",
    "Offset",
    "Opacity",
    "OpacityMask",
    "OriginX",
    "OriginY",
    "OutlineEntry",
    "OutlineLevel",
    "OutlineTarget",
    "Page",
    "PageContent",
    "PageContent.LinkTargets",
    "PageURI",
    "ParagraphStructure",
    "Path",
    "Path.Clip",
    "Path.Data",
    "Path.Fill",
    "Path.OpacityMask",
    "Path.RenderTransform",
    "Path.Stroke",
    "PathFigure",
    "PathGeometry",
    "PathGeometry.Transform",
    "Point",
    "Points",
    "PolyBezierSegment",
    "PolyLineSegment",
    "PolyQuadraticBezierSegment",
    "RadialGradientBrush",
    "RadialGradientBrush.GradientStops",
    "RadialGradientBrush.Transform",
    "RadiusX",
    "RadiusY",
    "RenderOptions.EdgeMode",
    "RenderTransform",
    "ResourceDictionary",
    "RotationAngle",
    "RowSpan",
    "SectionStructure",
    "SentinelPage",
    "SignatureDefinition",
    "SignBy",
    "SignerName",
    "SigningLocation",
    "Size",
    "SnapsToDevicePixels",
    "SolidColorBrush",
    "Source",
    "SpotID",
    "SpotLocation",
    "SpreadMethod",
    "StartPoint",
    "StartX",
    "StartY",
    "Story",
    "StoryBreak",
    "StoryFragment",
    "StoryFragmentReference",
    "StoryName",
    "Stroke",
    "StrokeDashArray",
    "StrokeDashCap",
    "StrokeDashOffset",
    "StrokeEndLineCap",
    "StrokeLineJoin",
    "StrokeMiterLimit",
    "StrokeStartLineCap",
    "StrokeThickness",
    "StyleSimulations",
    "SweepDirection",
    "TableCellStructure",
    "TableRowGroupStructure",
    "TableRowStructure",
    "TableStructure",
    "Target",
    "TileMode",
    "Transform",
    "UnicodeString",
    "Viewbox",
    "ViewboxUnits",
    "Viewport",
    "ViewportUnits",
    "Visual",
    "VisualBrush",
    "VisualBrush.Transform",
    "VisualBrush.Visual",
    "Width",
    "x:Key",
    "xml:lang",
    "xmlns",
};

namespace {

// Counts by hand because std::strlen is not guaranteed to be usable in constant expressions.
constexpr uint32_t NameLength(const char* name) {
  uint32_t n = 0;
  while (name[n]) ++n;
  return n;
}

// Linear probing from NameSlot keeps each listed name within a few slots of
// its home (checked below); slot value 0 ends a probe.
constexpr NameHashIndex BuildNameHashIndex(const char* const* names, uint32_t count) {
  // The zero fill matters: a slot still 0 is empty, both for the loop below and for FindName.
  NameHashIndex index{};
  // Id 0 is never entered, since its value marks an empty slot. Looking up "Dummy" therefore gives
  // 0, like any unlisted name.
  for (uint32_t id = 1; id < count; ++id) {
    uint32_t length = NameLength(names[id]);
    // The cast would wrap past 255, and NameSlot reads the byte before the terminator, so names
    // must hold 1 to 255 bytes. HashIndexSound checks this before it builds an index.
    index.Lengths[id] = static_cast<uint8_t>(length);
    uint32_t slot = NameSlot(names[id], length);
    while (index.Slots[slot]) slot = (slot + 1) & (kNameHashSlots - 1);
    // Ids enter in ascending order, so on a collision the lower id keeps the nearer slot. The mask
    // wraps the walk: after slot 1023 comes (1023 + 1) & 1023 = 0.
    index.Slots[slot] = static_cast<uint8_t>(id);
  }
  return index;
}

constexpr bool SameName(const char* a, const char* b) {
  uint32_t i = 0;
  while (a[i] && a[i] == b[i]) ++i;
  // The loop stopped at the first difference or at a shared terminator. "Path" and "PathFigure"
  // stop at index 4, where a terminator meets 'F', so they differ.
  return a[i] == b[i];
}

// The names are distinct, short enough for a length byte, few enough for an id
// byte and a sparse table, and each sits at most kMaxNameProbes slots past its
// home slot.
constexpr uint32_t kMaxNameProbes = 4;
constexpr bool HashIndexSound(const char* const* names, uint32_t count) {
  // Ids must fit the uint8_t slots, and at most a quarter of the slots may be filled, so every
  // probe meets an empty one. The 157 attribute ids pass: 4 * 157 = 628, within 1024.
  if (count > 256 || 4 * count > kNameHashSlots) return false;
  for (uint32_t a = 1; a < count; ++a) {
    uint32_t length = NameLength(names[a]);
    if (length == 0 || length > 255) return false;
    // Compares each pair once. A duplicate would leave the higher id unreachable, because a lookup
    // stops at the first match.
    for (uint32_t b = 1; b < a; ++b)
      if (SameName(names[a], names[b])) return false;
  }
  NameHashIndex index = BuildNameHashIndex(names, count);
  for (uint32_t id = 1; id < count; ++id) {
    uint32_t slot = NameSlot(names[id], index.Lengths[id]);
    // The home slot counts as the first probe. With a limit of 4, a name may lie three steps past
    // its home; a fourth step makes the check fail.
    uint32_t probes = 1;
    while (index.Slots[slot] != id) {
      slot = (slot + 1) & (kNameHashSlots - 1);
      if (++probes > kMaxNameProbes) return false;
    }
  }
  return true;
}

// A new name that collides too often fails the build here instead of slowing lookups.
static_assert(HashIndexSound(kElementNameTable, kElementIdCount));
static_assert(HashIndexSound(kAttributeNameTable, kAttributeIdCount));

}  // namespace

// The extern declaration in markup.h gives this constant external linkage; constexpr alone would
// keep it local to this source file.
constexpr NameHashIndex kElementNameIndex = BuildNameHashIndex(kElementNameTable, kElementIdCount);
constexpr NameHashIndex kAttributeNameIndex =
    BuildNameHashIndex(kAttributeNameTable, kAttributeIdCount);

// The Markup Compatibility vocabulary: entry 0 stands for every other name;
// a found id is offset by 255 (kCompatibilityOther).
constexpr const char* kCompatibilityElementNameTable[kCompatibilityElementCount] = {
    "Dummy", "AlternateContent", "Choice", "Fallback"};
// Ids are only meaningful together with their table: "Ignorable" at position 1 becomes 256, the
// same number as "AlternateContent" among the elements.
constexpr const char* kCompatibilityAttributeNameTable[kCompatibilityAttributeCount] = {
    "Dummy", "Ignorable", "MustUnderstand", "ProcessContent", "Requires", "xmlns"};
static_assert(HashIndexSound(kCompatibilityElementNameTable, kCompatibilityElementCount));
static_assert(HashIndexSound(kCompatibilityAttributeNameTable, kCompatibilityAttributeCount));
constexpr NameHashIndex kCompatibilityElementNameIndex =
    BuildNameHashIndex(kCompatibilityElementNameTable, kCompatibilityElementCount);
constexpr NameHashIndex kCompatibilityAttributeNameIndex =
    BuildNameHashIndex(kCompatibilityAttributeNameTable, kCompatibilityAttributeCount);

// The index must be the one built from names, because the id found in it selects the string to
// compare. The name must be non-null and NUL-terminated. An empty name gives 0: its length minus 1
// wraps to a huge value, which FindName's range test rejects along with names over 255 bytes.
uint16_t LookupName(const char* name, const NameHashIndex* index, const char* const* names) {
  return FindName(name, std::strlen(name), index, names);
}
