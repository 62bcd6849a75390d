// The four shape dispatchers: clip a shape's rows to the target, allocate a
// group's planes on first use, build the ShapeJob, choose the class and call
// the one painter the table gives for (shape, paint, kind, class). Shape
// payloads are checked whole before anything is drawn, so what a record
// draws never depends on the band it is drawn into. Also the brush view and
// the two brush cursors.
#include "displaylist/displaylist.h"
#include "offscreen/internal.h"

using namespace offscreen_internal;

bool ChoosePainterClass(const RasterTarget& t, PainterClass* cls) {
  if (!t.AlphaPlane) {
    *cls = CLASS_PLAIN;
    return true;
  }
  if (t.ColorAlpha == 0) return false;
  *cls = t.ReplaceFlag ? CLASS_REPLACE : t.ColorAlpha >= 255 ? CLASS_OPAQUE : CLASS_BLEND;
  return true;
}

namespace {

// Rows y0 .. y0 + rows - 1 against the target's band: the target row of the
// first row inside it, the rows above it that are skipped and the rows
// inside (0 or less when none are).
struct BandClip {
  uint32_t first;
  int64_t skipped, count;
};
BandClip ClipToBand(int64_t y0, int64_t rows, const RasterTarget& t) {
  const int64_t d = y0 - t.BandTop;
  BandClip c{d < 1 ? 0 : static_cast<uint32_t>(d), d < 1 ? -d : 0, int64_t(t.BandRows) - d};
  if (rows < c.count) c.count = rows;
  c.count -= c.skipped;
  return c;
}

// Step 1 of every dispatcher: the shape's rows inside the target.
bool ClipRows(int64_t y0, int64_t rows, const RasterTarget& t, ShapeJob* job) {
  const BandClip c = ClipToBand(y0, rows, t);
  if (c.count <= 0 || t.RowWidth == 0) return false;
  job->FirstBandRow = c.first;
  job->RowOffset = t.RowPitch * c.first;
  job->RowsSkipped = static_cast<uint32_t>(c.skipped);
  job->RowCount = static_cast<uint32_t>(c.count);
  job->XOffset = -t.BandX;
  return true;
}

bool IsImagePaint(uint32_t paint) { return paint == DL_IMAGE_BRUSH || paint == DL_IMAGE_BRUSH_ALPHA; }

void PaintJob(ShapeKind shape, uint32_t paint, const ShapeJob& job, RasterTarget* t) {
  PainterClass cls;
  if (!ChoosePainterClass(*t, &cls)) return;
  if (t->GroupBlock) {
    int32_t left, right;
    if (!ShapeColumnBounds(shape, job, *t, &left, &right)) return;
    MarkGroupDirty(t, int32_t(job.FirstBandRow), int32_t(job.FirstBandRow + job.RowCount - 1), left,
                   right);
  }
  if (paint == DL_COLOR) {
    SpanPainter f = FindPainter(shape, PAINT_SOLID, 0, cls);
    if (f) f(PainterCall{&job, t, nullptr, nullptr, 0});
    return;
  }
  const BrushView& v = t->BrushInfo;
  if (!t->Brush || !v.Ok) return;
  SpanPainter f = FindPainter(shape, static_cast<PaintSlot>(paint - DL_COLOR), v.Kind, cls);
  if (!f) return;
  ImageBrushCursor image{};
  TileBrushCursor tile{};
  PainterCall call{&job, t, nullptr, nullptr, 0};
  if (IsImagePaint(paint)) {
    if (!PrepareImageBrushCursor(&image, v, *t)) return;
    call.Image = &image;
  } else {
    if (!PrepareTileBrushCursor(&tile, v, *t)) return;
    call.Tile = &tile;
  }
  if (cls != CLASS_PLAIN) {
    f(call);
    return;
  }
  for (uint32_t p = 0; p < t->PlaneCount; ++p) {
    call.Plane = p;
    f(call);
  }
}

}  // namespace

void DispatchFillRect(uint32_t paint, const uint8_t* payload, uint32_t size, RasterTarget* t) {
  if (size < 8) return;
  ShapeJob job{};
  if (!ClipRows(LoadI16(payload), LoadI16(payload + 2), *t, &job)) return;
  if (!AllocateGroupPlanes(t)) return;
  job.Shape = payload;
  PaintJob(SHAPE_RECT, paint, job, t);
}

