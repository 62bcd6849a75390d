// The element and attribute name tables, their first-letter indexes and the
// name lookup. The indexes are computed at compile time from the tables, which
// keep the names that share a first byte next to each other (checked below).
#include "markup/markup.h"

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

// "Dummy" (id 0) counts as first byte 0x40, so it is never a candidate.
constexpr uint32_t FirstByteOf(const char* const* names, uint32_t id) {
  return id == 0 ? 0x40u : static_cast<uint8_t>(names[id][0]);
}

constexpr FirstLetterIndex BuildFirstLetterIndex(const char* const* names, uint32_t count) {
  FirstLetterIndex index{};
  for (uint32_t b = 0; b <= 256; ++b) {
    uint16_t below = 0;
    for (uint32_t id = 0; id < count; ++id)
      if (FirstByteOf(names, id) < b) ++below;
    index.Entries[b] = below;
  }
  return index;
}

// Every name lies inside the candidate range of its first byte, so the lookup
// finds each listed name under its own id.
constexpr bool GroupedByFirstByte(const char* const* names, uint32_t count) {
  FirstLetterIndex index = BuildFirstLetterIndex(names, count);
  for (uint32_t id = 1; id < count; ++id) {
    uint32_t b = FirstByteOf(names, id);
    if (id < index.Entries[b] || id >= index.Entries[b + 1]) return false;
  }
  return true;
}

static_assert(GroupedByFirstByte(kElementNameTable, kElementIdCount));
static_assert(GroupedByFirstByte(kAttributeNameTable, kAttributeIdCount));

}  // namespace

constexpr FirstLetterIndex kElementFirstLetterIndex =
    BuildFirstLetterIndex(kElementNameTable, kElementIdCount);
constexpr FirstLetterIndex kAttributeFirstLetterIndex =
    BuildFirstLetterIndex(kAttributeNameTable, kAttributeIdCount);

// The Markup Compatibility vocabulary: entry 0 stands for every other name;
// a found id is offset by 255 (kCompatibilityOther).
constexpr const char* kCompatibilityElementNameTable[kCompatibilityElementCount] = {
    "Dummy", "AlternateContent", "Choice", "Fallback"};
constexpr const char* kCompatibilityAttributeNameTable[kCompatibilityAttributeCount] = {
    "Dummy", "Ignorable", "MustUnderstand", "ProcessContent", "Requires", "xmlns"};
static_assert(GroupedByFirstByte(kCompatibilityElementNameTable, kCompatibilityElementCount));
static_assert(GroupedByFirstByte(kCompatibilityAttributeNameTable, kCompatibilityAttributeCount));
constexpr FirstLetterIndex kCompatibilityElementFirstLetterIndex =
    BuildFirstLetterIndex(kCompatibilityElementNameTable, kCompatibilityElementCount);
constexpr FirstLetterIndex kCompatibilityAttributeFirstLetterIndex =
    BuildFirstLetterIndex(kCompatibilityAttributeNameTable, kCompatibilityAttributeCount);

uint16_t LookupName(const char* name, const FirstLetterIndex* index, const char* const* names) {
  uint8_t b = static_cast<uint8_t>(name[0]);
  for (uint32_t id = index->Entries[b]; id < index->Entries[b + 1]; ++id) {
    const char* candidate = names[id];
    uint32_t i = 1;  // the first byte is equal by construction
    while (name[i] && name[i] == candidate[i]) ++i;
    if (name[i] == candidate[i]) return static_cast<uint16_t>(id);
  }
  return 0;
}
