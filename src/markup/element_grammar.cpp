// The element grammar: for every element the children it allows, in the order
// XPS requires them, each with the state that follows it. The state of an open
// element is the index of its list where the search for its next child starts;
// a list ends with {kElementDummy, end state}, the end state being the index of
// that end pair (the document root's is 0, so a new root can follow).
#include "markup/markup.h"

namespace {

// 0 Dummy
constexpr GrammarPair kDummyChildren[] = {
    {kElementFixedDocument, 0},
    {kElementFixedDocumentSequence, 0},
    {kElementFixedPage, 0},
    {kElementDiscardControl, 0},
    {kElementDocumentStructure, 0},
    {kElementStoryFragments, 0},
    {kElementSignatureDefinitions, 0},
    {kElementDummy, 0},
};
// 2 Canvas
constexpr GrammarPair kCanvasChildren[] = {
    {kElementCanvasResources, 1},
    {kElementCanvasRenderTransform, 2},
    {kElementCanvasClip, 3},
    {kElementCanvasOpacityMask, 4},
    {kElementPath, 4},
    {kElementGlyphs, 4},
    {kElementCanvas, 4},
    {kElementDummy, 7},
};
// 3 Canvas.Clip
constexpr GrammarPair kCanvasClipChildren[] = {
    {kElementPathGeometry, 0},
    {kElementDummy, 1},
};
// 4 Canvas.OpacityMask
constexpr GrammarPair kCanvasOpacityMaskChildren[] = {
    {kElementImageBrush, 5},
    {kElementLinearGradientBrush, 5},
    {kElementRadialGradientBrush, 5},
    {kElementSolidColorBrush, 5},
    {kElementVisualBrush, 5},
    {kElementDummy, 5},
};
// 5 Canvas.RenderTransform
constexpr GrammarPair kCanvasRenderTransformChildren[] = {
    {kElementMatrixTransform, 1},
    {kElementDummy, 1},
};
// 6 Canvas.Resources
constexpr GrammarPair kCanvasResourcesChildren[] = {
    {kElementResourceDictionary, 0},
    {kElementDummy, 1},
};
// 8 DiscardControl
constexpr GrammarPair kDiscardControlChildren[] = {
    {kElementDiscard, 0},
    {kElementDummy, 1},
};
// 9 DocumentOutline
constexpr GrammarPair kDocumentOutlineChildren[] = {
    {kElementOutlineEntry, 0},
    {kElementDummy, 1},
};
// 11 DocumentStructure
constexpr GrammarPair kDocumentStructureChildren[] = {
    {kElementDocumentStructureOutline, 1},
    {kElementStory, 2},
    {kElementDummy, 2},
};
// 12 DocumentStructure.Outline
constexpr GrammarPair kDocumentStructureOutlineChildren[] = {
    {kElementDocumentOutline, 0},
    {kElementDummy, 1},
};
// 13 FigureStructure
constexpr GrammarPair kFigureStructureChildren[] = {
    {kElementNamedElement, 1},
    {kElementDummy, 1},
};
// 14 FixedDocument
constexpr GrammarPair kFixedDocumentChildren[] = {
    {kElementPageContent, 0},
    {kElementDummy, 1},
};
// 15 FixedDocumentSequence
constexpr GrammarPair kFixedDocumentSequenceChildren[] = {
    {kElementDocumentReference, 0},
    {kElementDummy, 1},
};
// 16 FixedPage
constexpr GrammarPair kFixedPageChildren[] = {
    {kElementFixedPageResources, 1},
    {kElementPath, 1},
    {kElementGlyphs, 1},
    {kElementCanvas, 1},
    {kElementDummy, 4},
};
// 17 FixedPage.Resources
constexpr GrammarPair kFixedPageResourcesChildren[] = {
    {kElementResourceDictionary, 0},
    {kElementDummy, 1},
};
// 18 Glyphs
constexpr GrammarPair kGlyphsChildren[] = {
    {kElementGlyphsRenderTransform, 1},
    {kElementGlyphsClip, 2},
    {kElementGlyphsOpacityMask, 3},
    {kElementGlyphsFill, 4},
    {kElementDummy, 4},
};
// 19 Glyphs.Clip
constexpr GrammarPair kGlyphsClipChildren[] = {
    {kElementPathGeometry, 1},
    {kElementDummy, 1},
};
// 20 Glyphs.Fill
constexpr GrammarPair kGlyphsFillChildren[] = {
    {kElementImageBrush, 5},
    {kElementLinearGradientBrush, 5},
    {kElementRadialGradientBrush, 5},
    {kElementSolidColorBrush, 5},
    {kElementVisualBrush, 5},
    {kElementDummy, 5},
};
// 21 Glyphs.OpacityMask
constexpr GrammarPair kGlyphsOpacityMaskChildren[] = {
    {kElementImageBrush, 5},
    {kElementLinearGradientBrush, 5},
    {kElementRadialGradientBrush, 5},
    {kElementSolidColorBrush, 5},
    {kElementVisualBrush, 5},
    {kElementDummy, 5},
};
// 22 Glyphs.RenderTransform
constexpr GrammarPair kGlyphsRenderTransformChildren[] = {
    {kElementMatrixTransform, 1},
    {kElementDummy, 1},
};
// 24 ImageBrush
constexpr GrammarPair kImageBrushChildren[] = {
    {kElementImageBrushTransform, 1},
    {kElementDummy, 1},
};
// 25 ImageBrush.Transform
constexpr GrammarPair kImageBrushTransformChildren[] = {
    {kElementMatrixTransform, 1},
    {kElementDummy, 1},
};
// 27 LinearGradientBrush
constexpr GrammarPair kLinearGradientBrushChildren[] = {
    {kElementLinearGradientBrushTransform, 1},
    {kElementLinearGradientBrushGradientStops, 2},
    {kElementDummy, 2},
};
// 28 LinearGradientBrush.GradientStops
constexpr GrammarPair kLinearGradientBrushGradientStopsChildren[] = {
    {kElementGradientStop, 0},
    {kElementDummy, 1},
};
// 29 LinearGradientBrush.Transform
constexpr GrammarPair kLinearGradientBrushTransformChildren[] = {
    {kElementMatrixTransform, 1},
    {kElementDummy, 1},
};
// 31 ListItemStructure
constexpr GrammarPair kListItemStructureChildren[] = {
    {kElementParagraphStructure, 4},
    {kElementListStructure, 4},
    {kElementTableStructure, 4},
    {kElementFigureStructure, 4},
    {kElementDummy, 4},
};
// 32 ListStructure
constexpr GrammarPair kListStructureChildren[] = {
    {kElementListItemStructure, 1},
    {kElementDummy, 1},
};
// 36 PageContent
constexpr GrammarPair kPageContentChildren[] = {
    {kElementPageContentLinkTargets, 1},
    {kElementDummy, 1},
};
// 37 PageContent.LinkTargets
constexpr GrammarPair kPageContentLinkTargetsChildren[] = {
    {kElementLinkTarget, 1},
    {kElementDummy, 1},
};
// 38 ParagraphStructure
constexpr GrammarPair kParagraphStructureChildren[] = {
    {kElementNamedElement, 1},
    {kElementDummy, 1},
};
// 39 Path
constexpr GrammarPair kPathChildren[] = {
    {kElementPathRenderTransform, 1},
    {kElementPathClip, 2},
    {kElementPathOpacityMask, 3},
    {kElementPathFill, 4},
    {kElementPathStroke, 5},
    {kElementPathData, 6},
    {kElementDummy, 6},
};
// 40 Path.Clip
constexpr GrammarPair kPathClipChildren[] = {
    {kElementPathGeometry, 1},
    {kElementDummy, 1},
};
// 41 Path.Data
constexpr GrammarPair kPathDataChildren[] = {
    {kElementPathGeometry, 1},
    {kElementDummy, 1},
};
// 42 Path.Fill
constexpr GrammarPair kPathFillChildren[] = {
    {kElementImageBrush, 5},
    {kElementLinearGradientBrush, 5},
    {kElementRadialGradientBrush, 5},
    {kElementSolidColorBrush, 5},
    {kElementVisualBrush, 5},
    {kElementDummy, 5},
};
// 43 Path.OpacityMask
constexpr GrammarPair kPathOpacityMaskChildren[] = {
    {kElementImageBrush, 5},
    {kElementLinearGradientBrush, 5},
    {kElementRadialGradientBrush, 5},
    {kElementSolidColorBrush, 5},
    {kElementVisualBrush, 5},
    {kElementDummy, 5},
};
// 44 Path.RenderTransform
constexpr GrammarPair kPathRenderTransformChildren[] = {
    {kElementMatrixTransform, 1},
    {kElementDummy, 1},
};
// 45 Path.Stroke
constexpr GrammarPair kPathStrokeChildren[] = {
    {kElementImageBrush, 5},
    {kElementLinearGradientBrush, 5},
    {kElementRadialGradientBrush, 5},
    {kElementSolidColorBrush, 5},
    {kElementVisualBrush, 5},
    {kElementDummy, 5},
};
// 46 PathFigure
constexpr GrammarPair kPathFigureChildren[] = {
    {kElementPolyLineSegment, 0},
    {kElementPolyBezierSegment, 0},
    {kElementArcSegment, 0},
    {kElementPolyQuadraticBezierSegment, 0},
    {kElementDummy, 4},
};
// 47 PathGeometry
constexpr GrammarPair kPathGeometryChildren[] = {
    {kElementPathGeometryTransform, 1},
    {kElementPathFigure, 1},
    {kElementDummy, 2},
};
// 48 PathGeometry.Transform
constexpr GrammarPair kPathGeometryTransformChildren[] = {
    {kElementMatrixTransform, 1},
    {kElementDummy, 1},
};
// 52 RadialGradientBrush
constexpr GrammarPair kRadialGradientBrushChildren[] = {
    {kElementRadialGradientBrushTransform, 1},
    {kElementRadialGradientBrushGradientStops, 2},
    {kElementDummy, 2},
};
// 53 RadialGradientBrush.GradientStops
constexpr GrammarPair kRadialGradientBrushGradientStopsChildren[] = {
    {kElementGradientStop, 0},
    {kElementDummy, 1},
};
// 54 RadialGradientBrush.Transform
constexpr GrammarPair kRadialGradientBrushTransformChildren[] = {
    {kElementMatrixTransform, 1},
    {kElementDummy, 1},
};
// 55 ResourceDictionary
constexpr GrammarPair kResourceDictionaryChildren[] = {
    {kElementImageBrush, 0},
    {kElementLinearGradientBrush, 0},
    {kElementRadialGradientBrush, 0},
    {kElementSolidColorBrush, 0},
    {kElementVisualBrush, 0},
    {kElementMatrixTransform, 0},
    {kElementPathGeometry, 0},
    {kElementPath, 0},
    {kElementGlyphs, 0},
    {kElementCanvas, 0},
    {kElementDummy, 10},
};
// 56 SectionStructure
constexpr GrammarPair kSectionStructureChildren[] = {
    {kElementParagraphStructure, 4},
    {kElementListStructure, 4},
    {kElementTableStructure, 4},
    {kElementFigureStructure, 4},
    {kElementDummy, 4},
};
// 58 SignatureDefinition
constexpr GrammarPair kSignatureDefinitionChildren[] = {
    {kElementSpotLocation, 1},
    {kElementDummy, 1},
};
// 59 SignatureDefinitions
constexpr GrammarPair kSignatureDefinitionsChildren[] = {
    {kElementSignatureDefinition, 1},
    {kElementDummy, 1},
};
// 63 Story
constexpr GrammarPair kStoryChildren[] = {
    {kElementStoryFragmentReference, 1},
    {kElementDummy, 1},
};
// 65 StoryFragment
constexpr GrammarPair kStoryFragmentChildren[] = {
    {kElementSectionStructure, 5},
    {kElementParagraphStructure, 5},
    {kElementListStructure, 5},
    {kElementTableStructure, 5},
    {kElementFigureStructure, 5},
    {kElementStoryBreak, 6},
    {kElementDummy, 6},
};
// 66 StoryFragments
constexpr GrammarPair kStoryFragmentsChildren[] = {
    {kElementStoryFragment, 1},
    {kElementDummy, 1},
};
// 68 TableCellStructure
constexpr GrammarPair kTableCellStructureChildren[] = {
    {kElementParagraphStructure, 4},
    {kElementListStructure, 4},
    {kElementTableStructure, 4},
    {kElementFigureStructure, 4},
    {kElementDummy, 4},
};
// 69 TableRowGroupStructure
constexpr GrammarPair kTableRowGroupStructureChildren[] = {
    {kElementTableRowStructure, 1},
    {kElementDummy, 1},
};
// 70 TableRowStructure
constexpr GrammarPair kTableRowStructureChildren[] = {
    {kElementTableCellStructure, 1},
    {kElementDummy, 1},
};
// 71 TableStructure
constexpr GrammarPair kTableStructureChildren[] = {
    {kElementTableRowGroupStructure, 1},
    {kElementDummy, 1},
};
// 72 VisualBrush
constexpr GrammarPair kVisualBrushChildren[] = {
    {kElementVisualBrushTransform, 1},
    {kElementVisualBrushVisual, 2},
    {kElementDummy, 2},
};
// 73 VisualBrush.Transform
constexpr GrammarPair kVisualBrushTransformChildren[] = {
    {kElementMatrixTransform, 1},
    {kElementDummy, 1},
};
// 74 VisualBrush.Visual
constexpr GrammarPair kVisualBrushVisualChildren[] = {
    {kElementPath, 0},
    {kElementGlyphs, 0},
    {kElementCanvas, 0},
    {kElementDummy, 3},
};
// One list serves every element that takes no children, such as GradientStop, MatrixTransform and
// SolidColorBrush. The end pair sits at index 0, so WalkChildren stops on its first test whatever
// the name is, and the parent's state stays 0. The start is still pushed, with id 0, so depth and
// ends keep balancing; what is nested inside that unknown element is then searched in the list of
// id 0, the document roots. An element that gains a child needs a list of its own, because a pair
// added here would allow that child in all the elements that share this one.
constexpr GrammarPair kNoChildren[] = {{kElementDummy, 0}};

}  // namespace

