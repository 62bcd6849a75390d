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
  // Zeroing leaves Parent null and the group counts at 0, which is how RunDisplayList knows the
  // top level.
  std::memset(t, 0, sizeof *t);
  t->PlaneCount = static_cast<uint8_t>(planes);
  t->BandX = 0;
  t->BandTop = first_row;
  t->BandRows = rows;
  t->RowWidth = width;
  // One raster row is a row of each colour plane followed by its alpha row. With 3 planes and
  // width 100 the planes start at 0, 100 and 200, alpha at 300, and the pitch is 400.
  t->RowPitch = uint64_t(planes + 1) * width;
  for (uint32_t p = 0; p < planes; ++p) t->Planes[p] = samples + size_t(p) * width;
  t->AlphaPlane = samples + size_t(planes) * width;
  t->ColorAlpha = 255;
  t->Context = ctx;
  t->RecordCursor = table ? table[0].Data : nullptr;
  t->BytesLeft = table && table[0].Data ? static_cast<int64_t>(table[0].Length) : 0;
  // The first block is already loaded into the record cursor, so the block cursor starts at the
  // second. Without a first block it stays on the end entry, or null, and the interpreter stops at
  // once.
  t->BlockCursor = table && table[0].Data ? table + 1 : table;
}

}  // namespace offscreen_internal

namespace {

// A tile dimension from the context: its integer part, when finite and 0 to
// 32767 (the header holds u16 sizes and shapes are addressed by i16 rows).
bool TileDimension(float v, uint32_t* out) {
  // Tested before the conversion, since a NaN or infinity has no integer value to compare with the
  // limits.
  if (!std::isfinite(v)) return false;
  int32_t n = TruncToInt32(v);
  if (n < 0 || n > 32767) return false;
  *out = static_cast<uint32_t>(n);
  return true;
}

// Blocks below 2^31 bytes: larger ones are refused whatever the host offers.
constexpr uint64_t kMaxRasterBytes = uint64_t(1) << 31;

// Writes only the named fields, so the caller must have zeroed the rest of a new header. The
// list-form readers take width, rows and plane count back from here, not from the context.
void WriteHeader(uint8_t* block, uint32_t width, uint32_t rows, uint32_t planes,
                 const ConversionContext* ctx) {
  namespace R = OffscreenRaster;
  StoreU16(block + R::kRowWidth, width);
  StoreU16(block + R::kRows, rows);
  // Each 32-bit resolution is split into halves stored apart: 0x00012345 puts 0x2345 in the low
  // field and 0x0001 in the high one.
  StoreU16(block + R::kXResLow, ctx->XResolution & 0xFFFF);
  StoreU16(block + R::kYResLow, ctx->YResolution & 0xFFFF);
  block[R::kPixelFormat] = planes == 1 ? R::kFormatGrayAlpha : R::kFormatRgbAlpha;
  block[R::kMarker] = 1;
  StoreU16(block + R::kZero32, 0);
  StoreU16(block + R::kZero34, 0);
  StoreU16(block + R::kXResHigh, ctx->XResolution >> 16);
  StoreU16(block + R::kYResHigh, ctx->YResolution >> 16);
}

// The raster's rows and padded width from the context; false when the tile
// size is not usable or the raster would reach kMaxRasterBytes.
bool RasterSize(const ConversionContext* ctx, uint32_t planes, uint32_t* width, uint32_t* rows,
                uint64_t* bytes) {
  // The width is padded to a multiple of 4, so 613 columns give 616. With 792 rows and 3 colour
  // planes that makes 512 + 4 * 792 * 616 = 1952000 bytes. A dimension of 0 is accepted and leaves
  // just the header.
  uint32_t columns;
  if (!TileDimension(ctx->PrintableWidth, &columns) || !TileDimension(ctx->PrintableHeight, rows))
    return false;
  *width = (columns + 3) & ~3u;
  *bytes = OffscreenRaster::kHeaderBytes + uint64_t(planes + 1) * *rows * *width;
  return *bytes < kMaxRasterBytes;
}

// Counted per thread and never reset here, so a caller measures work by the difference between two
// readings.
thread_local uint64_t t_pixels_rendered = 0;

}  // namespace

