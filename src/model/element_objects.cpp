// The four element objects (FixedPage, Canvas, Path, Glyphs): constructors,
// operation tables, set-once setters and destroy operations.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "base/base.h"
#include "markup/markup.h"  // DestroyResourceDictionary
#include "model/model.h"

// ---------------------------------------------------------------------------
// Set-once rules.

template <class T>
static int SetFlagged(uint8_t* flag, T* field, T value) {
  // The flag, not the value, records that the field was set, so a stored 0 counts. After a call
  // with 0.0, a later call with 5.0 returns 0 and the field stays 0.0. It therefore also works for
  // fields whose default is not zero.
  if (*flag) return 0;
  *field = value;
  *flag = 1;
  return 1;
}

template <class T>
static int SetZeroGuarded(T* field, T value) {
  // The field is its own flag, so zero means "not set yet". Storing 0 returns 1 but leaves the
  // field open: 0 then 2 ends at 2, while 2 then 3 returns 0 and keeps 2. A field that starts with
  // a non-zero default cannot use this rule, because its first set would be refused.
  if (*field != 0) return 0;
  *field = value;
  return 1;
}

// Ownership passes to the slot only when a non-null pointer is stored. On a 0 return the slot
// already held something, and the new text still belongs to the caller. A null argument empties
// the slot without freeing, so whoever takes the text out must fetch the pointer first. Despite
// the name it works for any pointer type; the dash array of floats uses it too.
template <class T>
static int SetPendingText(T** slot, T* text) {
  if (!text) {
    *slot = nullptr;  // cleared; the caller keeps the text
    return 1;
  }
  if (*slot) return 0;
  *slot = text;
  return 1;
}

static int MultiplyFlagged(uint8_t* flag, float* opacity, float value) {
  if (*flag) return 0;
  *opacity *= value;
  *flag = 1;
  return 1;
}

// The matrix is copied, so the caller's one need not outlive the call. The flag is needed because
// no matrix value is set aside to mean "not set".
static int SetTransformFlagged(uint8_t* flag, AffineMatrix* field, const AffineMatrix* m) {
  if (*flag) return 0;
  *field = *m;
  *flag = 1;
  return 1;
}

static int CopyTransform(const AffineMatrix* field, AffineMatrix* out) {
  *out = *field;
  return 1;
}

// Hands out a pointer into the element's own data, starting at m11. Writes through it bypass the
// set-once flag, and it is valid only until the element is destroyed, when its block is freed or
// parked for reuse.
static int TransformAddress(AffineMatrix* field, float** out) {
  *out = &field->m11;
  return 1;
}

// ---------------------------------------------------------------------------
// Element blocks. An object and its data record share one host block, zeroed
// but for the Glyphs scratch room.
// A freed Canvas, Path or Glyphs block waits in the context's cache for the
// next element of its type (zeroed again when taken); the cache is emptied
// whenever the element stack is (element_stack.cpp).

template <class Object, class Data>
struct ObjectBlock {
  Object object;  // first: the object's address is the block's
  Data data;
};

// Where an element's data keeps its brush records (side by side).
template <class Data>
struct BrushRecordsOf {
  // A data type without a specialization, as FixedPageElementData is, counts as having no brush
  // records; ClearReusedBlock would then zero its block in one plain run up to the cleared end.
  static constexpr size_t kOffset = 0, kCount = 0;
};
template <>
struct BrushRecordsOf<CanvasElementData> {
  static constexpr size_t kOffset = offsetof(CanvasElementData, OpacityMask), kCount = 1;
};
template <>
struct BrushRecordsOf<GlyphsElementData> {
  static constexpr size_t kOffset = offsetof(GlyphsElementData, Fill), kCount = 2;
  // ClearReusedBlock steps from the first record to the next by pointer arithmetic, so the records
  // must be adjacent and kOffset must name the first of them. A field put between them stops the
  // build here instead of being treated as part of a record.
  static_assert(offsetof(GlyphsElementData, OpacityMask) == kOffset + sizeof(BrushRecord));
};
template <>
struct BrushRecordsOf<PathElementData> {
  static constexpr size_t kOffset = offsetof(PathElementData, Fill), kCount = 3;
  // Pins the order Fill, Stroke, OpacityMask with no gaps. A fourth brush record would need kCount
  // raised and an assertion of its own.
  static_assert(offsetof(PathElementData, Stroke) == kOffset + sizeof(BrushRecord));
  static_assert(offsetof(PathElementData, OpacityMask) == kOffset + 2 * sizeof(BrushRecord));
};

// Where an element's data ends for clearing: the Glyphs scratch room after
// it is never read before it is written.
template <class Data>
struct ClearedBytesOf {
  static constexpr size_t kBytes = sizeof(Data);
};
template <>
struct ClearedBytesOf<GlyphsElementData> {
  // Everything from Scratch onward keeps stale bytes in both new and reused blocks. A new field of
  // GlyphsElementData that must start at zero has to be declared before Scratch.
  static constexpr size_t kBytes = offsetof(GlyphsElementData, Scratch);
};