void DispatchFillSpans(uint32_t paint, const uint8_t* payload, uint32_t size, RasterTarget* t) {
  if (size >= 4 && LoadU16(payload + 2) == 0) {  // {0, 0} prefix
    payload += 4;
    size -= 4;
  }
  if (size < 4) return;
  const uint32_t rows = LoadU16(payload + 2);
  if (uint64_t(rows) * 4 > size - 4) return;  // spans past the record
  ShapeJob job{};
  if (!ClipRows(LoadI16(payload), rows, *t, &job)) return;
  if (!AllocateGroupPlanes(t)) return;
  job.Shape = payload + 4 + 4 * size_t(job.RowsSkipped);
  PaintJob(SHAPE_SPAN, paint, job, t);
}

void DispatchFillSpanList(uint32_t paint, const uint8_t* payload, uint32_t size, RasterTarget* t) {
  if (size < 4) return;
  const uint32_t rows = LoadU16(payload + 2);
  // The bands must cover the region's rows inside the record.
  {
    uint64_t at = 4, covered = 0;
    while (covered < rows) {
      if (size - at < 4) return;
      const uint64_t n = LoadU16(payload + at), k = LoadU16(payload + at + 2);
      at += 4;
      if (n * k * 4 > size - at) return;
      at += n * k * 4;
      covered += k;
    }
  }
  ShapeJob job{};
  if (!ClipRows(LoadI16(payload), rows, *t, &job)) return;
  if (!AllocateGroupPlanes(t)) return;
  const uint8_t* p = payload + 4;
  uint32_t n = LoadU16(p), m = LoadU16(p + 2);
  p += 4;
  uint32_t skip = job.RowsSkipped;
  while (skip > 0) {
    if (skip < m) {
      m -= skip;
      p += size_t(skip) * n * 4;
      break;
    }
    p += size_t(m) * n * 4;
    skip -= m;
    n = LoadU16(p);
    m = LoadU16(p + 2);
    p += 4;
  }
  job.SpanList = SpanListCursor{static_cast<uint16_t>(n), static_cast<uint16_t>(m), p};
  job.Shape = p;
  PaintJob(SHAPE_SPAN_LIST, paint, job, t);
}

void DispatchFillBitmap(uint32_t paint, const uint8_t* payload, uint32_t size, RasterTarget* t) {
  if (size < 8) return;
  const int32_t rows = LoadI16(payload + 2), width = LoadI16(payload + 6);
  const int32_t words = width > 0 ? (width + 31) / 32 : 0;
  if (rows > 0 && uint64_t(rows) * uint64_t(words) * 4 > size - 8) return;  // rows past the record
  ShapeJob job{};
  if (!ClipRows(LoadI16(payload), rows, *t, &job)) return;
  if (!AllocateGroupPlanes(t)) return;
  if (words <= 0) return;
  job.WordsPerRow = static_cast<uint32_t>(words);
  job.XOffset = LoadI16(payload + 4) - t->BandX;
  job.Shape = payload + 8 + size_t(job.RowsSkipped) * job.WordsPerRow * 4;
  PaintJob(SHAPE_BITMAP, paint, job, t);
}

// ---------------------------------------------------------------------------
// Brushes.

BrushView ReadBrushView(uint32_t paint, const uint8_t* payload, uint32_t size,
                        uint32_t target_planes) {
  BrushView v{};
  if (!payload || size < 9) return v;
  v.HeadY = LoadI16(payload);
  v.HeadRows = LoadI16(payload + 2);
  v.HeadX = LoadI16(payload + 4);
  v.HeadWidth = static_cast<int32_t>(LoadU16(payload + 6));
  const uint32_t planes = payload[8];
  const bool alpha_paint = paint == DL_IMAGE_BRUSH_ALPHA || paint == DL_TILE_BRUSH_ALPHA;
  if (planes < 1 || planes > kMaxTargetPlanes) return v;
  if (alpha_paint && planes != target_planes + 1) return v;
  if (size < 9 + planes) return v;
  v.PlaneCount = planes;
  for (uint32_t i = 0; i < planes; ++i) {
    v.PlaneIndex[i] = payload[9 + i] & 0x7F;
    if (v.PlaneIndex[i] >= planes) return v;
  }
  const uint64_t image_at = 8 + ((planes + 4) & ~3u);
  ByteReader r(payload, size);
  if (!r.Skip(image_at)) return v;
  v.Image = r.p;
  v.Kind = r.U16LE();
  r.U16LE();
  v.FractionX = r.U16LE();
  v.FractionY = r.U16LE();
  const bool tile = paint == DL_TILE_BRUSH || paint == DL_TILE_BRUSH_ALPHA;
  if (tile ? v.Kind > BRUSH_SKEWED_MASKED : (v.Kind != BRUSH_PLAIN && v.Kind != BRUSH_ROWS)) return v;
  if (v.Kind == BRUSH_SKEWED || v.Kind == BRUSH_SKEWED_MASKED) {
    uint32_t values[3];
    for (uint32_t& value : values) {
      uint32_t high = r.U16LE();
      value = high << 16 | r.U16LE();
    }
    v.SkewX = static_cast<int32_t>(values[0]);
    v.SkewY = static_cast<int32_t>(values[1]);
    v.SkewYSource = static_cast<int32_t>(values[2]);
  }
  v.SourceColumns = r.U16LE();
  v.SourceRows = r.U16LE();
  if (!r.ok || v.SourceColumns == 0 || v.SourceRows == 0) return v;
  const uint64_t sc = v.SourceColumns, sr = v.SourceRows;
  v.ColumnRepeats = r.Take(2 * sc);
  v.RowRepeats = r.Take(2 * sr);
  if (v.Kind == BRUSH_ROWS) {
    v.RowFirstColumn = r.Take(2 * sr);
    v.RowColumnCount = r.Take(2 * sr);
  }
  if (v.Kind == BRUSH_MASKED || v.Kind == BRUSH_SKEWED_MASKED) v.MaskPlane = r.Take(sc * sr);
  v.PlanesStart = r.Take(planes * sc * sr);
  if (!r.ok) return v;
  uint64_t column_sum = 0, row_sum = 0;
  for (uint64_t i = 0; i < sc; ++i) {
    uint32_t c = LoadU16(v.ColumnRepeats + 2 * i);
    if (c == 0) return v;
    column_sum += c;
  }
  for (uint64_t i = 0; i < sr; ++i) {
    uint32_t c = LoadU16(v.RowRepeats + 2 * i);
    if (c == 0) return v;
    row_sum += c;
  }
  if (tile) {
    if (column_sum != uint64_t(v.HeadWidth) || v.HeadRows < 1 || row_sum != uint64_t(v.HeadRows))
      return v;
  } else if (int64_t(row_sum) < v.HeadRows) {
    return v;
  }
  v.Ok = 1;
  return v;
}

