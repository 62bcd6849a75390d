// The off-screen raster: its size from the context, allocation, preset and
// header, and the target over it; the same interpreter also renders into a
// caller's band (the page renderer of spdl-render).
#include <cmath>
#include <cstring>

#include "displaylist/displaylist.h"
#include "offscreen/internal.h"

using namespace offscreen_internal;

namespace offscreen_internal {

void InitRasterTarget(RasterTarget* t, uint8_t* samples, int32_t first_row, uint32_t rows,
                      uint32_t width, uint32_t planes, const BlockTableEntry* table,
                      ConversionContext* ctx) {
  std::memset(t, 0, sizeof *t);
  t->PlaneCount = static_cast<uint8_t>(planes);
  t->BandX = 0;
  t->BandTop = first_row;
  t->BandRows = rows;
  t->RowWidth = width;
  t->RowPitch = uint64_t(planes + 1) * width;
  for (uint32_t p = 0; p < planes; ++p) t->Planes[p] = samples + size_t(p) * width;
  t->AlphaPlane = samples + size_t(planes) * width;
  t->ColorAlpha = 255;
  t->Context = ctx;
  t->RecordCursor = table ? table[0].Data : nullptr;
  t->BytesLeft = table && table[0].Data ? static_cast<int64_t>(table[0].Length) : 0;
  t->BlockCursor = table && table[0].Data ? table + 1 : table;
}

}  // namespace offscreen_internal

namespace {

// A tile dimension from the context: its integer part, when finite and 0 to
// 32767 (the header holds u16 sizes and shapes are addressed by i16 rows).
bool TileDimension(float v, uint32_t* out) {
  if (!std::isfinite(v)) return false;
  int32_t n = TruncToInt32(v);
  if (n < 0 || n > 32767) return false;
  *out = static_cast<uint32_t>(n);
  return true;
}

// Blocks below 2^31 bytes: larger ones are refused whatever the host offers.
constexpr uint64_t kMaxRasterBytes = uint64_t(1) << 31;

void WriteHeader(uint8_t* block, uint32_t width, uint32_t rows, uint32_t planes,
                 const ConversionContext* ctx) {
  namespace R = OffscreenRaster;
  StoreU16(block + R::kRowWidth, width);
  StoreU16(block + R::kRows, rows);
  StoreU16(block + R::kXResLow, ctx->XResolution & 0xFFFF);
  StoreU16(block + R::kYResLow, ctx->YResolution & 0xFFFF);
  block[R::kPixelFormat] = planes == 1 ? R::kFormatGrayAlpha : R::kFormatRgbAlpha;
  block[R::kMarker] = 1;
  StoreU16(block + R::kZero32, 0);
  StoreU16(block + R::kZero34, 0);
  StoreU16(block + R::kXResHigh, ctx->XResolution >> 16);
  StoreU16(block + R::kYResHigh, ctx->YResolution >> 16);
}

}  // namespace

int RenderDisplayListToRaster(const BlockTableEntry* table, ConversionContext* ctx) {
  DisplayListStore* store = ctx ? ctx->CurrentStore : nullptr;
  if (!store) return 0;
  const uint32_t planes = OffscreenPlaneCount(ctx->ColorMode);
  uint32_t columns, rows;
  if (!TileDimension(ctx->PrintableWidth, &columns) || !TileDimension(ctx->PrintableHeight, &rows))
    return 0;
  const uint32_t width = (columns + 3) & ~3u;
  const uint64_t bytes = OffscreenRaster::kHeaderBytes + uint64_t(planes + 1) * rows * width;
  if (bytes >= kMaxRasterBytes) return 0;
  auto* block = static_cast<uint8_t*>(store->ResultRaster);
  if (!block) {
    block = static_cast<uint8_t*>(HostAllocateChecked(bytes, ctx));
    if (!block) return 0;
    std::memset(block, 0, OffscreenRaster::kHeaderBytes);
    PresetRows(block + OffscreenRaster::kHeaderBytes, rows, width, planes, 0);
    store->ResultRaster = block;
  }
  WriteHeader(block, width, rows, planes, ctx);
  if (!table || !table[0].Data) return 1;
  RasterTarget t;
  InitRasterTarget(&t, block + OffscreenRaster::kHeaderBytes, 0, rows, width, planes, table, ctx);
  RunDisplayList(&t);
  return 1;
}

void RenderDisplayListToBand(const BlockTableEntry* table, const BandRaster& band,
                             ConversionContext* ctx) {
  const uint32_t planes = band.Planes == 1 ? 1 : 3;
  PresetRows(band.Samples, band.Rows, band.Width, planes, band.OpaquePaper ? 255 : 0);
  if (!table || !table[0].Data || band.Rows == 0 || band.Width == 0) return;
  RasterTarget t;
  InitRasterTarget(&t, band.Samples, band.FirstRow, band.Rows, band.Width, planes, table, ctx);
  RunDisplayList(&t);
}
