// Handlers called directly on element-stack states that markup alone cannot
// reach yet (masks, Path and Glyphs property starts), the resource recorder's
// own rules, and the outward lookup from an off-screen rendering.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "brush/brush.h"
#include "conversion_test.h"
#include "displaylist/displaylist.h"
#include "fake_host.h"
#include "markup/markup.h"
#include "model/model.h"
#include "spdl_decode.h"

using testhost::FakeHost;

namespace {

// Starts each test with a FixedPage already on the element stack of an A4 context, so a handler
// can be called without feeding markup. A fatal failure in SetUp makes gtest skip the test body
// but still run TearDown.
class ModelHandlersTest : public testhost::ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(host.SetA4(ctx), 1);
    ASSERT_EQ(StartFixedPage(ctx), 1);
  }
  void TearDown() override {
    ConversionTest::TearDown();
  }
  // The records written so far (the current store's first chunk).
  std::vector<std::string> Records() {
    std::vector<std::string> lines;
    const DisplayListStore* s = ctx->CurrentStore;
    if (!s) return lines;
    const DisplayListChunk* c = s->LastChunk;
    std::vector<spdl::Record> records;
    std::string error;
    // BytesFree counts the room left in LastChunk, so Capacity minus BytesFree is the written
    // part; records in an earlier chunk would not be listed. EXPECT is used because ASSERT cannot
    // leave a function that returns a value.
    EXPECT_TRUE(spdl::ParseRecords(c->Data, c->Capacity - s->BytesFree, &records, &error)) << error;
    for (const auto& r : records) lines.push_back(spdl::DescribeRecord(r));
    return lines;
  }
};

