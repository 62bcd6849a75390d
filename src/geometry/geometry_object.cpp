// Geometry objects: the constructors and destructors, the path operations
// shared by both variants, the clip operations of element geometries and the
// three operation tables (element, element reading its clip path, path).
#include <cstring>

#include "geometry/geometry.h"

namespace {

// The common part of every constructor. Fields not set here, such as ClipPath, ClipRegion and
// PendingPointsText, rely on the zeroed block, and the destructors depend on those pointers being
// null until they are assigned.
GeometryObject* NewGeometry(const GeometryOperations* ops, ConversionContext* ctx) {
  GeometryObject* g = static_cast<GeometryObject*>(HostAllocateZeroed(sizeof(GeometryObject), ctx));
  if (!g) return nullptr;
  g->Store = CreatePointStore(ctx);
  // The object is not complete yet, so its block is freed directly rather than through a
  // destructor.
  if (!g->Store) {
    HostFreeBlock(g, ctx);
    return nullptr;
  }
  g->Transform = kIdentityMatrix;
  g->FillRule = FILL_EVENODD;
  g->IsFilled = 1;
  g->IsStroked = 1;
  g->ClipKind = CLIP_RECT;
  g->Ops = ops;
  return g;
}

// ---------------------------------------------------------------------------
// Path operations (both variants).

int RewindPointStore(GeometryObject* g) {
  ResetPointStore(g->Store);
  // The cached bounds belong to the points just dropped; left valid, they would be merged into the
  // next path's bounds by TransformRectangleBounds.
  g->Store->BoundsValid = 0;
  return 1;
}

uint32_t GetPathItemCount(GeometryObject* g) { return g->Store->Cursor->Count; }
PathItem* GetLastPathItem(GeometryObject* g) { return StoreLastItem(g->Store); }
PathItem* GetFigureStartItem(GeometryObject* g) { return g->Store->Cursor->FigureStart; }

// Element variant: no implied move is added after a close, so a segment may directly follow a
// PATH_CLOSE in the store. ReversePath handles that layout with its implicit start.
int AppendGeometryItem(uint8_t kind, const float* point, GeometryObject* g,
                       ConversionContext* ctx) {
  PathItem item = {point[0], point[1], kind};
  return AppendMergedItem(&item, g->Store, ctx);
}

// Path variant: a segment after a close starts with an implied move at the
// close point (the figure's start).
int AppendPathItemClosing(uint8_t kind, const float* point, GeometryObject* g,
                          ConversionContext* ctx) {
  PathItem item = {point[0], point[1], kind};
  // A move needs no implied move before it, and AppendMoveItem lets it replace a move that is
  // already last.
  if (kind == PATH_MOVE) return AppendMoveItem(&item, g->Store, ctx);
  if (kind != PATH_CLOSE) {
    PathItem* last = StoreLastItem(g->Store);
    // After move (0, 0), line (10, 0) and close, a line to (5, 5) is stored as move (0, 0), line
    // (5, 5). For a cubic only the first control point triggers this, because by the second one
    // the last item is no longer a close.
    if (last && last->kind == PATH_CLOSE) {
      PathItem move = {last->x, last->y, PATH_MOVE};
      if (!AppendMoveItem(&move, g->Store, ctx)) return 0;
    }
  }
  return AppendPathItem(&item, g->Store, ctx);
}

// Copies the start position and clears Index, which during a walk means slots already consumed in
// the chunk. On a path that has no chunk yet the copied chunk pointer is null, which StoreNextItem
// deals with later.
void StoreBeginIteration(PointStore* store) {
  store->Iteration = store->Cursor->Start;
  store->Iteration.Index = 0;
}

// Does not compare its position with Count: after the last stored item it goes on handing out
// unused slots of the chunk. The caller has to stop after Count items.
PathItem* StoreNextItem(PointStore* store) {
  if (store->Cursor->Count == 0) return nullptr;
  PointPosition* it = &store->Iteration;
  if (!it->Chunk) {  // iteration began before the first chunk existed
    it->Chunk = store->FirstChunk;
    it->Index = 0;
  }
  // An Index of 681 means the chunk is used up. The step to the next chunk waits until another
  // item is asked for, so taking the very last item of a full chunk needs no following chunk.
  if (it->Index == kPointChunkItems) {
    if (!it->Chunk->Next) return nullptr;  // past every chunk: nothing to read
    it->Chunk = it->Chunk->Next;
    it->Index = 0;
  }
  it->Item = &it->Chunk->Items[it->Index++];
  return it->Item;
}

void BeginPathIteration(GeometryObject* g) { StoreBeginIteration(g->Store); }
PathItem* NextPathItem(GeometryObject* g) { return StoreNextItem(g->Store); }
PathItem* GetPathItemAt(uint32_t index, GeometryObject* g) { return StoreItemAt(g->Store, index); }
PathItem* GetPathItemBack(uint32_t back, GeometryObject* g) { return StoreItemBack(g->Store, back); }

int GetPathBoundsBox(float* left, float* top, float* right, float* bottom, GeometryObject* g) {
  // A path without points leaves the box as the caller set it.
  (void)ComputeItemBounds(g->Store, left, top, right, bottom);
  return 1;
}

// Walks all items once, p counting the points of the current figure. Both a move and a close add
// to the figure number: move, line, line, close gives figures 2, largest 2 and a return value of
// 4, the item count. second is set to 0 in every case.
uint32_t CountFigures(uint32_t* figures, uint32_t* second, uint32_t* largest, GeometryObject* g) {
  PointStore* store = g->Store;
  uint32_t count = store->Cursor->Count;
  uint32_t n = 0, most = 0, p = 0;
  PointChunk* chunk = store->Cursor->Start.Chunk;
  uint32_t index = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t kind = NextChunkItem(&chunk, &index)->kind;  // count items are stored
    switch (kind) {
      case PATH_LINE:
        p += 1;
        break;
      case PATH_CUBIC:
        // All three points are counted at the first item, and the loop below then skips the other
        // two so that they are not counted again. The test against count keeps a triple cut short
        // at the end of the path from being read past its last item.
        p += 3;
        // The cubic's other two items are consumed with it (as far as they exist).
        for (int k = 0; k < 2 && i + 1 < count; ++k) {
          ++i;
          NextChunkItem(&chunk, &index);
        }
        break;
      case PATH_CLOSE:
        n += 1;
        if (p > most) most = p;
        p = 0;
        break;
      case PATH_MOVE:
        n += 1;
        if (p > 0 && p > most) most = p;
        p = 0;
        break;
      default:
        break;
    }
  }
  *figures = n;
  *second = 0;
  *largest = most;
  return count;
}

