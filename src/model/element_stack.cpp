// The element stack: one node per open FixedPage, Canvas, Path and Glyphs
// element. A push hands the new object what it inherits from its parent (the
// accumulated transform and a geometry carrying the parent's clip); a pop
// destroys the object and widens an enclosing Canvas's child bounds.
#include <cstdio>

#include "displaylist/displaylist.h"
#include "markup/markup.h"
#include "model/model.h"

// A reference takes two passes (the reference, then the Figures text its
// PathGeometry leaves), each further reference in a chain one more: 8 passes
// let a Canvas Clip go through seven references. The clip is realised when
// the first child starts, so resources that feed each other fail that start
// before anything of the Canvas is drawn.
static constexpr uint32_t kMaxClipTextPasses = 8;

static char* TakeCanvasClipText(void* element) {
  CanvasElementData* d = static_cast<CanvasObject*>(element)->Data;
  char* text = d->ClipText;
  d->ClipText = nullptr;
  return text;
}
static GeometryObject* PrepareCanvasClip(void* element, ConversionContext*) {
  return static_cast<CanvasObject*>(element)->Data->Geometry;
}
// Every text takes the RenderTransform (a Canvas keeps no composed mark).
static void ComposeCanvasTransform(void* element, GeometryObject* g) {
  MultiplyMatrixInPlace(&g->Transform, &static_cast<CanvasObject*>(element)->Data->RenderTransform);
}
static constexpr PendingGeometryTexts kCanvasClipTexts = {
    .Take = TakeCanvasClipText,
    .Prepare = PrepareCanvasClip,
    .Compose = ComposeCanvasTransform,
    .MaxPasses = kMaxClipTextPasses,
    .Release = nullptr,
};

// Once the clip is applied the Canvas's path is spent (rewound, never read
// again), yet its store would keep a point chunk (8 KB) while the Canvas is
// open: nested clipping Canvases would hold one each. The store is swapped
// for an empty one; when that cannot be had the rewound store stays.
static void DropSpentClipPoints(GeometryObject* g, ConversionContext* ctx) {
  if (!g || !g->Store->FirstChunk || g->Store->Cursor->Count != 0) return;
  PointStore* empty = CreatePointStore(ctx);
  if (!empty) return;
  DestroyPointStore(g->Store, ctx);
  g->Store = empty;
}

// Realises a Canvas's pending Clip text when its first child starts, then
// applies its clip (at every child).
static int RealiseCanvasClip(CanvasObject* canvas, ConversionContext* ctx) {
  if (!RealizePendingGeometryTexts(&kCanvasClipTexts, canvas, ctx)) return 0;
  CanvasElementData* d = canvas->Data;
  if (!canvas->Operations->ApplyElementClip(ctx)) {
    if (d->Geometry) d->Geometry->ClipKind = CLIP_EMPTY;
    return 0;
  }
  DropSpentClipPoints(d->Geometry, ctx);
  return 1;
}

// What a new node inherits from the node below it.
static int TakeInheritance(ConversionContext* ctx, AffineMatrix* m, GeometryObject** g) {
  ElementStackNode* parent = ctx->TopNode;
  *g = nullptr;
  if (!parent || ctx->ElementStackDepth == 0) {
    *m = ctx->DeviceMatrix;
    return 1;
  }
  switch (parent->Type) {
    case FIXEDPAGE_TYPE: {
      auto* page = static_cast<FixedPageObject*>(parent->Objects[FIXEDPAGE_TYPE]);
      if (!page) return 0;
      if (ctx->PagePlacementDone == 0) PlaceFixedPage(page, ctx);
      *m = page->Data->PageTransform;
      *g = page->Data->Geometry;
      return 1;
    }
    case CANVAS_TYPE: {
      auto* canvas = static_cast<CanvasObject*>(parent->Objects[CANVAS_TYPE]);
      if (!canvas) return 0;
      *m = canvas->Data->RenderTransform;
      if (!RealiseCanvasClip(canvas, ctx)) return 0;
      *g = canvas->Data->Geometry;
      return 1;
    }
    case PATH_TYPE: {
      auto* path = static_cast<PathObject*>(parent->Objects[PATH_TYPE]);
      if (!path) return 0;
      *m = path->Data->RenderTransform;
      path->GeometrySelector = GEOMETRY_CLIP;
      *g = path->Data->ClipGeometry;
      return 1;
    }
    case GLYPHS_TYPE: {
      auto* glyphs = static_cast<GlyphsObject*>(parent->Objects[GLYPHS_TYPE]);
      if (!glyphs) return 0;
      *m = glyphs->Data->RenderTransform;
      *g = glyphs->Data->Geometry;
      return 1;
    }
    default: return 0;
  }
}