TEST_F(ModelHandlersTest, CanvasMaskClosesTheGroup) {
  struct Case {
    const char* why;
    uint32_t kind;
    float opacity;
    int singular_transform;
    const char* end;
  };
  // The expected alphas are cut, not rounded: 0.5 * 255 = 127.5 gives 127. With the solid mask,
  // 128 * 0.5 gives 64. The last case has the same opacity and still closes with 255, so a
  // singular transform overrides it.
  const Case cases[] = {
      {"solid mask: its alpha times the opacity", BRUSH_SOLID, 0.5f, 0,
       "END_GROUP_OPACITY len=12 alpha=64"},
      {"image mask (no image, opaque) without painter: the element's opacity", BRUSH_IMAGE, 0.5f, 0,
       "END_GROUP_OPACITY len=12 alpha=127"},
      {"visual mask, opacity 1", BRUSH_VISUAL, 1.0f, 0, "END_GROUP_OPACITY len=12 alpha=255"},
      {"singular mask transform: opaque", BRUSH_VISUAL, 0.5f, 1,
       "END_GROUP_OPACITY len=12 alpha=255"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_EQ(StartCanvas(ctx), 1);
    CanvasObject* canvas = CurrentCanvas(ctx);
    // to_string gives 0.500000 or 1.000000, both exact as floats, so the comparison with c.opacity
    // below can be exact.
    ASSERT_EQ(ReadCanvasAttribute(kAttributeOpacity, std::to_string(c.opacity).c_str(), ctx), 1);
    BrushRecord* mask = &canvas->Data->OpacityMask;
    ASSERT_EQ(InitBrush(mask, c.kind, ctx), 1);
    if (c.kind == BRUSH_SOLID) {
      mask->ColorKind = COLOR_SRGB_ALPHA;
      mask->Channels.Bytes[3] = 128;
    }
    // The determinant is 1 * 4 - 2 * 2 = 0 although four entries are non-zero, so a check for an
    // all-zero matrix would not catch it.
    if (c.singular_transform) mask->Transform = {1, 2, 2, 4, 0, 0};
    // The records checked below hold one BEGIN_GROUP, so the end of the mask must not open a
    // second group where the Opacity already asked for one.
    ASSERT_EQ(EndCanvasOpacityMask(ctx), 1);
    EXPECT_EQ(canvas->GroupOpen, 1);
    EXPECT_EQ(canvas->Data->Opacity, c.opacity);
    ASSERT_EQ(EndCanvas(ctx), 1);
    EXPECT_EQ(Records(), std::vector<std::string>({"BEGIN_GROUP len=8", c.end}));
    // Dropping the store keeps one case's records out of the next comparison.
    FreeDisplayListStore(ctx);
  }
}

TEST_F(ModelHandlersTest, AGroupEndThatCannotBeWrittenFailsTheCanvas) {
  ASSERT_EQ(StartCanvas(ctx), 1);
  ASSERT_EQ(ReadCanvasAttribute(kAttributeOpacity, "0.5", ctx), 1);
  // Reading the Opacity has already created the store, so the flag set next hits the group's end
  // and not its beginning.
  ASSERT_NE(ctx->CurrentStore, nullptr);
  ctx->CurrentStore->Broken = 1;  // the store refuses every further record
  EXPECT_EQ(EndCanvas(ctx), 0);
  EXPECT_EQ(ctx->CurrentElementType, CANVAS_TYPE) << "the Canvas stays; the event fails";
}

TEST_F(ModelHandlersTest, OpaqueMaskOpensNoGroup) {
  ASSERT_EQ(StartCanvas(ctx), 1);
  CanvasObject* canvas = CurrentCanvas(ctx);
  // InitBrush alone gives a gradient without stops, and no Opacity is read. The visual mask above
  // opens a group at opacity 1; this one must not.
  ASSERT_EQ(InitBrush(&canvas->Data->OpacityMask, BRUSH_LINEAR_GRADIENT, ctx), 1);
  ASSERT_EQ(EndCanvasOpacityMask(ctx), 1);
  EXPECT_EQ(canvas->GroupOpen, 0);
  ASSERT_EQ(EndCanvas(ctx), 1);
  EXPECT_EQ(ctx->CurrentStore, nullptr) << "nothing written";
}

TEST_F(ModelHandlersTest, PathAndGlyphsPropertyStarts) {
  EXPECT_EQ(StartFillProperty(ctx), 0) << "a FixedPage has no Fill";
  EXPECT_EQ(StartRenderTransformProperty(ctx), 0);
  ASSERT_EQ(StartCanvas(ctx), 1);
  EXPECT_EQ(StartFillProperty(ctx), 0) << "nor a Canvas";
  EXPECT_EQ(StartGlyphsClip(ctx), 0);
  ASSERT_EQ(ctx->Operations.PushElement(PATH_TYPE, ctx), 1);
  PathObject* path = CurrentPath(ctx);
  // Aimed at the stroke first, so that the check after the call proves the handler switched it.
  path->Brushes.BrushSelector = BRUSH_SELECT_STROKE;
  EXPECT_EQ(StartFillProperty(ctx), 1);
  EXPECT_EQ(path->Brushes.BrushSelector, BRUSH_SELECT_FILL);
  path->Data->RenderTransform = {2, 0, 0, 2, 0, 0};
  ASSERT_EQ(StartRenderTransformProperty(ctx), 1);
  // The target is the address of the first of six floats inside the Path's own data, so it dies
  // with the Path; the pop below has to clear it.
  EXPECT_EQ(ctx->MatrixTarget, &path->Data->RenderTransform.m11);
  // The new matrix is multiplied in front of the scale by 2 already there: dx becomes 10 * 2 + 0 =
  // 20. The other order would give 10.
  ASSERT_EQ(ReadMatrixTransformAttribute(kAttributeMatrix, "1,0,0,1,10,0", ctx), 1);
  const AffineMatrix& rt = path->Data->RenderTransform;
  EXPECT_EQ(rt.m11, 2.0f);
  EXPECT_EQ(rt.dx, 20.0f) << "the MatrixTransform goes in front";
  EXPECT_EQ(ReadMatrixTransformAttribute(kAttributeOpacity, "x", ctx), 1) << "other ids pass";
  EXPECT_EQ(ReadMatrixTransformAttribute(kAttributeMatrix, "1,0,0,1,10", ctx), 0);
  EXPECT_EQ(EndCanvas(ctx), 0) << "a Path is current";
  ASSERT_EQ(ctx->Operations.PopElement(PATH_TYPE, nullptr, ctx), 1);
  EXPECT_EQ(ctx->MatrixTarget, nullptr);
  ASSERT_EQ(ctx->Operations.PushElement(GLYPHS_TYPE, ctx), 1);
  EXPECT_EQ(StartGlyphsClip(ctx), 1);
  GlyphsObject* glyphs = CurrentGlyphs(ctx);
  // A block of zeros is an empty text, yet a non-null pointer is enough to count as a Clip. The
  // Glyphs object takes the block over and releases it.
  glyphs->Data->ClipText = static_cast<char*>(HostAllocateZeroed(4, ctx));
  EXPECT_EQ(StartGlyphsClip(ctx), 0) << "a Clip attribute and Glyphs.Clip exclude each other";
  EXPECT_EQ(StartResourcesProperty(ctx), 0) << "Glyphs hold no dictionary";
}

TEST_F(ModelHandlersTest, ASecondResourcesPropertyReplacesTheFirst) {
  ASSERT_EQ(StartResourcesProperty(ctx), 1);
  ResourceDictionary* first = CurrentResourceDictionary(ctx);
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->BeginEntry(first, ctx), 1);
  ASSERT_EQ(first->SetKey(first, "k", ctx), 1);
  ASSERT_EQ(StartResourcesProperty(ctx), 1);
  // The pointer first is stale from here on. The new address is not compared with it, since an
  // allocator may hand the same one out again.
  EXPECT_NE(CurrentResourceDictionary(ctx), nullptr);
  EXPECT_EQ(ResolveStaticResource(ctx, "k", 1), 0) << "the first is gone";
}

