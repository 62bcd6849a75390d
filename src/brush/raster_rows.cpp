// The content of a BrushPayload: nearest-neighbour repeat counts that spread
// the source columns and rows over the device box (14-bit fixed-point steps,
// the error carried from entry to entry), the source-row readers (packed,
// planar, converted pixel by pixel or by a row loop for the common
// kind/format pairs), and the storing of the rows into the payload in device
// order. Upright placements store each decoded row at once through position
// tables (which stored row and column each table entry lands in, reversed
// for mirrored and turned placements); rotated and skewed placements decode
// the tile into a temporary copy and resample it into an upright grid (a
// tile far larger than the clip box only in the cells the box can show). A
// row source paints only the rows the stored cells read, and the general
// path samples its cells straight from them.
//
// Only source columns and rows that some stored cell reads are decoded.
// Reading never writes the source: conversion happens in a scratch pixel.
#include <bit>
#include <cstring>

#include "brush/raster.h"
#include "displaylist/displaylist.h"
#include "geometry/geometry.h"

namespace {

bool InI16(int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

bool IsFlipX(uint32_t mode) { return mode == TILE_FLIP_X || mode == TILE_FLIP_XY; }
bool IsFlipY(uint32_t mode) { return mode == TILE_FLIP_Y || mode == TILE_FLIP_XY; }

// Bytes the readers take per source row.
uint64_t ReaderRowBytes(const RasterPlacement* rp) {
  const uint64_t w = rp->SourceWidth;
  if (rp->PlanarSource) return static_cast<uint64_t>(rp->SamplesPerPixel) * w;
  const uint32_t bps = rp->BitsPerSample;
  if (bps == 1 || bps == 2 || bps == 4) return (static_cast<uint64_t>(rp->PlaneCount) * bps * w + 7) / 8;
  return static_cast<uint64_t>(rp->SamplesPerPixel) * w;
}

// The bytes of source row `row` that the data holds (the data may end
// inside a row: the rest reads as 0).
const uint8_t* SourceRow(const RasterPlacement* rp, uint32_t row, uint64_t* available) {
  const uint64_t rb = ReaderRowBytes(rp);
  const uint64_t at = rb * row;
  if (at >= rp->SourceBytes) {
    *available = 0;
    return nullptr;
  }
  const uint64_t left = rp->SourceBytes - at;
  *available = left < rb ? left : rb;
  return rp->SourcePixels + at;
}

uint8_t ScaleSample(uint8_t v, float scale) {
  return static_cast<uint8_t>(TruncToInt32(static_cast<float>(v) * scale));
}

// ---------------------------------------------------------------------------
// Row loops for conversions without profile (fixed formulas): one body over
// the pixels of the needed list, one operation per (kind, format). A null
// list means the needed columns run on from the first without gaps.

template <uint32_t N, class Op>
void RowLoopBody(const uint8_t* row, int32_t first, const uint32_t* ks, uint32_t n,
                 uint8_t* const* planes) {
  // The plane pointers as locals: byte stores may alias anything else, and
  // the pointers would be reloaded after every one.
  uint8_t* out[4] = {planes[0], Op::kPlanes > 1 ? planes[1] : nullptr,
                     Op::kPlanes > 2 ? planes[2] : nullptr, Op::kPlanes > 3 ? planes[3] : nullptr};
  if (!ks) {
    const uint8_t* px = row + static_cast<uint64_t>(static_cast<int64_t>(first)) * N;
    for (uint32_t i = 0; i < n; ++i, px += N) Op::Apply(px, out, i);
    return;
  }
  for (uint32_t i = 0; i < n; ++i)
    Op::Apply(row + static_cast<uint64_t>(static_cast<int64_t>(first) + ks[i]) * N, out, i);
}

uint8_t Luma(const uint8_t* px) {
  return static_cast<uint8_t>((30u * px[0] + 59u * px[1] + 11u * px[2]) / 100u);
}

// The first M bytes of the pixel, unchanged.
template <uint32_t M>
struct CopyFirst {
  static constexpr uint32_t kPlanes = M;
  static void Apply(const uint8_t* px, uint8_t* const* out, uint32_t i) {
    out[0][i] = px[0];
    if constexpr (M > 1) out[1][i] = px[1];
    if constexpr (M > 2) out[2][i] = px[2];
    if constexpr (M > 3) out[3][i] = px[3];
  }
};
struct RgbToGray {
  static constexpr uint32_t kPlanes = 1;
  static void Apply(const uint8_t* px, uint8_t* const* out, uint32_t i) { out[0][i] = Luma(px); }
};
struct RgbaToGrayAlpha {
  static constexpr uint32_t kPlanes = 2;
  static void Apply(const uint8_t* px, uint8_t* const* out, uint32_t i) {
    out[0][i] = Luma(px);
    out[1][i] = px[3];
  }
};
template <uint32_t C>
struct PickChannel {
  static constexpr uint32_t kPlanes = 1;
  static void Apply(const uint8_t* px, uint8_t* const* out, uint32_t i) { out[0][i] = px[C]; }
};
struct GrayToRgb {
  static constexpr uint32_t kPlanes = 3;
  static void Apply(const uint8_t* px, uint8_t* const* out, uint32_t i) {
    out[0][i] = out[1][i] = out[2][i] = px[0];
  }
};
struct GrayAlphaToRgba {
  static constexpr uint32_t kPlanes = 4;
  static void Apply(const uint8_t* px, uint8_t* const* out, uint32_t i) {
    out[0][i] = out[1][i] = out[2][i] = px[0];
    out[3][i] = px[1];
  }
};
struct RgbToRgba {
  static constexpr uint32_t kPlanes = 4;
  static void Apply(const uint8_t* px, uint8_t* const* out, uint32_t i) {
    out[0][i] = px[0];
    out[1][i] = px[1];
    out[2][i] = px[2];
    out[3][i] = 255;
  }
};

struct RowLoop {
  uint32_t kind, format;
  RowConvertFn fn;
};

constexpr RowLoop kRowLoops[] = {
    {COLOR_SRGB, OUT_RGB, RowLoopBody<3, CopyFirst<3>>},
    {COLOR_SRGB, OUT_RGBA, RowLoopBody<3, RgbToRgba>},
    {COLOR_SRGB, OUT_GRAY, RowLoopBody<3, RgbToGray>},
    {COLOR_SRGB_ALPHA, OUT_RGB, RowLoopBody<4, CopyFirst<3>>},
    {COLOR_SRGB_ALPHA, OUT_RGBA, RowLoopBody<4, CopyFirst<4>>},
    {COLOR_SRGB_ALPHA, OUT_GRAY, RowLoopBody<4, RgbToGray>},
    {COLOR_SRGB_ALPHA, OUT_GRAY_ALPHA, RowLoopBody<4, RgbaToGrayAlpha>},
    {COLOR_SRGB_ALPHA, OUT_ALPHA, RowLoopBody<4, PickChannel<3>>},
    {COLOR_GRAY, OUT_RGB, RowLoopBody<1, GrayToRgb>},
    {COLOR_GRAY, OUT_GRAY, RowLoopBody<1, CopyFirst<1>>},
    {COLOR_GRAY_ALPHA, OUT_RGBA, RowLoopBody<2, GrayAlphaToRgba>},
    {COLOR_GRAY_ALPHA, OUT_GRAY, RowLoopBody<2, CopyFirst<1>>},
    {COLOR_GRAY_ALPHA, OUT_GRAY_ALPHA, RowLoopBody<2, CopyFirst<2>>},
    {COLOR_GRAY_ALPHA, OUT_ALPHA, RowLoopBody<2, PickChannel<1>>},
};

}  // namespace

RowConvertFn FindRowConverter(uint32_t kind, uint32_t format) {
  for (const RowLoop& l : kRowLoops)
    if (l.kind == kind && l.format == format) return l.fn;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Repeat counts.

uint32_t BuildRepeatCounts(uint32_t n, uint32_t total, uint32_t* table) {
  if (n == 0) return 0;
  const uint64_t step = static_cast<uint64_t>(total) * 16384 / n;
  const uint32_t k = static_cast<uint32_t>(step >> 14);
  const uint32_t f = static_cast<uint32_t>(step & 0x3FFF);
  uint32_t acc = f >> 1;
  uint64_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    acc += f;
    table[i] = k + (acc >> 14);
    acc &= 0x3FFF;
    sum += table[i];
  }
  if (sum < total) table[n - 1] += static_cast<uint32_t>(total - sum);
  return k;
}

void TrimRepeatCounts(uint32_t n, uint32_t* table, uint32_t front, uint32_t back) {
  if (n == 0) return;
  if (front > 0) {
    uint32_t i = 0;
    if (front > table[0]) {
      do {
        front -= table[i];
        table[i] = 0;
        ++i;
      } while (i < n && front > table[i]);
    }
    if (i < n) table[i] -= front;
  }
  for (uint32_t i = n; back > 0 && i-- > 0;) {
    if (back <= table[i]) {
      table[i] -= back;
      break;
    }
    back -= table[i];
    table[i] = 0;
  }
}

// ---------------------------------------------------------------------------
// Source-row readers. Prepared column k holds source column FirstColumn + k;
// only the columns of the needed list are decoded.

int ReadConvertedRowPerPixel(const RasterPlacement* rp, RasterPipeline* pl, uint32_t row) {
  uint64_t available;
  const uint8_t* src = SourceRow(rp, row, &available);
  const uint32_t spp = rp->SamplesPerPixel, planes = pl->PlaneCount;
  const bool scaled = rp->SampleScale != 1.0f;
  ColorConverter* cv = rp->Converter;
  ColorChannels area;
  std::memset(&area, 0, sizeof area);
  for (uint32_t i = 0; i < pl->NeededCount; ++i) {
    const uint32_t k = pl->Needed[i];
    const uint64_t at = static_cast<uint64_t>(static_cast<int64_t>(rp->FirstColumn) + k) * spp;
    for (uint32_t c = 0; c < spp; ++c)
      area.Bytes[c] = at + c < available ? src[at + c] : 0;
    cv->Convert(&area, cv);
    for (uint32_t p = 0; p < planes; ++p) {
      const uint8_t v = area.Bytes[p];
      pl->RowBuffers[p][i] = scaled ? ScaleSample(v, rp->SampleScale) : v;
    }
  }
  return 1;
}

int ReadConvertedRow(const RasterPlacement* rp, RasterPipeline* pl, uint32_t row) {
  uint64_t available;
  const uint8_t* src = SourceRow(rp, row, &available);
  if (!pl->RowConvert || available < ReaderRowBytes(rp)) return ReadConvertedRowPerPixel(rp, pl, row);
  if (pl->NeededContiguous && pl->NeededCount)
    pl->RowConvert(src, rp->FirstColumn + static_cast<int32_t>(pl->Needed[0]), nullptr,
                   pl->NeededCount, pl->RowBuffers);
  else
    pl->RowConvert(src, rp->FirstColumn, pl->Needed, pl->NeededCount, pl->RowBuffers);
  return 1;
}

int ReadPlanarAlphaRow(const RasterPlacement* rp, RasterPipeline* pl, uint32_t row) {
  uint64_t available;
  const uint8_t* src = SourceRow(rp, row, &available);
  const uint64_t plane = static_cast<uint64_t>(rp->SamplesPerPixel - 1) * rp->SourceWidth;
  for (uint32_t i = 0; i < pl->NeededCount; ++i) {
    const uint32_t k = pl->Needed[i];
    const uint64_t at = plane + static_cast<uint64_t>(static_cast<int64_t>(rp->FirstColumn) + k);
    const uint8_t v = at < available ? src[at] : 0;
    pl->RowBuffers[0][i] = ScaleSample(v, rp->SampleScale);
  }
  return 1;
}

int ReadPlanarRow(const RasterPlacement* rp, RasterPipeline* pl, uint32_t row) {
  uint64_t available;
  const uint8_t* src = SourceRow(rp, row, &available);
  // Never more planes than there are colour buffers (the mask is not one).
  const uint32_t planes = rp->SamplesPerPixel < pl->PlaneCount ? rp->SamplesPerPixel : pl->PlaneCount;
  for (uint32_t p = 0; p < planes; ++p) {
    const uint64_t plane = static_cast<uint64_t>(p) * rp->SourceWidth;
    for (uint32_t i = 0; i < pl->NeededCount; ++i) {
      const uint32_t k = pl->Needed[i];
      const uint64_t at = plane + static_cast<uint64_t>(static_cast<int64_t>(rp->FirstColumn) + k);
      pl->RowBuffers[p][i] = at < available ? src[at] : 0;
    }
  }
  return 1;
}

int ReadPackedRow(const RasterPlacement* rp, RasterPipeline* pl, uint32_t row) {
  uint64_t available;
  const uint8_t* src = SourceRow(rp, row, &available);
  const uint32_t bps = rp->BitsPerSample, planes = pl->PlaneCount;
  const uint32_t mask = (1u << bps) - 1;
  for (uint32_t i = 0; i < pl->NeededCount; ++i) {
    const uint32_t k = pl->Needed[i];
    const uint64_t column = static_cast<uint64_t>(static_cast<int64_t>(rp->FirstColumn) + k);
    for (uint32_t p = 0; p < planes; ++p) {
      const uint64_t bit = (column * planes + p) * bps;
      const uint64_t byte = bit / 8;
      const uint8_t v = byte < available ? src[byte] : 0;
      pl->RowBuffers[p][i] = static_cast<uint8_t>((v >> (8 - bps - bit % 8)) & mask);
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Pipeline set-up.

namespace {

// Stored positions of a count table's entries: the index among the non-zero
// entries, counted from the front or from the back; -1 for a zero entry.
void BuildSlots(const uint32_t* counts, uint32_t n, bool reversed, int32_t* slots,
                uint32_t* stored) {
  int32_t next = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t e = reversed ? n - 1 - i : i;
    slots[e] = counts[e] ? next++ : -1;
  }
  *stored = static_cast<uint32_t>(next);
}

uint32_t CountStored(const uint32_t* counts, uint32_t n) {
  uint32_t s = 0;
  for (uint32_t i = 0; i < n; ++i) s += counts[i] != 0;
  return s;
}

template <class T>
T* AllocateZeroedArray(uint64_t count, ConversionContext* ctx) {
  const uint64_t bytes = CheckedBlockSize(count ? count : 1, sizeof(T));
  if (bytes == 0) return nullptr;
  return static_cast<T*>(HostAllocateZeroed(bytes, ctx));
}

}  // namespace

void ReleaseRasterPipeline(RasterPlacement* rp, ConversionContext* ctx) {
  RasterPipeline* pl = rp->Pipeline;
  if (!pl) return;
  for (uint8_t* b : pl->RowBuffers) HostFreeBlock(b, ctx);
  HostFreeBlock(pl->CopyPlanes[0], ctx);
  HostFreeBlock(pl->CopyRowSlot, ctx);
  HostFreeBlock(pl->SourceBlock, ctx);
  HostFreeBlock(pl->SourceWindows, ctx);
  HostFreeBlock(pl->ColumnCounts, ctx);
  HostFreeBlock(pl->RowCounts, ctx);
  HostFreeBlock(pl->ColumnSlot, ctx);
  HostFreeBlock(pl->RowSlot, ctx);
  HostFreeBlock(pl->Needed, ctx);
  HostFreeBlock(pl->StoreColumn, ctx);
  HostFreeBlock(pl->StoreMirror, ctx);
  HostFreeBlock(pl, ctx);
  rp->Pipeline = nullptr;
}

int SetupRasterPipeline(RasterPlacement* rp, ConversionContext* ctx) {
  const bool tiled = rp->TileMode != TILE_NONE;
  // The device box.
  int64_t x, y, w, h;
  uint32_t xf = 0, yf = 0;
  if (!rp->AxisAligned && tiled) {
    x = rp->Shape.NearX >> 14;
    y = rp->Shape.NearY >> 14;
    w = rp->Shape.Width >> 14;
    xf = static_cast<uint32_t>(rp->Shape.Width & 0x3FFF) * 4;
    h = rp->Shape.Height >> 14;
    yf = static_cast<uint32_t>(rp->Shape.Height & 0x3FFF) * 4;
  } else if (tiled) {
    const int64_t dx = static_cast<int64_t>(rp->MaxX) - rp->MinX;
    const int64_t dy = static_cast<int64_t>(rp->MaxY) - rp->MinY;
    x = rp->MinX >> 14;
    y = rp->MinY >> 14;
    w = dx >> 14;
    xf = static_cast<uint32_t>(dx & 0x3FFF) * 4;
    h = dy >> 14;
    yf = static_cast<uint32_t>(dy & 0x3FFF) * 4;
  } else {
    x = rp->MinX >> 14;
    y = rp->MinY >> 14;
    w = (static_cast<int64_t>(rp->MaxX) >> 14) - x + 1;
    h = (static_cast<int64_t>(rp->MaxY) >> 14) - y + 1;
  }
  if (w <= 0 || h <= 0) return 0;
  if (tiled) {
    // A period beyond 16 bits or a lattice origin outside them cannot be
    // recorded: such a placement draws nothing, like a collapsed one.
    if (w > kMaxHeadSpan || h > kMaxHeadSpan || !InI16(x) || !InI16(y)) return 0;
  } else if (!rp->AxisAligned && (!InI16(x) || !InI16(y) || !InI16(x + w - 1) || !InI16(y + h - 1) ||
                                  x < -kMaxBoxPixel || x + w - 1 > kMaxBoxPixel ||
                                  y < -kMaxBoxPixel || y + h - 1 > kMaxBoxPixel)) {
    // A rotated image far beyond the page is cut to the clip box, so its
    // head fields stay inside 16 bits; the sampling follows the cut box.
    const int64_t cx0 = rp->ClipBox[0] >> 8, cy0 = rp->ClipBox[1] >> 8;
    const int64_t cx1 = rp->ClipBox[2] >> 8, cy1 = rp->ClipBox[3] >> 8;
    const int64_t nx0 = x > cx0 ? x : cx0, ny0 = y > cy0 ? y : cy0;
    const int64_t nx1 = x + w - 1 < cx1 ? x + w - 1 : cx1, ny1 = y + h - 1 < cy1 ? y + h - 1 : cy1;
    if (nx1 < nx0 || ny1 < ny0 || !InI16(nx0) || !InI16(ny0) || !InI16(nx1) || !InI16(ny1)) return 0;
    x = nx0;
    y = ny0;
    w = nx1 - nx0 + 1;
    h = ny1 - ny0 + 1;
  }

  auto* pl = static_cast<RasterPipeline*>(HostAllocateZeroed(sizeof(RasterPipeline), ctx));
  if (!pl) return -1;
  rp->Pipeline = pl;
  const uint32_t planes = rp->PlaneCount;
  pl->PlaneCount = planes;
  for (uint32_t i = 0; i < planes; ++i) pl->PlaneIndex[i] = static_cast<uint8_t>(i);
  pl->Tiled = tiled;
  const uint32_t kind = rp->Converter->InputKind;
  pl->HasAlpha = kind != COLOR_SRGB && kind != COLOR_FOUR && kind != COLOR_GRAY;
  pl->Buffers = planes + (rp->NeedsMask ? 1 : 0);
  pl->XOrientation = rp->XOrientation;
  pl->TileColumns = rp->TileColumns;
  pl->TileRows = rp->TileRows;
  pl->X = static_cast<int32_t>(x);
  pl->Y = static_cast<int32_t>(y);
  pl->Width = static_cast<int32_t>(w);
  pl->Rows = static_cast<int32_t>(h);
  pl->XFraction = xf;
  pl->YFraction = yf;

  // Work blocks, all sized in 64 bits before anything is allocated.
  const uint64_t tc = static_cast<uint64_t>(rp->TileColumns), tr = static_cast<uint64_t>(rp->TileRows);
  const uint64_t row_bytes = tc > rp->SourceWidth ? tc : rp->SourceWidth;
  uint64_t entries_x = tc, entries_y = tr;
  if (!rp->AxisAligned) {
    const uint64_t n = tc + tr > kMinResampleCells ? tc + tr : kMinResampleCells;
    entries_x = entries_y = n;
    if (CheckedBlockSize(tc * tr, pl->Buffers) > kMaxRasterWorkBytes) return 0;
  }
  if (row_bytes > kMaxRasterWorkBytes || entries_x > kMaxCountEntries ||
      entries_y > kMaxCountEntries)
    return 0;
  for (uint32_t b = 0; b < pl->Buffers; ++b) {
    pl->RowBuffers[b] = AllocateZeroedArray<uint8_t>(row_bytes, ctx);
    if (!pl->RowBuffers[b]) return -1;
  }
  pl->ColumnEntries = static_cast<uint32_t>(entries_x);
  pl->RowEntries = static_cast<uint32_t>(entries_y);
  pl->ColumnCounts = AllocateZeroedArray<uint32_t>(entries_x, ctx);
  pl->RowCounts = AllocateZeroedArray<uint32_t>(entries_y, ctx);
  pl->Needed = AllocateZeroedArray<uint32_t>(rp->Columns, ctx);
  if (!pl->ColumnCounts || !pl->RowCounts || !pl->Needed) return -1;

  const int32_t* d = rp->DeviceStep;  // D11, D12, D21, D22
  if (rp->AxisAligned) {
    const uint32_t o = rp->XOrientation;
    if (o == 0)
      pl->WriterCode = d[3] >= 0 ? WRITE_ROWS_DOWN : WRITE_ROWS_UP;
    else if (o == 1)
      pl->WriterCode = d[3] > 0 ? WRITE_ROWS_DOWN : WRITE_ROWS_UP;
    else if (o == 2)
      pl->WriterCode = d[2] > 0 ? WRITE_COLUMNS_RIGHT : WRITE_COLUMNS_LEFT;
    else
      pl->WriterCode = d[2] >= 0 ? WRITE_COLUMNS_RIGHT : WRITE_COLUMNS_LEFT;
    const bool turned = o >= 2;
    const uint32_t across = static_cast<uint32_t>(turned ? pl->Rows : pl->Width);
    const uint32_t down = static_cast<uint32_t>(turned ? pl->Width : pl->Rows);
    pl->ColumnStep = BuildRepeatCounts(pl->ColumnEntries, across, pl->ColumnCounts);
    pl->RowStep = BuildRepeatCounts(pl->RowEntries, down, pl->RowCounts);
    if (rp->ClipCrop) {
      const int64_t cx = rp->CropFirstColumn, cw = rp->CropLastColumn - rp->CropFirstColumn + 1;
      const int64_t cy = rp->CropFirstRow, ch = rp->CropRows;
      const auto left = static_cast<uint32_t>(cx - x), right = static_cast<uint32_t>((x + w) - (cx + cw));
      const auto top = static_cast<uint32_t>(cy - y), bottom = static_cast<uint32_t>((y + h) - (cy + ch));
      auto trim = [](uint32_t n, uint32_t* t, bool forward, uint32_t a, uint32_t b) {
        if (forward)
          TrimRepeatCounts(n, t, a, b);
        else
          TrimRepeatCounts(n, t, b, a);
      };
      if (!turned) {
        trim(pl->ColumnEntries, pl->ColumnCounts, d[0] >= 0, left, right);
        trim(pl->RowEntries, pl->RowCounts, d[3] >= 0, top, bottom);
      } else {
        trim(pl->ColumnEntries, pl->ColumnCounts, d[1] >= 0, top, bottom);
        trim(pl->RowEntries, pl->RowCounts, d[2] >= 0, left, right);
      }
      pl->X = static_cast<int32_t>(cx);
      pl->Width = static_cast<int32_t>(cw);
      pl->Y = static_cast<int32_t>(cy);
      pl->Rows = static_cast<int32_t>(ch);
    }
    pl->ColumnSlot = AllocateZeroedArray<int32_t>(pl->ColumnEntries, ctx);
    pl->RowSlot = AllocateZeroedArray<int32_t>(pl->RowEntries, ctx);
    if (!pl->ColumnSlot || !pl->RowSlot) return -1;
    uint32_t stored_x, stored_y;
    BuildSlots(pl->ColumnCounts, pl->ColumnEntries, o == 1 || o == 3, pl->ColumnSlot, &stored_x);
    BuildSlots(pl->RowCounts, pl->RowEntries,
               pl->WriterCode == WRITE_ROWS_UP || pl->WriterCode == WRITE_COLUMNS_LEFT, pl->RowSlot,
               &stored_y);
    pl->RecordColumns = turned ? stored_y : stored_x;
    pl->RecordRows = turned ? stored_x : stored_y;
    pl->Kind = rp->NeedsMask ? BRUSH_MASKED : BRUSH_PLAIN;
  } else {
    pl->WriterCode = WRITE_ROWS_DOWN;
    pl->ColumnStep = BuildRepeatCounts(pl->ColumnEntries, static_cast<uint32_t>(pl->Width), pl->ColumnCounts);
    pl->RowStep = BuildRepeatCounts(pl->RowEntries, static_cast<uint32_t>(pl->Rows), pl->RowCounts);
    pl->RecordColumns = CountStored(pl->ColumnCounts, pl->ColumnEntries);
    pl->RecordRows = CountStored(pl->RowCounts, pl->RowEntries);
    pl->Kind = tiled ? (rp->NeedsMask ? BRUSH_SKEWED_MASKED : BRUSH_SKEWED) : BRUSH_ROWS;
  }
  if (pl->RecordColumns == 0 || pl->RecordRows == 0) return 0;
  // The record's box must fit the 16-bit head (an upright image was cropped
  // to the clip box by now).
  if (pl->Width > kMaxHeadSpan || pl->Rows > kMaxHeadSpan || !InI16(pl->X) || !InI16(pl->Y))
    return 0;

  // The prepared columns some stored cell reads: inside the source and, on
  // the upright path, with a stored column of their own or of their mirror.
  const bool flip_x = IsFlipX(rp->TileMode);
  const int64_t k0 = rp->FirstColumn < 0 ? -static_cast<int64_t>(rp->FirstColumn) : 0;
  const int64_t k1 = static_cast<int64_t>(rp->SourceWidth) - rp->FirstColumn;  // past the source
  for (int64_t kk = k0; kk < rp->Columns && kk < k1; ++kk) {
    const int32_t k = static_cast<int32_t>(kk);
    if (rp->AxisAligned) {
      const bool own = pl->ColumnSlot[k] >= 0;
      const bool mirror = flip_x && pl->ColumnSlot[rp->TileColumns - 1 - k] >= 0;
      if (!own && !mirror) continue;
    }
    pl->Needed[pl->NeededCount++] = static_cast<uint32_t>(k);
  }

  if (rp->AxisAligned) {
    pl->StoreColumn = AllocateZeroedArray<int32_t>(pl->NeededCount, ctx);
    pl->StoreMirror = AllocateZeroedArray<int32_t>(pl->NeededCount, ctx);
    if (!pl->StoreColumn || !pl->StoreMirror) return -1;
    bool direct = rp->XOrientation < 2 && !flip_x;
    for (uint32_t i = 0; i < pl->NeededCount; ++i) {
      const uint32_t k = pl->Needed[i];
      pl->StoreColumn[i] = pl->ColumnSlot[k];
      pl->StoreMirror[i] = flip_x ? pl->ColumnSlot[rp->TileColumns - 1 - k] : -1;
      direct = direct && pl->StoreColumn[i] == static_cast<int32_t>(i);
    }
    pl->DirectRows = direct;
  }

  const int emitted = EmitImagePayload(rp, pl, ctx);
  if (emitted <= 0) return emitted;

  if (rp->PlanarSource)
    pl->ReadRow = rp->Converter->OutputFormat == OUT_ALPHA ? ReadPlanarAlphaRow : ReadPlanarRow;
  else if (rp->BitsPerSample == 1 || rp->BitsPerSample == 2 || rp->BitsPerSample == 4)
    pl->ReadRow = ReadPackedRow;
  else
    pl->ReadRow = ReadConvertedRow;
  // The row loop of the conversion, chosen once; the per-pixel converter
  // for conversions with a profile or a scale.
  const ColorConverter* cv = rp->Converter;
  if (rp->SampleScale == 1.0f && !cv->SourceProfile && !cv->ProfileUri)
    pl->RowConvert = FindRowConverter(cv->InputKind, cv->OutputFormat);
  pl->NeededContiguous = 1;
  for (uint32_t i = 1; i < pl->NeededCount; ++i)
    if (pl->Needed[i] != pl->Needed[0] + i) pl->NeededContiguous = 0;
  return 1;
}

// ---------------------------------------------------------------------------
// Pixel loops.

namespace {

thread_local uint64_t t_pixels_read = 0;

void ReadSourceRow(const RasterPlacement* rp, RasterPipeline* pl, uint32_t row) {
  t_pixels_read += pl->NeededCount;
  pl->ReadRow(rp, pl, row);
}

// The source rows of a row source that the pixel loop reads, painted one
// after another into a block: `view` is the placement reading from the
// block, where source row rows[n] is row n. 0 when an allocation failed.
struct PaintedRows {
  uint8_t* Block = nullptr;
  RasterPlacement View;
};

int PaintSourceRows(const RasterPlacement* rp, const uint32_t* rows, uint32_t n,
                    PaintedRows* out, ConversionContext* ctx) {
  out->View = *rp;
  const uint64_t rb = ReaderRowBytes(rp);
  out->Block = static_cast<uint8_t*>(HostAllocateChecked(CheckedBlockSize(n ? n : 1, rb), ctx));
  if (!out->Block) return 0;
  if (n && !rp->RowSource->PaintRows(rp->RowSource->Self, rows, n, out->Block, ctx)) return 0;
  out->View.SourcePixels = out->Block;
  out->View.SourceBytes = rb * n;
  return 1;
}

// Source row of prepared row k, or -1 above or below the source (a
// transparent row of a masked tile).
int64_t SourceRowOf(const RasterPlacement* rp, int32_t k) {
  const int64_t sr = static_cast<int64_t>(rp->FirstRow) + k;
  return sr >= 0 && sr < rp->SourceHeight ? sr : -1;
}

// Stores the decoded row into stored row (or column, when turned) `slot`.
void StoreUprightRow(const RasterPlacement* rp, RasterPipeline* pl, int32_t slot) {
  const bool turned = pl->XOrientation >= 2;
  const uint64_t cols = pl->RecordColumns;
  const uint32_t planes = pl->PlaneCount, n = pl->NeededCount;
  // Row by row: cell (c) of the stored row; turned: cell (c) of the stored
  // column, one stored row apart.
  const uint64_t start = turned ? static_cast<uint64_t>(slot) : static_cast<uint64_t>(slot) * cols;
  const uint64_t step = turned ? cols : 1;
  const int32_t* mirror = IsFlipX(rp->TileMode) ? pl->StoreMirror : nullptr;
  for (uint32_t b = 0; b < pl->Buffers; ++b) {
    uint8_t* dst = pl->PayloadPlanes[b] + start;
    const bool is_mask = b == planes;
    const uint8_t* src = pl->RowBuffers[b];
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t v = is_mask ? 1 : src[i];
      const int32_t c = pl->StoreColumn[i];
      if (c >= 0) dst[static_cast<uint64_t>(c) * step] = v;
      if (mirror && mirror[i] >= 0) dst[static_cast<uint64_t>(mirror[i]) * step] = v;
    }
  }
}

// Decodes straight into stored row `slot` (needed column i is stored column
// i): no copy through the row buffers.
void ReadRowInPlace(const RasterPlacement* rp, RasterPipeline* pl, uint32_t row, int32_t slot) {
  uint8_t* saved[9];
  std::memcpy(saved, pl->RowBuffers, sizeof saved);
  const uint64_t at = static_cast<uint64_t>(slot) * pl->RecordColumns;
  for (uint32_t p = 0; p < pl->PlaneCount; ++p) pl->RowBuffers[p] = pl->PayloadPlanes[p] + at;
  ReadSourceRow(rp, pl, row);
  std::memcpy(pl->RowBuffers, saved, sizeof saved);
  if (pl->Buffers > pl->PlaneCount) std::memset(pl->PayloadPlanes[pl->PlaneCount] + at, 1, pl->NeededCount);
}

void CopyStoredRow(RasterPipeline* pl, int32_t from, int32_t to) {
  const uint64_t cols = pl->RecordColumns;
  for (uint32_t b = 0; b < pl->Buffers; ++b)
    std::memcpy(pl->PayloadPlanes[b] + static_cast<uint64_t>(to) * cols,
                pl->PayloadPlanes[b] + static_cast<uint64_t>(from) * cols, cols);
}

}  // namespace

int PaintRasterAxisAligned(RasterPlacement* rp, ConversionContext* ctx) {
  RasterPipeline* pl = rp->Pipeline;
  const bool flip_y = IsFlipY(rp->TileMode);
  auto decoded = [&](int32_t k) {
    const int32_t back = flip_y ? pl->RowSlot[rp->TileRows - 1 - k] : -1;
    return (pl->RowSlot[k] >= 0 || back >= 0) && SourceRowOf(rp, k) >= 0;
  };
  // A row source paints the decoded rows only; the loop reads them from
  // the painted block (row n of the block: the n-th decoded row).
  PaintedRows painted;
  const RasterPlacement* from = rp;
  uint32_t* rows = nullptr;
  if (rp->RowSource) {
    rows = HostAllocateArray<uint32_t>(static_cast<uint64_t>(rp->Rows), ctx);
    uint32_t n = 0;
    if (rows)
      for (int32_t k = 0; k < rp->Rows; ++k)
        if (decoded(k)) rows[n++] = static_cast<uint32_t>(SourceRowOf(rp, k));
    const int ok = rows && PaintSourceRows(rp, rows, n, &painted, ctx);
    HostFreeBlock(rows, ctx);
    if (!ok) {
      HostFreeBlock(painted.Block, ctx);
      return 0;
    }
    from = &painted.View;
  }
  bool stored = false;
  uint32_t next = 0;  // block row of the next decoded row
  for (int32_t k = 0; k < rp->Rows; ++k) {
    if (!decoded(k)) continue;  // transparent or unread: the zeroed payload holds it already
    const int32_t front = pl->RowSlot[k];
    const int32_t back = flip_y ? pl->RowSlot[rp->TileRows - 1 - k] : -1;
    const uint32_t sr = rp->RowSource ? next++ : static_cast<uint32_t>(SourceRowOf(rp, k));
    stored = stored || pl->NeededCount > 0;
    if (pl->DirectRows) {
      const int32_t first = front >= 0 ? front : back;
      ReadRowInPlace(from, pl, sr, first);
      if (front >= 0 && back >= 0) CopyStoredRow(pl, front, back);
      continue;
    }
    ReadSourceRow(from, pl, sr);
    if (front >= 0) StoreUprightRow(rp, pl, front);
    if (back >= 0) StoreUprightRow(rp, pl, back);
  }
  HostFreeBlock(painted.Block, ctx);
  if (stored)
    for (uint32_t p = 0; p < pl->PlaneCount; ++p) pl->PlaneIndex[p] |= 0x80;
  return EmitBrushSelectRecord(rp, pl, ctx);
}

namespace {

int PaintedRowFlags(RasterPlacement* rp, RasterPipeline* pl, uint32_t* rows, uint32_t n,
                    bool windowed, ConversionContext* ctx);

// Row-source placements: only the tile rows some stored cell reads are
// painted (CopyRowSlot: their place in the painted block), and of each only
// the columns its cells read when the source paints windows; the cells are
// sampled from them, and the plane flags come from the source's account of
// its non-zero planes over every row and column a whole copy would hold.
int PaintRowSourceRows(RasterPlacement* rp, RasterPipeline* pl, ConversionContext* ctx) {
  const int32_t tr = rp->TileRows;
  const uint64_t width = rp->SourceWidth;
  const uint32_t spp = rp->SamplesPerPixel;
  pl->CopyRowSlot = HostAllocateArray<int32_t>(static_cast<uint64_t>(tr), ctx);
  // The source rows painted (tr entries), then per tile row the first and
  // one past the last tile column its cells read.
  auto* rows = HostAllocateArray<uint32_t>(3ull * static_cast<uint64_t>(tr), ctx);
  if (!pl->CopyRowSlot || !rows) {
    HostFreeBlock(rows, ctx);
    return 0;
  }
  uint32_t* read = rows + tr;
  for (int32_t j = 0; j < tr; ++j) {
    pl->CopyRowSlot[j] = -1;
    read[2 * j] = UINT32_MAX;
    read[2 * j + 1] = 0;
  }
  MarkSampledRows(rp, pl, read);
  // The source columns each row's cells read (the rest is never sampled);
  // only those are painted when they come to at most half of the rows.
  uint32_t n = 0;
  uint64_t columns = 0;
  for (int32_t k = 0; k < rp->Rows && k < tr; ++k) {
    int64_t c0 = static_cast<int64_t>(rp->FirstColumn) + read[2 * k];
    int64_t c1 = static_cast<int64_t>(rp->FirstColumn) + read[2 * k + 1];
    c0 = c0 < 0 ? 0 : c0;
    c1 = c1 > static_cast<int64_t>(width) ? static_cast<int64_t>(width) : c1;
    if (pl->CopyRowSlot[k] < 0 || SourceRowOf(rp, k) < 0 || c1 <= c0) {
      pl->CopyRowSlot[k] = -1;
      continue;
    }
    read[2 * k] = static_cast<uint32_t>(c0);
    read[2 * k + 1] = static_cast<uint32_t>(c1);
    columns += static_cast<uint64_t>(c1 - c0);
    ++n;
  }
  for (int32_t k = rp->Rows; k < tr; ++k) pl->CopyRowSlot[k] = -1;
  const bool windowed = rp->RowSource->PaintWindows && 2 * columns <= uint64_t(n) * width;
  if (windowed) {
    pl->SourceWindows = HostAllocateArray<RasterPipeline::PaintedWindow>(n ? n : 1, ctx);
    if (!pl->SourceWindows) {
      HostFreeBlock(rows, ctx);
      return 0;
    }
  }
  n = 0;
  uint64_t bytes = 0;
  for (int32_t k = 0; k < rp->Rows && k < tr; ++k) {
    if (pl->CopyRowSlot[k] < 0) continue;
    const uint32_t c0 = windowed ? read[2 * k] : 0;
    const uint32_t c1 = windowed ? read[2 * k + 1] : static_cast<uint32_t>(width);
    pl->CopyRowSlot[k] = static_cast<int32_t>(n);
    if (windowed) pl->SourceWindows[n] = {bytes, c0, c1 - c0};
    read[2 * n] = c0;  // n <= k: entries already consumed
    read[2 * n + 1] = c1;
    bytes += static_cast<uint64_t>(c1 - c0) * spp;
    rows[n++] = static_cast<uint32_t>(SourceRowOf(rp, k));
  }
  pl->SourceBlock = static_cast<uint8_t*>(HostAllocateChecked(bytes ? bytes : 1, ctx));
  int ok = pl->SourceBlock != nullptr;
  if (ok && n)
    ok = windowed ? rp->RowSource->PaintWindows(rp->RowSource->Self, rows, read, n,
                                                pl->SourceBlock, ctx)
                  : rp->RowSource->PaintRows(rp->RowSource->Self, rows, n, pl->SourceBlock, ctx);
  if (!ok) {
    HostFreeBlock(rows, ctx);
    return 0;
  }
  ok = PaintedRowFlags(rp, pl, rows, n, windowed, ctx);
  HostFreeBlock(rows, ctx);
  return ok;
}

// The plane flags of a row-source placement whose rows rows[0..n) (ascending)
// are painted in pl->SourceBlock (in windows when `windowed`): every source
// row of the tile and the needed columns (which follow each other on this
// path), through the planar readers' plane map. rows is reused.
int PaintedRowFlags(RasterPlacement* rp, RasterPipeline* pl, uint32_t* rows, uint32_t n,
                    bool windowed, ConversionContext* ctx) {
  const uint64_t width = rp->SourceWidth;
  const uint32_t spp = rp->SamplesPerPixel;
  const uint32_t planes = pl->PlaneCount;
  const int64_t r0 = rp->FirstRow > 0 ? rp->FirstRow : 0;
  const int64_t r1_all = static_cast<int64_t>(rp->FirstRow) + rp->Rows;
  const int64_t r1 = r1_all < rp->SourceHeight ? r1_all : rp->SourceHeight;
  if (pl->NeededCount == 0 || r1 <= r0) return 1;
  const int64_t c0 = static_cast<int64_t>(rp->FirstColumn) + pl->Needed[0];
  const int64_t c1 = static_cast<int64_t>(rp->FirstColumn) + pl->Needed[pl->NeededCount - 1] + 1;
  // The painted samples answer for the planes they show non-zero; the
  // source is asked about the rest only.
  const uint32_t flagged = pl->ReadRow == ReadPlanarAlphaRow ? 1u << (spp - 1) : (1u << spp) - 1;
  uint32_t nonzero =
      windowed ? 0
               : NonZeroPlanesInRows(pl->SourceBlock, n, uint64_t(spp) * width, width,
                                     static_cast<uint64_t>(c0), static_cast<uint64_t>(c1), flagged);
  for (uint32_t m = 0; windowed && m < n && nonzero != flagged; ++m) {
    const RasterPipeline::PaintedWindow& pw = pl->SourceWindows[m];
    const int64_t w0 = pw.First, w1 = w0 + pw.Columns;
    const int64_t a = w0 > c0 ? w0 : c0, b = w1 < c1 ? w1 : c1;
    if (a < b)
      nonzero |= NonZeroPlanesInRows(pl->SourceBlock + pw.At, 1, 0, pw.Columns,
                                     static_cast<uint64_t>(a - w0), static_cast<uint64_t>(b - w0),
                                     flagged & ~nonzero);
  }
  // The painted rows that hold every column c0..c1 are not asked about
  // again.
  uint32_t covered = 0;
  for (uint32_t m = 0; m < n; ++m) {
    const RasterPipeline::PaintedWindow pw =
        windowed ? pl->SourceWindows[m]
                 : RasterPipeline::PaintedWindow{0, 0, static_cast<uint32_t>(width)};
    if (pw.First <= c0 && int64_t(pw.First) + pw.Columns >= c1) rows[covered++] = rows[m];
  }
  const RasterRowSource& src = *rp->RowSource;
  const uint32_t rr0 = static_cast<uint32_t>(r0), rr1 = static_cast<uint32_t>(r1);
  const uint32_t cc0 = static_cast<uint32_t>(c0), cc1 = static_cast<uint32_t>(c1);
  uint32_t rest = 0;
  if (nonzero != flagged &&
      !(src.NonZeroPlanesSkipping
            ? src.NonZeroPlanesSkipping(src.Self, rr0, rr1, cc0, cc1, rows, covered,
                                        flagged & ~nonzero, &rest, ctx)
            : src.NonZeroPlanes(src.Self, rr0, rr1, cc0, cc1, flagged & ~nonzero, &rest, ctx)))
    return 0;
  nonzero |= rest & flagged;
  if (pl->ReadRow == ReadPlanarAlphaRow) {
    if (nonzero >> (spp - 1) & 1) pl->PlaneIndex[0] |= 0x80;
  } else {
    for (uint32_t p = 0; p < planes && p < spp && p < 8; ++p)
      if (nonzero >> p & 1) pl->PlaneIndex[p] |= 0x80;
  }
  return 1;
}

}  // namespace

int PaintRasterGeneral(RasterPlacement* rp, ConversionContext* ctx) {
  RasterPipeline* pl = rp->Pipeline;
  if (rp->RowSource) {
    if (!PaintRowSourceRows(rp, pl, ctx)) return 0;
    if (!SampleTransformedSource(rp, pl, ctx)) return 0;
    return EmitBrushSelectRecord(rp, pl, ctx);
  }
  const uint64_t tc = static_cast<uint64_t>(rp->TileColumns), tr = static_cast<uint64_t>(rp->TileRows);
  const uint64_t plane_bytes = (tc * tr + 3) & ~uint64_t(3);
  uint8_t* copy = AllocateZeroedArray<uint8_t>(plane_bytes * pl->Buffers, ctx);
  if (!copy) return 0;
  for (uint32_t b = 0; b < pl->Buffers; ++b) pl->CopyPlanes[b] = copy + b * plane_bytes;
  const bool flip_x = IsFlipX(rp->TileMode), flip_y = IsFlipY(rp->TileMode);
  const uint32_t planes = pl->PlaneCount;
  uint8_t* mask = rp->NeedsMask ? pl->CopyPlanes[planes] : nullptr;
  for (int32_t k = 0; k < rp->Rows; ++k) {
    const int64_t sr = SourceRowOf(rp, k);
    if (sr < 0) continue;
    ReadSourceRow(rp, pl, static_cast<uint32_t>(sr));
    auto store_row = [&](uint64_t j) {
      for (uint32_t i = 0; i < pl->NeededCount; ++i) {
        const uint32_t c = pl->Needed[i];
        for (uint32_t p = 0; p < planes; ++p) {
          const uint8_t v = pl->RowBuffers[p][i];
          pl->CopyPlanes[p][j * tc + c] = v;
          if (flip_x) pl->CopyPlanes[p][j * tc + tc - 1 - c] = v;
          if (v) pl->PlaneIndex[p] |= 0x80;
        }
        if (mask) {
          mask[j * tc + c] = 1;
          if (flip_x) mask[j * tc + tc - 1 - c] = 1;
        }
      }
    };
    store_row(static_cast<uint64_t>(k));
    if (flip_y) store_row(tr - 1 - static_cast<uint64_t>(k));
  }
  if (!SampleTransformedSource(rp, pl, ctx)) return 0;
  return EmitBrushSelectRecord(rp, pl, ctx);
}

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t Wrap(int64_t a, int64_t n) {
  const int64_t m = a % n;
  return m < 0 ? m + n : m;
}

// The cells of a tile record that pixels of the clip box can show, marked
// in `visible` (one bit a cell, row by row). A pixel is mapped into the tile
// as the readers map it (the row skew, the horizontal period and the rows
// its crossing shifts), then to the cell whose span holds it; the readers'
// stepping may land a pixel away from that, so the box is widened by a
// pixel and the two cells either side are marked as well.
void MarkVisibleTileCells(const RasterPlacement* rp, const RasterPipeline* pl, float cw, float ch,
                          uint64_t* visible) {
  constexpr int64_t kReach = 2;  // cells either side
  const int64_t cols = pl->RecordColumns, rows = pl->RecordRows;
  const int64_t x0 = (rp->ClipBox[0] >> 8) - 1, x1 = (rp->ClipBox[2] >> 8) + 1;
  const int64_t y0 = (rp->ClipBox[1] >> 8) - 1, y1 = (rp->ClipBox[3] >> 8) + 1;
  // The record's lattice, as EmitImagePayload writes it (16.16).
  const int64_t px = static_cast<int64_t>(pl->Width) * 65536 + pl->XFraction;
  const int64_t py = static_cast<int64_t>(pl->Rows) * 65536 + pl->YFraction;
  const int64_t skew_x = static_cast<int64_t>(rp->Shape.FarOffset) * (int64_t(1) << 18) / py;
  const int64_t skew_y = Wrap(static_cast<int64_t>(rp->Shape.SideSpan) * 4, py);
  for (int64_t y = y0; y <= y1; ++y) {
    const int64_t dy = y - pl->Y;
    for (int64_t x = x0; x <= x1; ++x) {
      const int64_t d = (x - pl->X - FloorDiv(skew_x * dy, 65536)) * 65536;
      const int64_t n = FloorDiv(d, px);
      const float u = static_cast<float>(d - n * px) / 65536.0f;
      const float v = static_cast<float>(Wrap(dy * 65536 + n * skew_y, py)) / 65536.0f;
      const int64_t k = static_cast<int64_t>(u / cw), r = static_cast<int64_t>(v / ch);
      for (int64_t i = r - kReach; i <= r + kReach; ++i) {
        const uint64_t row = static_cast<uint64_t>(Wrap(i, rows)) * static_cast<uint64_t>(cols);
        for (int64_t j = k - kReach; j <= k + kReach; ++j) {
          const uint64_t cell = row + static_cast<uint64_t>(Wrap(j, cols));
          visible[cell >> 6] |= uint64_t(1) << (cell & 63);
        }
      }
    }
  }
}

}  // namespace

namespace {

// Device to source of the stored grid, and its cell size. 0 when the brush
// transform cannot be inverted (the corners were finite: not reached).
int SamplingFrame(const RasterPlacement* rp, const RasterPipeline* pl, AffineMatrix* g, float* cw,
                  float* ch) {
  AffineMatrix inverse;
  if (!InvertMatrix(&rp->BrushTransform, &inverse)) return 0;
  MultiplyMatrix(&inverse, &rp->BrushToSource, g);
  *cw = (static_cast<float>(pl->Width) + static_cast<float>(pl->XFraction) / 65536.0f) /
        static_cast<float>(pl->RecordColumns);
  *ch = (static_cast<float>(pl->Rows) + static_cast<float>(pl->YFraction) / 65536.0f) /
        static_cast<float>(pl->RecordRows);
  return 1;
}

// The cells of an untiled grid, row by row: each cell whose centre falls in
// the source, visit(cell, i, j) with the source pixel (i, j) under it, from
// the first such cell of the row up to the first after it that falls
// outside; then done(row, cells before the first, cells visited).
template <class Visit, class Done>
void WalkUntiledCells(const RasterPlacement* rp, const RasterPipeline* pl, const AffineMatrix& g,
                      float cw, float ch, Visit visit, Done done) {
  const uint32_t cols = pl->RecordColumns, rows = pl->RecordRows;
  const int64_t tc = rp->TileColumns, tr = rp->TileRows;
  for (uint32_t r = 0; r < rows; ++r) {
    const float yc = static_cast<float>(pl->Y) + ch / 2.0f + static_cast<float>(r) * ch;
    const float xs = static_cast<float>(pl->X);
    uint32_t leading = 0, inside = 0;
    for (uint32_t k = 0; k < cols; ++k) {
      const float xc = xs + cw / 2.0f + static_cast<float>(k) * cw;
      const float s = g.m11 * xc + g.m21 * yc + g.dx;
      const float t = g.m12 * xc + g.m22 * yc + g.dy;
      const int64_t i = static_cast<int64_t>(TruncToInt32(s + 1.0f)) - 1;
      const int64_t j = static_cast<int64_t>(TruncToInt32(t + 1.0f)) - 1;
      const bool in = i >= 0 && i < tc && j >= 0 && j < tr;
      if (!in) {
        if (inside) break;
        ++leading;
        continue;
      }
      visit(static_cast<uint64_t>(r) * cols + k, i, j);
      ++inside;
    }
    done(r, leading, inside);
  }
}

}  // namespace

void MarkSampledRows(const RasterPlacement* rp, RasterPipeline* pl, uint32_t* windows) {
  AffineMatrix g;
  float cw, ch;
  if (!SamplingFrame(rp, pl, &g, &cw, &ch)) return;
  WalkUntiledCells(
      rp, pl, g, cw, ch,
      [&](uint64_t, int64_t i, int64_t j) {
        pl->CopyRowSlot[j] = 0;
        const uint32_t c = static_cast<uint32_t>(i);
        uint32_t* w = windows + 2 * j;
        if (c < w[0]) w[0] = c;
        if (c + 1 > w[1]) w[1] = c + 1;
      },
      [](uint32_t, uint32_t, uint32_t) {});
}

int SampleTransformedSource(RasterPlacement* rp, RasterPipeline* pl, ConversionContext* ctx) {
  AffineMatrix g;
  float cw, ch;
  if (!SamplingFrame(rp, pl, &g, &cw, &ch)) return 1;
  const uint32_t cols = pl->RecordColumns, rows = pl->RecordRows;
  const int64_t tc = rp->TileColumns, tr = rp->TileRows;
  const uint32_t buffers = pl->Buffers;
  const bool tiled = pl->Tiled != 0;
  const float skew = static_cast<float>(rp->Shape.FarOffset) / 16384.0f / static_cast<float>(rows);
  // Cell (r, k) of a tile: the copy's pixel under its centre, the tile
  // repeated every TileColumns x TileRows source pixels.
  auto sample_tile_cell = [&](uint32_t r, uint32_t k) {
    const float yc = static_cast<float>(pl->Y) + ch / 2.0f + static_cast<float>(r) * ch;
    const float xs = static_cast<float>(pl->X) + static_cast<float>(r) * skew;
    const float xc = xs + cw / 2.0f + static_cast<float>(k) * cw;
    const float s = g.m11 * xc + g.m21 * yc + g.dx;
    const float t = g.m12 * xc + g.m22 * yc + g.dy;
    const uint64_t cell = static_cast<uint64_t>(r) * cols + k;
    int64_t i = TruncToInt32(s < 0.0f ? s + static_cast<float>(tc) : s);
    int64_t j = TruncToInt32(t < 0.0f ? t + static_cast<float>(tr) : t);
    i %= tc;
    if (i < 0) i += tc;
    j %= tr;
    if (j < 0) j += tr;
    for (uint32_t b = 0; b < buffers; ++b)
      pl->PayloadPlanes[b][cell] = pl->CopyPlanes[b][static_cast<uint64_t>(j * tc + i)];
  };
  // A tile with more cells than the clip box has pixels: only the cells
  // the box can show are sampled (the rest stay clear), so the work follows
  // what is drawn rather than the tile's size. An empty box shows none.
  if (tiled) {
    const int64_t w = (static_cast<int64_t>(rp->ClipBox[2]) >> 8) - (rp->ClipBox[0] >> 8) + 1;
    const int64_t h = (static_cast<int64_t>(rp->ClipBox[3]) >> 8) - (rp->ClipBox[1] >> 8) + 1;
    const uint64_t cells = static_cast<uint64_t>(cols) * rows;
    if (w <= 0 || h <= 0) return 1;
    if (static_cast<uint64_t>(w + 2) * static_cast<uint64_t>(h + 2) < cells) {
      auto* visible = static_cast<uint64_t*>(HostAllocateZeroed(((cells + 63) >> 6) * 8, ctx));
      if (!visible) return 0;
      MarkVisibleTileCells(rp, pl, cw, ch, visible);
      for (uint64_t word = 0; word < (cells + 63) >> 6; ++word)
        for (uint64_t bits = visible[word]; bits; bits &= bits - 1) {
          const uint64_t cell = (word << 6) + static_cast<uint64_t>(std::countr_zero(bits));
          sample_tile_cell(static_cast<uint32_t>(cell / cols), static_cast<uint32_t>(cell % cols));
        }
      HostFreeBlock(visible, ctx);
      return 1;
    }
  }
  if (tiled) {
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t k = 0; k < cols; ++k) sample_tile_cell(r, k);
    return 1;
  }
  const int32_t* slot = pl->CopyRowSlot;  // null: copy row j is tile row j
  WalkUntiledCells(
      rp, pl, g, cw, ch,
      [&](uint64_t cell, int64_t i, int64_t j) {
        if (pl->SourceBlock) {
          // A row source: the cell's samples straight from its painted row,
          // as the planar readers map the planes (the mask: inside the source).
          // Its row's painted window holds every column the cells read.
          ++t_pixels_read;
          const uint64_t width = rp->SourceWidth, spp = rp->SamplesPerPixel;
          const int64_t column = static_cast<int64_t>(rp->FirstColumn) + i;
          const bool inside = slot[j] >= 0 && column >= 0 && column < static_cast<int64_t>(width);
          RasterPipeline::PaintedWindow pw = {0, 0, 0};
          if (inside)
            pw = pl->SourceWindows ? pl->SourceWindows[slot[j]]
                                   : RasterPipeline::PaintedWindow{
                                         static_cast<uint64_t>(slot[j]) * spp * width, 0,
                                         static_cast<uint32_t>(width)};
          const uint8_t* row = pl->SourceBlock + pw.At;
          const uint64_t w0 = pw.First, span = pw.Columns;
          const bool alpha = pl->ReadRow == ReadPlanarAlphaRow;
          for (uint32_t b = 0; b < buffers; ++b) {
            uint8_t v = 0;
            if (b == pl->PlaneCount) {
              v = inside;
            } else if (inside && (alpha ? b == 0 : b < spp)) {
              v = row[(alpha ? spp - 1 : b) * span + static_cast<uint64_t>(column) - w0];
            }
            pl->PayloadPlanes[b][cell] = v;
          }
          return;
        }
        const uint64_t at = static_cast<uint64_t>((slot ? slot[j] : j) * tc + i);
        for (uint32_t b = 0; b < buffers; ++b) pl->PayloadPlanes[b][cell] = pl->CopyPlanes[b][at];
      },
      [&](uint32_t r, uint32_t leading, uint32_t inside) {
        const uint16_t first = static_cast<uint16_t>(leading), count = static_cast<uint16_t>(inside);
        std::memcpy(reinterpret_cast<uint8_t*>(pl->RowFirstColumn) + 2 * r, &first, 2);
        std::memcpy(reinterpret_cast<uint8_t*>(pl->RowColumnCount) + 2 * r, &count, 2);
      });
  return 1;
}

uint64_t RasterPixelsRead() { return t_pixels_read; }