static void* CreateObjectFor(uint32_t type, const AffineMatrix* m, GeometryObject* inherited,
                             ConversionContext* ctx) {
  switch (type) {
    case FIXEDPAGE_TYPE: {
      FixedPageObject* o = CreateFixedPageObject(ctx);
      if (!o) return nullptr;
      o->Data->PageTransform = *m;
      ctx->LastPrintableColumn = TruncToUint32Wrapped(ctx->PrintableWidth - 1.0f);
      GeometryObject* g = CreatePageGeometry(
          DotsToFixed(ctx->PrintableX), DotsToFixed(ctx->PrintableY),
          DotsToFixed(ctx->PrintableX + ctx->PrintableWidth - 1.0f),
          DotsToFixed(ctx->PrintableY + ctx->PrintableHeight - 1.0f), ctx);
      if (!g) {
        o->Operations->DestroyFixedPageObject(o, ctx);
        return nullptr;
      }
      o->Data->Geometry = g;
      return o;
    }
    case CANVAS_TYPE: {
      CanvasObject* o = CreateCanvasObject(ctx);
      if (!o) return nullptr;
      o->Operations->SetCanvasRenderTransform(o, m);
      o->RenderTransformSet = 0;  // the element's own RenderTransform still applies once
      o->Data->Geometry = CreateInheritedGeometry(inherited, ctx);
      if (!o->Data->Geometry) {
        o->Operations->DestroyCanvasObject(o, ctx);
        return nullptr;
      }
      return o;
    }
    case PATH_TYPE: {
      PathObject* o = CreatePathObject(ctx);
      if (!o) return nullptr;
      o->Operations->SetPathRenderTransform(o, m);
      o->RenderTransformSet = 0;
      o->GeometrySelector = GEOMETRY_CLIP;
      o->Data->ClipGeometry = CreateInheritedGeometry(inherited, ctx);
      if (!o->Data->ClipGeometry) {
        o->DestroyPathObject(o, ctx);
        return nullptr;
      }
      return o;
    }
    case GLYPHS_TYPE: {
      GlyphsObject* o = CreateGlyphsObject(ctx);
      if (!o) return nullptr;
      o->Operations->SetGlyphsRenderTransform(o, m);
      o->RenderTransformSet = 0;
      o->Data->Geometry = CreateInheritedGeometry(inherited, ctx);
      if (!o->Data->Geometry) {
        o->DestroyGlyphsObject(o, ctx);
        return nullptr;
      }
      return o;
    }
    default: return nullptr;
  }
}

// A stack node: a spare one when the context keeps any, else a new block.
static ElementStackNode* TakeNode(ConversionContext* ctx) {
  ElementBlockCache* cache = ctx->SpareElementBlocks;
  if (!cache || !cache->Nodes)
    return static_cast<ElementStackNode*>(HostAllocateZeroed(sizeof(ElementStackNode), ctx));
  ElementStackNode* node = cache->Nodes;
  cache->Nodes = node->Below;
  cache->NodeCount--;
  *node = ElementStackNode{};
  return node;
}

// Spare nodes kept at most: a page's nesting rarely goes deeper.
static constexpr uint32_t kMaxSpareNodes = 8;

static void ReleaseNode(ElementStackNode* node, ConversionContext* ctx) {
  ElementBlockCache* cache = ctx->SpareElementBlocks;
  if (!cache || cache->NodeCount >= kMaxSpareNodes) {
    HostFreeBlock(node, ctx);
    return;
  }
  node->Below = cache->Nodes;
  cache->Nodes = node;
  cache->NodeCount++;
}

