// The display-list interpreter: walks the records of every block in order,
// keeps the current paint and hands shapes to their dispatchers and groups to
// RenderGroup. Records are untrusted: a header whose length is below 8, not a
// multiple of 4 or past its block ends the block (nothing after it can be
// framed); a payload shorter than its opcode needs is skipped.
#include "displaylist/displaylist.h"
#include "offscreen/internal.h"

using namespace offscreen_internal;

namespace {

// Fewest payload bytes each opcode is read with.
uint32_t MinimumPayload(uint32_t opcode) {
  switch (opcode) {
    case DL_COLOR: return 2;
    case DL_IMAGE_BRUSH:
    case DL_TILE_BRUSH:
    case DL_IMAGE_BRUSH_ALPHA:
    case DL_TILE_BRUSH_ALPHA: return 9;  // head and plane count
    case DL_FILL_BITMAP:
    case DL_RECTANGLE: return 8;
    case DL_SPAN_LIST:
    case DL_ROW_SPANS:
    case DL_POLYGONS: return 4;
    case DL_END_GROUP_OPACITY: return 2;
    default: return 0;
  }
}

// Record 10: code mod 10 values, then an alpha when the code is 100 or more.
// A code of 9 values names more planes than a raster has, and values past the
// payload cannot be read: such a record is ignored whole (false), the current
// paint included.
bool SetColor(const uint8_t* payload, uint32_t size, RasterTarget* t) {
  const uint32_t code = LoadU16(payload);
  const uint32_t n = code % 10;
  const bool has_alpha = code >= 100;
  if (n > kMaxTargetPlanes || size < 2 + 2 * n + (has_alpha ? 2 : 0)) return false;
  for (uint32_t i = 0; i < n; ++i) t->ColorValues[i] = static_cast<uint16_t>(LoadU16(payload + 2 + 2 * i));
  t->ColorAlpha = has_alpha ? static_cast<uint16_t>(payload[2 + 2 * n]) : 255;
  return true;
}

// The header at the cursor, when it frames a record inside the block.
bool FrameRecord(const RasterTarget& t, uint32_t* opcode, uint32_t* length) {
  if (t.BytesLeft < 8) return false;
  *opcode = LoadU32(t.RecordCursor);
  *length = LoadU32(t.RecordCursor + 4);
  return *length >= 8 && *length % 4 == 0 && *length <= t.BytesLeft;
}

}  // namespace

int RunDisplayList(RasterTarget* t) {
  uint32_t paint = DL_COLOR;
  for (;;) {
    uint32_t opcode, length;
    while (t->BytesLeft > 0) {
      if (!FrameRecord(*t, &opcode, &length)) {
        t->BytesLeft = 0;
        break;
      }
      const uint8_t* payload = t->RecordCursor + 8;
      const uint32_t size = length - 8;
      if (size >= MinimumPayload(opcode)) {
        switch (opcode) {
          case DL_COLOR:
            if (SetColor(payload, size, t)) paint = DL_COLOR;
            break;
          case DL_IMAGE_BRUSH:
          case DL_TILE_BRUSH:
          case DL_IMAGE_BRUSH_ALPHA:
          case DL_TILE_BRUSH_ALPHA:
            paint = opcode;
            t->Brush = payload;
            t->BrushInfo = ReadBrushView(opcode, payload, size, t->PlaneCount);
            break;
          case DL_FILL_BITMAP: DispatchFillBitmap(paint, payload, size, t); break;
          case DL_SPAN_LIST: DispatchFillSpanList(paint, payload, size, t); break;
          case DL_ROW_SPANS: DispatchFillSpans(paint, payload, size, t); break;
          case DL_RECTANGLE: DispatchFillRect(paint, payload, size, t); break;
          case DL_POLYGONS: FillPolygonBlocks(paint, payload, size, t); break;
          case DL_BEGIN_GROUP:
          case DL_BEGIN_REPLACE_GROUP:
            if (t->GroupDepth >= kMaxGroupDepth) {
              t->UncountedGroups++;  // drawn into this group; its end record is consumed here
              break;
            }
            if (!RenderGroup(opcode == DL_BEGIN_REPLACE_GROUP, t)) return t->Parent ? 0 : 1;
            // The cursor is on the group's end record, framed by the group's run.
            length = LoadU32(t->RecordCursor + 4);
            break;
          case DL_END_GROUP_OPACITY:
          case DL_END_GROUP_IMAGE_MASK:
          case DL_END_GROUP_TILE_MASK:
            if (t->UncountedGroups > 0) {
              t->UncountedGroups--;
              break;
            }
            if (t->Parent) return 1;
            break;  // outside any group: ignored
          default: break;
        }
      }
      t->BytesLeft -= length;
      t->RecordCursor += length;
    }
    if (!t->BlockCursor || !t->BlockCursor->Data) return t->Parent ? 0 : 1;
    t->RecordCursor = t->BlockCursor->Data;
    t->BytesLeft = static_cast<int64_t>(t->BlockCursor->Length);
    t->BlockCursor++;
  }
}
