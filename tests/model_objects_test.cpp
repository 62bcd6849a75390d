// Element objects: set-once rules, the FontUri fragment, what the destroy
// operations release, and the element-stack operations (push, pop, child
// bounds, selectors), driven on a context opened through the fake host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "brush/brush.h"
#include "conversion_test.h"
#include "fake_host.h"
#include "model/model.h"

using testhost::FakeHost;

namespace {

// Gives a context with A4 set but no element on its stack: objects are created on their own and
// destroyed by the test, or pushed by it.
class ModelObjectsTest : public testhost::ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(host.SetA4(ctx), 1);
  }
  void TearDown() override {
    ConversionTest::TearDown();
  }
};

TEST_F(ModelObjectsTest, FlaggedPropertiesTakeOneValue) {
  PathObject* p = CreatePathObject(ctx);
  ASSERT_NE(p, nullptr);
  const PathOperations* ops = p->Operations;
  EXPECT_EQ(ops->GetPathStrokeMiterLimit(p), 10.0f);
  EXPECT_EQ(ops->GetPathStrokeThickness(p), 1.0f);
  EXPECT_EQ(ops->SetPathStrokeMiterLimit(p, 4.0f), 1);
  EXPECT_EQ(ops->SetPathStrokeMiterLimit(p, 5.0f), 0) << "second StrokeMiterLimit";
  EXPECT_EQ(ops->GetPathStrokeMiterLimit(p), 4.0f);
  EXPECT_EQ(ops->SetPathStrokeThickness(p, 2.0f), 1);
  EXPECT_EQ(ops->SetPathStrokeThickness(p, 3.0f), 0);
  EXPECT_EQ(ops->SetPathStrokeDashOffset(p, 0.0f), 1);
  EXPECT_EQ(ops->SetPathStrokeDashOffset(p, 1.0f), 0) << "flagged even after a zero";
  // Opacity multiplies, once.
  EXPECT_EQ(ops->MultiplyPathOpacity(p, 0.5f), 1);
  EXPECT_EQ(ops->GetPathOpacity(p), 0.5f);
  // The second factor would make 0.25; it is refused and 0.5 stays.
  EXPECT_EQ(ops->MultiplyPathOpacity(p, 0.5f), 0);
  EXPECT_EQ(ops->GetPathOpacity(p), 0.5f);
  AffineMatrix m = {2, 0, 0, 2, 1, 1}, out;
  EXPECT_EQ(ops->SetPathRenderTransform(p, &m), 1);
  EXPECT_EQ(ops->SetPathRenderTransform(p, &m), 0);
  ops->GetPathRenderTransform(p, &out);
  EXPECT_EQ(std::memcmp(&out, &m, sizeof m), 0);
  p->DestroyPathObject(p, ctx);
}

TEST_F(ModelObjectsTest, ZeroGuardedPropertiesAreStoredWhileZero) {
  PathObject* p = CreatePathObject(ctx);
  ASSERT_NE(p, nullptr);
  const PathOperations* ops = p->Operations;
  EXPECT_EQ(ops->SetPathStrokeLineJoin(p, 0), 1);
  // Here the stored value acts as the guard, and zero counts as unset. So 0 and then 2 are
  // accepted, 1 is refused and 2 stays.
  EXPECT_EQ(ops->SetPathStrokeLineJoin(p, 2), 1) << "a zero can be set again";
  EXPECT_EQ(ops->SetPathStrokeLineJoin(p, 1), 0) << "after a non-zero value";
  EXPECT_EQ(ops->GetPathStrokeLineJoin(p), 2u);
  EXPECT_EQ(ops->SetPathStrokeStartLineCap(p, 3), 1);
  EXPECT_EQ(ops->SetPathStrokeStartLineCap(p, 3), 0);
  EXPECT_EQ(ops->SetPathStrokeDashCount(p, 4), 1);
  EXPECT_EQ(ops->SetPathStrokeDashCount(p, 5), 0);
  p->DestroyPathObject(p, ctx);
}