// Maps the four corners, takes their device bounding box, widens it by one pixel on each side and
// unites it with the cached bounds. The cache thus grows over several calls until something clears
// BoundsValid.
GeometryObject* TransformRectangleBounds(float left, float top, float right, float bottom,
                                         GeometryObject* g) {
  const float xs[2] = {left, right};
  const float ys[2] = {top, bottom};
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (int i = 0; i < 4; ++i) {
    // Bit 0 of i picks the x and bit 1 the y, so 0 to 3 visit left-top, right-top, left-bottom and
    // right-bottom. All four are needed because under rotation or skew any corner can be the
    // extreme one.
    FloatPoint p = TransformPoint(&g->Transform, xs[i & 1], ys[i >> 1]);
    // The first corner sets all four limits; starting from the zeros instead would pull the origin
    // into every box.
    if (i == 0 || p.x < x0) x0 = p.x;
    if (i == 0 || p.x > x1) x1 = p.x;
    if (i == 0 || p.y < y0) y0 = p.y;
    if (i == 0 || p.y > y1) y1 = p.y;
  }
  x0 -= 1.0f;
  y0 -= 1.0f;
  x1 += 1.0f;
  y1 += 1.0f;
  PointStore* s = g->Store;
  // Uniting only makes sense with valid bounds. Otherwise the old values are leftovers and are
  // overwritten.
  if (s->BoundsValid) {
    if (x0 < s->BoundsLeft) s->BoundsLeft = x0;
    if (y0 < s->BoundsTop) s->BoundsTop = y0;
    if (x1 > s->BoundsRight) s->BoundsRight = x1;
    if (y1 > s->BoundsBottom) s->BoundsBottom = y1;
  } else {
    s->BoundsLeft = x0;
    s->BoundsTop = y0;
    s->BoundsRight = x1;
    s->BoundsBottom = y1;
    s->BoundsValid = 1;
  }
  return g;
}