// A reused block cleared as a fresh zero-filled one reads; its brush records
// by ClearBrushRecord, which leaves the unread tails of their profile URIs.
template <class Block, class Data>
static void ClearReusedBlock(Block* block) {
  using Records = BrushRecordsOf<Data>;
  auto* bytes = reinterpret_cast<unsigned char*>(block);
  constexpr size_t begin = offsetof(Block, data) + Records::kOffset;
  constexpr size_t end = begin + Records::kCount * sizeof(BrushRecord);
  constexpr size_t cleared = offsetof(Block, data) + ClearedBytesOf<Data>::kBytes;
  std::memset(bytes, 0, begin);
  for (size_t i = 0; i < Records::kCount; ++i)
    ClearBrushRecord(reinterpret_cast<BrushRecord*>(bytes + begin) + i);
  std::memset(bytes + end, 0, cleared - end);
}

// Null when the allocation fails.
template <class Object, class Data>
static Object* AllocateObject(uint32_t type, ConversionContext* ctx) {
  using Block = ObjectBlock<Object, Data>;
  // Release passes the object's address to the host as the block's address, and reuse casts it
  // back to a Block, so the object must sit at offset 0. Standard layout is what makes offsetof
  // dependable here.
  static_assert(std::is_standard_layout_v<Block> && offsetof(Block, object) == 0);
  ElementBlockCache* cache = ctx->SpareElementBlocks;
  void* raw;
  if (cache && cache->Objects[type]) {
    raw = cache->Objects[type];
    // The slot is emptied before the block is handed out, so one block can never serve two live
    // elements. The cast below trusts the type index: a slot must only hold blocks made with the
    // same Object and Data pair.
    cache->Objects[type] = nullptr;
    ClearReusedBlock<Block, Data>(static_cast<Block*>(raw));
  } else {
    raw = HostAllocateChecked(sizeof(Block), ctx);
    if (!raw) return nullptr;
    std::memset(raw, 0, offsetof(Block, data) + ClearedBytesOf<Data>::kBytes);
  }
  auto* block = static_cast<Block*>(raw);
  // Set after clearing in both branches, since clearing wipes the pointer. Data points into the
  // same block, so it is never freed on its own.
  block->object.Data = &block->data;
  return &block->object;
}

// Gives an object's block back: kept while the cache holds none of its type.
static void ReleaseObjectBlock(uint32_t type, void* object, ConversionContext* ctx) {
  ElementBlockCache* cache = ctx ? ctx->SpareElementBlocks : nullptr;
  if (object && cache && type != FIXEDPAGE_TYPE && !cache->Objects[type]) {
    cache->Objects[type] = object;
    return;
  }
  HostFreeBlock(object, ctx);
}

// Frees the parked blocks and the spare stack nodes but keeps the cache itself, which is left
// empty and ready for use. Calling it again, or without a context or cache, is harmless to the
// state: there is nothing left to unlink.
void ReleaseSpareElementBlocks(ConversionContext* ctx) {
  ElementBlockCache* cache = ctx ? ctx->SpareElementBlocks : nullptr;
  if (!cache) return;
  for (void*& block : cache->Objects) {
    HostFreeBlock(block, ctx);
    block = nullptr;
  }
  while (ElementStackNode* node = cache->Nodes) {
    // The link is read before the node is freed, so the list head never points to released memory.
    cache->Nodes = node->Below;
    HostFreeBlock(node, ctx);
  }
  cache->NodeCount = 0;
}

// The brush records of an object die with its block: only what they own is
// freed (ReleaseBrushBuffers would also clear the record, a 472-byte store
// for every brush of every element).
static void ReleaseOwnedBrushBuffers(BrushRecord* brush, ConversionContext* ctx) {
  // These four pointers decide whether a record owns anything. If a new owned buffer is added to
  // BrushRecord, it must be tested here too, or a record owning only that buffer would be skipped
  // and the buffer lost when the block is cleared or freed.
  if (brush->Stops || brush->Source || brush->Profile || brush->VisualText)
    ReleaseBrushBuffers(brush, ctx);
}

// ---------------------------------------------------------------------------
// FixedPage.

static GeometryObject* FixedPageGetGeometry(FixedPageObject* o) { return o->Data->Geometry; }
// Replaces the pointer with no set-once rule and does not destroy the geometry held before; that
// stays the caller's matter. The object destroys only the geometry it holds at the end.
static int FixedPageSetGeometry(FixedPageObject* o, GeometryObject* g) {
  o->Data->Geometry = g;
  return 1;
}
// Unlike the render transforms of the other elements, the page transform has no flag and may be
// replaced at any time.
static int SetFixedPageTransform(FixedPageObject* o, const AffineMatrix* m) {
  o->Data->PageTransform = *m;
  return 1;
}
static int GetFixedPageTransform(FixedPageObject* o, AffineMatrix* out) {
  return CopyTransform(&o->Data->PageTransform, out);
}