TEST_F(ModelHandlersTest, RecorderRules) {
  ASSERT_EQ(StartResourcesProperty(ctx), 1);
  ResourceDictionary* d = CurrentResourceDictionary(ctx);
  EXPECT_EQ(d->RecordElementStart(d, kElementMatrixTransform, ctx), 0) << "no entry yet";
  ASSERT_EQ(d->BeginEntry(d, ctx), 1);
  ASSERT_EQ(d->SetKey(d, "m", ctx), 1);
  ASSERT_EQ(d->RecordElementStart(d, kElementMatrixTransform, ctx), 1);
  EXPECT_EQ(d->RecordAttribute(d, kElementMatrixTransform, kAttributeMatrix, "", ctx), 1)
      << "an empty value is skipped";
  ASSERT_EQ(d->RecordAttribute(d, kElementMatrixTransform, kAttributeMatrix, "1,0,0,1,1,0", ctx), 1);
  ASSERT_EQ(d->RecordElementEnd(d, kElementMatrixTransform, ctx), 1);
  ASSERT_EQ(d->EndEntry(d), 1);
  // An item that arrives after the entry was closed goes to its end.
  ASSERT_EQ(d->RecordAttribute(d, kElementMatrixTransform, kAttributeMatrix, "1,0,0,1,0,5", ctx), 1);
  // Starting from identity, the first matrix adds 1 to dx and the late one 5 to dy, so the target
  // ends as 1,0,0,1,1,5.
  float target[6] = {1, 0, 0, 1, 0, 0};
  ctx->MatrixTarget = target;
  EXPECT_EQ(ResolveStaticResource(ctx, "mm", 2), 0) << "keys match whole";
  EXPECT_EQ(ResolveStaticResource(ctx, "m", 1), 1);
  EXPECT_EQ(target[4], 1.0f);
  EXPECT_EQ(target[5], 5.0f) << "both attributes replayed, in order";
  // The array is local, so the context must not keep its address past this test.
  ctx->MatrixTarget = nullptr;

  // The UnicodeString value is a 16-bit text.
  ASSERT_EQ(d->BeginEntry(d, ctx), 1);
  // On a little-endian machine 'A' is stored as the bytes 0x41 and 0, so measuring this value as a
  // byte string would end after one character.
  const uint16_t wide[] = {'A', 0x263A, 0};
  ASSERT_EQ(d->RecordAttribute(d, kElementGlyphs, kAttributeUnicodeString,
                               reinterpret_cast<const char*>(wide), ctx),
            1);
}

