// model/ - the element stack, the element objects and page placement.
//
// model.h is the door: the context operations that reach the element stack
// (installed in the context at opening), the stack node, the four element
// objects (FixedPage, Canvas, Path, Glyphs) with their operation tables, and
// page placement. Files: element_stack.cpp (push, pop, unwind, the current
// element's transform and geometry), element_objects.cpp (constructors,
// set-once setters, destroy operations, the element clip), placement.cpp
// (page placement). Uses api/, base/ (padded copies), geometry/, scan/ (the
// element clip), brush/, displaylist/ (the contexts saved by off-screen
// stores) and markup/ (resource dictionaries) through their doors.
#pragma once

#include "api/context.h"
#include "brush/brush.h"
#include "geometry/geometry.h"
#include "scan/scan.h"

struct ResourceDictionary;

struct ElementStackNode {
  uint32_t Type;                      // ElementType
  void* Objects[ELEMENT_TYPE_COUNT];  // only the slot of Type is set; owned
  ElementStackNode* Below;            // null for the bottom node
};

// Elements open at once (the page included). A deeper push fails: every level
// holds its own clip and transform, so nesting is where a page's memory would
// grow without bound.
inline constexpr uint32_t kMaxElementDepth = 4096;

[[nodiscard]] int PushElement(uint32_t type, ConversionContext* ctx);
[[nodiscard]] int PopElement(uint32_t type, const float* box, ConversionContext* ctx);
int UnwindElementStack(ConversionContext* ctx);
void* GetCurrentElementObject(ConversionContext* ctx);
[[nodiscard]] int GetCurrentElementTransform(AffineMatrix* out, ConversionContext* ctx);
[[nodiscard]] int SetCurrentElementTransform(const AffineMatrix* m, ConversionContext* ctx);
[[nodiscard]] int SetPathGeometrySelector(uint32_t selector, ConversionContext* ctx);
uint32_t GetPathGeometrySelector(ConversionContext* ctx);
GeometryObject* GetCurrentGeometry(ConversionContext* ctx);
[[nodiscard]] int SetCurrentGeometry(GeometryObject* geometry, ConversionContext* ctx);

// The clip operation of Canvas and Path element objects: the current
// element's clip geometry takes in the path it holds (by its fill rule), and
// the path is rewound. 1, or 0 when the scan converter fails.
[[nodiscard]] int ApplyElementClip(ConversionContext* ctx);

// ---------------------------------------------------------------------------
// Element objects. Each is one host block: the object (operation table,
// selectors, flags) followed by its data record. Set-once rules: a flagged property
// takes one value (Opacity multiplies instead of replacing); a zero-guarded
// one is stored while its value is 0; a pending text slot takes a text while
// empty, null at any time (clearing it without releasing), and refuses a
// second text. Canvas, Path and Glyphs objects begin with the
// ElementBrushHead through which brush/ finds the current brush (its
// BrushSelector is the object's brush selector).

enum GeometrySelector : uint32_t {
  GEOMETRY_CLIP = 1,
  GEOMETRY_OWN = 2,
  GEOMETRY_WORK = 3,
};

inline constexpr uint32_t kFontUriBytes = 256;
// A Path's Data text up to this size with its terminator is kept in the
// object's own buffer instead of a host block of its own.
inline constexpr uint32_t kPathDataTextBytes = 96;
// Room at the end of a Glyphs element block for its Indices, UnicodeString
// and index entries (larger ones take host blocks).
inline constexpr uint32_t kGlyphsScratchBytes = 4096;

struct FixedPageObject;
struct CanvasObject;
struct PathObject;
struct GlyphsObject;

struct FixedPageElementData {
  GeometryObject* Geometry;  // the printable rectangle; owned
  AffineMatrix PageTransform;
};

struct FixedPageOperations {
  GeometryObject* (*GetElementGeometry)(FixedPageObject* o);
  int (*SetElementGeometry)(FixedPageObject* o, GeometryObject* g);
  int (*SetFixedPageTransform)(FixedPageObject* o, const AffineMatrix* m);
  int (*GetFixedPageTransform)(FixedPageObject* o, AffineMatrix* out);
  int (*DestroyFixedPageObject)(FixedPageObject* o, ConversionContext* ctx);
};

struct FixedPageObject {
  FixedPageElementData* Data;     // owned
  ResourceDictionary* Resources;  // FixedPage.Resources; owned
  float Width, Height;
  float ContentBox[4];  // left, top, right, bottom
  float BleedBox[4];
  uint8_t ContentBoxPresent;
  uint8_t BleedBoxPresent;
  const FixedPageOperations* Operations;
};

