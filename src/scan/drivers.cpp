// The fill and clip drivers: run the converter for a path under a clip
// geometry and turn its result into a shape record (fills) or into the
// geometry's new clip (clips).
//
// Output choice of a fill: a figure that is exactly its pixel box -> 40 (or
// the box cut by the clip region); one y-monotone figure -> 30 (or 90 when
// its chains are smaller than its rows); anything else -> a swept region,
// 30 in its prefixed form when it has one span per row, else 20. Under a
// clip region every result is intersected with the region first.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "scan/scan_internal.h"

namespace {


bool IsRegionKind(uint16_t k) {
  return k == CLIP_REGION_NONZERO || k == CLIP_REGION_EVENODD || k == CLIP_REGION_INTERSECTED;
}


enum IntersectWith { WITH_REGION, WITH_RECT, WITH_SPANS };

uint64_t Intersect(IntersectWith with, const uint8_t* a, uint32_t a_size, const void* b,
                   uint32_t b_size, uint8_t* out, uint64_t capacity) {
  switch (with) {
    case WITH_REGION:
      return IntersectSpanRegions(a, a_size, static_cast<const uint8_t*>(b), b_size, out, capacity);
    case WITH_RECT:
      return IntersectSpanRegionWithRect(a, a_size, static_cast<const RowRect*>(b), out, capacity);
    default:
      return IntersectSpanRegionWithSpans(a, a_size, static_cast<const uint8_t*>(b), b_size, out,
                                          capacity);
  }
}

// 1 when Intersect would give a result with a pixel.
int IntersectionMeets(IntersectWith with, const uint8_t* a, uint32_t a_size, const void* b,
                      uint32_t b_size) {
  switch (with) {
    case WITH_REGION:
      return SpanRegionsMeet(a, a_size, static_cast<const uint8_t*>(b), b_size);
    case WITH_RECT:
      return SpanRegionMeetsRect(a, a_size, static_cast<const RowRect*>(b));
    default:
      return SpanRegionMeetsSpans(a, a_size, static_cast<const uint8_t*>(b), b_size);
  }
}

// A region written at p (size bytes, 16 more reserved) becomes record 30 in
// place by RegionIsOneSpanPerRow, else record 20.
int CloseRegionRecord(uint8_t* p, uint64_t size, ConversionContext* ctx) {
  if (RegionIsOneSpanPerRow(p, static_cast<uint32_t>(size))) {
    std::memcpy(p + 4, p, 4);
    std::memset(p, 0, 4);
    if (!TrimDisplayListRecord(kRegionTailBytes, ctx)) return 0;
    return FinishDisplayListRecord(DL_FILL_SPANS, ctx);
  }
  std::memset(p + size, 0, kRegionTailBytes);
  return FinishDisplayListRecord(DL_FILL_SPAN_LIST, ctx);
}

// The rows a region's header gives (0 for the empty form): no reader goes past them.
uint32_t RegionHeaderRows(const uint8_t* r, uint32_t size) {
  if (!r || size < 4 || (size >= 6 && Load16(r + 4) == kBandNotStarted)) return 0;
  return Load16(r + 2);
}

// An upper bound of the size of (clip region a) ∩ b. Each result row is
// built from one row of a (and one of b) that the readers consume once, and
// costs 4 bytes a span plus at most two band headers: a row meets a rect or
// a one-span row in at most a's spans, another region's row in at most the
// sum of both rows' spans.
uint64_t IntersectionBound(IntersectWith with, const uint8_t* a, uint32_t a_size, const void* b,
                           uint32_t b_size) {
  uint64_t rows = RegionHeaderRows(a, a_size);
  uint64_t spans = a_size;
  switch (with) {
    case WITH_RECT:
      rows = std::min<uint64_t>(rows, static_cast<const RowRect*>(b)->rows);
      break;
    case WITH_SPANS:
      rows = std::min<uint64_t>(rows, b_size >= 4 ? Load16(static_cast<const uint8_t*>(b) + 2) : 0);
      break;
    default:
      rows = std::min<uint64_t>(rows, RegionHeaderRows(static_cast<const uint8_t*>(b), b_size));
      spans += b_size;
      break;
  }
  return spans + 8 * rows;
}

// Writes a (clip region) ∩ b as a record sized from the measured result.
// `reserved` is what the fixed sizing rule of the rectangle fill gives; a
// larger result is reported and still written whole. When the bound of the
// result fits the last chunk, the result is built once, in the free bytes
// where its record then begins; the store ends as if it had been measured.
int WriteIntersectionRecord(IntersectWith with, const uint8_t* a, uint32_t a_size, const void* b,
                            uint32_t b_size, int64_t reserved, ConversionContext* ctx) {
  const uint64_t bound = IntersectionBound(with, a, a_size, b, b_size);
  const uint64_t room_size = bound + kRegionTailBytes;
  bool made = true;
  if (ctx && !ctx->CurrentStore) {
    // A page's first record makes the store, and only a result with a pixel
    // may. A bound that fits the first chunk makes it with the allocations
    // of the measured record.
    if (!IntersectionMeets(with, a, a_size, b, b_size)) return 1;
    if (DisplayListRecordBytes(room_size) <= kFirstChunkBytes) {
      made = BeginDisplayListRecord(static_cast<uint32_t>(room_size), ctx) != nullptr;
      if (made) (void)DiscardDisplayListRecord(ctx);
    }
  }
  uint8_t* room = made ? DisplayListPayloadRoom(room_size, ctx) : nullptr;
  uint64_t need = Intersect(with, a, a_size, b, b_size, room, room ? bound : 0);
  if (need == 0) return 1;
  if (reserved >= 0 && need > uint64_t(reserved))
    std::printf("DirectRectFill Error obj_size wo kangaerubesi\n");
  if (!made || need + kRegionTailBytes > kMaxRegionBytes) return 0;
  auto* p = static_cast<uint8_t*>(
      BeginDisplayListRecord(static_cast<uint32_t>(need + kRegionTailBytes), ctx));
  if (!p) return 0;
  if ((p != room || need > bound) && Intersect(with, a, a_size, b, b_size, p, need) != need) {
    DiscardDisplayListRecord(ctx);
    return 0;
  }
  return CloseRegionRecord(p, need, ctx);
}

int FloorToInt(float v) { return TruncToInt32(std::floor(v)); }

// The two chains of a single figure, both from its top vertex to its bottom
// vertex, as one closed polygon read from the top: owned by the caller.
FixedPoint* SingleFigurePolygon(const ScanConverter* sc, uint32_t* count, ConversionContext* ctx) {
  const EdgeChain& a = sc->chains[0];
  const EdgeChain& b = sc->chains[1];
  const FixedPoint* va = sc->verts + a.first;
  const FixedPoint* vb = sc->verts + b.first;
  FixedPoint* poly = HostAllocateArray<FixedPoint>(uint64_t(a.count()) + b.count() + 1, ctx);
  if (!poly) return nullptr;
  uint32_t n = 0;
  for (uint32_t i = 0; i < a.count(); ++i) poly[n++] = va[i];
  for (uint32_t i = b.count(); i-- > 0;) {
    if (i == b.count() - 1 && vb[i].x == va[a.count() - 1].x && vb[i].y == va[a.count() - 1].y) continue;
    poly[n++] = vb[i];
  }
  if (poly[n - 1].x != va[0].x || poly[n - 1].y != va[0].y) poly[n++] = va[0];
  *count = n;
  return poly;
}

int WriteSingleFigure(ScanConverter* sc, GeometryObject* clip, uint16_t k, ConversionContext* ctx) {
  uint32_t n = 0;
  FixedPoint* poly = SingleFigurePolygon(sc, &n, ctx);
  if (!poly) return 0;
  int ok = 0;
  int32_t top = std::min(sc->chains[0].top, sc->chains[1].top);
  int32_t bottom = std::max(ChainBottom(sc, sc->chains[0]), ChainBottom(sc, sc->chains[1]));
  int64_t span_rows = int64_t(bottom >> 8) - (top >> 8);
  if (k == CLIP_RECT) {
    uint64_t chains = MeasureConvexPolygonChains(poly, n);
    bool compact = chains && span_rows >= 9 && 4 * span_rows + 8 > 8 * int64_t(n) + 92;
    uint64_t size = compact ? chains : MeasureConvexPolygonRows(poly, n);
    auto* p = size <= kMaxRegionBytes
                  ? static_cast<uint8_t*>(BeginDisplayListRecord(static_cast<uint32_t>(size), ctx))
                  : nullptr;
    if (p) {
      uint64_t wrote = compact ? ConvexPolygonToChains(poly, n, p, size)
                               : ConvexPolygonToRows(poly, n, p, size, sc->clip_pix[0], sc->clip_pix[2]);
      if (wrote == size) {
        ok = FinishDisplayListRecord(compact ? DL_FILL_POLYGONS : DL_FILL_SPANS, ctx);
      } else {
        DiscardDisplayListRecord(ctx);
      }
    }
  } else {
    uint64_t size = MeasureConvexPolygonRows(poly, n);
    auto* list = size <= kMaxRegionBytes ? static_cast<uint8_t*>(HostAllocateChecked(size, ctx)) : nullptr;
    if (list && ConvexPolygonToRows(poly, n, list, size, -32768, 32767) == size)
      ok = WriteIntersectionRecord(WITH_SPANS, clip->ClipRegion, clip->ClipRegionSize, list,
                                   static_cast<uint32_t>(size), -1, ctx);
    HostFreeBlock(list, ctx);
  }
  HostFreeBlock(poly, ctx);
  return ok;
}

int FillPath(GeometryObject* clip, GeometryObject* path, uint32_t rule, ConversionContext* ctx) {
  if (!clip || !path) return 0;
  const uint16_t k = clip->Ops->GetClipKind(clip);
  if (k == CLIP_EMPTY) return 1;
  if (k != CLIP_RECT && SpanRegionIsEmpty(clip->ClipRegion, clip->ClipRegionSize)) return 1;
  ScanConverter* sc = CreateScanConverter(clip, ctx);
  if (!sc) return 0;
  int ok = BuildEdgesFromPath(path, sc, ctx);
  if (!ok || sc->chain_count == 0) {
    DestroyScanConverter(sc, ctx);
    return ok;
  }
  ReleaseFigureBuffers(sc, ctx);
  if (sc->chain_count == 2 && TestRectangleFigure(sc) == 0) {
    float box[4] = {float(sc->min_x >> 8), float(sc->min_y >> 8), float(sc->max_x >> 8),
                    float(sc->max_y >> 8)};
    ReleaseChainPool(sc, ctx);
    ok = DirectRectFill(box, clip, ctx);
  } else if (sc->chain_count == 2 && !sc->figures_clipped) {
    ok = WriteSingleFigure(sc, clip, k, ctx);
  } else {
    SpanRegionWriter w;
    // Without a clip region the result is a record of its own, built in
    // place, and band rows may become EdgeChainPolygons.
    sc->direct_output = k == CLIP_RECT;
    ok = (sc->direct_output ? BeginSpanRegionRecordWriter(&w, ctx) : BeginSpanRegionWriter(&w, ctx)) &&
         SweepEdges(sc, rule, &w, ctx) && FinishSpanRegionWriter(&w, ctx);
    ReleaseChainPool(sc, ctx);
    if (ok && sc->direct_output) {
      ok = CloseSpanRegionRecord(&w, ctx);
    } else if (ok && w.polygon_blocks) {
      ok = WritePolygonsRecord(w.data, w.size, ctx);
    } else if (ok && !SpanRegionIsEmpty(w.data, w.size)) {
      ok = k == CLIP_RECT ? WriteRegionRecord(w.data, w.size, ctx)
                          : WriteIntersectionRecord(WITH_REGION, clip->ClipRegion,
                                                    clip->ClipRegionSize, w.data, w.size, -1, ctx);
    }
    DropSpanRegionWriter(&w, ctx);
  }
  DestroyScanConverter(sc, ctx);
  return ok;
}

void SetEmptyClip(GeometryObject* g, ConversionContext* ctx) {
  g->Ops->SetClipRectangle(0, 0, 0, 0, g, ctx);
}

int ClipToPath(GeometryObject* g, uint32_t rule, ConversionContext* ctx) {
  if (!g) return 0;
  if (g->Ops->GetPathItemCount(g) == 0) return 1;
  const uint16_t k = g->Ops->GetClipKind(g);
  if (k == CLIP_EMPTY) return 1;
  ScanConverter* sc = CreateScanConverter(g, ctx);
  if (!sc) return 0;
  if (!BuildEdgesFromPath(g, sc, ctx)) {
    DestroyScanConverter(sc, ctx);
    return 0;
  }
  if (sc->chain_count == 0) {
    DestroyScanConverter(sc, ctx);
    SetEmptyClip(g, ctx);
    return 1;
  }
  ReleaseFigureBuffers(sc, ctx);
  const int32_t box[4] = {std::max(sc->min_x, g->ClipLeft), std::max(sc->min_y, g->ClipTop),
                          std::min(sc->max_x, g->ClipRight), std::min(sc->max_y, g->ClipBottom)};
  const bool box_empty = box[0] > box[2] || box[1] > box[3];
  if (k == CLIP_RECT && sc->chain_count == 2 && TestRectangleFigure(sc) == 0) {
    DestroyScanConverter(sc, ctx);
    g->Ops->RewindPointStore(g);
    if (box_empty)
      SetEmptyClip(g, ctx);
    else
      g->Ops->SetClipRectangle(box[0], box[1], box[2], box[3], g, ctx);
    return 1;
  }
  SpanRegionWriter w;
  int ok = BeginSpanRegionWriter(&w, ctx) && SweepEdges(sc, rule, &w, ctx) &&
           FinishSpanRegionWriter(&w, ctx);
  DestroyScanConverter(sc, ctx);
  if (!ok) {
    DropSpanRegionWriter(&w, ctx);
    return 0;
  }
  if (k == CLIP_RECT) g->Ops->RewindPointStore(g);  // the path is taken into the clip
  uint8_t* region = w.data;
  uint32_t size = w.size;
  uint16_t kind = rule == RULE_NONZERO ? CLIP_REGION_NONZERO : CLIP_REGION_EVENODD;
  if (!SpanRegionIsEmpty(region, size) && IsRegionKind(k)) {
    // A nested clip: the new path's own area meets the stored region.
    uint64_t need = IntersectSpanRegions(g->ClipRegion, g->ClipRegionSize, region, size, nullptr, 0);
    uint8_t* both = need ? static_cast<uint8_t*>(HostAllocateChecked(need, ctx)) : nullptr;
    if (need && !both) {
      DropSpanRegionWriter(&w, ctx);
      return 0;
    }
    if (both) IntersectSpanRegions(g->ClipRegion, g->ClipRegionSize, region, size, both, need);
    DropSpanRegionWriter(&w, ctx);
    region = both;
    size = static_cast<uint32_t>(need);
    kind = CLIP_REGION_INTERSECTED;
    if (both && !box_empty && need == g->ClipRegionSize && !SpanRegionIsEmpty(both, size) &&
        std::memcmp(both, g->ClipRegion, size) == 0) {
      // The clip leaves the region as it was: the held (perhaps shared) one stays.
      HostFreeBlock(both, ctx);
      region = g->ClipRegion;
    }
  }
  if (!region || SpanRegionIsEmpty(region, size) || box_empty) {
    HostFreeBlock(region, ctx);
    SetEmptyClip(g, ctx);
    return 1;
  }
  uint32_t most = RegionMaxRowSpans(region, size);
  g->Ops->SetClipRuns(kind, static_cast<uint16_t>(std::min<uint32_t>(most, 65534)), region, size,
                      box[0], box[1], box[2], box[3], g, ctx);
  return 1;
}

}  // namespace