// An empty path without cached bounds gives the zero box; a singular transform
// gives the device box unchanged.
float* GetUntransformedBounds(float* box, GeometryObject* g) {
  PointStore* s = g->Store;
  float device[4] = {0, 0, 0, 0};
  // Cached bounds take precedence over the stored points, so the result can cover a rectangle that
  // was never appended to the path.
  if (s->BoundsValid) {
    device[0] = s->BoundsLeft;
    device[1] = s->BoundsTop;
    device[2] = s->BoundsRight;
    device[3] = s->BoundsBottom;
  } else if (!ComputeItemBounds(s, &device[0], &device[1], &device[2], &device[3])) {
    box[0] = box[1] = box[2] = box[3] = 0.0f;
    return box;
  }
  if (!InverseTransformBox(device, &g->Transform, box)) std::memcpy(box, device, sizeof(device));
  return box;
}

// Copies the path's items into a host block, in order; *out is null for an
// empty path.
int CopyOutItems(PointStore* s, PathItem** out, ConversionContext* ctx) {
  *out = nullptr;
  uint32_t count = s->Cursor->Count;
  // An empty path is a success with a null block. Callers therefore check the return value for
  // failure first and the pointer for nothing to do second.
  if (count == 0) return 1;
  PathItem* items = HostAllocateArray<PathItem>(count, ctx);
  if (!items) return 0;
  PointChunk* chunk = s->Cursor->Start.Chunk;
  uint32_t index = 0;
  // Copies by value, so the block stays intact when the caller then resets the store and writes
  // into the same chunks. The caller frees it.
  for (uint32_t i = 0; i < count; ++i) items[i] = *NextChunkItem(&chunk, &index);
  *out = items;
  return 1;
}

inline bool StartsFigure(uint16_t kind) { return kind == PATH_MOVE || kind == PATH_STROKE_START; }

// Figures in reverse order, each figure's points reversed; every point after
// the new start takes the kind of the segment that now leads to it, so cubic
// triples stay cubic. A stroke start reverses like a move, a stroke break like
// a segment kind.
int ReversePath(GeometryObject* g, ConversionContext* ctx) {
  PointStore* s = g->Store;
  uint32_t count = s->Cursor->Count;
  PathItem* items;
  if (!CopyOutItems(s, &items, ctx)) return 0;
  if (!items) return 1;
  // From here the old path exists only in items. A failed append below leaves just the figures
  // written so far.
  ResetPointStore(s);
  int ok = 1;
  uint32_t end = count;  // the figure being reversed is items[begin..end)
  while (ok && end > 0) {
    // Walks back from the figure's last item to its opening move or stroke start, or stops just
    // after an earlier close. Going from the end backwards is what puts the figures in reverse
    // order.
    uint32_t begin = end - 1;
    while (!StartsFigure(items[begin].kind) && begin > 0 && items[begin - 1].kind != PATH_CLOSE)
      --begin;
    int closed = items[end - 1].kind == PATH_CLOSE;
    // The close is left out of the points to be reversed and is written again at the end with the
    // new start point.
    uint32_t points_end = closed ? end - 1 : end;
    // The figure's points P[0..k] with the kinds K[0..k]; a figure that does
    // not open with a move starts at the preceding close point.
    int implicit = !StartsFigure(items[begin].kind) && begin > 0;
    // The preceding close item holds the start point of its figure, which is where this one
    // begins. It is borrowed as point 0 here and still handled as the end of its own figure in the
    // next round.
    uint32_t first = implicit ? begin - 1 : begin;
    auto point = [&](uint32_t j) { return items[first + j]; };
    auto kind = [&](uint32_t j) -> uint16_t {
      // A borrowed close must not pass on its own kind, so the reversed figure opens with a move.
      if (j == 0) return StartsFigure(items[begin].kind) ? items[begin].kind : uint16_t{PATH_MOVE};
      return items[first + j].kind;
    };
    // False only when a close is the very first item of the path: there is no point to reverse,
    // and it is dropped.
    if (points_end > first) {
      uint32_t k = points_end - 1 - first;
      PathItem start = point(k);
      start.kind = kind(0);
      ok = AppendMergedItem(&start, s, ctx);
      // Point j-1 takes the kind of point j, the segment that joined the two. Move A, line B,
      // cubic c1 c2 E becomes move E, cubic c2 c1 B, line A.
      for (uint32_t j = k; ok && j > 0; --j) {
        PathItem item = point(j - 1);
        item.kind = kind(j);
        ok = AppendPathItem(&item, s, ctx);
      }
      if (ok && closed) {
        // The close has to carry the start of the reversed figure, which is the last point of the
        // original one.
        PathItem close = {start.x, start.y, PATH_CLOSE};
        ok = AppendPathItem(&close, s, ctx);
      }
    }
    end = begin;
  }
  HostFreeBlock(items, ctx);
  return ok;
}