// The row number is the element id: PushGrammarChild indexes the table with the parent's id, so
// the rows must keep the order of the ids. Row 39 shows a walk. A Path.Clip start in state 0
// matches index 1 and stores state 2. A Path.RenderTransform after it is searched from index 2 on,
// is not found, and the walk ends at pair 6; that stores state 6, so a Path.Fill that follows is
// refused as well. The table needs an extern declaration ahead of it, from the header: constexpr
// alone would make it local to this file, and the dispatcher could not link to it.
constexpr const GrammarPair* kElementGrammar[kElementIdCount] = {
    kDummyChildren,  // 0 Dummy
    kNoChildren,  // 1 ArcSegment
    kCanvasChildren,  // 2 Canvas
    kCanvasClipChildren,  // 3 Canvas.Clip
    kCanvasOpacityMaskChildren,  // 4 Canvas.OpacityMask
    kCanvasRenderTransformChildren,  // 5 Canvas.RenderTransform
    kCanvasResourcesChildren,  // 6 Canvas.Resources
    kNoChildren,  // 7 Discard
    kDiscardControlChildren,  // 8 DiscardControl
    kDocumentOutlineChildren,  // 9 DocumentOutline
    kNoChildren,  // 10 DocumentReference
    kDocumentStructureChildren,  // 11 DocumentStructure
    kDocumentStructureOutlineChildren,  // 12 DocumentStructure.Outline
    kFigureStructureChildren,  // 13 FigureStructure
    kFixedDocumentChildren,  // 14 FixedDocument
    kFixedDocumentSequenceChildren,  // 15 FixedDocumentSequence
    kFixedPageChildren,  // 16 FixedPage
    kFixedPageResourcesChildren,  // 17 FixedPage.Resources
    kGlyphsChildren,  // 18 Glyphs
    kGlyphsClipChildren,  // 19 Glyphs.Clip
    kGlyphsFillChildren,  // 20 Glyphs.Fill
    kGlyphsOpacityMaskChildren,  // 21 Glyphs.OpacityMask
    kGlyphsRenderTransformChildren,  // 22 Glyphs.RenderTransform
    kNoChildren,  // 23 GradientStop
    kImageBrushChildren,  // 24 ImageBrush
    kImageBrushTransformChildren,  // 25 ImageBrush.Transform
    kNoChildren,  // 26 Intent
    kLinearGradientBrushChildren,  // 27 LinearGradientBrush
    kLinearGradientBrushGradientStopsChildren,  // 28 LinearGradientBrush.GradientStops
    kLinearGradientBrushTransformChildren,  // 29 LinearGradientBrush.Transform
    kNoChildren,  // 30 LinkTarget
    kListItemStructureChildren,  // 31 ListItemStructure
    kListStructureChildren,  // 32 ListStructure
    kNoChildren,  // 33 MatrixTransform
    kNoChildren,  // 34 NamedElement
    kNoChildren,  // 35 OutlineEntry
    kPageContentChildren,  // 36 PageContent
    kPageContentLinkTargetsChildren,  // 37 PageContent.LinkTargets
    kParagraphStructureChildren,  // 38 ParagraphStructure
    kPathChildren,  // 39 Path
    kPathClipChildren,  // 40 Path.Clip
    kPathDataChildren,  // 41 Path.Data
    kPathFillChildren,  // 42 Path.Fill
    kPathOpacityMaskChildren,  // 43 Path.OpacityMask
    kPathRenderTransformChildren,  // 44 Path.RenderTransform
    kPathStrokeChildren,  // 45 Path.Stroke
    kPathFigureChildren,  // 46 PathFigure
    kPathGeometryChildren,  // 47 PathGeometry
    kPathGeometryTransformChildren,  // 48 PathGeometry.Transform
    kNoChildren,  // 49 PolyBezierSegment
    kNoChildren,  // 50 PolyLineSegment
    kNoChildren,  // 51 PolyQuadraticBezierSegment
    kRadialGradientBrushChildren,  // 52 RadialGradientBrush
    kRadialGradientBrushGradientStopsChildren,  // 53 RadialGradientBrush.GradientStops
    kRadialGradientBrushTransformChildren,  // 54 RadialGradientBrush.Transform
    kResourceDictionaryChildren,  // 55 ResourceDictionary
    kSectionStructureChildren,  // 56 SectionStructure
    kNoChildren,  // 57 SignBy
    kSignatureDefinitionChildren,  // 58 SignatureDefinition
    kSignatureDefinitionsChildren,  // 59 SignatureDefinitions
    kNoChildren,  // 60 SigningLocation
    kNoChildren,  // 61 SolidColorBrush
    kNoChildren,  // 62 SpotLocation
    kStoryChildren,  // 63 Story
    kNoChildren,  // 64 StoryBreak
    kStoryFragmentChildren,  // 65 StoryFragment
    kStoryFragmentsChildren,  // 66 StoryFragments
    kNoChildren,  // 67 StoryFragmentReference
    kTableCellStructureChildren,  // 68 TableCellStructure
    kTableRowGroupStructureChildren,  // 69 TableRowGroupStructure
    kTableRowStructureChildren,  // 70 TableRowStructure
    kTableStructureChildren,  // 71 TableStructure
    kVisualBrushChildren,  // 72 VisualBrush
    kVisualBrushTransformChildren,  // 73 VisualBrush.Transform
    kVisualBrushVisualChildren,  // 74 VisualBrush.Visual
};