int FillPathEvenOdd(GeometryObject* clip, GeometryObject* path, ConversionContext* ctx) {
  return FillPath(clip, path, RULE_EVENODD, ctx);
}

int FillPathNonZero(GeometryObject* clip, GeometryObject* path, ConversionContext* ctx) {
  return FillPath(clip, path, RULE_NONZERO, ctx);
}

int ClipToPathNonZero(GeometryObject* g, ConversionContext* ctx) {
  return ClipToPath(g, RULE_NONZERO, ctx);
}

int ClipToPathEvenOdd(GeometryObject* g, ConversionContext* ctx) {
  return ClipToPath(g, RULE_EVENODD, ctx);
}

int ComputePathBoundsUnderClip(const GeometryObject* clip, GeometryObject* path, float margin_x,
                               float margin_y, float box[4]) {
  if (!clip || clip->ClipKind == CLIP_EMPTY) return 0;
  float b[4];
  if (!path || path->Ops->GetPathItemCount(path) == 0 ||
      !ComputeItemBounds(path->Store, &b[0], &b[1], &b[2], &b[3])) {
    box[0] = box[1] = box[2] = box[3] = 0.0f;
    return 1;
  }
  b[0] -= margin_x;
  b[1] -= margin_y;
  b[2] += margin_x;
  b[3] += margin_y;
  float c[4] = {ScaleFloatDown256(float(clip->ClipLeft)), ScaleFloatDown256(float(clip->ClipTop)),
                ScaleFloatDown256(float(clip->ClipRight)),
                ScaleFloatDown256(float(clip->ClipBottom))};
  if (b[0] > c[2] || b[1] > c[3] || c[0] > b[2] || c[1] > b[3]) {
    box[0] = box[1] = box[2] = box[3] = 0.0f;
    return 1;
  }
  box[0] = std::max(b[0], c[0]);
  box[1] = std::max(b[1], c[1]);
  box[2] = std::min(b[2], c[2]);
  box[3] = std::min(b[3], c[3]);
  return 1;
}