// Also releases a dictionary that an unfinished page still owns (the page end
// releases it first and clears the field).
static int DestroyFixedPageObject(FixedPageObject* o, ConversionContext* ctx) {
  if (!o) return 1;
  if (o->Resources) DestroyResourceDictionary(o->Resources, ctx);
  // Must precede the release of the block, since Data lies inside it. A null object counts as
  // success, so callers need no test of their own.
  if (o->Data) DestroyGeometry(o->Data->Geometry, ctx);
  ReleaseObjectBlock(FIXEDPAGE_TYPE, o, ctx);
  return 1;
}

// One constant table serves all objects of the type; each object only points to it. The
// initializers must follow the order in which the members are declared, and a member left out
// would be a null function pointer.
static constexpr FixedPageOperations kFixedPageOperations = {
    .GetElementGeometry = FixedPageGetGeometry,
    .SetElementGeometry = FixedPageSetGeometry,
    .SetFixedPageTransform = SetFixedPageTransform,
    .GetFixedPageTransform = GetFixedPageTransform,
    .DestroyFixedPageObject = DestroyFixedPageObject,
};

FixedPageObject* CreateFixedPageObject(ConversionContext* ctx) {
  auto* o = AllocateObject<FixedPageObject, FixedPageElementData>(FIXEDPAGE_TYPE, ctx);
  if (!o) return nullptr;
  o->Operations = &kFixedPageOperations;
  return o;
}

// ---------------------------------------------------------------------------
// Canvas.

static GeometryObject* CanvasGetGeometry(CanvasObject* o) { return o->Data->Geometry; }
static int SetCanvasGeometry(CanvasObject* o, GeometryObject* g) {
  o->Data->Geometry = g;
  return 1;
}
static BrushRecord* GetCanvasOpacityMaskBrush(CanvasObject* o) { return &o->Data->OpacityMask; }
static int MultiplyCanvasOpacity(CanvasObject* o, float v) {
  return MultiplyFlagged(&o->OpacitySet, &o->Data->Opacity, v);
}
static float CanvasGetOpacity(CanvasObject* o) { return o->Data->Opacity; }
static int SetCanvasRenderTransform(CanvasObject* o, const AffineMatrix* m) {
  return SetTransformFlagged(&o->RenderTransformSet, &o->Data->RenderTransform, m);
}
static int CanvasGetRenderTransform(CanvasObject* o, AffineMatrix* out) {
  return CopyTransform(&o->Data->RenderTransform, out);
}
static int CanvasGetRenderTransformAddress(CanvasObject* o, float** out) {
  return TransformAddress(&o->Data->RenderTransform, out);
}
// On success the canvas owns the text and DestroyCanvasObject frees it with HostFreeBlock, so it
// must come from the host allocator. Passing null detaches the text without freeing it.
static int SetCanvasClipText(CanvasObject* o, char* t) { return SetPendingText(&o->Data->ClipText, t); }
static char* GetCanvasClipText(CanvasObject* o) { return o->Data->ClipText; }

static int DestroyCanvasObject(CanvasObject* o, ConversionContext* ctx) {
  if (!o) return 1;
  if (o->Resources) DestroyResourceDictionary(o->Resources, ctx);
  if (CanvasElementData* d = o->Data) {
    HostFreeBlock(d->ClipText, ctx);
    DestroyGeometry(d->Geometry, ctx);
    ReleaseOwnedBrushBuffers(&d->OpacityMask, ctx);
  }
  ReleaseObjectBlock(CANVAS_TYPE, o, ctx);
  return 1;
}

// The selector must be switched first, because for a Path it decides which of three geometries
// counts as the current one. It is not switched back here, so code that next wants the own or work
// geometry must select it again. Any fill rule other than FILL_EVENODD is treated as non-zero. The
// point store is rewound even when clipping fails, and the clip's result is returned unchanged.
// Without a geometry the result is 0 and nothing is clipped.
int ApplyElementClip(ConversionContext* ctx) {
  ctx->Operations.SetPathGeometrySelector(GEOMETRY_CLIP, ctx);
  GeometryObject* g = ctx->Operations.GetCurrentGeometry(ctx);
  if (!g) return 0;
  int ok = g->FillRule != FILL_EVENODD ? ClipToPathNonZero(g, ctx) : ClipToPathEvenOdd(g, ctx);
  g->Ops->RewindPointStore(g);
  return ok;
}