int PushElement(uint32_t type, ConversionContext* ctx) {
  if (type >= ELEMENT_TYPE_COUNT) return 0;
  // A page is the bottom node and only the bottom node: a Canvas, Path or
  // Glyphs needs a parent to inherit its clip from, and a page pushed onto
  // open elements would flush their records (an open group among them) at
  // its end.
  const int empty = ctx->TopNode == nullptr || ctx->ElementStackDepth == 0;
  if (empty != (type == FIXEDPAGE_TYPE)) return 0;
  if (!empty && ctx->ElementStackDepth >= kMaxElementDepth) return 0;
  AffineMatrix m;
  GeometryObject* inherited;
  if (!TakeInheritance(ctx, &m, &inherited)) return 0;
  if (type != FIXEDPAGE_TYPE && !inherited) return 0;

  ElementStackNode* node = TakeNode(ctx);
  if (!node) return 0;
  node->Type = type;
  node->Below = empty ? nullptr : ctx->TopNode;
  void* object = CreateObjectFor(type, &m, inherited, ctx);
  if (!object) {
    ReleaseNode(node, ctx);
    return 0;
  }
  node->Objects[type] = object;
  ctx->ElementStackDepth++;
  ctx->CurrentElementType = type;
  ctx->TopNode = node;
  return 1;
}

static void WidenChildBounds(CanvasObject* canvas, const float* b) {
  float* c = canvas->ChildBounds;
  if (!canvas->ChildBoundsPresent) {
    for (int i = 0; i < 4; ++i) c[i] = b[i];
    canvas->ChildBoundsPresent = 1;
    return;
  }
  if (!(c[0] < b[0])) c[0] = b[0];
  if (!(c[1] < b[1])) c[1] = b[1];
  if (!(c[2] > b[2])) c[2] = b[2];
  if (!(c[3] > b[3])) c[3] = b[3];
}

// A transform target inside the object being destroyed would dangle: an end
// by name can pop an element while its RenderTransform property, or the
// Transform property of one of its geometries, is open.
static int PointsInto(const float* target, const void* block, size_t size) {
  const auto t = reinterpret_cast<uintptr_t>(target);
  const auto start = reinterpret_cast<uintptr_t>(block);
  return block && t >= start && t - start < size;
}

static void DropMatrixTargetInto(uint32_t type, const void* object, ConversionContext* ctx) {
  if (!object || !ctx->MatrixTarget) return;
  const void* data = nullptr;
  size_t size = 0;
  const GeometryObject* geometries[3] = {nullptr, nullptr, nullptr};
  switch (type) {
    case FIXEDPAGE_TYPE: {
      const FixedPageElementData* d = static_cast<const FixedPageObject*>(object)->Data;
      data = d;
      size = sizeof(FixedPageElementData);
      if (d) geometries[0] = d->Geometry;
      break;
    }
    case CANVAS_TYPE: {
      const CanvasElementData* d = static_cast<const CanvasObject*>(object)->Data;
      data = d;
      size = sizeof(CanvasElementData);
      if (d) geometries[0] = d->Geometry;
      break;
    }
    case PATH_TYPE: {
      const PathElementData* d = static_cast<const PathObject*>(object)->Data;
      data = d;
      size = sizeof(PathElementData);
      if (d) {
        geometries[0] = d->ClipGeometry;
        geometries[1] = d->OwnGeometry;
        geometries[2] = d->WorkGeometry;
      }
      break;
    }
    case GLYPHS_TYPE: {
      const GlyphsElementData* d = static_cast<const GlyphsObject*>(object)->Data;
      data = d;
      size = sizeof(GlyphsElementData);
      if (d) geometries[0] = d->Geometry;
      break;
    }
    default: return;
  }
  int inside = PointsInto(ctx->MatrixTarget, data, size);
  for (const GeometryObject* g : geometries)
    inside |= PointsInto(ctx->MatrixTarget, g, sizeof(GeometryObject));
  if (inside) ctx->MatrixTarget = nullptr;
}