// Replaces each cubic by lines and keeps the other items. It works from a copy because one cubic
// can turn into many items, which would overwrite items not yet read if done in place.
int FlattenPath(float tolerance, GeometryObject* g, ConversionContext* ctx) {
  PointStore* s = g->Store;
  uint32_t count = s->Cursor->Count;
  PathItem* items;
  if (!CopyOutItems(s, &items, ctx)) return 0;
  if (!items) return 1;
  FloatPoint* points = HostAllocateArray<FloatPoint>(kFlattenCapacity, ctx);
  FloatPoint* stack = HostAllocateArray<FloatPoint>(kFlattenStackPoints, ctx);
  int ok = points && stack;
  // The store is emptied only once both buffers are there, so a failed allocation leaves the path
  // as it was. A failure while appending, however, leaves a partly rebuilt path.
  if (ok) {
    ResetPointStore(s);
    s->BoundsValid = 0;
  }
  for (uint32_t i = 0; ok && i < count; ++i) {
    const PathItem& item = items[i];
    if (item.kind != PATH_CUBIC) {
      ok = AppendMergedItem(&item, s, ctx);
      continue;
    }
    if (count - i < 3) {
      // A cubic cut short by the end of the path: its points become lines,
      // never a read past the item count.
      PathItem line = {item.x, item.y, PATH_LINE};
      ok = AppendPathItem(&line, s, ctx);
      continue;
    }
    // The curve starts at the item before it, read from the copy. A cubic that opens the path has
    // no such item and starts at its own first control point.
    const PathItem& previous = i > 0 ? items[i - 1] : item;
    points[0] = {previous.x, previous.y};
    for (int k = 0; k < 3; ++k) points[1 + k] = {items[i + k].x, items[i + k].y};
    uint32_t n = FlattenCubicBezier(points, stack, tolerance, kFlattenCapacity);
    // The flattener's points are undefined after a failure, so the end point comes from the copy
    // and the whole curve becomes one line.
    if (n == 0) {
      PathItem line = {items[i + 2].x, items[i + 2].y, PATH_LINE};
      ok = AppendPathItem(&line, s, ctx);
    } else {
      // points[0] is the curve's start, already in the store as the end of the previous segment. A
      // result of 5 points therefore adds 4 lines.
      for (uint32_t k = 1; ok && k < n; ++k) {
        PathItem line = {points[k].x, points[k].y, PATH_LINE};
        ok = AppendPathItem(&line, s, ctx);
      }
    }
    // Together with the loop's own step this moves past all three items of the cubic.
    i += 2;
  }
  HostFreeBlock(stack, ctx);
  HostFreeBlock(points, ctx);
  HostFreeBlock(items, ctx);
  return ok;
}

// Frees the chunks behind the one being written to; the chunks up to and including it hold the
// path. With three chunks and the write position in the first, two are freed and
// ChunkCountMinusOne goes from 2 to 0.
int ReleaseSpareChunks(GeometryObject* g, ConversionContext* ctx) {
  PointStore* s = g->Store;
  PointChunk* keep = s->Cursor->Write.Chunk;
  // Nothing to free when there is no chunk, a single chunk, no write position or no chunk after
  // the current one. The test for 0xFFFFFFFF covers a store whose first chunk has not been added.
  if (s->ChunkCountMinusOne == 0xFFFFFFFFu || s->ChunkCountMinusOne == 0 || !keep ||
      keep == s->LastChunk)
    return 1;
  PointChunk* chunk = keep->Next;
  while (chunk) {
    // The link has to be read before the chunk that holds it is freed.
    PointChunk* next = chunk->Next;
    HostFreeBlock(chunk, ctx);
    s->ChunkCountMinusOne -= 1;
    s->ChunkBytes -= static_cast<uint32_t>(sizeof(PointChunk));
    chunk = next;
  }
  // Both ends of the list must be repaired, or a later append or walk would follow a pointer to a
  // freed chunk.
  keep->Next = nullptr;
  s->LastChunk = keep;
  return 1;
}