TEST_F(ModelObjectsTest, PendingTextSlots) {
  CanvasObject* c = CreateCanvasObject(ctx);
  ASSERT_NE(c, nullptr);
  auto* a = static_cast<char*>(HostAllocateChecked(1, ctx));
  auto* b = static_cast<char*>(HostAllocateChecked(4, ctx));
  a[0] = 0;
  std::memcpy(b, "M 0", 4);
  EXPECT_EQ(c->Operations->SetCanvasClipText(c, a), 1) << "an empty text is a text";
  // The setter takes the pointer over only when it succeeds. After this refusal b still belongs to
  // the test, which hands it over again further down.
  EXPECT_EQ(c->Operations->SetCanvasClipText(c, b), 0) << "a second text is refused";
  EXPECT_EQ(c->Operations->SetCanvasClipText(c, nullptr), 1) << "null clears";
  EXPECT_EQ(c->Operations->GetCanvasClipText(c), nullptr);
  HostFreeBlock(a, ctx);  // clearing does not release
  EXPECT_EQ(c->Operations->SetCanvasClipText(c, b), 1);
  c->Operations->DestroyCanvasObject(c, ctx);  // releases b
}

struct FontUriCase {
  std::string uri;
  int ok;
  std::string stored;
  uint32_t face;
  const char* why;
};

TEST_F(ModelObjectsTest, FontUriFragmentNamesTheFace) {
  const std::string n253(253, 'a'), n254(254, 'a');
  // A fragment of digits is cut off and read as the face: "#2" leaves /fonts/a.ttc and 2. With
  // "#x1" the whole text stays and the face is 0. The lengths 253 and 254 lie on the two sides of
  // the limit.
  const FontUriCase cases[] = {
      {"/fonts/a.ttc#2", 1, "/fonts/a.ttc", 2, "digits name the face"},
      {"/fonts/a.ttc#x1", 1, "/fonts/a.ttc#x1", 0, "a fragment with a non-digit stays"},
      {"/fonts/a.ttf#", 1, "/fonts/a.ttf", 0, "an empty fragment is cut, face 0"},
      {"/fonts/a.ttf", 1, "/fonts/a.ttf", 0, "no fragment"},
      {"", 0, "", 0, "empty is refused"},
      {n253, 1, n253, 0, "253 characters fit"},
      {n254, 0, "", 0, "254 characters do not"},
  };
  for (const FontUriCase& c : cases) {
    GlyphsObject* g = CreateGlyphsObject(ctx);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Operations->SetGlyphsFontUri(g, c.uri.c_str()), c.ok) << c.why;
    // A std::string cannot be built from null, so the getter has to return a text even after a
    // refused set.
    EXPECT_EQ(std::string(g->Operations->GetGlyphsFontUri(g)), c.stored) << c.why;
    EXPECT_EQ(g->Operations->GetGlyphsFaceIndex(g), c.face) << c.why;
    if (c.ok) {
      EXPECT_EQ(g->Operations->SetGlyphsFontUri(g, "/b.ttf"), 0) << "set once";
    }
    g->DestroyGlyphsObject(g, ctx);
  }
}

TEST_F(ModelObjectsTest, DestroyReleasesEveryOwnedBuffer) {
  GlyphsObject* g = CreateGlyphsObject(ctx);
  ASSERT_NE(g, nullptr);
  // Counted after the object exists, so its own blocks are left out of the difference checked
  // below.
  const uint64_t before = testhost::Ledger().outstanding_blocks;
  BrushRecord* fill = &g->Data->Fill;
  BrushRecord* mask = &g->Data->OpacityMask;
  ASSERT_EQ(InitBrush(fill, BRUSH_LINEAR_GRADIENT, ctx), 1);
  ASSERT_EQ(StartGradientStopArray(fill, ctx), 1);
  ASSERT_EQ(InitBrush(mask, BRUSH_IMAGE, ctx), 1);
  ASSERT_EQ(SetBrushSource(mask, HostAllocateChecked(600, ctx), ctx), 1);
  auto* indices = static_cast<char*>(HostAllocateChecked(8, ctx));
  ASSERT_EQ(g->Operations->SetGlyphsIndices(g, indices, ctx), 1);
  auto* again = static_cast<char*>(HostAllocateChecked(8, ctx));
  ASSERT_EQ(g->Operations->SetGlyphsIndices(g, again, ctx), 1) << "replaced, the first released";
  auto* unicode = static_cast<uint16_t*>(HostAllocateChecked(4, ctx));
  ASSERT_EQ(g->Operations->SetGlyphsUnicodeString(g, unicode), 1);
  // The refused pointer is the one already stored; the object still owns it and releases it once.
  EXPECT_EQ(g->Operations->SetGlyphsUnicodeString(g, unicode), 0);
  auto* clip = static_cast<char*>(HostAllocateChecked(2, ctx));
  ASSERT_EQ(g->Operations->SetGlyphsClipText(g, clip), 1);
  // The five are the stop array, the mask's source, the second indices block, the Unicode text and
  // the clip text. The first indices block is already gone; six here would mean it leaked.
  EXPECT_EQ(testhost::Ledger().outstanding_blocks, before + 5);
  g->DestroyGlyphsObject(g, ctx);
  EXPECT_TRUE(testhost::Ledger().errors.empty()) << "each buffer released once";
}