uint64_t OffscreenPixelsRendered() { return t_pixels_rendered; }

uint64_t OffscreenRasterBytes(const ConversionContext* ctx) {
  uint32_t width, rows;
  uint64_t bytes;
  return ctx && RasterSize(ctx, OffscreenPlaneCount(ctx->ColorMode), &width, &rows, &bytes) ? bytes : 0;
}

int RenderDisplayListToRaster(const BlockTableEntry* table, ConversionContext* ctx) {
  DisplayListStore* store = ctx ? ctx->CurrentStore : nullptr;
  if (!store) return 0;
  const uint32_t planes = OffscreenPlaneCount(ctx->ColorMode);
  uint32_t width, rows;
  uint64_t bytes;
  if (!RasterSize(ctx, planes, &width, &rows, &bytes)) return 0;
  // Counted before the allocation, so a render that then fails for memory is included.
  t_pixels_rendered += uint64_t(rows) * width;
  // A raster already in the store is drawn over without a new preset, so it must have been
  // allocated for the same tile size and colour mode.
  auto* block = static_cast<uint8_t*>(store->ResultRaster);
  if (!block) {
    block = static_cast<uint8_t*>(HostAllocateChecked(bytes, ctx));
    if (!block) return 0;
    std::memset(block, 0, OffscreenRaster::kHeaderBytes);
    PresetRows(block + OffscreenRaster::kHeaderBytes, rows, width, planes, 0);
    // The store holds the raster from here on, and a later call for the same store draws into it.
    store->ResultRaster = block;
  }
  WriteHeader(block, width, rows, planes, ctx);
  // An empty list still succeeds, with a raster that holds just its preset or what was drawn
  // earlier.
  if (!table || !table[0].Data) return 1;
  RasterTarget t;
  InitRasterTarget(&t, block + OffscreenRaster::kHeaderBytes, 0, rows, width, planes, table, ctx);
  RunDisplayList(&t);
  return 1;
}

uint8_t* RecordDisplayListRaster(const BlockTableEntry* table, ConversionContext* ctx) {
  if (!ctx || !ctx->CurrentStore) return nullptr;
  const uint32_t planes = OffscreenPlaneCount(ctx->ColorMode);
  uint32_t width, rows;
  uint64_t bytes;
  if (!RasterSize(ctx, planes, &width, &rows, &bytes)) return nullptr;
  uint64_t list = 0;
  // The table ends at the first entry with null Data, the same end mark the interpreter uses.
  for (const BlockTableEntry* e = table; e && e->Data; ++e) list += e->Length;
  // The header keeps the list's length in 32 bits, so a longer list cannot be described.
  if (list > 0xFFFFFFFFu) return nullptr;
  auto* block = static_cast<uint8_t*>(HostAllocateChecked(OffscreenRaster::kHeaderBytes + list, ctx));
  if (!block) return nullptr;
  std::memset(block, 0, OffscreenRaster::kHeaderBytes);
  WriteHeader(block, width, rows, planes, ctx);
  block[OffscreenRaster::kListForm] = 1;
  const uint32_t list32 = static_cast<uint32_t>(list);
  std::memcpy(block + OffscreenRaster::kListBytes, &list32, 4);
  uint8_t* at = block + OffscreenRaster::kHeaderBytes;
  // The blocks are joined end to end, which lets RenderRecordedRows hand them over as a single
  // block.
  for (const BlockTableEntry* e = table; e && e->Data; ++e) {
    std::memcpy(at, e->Data, e->Length);
    at += e->Length;
  }
  return block;
}

void RenderRecordedRows(const uint8_t* block, uint32_t first_row, uint32_t rows, uint8_t* out,
                        ConversionContext* ctx) {
  namespace R = OffscreenRaster;
  const uint32_t width = LoadU16(block + R::kRowWidth);
  const uint32_t planes = block[R::kPixelFormat] == R::kFormatGrayAlpha ? 1 : 3;
  const uint32_t list = LoadU32(block + R::kListBytes);
  // The second entry is the end mark; without it the interpreter would read past the table for
  // another block.
  const BlockTableEntry table[2] = {{block + R::kHeaderBytes, list},
                                    {nullptr, 0}};
  t_pixels_rendered += uint64_t(rows) * width;
  RenderDisplayListToBand(list ? table : nullptr,
                          BandRaster{out, static_cast<int32_t>(first_row), rows, width, planes, 0},
                          ctx);
}