// ---------------------------------------------------------------------------
// Clip operations (element variant).

int RewindClipPath(GeometryObject* g) {
  if (!g->ClipPath) return 1;
  ResetPointStore(g->ClipPath);
  g->ClipPath->BoundsValid = 0;
  return 1;
}
// A missing clip path counts as an empty one, so a caller that takes exactly this many items never
// asks for one.
uint32_t GetClipPathItemCount(GeometryObject* g) {
  return g->ClipPath ? g->ClipPath->Cursor->Count : 0;
}
void BeginClipPathIteration(GeometryObject* g) {
  if (g->ClipPath) StoreBeginIteration(g->ClipPath);
}
PathItem* NextClipPathItem(GeometryObject* g) {
  return g->ClipPath ? StoreNextItem(g->ClipPath) : nullptr;
}
PathItem* GetClipPathItemAt(uint32_t index, GeometryObject* g) {
  return g->ClipPath ? StoreItemAt(g->ClipPath, index) : nullptr;
}

// Swaps the table so that the same rewind, count and iteration calls now read ClipPath instead of
// Store. The caller must fetch g->Ops again afterwards; a table pointer kept from before still
// reads the main path.
int SelectClipPathIteration(GeometryObject* g) {
  g->Ops = &kElementClipPathOperations;
  return 1;
}

inline uint32_t CountMinusOne(uint32_t count) { return count - 1; }  // 0 -> 0xFFFFFFFF: copies nothing

int SetClipFromPath(GeometryObject* g, ConversionContext* ctx) {
  PointStore* fresh = CreatePointStore(ctx);
  if (!fresh) return 0;
  if (!g->ClipPath) {
    g->ClipPath = fresh;
    uint32_t n = g->Ops->GetPathItemCount(g);
    if (CopyPathItems(g->Store->Cursor->Start, CountMinusOne(n), fresh, ctx)) return 1;
    // A half-copied clip path would clip to part of the path: drop it.
    g->ClipPath = nullptr;
    DestroyPointStore(fresh, ctx);
    return 0;
  }
  // The new clip path is the main path followed by the old clip path. Both
  // copies are made before anything is released, so a failure changes nothing.
  PointStore* old = g->ClipPath;
  if (!CopyPathItems(g->Store->Cursor->Start, CountMinusOne(g->Store->Cursor->Count), fresh,
                     ctx) ||
      !CopyPathItems(old->Cursor->Start, CountMinusOne(old->Cursor->Count), fresh, ctx)) {
    DestroyPointStore(fresh, ctx);
    return 0;
  }
  // On this branch the main path has been taken over by the clip path, so it is emptied, but only
  // after both copies succeeded.
  ResetPointStore(g->Store);
  DestroyPointStore(old, ctx);
  g->ClipPath = fresh;
  return 1;
}

// Lets go of the clip region: the last holder of a shared one frees it.
void ReleaseClipRegion(GeometryObject* g, ConversionContext* ctx) {
  uint32_t* shares = g->ClipRegionShares;
  // A null count means a sole owner, who frees at once. With a count of 2 the first release only
  // lowers it to 1 and the region stays for the other holder; the second release frees both the
  // region and its counter.
  if (!shares || --*shares == 0) {
    HostFreeBlock(g->ClipRegion, ctx);
    HostFreeBlock(shares, ctx);
  }
  // Cleared in every case, so that a second release or the destructor cannot count down or free
  // again.
  g->ClipRegion = nullptr;
  g->ClipRegionShares = nullptr;
}

// The OR is zero exactly when all four edges are zero, and -1 then reports the empty clip. Edges
// 0, 0, 2559, 2559 give 2559.
inline int32_t ClipResult(int32_t l, int32_t t, int32_t r, int32_t b) {
  int32_t any = l | t | r | b;
  return any == 0 ? -1 : any;
}