int PopElement(uint32_t type, const float* box, ConversionContext* ctx) {
  ElementStackNode* top = ctx->TopNode;
  if (!top || ctx->ElementStackDepth == 0 || top->Type != type) return 0;
  if (top == ctx->ReplayBaseNode) return 0;  // a resource cannot end what encloses it
  DropMatrixTargetInto(type, top->Objects[type], ctx);
  DestroyElementObject(type, top->Objects[type], ctx);
  top->Objects[type] = nullptr;
  ctx->TopNode = top->Below;
  ctx->CurrentElementType = ctx->TopNode ? ctx->TopNode->Type : 0;
  ctx->ElementStackDepth--;
  ReleaseNode(top, ctx);
  ElementStackNode* below = ctx->TopNode;
  if (below && box && below->Type == CANVAS_TYPE && below->Objects[CANVAS_TYPE])
    WidenChildBounds(static_cast<CanvasObject*>(below->Objects[CANVAS_TYPE]), box);
  // The page is done: what was kept for its elements goes back to the host.
  if (ctx->ElementStackDepth == 0) ReleaseSpareElementBlocks(ctx);
  return 1;
}

// Destroys every node of one stack, top first.
static void DestroyStack(ElementStackNode* top, uint32_t depth, ConversionContext* ctx) {
  while (depth != 0 && top) {
    ElementStackNode* below = top->Below;
    DestroyElementObject(top->Type, top->Type < ELEMENT_TYPE_COUNT ? top->Objects[top->Type] : nullptr,
                         ctx);
    HostFreeBlock(top, ctx);
    top = below;
    --depth;
  }
}

int UnwindElementStack(ConversionContext* ctx) {
  // Inside an off-screen rendering the stacks of the enclosing pages live on
  // in the contexts saved in the stores below; an error there ends the whole
  // conversion, so they go too. A saved stack is shared with the live one
  // only right after the switch, before the off-screen page empties it.
  ElementStackNode* live = ctx->TopNode;
  for (DisplayListStore* s = ctx->CurrentStore; s && s->PreviousStore; s = s->PreviousStore) {
    ConversionContext* saved = &s->PreviousStore->SavedContext;
    if (saved->TopNode && saved->TopNode != live) {
      ElementStackNode* shared = saved->TopNode;
      DestroyStack(saved->TopNode, saved->ElementStackDepth, ctx);
      // Further saved copies of the same stack (nested switches before the
      // emptying) must not destroy it again.
      for (DisplayListStore* t = s->PreviousStore; t && t->PreviousStore; t = t->PreviousStore)
        if (t->PreviousStore->SavedContext.TopNode == shared)
          t->PreviousStore->SavedContext.TopNode = nullptr;
    }
    saved->TopNode = nullptr;
    saved->ElementStackDepth = 0;
    saved->CurrentElementType = 0;
  }
  DestroyStack(ctx->TopNode, ctx->ElementStackDepth, ctx);
  ctx->TopNode = nullptr;
  ctx->ElementStackDepth = 0;
  ctx->CurrentElementType = 0;
  ctx->MatrixTarget = nullptr;  // it pointed into an object just destroyed
  ctx->ReplayBaseNode = nullptr;
  ReleaseSpareElementBlocks(ctx);
  return 1;
}

void* GetCurrentElementObject(ConversionContext* ctx) {
  ElementStackNode* top = ctx->TopNode;
  if (!top || ctx->ElementStackDepth == 0 || top->Type >= ELEMENT_TYPE_COUNT) return nullptr;
  return top->Objects[top->Type];
}

int GetCurrentElementTransform(AffineMatrix* out, ConversionContext* ctx) {
  void* object = GetCurrentElementObject(ctx);
  if (!object) return 0;
  switch (ctx->TopNode->Type) {
    case FIXEDPAGE_TYPE: {
      auto* o = static_cast<FixedPageObject*>(object);
      return o->Operations->GetFixedPageTransform(o, out);
    }
    case CANVAS_TYPE: {
      auto* o = static_cast<CanvasObject*>(object);
      return o->Operations->GetElementRenderTransform(o, out);
    }
    case PATH_TYPE: {
      auto* o = static_cast<PathObject*>(object);
      return o->Operations->GetPathRenderTransform(o, out);
    }
    case GLYPHS_TYPE: {
      auto* o = static_cast<GlyphsObject*>(object);
      return o->Operations->GetElementRenderTransform(o, out);
    }
    default: return 0;
  }
}