TEST_F(ModelObjectsTest, PathSelectors) {
  PathObject* p = CreatePathObject(ctx);
  ASSERT_NE(p, nullptr);
  p->GeometrySelector = GEOMETRY_WORK;
  EXPECT_EQ(p->Operations->GetPathGeometry(p), nullptr) << "no figure yet";
  // An unknown selector has to make the call fail, just as the unknown brush selector below gives
  // null; neither falls back to a default slot.
  p->GeometrySelector = 7;
  EXPECT_EQ(p->Operations->SetPathGeometry(p, nullptr), 0);
  p->Brushes.BrushSelector = BRUSH_SELECT_STROKE;
  EXPECT_EQ(p->Operations->GetPathBrushRecord(p), &p->Data->Stroke);
  p->Brushes.BrushSelector = 9;
  EXPECT_EQ(p->Operations->GetPathBrushRecord(p), nullptr);
  p->DestroyPathObject(p, ctx);
}

// ---------------------------------------------------------------------------
// Element stack.

TEST_F(ModelObjectsTest, OnlyAPageStartsAnEmptyStack) {
  for (uint32_t type : {1u, 2u, 3u, 4u})
    EXPECT_EQ(ctx->Operations.PushElement(type, ctx), 0) << type;
  EXPECT_EQ(ctx->ElementStackDepth, 0u);
  EXPECT_EQ(ctx->Operations.GetCurrentElementObject(ctx), nullptr);
  EXPECT_EQ(ctx->Operations.PopElement(FIXEDPAGE_TYPE, nullptr, ctx), 0);
  ASSERT_EQ(ctx->Operations.PushElement(FIXEDPAGE_TYPE, ctx), 1);
  EXPECT_EQ(ctx->Operations.PushElement(FIXEDPAGE_TYPE, ctx), 0) << "a page is only the bottom";
  EXPECT_EQ(ctx->ElementStackDepth, 1u);
}

TEST_F(ModelObjectsTest, PushInheritsTransformAndClip) {
  ASSERT_EQ(ctx->Operations.PushElement(FIXEDPAGE_TYPE, ctx), 1);
  auto* page = static_cast<FixedPageObject*>(ctx->Operations.GetCurrentElementObject(ctx));
  // The size is set before the Canvas is pushed, since that push carries out the page placement
  // and marks it done. 210 mm / 25.4 * 96 gives 793.7, and 297 mm gives 1122.5.
  page->Width = 793.7f;  // A4 in 1/96 inch: equal fit factors, nothing moves
  page->Height = 1122.5f;
  GeometryObject* pg = page->Data->Geometry;
  EXPECT_EQ(pg->ClipLeft, 0);
  // Clip edges are fixed-point with 8 fraction bits. For a printable width of 100.5 the right edge
  // would be 99 after truncation, stored as 99 * 256 = 25344.
  EXPECT_EQ(pg->ClipRight, TruncToInt32(ctx->PrintableWidth - 1.0f) << 8);
  ASSERT_EQ(ctx->Operations.PushElement(CANVAS_TYPE, ctx), 1);
  EXPECT_EQ(ctx->PagePlacementDone, 1u);
  auto* canvas = CurrentCanvas(ctx);
  ASSERT_NE(canvas, nullptr);
  // The inherited transform arrives without setting the flag; with the flag set, the element's own
  // RenderTransform would be refused as a second one.
  EXPECT_EQ(canvas->RenderTransformSet, 0) << "the element's own transform still applies";
  AffineMatrix m;
  ASSERT_EQ(ctx->Operations.GetCurrentElementTransform(&m, ctx), 1);
  EXPECT_EQ(std::memcmp(&m, &page->Data->PageTransform, sizeof m), 0);
  EXPECT_EQ(canvas->Data->Geometry->ClipRight, pg->ClipRight);
  ASSERT_EQ(ctx->Operations.PushElement(GLYPHS_TYPE, ctx), 1);
  EXPECT_EQ(ctx->Operations.SetPathGeometrySelector(3, ctx), 1) << "not a Path: nothing";
  EXPECT_EQ(ctx->Operations.GetPathGeometrySelector(ctx), 1u);
  // A pop must name the type on top. The failed one changes neither type nor depth, as the next
  // two checks show.
  EXPECT_EQ(ctx->Operations.PopElement(CANVAS_TYPE, nullptr, ctx), 0) << "Glyphs on top";
  EXPECT_EQ(ctx->CurrentElementType, GLYPHS_TYPE);
  EXPECT_EQ(ctx->ElementStackDepth, 3u);
  // Close with elements open: everything is released (checked in TearDown).
}