int32_t SetClipRectangle(int32_t left, int32_t top, int32_t right, int32_t bottom,
                         GeometryObject* g, ConversionContext* ctx) {
  // Any region still held is released, whatever the kind says: it would leak.
  ReleaseClipRegion(g, ctx);
  g->ClipRegionSize = 0;
  g->RegionMaxSpans = 0;
  g->ClipLeft = left;
  g->ClipTop = top;
  g->ClipRight = right;
  g->ClipBottom = bottom;
  int32_t result = ClipResult(left, top, right, bottom);
  // The edges are stored even for an empty clip; readers have to go by ClipKind.
  g->ClipKind = result == -1 ? CLIP_EMPTY : CLIP_RECT;
  return result;
}

int32_t SetClipRuns(uint16_t kind, uint16_t max_spans, uint8_t* region, uint32_t size,
                    int32_t left, int32_t top, int32_t right, int32_t bottom, GeometryObject* g,
                    ConversionContext* ctx) {
  // Setting the region the object already holds must not release it first, or the pointer stored
  // below would refer to a freed block.
  if (g->ClipRegion != region) ReleaseClipRegion(g, ctx);
  g->ClipRegion = region;
  g->ClipRegionSize = size;
  g->RegionMaxSpans = max_spans;
  g->ClipLeft = left;
  g->ClipTop = top;
  g->ClipRight = right;
  g->ClipBottom = bottom;
  int32_t result = ClipResult(left, top, right, bottom);
  if (result == -1) {
    g->ClipKind = CLIP_EMPTY;
    // The region and its size stay in the object although the kind says empty, so the block is
    // still released with the next clip change or with the object.
    g->RegionMaxSpans = 0;
  } else {
    g->ClipKind = kind;
  }
  return result;
}

uint16_t GetClipKind(GeometryObject* g) { return g->ClipKind; }

}  // namespace

// ---------------------------------------------------------------------------
// Constructors and destructors.

GeometryObject* CreatePageGeometry(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                   ConversionContext* ctx) {
  // The clip kind stays the CLIP_RECT set by NewGeometry, with the page edges as its rectangle.
  GeometryObject* g = NewGeometry(&kElementGeometryOperations, ctx);
  if (!g) return nullptr;
  g->ClipLeft = left;
  g->ClipTop = top;
  g->ClipRight = right;
  g->ClipBottom = bottom;
  return g;
}

// The child takes over the parent's clip state only. Its own path starts empty, with the identity
// transform and the default fill rule and flags.
GeometryObject* CreateInheritedGeometry(const GeometryObject* parent, ConversionContext* ctx) {
  GeometryObject* g = NewGeometry(&kElementGeometryOperations, ctx);
  if (!g) return nullptr;
  g->ClipKind = parent->ClipKind;
  g->ClipLeft = parent->ClipLeft;
  g->ClipTop = parent->ClipTop;
  g->ClipRight = parent->ClipRight;
  g->ClipBottom = parent->ClipBottom;
  g->RegionMaxSpans = parent->RegionMaxSpans;
  if (parent->ClipRegion && parent->ClipRegionSize > 0 && !parent->ClipRegionShares) {
    // The first child to inherit the region starts its count; when that small
    // block cannot be had the region is copied instead.
    parent->ClipRegionShares = static_cast<uint32_t*>(HostAllocateChecked(sizeof(uint32_t), ctx));
    // The count starts at 1 for the parent itself, and the child's increment below makes it 2. The
    // parent can be const because the field is mutable.
    if (parent->ClipRegionShares) *parent->ClipRegionShares = 1;
  }
  if (parent->ClipRegion && parent->ClipRegionSize > 0 && parent->ClipRegionShares) {
    // Count and pointers change together, so if the clip path copy fails further down,
    // DestroyElementGeometry gives this share back.
    ++*parent->ClipRegionShares;
    g->ClipRegion = parent->ClipRegion;
    g->ClipRegionShares = parent->ClipRegionShares;
    g->ClipRegionSize = parent->ClipRegionSize;
  } else if (parent->ClipRegion && parent->ClipRegionSize > 0) {
    g->ClipRegion = static_cast<uint8_t*>(HostAllocateChecked(parent->ClipRegionSize, ctx));
    if (!g->ClipRegion) {
      DestroyElementGeometry(g, ctx);
      return nullptr;
    }
    std::memcpy(g->ClipRegion, parent->ClipRegion, parent->ClipRegionSize);
    g->ClipRegionSize = parent->ClipRegionSize;
  }
  // Unlike the region, the clip path is copied, because SetClipFromPath and RewindClipPath change
  // or replace an object's own clip store.
  if (parent->ClipPath && parent->ClipPath->Cursor->Count > 0) {
    g->ClipPath = CreatePointStore(ctx);
    if (!g->ClipPath || !CopyPathItems(parent->ClipPath->Cursor->Start,
                                       parent->ClipPath->Cursor->Count - 1, g->ClipPath, ctx)) {
      DestroyElementGeometry(g, ctx);
      return nullptr;
    }
  }
  return g;
}