static constexpr CanvasOperations kCanvasOperations = {
    .GetElementGeometry = CanvasGetGeometry,
    .SetCanvasGeometry = SetCanvasGeometry,
    .GetCanvasOpacityMaskBrush = GetCanvasOpacityMaskBrush,
    .MultiplyCanvasOpacity = MultiplyCanvasOpacity,
    .GetElementOpacity = CanvasGetOpacity,
    .SetCanvasRenderTransform = SetCanvasRenderTransform,
    .GetElementRenderTransform = CanvasGetRenderTransform,
    .GetElementRenderTransformAddress = CanvasGetRenderTransformAddress,
    .SetCanvasClipText = SetCanvasClipText,
    .GetCanvasClipText = GetCanvasClipText,
    .DestroyCanvasObject = DestroyCanvasObject,
    .ApplyElementClip = ApplyElementClip,
};

CanvasObject* CreateCanvasObject(ConversionContext* ctx) {
  auto* o = AllocateObject<CanvasObject, CanvasElementData>(CANVAS_TYPE, ctx);
  if (!o) return nullptr;
  o->Operations = &kCanvasOperations;
  o->Brushes.OpacityMask = &o->Data->OpacityMask;
  // The cleared block would otherwise give opacity 0, and multiplying could never raise it.
  // RenderTransform gets no such start value: it is all zeros, not identity, until something sets
  // it, and RenderTransformSet tells the two cases apart.
  o->Data->Opacity = 1.0f;
  return o;
}

// ---------------------------------------------------------------------------
// Path.

static GeometryObject** PathGeometrySlot(PathObject* o) {
  switch (o->GeometrySelector) {
    case GEOMETRY_CLIP: return &o->Data->ClipGeometry;
    case GEOMETRY_OWN: return &o->Data->OwnGeometry;
    case GEOMETRY_WORK: return &o->Data->WorkGeometry;
    default: return nullptr;
  }
}
static GeometryObject* GetPathGeometry(PathObject* o) {
  GeometryObject** slot = PathGeometrySlot(o);
  return slot ? *slot : nullptr;
}
static int SetPathGeometry(PathObject* o, GeometryObject* g) {
  GeometryObject** slot = PathGeometrySlot(o);
  if (!slot) return 0;
  *slot = g;
  return 1;
}
// Follows the brush selector, which is independent of the geometry selector. Callers must select
// before they ask; a new Path starts on the fill brush.
static BrushRecord* GetPathBrushRecord(PathObject* o) {
  switch (o->Brushes.BrushSelector) {
    case BRUSH_SELECT_FILL: return &o->Data->Fill;
    case BRUSH_SELECT_OPACITY_MASK: return &o->Data->OpacityMask;
    case BRUSH_SELECT_STROKE: return &o->Data->Stroke;
    default: return nullptr;
  }
}
static int MultiplyPathOpacity(PathObject* o, float v) {
  return MultiplyFlagged(&o->OpacitySet, &o->Data->Opacity, v);
}
static float GetPathOpacity(PathObject* o) { return o->Data->Opacity; }
static int SetPathRenderTransform(PathObject* o, const AffineMatrix* m) {
  return SetTransformFlagged(&o->RenderTransformSet, &o->Data->RenderTransform, m);
}
static int GetPathRenderTransform(PathObject* o, AffineMatrix* out) {
  return CopyTransform(&o->Data->RenderTransform, out);
}
static int GetPathRenderTransformAddress(PathObject* o, float** out) {
  return TransformAddress(&o->Data->RenderTransform, out);
}
static int SetPathDataText(PathObject* o, char* t) { return SetPendingText(&o->Data->DataText, t); }
static char* GetPathDataText(PathObject* o) { return o->Data->DataText; }
static int SetPathClipText(PathObject* o, char* t) { return SetPendingText(&o->Data->ClipText, t); }
static char* GetPathClipText(PathObject* o) { return o->Data->ClipText; }
// The path takes over the array and frees it on destruction. The array and its count are stored by
// separate calls, and nothing here checks that they agree.
static int SetPathStrokeDashArray(PathObject* o, float* v) {
  return SetPendingText(&o->Data->StrokeDashArray, v);
}
static float* GetPathStrokeDashArray(PathObject* o) { return o->Data->StrokeDashArray; }
static int SetPathStrokeDashCount(PathObject* o, uint32_t v) {
  return SetZeroGuarded(&o->Data->StrokeDashCount, v);
}
static uint32_t GetPathStrokeDashCount(PathObject* o) { return o->Data->StrokeDashCount; }
static int SetPathStrokeDashCap(PathObject* o, uint32_t v) {
  return SetZeroGuarded(&o->Data->StrokeDashCap, v);
}
static uint32_t GetPathStrokeDashCap(PathObject* o) { return o->Data->StrokeDashCap; }
// Needs the flag because an offset of 0 is a value like any other and must block a second set.
static int SetPathStrokeDashOffset(PathObject* o, float v) {
  return SetFlagged(&o->StrokeDashOffsetSet, &o->Data->StrokeDashOffset, v);
}
static float GetPathStrokeDashOffset(PathObject* o) { return o->Data->StrokeDashOffset; }
static int SetPathStrokeStartLineCap(PathObject* o, uint32_t v) {
  return SetZeroGuarded(&o->Data->StrokeStartLineCap, v);
}
static uint32_t GetPathStrokeStartLineCap(PathObject* o) { return o->Data->StrokeStartLineCap; }
static int SetPathStrokeEndLineCap(PathObject* o, uint32_t v) {
  return SetZeroGuarded(&o->Data->StrokeEndLineCap, v);
}
static uint32_t GetPathStrokeEndLineCap(PathObject* o) { return o->Data->StrokeEndLineCap; }
static int SetPathStrokeLineJoin(PathObject* o, uint32_t v) {
  return SetZeroGuarded(&o->Data->StrokeLineJoin, v);
}
static uint32_t GetPathStrokeLineJoin(PathObject* o) { return o->Data->StrokeLineJoin; }
// The field starts at 10.0, so a zero-guarded setter would refuse even the first value. The flag
// lets one call replace the default; the same holds for the thickness, which starts at 1.0.
static int SetPathStrokeMiterLimit(PathObject* o, float v) {
  return SetFlagged(&o->StrokeMiterLimitSet, &o->Data->StrokeMiterLimit, v);
}
static float GetPathStrokeMiterLimit(PathObject* o) { return o->Data->StrokeMiterLimit; }
static int SetPathStrokeThickness(PathObject* o, float v) {
  return SetFlagged(&o->StrokeThicknessSet, &o->Data->StrokeThickness, v);
}
static float GetPathStrokeThickness(PathObject* o) { return o->Data->StrokeThickness; }

