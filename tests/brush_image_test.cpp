// Brush elements and image brushes through the exports: SolidColorBrush as a
// property element and through a resource, the keyword and number rules of
// the brush attributes, the ImageBrush with its loaders (plain and
// ColorConvertedBitmap), the brush Transform as attribute and as property
// element, the colour set-up by pixel format with CCB and embedded profiles,
// image masks, bad images, and an allocation-failure sweep with the ledger.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "brush/brush.h"
#include "displaylist/displaylist.h"
#include "output_profile.h"
#include "paint_support.h"

using namespace painttest;

namespace {

// A decoded image block as the host's image loader hands it over.
std::vector<uint8_t> ImageBlock(uint32_t w, uint32_t h, uint8_t format,
                                const std::vector<uint8_t>& pixels, uint16_t dpi = 96) {
  // Every header byte not written below stays zero. The block holds no profile until AppendProfile
  // sets its flag, offset and length.
  std::vector<uint8_t> b(kImageHeaderBytes, 0);
  // Width, height and dpi are stored low byte first, so 300 (0x012C) becomes 2C 01. A value above
  // 65535 would lose its upper bits without notice.
  auto put16 = [&](size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
  };
  put16(8, w);
  put16(10, h);
  put16(12, dpi);
  put16(14, dpi);
  // The format is not checked against the pixels, so the caller must pass w * h * channels bytes.
  // A 4 x 4 image in format 1 takes 48 bytes, in format 2 it takes 64.
  b[17] = format;
  // Marks the image as drawable. BadImagesFailTheElementOrDrawNothing clears this byte again and
  // expects the page to fail.
  b[20] = 1;
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// Puts a profile behind the pixels and makes the header point to it. A test can pass another flag
// or shift the stored offset, so that the header disagrees with what the block holds, while the
// profile bytes themselves are still appended.
void AppendProfile(std::vector<uint8_t>* block, const std::vector<uint8_t>& profile,
                   uint8_t flag = 2, int64_t offset_shift = 0) {
  while (block->size() % 4) block->push_back(0);
  // Taken after the padding and before the insert, so the block's size is the place where the
  // profile will start. The sum is done in signed 64 bits because the shift may be negative: with
  // -60 on a 4 x 4 CMYK image the offset lands 60 bytes before the end of the padded block, inside
  // the 64 bytes of pixels.
  const uint32_t at = static_cast<uint32_t>(static_cast<int64_t>(block->size()) + offset_shift);
  (*block)[23] = flag;
  // Offset and length are written high byte first, unlike the 16-bit fields of ImageBlock. An
  // offset of 0x140 is stored as 00 00 01 40.
  for (int i = 0; i < 4; ++i) {
    (*block)[24 + i] = uint8_t(at >> (24 - 8 * i));
    (*block)[28 + i] = uint8_t(uint32_t(profile.size()) >> (24 - 8 * i));
  }
  block->insert(block->end(), profile.begin(), profile.end());
}

std::vector<uint8_t> CmykProfile() { return iccprofiles::InkProfile(4, cmsSigCmykData); }

using BrushPage = PageResult;

// Runs a page with the setup ahead of the colour mode, since most tests here prepare the host and
// keep the default mode. Mode 0 gives three colour planes and mode 1 gives one, as
// PixelFormatsOnGrayAndColourDevices checks.
PageResult RunBrushPage(const std::vector<Event>& content,
                        const std::function<void(testhost::FakeHost&)>& setup = {},
                        uint32_t color_mode = 0) {
  return RunPage(content, color_mode, setup);
}

// A square from 10 to 50 on both axes, the same box as the Viewport "10,10,40,40" used by the
// image brushes, so one placed image covers the whole shape.
const Attributes kSquare = {{"Data", "M 10,10 L 50,10 50,50 10,50 Z"}};

// Wraps the brush events in a property element of a Path. The same string opens and closes the
// property, so it must be the full name, such as "Path.Stroke". A stroke case passes its own path
// attributes, because kSquare has no StrokeThickness.
std::vector<Event> FilledWith(const std::vector<Event>& brush, const char* property = "Path.Fill",
                              Attributes path = kSquare) {
  std::vector<Event> e = {Start("Path", std::move(path)), Start(property)};
  Append(&e, brush);
  e.push_back(End(property));
  e.push_back(End("Path"));
  return e;
}

std::vector<Event> Element(const std::string& name, Attributes a) {
  return {Start(name, std::move(a)), End(name)};
}

// The extra attributes are added behind the defaults and do not replace them. An extra ImageSource
// therefore makes a second one, which the reader refuses; a test that needs another source has to
// write out the element itself. The inside events become children of the brush, such as a
// Transform property element.
std::vector<Event> ImageBrush(Attributes extra = {}, std::vector<Event> inside = {}) {
  Attributes a = {{"ImageSource", "/i.png"}, {"Viewbox", "0,0,4,4"}, {"Viewport", "10,10,40,40"}};
  a.insert(a.end(), extra.begin(), extra.end());
  std::vector<Event> e = {Start("ImageBrush", a)};
  Append(&e, inside);
  e.push_back(End("ImageBrush"));
  return e;
}

// 48 bytes that all differ: 13 is odd, so i * 13 + 1 does not repeat modulo 256 within 256 steps.
// The values run 1, 14, 27 and wrap at i = 20, where 261 becomes 5.
std::vector<uint8_t> Rgb4x4() {
  std::vector<uint8_t> px(4 * 4 * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 13 + 1);
  return px;
}

void WithRgbImage(testhost::FakeHost& h) { h.images["/i.png"] = ImageBlock(4, 4, 1, Rgb4x4()); }

// Counts the lines that begin with the prefix; rfind with position 0 looks at the start of the
// line alone. "COLOR 103 0 0 0 0" thus matches an alpha of 0 and not the line "COLOR 103 0 0 0
// 255".
size_t CountLines(const BrushPage& r, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& l : r.lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

class BrushElementTest : public LedgerTest {};

TEST_F(BrushElementTest, SolidColorBrushElementsAreApplied) {
  const std::vector<Event> red = Element("SolidColorBrush", {{"Color", "#FF0000"}});
  struct Case {
    std::vector<Event> content;
    const char* why;
  };
  // The dictionary comes before the Path in the event stream, and {StaticResource k} finds the
  // brush by its x:Key.
  std::vector<Event> resource = {Start("FixedPage.Resources"), Start("ResourceDictionary"),
                                 Start("SolidColorBrush", {{"x:Key", "k"}, {"Color", "#FF0000"}}),
                                 End("SolidColorBrush"), End("ResourceDictionary"),
                                 End("FixedPage.Resources")};
  Append(&resource, PathElement({{"Data", "M 10,10 L 50,10 50,50 10,50 Z"},
                                 {"Fill", "{StaticResource k}"}}));
  // The cases copy the resource events, so that vector must be complete before this table is
  // built.
  const Case cases[] = {
      {FilledWith(red), "Path.Fill property element"},
      {FilledWith(red, "Path.Stroke", {{"Data", "M 10,10 L 50,10"}, {"StrokeThickness", "4"}}),
       "Path.Stroke property element"},
      {resource, "a resource named by Fill"},
  };
  for (const Case& c : cases) {
    const BrushPage r = RunBrushPage(c.content);
    ASSERT_EQ(r.ok, 1) << c.why;
    EXPECT_TRUE(r.valid) << c.why << ": " << r.error;
    // Exactly one colour line is expected: a brush that is dropped and a brush that is applied
    // twice both fail here.
    EXPECT_EQ(CountLines(r, "COLOR 3 255 0 0"), 1u) << c.why << "\n" << Join(r.lines);
    EXPECT_GE(r.lines.size(), 2u) << c.why << ": the shape follows its colour";
  }
}

// Feeds one brush element per case and checks whether the page is accepted. The records must be
// valid for refused brushes too, so a failure may not leave a broken display list behind.
TEST_F(BrushElementTest, AttributeRulesOfTheBrushElements) {
  struct Case {
    std::vector<Event> brush;
    int ok;
    const char* why;
  };
  // The source goes in front of the attributes of the case, so in the case that repeats
  // ImageSource it is the table's own entry that comes second.
  auto image = [](Attributes a) {
    a.insert(a.begin(), {"ImageSource", "/i.png"});
    return Element("ImageBrush", std::move(a));
  };
  // Leaves the source out, so the ColorConvertedBitmap text of the case is the one ImageSource of
  // the element.
  auto bare_image = [](Attributes a) { return Element("ImageBrush", std::move(a)); };
  // Supplies one stop, because an empty GradientStops is refused by itself. Without it the cases
  // that expect a failure would pass for the wrong reason.
  auto linear = [](Attributes a) {
    std::vector<Event> e = {Start("LinearGradientBrush", std::move(a)),
                            Start("LinearGradientBrush.GradientStops"),
                            Start("GradientStop", {{"Color", "#000000"}, {"Offset", "0"}}),
                            End("GradientStop"), End("LinearGradientBrush.GradientStops"),
                            End("LinearGradientBrush")};
    return e;
  };
  // Accepted values stand beside near misses: FlipX passes while flipx and Tiles fail, and the
  // well-formed ColorConvertedBitmap is followed by the same text without its blank, its brace or
  // its profile.
  const Case cases[] = {
      {image({{"TileMode", "FlipX"}}), 1, "TileMode FlipX"},
      {image({{"TileMode", "flipx"}}), 0, "TileMode is case-sensitive"},
      {image({{"TileMode", "Tiles"}}), 0, "TileMode matches exactly"},
      {image({{"Viewbox", "0,0,4"}}), 0, "a Viewbox of three numbers"},
      {image({{"Viewport", "0,0,4,4"}, {"Viewport", "0,0,4,4"}}), 0, "a second Viewport"},
      {image({{"Transform", "1,0,0,1,0"}}), 0, "a Transform of five numbers"},
      {image({{"Opacity", "1.5"}}), 0, "Opacity above 1"},
      {image({{"ImageSource", "/i.png"}}), 0, "a second ImageSource"},
      {image({{"ViewboxUnits", "Absolute"}, {"Foo", "bar"}}), 1, "other attributes are ignored"},
      {bare_image({{"ImageSource", "{ColorConvertedBitmap /i.png /p.icc}"}}), 1, "CCB"},
      {bare_image({{"ImageSource", "{ColorConvertedBitmap/i.png /p.icc}"}}), 0, "CCB without blank"},
      {bare_image({{"ImageSource", "{ColorConvertedBitmap /i.png /p.icc"}}), 0, "CCB without brace"},
      {bare_image({{"ImageSource", "{ColorConvertedBitmap /i.png}"}}), 0, "CCB without profile"},
      {bare_image({{"ImageSource", "{StaticResource /i.png /p.icc}"}}), 0, "braces without CCB"},
      {linear({{"SpreadMethod", "Repeat"}}), 1, "SpreadMethod Repeat"},
      {linear({{"SpreadMethod", "Padded"}}), 1, "SpreadMethod Padded is Pad"},
      {linear({{"SpreadMethod", "Mirror"}}), 0, "unknown SpreadMethod"},
      {linear({{"MappingMode", "RelativeToBoundingBox"}}), 0, "relative mapping"},
      {linear({{"MappingMode", "Absolute"}}), 1, "absolute mapping"},
      {linear({{"ColorInterpolationMode", "ScRgbLinearInterpolation"}}), 1, "interpolation mode"},
      {linear({{"StartPoint", "1"}}), 0, "a point of one number"},
      {Element("SolidColorBrush", {{"Color", "#FF0000"}, {"Color", "#00FF00"}}), 0,
       "a second Color"},
      {{Start("LinearGradientBrush"), Start("LinearGradientBrush.GradientStops"),
        End("LinearGradientBrush.GradientStops"), End("LinearGradientBrush")},
       0, "an empty GradientStops"},
      {Element("VisualBrush", {{"Visual", "Canvas"}}), 0, "Visual must be a reference"},
  };
  for (const Case& c : cases) {
    // Every case gets both the image and the profile, so a refusal comes from the text of the
    // attributes and not from a resource that could not be loaded.
    const BrushPage r = RunBrushPage(FilledWith(c.brush), [](testhost::FakeHost& h) {
      WithRgbImage(h);
      h.profiles["/p.icc"] = iccprofiles::SrgbProfile();
    });
    EXPECT_EQ(r.ok, c.ok) << c.why;
    EXPECT_TRUE(r.valid) << c.why << ": " << r.error;
  }
}

// Drives the host directly instead of using RunBrushPage, because the stops are checked in the
// brush record while the brush is still open. The events end after GradientStops and leave the
// brush, the path and the page unclosed.
TEST_F(BrushElementTest, GradientStopsGrowSortAndClampInfiniteOffsets) {
  testhost::FakeHost host;
  ConversionContext* ctx = host.Open();
  ASSERT_NE(ctx, nullptr);
  std::vector<Event> events = {
      Start("FixedPage", {{"xmlns", "http://schemas.microsoft.com/xps/2005/06"},
                          {"Width", "200"},
                          {"Height", "200"}}),
      Start("Path", kSquare), Start("Path.Fill"), Start("LinearGradientBrush"),
      Start("LinearGradientBrush.GradientStops")};
  for (int i = 0; i < 250; ++i) {
    // Stops 0 and 1 overflow to plus and minus infinity. The others take (i * 7) % 250 / 250,
    // which is distinct for each i since 7 and 250 share no factor, and out of order: stop 35 has
    // 245/250 and stop 36 has 2/250. The reader must sort them to pass.
    const std::string offset = i == 0 ? "1e999" : i == 1 ? "-1e999" : std::to_string((i * 7) % 250 / 250.0);
    events.push_back(Start("GradientStop", {{"Color", "#000000"}, {"Offset", offset}}));
    events.push_back(End("GradientStop"));
  }
  events.push_back(End("LinearGradientBrush.GradientStops"));
  // The device is set before the events are fed; if that fails, && skips the feed and the
  // assertion stops the test.
  ASSERT_EQ(SetPixelDevice(ctx) && testhost::Feed(ctx, events), 1);
  const BrushRecord* b = GetCurrentBrushRecord(ctx);
  ASSERT_NE(b, nullptr);
  // StopIndex is one past the last stop and so equals their number. The capacity is pinned as
  // well, so a change in how the array grows shows up in the next check.
  EXPECT_EQ(b->StopIndex, 250u);
  EXPECT_EQ(b->StopCapacity, 300u);
  // The finite offsets lie between 0 and 1, so the clamped infinities must end up at the two ends:
  // stop 1 moves to index 0 and stop 0 to index 249.
  EXPECT_EQ(b->Stops[0].Offset, -1e6f) << "an infinite Offset is clamped";
  EXPECT_EQ(b->Stops[249].Offset, 1e6f);
  for (uint32_t i = 1; i < 250; ++i) EXPECT_LE(b->Stops[i - 1].Offset, b->Stops[i].Offset);
  // The record is read before this call, while the context is open. The result is not checked, as
  // the page was left unfinished.
  XPS2SPDLClose(ctx);
}

// The placed image of a page: its one brush record, decoded.
spdl::BrushPayload OnlyBrush(const BrushPage& r, uint32_t* opcode = nullptr) {
  // Decodes the page's brush record and expects exactly one. The checks are EXPECT because a fatal
  // assertion cannot be used in a function that returns a value; with no brush record the caller
  // gets a default payload, with several the last one.
  spdl::BrushPayload b;
  size_t found = 0;
  for (const spdl::Record& rec : r.records) {
    if (!((rec.opcode >= 11 && rec.opcode <= 14) || rec.opcode == 111 || rec.opcode == 112))
      continue;
    ++found;
    std::string error;
    EXPECT_TRUE(spdl::DecodeBrushPayload(rec, &b, &error)) << error;
    // Left untouched when no brush record is found, which is why callers start their opcode at 0.
    if (opcode) *opcode = rec.opcode;
  }
  EXPECT_EQ(found, 1u);
  return b;
}

// Pins the order of the records: the colour that carries the opacity, then the image, then the
// shape that is painted with it.
TEST_F(BrushElementTest, ImageBrushReachesTheDisplayList) {
  const BrushPage r = RunBrushPage(FilledWith(ImageBrush()), WithRgbImage);
  ASSERT_EQ(r.ok, 1);
  EXPECT_TRUE(r.valid) << r.error;
  ASSERT_GE(r.lines.size(), 3u);
  EXPECT_EQ(r.lines[0], "COLOR 103 0 0 0 255") << "the opacity colour comes first";
  EXPECT_EQ(r.lines[1], "IMAGE_BRUSH");
  EXPECT_EQ(r.lines[2].rfind("RECT", 0), 0u) << Join(r.lines);
  const spdl::BrushPayload b = OnlyBrush(r);
  // The box starts at 9 instead of 10 and is 41 wide, so its right edge is still 9 + 41 = 50, the
  // end of the Viewport.
  EXPECT_EQ(b.x, 9);
  EXPECT_EQ(b.width, 41) << "40 pixels, nudged";
  // The payload keeps the 4 columns of the source image, although it is placed 41 pixels wide.
  EXPECT_EQ(b.columns, 4u);
}

TEST_F(BrushElementTest, AttributeAndPropertyTransformsGiveTheSameRecords) {
  const BrushPage attribute =
      RunBrushPage(FilledWith(ImageBrush({{"Transform", "0.5,0.25,0,1,3,4"}})), WithRgbImage);
  const BrushPage property =
      RunBrushPage(FilledWith(ImageBrush({}, {Start("ImageBrush.Transform"),
                                     Start("MatrixTransform", {{"Matrix", "0.5,0.25,0,1,3,4"}}),
                                     End("MatrixTransform"), End("ImageBrush.Transform")})),
          WithRgbImage);
  ASSERT_EQ(attribute.ok, 1);
  ASSERT_EQ(property.ok, 1) << "ImageBrush.Transform is accepted";
  // The chunks are compared byte for byte, so any difference in how the two forms reach the matrix
  // shows. The count below makes sure that the two pages are not equal merely because neither drew
  // an image.
  EXPECT_EQ(attribute.chunks, property.chunks);
  EXPECT_EQ(CountLines(attribute, "IMAGE_BRUSH"), 1u);
}

TEST_F(BrushElementTest, ColorConvertedBitmapLoadsImageAndProfile) {
  const BrushPage r =
      RunBrushPage(FilledWith(ImageBrush({{"ImageSource", "{ ColorConvertedBitmap  /i.png  /p.icc }"}})),
          [](testhost::FakeHost& h) {
            WithRgbImage(h);
            h.profiles["/p.icc"] = iccprofiles::SrgbProfile();
          });
  // The first ImageSource (the plain one of ImageBrush()) holds the image:
  // the second is refused and the page fails, its image and profile freed.
  EXPECT_EQ(r.ok, 0);
  // The element is written out by hand because ImageBrush() would put its plain source first. Now
  // the bitmap text is the one source and the page succeeds.
  const BrushPage ccb = RunBrushPage(
      FilledWith({Start("ImageBrush", {{"ImageSource", "{ColorConvertedBitmap /i.png /p.icc}"},
                                       {"Viewbox", "0,0,4,4"},
                                       {"Viewport", "10,10,40,40"}}),
                  End("ImageBrush")}),
      [](testhost::FakeHost& h) {
        WithRgbImage(h);
        h.profiles["/p.icc"] = iccprofiles::SrgbProfile();
      });
  ASSERT_EQ(ccb.ok, 1);
  // One load each for the image and the profile, in that order, with the blanks and the brace
  // stripped from their names.
  ASSERT_EQ(ccb.loads.size(), 2u);
  EXPECT_EQ(ccb.loads[0].kind, "image");
  EXPECT_EQ(ccb.loads[0].uri, "/i.png");
  EXPECT_EQ(ccb.loads[1].kind, "profile");
  EXPECT_EQ(ccb.loads[1].uri, "/p.icc");
  EXPECT_EQ(CountLines(ccb, "IMAGE_BRUSH"), 1u);
}

TEST_F(BrushElementTest, CmykImagesWithAndWithoutProfile) {
  testhost::ScopedOutputProfile output_profile;
  // Cyan ink alone: cyan by the formula, black through the ink profile.
  const std::vector<uint8_t> cyan = {255, 0, 0, 0};
  // Sixteen pixels of four bytes each, the 64 bytes a 4 x 4 image in format 2 needs.
  std::vector<uint8_t> px;
  for (int i = 0; i < 16; ++i) px.insert(px.end(), cyan.begin(), cyan.end());
  struct Case {
    std::function<void(testhost::FakeHost&)> setup;
    const char* source;
    uint8_t red;
    const char* why;
  };
  // The setups below capture the pixels and both profiles by reference, so these must stay alive
  // until the last page of this test has run.
  const std::vector<uint8_t> cmyk = CmykProfile();
  const std::vector<uint8_t> rgb = iccprofiles::SrgbProfile();
  const Case cases[] = {
      {[&](testhost::FakeHost& h) { h.images["/i.png"] = ImageBlock(4, 4, 2, px); }, "/i.png", 0,
       "no profile: the complement formula"},
      {[&](testhost::FakeHost& h) {
         h.images["/i.png"] = ImageBlock(4, 4, 2, px);
         h.profiles["/p.icc"] = cmyk;
       },
       "{ColorConvertedBitmap /i.png /p.icc}", 0, "CCB CMYK profile: matched"},
      {[&](testhost::FakeHost& h) {
         h.images["/i.png"] = ImageBlock(4, 4, 2, px);
         h.profiles["/p.icc"] = rgb;
       },
       "{ColorConvertedBitmap /i.png /p.icc}", 0, "CCB RGB profile on CMYK: ignored"},
      {[&](testhost::FakeHost& h) {
         std::vector<uint8_t> b = ImageBlock(4, 4, 2, px);
         AppendProfile(&b, cmyk);
         h.images["/i.png"] = b;
       },
       "/i.png", 0, "embedded profile: matched"},
      {[&](testhost::FakeHost& h) {
         std::vector<uint8_t> b = ImageBlock(4, 4, 2, px);
         AppendProfile(&b, cmyk, 1);
         h.images["/i.png"] = b;
       },
       "/i.png", 0, "indicator 1: no embedded profile"},
      {[&](testhost::FakeHost& h) {
         std::vector<uint8_t> b = ImageBlock(4, 4, 2, px);
         AppendProfile(&b, cmyk, 2, -60);
         h.images["/i.png"] = b;
       },
       "/i.png", 0, "an offset inside the pixels is no profile"},
  };
  // Matched cyan ink is black (0); the formula gives R = 0 too, so tell them
  // apart by green: 255 by the formula, 0 through the ink profile.
  const uint8_t greens[] = {255, 0, 255, 0, 255, 255};
  // Index into greens, which runs parallel to cases: a case that is added or moved needs its green
  // value at the same place. By the formula cyan 255 gives red 255 - 255 = 0 and magenta 0 gives
  // green 255.
  int i = 0;
  for (const Case& c : cases) {
    const BrushPage r = RunBrushPage(FilledWith({Start("ImageBrush", {{"ImageSource", c.source},
                                                             {"Viewbox", "0,0,4,4"},
                                                             {"Viewport", "10,10,40,40"}}),
                                        End("ImageBrush")}),
                            c.setup);
    ASSERT_EQ(r.ok, 1) << c.why;
    const spdl::BrushPayload b = OnlyBrush(r);
    // Stops the test before a plane is read that the payload may not have. The first argument of
    // Sample is the plane, 1 being green.
    ASSERT_EQ(b.planes, 3u) << c.why;
    EXPECT_EQ(b.Sample(0, 0, 0), c.red) << c.why;
    EXPECT_EQ(b.Sample(1, 0, 0), greens[i]) << c.why;
    ++i;
  }
  // Without the printer's profile a matched image cannot be painted: the
  // element fails.
  unsetenv("WINDIR");
  // Takes the setup of case 3, the embedded CMYK profile, since that image has to be matched. It
  // passed in the loop above while the output profile was present.
  const BrushPage r = RunBrushPage(FilledWith({Start("ImageBrush", {{"ImageSource", "/i.png"},
                                                           {"Viewbox", "0,0,4,4"},
                                                           {"Viewport", "10,10,40,40"}}),
                                      End("ImageBrush")}),
                          cases[3].setup);
  EXPECT_EQ(r.ok, 0);
}

TEST_F(BrushElementTest, PixelFormatsOnGrayAndColourDevices) {
  struct Case {
    uint8_t format;
    uint32_t channels;
    uint32_t color_mode;
    uint32_t opcode, planes;
  };
  // The planes are three for colour mode 0 or one for mode 1, plus one if the image has alpha.
  // Format 8 in mode 0 gives 3 + 1 = 4 and format 9 in mode 1 gives 1 + 1 = 2; the number of
  // source channels does not carry over.
  const Case cases[] = {
      {0, 1, 0, DL_IMAGE_BRUSH, 3},       {0, 1, 1, DL_IMAGE_BRUSH, 1},
      {1, 3, 1, DL_IMAGE_BRUSH, 1},       {2, 4, 1, DL_IMAGE_BRUSH, 1},
      {8, 2, 0, DL_IMAGE_BRUSH_ALPHA, 4}, {9, 4, 1, DL_IMAGE_BRUSH_ALPHA, 2},
      {10, 5, 0, DL_IMAGE_BRUSH_ALPHA, 4},
  };
  for (const Case& c : cases) {
    // The samples can all be the same because only the opcode and the number of planes are
    // checked, but the size must fit the format: 16 pixels times its channels.
    const std::vector<uint8_t> px(16 * c.channels, 77);
    const BrushPage r =
        RunBrushPage(FilledWith(ImageBrush()),
            [&](testhost::FakeHost& h) { h.images["/i.png"] = ImageBlock(4, 4, c.format, px); },
            c.color_mode);
    ASSERT_EQ(r.ok, 1) << int(c.format);
    uint32_t opcode = 0;
    const spdl::BrushPayload b = OnlyBrush(r, &opcode);
    EXPECT_EQ(opcode, c.opcode) << int(c.format);
    EXPECT_EQ(b.planes, c.planes) << int(c.format);
  }
}

TEST_F(BrushElementTest, BadImagesFailTheElementOrDrawNothing) {
  struct Case {
    std::function<void(testhost::FakeHost&)> setup;
    int ok;
    const char* why;
  };
  // The first three cases fail the page. The last two are accepted and must leave the shape
  // unpainted, so a wrong image and an image with nothing to show are kept apart.
  const Case cases[] = {
      {[](testhost::FakeHost&) {}, 0, "the loader delivers nothing"},
      {[](testhost::FakeHost& h) { h.images["/i.png"] = ImageBlock(4, 4, 3, Rgb4x4()); }, 0,
       "unknown pixel format"},
      {[](testhost::FakeHost& h) {
         h.images["/i.png"] = ImageBlock(4, 4, 1, Rgb4x4());
         // Clears the drawable mark that ImageBlock has set. The rest of the block is valid, so
         // this byte is what the refusal rests on.
         h.images["/i.png"][20] = 0;
       },
       0, "not drawable"},
      {[](testhost::FakeHost& h) { h.images["/i.png"] = ImageBlock(4, 4, 1, Rgb4x4(), 0); }, 1,
       "dpi 0 draws nothing"},
      {[](testhost::FakeHost& h) { h.images["/i.png"] = ImageBlock(0, 0, 1, {}); }, 1,
       "an empty image draws nothing"},
  };
  for (const Case& c : cases) {
    const BrushPage r = RunBrushPage(FilledWith(ImageBrush()), c.setup);
    EXPECT_EQ(r.ok, c.ok) << c.why;
    EXPECT_TRUE(r.valid) << c.why << ": " << r.error;
    if (c.ok) {
      EXPECT_EQ(CountLines(r, "IMAGE_BRUSH"), 0u) << c.why;
      // The alpha-only colour is followed by an alpha-0 colour: the shape
      // that follows paints nothing.
      EXPECT_EQ(CountLines(r, "COLOR 103 0 0 0 0"), 1u) << c.why << "\n" << Join(r.lines);
    }
  }
}

TEST_F(BrushElementTest, ImageMasksCloseTheGroup) {
  std::vector<uint8_t> rgba(16 * 4, 128);
  struct Case {
    uint8_t format;
    std::vector<uint8_t> px;
    const char* viewbox;
    const char* last;
    const char* why;
  };
  // The middle case runs with Opacity 0.5, and 0.5 * 255 = 127.5 is cut to the 127 that closes the
  // group. In the last case the Viewbox starts at 10,10, outside a 4 x 4 image at 96 dpi, so no
  // part of it is placed and the group closes with 0.
  const Case cases[] = {
      {9, rgba, "0,0,4,4", "END_GROUP_IMAGE_MASK", "an image with alpha"},
      {1, Rgb4x4(), "0,0,4,4", "END 127", "an image without alpha is uniform"},
      {9, rgba, "10,10,4,4", "END 0", "a mask that places nothing covers nothing"},
  };
  for (const Case& c : cases) {
    // The path has a fill and a stroke, and the mask applies to both together, so the group opens
    // before the first of them.
    std::vector<Event> content = {Start("Path", {{"Data", "M 10,10 L 50,10 50,50 10,50 Z"},
                                                 {"Fill", "#FF0000"},
                                                 {"Stroke", "#0000FF"}}),
                                  Start("Path.OpacityMask"),
                                  Start("ImageBrush", {{"ImageSource", "/m.png"},
                                                       {"Opacity", c.format == 1 ? "0.5" : "1"},
                                                       {"Viewbox", c.viewbox},
                                                       {"Viewport", "10,10,40,40"}}),
                                  End("ImageBrush"), End("Path.OpacityMask"), End("Path")};
    const BrushPage r = RunBrushPage(content, [&](testhost::FakeHost& h) {
      h.images["/m.png"] = ImageBlock(4, 4, c.format, c.px);
    });
    ASSERT_EQ(r.ok, 1) << c.why;
    EXPECT_TRUE(r.valid) << c.why << ": " << r.error;
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.front(), "GROUP") << c.why;
    // The mask comes last in the display list although its element is read early: it is the record
    // that closes the group.
    EXPECT_EQ(r.lines.back(), c.last) << c.why << "\n" << Join(r.lines);
  }
}

TEST_F(BrushElementTest, CanvasImageMaskClosesItsGroup) {
  const std::vector<Event> content = {
      Start("Canvas"), Start("Canvas.OpacityMask"),
      Start("ImageBrush", {{"ImageSource", "/m.png"}, {"Viewbox", "0,0,4,4"},
                           {"Viewport", "10,10,40,40"}, {"TileMode", "FlipX"}}),
      End("ImageBrush"), End("Canvas.OpacityMask"),
      Start("Path", {{"Data", "M 10,10 L 50,10 50,50 10,50 Z"}, {"Fill", "#FF0000"}}), End("Path"),
      End("Canvas")};
  // The mask is given before the child Path, yet its record must wait until the whole Canvas has
  // been drawn.
  const BrushPage r = RunBrushPage(content, [](testhost::FakeHost& h) {
    // Format 8 has two channels, so 16 pixels take 32 bytes.
    h.images["/m.png"] = ImageBlock(4, 4, 8, std::vector<uint8_t>(32, 200));
  });
  ASSERT_EQ(r.ok, 1);
  EXPECT_TRUE(r.valid) << r.error;
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back(), "END_GROUP_TILE_MASK") << Join(r.lines);
  uint32_t opcode = 0;
  const spdl::BrushPayload b = OnlyBrush(r, &opcode);
  // A mask keeps a single plane of coverage, where the same format used as a fill on a colour
  // device has four.
  EXPECT_EQ(b.planes, 1u);
  EXPECT_EQ(b.columns, 8u) << "FlipX doubles the stored columns";
}

// Fails each allocation of a page in turn and checks that nothing stays allocated and that the
// page does not pass as complete.
TEST_F(BrushElementTest, AllocationFailureSweepOverImageTileAndMask) {
  std::vector<Event> content = FilledWith(ImageBrush());
  // This path gives the page's one TILE_BRUSH line, and the masked path after it the one
  // END_GROUP_TILE_MASK. The sweep relies on both counts to recognise a page that lost its mask
  // alone.
  Append(&content, FilledWith(ImageBrush({{"TileMode", "FlipXY"}, {"Transform", "1,0.5,0,1,0,0"}})));
  Append(&content, {Start("Path", {{"Data", "M 10,10 L 50,10 50,50 10,50 Z"}, {"Fill", "#FF0000"}}),
                    Start("Path.OpacityMask"),
                    Start("ImageBrush", {{"ImageSource", "/m.png"},
                                         {"Viewbox", "0,0,4,4"},
                                         {"Viewport", "10,10,40,40"},
                                         {"TileMode", "Tile"}}),
                    End("ImageBrush"), End("Path.OpacityMask"), End("Path")});
  auto setup = [](testhost::FakeHost& h) {
    WithRgbImage(h);
    h.images["/m.png"] = ImageBlock(4, 4, 9, std::vector<uint8_t>(64, 99));
  };
  // A run without failures counts the allocation attempts, which sets the range of the sweep. It
  // must succeed, or the sweep would cover just a part of the work.
  const BrushPage whole = RunBrushPage(content, setup);
  ASSERT_EQ(whole.ok, 1);
  const uint64_t attempts = testhost::Ledger().attempts;
  ASSERT_GT(attempts, 10u);
  for (uint64_t n = 1; n <= attempts; ++n) {
    // The ledger is reset before each run so that attempt n is counted from the start of that
    // page.
    testhost::ResetLedger();
    testhost::FailAttempt(n);
    const BrushPage r = RunBrushPage(content, setup);
    // Attempts are counted from 1, so 0 matches none and turns the injection off.
    testhost::FailAttempt(0);
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u) << "attempt " << n;
    // If the run made fewer than n attempts, no failure took place and its result says nothing
    // about one. The check for blocks left allocated has already been made and holds for such a
    // run too.
    if (testhost::Ledger().injected_failures == 0) continue;
    // A mask image the host's loader could not deliver is no error: the
    // mask is dropped. Every failure of the library's own fails the page.
    if (r.ok && CountLines(r, "END_GROUP_TILE_MASK") == 0 && CountLines(r, "TILE_BRUSH") == 1)
      continue;
    EXPECT_EQ(r.ok, 0) << "a failed allocation fails the page, attempt " << n;
  }
  // Drops the counts and the injected failure of the last run, so that they are not taken for the
  // state of whatever runs next.
  testhost::ResetLedger();
}

}  // namespace