int DirectRectFill(const float box[4], GeometryObject* clip, ConversionContext* ctx) {
  const uint16_t k = clip->Ops->GetClipKind(clip);
  if (k == CLIP_EMPTY) return 1;
  // The box is first limited to the clip rectangle's pixels, which every
  // record coordinate must fit in anyway.
  int64_t y0 = std::max(FloorToInt(box[1]), clip->ClipTop >> 8);
  int64_t y1 = std::min(FloorToInt(box[3]), clip->ClipBottom >> 8);
  int64_t x0 = std::max(FloorToInt(box[0]), clip->ClipLeft >> 8);
  int64_t x1 = std::min(FloorToInt(box[2]), clip->ClipRight >> 8);
  if (y1 < y0 || x1 < x0) return 1;
  RowRect r{SaturateToInt16(y0), static_cast<uint16_t>(std::min<int64_t>(y1 - y0 + 1, 65535)), SaturateToInt16(x0),
            SaturateToInt16(x1)};
  if (k == CLIP_RECT) {
    const int32_t cb[4] = {clip->ClipLeft, clip->ClipTop, clip->ClipRight, clip->ClipBottom};
    if (!ClipRectToBox(&r, cb)) return 1;
    return WriteDisplayListRecord(DL_FILL_RECT, &r, sizeof r, ctx);
  }
  if (SpanRegionIsEmpty(clip->ClipRegion, clip->ClipRegionSize)) return 1;
  const int64_t rows = y1 - y0 + 1;  // y0 and y1 are inside the clip rows already
  int64_t size = rows * (std::max<int64_t>(clip->RegionMaxSpans, 1) + 1) * 4 + 32;
  size = std::max<int64_t>(size, clip->ClipRegionSize);
  return WriteIntersectionRecord(WITH_RECT, clip->ClipRegion, clip->ClipRegionSize, &r, sizeof r,
                                 size, ctx);
}