struct CanvasElementData {
  GeometryObject* Geometry;  // owned; null until the push
  float Opacity;
  AffineMatrix RenderTransform;
  BrushRecord OpacityMask;
  char* ClipText;  // pending Clip text; owned
};

struct CanvasOperations {
  GeometryObject* (*GetElementGeometry)(CanvasObject* o);
  int (*SetCanvasGeometry)(CanvasObject* o, GeometryObject* g);
  BrushRecord* (*GetCanvasOpacityMaskBrush)(CanvasObject* o);
  int (*MultiplyCanvasOpacity)(CanvasObject* o, float value);
  float (*GetElementOpacity)(CanvasObject* o);
  int (*SetCanvasRenderTransform)(CanvasObject* o, const AffineMatrix* m);
  int (*GetElementRenderTransform)(CanvasObject* o, AffineMatrix* out);
  int (*GetElementRenderTransformAddress)(CanvasObject* o, float** out);
  int (*SetCanvasClipText)(CanvasObject* o, char* text);
  char* (*GetCanvasClipText)(CanvasObject* o);
  int (*DestroyCanvasObject)(CanvasObject* o, ConversionContext* ctx);
  int (*ApplyElementClip)(ConversionContext* ctx);
};

struct CanvasObject {
  ElementBrushHead Brushes;       // OpacityMask only
  CanvasElementData* Data;        // owned
  ResourceDictionary* Resources;  // Canvas.Resources; owned
  uint8_t OpacitySet;
  uint8_t RenderTransformSet;
  uint8_t GroupOpen;  // the Canvas has written its 108 record
  uint8_t ChildBoundsPresent;
  float ChildBounds[4];  // x0, y0, x1, y1
  const CanvasOperations* Operations;
};

struct PathElementData {
  GeometryObject* ClipGeometry;  // owned (element variant)
  GeometryObject* OwnGeometry;   // owned (path variant), from Data
  GeometryObject* WorkGeometry;  // owned (path variant), from figures and segments
  float Opacity;
  AffineMatrix RenderTransform;
  char* DataText;  // pending; owned
  char* ClipText;  // pending; owned
  BrushRecord Fill;
  BrushRecord Stroke;
  BrushRecord OpacityMask;
  float* StrokeDashArray;  // owned
  uint32_t StrokeDashCount;
  uint32_t StrokeDashCap;
  float StrokeDashOffset;
  uint32_t StrokeEndLineCap;
  uint32_t StrokeStartLineCap;
  uint32_t StrokeLineJoin;
  float StrokeMiterLimit;
  float StrokeThickness;
  char DataTextBuffer[kPathDataTextBytes];  // DataText points here when it is short
};

struct PathOperations {
  GeometryObject* (*GetPathGeometry)(PathObject* o);
  int (*SetPathGeometry)(PathObject* o, GeometryObject* g);
  BrushRecord* (*GetPathBrushRecord)(PathObject* o);
  int (*MultiplyPathOpacity)(PathObject* o, float value);
  float (*GetPathOpacity)(PathObject* o);
  int (*SetPathRenderTransform)(PathObject* o, const AffineMatrix* m);
  int (*GetPathRenderTransform)(PathObject* o, AffineMatrix* out);
  int (*GetPathRenderTransformAddress)(PathObject* o, float** out);
  int (*SetPathDataText)(PathObject* o, char* text);
  char* (*GetPathDataText)(PathObject* o);
  int (*SetPathClipText)(PathObject* o, char* text);
  char* (*GetPathClipText)(PathObject* o);
  int (*SetPathStrokeDashArray)(PathObject* o, float* values);
  float* (*GetPathStrokeDashArray)(PathObject* o);
  int (*SetPathStrokeDashCount)(PathObject* o, uint32_t v);
  uint32_t (*GetPathStrokeDashCount)(PathObject* o);
  int (*SetPathStrokeDashCap)(PathObject* o, uint32_t v);
  uint32_t (*GetPathStrokeDashCap)(PathObject* o);
  int (*SetPathStrokeDashOffset)(PathObject* o, float v);
  float (*GetPathStrokeDashOffset)(PathObject* o);
  int (*SetPathStrokeStartLineCap)(PathObject* o, uint32_t v);
  uint32_t (*GetPathStrokeStartLineCap)(PathObject* o);
  int (*SetPathStrokeEndLineCap)(PathObject* o, uint32_t v);
  uint32_t (*GetPathStrokeEndLineCap)(PathObject* o);
  int (*SetPathStrokeLineJoin)(PathObject* o, uint32_t v);
  uint32_t (*GetPathStrokeLineJoin)(PathObject* o);
  int (*SetPathStrokeMiterLimit)(PathObject* o, float v);
  float (*GetPathStrokeMiterLimit)(PathObject* o);
  int (*SetPathStrokeThickness)(PathObject* o, float v);
  float (*GetPathStrokeThickness)(PathObject* o);
  int (*ApplyElementClip)(ConversionContext* ctx);
};