static int DestroyPathObject(PathObject* o, ConversionContext* ctx) {
  if (!o) return 1;
  if (PathElementData* d = o->Data) {
    HostFreeBlock(d->ClipText, ctx);
    // The text may sit in the buffer built into the data record. That buffer is part of the
    // element's block, so freeing it separately would hand the host an address it never gave out.
    if (d->DataText != d->DataTextBuffer) HostFreeBlock(d->DataText, ctx);
    HostFreeBlock(d->StrokeDashArray, ctx);
    ReleaseOwnedBrushBuffers(&d->Fill, ctx);
    ReleaseOwnedBrushBuffers(&d->OpacityMask, ctx);
    ReleaseOwnedBrushBuffers(&d->Stroke, ctx);
    // A geometry held by two slots is destroyed once.
    if (d->WorkGeometry == d->OwnGeometry) d->WorkGeometry = nullptr;
    // Only the own and work slots are compared above, so a geometry in the clip slot must not be
    // held by either of the others.
    DestroyGeometry(d->ClipGeometry, ctx);
    DestroyGeometry(d->OwnGeometry, ctx);
    DestroyGeometry(d->WorkGeometry, ctx);
  }
  ReleaseObjectBlock(PATH_TYPE, o, ctx);
  return 1;
}

// Has no destroy entry: a Path carries its destroy function in the object itself, and
// DestroyElementObject calls it there.
static constexpr PathOperations kPathOperations = {
    .GetPathGeometry = GetPathGeometry,
    .SetPathGeometry = SetPathGeometry,
    .GetPathBrushRecord = GetPathBrushRecord,
    .MultiplyPathOpacity = MultiplyPathOpacity,
    .GetPathOpacity = GetPathOpacity,
    .SetPathRenderTransform = SetPathRenderTransform,
    .GetPathRenderTransform = GetPathRenderTransform,
    .GetPathRenderTransformAddress = GetPathRenderTransformAddress,
    .SetPathDataText = SetPathDataText,
    .GetPathDataText = GetPathDataText,
    .SetPathClipText = SetPathClipText,
    .GetPathClipText = GetPathClipText,
    .SetPathStrokeDashArray = SetPathStrokeDashArray,
    .GetPathStrokeDashArray = GetPathStrokeDashArray,
    .SetPathStrokeDashCount = SetPathStrokeDashCount,
    .GetPathStrokeDashCount = GetPathStrokeDashCount,
    .SetPathStrokeDashCap = SetPathStrokeDashCap,
    .GetPathStrokeDashCap = GetPathStrokeDashCap,
    .SetPathStrokeDashOffset = SetPathStrokeDashOffset,
    .GetPathStrokeDashOffset = GetPathStrokeDashOffset,
    .SetPathStrokeStartLineCap = SetPathStrokeStartLineCap,
    .GetPathStrokeStartLineCap = GetPathStrokeStartLineCap,
    .SetPathStrokeEndLineCap = SetPathStrokeEndLineCap,
    .GetPathStrokeEndLineCap = GetPathStrokeEndLineCap,
    .SetPathStrokeLineJoin = SetPathStrokeLineJoin,
    .GetPathStrokeLineJoin = GetPathStrokeLineJoin,
    .SetPathStrokeMiterLimit = SetPathStrokeMiterLimit,
    .GetPathStrokeMiterLimit = GetPathStrokeMiterLimit,
    .SetPathStrokeThickness = SetPathStrokeThickness,
    .GetPathStrokeThickness = GetPathStrokeThickness,
    .ApplyElementClip = ApplyElementClip,
};