GeometryObject* CreatePathGeometry(ConversionContext* ctx) {
  return NewGeometry(&kPathGeometryOperations, ctx);
}

// Copies flags, start point, transform and path, with moves turned into stroke starts.
// PendingPointsText is left out: it is an owned block, and copying the pointer would have both
// objects free it.
GeometryObject* ClonePathGeometry(const GeometryObject* source, ConversionContext* ctx) {
  GeometryObject* g = NewGeometry(&kPathGeometryOperations, ctx);
  if (!g) return nullptr;
  g->IsClosed = source->IsClosed;
  g->IsFilled = source->IsFilled;
  g->IsStroked = source->IsStroked;
  g->FillRule = source->FillRule;
  g->StartX = source->StartX;
  g->StartY = source->StartY;
  g->FigureState = source->FigureState;
  g->Transform = source->Transform;
  g->TransformComposed = source->TransformComposed;
  const PointCursor* from = source->Store->Cursor;
  // For an empty source Count - 1 wraps to 0xFFFFFFFF, which the copy takes as nothing to do. The
  // points are device coordinates already, so the copied transform affects only what is appended
  // later.
  if (!CopyPathItemsAsStrokeStarts(from->Start, from->Count - 1, g->Store, ctx)) {
    DestroyPathGeometry(g, ctx);
    return nullptr;
  }
  return g;
}

int DestroyElementGeometry(GeometryObject* g, ConversionContext* ctx) {
  if (!g) return 1;
  DestroyPointStore(g->Store, ctx);
  // Must go through the share count: other geometries may still be using the same region.
  ReleaseClipRegion(g, ctx);
  DestroyPointStore(g->ClipPath, ctx);
  HostFreeBlock(g, ctx);
  return 1;
}

int DestroyPathGeometry(GeometryObject* g, ConversionContext* ctx) {
  if (!g) return 1;
  // A segment left open by an unwind still holds its Points text.
  HostFreeBlock(const_cast<char*>(g->PendingPointsText), ctx);
  // The clip fields need no release here, because the path table has no clip operations that could
  // have filled them.
  DestroyPointStore(g->Store, ctx);
  HostFreeBlock(g, ctx);
  return 1;
}

// ---------------------------------------------------------------------------
// The tables.

// The figure-building operations, the same in every table.
#define FIGURE_OPERATIONS \
  .AppendMoveTo = AppendMoveTo, \
  .AppendRelativeMoveTo = AppendRelativeMoveTo, \
  .AppendLineTo = AppendLineTo, \
  .AppendRelativeLineTo = AppendRelativeLineTo, \
  .AppendVerticalLineTo = AppendVerticalLineTo, \
  .AppendHorizontalLineTo = AppendHorizontalLineTo, \
  .AppendEllipticalArc = AppendEllipticalArc, \
  .AppendCubicTo = AppendCubicTo, \
  .AppendRelativeCubicTo = AppendRelativeCubicTo, \
  .AppendQuadraticTo = AppendQuadraticTo, \
  .AppendRelativeQuadraticTo = AppendRelativeQuadraticTo, \
  .AppendSmoothCubicTo = AppendSmoothCubicTo, \
  .AppendRelativeSmoothCubicTo = AppendRelativeSmoothCubicTo, \
  .CloseFigure = CloseFigure, \
  .ParseAbbreviatedGeometry = ParseAbbreviatedGeometry