void ClipBrushRowsToBand(ImageBrushCursor* c, const RasterTarget& t) {
  const BandClip clip = ClipToBand(c->View->HeadY, c->View->HeadRows, t);
  c->RowsAbove = clip.first;
  c->TargetRowOffset = t.RowPitch * clip.first;
  c->RowsLeft = clip.count > 0 ? static_cast<uint32_t>(clip.count) : 0;
  c->RowsToSkip = clip.count > 0 ? static_cast<uint32_t>(clip.skipped) : 0;
  c->OriginX -= t.BandX;
}

int PrepareImageBrushCursor(ImageBrushCursor* c, const BrushView& v, const RasterTarget& t) {
  c->Ready = 0;
  if (!v.Ok) return 0;
  c->View = &v;
  c->OriginX = 0;
  ClipBrushRowsToBand(c, t);
  if (c->RowsLeft == 0) return 0;
  c->Width = static_cast<uint32_t>(v.HeadWidth);
  c->OriginX += v.HeadX;
  c->OriginY = static_cast<int32_t>(c->RowsAbove) + t.BandTop;
  c->Image = v.Image;
  uint32_t s = c->RowsToSkip, row = 0;
  uint32_t count = LoadU16(v.RowRepeats);
  while (s >= count && row + 1 < v.SourceRows) {
    s -= count;
    ++row;
    count = LoadU16(v.RowRepeats + 2 * row);
  }
  c->RepeatLeft = count - s;
  c->NextRowRepeat = v.RowRepeats + 2 * (row + 1);
  const size_t plane = size_t(v.SourceColumns) * v.SourceRows;
  const size_t advance = size_t(row) * v.SourceColumns;
  for (uint32_t i = 0; i < kMaxTargetPlanes; ++i) {
    if (i >= v.PlaneCount && i >= t.PlaneCount) break;
    const uint32_t index = v.PlaneIndex[i < v.PlaneCount ? i : 0];
    c->PlaneRows[i] = v.PlanesStart + index * plane + advance;
  }
  c->Ready = 1;
  return 1;
}

int PrepareTileBrushCursor(TileBrushCursor* c, const BrushView& v, const RasterTarget& t) {
  c->Ready = 0;
  if (!v.Ok) return 0;
  c->View = &v;
  c->Image = v.Image;
  c->OriginX = v.HeadX;
  c->OriginY = v.HeadY;
  c->TileWidth = v.HeadWidth;
  c->TileRows = v.HeadRows;
  const size_t plane = size_t(v.SourceColumns) * v.SourceRows;
  for (uint32_t i = 0; i < kMaxTargetPlanes; ++i) {
    if (i >= v.PlaneCount && i >= t.PlaneCount) break;
    c->PlaneRows[i] = v.PlanesStart + v.PlaneIndex[i < v.PlaneCount ? i : 0] * plane;
  }
  c->Ready = 1;
  return 1;
}