PathObject* CreatePathObject(ConversionContext* ctx) {
  auto* o = AllocateObject<PathObject, PathElementData>(PATH_TYPE, ctx);
  if (!o) return nullptr;
  o->Operations = &kPathOperations;
  o->Pipeline = kEmptyPaintPipeline;
  o->DestroyPathObject = DestroyPathObject;
  o->GeometrySelector = GEOMETRY_CLIP;
  o->Brushes.BrushSelector = BRUSH_SELECT_FILL;
  // These pointers lead into the object's own block. They are set anew for each element because
  // clearing a reused block wipes them, and a byte copy of the object would still point at the old
  // block's records.
  o->Brushes.Fill = &o->Data->Fill;
  o->Brushes.OpacityMask = &o->Data->OpacityMask;
  o->Brushes.Stroke = &o->Data->Stroke;
  o->Data->Opacity = 1.0f;
  // Start values for a path that names neither attribute. Their set flags stay 0, so each can
  // still be replaced once.
  o->Data->StrokeMiterLimit = 10.0f;
  o->Data->StrokeThickness = 1.0f;
  return o;
}

// ---------------------------------------------------------------------------
// Glyphs.

static GeometryObject* GlyphsGetGeometry(GlyphsObject* o) { return o->Data->Geometry; }
static int GlyphsSetGeometry(GlyphsObject* o, GeometryObject* g) {
  o->Data->Geometry = g;
  return 1;
}
// Glyphs have no stroke record, so BRUSH_SELECT_STROKE gives null here where a Path would return
// one; callers must be ready for it.
static BrushRecord* GetGlyphsBrushRecord(GlyphsObject* o) {
  switch (o->Brushes.BrushSelector) {
    case BRUSH_SELECT_FILL: return &o->Data->Fill;
    case BRUSH_SELECT_OPACITY_MASK: return &o->Data->OpacityMask;
    default: return nullptr;
  }
}
static int MultiplyGlyphsOpacity(GlyphsObject* o, float v) {
  return MultiplyFlagged(&o->OpacitySet, &o->Data->Opacity, v);
}
static float GlyphsGetOpacity(GlyphsObject* o) { return o->Data->Opacity; }
static int SetGlyphsRenderTransform(GlyphsObject* o, const AffineMatrix* m) {
  return SetTransformFlagged(&o->RenderTransformSet, &o->Data->RenderTransform, m);
}
static int GlyphsGetRenderTransform(GlyphsObject* o, AffineMatrix* out) {
  return CopyTransform(&o->Data->RenderTransform, out);
}
static int GlyphsGetRenderTransformAddress(GlyphsObject* o, float** out) {
  return TransformAddress(&o->Data->RenderTransform, out);
}
static int SetGlyphsClipText(GlyphsObject* o, char* t) { return SetPendingText(&o->Data->ClipText, t); }
static char* GetGlyphsClipText(GlyphsObject* o) { return o->Data->ClipText; }

