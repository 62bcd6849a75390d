// The element handler table: the start, attribute and end handler of every
// element id. The elements that draw or carry drawing state get their handlers
// from the folders that build them (model/, geometry/, brush/, text/).
// DoNothing* entries: those elements (document structure, signatures, and
// the property elements without work) are accepted and draw nothing. The
// start handler of id 0, the unknown or misplaced element, fails.
#include "markup/markup.h"
#include "markup/brush_handlers.h"
#include "markup/path_handlers.h"
#include "text/text.h"

namespace {

int FailUnknownElement(ConversionContext*) { return 0; }

int DoNothingStart(ConversionContext*) { return 1; }
int DoNothingAttribute(uint16_t, const char*, ConversionContext*) { return 1; }
int DoNothingEnd(ConversionContext*) { return 1; }

}  // namespace

// Columns: start, attribute, end.
constexpr ElementHandlerTable kElementHandlerTable = {
    {
        {FailUnknownElement, DoNothingAttribute, DoNothingEnd},  // 0 Dummy
        {StartSegment, ReadArcSegmentAttribute, EndArcSegment},  // 1 ArcSegment
        {StartCanvas, ReadCanvasAttribute, EndCanvas},  // 2 Canvas
        {StartCanvasClip, DoNothingAttribute, DoNothingEnd},  // 3 Canvas.Clip
        {DoNothingStart, DoNothingAttribute, EndCanvasOpacityMask},  // 4 Canvas.OpacityMask
        {StartCanvasRenderTransform, DoNothingAttribute, EndTransformProperty},  // 5 Canvas.RenderTransform
        {StartResourcesProperty, DoNothingAttribute, DoNothingEnd},  // 6 Canvas.Resources
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 7 Discard
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 8 DiscardControl
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 9 DocumentOutline
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 10 DocumentReference
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 11 DocumentStructure
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 12 DocumentStructure.Outline
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 13 FigureStructure
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 14 FixedDocument
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 15 FixedDocumentSequence
        {StartFixedPage, ReadFixedPageAttribute, EndFixedPage},  // 16 FixedPage
        {StartResourcesProperty, DoNothingAttribute, DoNothingEnd},  // 17 FixedPage.Resources
        {StartGlyphs, ReadGlyphsAttribute, EndGlyphsElement},  // 18 Glyphs
        {StartGlyphsClip, DoNothingAttribute, DoNothingEnd},  // 19 Glyphs.Clip
        {StartFillProperty, DoNothingAttribute, DoNothingEnd},  // 20 Glyphs.Fill
        {StartOpacityMaskProperty, DoNothingAttribute, DoNothingEnd},  // 21 Glyphs.OpacityMask
        {StartRenderTransformProperty, DoNothingAttribute, EndTransformProperty},  // 22 Glyphs.RenderTransform
        {StartGradientStop, ReadGradientStopAttribute, EndGradientStop},  // 23 GradientStop
        {StartImageBrush, ReadImageBrushAttribute, DoNothingEnd},  // 24 ImageBrush
        {StartImageBrushTransform, DoNothingAttribute, EndTransformProperty},  // 25 ImageBrush.Transform
        {AcceptElement, AcceptElementAttribute, AcceptElement},  // 26 Intent
        {StartLinearGradientBrush, ReadLinearGradientBrushAttribute, DoNothingEnd},  // 27 LinearGradientBrush
        {StartGradientStops, DoNothingAttribute, EndGradientStops},  // 28 LinearGradientBrush.GradientStops
        {StartGradientBrushTransform, DoNothingAttribute, EndTransformProperty},  // 29 LinearGradientBrush.Transform
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 30 LinkTarget
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 31 ListItemStructure
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 32 ListStructure
        {DoNothingStart, ReadMatrixTransformAttribute, DoNothingEnd},  // 33 MatrixTransform
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 34 NamedElement
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 35 OutlineEntry
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 36 PageContent
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 37 PageContent.LinkTargets
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 38 ParagraphStructure
        {StartPath, ReadPathAttribute, EndPath},  // 39 Path
        {StartPathClip, DoNothingAttribute, DoNothingEnd},  // 40 Path.Clip
        {StartPathData, DoNothingAttribute, DoNothingEnd},  // 41 Path.Data
        {StartFillProperty, DoNothingAttribute, DoNothingEnd},  // 42 Path.Fill
        {StartOpacityMaskProperty, DoNothingAttribute, DoNothingEnd},  // 43 Path.OpacityMask
        {StartRenderTransformProperty, DoNothingAttribute, EndTransformProperty},  // 44 Path.RenderTransform
        {StartPathStroke, DoNothingAttribute, DoNothingEnd},  // 45 Path.Stroke
        {StartPathFigure, ReadPathFigureAttribute, EndPathFigure},  // 46 PathFigure
        {DoNothingStart, ReadPathGeometryAttribute, DoNothingEnd},  // 47 PathGeometry
        {StartPathGeometryTransform, DoNothingAttribute, EndTransformProperty},  // 48 PathGeometry.Transform
        {StartSegment, ReadPolySegmentAttribute, EndPolyBezierSegment},  // 49 PolyBezierSegment
        {StartSegment, ReadPolySegmentAttribute, EndPolyLineSegment},  // 50 PolyLineSegment
        {StartSegment, ReadPolySegmentAttribute, EndPolyQuadraticBezierSegment},  // 51 PolyQuadraticBezierSegment
        {StartRadialGradientBrush, ReadRadialGradientBrushAttribute, DoNothingEnd},  // 52 RadialGradientBrush
        {StartGradientStops, DoNothingAttribute, EndGradientStops},  // 53 RadialGradientBrush.GradientStops
        {StartGradientBrushTransform, DoNothingAttribute, EndTransformProperty},  // 54 RadialGradientBrush.Transform
        {StartResourceDictionary, DoNothingAttribute, EndResourceDictionary},  // 55 ResourceDictionary
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 56 SectionStructure
        {AcceptElement, AcceptElementAttribute, AcceptElement},  // 57 SignBy
        {AcceptElement, AcceptElementAttribute, AcceptElement},  // 58 SignatureDefinition
        {AcceptElement, AcceptElementAttribute, AcceptElement},  // 59 SignatureDefinitions
        {AcceptElement, AcceptElementAttribute, AcceptElement},  // 60 SigningLocation
        {StartSolidColorBrush, ReadSolidColorBrushAttribute, DoNothingEnd},  // 61 SolidColorBrush
        {AcceptElement, AcceptElementAttribute, AcceptElement},  // 62 SpotLocation
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 63 Story
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 64 StoryBreak
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 65 StoryFragment
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 66 StoryFragments
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 67 StoryFragmentReference
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 68 TableCellStructure
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 69 TableRowGroupStructure
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 70 TableRowStructure
        {DoNothingStart, DoNothingAttribute, DoNothingEnd},  // 71 TableStructure
        {StartVisualBrush, ReadVisualBrushAttribute, EndVisualBrush},  // 72 VisualBrush
        {StartImageBrushTransform, DoNothingAttribute, EndTransformProperty},  // 73 VisualBrush.Transform
        {StartVisualBrushVisual, DoNothingAttribute, EndVisualBrushVisual},  // 74 VisualBrush.Visual
    },
    CurrentResourceDictionary,
};