TEST_F(ModelObjectsTest, PopsWidenTheCanvasChildBounds) {
  ASSERT_EQ(ctx->Operations.PushElement(FIXEDPAGE_TYPE, ctx), 1);
  ASSERT_EQ(ctx->Operations.PushElement(CANVAS_TYPE, ctx), 1);
  CanvasObject* canvas = CurrentCanvas(ctx);
  // Boxes are left, top, right, bottom. Their union takes the minimum of the first two and the
  // maximum of the last two: 0 and 6 come from a, 2 and 3 from b, so keeping just one box would
  // fail.
  const float a[4] = {0, 5, 2, 6}, b[4] = {1, 2, 3, 4};
  ASSERT_EQ(ctx->Operations.PushElement(PATH_TYPE, ctx), 1);
  EXPECT_EQ(ctx->Operations.GetPathGeometrySelector(ctx), 1u);
  ASSERT_EQ(ctx->Operations.PopElement(PATH_TYPE, a, ctx), 1);
  ASSERT_EQ(ctx->Operations.PushElement(PATH_TYPE, ctx), 1);
  ASSERT_EQ(ctx->Operations.PopElement(PATH_TYPE, b, ctx), 1);
  ASSERT_EQ(ctx->Operations.PushElement(PATH_TYPE, ctx), 1);
  ASSERT_EQ(ctx->Operations.PopElement(PATH_TYPE, nullptr, ctx), 1) << "no box: unchanged";
  EXPECT_EQ(canvas->ChildBoundsPresent, 1);
  EXPECT_EQ(canvas->ChildBounds[0], 0.0f);
  EXPECT_EQ(canvas->ChildBounds[1], 2.0f);
  EXPECT_EQ(canvas->ChildBounds[2], 3.0f);
  EXPECT_EQ(canvas->ChildBounds[3], 6.0f);
  EXPECT_EQ(ctx->Operations.PopElement(CANVAS_TYPE, nullptr, ctx), 1);
  EXPECT_EQ(ctx->Operations.PopElement(FIXEDPAGE_TYPE, nullptr, ctx), 1);
  EXPECT_EQ(ctx->ElementStackDepth, 0u);
  EXPECT_EQ(ctx->CurrentElementType, 0u);
}

TEST_F(ModelObjectsTest, PopClearsATransformTargetIntoTheObject) {
  ASSERT_EQ(ctx->Operations.PushElement(FIXEDPAGE_TYPE, ctx), 1);
  ASSERT_EQ(ctx->Operations.PushElement(CANVAS_TYPE, ctx), 1);
  CanvasObject* canvas = CurrentCanvas(ctx);
  // The target now points into the Canvas. Left in place after the pop, it would let a later
  // matrix be written into a block that was released or kept for reuse.
  canvas->Operations->GetElementRenderTransformAddress(canvas, &ctx->MatrixTarget);
  ASSERT_EQ(ctx->Operations.PopElement(CANVAS_TYPE, nullptr, ctx), 1);
  EXPECT_EQ(ctx->MatrixTarget, nullptr);
}

// Host blocks held outside the context's cache of spare element blocks.
uint64_t BlocksInUse(const ConversionContext* ctx) {
  // The spares are the cached nodes plus one object block for each occupied slot; the comparison
  // below adds 1 for a non-null slot. Subtracting them keeps the count equal when a block moves
  // into the cache instead of back to the host.
  uint64_t spare = ctx->SpareElementBlocks->NodeCount;
  for (void* block : ctx->SpareElementBlocks->Objects) spare += block != nullptr;
  return testhost::Ledger().outstanding_blocks - spare;
}