// The FontUri is kept without a numeric fragment, which names the face of a
// font collection ("name#2"); a fragment that is not all digits stays.
static int SetGlyphsFontUri(GlyphsObject* o, const char* uri) {
  GlyphsElementData* d = o->Data;
  if (!uri || uri[0] == 0 || d->FontUri[0] != 0) return 0;
  const size_t length = std::strlen(uri);
  // The longest text taken has kFontUriBytes - 3 characters, which always leaves room for the
  // terminator. A longer one is refused whole, not cut, and FontUri stays empty.
  if (length + 1 >= kFontUriBytes - 1) {
    std::printf("Need More FontUri Buff");
    return 0;
  }
  std::memcpy(d->FontUri, uri, length);  // the rest is still zero: set once, cleared at creation
  d->FaceIndex = 0;
  // Only the first '#' is looked at. "name#2" gives FontUri "name" and FaceIndex 2; "name#2a"
  // stays whole with FaceIndex 0; "name#" has no digit to object to, so it becomes "name" with
  // face 0.
  auto* hash = static_cast<char*>(std::memchr(d->FontUri, '#', length));
  if (hash) {
    uint32_t face = 0;
    int digits_only = 1;
    for (const char* p = hash + 1; *p; ++p) {
      if (*p < '0' || *p > '9') {
        digits_only = 0;
        break;
      }
      // At most 253 digits reach here; saturate instead of wrapping.
      uint64_t next = uint64_t(face) * 10 + uint64_t(*p - '0');
      // The product is formed in 64 bits, so it cannot wrap before the test: even from UINT32_MAX,
      // times ten plus nine fits easily. Once saturated, further digits keep it at UINT32_MAX.
      face = next > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(next);
    }
    if (digits_only) {
      d->FaceIndex = face;
      // Zeroes from the '#' to the end of the buffer, not just the '#' itself, so no digits remain
      // behind the terminator.
      std::memset(hash, 0, static_cast<size_t>(d->FontUri + kFontUriBytes - hash));
    }
  }
  return 1;
}
static const char* GetGlyphsFontUri(GlyphsObject* o) { return o->Data->FontUri; }
static uint32_t GetGlyphsFaceIndex(GlyphsObject* o) { return o->Data->FaceIndex; }
static int SetGlyphsBidiLevel(GlyphsObject* o, uint32_t v) {
  return SetZeroGuarded(&o->Data->BidiLevel, v);
}
static uint32_t GetGlyphsBidiLevel(GlyphsObject* o) { return o->Data->BidiLevel; }
static int SetGlyphsFontRenderingEmSize(GlyphsObject* o, float v) {
  return SetFlagged(&o->FontRenderingEmSizeSet, &o->Data->FontRenderingEmSize, v);
}
static float GetGlyphsFontRenderingEmSize(GlyphsObject* o) { return o->Data->FontRenderingEmSize; }
static int SetGlyphsOriginX(GlyphsObject* o, float v) {
  return SetFlagged(&o->OriginXSet, &o->Data->OriginX, v);
}
static float GetGlyphsOriginX(GlyphsObject* o) { return o->Data->OriginX; }
static int SetGlyphsOriginY(GlyphsObject* o, float v) {
  return SetFlagged(&o->OriginYSet, &o->Data->OriginY, v);
}
static float GetGlyphsOriginY(GlyphsObject* o) { return o->Data->OriginY; }
// An explicit 0 counts as set, so a later 1 is refused; a zero guard would let it through.
static int SetGlyphsIsSideways(GlyphsObject* o, uint8_t v) {
  return SetFlagged(&o->IsSidewaysSet, &o->Data->IsSideways, v);
}
static uint8_t GetGlyphsIsSideways(GlyphsObject* o) { return o->Data->IsSideways; }
// Replaced without a set-once rule; the replaced text is released (it would
// otherwise be lost).
static int SetGlyphsIndices(GlyphsObject* o, char* text, ConversionContext* ctx) {
  // Setting the same pointer again must not release it, or the field would be left pointing at
  // freed text. The old text goes through FreeGlyphsScratch and not plain HostFreeBlock, because
  // it may lie in the element's scratch room.
  if (o->Data->Indices != text) FreeGlyphsScratch(o, o->Data->Indices, ctx);
  o->Data->Indices = text;
  return 1;
}
static const char* GetGlyphsIndices(GlyphsObject* o) { return o->Data->Indices; }
static int SetGlyphsStyleSimulations(GlyphsObject* o, uint32_t v) {
  return SetZeroGuarded(&o->Data->StyleSimulations, v);
}
static uint32_t GetGlyphsStyleSimulations(GlyphsObject* o) { return o->Data->StyleSimulations; }
// Null does not clear the field as it does for the clip text: with a string held, any call returns
// 0 and the new text stays with the caller.
static int SetGlyphsUnicodeString(GlyphsObject* o, uint16_t* text) {
  if (o->Data->UnicodeString) return 0;
  o->Data->UnicodeString = text;
  return 1;
}
static const uint16_t* GetGlyphsUnicodeString(GlyphsObject* o) { return o->Data->UnicodeString; }

static int DestroyGlyphsObject(GlyphsObject* o, ConversionContext* ctx) {
  if (!o) return 1;
  if (GlyphsElementData* d = o->Data) {
    HostFreeBlock(d->ClipText, ctx);
    DestroyGeometry(d->Geometry, ctx);
    ReleaseOwnedBrushBuffers(&d->Fill, ctx);
    ReleaseOwnedBrushBuffers(&d->OpacityMask, ctx);
    // Both texts may lie in the scratch room inside this block, and only those outside it are host
    // blocks of their own. The test needs the data record, so it has to run before the block is
    // released.
    if (!InGlyphsScratch(d, d->Indices)) HostFreeBlock(d->Indices, ctx);
    if (!InGlyphsScratch(d, d->UnicodeString)) HostFreeBlock(d->UnicodeString, ctx);
  }
  ReleaseObjectBlock(GLYPHS_TYPE, o, ctx);
  return 1;
}