struct PathObject {
  ElementBrushHead Brushes;  // Fill, OpacityMask, Stroke; BrushSelector
  PathElementData* Data;     // owned
  uint32_t GeometrySelector;
  uint8_t OpacitySet;
  uint8_t RenderTransformSet;
  uint8_t StrokeDashOffsetSet;
  uint8_t StrokeMiterLimitSet;
  uint8_t StrokeThicknessSet;
  const PathOperations* Operations;
  PaintPipeline Pipeline;  // brush/paint_pipeline.h; filled by the paint runner
  int (*DestroyPathObject)(PathObject* o, ConversionContext* ctx);
};

struct GlyphsElementData {
  GeometryObject* Geometry;  // owned
  float Opacity;
  AffineMatrix RenderTransform;
  char* ClipText;  // pending; owned
  BrushRecord Fill;
  BrushRecord OpacityMask;
  char FontUri[kFontUriBytes];
  uint32_t FaceIndex;
  uint32_t BidiLevel;
  float FontRenderingEmSize;
  float OriginX, OriginY;
  uint8_t IsSideways;
  char* Indices;             // owned
  uint32_t StyleSimulations;
  uint16_t* UnicodeString;   // owned
  // The element's own room for its Indices and UnicodeString copies and the
  // run's index entries (AllocateGlyphsScratch); what does not fit is a host
  // block. Last: a reused block leaves these bytes as they were.
  uint32_t ScratchUsed;
  alignas(8) unsigned char Scratch[kGlyphsScratchBytes];
};

struct GlyphsOperations {
  GeometryObject* (*GetElementGeometry)(GlyphsObject* o);
  int (*SetElementGeometry)(GlyphsObject* o, GeometryObject* g);
  BrushRecord* (*GetGlyphsBrushRecord)(GlyphsObject* o);
  int (*MultiplyGlyphsOpacity)(GlyphsObject* o, float value);
  float (*GetElementOpacity)(GlyphsObject* o);
  int (*SetGlyphsRenderTransform)(GlyphsObject* o, const AffineMatrix* m);
  int (*GetElementRenderTransform)(GlyphsObject* o, AffineMatrix* out);
  int (*GetElementRenderTransformAddress)(GlyphsObject* o, float** out);
  int (*SetGlyphsClipText)(GlyphsObject* o, char* text);
  char* (*GetGlyphsClipText)(GlyphsObject* o);
  int (*SetGlyphsFontUri)(GlyphsObject* o, const char* uri);
  const char* (*GetGlyphsFontUri)(GlyphsObject* o);
  uint32_t (*GetGlyphsFaceIndex)(GlyphsObject* o);
  int (*SetGlyphsBidiLevel)(GlyphsObject* o, uint32_t v);
  uint32_t (*GetGlyphsBidiLevel)(GlyphsObject* o);
  int (*SetGlyphsFontRenderingEmSize)(GlyphsObject* o, float v);
  float (*GetGlyphsFontRenderingEmSize)(GlyphsObject* o);
  int (*SetGlyphsOriginX)(GlyphsObject* o, float v);
  float (*GetGlyphsOriginX)(GlyphsObject* o);
  int (*SetGlyphsOriginY)(GlyphsObject* o, float v);
  float (*GetGlyphsOriginY)(GlyphsObject* o);
  int (*SetGlyphsIsSideways)(GlyphsObject* o, uint8_t v);
  uint8_t (*GetGlyphsIsSideways)(GlyphsObject* o);
  // Takes ownership of the text (a host block or one of AllocateGlyphsScratch)
  // and releases the one it replaces.
  int (*SetGlyphsIndices)(GlyphsObject* o, char* text, ConversionContext* ctx);
  const char* (*GetGlyphsIndices)(GlyphsObject* o);
  int (*SetGlyphsStyleSimulations)(GlyphsObject* o, uint32_t v);
  uint32_t (*GetGlyphsStyleSimulations)(GlyphsObject* o);
  int (*SetGlyphsUnicodeString)(GlyphsObject* o, uint16_t* text);
  const uint16_t* (*GetGlyphsUnicodeString)(GlyphsObject* o);
};

struct GlyphsObject {
  ElementBrushHead Brushes;  // Fill, OpacityMask; BrushSelector
  GlyphsElementData* Data;   // owned
  uint8_t OpacitySet;
  uint8_t RenderTransformSet;
  uint8_t FontRenderingEmSizeSet;
  uint8_t OriginXSet;
  uint8_t OriginYSet;
  uint8_t IsSidewaysSet;
  const GlyphsOperations* Operations;
  PaintPipeline Pipeline;
  int (*DestroyGlyphsObject)(GlyphsObject* o, ConversionContext* ctx);
};

