// Group ends with an opacity mask (records 111 and 112): the end record's
// one-plane image or tile brush is painted over the whole band into a zeroed
// mask raster, and the group is merged into its parent weighted by it (a
// pixel the mask brush does not reach keeps the parent unchanged).
#include "displaylist/displaylist.h"
#include "offscreen/internal.h"

using namespace offscreen_internal;

void CompositeGroupWithMask(const RasterTarget& group, const uint8_t* mask) {
  const RasterTarget& parent = *group.Parent;
  const uint32_t planes = group.PlaneCount;
  if (group.DirtyBottom < group.DirtyTop) return;
  MarkGroupDirty(group.Parent, group.DirtyTop, group.DirtyBottom, group.DirtyLeft, group.DirtyRight);
  for (uint32_t y = uint32_t(group.DirtyTop); y <= uint32_t(group.DirtyBottom); ++y) {
    uint8_t* dst[kMaxTargetPlanes];
    for (uint32_t p = 0; p < planes; ++p) dst[p] = parent.Planes[p] + y * parent.RowPitch;
    uint8_t* dst_alpha = parent.AlphaPlane + y * parent.RowPitch;
    const size_t row = size_t(y) * group.RowPitch;
    const uint8_t* src_alpha = group.AlphaPlane + row;
    const uint8_t* weight = mask + size_t(y) * group.RowWidth;
    for (uint32_t x = uint32_t(group.DirtyLeft); x <= uint32_t(group.DirtyRight); ++x) {
      const uint32_t a = Div255(uint32_t(src_alpha[x]) * weight[x]);
      if (a == 0) continue;
      uint8_t colour[kMaxTargetPlanes];
      for (uint32_t p = 0; p < planes; ++p) colour[p] = group.Planes[p][row + x];
      BlendPixel(dst, dst_alpha, x, colour, a, planes);
    }
  }
}

void CompositeGroupWithMaskRecord(const RasterTarget& group) {
  const uint32_t opcode = LoadU32(group.RecordCursor);
  const uint32_t paint = opcode == DL_END_GROUP_IMAGE_MASK ? DL_IMAGE_BRUSH : DL_TILE_BRUSH;
  const uint8_t* payload = group.RecordCursor + 8;
  const uint32_t size = LoadU32(group.RecordCursor + 4) - 8;
  auto* mask = static_cast<uint8_t*>(
      HostAllocateChecked(CheckedBlockSize(group.BandRows, group.RowWidth), group.Context));
  if (!mask) return;  // the group's drawing is dropped
  std::memset(mask, 0, size_t(group.BandRows) * group.RowWidth);
  RasterTarget m = group;
  m.PlaneCount = 1;
  for (uint8_t*& plane : m.Planes) plane = nullptr;
  m.Planes[0] = mask;
  m.RowPitch = group.RowWidth;
  m.AlphaPlane = nullptr;
  m.ColorAlpha = 255;
  m.ReplaceFlag = 0;
  m.PlanesPending = 0;
  m.GroupBlock = nullptr;
  m.Brush = payload;
  m.BrushInfo = ReadBrushView(paint, payload, size, 1);
  // The whole band as one rectangle record payload.
  const int64_t right = int64_t(group.BandX) + group.RowWidth - 1;
  uint8_t rect[8];
  StoreU16(rect, uint32_t(group.BandTop));
  StoreU16(rect + 2, group.BandRows > 32767 ? 32767 : group.BandRows);
  StoreU16(rect + 4, uint32_t(group.BandX));
  StoreU16(rect + 6, uint32_t(right > 32767 ? 32767 : right));
  DispatchFillRect(paint, rect, sizeof rect, &m);
  CompositeGroupWithMask(group, mask);
  HostFreeBlock(mask, group.Context);
}