TEST_F(ModelHandlersTest, KeysOfThePageAreFoundFromAnOffscreenRendering) {
  // The page holds resource m; an off-screen rendering saves the context in
  // the store below the stacked one and starts an element stack of its own.
  ASSERT_EQ(StartResourcesProperty(ctx), 1);
  ResourceDictionary* d = CurrentResourceDictionary(ctx);
  ASSERT_EQ(d->BeginEntry(d, ctx), 1);
  ASSERT_EQ(d->SetKey(d, "m", ctx), 1);
  ASSERT_EQ(d->RecordElementStart(d, kElementMatrixTransform, ctx), 1);
  ASSERT_EQ(d->RecordAttribute(d, kElementMatrixTransform, kAttributeMatrix, "1,0,0,1,7,0", ctx), 1);
  ASSERT_EQ(d->RecordElementEnd(d, kElementMatrixTransform, ctx), 1);

  DisplayListStore* page_store = CreateDisplayListStore(ctx);
  DisplayListStore* stacked = CreateDisplayListStore(ctx);
  ASSERT_TRUE(page_store && stacked);
  ctx->CurrentStore = page_store;
  // The copy is taken after CurrentStore is set, so restoring it later brings page_store back too.
  // It also keeps the page's TopNode, which the context itself loses below.
  std::memcpy(&page_store->SavedContext, ctx, sizeof *ctx);
  stacked->PreviousStore = page_store;
  ctx->CurrentStore = stacked;
  ElementStackNode* page_top = ctx->TopNode;
  const uint32_t page_depth = ctx->ElementStackDepth;
  ctx->TopNode = nullptr;
  ctx->ElementStackDepth = 0;
  ctx->CurrentElementType = 0;
  ASSERT_EQ(StartFixedPage(ctx), 1);  // the off-screen page
  ASSERT_EQ(StartCanvas(ctx), 1);

  CanvasObject* canvas = CurrentCanvas(ctx);
  ASSERT_EQ(ReadCanvasAttribute(kAttributeRenderTransform, "{StaticResource m}", ctx), 1);
  AffineMatrix placed = canvas->Data->RenderTransform;
  EXPECT_FLOAT_EQ(placed.dx, 7.0f * ctx->DeviceMatrix.m11 + ctx->DeviceMatrix.dx)
      << "found in the page, replayed on the off-screen Canvas";
  EXPECT_EQ(ResolveStaticResource(ctx, "none", 4), 0);

  // Back to the page as the end of the rendering does it: the off-screen
  // page ends, the saved context returns, the stacked store goes.
  ASSERT_EQ(EndCanvas(ctx), 1);
  // The off-screen elements must be popped before the context is copied back: the copy overwrites
  // TopNode, and nothing would reach them any more.
  ASSERT_EQ(ctx->Operations.PopElement(FIXEDPAGE_TYPE, nullptr, ctx), 1);
  std::memcpy(ctx, &page_store->SavedContext, sizeof *ctx);
  EXPECT_EQ(ctx->TopNode, page_top);
  EXPECT_EQ(ctx->ElementStackDepth, page_depth);
  // The restored context points at page_store, so the stacked store has to be freed by hand, its
  // chunk first because the pointer to it lies in the store.
  HostFreeBlock(stacked->FirstChunk, ctx);
  HostFreeBlock(stacked, ctx);
  FreeDisplayListStore(ctx);
}

// The stores and stacks of an off-screen rendering as the switch leaves them:
// the page's context saved in the page store, a stacked store current, and
// an element stack of the off-screen page.
void SwitchOffscreen(ConversionContext* ctx) {
  // A store that exists is reused: in a nested call it is the stacked store of the outer switch,
  // so the PreviousStore links form a chain back to the page.
  DisplayListStore* page_store = ctx->CurrentStore ? ctx->CurrentStore : CreateDisplayListStore(ctx);
  DisplayListStore* stacked = CreateDisplayListStore(ctx);
  ASSERT_TRUE(page_store && stacked);
  ctx->CurrentStore = page_store;
  std::memcpy(&page_store->SavedContext, ctx, sizeof *ctx);
  stacked->PreviousStore = page_store;
  ctx->CurrentStore = stacked;
  ctx->TopNode = nullptr;
  ctx->ElementStackDepth = 0;
  ctx->CurrentElementType = 0;
}

TEST_F(ModelHandlersTest, AnErrorInsideAnOffscreenRenderingReleasesTheEnclosingPages) {
  ASSERT_EQ(StartCanvas(ctx), 1);
  ASSERT_EQ(ReadCanvasAttribute(kAttributeOpacity, "0.5", ctx), 1);
  ASSERT_EQ(StartResourcesProperty(ctx), 1);
  SwitchOffscreen(ctx);  // a visual inside the page
  ASSERT_EQ(StartFixedPage(ctx), 1);
  ASSERT_EQ(StartCanvas(ctx), 1);
  SwitchOffscreen(ctx);  // a visual inside the visual
  ASSERT_EQ(StartFixedPage(ctx), 1);
  ASSERT_EQ(StartCanvas(ctx), 1);
  // A misplaced element: the export fails and its error operation runs.
  EXPECT_EQ(XPSStartElem("Bogus", ctx), 0);
  // The live stack and the two saved ones all hold open elements, the outermost a group and a
  // dictionary as well, so the unwinding has to follow the stores outward.
  EXPECT_EQ(ctx->ElementStackDepth, 0u);
  // TearDown closes the context and finds nothing left.
}

TEST_F(ModelHandlersTest, AnErrorRightAfterTheSwitchReleasesTheSharedStackOnce) {
  ASSERT_EQ(StartCanvas(ctx), 1);
  DisplayListStore* page_store = CreateDisplayListStore(ctx);
  DisplayListStore* stacked = CreateDisplayListStore(ctx);
  ASSERT_TRUE(page_store && stacked);
  ctx->CurrentStore = page_store;
  std::memcpy(&page_store->SavedContext, ctx, sizeof *ctx);  // not emptied yet
  stacked->PreviousStore = page_store;
  ctx->CurrentStore = stacked;
  // The live context and the saved copy share one TopNode here, so unwinding both would release
  // the Canvas and the page twice.
  EXPECT_EQ(ctx->Operations.UnwindElementStack(ctx), 1);
}

}  // namespace