[[nodiscard]] FixedPageObject* CreateFixedPageObject(ConversionContext* ctx);
[[nodiscard]] CanvasObject* CreateCanvasObject(ConversionContext* ctx);
[[nodiscard]] PathObject* CreatePathObject(ConversionContext* ctx);
[[nodiscard]] GlyphsObject* CreateGlyphsObject(ConversionContext* ctx);

// Destroys the object of a node slot by its type (its own destroy operation).
void DestroyElementObject(uint32_t type, void* object, ConversionContext* ctx);
// Frees the element blocks and stack nodes that the context keeps for reuse
// (ConversionContext::SpareElementBlocks).
void ReleaseSpareElementBlocks(ConversionContext* ctx);

// The object on top of the stack when it is of the given type, else null.
// Every typed handler goes through these: an end by name must never run a
// handler on the wrong kind of object.
// Inline: every attribute of an element asks for its object.
inline void* CurrentObjectOfType(uint32_t type, const ConversionContext* ctx) {
  const ElementStackNode* top = ctx->TopNode;
  if (!top || ctx->ElementStackDepth == 0 || top->Type != type || ctx->CurrentElementType != type)
    return nullptr;
  return top->Objects[type];
}
inline FixedPageObject* CurrentFixedPage(ConversionContext* ctx) {
  return static_cast<FixedPageObject*>(CurrentObjectOfType(FIXEDPAGE_TYPE, ctx));
}
inline CanvasObject* CurrentCanvas(ConversionContext* ctx) {
  return static_cast<CanvasObject*>(CurrentObjectOfType(CANVAS_TYPE, ctx));
}
inline PathObject* CurrentPath(ConversionContext* ctx) {
  return static_cast<PathObject*>(CurrentObjectOfType(PATH_TYPE, ctx));
}
GlyphsObject* CurrentGlyphs(ConversionContext* ctx);

// count x size bytes (8-aligned) that live until the element is destroyed or
// FreeGlyphsScratch: from the element's scratch room while it has room, else
// a host block. Null when the size is 0 or impossible or the allocation
// fails. Inline: the callers' sizes are constants.
inline void* AllocateGlyphsScratch(GlyphsObject* o, uint64_t count, uint64_t size,
                                   ConversionContext* ctx) {
  const uint64_t bytes = CheckedBlockSize(count, size);
  if (bytes == 0) return nullptr;
  GlyphsElementData* d = o->Data;
  if (bytes > kGlyphsScratchBytes - d->ScratchUsed) return HostAllocateChecked(bytes, ctx);
  void* p = d->Scratch + d->ScratchUsed;
  d->ScratchUsed += static_cast<uint32_t>((bytes + 7) & ~uint64_t{7});  // stays <= the room
  return p;
}
inline bool InGlyphsScratch(const GlyphsElementData* d, const void* block) {
  const auto p = reinterpret_cast<uintptr_t>(block);
  const auto room = reinterpret_cast<uintptr_t>(d->Scratch);
  return p >= room && p - room < kGlyphsScratchBytes;
}
// Releases a block of AllocateGlyphsScratch, or any host block (null: nothing);
// the room of a scratch block is not used again before the element's end.
inline void FreeGlyphsScratch(GlyphsObject* o, void* block, ConversionContext* ctx) {
  if (!InGlyphsScratch(o->Data, block)) HostFreeBlock(block, ctx);
}

// The ResourceDictionary field of a FixedPage or Canvas node (null for the
// other types); the address lets the owner replace it.
ResourceDictionary** ElementResourceSlot(const ElementStackNode* node);

// ---------------------------------------------------------------------------
// Page placement: maps the FixedPage's placed box onto the device once per
// page device set-up, at the first child of the next FixedPage. Changes the
// DeviceMatrix for good and may narrow the page geometry's clip rectangle.

int PlaceFixedPage(FixedPageObject* page, ConversionContext* ctx);
[[nodiscard]] int FitBoxToPrintableArea(const float box[4], GeometryObject* page_geometry,
                          ConversionContext* ctx);
[[nodiscard]] int FitBoxToPage(const float box[4], GeometryObject* page_geometry, ConversionContext* ctx);
[[nodiscard]] int FitBoxToPlacementSize(const float box[4], GeometryObject* page_geometry,
                          ConversionContext* ctx);
[[nodiscard]] int ScaleBoxByPercent(const float box[4], GeometryObject* page_geometry, ConversionContext* ctx);
