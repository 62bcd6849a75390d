// Transparency groups: a group's records are interpreted on planes of its
// own, allocated by the first shape that has rows in the band, and merged into
// the enclosing target by the same over rule the BLEND painters use. The
// planes are preset and composited only inside the rectangle the group's
// shapes reached (outside it the group is transparent, which composites to
// no change), so a small group costs the same on any tile.
#include "displaylist/displaylist.h"
#include "offscreen/internal.h"

using namespace offscreen_internal;

int AllocateGroupPlanes(RasterTarget* t) {
  if (t->PlanesPending != 1) return 1;
  const uint64_t plane = uint64_t(t->BandRows) * t->RowWidth;
  auto* block = static_cast<uint8_t*>(
      HostAllocateChecked(CheckedBlockSize(uint64_t(t->PlaneCount) + 1, plane), t->Context));
  if (!block) return 0;
  for (uint32_t p = 0; p < t->PlaneCount; ++p) t->Planes[p] = block + size_t(plane) * p;
  t->AlphaPlane = block + size_t(plane) * t->PlaneCount;
  t->RowPitch = t->RowWidth;
  t->GroupBlock = block;
  t->PlanesPending = 0;
  t->DirtyTop = 0;
  t->DirtyBottom = -1;
  return 1;
}

namespace {

// Presets columns left..right of one row of a group's planes.
void PresetRowSpan(RasterTarget* t, int32_t y, int32_t left, int32_t right) {
  if (left > right) return;
  const size_t at = size_t(y) * t->RowPitch + size_t(left), n = size_t(right - left) + 1;
  for (uint32_t p = 0; p < t->PlaneCount; ++p) std::memset(t->Planes[p] + at, 255, n);
  std::memset(t->AlphaPlane + at, 0, n);
}

}  // namespace

void MarkGroupDirty(RasterTarget* t, int32_t top, int32_t bottom, int32_t left, int32_t right) {
  if (!t->GroupBlock || top > bottom || left > right) return;
  const bool empty = t->DirtyBottom < t->DirtyTop;
  const int32_t nt = empty || top < t->DirtyTop ? top : t->DirtyTop;
  const int32_t nb = empty || bottom > t->DirtyBottom ? bottom : t->DirtyBottom;
  const int32_t nl = empty || left < t->DirtyLeft ? left : t->DirtyLeft;
  const int32_t nr = empty || right > t->DirtyRight ? right : t->DirtyRight;
  for (int32_t y = nt; y <= nb; ++y) {
    if (empty || y < t->DirtyTop || y > t->DirtyBottom) {
      PresetRowSpan(t, y, nl, nr);
    } else {
      PresetRowSpan(t, y, nl, t->DirtyLeft - 1);
      PresetRowSpan(t, y, t->DirtyRight + 1, nr);
    }
  }
  t->DirtyTop = nt;
  t->DirtyBottom = nb;
  t->DirtyLeft = nl;
  t->DirtyRight = nr;
}

void CompositeGroupWithOpacity(const RasterTarget& group, uint32_t alpha) {
  const RasterTarget& parent = *group.Parent;
  const uint32_t planes = group.PlaneCount;
  if (alpha == 0 || group.DirtyBottom < group.DirtyTop) return;
  MarkGroupDirty(group.Parent, group.DirtyTop, group.DirtyBottom, group.DirtyLeft, group.DirtyRight);
  for (uint32_t y = uint32_t(group.DirtyTop); y <= uint32_t(group.DirtyBottom); ++y) {
    uint8_t* dst[kMaxTargetPlanes];
    for (uint32_t p = 0; p < planes; ++p) dst[p] = parent.Planes[p] + y * parent.RowPitch;
    uint8_t* dst_alpha = parent.AlphaPlane + y * parent.RowPitch;
    const uint8_t* src[kMaxTargetPlanes];
    for (uint32_t p = 0; p < planes; ++p) src[p] = group.Planes[p] + y * group.RowPitch;
    const uint8_t* src_alpha = group.AlphaPlane + y * group.RowPitch;
    for (uint32_t x = uint32_t(group.DirtyLeft); x <= uint32_t(group.DirtyRight); ++x) {
      const uint32_t ga = src_alpha[x];
      if (ga == 0) continue;
      uint8_t colour[kMaxTargetPlanes];
      for (uint32_t p = 0; p < planes; ++p) colour[p] = src[p][x];
      BlendPixel(dst, dst_alpha, x, colour, Div255(ga * alpha), planes);
    }
  }
}

int RenderGroup(uint8_t replace, RasterTarget* parent) {
  RasterTarget group = *parent;
  group.RowPitch = parent->RowWidth;
  group.Parent = parent;
  group.ReplaceFlag = replace;
  group.AlphaPlane = nullptr;
  group.ColorAlpha = 255;
  group.PlanesPending = 1;
  group.GroupBlock = nullptr;
  group.GroupDepth = parent->GroupDepth + 1;
  group.UncountedGroups = 0;
  const uint32_t begin_length = LoadU32(parent->RecordCursor + 4);
  group.RecordCursor += begin_length;
  group.BytesLeft -= begin_length;

  const int ended = RunDisplayList(&group);
  parent->RecordCursor = group.RecordCursor;
  parent->BytesLeft = group.BytesLeft;
  parent->BlockCursor = group.BlockCursor;

  if (group.PlanesPending == 1) return ended;  // drew nothing
  if (AllocateGroupPlanes(parent)) {
    if (!ended) {
      CompositeGroupWithOpacity(group, 255);
    } else if (LoadU32(group.RecordCursor) == DL_END_GROUP_OPACITY) {
      const uint32_t alpha = LoadU16(group.RecordCursor + 8);
      CompositeGroupWithOpacity(group, alpha > 255 ? 255 : alpha);
    } else {
      CompositeGroupWithMaskRecord(group);
    }
  }
  HostFreeBlock(group.GroupBlock, group.Context);
  return ended;
}