// For elements as created. The extern declaration in the header gives the table external linkage,
// which constexpr alone would not. Designated initializers must follow the member order of
// GeometryOperations, so a new operation goes to the same place in the struct and in all three
// tables.
constexpr GeometryOperations kElementGeometryOperations = {
    FIGURE_OPERATIONS,
    .AppendStrokeStart = nullptr,
    .AppendStrokeBreak = nullptr,
    .RewindPointStore = RewindPointStore,
    .GetPathItemCount = GetPathItemCount,
    .GetLastPathItem = GetLastPathItem,
    .GetFigureStartItem = GetFigureStartItem,
    .AppendItem = AppendGeometryItem,
    .ReversePath = ReversePath,
    .FlattenPath = FlattenPath,
    .BeginPathIteration = BeginPathIteration,
    .NextPathItem = NextPathItem,
    .GetPathItemAt = GetPathItemAt,
    .GetPathItemBack = GetPathItemBack,
    .CountFigures = CountFigures,
    .ReleaseSpareChunks = ReleaseSpareChunks,
    .TransformRectangleBounds = TransformRectangleBounds,
    .GetUntransformedBounds = GetUntransformedBounds,
    .GetPathBoundsBox = GetPathBoundsBox,
    .SelectClipPathIteration = SelectClipPathIteration,
    .SetClipFromPath = SetClipFromPath,
    .SetClipRectangle = SetClipRectangle,
    .SetClipRuns = SetClipRuns,
    .GetClipKind = GetClipKind,
    .Destroy = DestroyElementGeometry,
};

// Differs from the table above in five entries: rewind, item count, begin, next and item by index
// go to ClipPath. Everything else, including appending, last item, item from the back and
// flattening, still works on the main path, so the two groups must not be mixed in one walk.
constexpr GeometryOperations kElementClipPathOperations = {
    FIGURE_OPERATIONS,
    .AppendStrokeStart = nullptr,
    .AppendStrokeBreak = nullptr,
    .RewindPointStore = RewindClipPath,
    .GetPathItemCount = GetClipPathItemCount,
    .GetLastPathItem = GetLastPathItem,
    .GetFigureStartItem = GetFigureStartItem,
    .AppendItem = AppendGeometryItem,
    .ReversePath = ReversePath,
    .FlattenPath = FlattenPath,
    .BeginPathIteration = BeginClipPathIteration,
    .NextPathItem = NextClipPathItem,
    .GetPathItemAt = GetClipPathItemAt,
    .GetPathItemBack = GetPathItemBack,
    .CountFigures = CountFigures,
    .ReleaseSpareChunks = ReleaseSpareChunks,
    .TransformRectangleBounds = TransformRectangleBounds,
    .GetUntransformedBounds = GetUntransformedBounds,
    .GetPathBoundsBox = GetPathBoundsBox,
    .SelectClipPathIteration = SelectClipPathIteration,
    .SetClipFromPath = SetClipFromPath,
    .SetClipRectangle = SetClipRectangle,
    .SetClipRuns = SetClipRuns,
    .GetClipKind = GetClipKind,
    .Destroy = DestroyElementGeometry,
};

// The only table with the stroke entries, and its AppendItem adds the implied move after a close.
// The clip entries are null, so code that handles both variants must not call them without knowing
// which one it has.
constexpr GeometryOperations kPathGeometryOperations = {
    FIGURE_OPERATIONS,
    .AppendStrokeStart = AppendStrokeStart,
    .AppendStrokeBreak = AppendStrokeBreak,
    .RewindPointStore = RewindPointStore,
    .GetPathItemCount = GetPathItemCount,
    .GetLastPathItem = GetLastPathItem,
    .GetFigureStartItem = GetFigureStartItem,
    .AppendItem = AppendPathItemClosing,
    .ReversePath = ReversePath,
    .FlattenPath = FlattenPath,
    .BeginPathIteration = BeginPathIteration,
    .NextPathItem = NextPathItem,
    .GetPathItemAt = GetPathItemAt,
    .GetPathItemBack = GetPathItemBack,
    .CountFigures = CountFigures,
    .ReleaseSpareChunks = ReleaseSpareChunks,
    .TransformRectangleBounds = TransformRectangleBounds,
    .GetUntransformedBounds = GetUntransformedBounds,
    .GetPathBoundsBox = GetPathBoundsBox,
    .SelectClipPathIteration = nullptr,
    .SetClipFromPath = nullptr,
    .SetClipRectangle = nullptr,
    .SetClipRuns = nullptr,
    .GetClipKind = nullptr,
    .Destroy = DestroyPathGeometry,
};