void RenderDisplayListToBand(const BlockTableEntry* table, const BandRaster& band,
                             ConversionContext* ctx) {
  const uint32_t planes = band.Planes == 1 ? 1 : 3;
  // Preset comes before the early return, so an empty list still yields blank paper rather than
  // whatever the caller's buffer held.
  PresetRows(band.Samples, band.Rows, band.Width, planes, band.OpaquePaper ? 255 : 0);
  if (!table || !table[0].Data || band.Rows == 0 || band.Width == 0) return;
  RasterTarget t;
  InitRasterTarget(&t, band.Samples, band.FirstRow, band.Rows, band.Width, planes, table, ctx);
  RunDisplayList(&t);
}

// Walks the records with the interpreter's framing rules but draws nothing, looking just at the
// three opcodes that carry a tile.
bool RecordedRowsAreBandFree(const uint8_t* block) {
  namespace R = OffscreenRaster;
  ByteReader r(block + R::kHeaderBytes, LoadU32(block + R::kListBytes));
  while (r.Has(8)) {
    const uint32_t opcode = LoadU32(r.p), length = LoadU32(r.p + 4);
    if (length < 8 || length % 4 != 0 || length > r.Left()) break;  // the interpreter stops here too
    const bool tile = opcode == DL_TILE_BRUSH || opcode == DL_TILE_BRUSH_ALPHA ||
                      opcode == DL_END_GROUP_TILE_MASK;
    if (tile) {
      // Any plane count: the view's kind and fractions are read before its
      // planes are matched against a target.
      const uint8_t* payload = r.p + 8;
      const uint32_t size = length - 8;
      ByteReader b(payload, size);
      if (b.Has(9)) {
        const uint32_t planes = payload[8];
        // Passes the 8-byte head, then the count byte and plane bytes rounded up to 4: 1 or 3
        // planes skip 12 bytes in all, 4 planes skip 16.
        if (b.Skip(8 + ((planes + 4) & ~uint64_t(3)))) {
          const uint16_t kind = b.U16LE();
          b.U16LE();
          b.U16LE();
          const uint16_t fraction_y = b.U16LE();
          const bool skewed = kind == BRUSH_SKEWED || kind == BRUSH_SKEWED_MASKED;
          // The high half is read before the low one, and only for the skewed kinds; other kinds
          // count as having no shear.
          const uint32_t skew_high = skewed ? b.U16LE() : 0, skew_low = skewed ? b.U16LE() : 0;
          // A payload too short for these fields clears b.ok and does not make the answer false.
          if (b.ok && (fraction_y != 0 || (skew_high | skew_low) != 0)) return false;
        }
      }
    }
    r.Skip(length);
  }
  return true;
}

uint8_t* RenderRecordedRaster(const uint8_t* block, ConversionContext* ctx) {
  namespace R = OffscreenRaster;
  const uint32_t width = LoadU16(block + R::kRowWidth), rows = LoadU16(block + R::kRows);
  const uint32_t planes = block[R::kPixelFormat] == R::kFormatGrayAlpha ? 1 : 3;
  const uint64_t bytes = R::kHeaderBytes + uint64_t(planes + 1) * rows * width;
  auto* raster = static_cast<uint8_t*>(HostAllocateChecked(bytes, ctx));
  if (!raster) return nullptr;
  // The copied header still describes a list, so the form flag and list length are cleared to make
  // it a plain raster's.
  std::memcpy(raster, block, R::kHeaderBytes);
  raster[R::kListForm] = 0;
  std::memset(raster + R::kListBytes, 0, 4);
  // The list is read from the original block, which is left unchanged and still belongs to the
  // caller.
  RenderRecordedRows(block, 0, rows, raster + R::kHeaderBytes, ctx);
  return raster;
}