namespace {
// Every next state lies inside its own list, so a state read back from the
// state stack never leads a walk past an end pair.
constexpr bool StatesStayInsideTheirLists() {
  // The loop visits the rows of the table and not the lists by name, so a list is checked only
  // once a row refers to it, and a shared one like kNoChildren is checked again for each of its
  // rows. It also catches a missing row. If kElementIdCount grows without a new initializer, the
  // last pointer is null, and reading through it is not allowed in a constant expression, so the
  // build stops. A row too many is already rejected by the array bound. Two rows in swapped order
  // pass, since each list is judged only against itself.
  for (const GrammarPair* list : kElementGrammar) {
    // The table holds bare pointers, so the length of a list is lost and has to be found from its
    // end pair. The count stops at the index of that pair: 7 for Canvas, which has seven children
    // before it, and 0 for kNoChildren. This is the same stop condition as in WalkChildren, which
    // is why kElementDummy can never be listed as a child: the pairs after it would be out of
    // reach for both. A list that lacks its end pair makes this loop read beyond the array, which
    // a constant expression may not do, so that mistake also stops the build.
    uint32_t end = 0;
    while (list[end].Child != kElementDummy) ++end;
    // The end pair is included (i <= end) because its Next is used too: PushGrammarChild stores
    // list[at].Next even when no child matched. Next may equal end, which is the state where
    // nothing more is allowed, as after Path.Data, whose Next is 6 in a list that ends at 6. One
    // more is already too far. With a Next of 8 in the Canvas list, whose last index is 7, the
    // following WalkChildren call would begin behind the array, never meet the end pair it relies
    // on, and use whatever lies there as an element id and a name index.
    for (uint32_t i = 0; i <= end; ++i)
      if (list[i].Next > end) return false;
  }
  // True means only that the states are in range, not that they express the right grammar. A Next
  // equal to the pair's own index lets the child repeat, a smaller one also reopens earlier
  // children, and a larger one closes the pairs it skips. If Path.Clip led to 1 instead of 2, a
  // Path could take a second clip and this check would still pass. Inserting or removing a pair
  // shifts the indexes behind it, so the Next values of the whole list have to be gone through by
  // hand, including the one in the end pair.
  return true;
}
// The check runs in the compiler and costs nothing at run time. It has to stand below the table
// and the function, since both must be defined before they can be used in a constant expression.
// WalkChildren has no bounds test of its own and depends on this line. A pushed element starts in
// state 0, which is valid in every list because even the shortest has its end pair there, and
// PushGrammarChild afterwards replaces the state only with a Next from the list it has just
// walked. Code that writes ChildStateStack in some other way is not covered and must keep to the
// same range.
static_assert(StatesStayInsideTheirLists());
}  // namespace