int SetCurrentElementTransform(const AffineMatrix* m, ConversionContext* ctx) {
  void* object = GetCurrentElementObject(ctx);
  if (!object) return 0;
  switch (ctx->TopNode->Type) {
    case FIXEDPAGE_TYPE: {
      auto* o = static_cast<FixedPageObject*>(object);
      return o->Operations->SetFixedPageTransform(o, m);
    }
    case CANVAS_TYPE: {
      auto* o = static_cast<CanvasObject*>(object);
      o->Operations->SetCanvasRenderTransform(o, m);
      return 1;
    }
    case PATH_TYPE: {
      auto* o = static_cast<PathObject*>(object);
      o->Operations->SetPathRenderTransform(o, m);
      return 1;
    }
    case GLYPHS_TYPE: {
      auto* o = static_cast<GlyphsObject*>(object);
      o->Operations->SetGlyphsRenderTransform(o, m);
      return 1;
    }
    default: return 0;
  }
}

int SetPathGeometrySelector(uint32_t selector, ConversionContext* ctx) {
  if (PathObject* o = CurrentPath(ctx)) o->GeometrySelector = selector;
  return 1;
}

uint32_t GetPathGeometrySelector(ConversionContext* ctx) {
  PathObject* o = CurrentPath(ctx);
  return o ? o->GeometrySelector : GEOMETRY_CLIP;
}

static const char* const kMissingObjectMessages[ELEMENT_TYPE_COUNT] = {
    "skip NULL FIXEDPAGE_TYPE\n",
    "skip NULL CANVAS_TYPE\n",
    "skip NULL PATH_TYPE\n",
    "skip NULL GLYPHS_TYPE\n",
};

GeometryObject* GetCurrentGeometry(ConversionContext* ctx) {
  const uint32_t type = ctx->CurrentElementType;
  if (type >= ELEMENT_TYPE_COUNT) return nullptr;
  void* object = GetCurrentElementObject(ctx);
  if (!object) {
    std::printf("%s", kMissingObjectMessages[type]);
    return nullptr;
  }
  switch (ctx->TopNode->Type) {
    case FIXEDPAGE_TYPE: {
      auto* o = static_cast<FixedPageObject*>(object);
      return o->Operations->GetElementGeometry(o);
    }
    case CANVAS_TYPE: {
      auto* o = static_cast<CanvasObject*>(object);
      return o->Operations->GetElementGeometry(o);
    }
    case PATH_TYPE: {
      auto* o = static_cast<PathObject*>(object);
      return o->Operations->GetPathGeometry(o);
    }
    case GLYPHS_TYPE: {
      auto* o = static_cast<GlyphsObject*>(object);
      return o->Operations->GetElementGeometry(o);
    }
    default: return nullptr;
  }
}

int SetCurrentGeometry(GeometryObject* geometry, ConversionContext* ctx) {
  void* object = GetCurrentElementObject(ctx);
  if (!object) return 0;
  switch (ctx->TopNode->Type) {
    case FIXEDPAGE_TYPE: {
      auto* o = static_cast<FixedPageObject*>(object);
      return o->Operations->SetElementGeometry(o, geometry);
    }
    case CANVAS_TYPE: {
      auto* o = static_cast<CanvasObject*>(object);
      return o->Operations->SetCanvasGeometry(o, geometry);
    }
    case PATH_TYPE: {
      auto* o = static_cast<PathObject*>(object);
      return o->Operations->SetPathGeometry(o, geometry);
    }
    case GLYPHS_TYPE: {
      auto* o = static_cast<GlyphsObject*>(object);
      return o->Operations->SetElementGeometry(o, geometry);
    }
    default: return 0;
  }
}
