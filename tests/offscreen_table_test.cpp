// The painter table and the brush view's checks.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "displaylist/displaylist.h"
#include "offscreen/offscreen.h"

namespace {

TEST(OffscreenPainterTable, NamesEveryListedPainterOnceAndBuildsTheFamiliesThatExist) {
  const char* shapes[] = {"Rect", "Span", "SpanList", "Bitmap"};
  const char* classes[] = {"Plane", "Blend", "Opaque", "Replace"};
  std::set<std::string> names;
  int built = 0;
  for (const PainterEntry& e : kPainterTable) {
    const std::string name = e.Name;
    EXPECT_TRUE(names.insert(name).second) << name;
    // The name spells the key.
    const std::string shape = shapes[e.Shape], cls = classes[e.Class];
    EXPECT_EQ(name.rfind("Fill" + shape, 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - cls.size()), cls) << name;
    if (e.Shape == SHAPE_SPAN) {
      EXPECT_NE(name.rfind("FillSpanList", 0), 0u) << name;
    }
    EXPECT_EQ(FindPainterEntry(e.Shape, e.Paint, e.Kind, e.Class), &e) << name;
    EXPECT_NE(e.Function, nullptr) << name;
    // The alpha brushes have no CLASS_PLAIN member.
    if (e.Paint == PAINT_IMAGE_ALPHA || e.Paint == PAINT_TILE_ALPHA) {
      EXPECT_NE(e.Class, CLASS_PLAIN) << name;
    }
    built += e.Function != nullptr;
  }
  EXPECT_EQ(names.size(), 162u);
  EXPECT_EQ(built, 12 + 26 + 52 + 72);
  EXPECT_TRUE(names.count("FillSpanListImageRowsBlend"));
  EXPECT_TRUE(names.count("FillRectTileAlphaMaskedReplace"));
  EXPECT_TRUE(names.count("FillRectTileSkewedMaskedPlane"));
  // Unlisted pairs: no solid mask painter, no image kind 1, no span Plane painter.
  EXPECT_EQ(FindPainterEntry(SHAPE_RECT, PAINT_SOLID, 0, CLASS_PLAIN), nullptr);
  EXPECT_EQ(FindPainterEntry(SHAPE_RECT, PAINT_IMAGE, BRUSH_MASKED, CLASS_BLEND), nullptr);
  EXPECT_EQ(FindPainterEntry(SHAPE_SPAN, PAINT_TILE, BRUSH_PLAIN, CLASS_PLAIN), nullptr);
}

// A brush payload: head, plane list, BrushImage of `kind`, sc x sr source.
struct BrushBytes {
  std::vector<uint8_t> b;
  void U16(uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  }
};

std::vector<uint8_t> MakeBrush(uint32_t planes, uint32_t kind, uint32_t sc, uint32_t sr,
                               int16_t head_rows, uint16_t head_width,
                               std::vector<uint16_t> cols, std::vector<uint16_t> rows) {
  BrushBytes w;
  w.U16(0);
  w.U16(uint16_t(head_rows));
  w.U16(0);
  w.U16(head_width);
  w.b.push_back(uint8_t(planes));
  for (uint32_t i = 0; i < planes; ++i) w.b.push_back(uint8_t(i));
  while (w.b.size() < 8 + ((planes + 4) & ~3u)) w.b.push_back(0);
  w.U16(kind);
  w.U16(0);
  w.U16(0);
  w.U16(0);
  if (kind == 2 || kind == 3)
    for (int i = 0; i < 6; ++i) w.U16(0);
  w.U16(sc);
  w.U16(sr);
  for (uint16_t c : cols) w.U16(c);
  for (uint16_t r : rows) w.U16(r);
  if (kind == 4)
    for (uint32_t i = 0; i < sr; ++i) w.U16(0);
  if (kind == 4)
    for (uint32_t i = 0; i < sr; ++i) w.U16(sc);
  if (kind == 1 || kind == 3) w.b.insert(w.b.end(), sc * sr, 1);
  w.b.insert(w.b.end(), size_t(planes) * sc * sr, 7);
  return w.b;
}

TEST(OffscreenBrushView, RefusesHostilePayloads) {
  struct Case {
    uint32_t paint;
    std::vector<uint8_t> payload;
    int ok;
    const char* why;
  };
  auto image = [](uint32_t kind) { return MakeBrush(1, kind, 2, 2, 3, 4, {2, 2}, {1, 2}); };
  auto tile = [](uint32_t kind) { return MakeBrush(1, kind, 2, 2, 3, 4, {2, 2}, {1, 2}); };
  std::vector<Case> cases = {
      {DL_IMAGE_BRUSH, image(0), 1, "a plain image"},
      {DL_IMAGE_BRUSH, image(4), 1, "an image of row runs"},
      {DL_TILE_BRUSH, tile(0), 1, "a plain tile"},
      {DL_TILE_BRUSH, tile(3), 1, "a sheared tile with a mask"},
      {DL_IMAGE_BRUSH, image(1), 0, "kind 1 is not an image kind"},
      {DL_TILE_BRUSH, tile(4), 0, "kind 4 is not a tile kind"},
      {DL_IMAGE_BRUSH, MakeBrush(9, 0, 1, 1, 1, 1, {1}, {1}), 0, "nine planes"},
      {DL_IMAGE_BRUSH, MakeBrush(1, 0, 0, 1, 1, 1, {}, {1}), 0, "no source columns"},
      {DL_IMAGE_BRUSH, MakeBrush(1, 0, 2, 2, 3, 4, {2, 0}, {1, 2}), 0, "a zero column count"},
      {DL_IMAGE_BRUSH, MakeBrush(1, 0, 2, 2, 4, 4, {2, 2}, {1, 2}), 0, "rows below the head's"},
      {DL_TILE_BRUSH, MakeBrush(1, 0, 2, 2, 3, 5, {2, 2}, {1, 2}), 0, "tile columns off the head"},
      {DL_IMAGE_BRUSH_ALPHA, MakeBrush(3, 0, 2, 2, 3, 4, {2, 2}, {1, 2}), 0,
       "alpha brush of 3 planes on 3 colour planes"},
      {DL_IMAGE_BRUSH_ALPHA, MakeBrush(4, 0, 2, 2, 3, 4, {2, 2}, {1, 2}), 1, "3 colours + alpha"},
      {DL_IMAGE_BRUSH_ALPHA, MakeBrush(5, 0, 2, 2, 3, 4, {2, 2}, {1, 2}), 0,
       "alpha brush of 5 planes: a colour plane read as alpha"},
      {DL_TILE_BRUSH_ALPHA, MakeBrush(2, 0, 2, 2, 3, 5, {2, 3}, {1, 2}), 0,
       "tile alpha brush of 2 planes: no alpha slot"},
      {DL_TILE_BRUSH_ALPHA, MakeBrush(4, 0, 2, 2, 3, 5, {2, 3}, {1, 2}), 1, "tile: 3 colours + alpha"},
  };
  std::vector<uint8_t> short_planes = image(0);
  short_planes.pop_back();
  cases.push_back({DL_IMAGE_BRUSH, short_planes, 0, "planes past the payload"});
  std::vector<uint8_t> bad_index = image(0);
  bad_index[9] = 0x81;  // bit 7 ignored, index 1 of one plane
  cases.push_back({DL_IMAGE_BRUSH, bad_index, 0, "plane index past the list"});
  for (const Case& c : cases) {
    BrushView v = ReadBrushView(c.paint, c.payload.data(), uint32_t(c.payload.size()), 3);
    EXPECT_EQ(v.Ok, c.ok) << c.why;
  }
}

TEST(OffscreenBrushView, ImageCursorSkipsRowsAboveTheTarget) {
  // Starts 3 rows above the band, row counts 2 and 4: one source row skipped,
  // 3 repeats left.
  std::vector<uint8_t> p = MakeBrush(1, 0, 1, 2, 6, 1, {1}, {2, 4});
  p[0] = uint8_t(-3);
  p[1] = 0xFF;
  BrushView v = ReadBrushView(DL_IMAGE_BRUSH, p.data(), uint32_t(p.size()), 3);
  ASSERT_EQ(v.Ok, 1);
  RasterTarget t{};
  t.PlaneCount = 3;
  t.BandRows = 10;
  t.RowPitch = 16;
  t.RowWidth = 4;
  ImageBrushCursor c{};
  ASSERT_EQ(PrepareImageBrushCursor(&c, v, t), 1);
  EXPECT_EQ(c.RepeatLeft, 3u);
  EXPECT_EQ(c.RowsLeft, 3u);
  EXPECT_EQ(c.PlaneRows[0], v.PlanesStart + 1);
  EXPECT_EQ(c.PlaneRows[2], v.PlanesStart + 1) << "one plane feeds all three";
}

}  // namespace