TEST_F(ModelObjectsTest, EveryAllocationFailureOfAPushLeavesNothing) {
  ASSERT_EQ(ctx->Operations.PushElement(FIXEDPAGE_TYPE, ctx), 1);
  // Twice: first with an empty cache of spare blocks, then with spares from
  // the first round's pops.
  for (int round = 0; round < 2; ++round) {
    for (uint32_t type : {1u, 2u, 3u}) {
      // Fails the first allocation of the push, then the second, and so on, until a push succeeds
      // because n lies beyond its last attempt. If a push makes 3 attempts, n = 1 to 3 fail and n
      // = 4 ends the loop.
      for (uint64_t n = 1;; ++n) {
        const uint64_t blocks = BlocksInUse(ctx);
        testhost::FailAttempt(testhost::Ledger().attempts + n);
        const int ok = ctx->Operations.PushElement(type, ctx);
        // Disarmed at once, so that a failure still pending cannot hit a later allocation.
        testhost::FailAttempt(0);
        if (ok) {
          ASSERT_EQ(ctx->Operations.PopElement(type, nullptr, ctx), 1);
          EXPECT_EQ(BlocksInUse(ctx), blocks);
          break;
        }
        EXPECT_EQ(BlocksInUse(ctx), blocks) << type << " attempt " << n << " round " << round;
        EXPECT_EQ(ctx->ElementStackDepth, 1u);
        // Stops the test if pushes keep failing for some other reason, which would otherwise loop
        // without end.
        ASSERT_LT(n, 50u);
      }
    }
  }
  // The page's end gives the spares back.
  const uint64_t before_page = testhost::Ledger().outstanding_blocks - BlocksInUse(ctx);
  // Outstanding minus in use is the number of cached spares, which must be above zero for the
  // check after the pop to mean anything.
  EXPECT_GT(before_page, 0u);
  ASSERT_EQ(ctx->Operations.PopElement(FIXEDPAGE_TYPE, nullptr, ctx), 1);
  EXPECT_EQ(testhost::Ledger().outstanding_blocks, BlocksInUse(ctx));
}

TEST_F(ModelObjectsTest, ElementsOfAPageReuseTheBlocksOfTheirPredecessors) {
  ASSERT_EQ(ctx->Operations.PushElement(FIXEDPAGE_TYPE, ctx), 1);
  for (uint32_t type : {1u, 2u, 3u}) {
    // With the cache emptied, the next push takes all its blocks from the host and fresh is its
    // full cost. A node left from the previous type would make it one too low.
    ReleaseSpareElementBlocks(ctx);
    uint64_t at = testhost::Ledger().allocations;
    ASSERT_EQ(ctx->Operations.PushElement(type, ctx), 1);
    const uint64_t fresh = testhost::Ledger().allocations - at;
    if (type == PATH_TYPE) {
      PathObject* path = CurrentPath(ctx);
      // Leaves non-default values in the block, so that reuse without a reset would show in the
      // checks below.
      path->Data->Opacity = 0.5f;
      path->OpacitySet = 1;
    }
    ASSERT_EQ(ctx->Operations.PopElement(type, nullptr, ctx), 1);
    at = testhost::Ledger().allocations;
    // If the first push took 6 allocations, this one must take 4; the object's further buffers are
    // allocated anew.
    ASSERT_EQ(ctx->Operations.PushElement(type, ctx), 1);
    // The node and the object block come from the cache.
    EXPECT_EQ(testhost::Ledger().allocations - at, fresh - 2) << type;
    // A block still listed after being handed out could be given to a second element.
    EXPECT_EQ(ctx->SpareElementBlocks->Objects[type], nullptr) << type;
    if (type == PATH_TYPE) {  // zeroed and set up as a new one
      PathObject* path = CurrentPath(ctx);
      EXPECT_EQ(path->OpacitySet, 0);
      EXPECT_EQ(path->Data->Opacity, 1.0f);
      EXPECT_EQ(path->Data->DataText, nullptr);
    }
    ASSERT_EQ(ctx->Operations.PopElement(type, nullptr, ctx), 1);
  }
}

}  // namespace