static constexpr GlyphsOperations kGlyphsOperations = {
    .GetElementGeometry = GlyphsGetGeometry,
    .SetElementGeometry = GlyphsSetGeometry,
    .GetGlyphsBrushRecord = GetGlyphsBrushRecord,
    .MultiplyGlyphsOpacity = MultiplyGlyphsOpacity,
    .GetElementOpacity = GlyphsGetOpacity,
    .SetGlyphsRenderTransform = SetGlyphsRenderTransform,
    .GetElementRenderTransform = GlyphsGetRenderTransform,
    .GetElementRenderTransformAddress = GlyphsGetRenderTransformAddress,
    .SetGlyphsClipText = SetGlyphsClipText,
    .GetGlyphsClipText = GetGlyphsClipText,
    .SetGlyphsFontUri = SetGlyphsFontUri,
    .GetGlyphsFontUri = GetGlyphsFontUri,
    .GetGlyphsFaceIndex = GetGlyphsFaceIndex,
    .SetGlyphsBidiLevel = SetGlyphsBidiLevel,
    .GetGlyphsBidiLevel = GetGlyphsBidiLevel,
    .SetGlyphsFontRenderingEmSize = SetGlyphsFontRenderingEmSize,
    .GetGlyphsFontRenderingEmSize = GetGlyphsFontRenderingEmSize,
    .SetGlyphsOriginX = SetGlyphsOriginX,
    .GetGlyphsOriginX = GetGlyphsOriginX,
    .SetGlyphsOriginY = SetGlyphsOriginY,
    .GetGlyphsOriginY = GetGlyphsOriginY,
    .SetGlyphsIsSideways = SetGlyphsIsSideways,
    .GetGlyphsIsSideways = GetGlyphsIsSideways,
    .SetGlyphsIndices = SetGlyphsIndices,
    .GetGlyphsIndices = GetGlyphsIndices,
    .SetGlyphsStyleSimulations = SetGlyphsStyleSimulations,
    .GetGlyphsStyleSimulations = GetGlyphsStyleSimulations,
    .SetGlyphsUnicodeString = SetGlyphsUnicodeString,
    .GetGlyphsUnicodeString = GetGlyphsUnicodeString,
};

// Sets only what differs from zero. The em size, the origin and the texts stay zero or null until
// their setters run.
GlyphsObject* CreateGlyphsObject(ConversionContext* ctx) {
  auto* o = AllocateObject<GlyphsObject, GlyphsElementData>(GLYPHS_TYPE, ctx);
  if (!o) return nullptr;
  o->Operations = &kGlyphsOperations;
  o->Pipeline = kEmptyPaintPipeline;
  o->DestroyGlyphsObject = DestroyGlyphsObject;
  o->Brushes.BrushSelector = BRUSH_SELECT_FILL;
  o->Brushes.Fill = &o->Data->Fill;
  o->Brushes.OpacityMask = &o->Data->OpacityMask;
  o->Data->Opacity = 1.0f;
  return o;
}

// ---------------------------------------------------------------------------

void DestroyElementObject(uint32_t type, void* object, ConversionContext* ctx) {
  if (!object) return;
  switch (type) {
    case FIXEDPAGE_TYPE: {
      auto* o = static_cast<FixedPageObject*>(object);
      o->Operations->DestroyFixedPageObject(o, ctx);
      break;
    }
    case CANVAS_TYPE: {
      auto* o = static_cast<CanvasObject*>(object);
      o->Operations->DestroyCanvasObject(o, ctx);
      break;
    }
    case PATH_TYPE: {
      auto* o = static_cast<PathObject*>(object);
      o->DestroyPathObject(o, ctx);
      break;
    }
    case GLYPHS_TYPE: {
      auto* o = static_cast<GlyphsObject*>(object);
      o->DestroyGlyphsObject(o, ctx);
      break;
    }
    default: break;
  }
}

GlyphsObject* CurrentGlyphs(ConversionContext* ctx) {
  return static_cast<GlyphsObject*>(CurrentObjectOfType(GLYPHS_TYPE, ctx));
}

// Returns the address of the field, not the dictionary, so a caller can store, read or clear it in
// place. Only the node's own type is considered: a canvas node that also has a page in Objects
// yields the canvas's slot. Path and Glyphs nodes give null. The address is valid only while that
// object lives.
ResourceDictionary** ElementResourceSlot(const ElementStackNode* node) {
  if (!node) return nullptr;
  if (node->Type == FIXEDPAGE_TYPE && node->Objects[FIXEDPAGE_TYPE])
    return &static_cast<FixedPageObject*>(node->Objects[FIXEDPAGE_TYPE])->Resources;
  if (node->Type == CANVAS_TYPE && node->Objects[CANVAS_TYPE])
    return &static_cast<CanvasObject*>(node->Objects[CANVAS_TYPE])->Resources;
  return nullptr;
}
