// The point store and geometry objects: chunk growth and reuse, move merging,
// lookup across chunks, bounds, copies, the clip state, the constructors and
// the rarely used path operations, with every allocation failure walked.
#include <cstring>
#include <functional>

#include "geometry_test_support.h"

using geomtest::Dump;

namespace {

// Tests the chunked point store and the operations that geometry objects offer on it through their
// Ops table: appending, lookup, iteration, bounds, clipping, copying, reversing and flattening.
// Paths are built by the append functions or the parser, then compared as Dump text or through the
// store's own fields. The fixture adds a helper that builds numbered lines and one that repeats an
// action while failing a later allocation each time. Several operations act on whichever path is
// selected, main or clip, so the order of calls matters. On success a test keeps the result and
// must destroy it itself.
class GeometryStoreTest : public geomtest::GeometryTest {
 protected:
  // Item i gets x = i, which the lookup and iteration checks rely on. A failed ASSERT here returns
  // only from this helper, not from the test that called it.
  void Lines(GeometryObject* g, int count) {
    ASSERT_EQ(AppendMoveTo(0, 0, g, ctx), 1);
    for (int i = 1; i < count; ++i) ASSERT_EQ(AppendLineTo(float(i), 0, g, ctx), 1);
  }
  // Runs body with the kth allocation attempt failing, k = 1, 2, ... until
  // it succeeds; a failing body must leave nothing behind. Returns the first
  // k that succeeded (the number of allocations + 1).
  uint64_t WalkFailures(const std::function<int()>& body) {
    // Taken after the caller's setup, so objects that already exist do not count as leaks.
    const uint64_t baseline = testhost::Ledger().outstanding_blocks;
    for (uint64_t k = 1; k < 64; ++k) {
      testhost::FailAttempt(testhost::Ledger().attempts + k);
      int ok = body();
      // Disarmed before anything else runs, so that a body that succeeded with fewer than k
      // attempts does not leave a failure waiting for the caller.
      testhost::FailAttempt(0);
      // No leak check on success, because the body's result is still alive and belongs to the
      // caller.
      if (ok) return k;
      EXPECT_EQ(testhost::Ledger().outstanding_blocks, baseline) << "attempt " << k;
    }
    ADD_FAILURE() << "never succeeded";
    return 0;
  }
};

TEST_F(GeometryStoreTest, ChunksGrowAndAreReusedAfterRewind) {
  GeometryObject* g = CreatePathGeometry(ctx);
  // Exactly fills the first chunk: one move and 680 lines. The second chunk is opened only when an
  // item needs it, not when the first becomes full.
  Lines(g, 681);
  EXPECT_EQ(g->Store->ChunkCountMinusOne, 0u);
  ASSERT_EQ(AppendLineTo(681, 0, g, ctx), 1);
  EXPECT_EQ(g->Store->ChunkCountMinusOne, 1u) << "the 682nd item opens a second chunk";
  EXPECT_EQ(g->Store->ChunkBytes, 2 * sizeof(PointChunk));
  // Rewinding empties the path but keeps its chunks, so writing 682 items again must leave this
  // number unchanged.
  uint64_t allocations = testhost::Ledger().allocations;
  ASSERT_EQ(g->Ops->RewindPointStore(g), 1);
  EXPECT_EQ(g->Ops->GetPathItemCount(g), 0u);
  EXPECT_EQ(g->Ops->GetLastPathItem(g), nullptr);
  Lines(g, 682);
  EXPECT_EQ(testhost::Ledger().allocations, allocations) << "both chunks reused";
  // Lookup across the chunk boundary.
  const PathItem* back1 = g->Ops->GetPathItemBack(1, g);
  EXPECT_EQ(back1, &g->Store->FirstChunk->Items[680]);
  EXPECT_EQ(g->Ops->GetPathItemAt(680, g), back1);
  EXPECT_EQ(g->Ops->GetPathItemAt(681, g)->x, 681.0f);
  EXPECT_EQ(g->Ops->GetPathItemAt(682, g), nullptr);
  // Item 0 is 681 back; one step further is outside the path and gives null.
  EXPECT_EQ(g->Ops->GetPathItemBack(682, g), nullptr);
  EXPECT_EQ(g->Ops->GetPathItemBack(681, g)->kind, PATH_MOVE);
  // Iteration crosses into the second chunk.
  g->Ops->BeginPathIteration(g);
  for (uint32_t i = 0; i < 682; ++i) ASSERT_EQ(g->Ops->NextPathItem(g)->x, float(i));
  // Releasing spare chunks after a rewind keeps only the write chunk.
  g->Ops->RewindPointStore(g);
  // After the rewind the first chunk is the write chunk, so the second one is released and the
  // first must become the last.
  EXPECT_EQ(g->Ops->ReleaseSpareChunks(g, ctx), 1);
  EXPECT_EQ(g->Store->ChunkCountMinusOne, 0u);
  EXPECT_EQ(g->Store->LastChunk, g->Store->FirstChunk);
  // Needs a second chunk again, which shows that the store can still grow after the release.
  Lines(g, 700);
  EXPECT_EQ(g->Ops->GetPathItemAt(699, g)->x, 699.0f);
  DestroyGeometry(g, ctx);
}

TEST_F(GeometryStoreTest, LongPathsGrowOneChunkPer681Items) {
  std::string text = "M 0 0";
  // Each pass adds one point, in turn 1 2 and 3 4. With the move that makes 200001 items, and the
  // last one, from an odd i, has x = 3.
  for (int i = 0; i < 200000; ++i) text += (i & 1) ? " 3 4" : " L 1 2";  // L repeats with the next pair
  GeometryObject* g = CreatePathGeometry(ctx);
  ASSERT_EQ(ParseAbbreviatedGeometry(text.c_str(), g, ctx), 1);
  EXPECT_EQ(g->Ops->GetPathItemCount(g), 200001u);
  // Division rounded up: 200681 / 681 gives 294 chunks, while 293 would hold only 199533 items.
  EXPECT_EQ(g->Store->ChunkCountMinusOne + 1, (200001u + 680) / 681);
  EXPECT_EQ(g->Ops->GetPathItemAt(200000, g)->x, 3.0f);
  EXPECT_EQ(g->Ops->GetPathItemAt(199999, g)->x, 1.0f);
  EXPECT_EQ(g->Ops->GetPathItemBack(200000, g)->kind, PATH_MOVE);
  DestroyGeometry(g, ctx);
}

TEST_F(GeometryStoreTest, MovesMergeAndCarryTheFigureStart) {
  GeometryObject* g = CreatePathGeometry(ctx);
  EXPECT_EQ(g->Ops->NextPathItem(g), nullptr) << "an empty path iterates nothing";
  ASSERT_EQ(AppendMoveTo(1, 1, g, ctx), 1);
  ASSERT_EQ(AppendMoveTo(2, 2, g, ctx), 1);
  EXPECT_EQ(Dump(g), "M 2 2");
  // The second move overwrote the first, so the figure start and the last item must be the very
  // same item, not just equal points.
  EXPECT_EQ(g->Ops->GetFigureStartItem(g), g->Ops->GetLastPathItem(g));
  ASSERT_EQ(AppendLineTo(5, 2, g, ctx), 1);
  ASSERT_EQ(AppendMoveTo(7, 7, g, ctx), 1);
  EXPECT_EQ(g->Ops->GetFigureStartItem(g)->x, 7.0f);
  DestroyGeometry(g, ctx);
}

TEST_F(GeometryStoreTest, BoundsLeaveOutATrailingMove) {
  GeometryObject* g = CreatePathGeometry(ctx);
  float l = -1, t = -1, r = -1, b = -1;
  // The call succeeds without touching its outputs, so a caller has to preset them; the -1 values
  // make that visible.
  EXPECT_EQ(g->Ops->GetPathBoundsBox(&l, &t, &r, &b, g), 1);
  EXPECT_EQ(l, -1.0f) << "an empty path writes nothing";
  // The x values 1, 0, 5, 4 and the y values 2, 9, -3, 4 give the box 0 to 5 by -3 to 9. Counting
  // the last move would stretch it to 100.
  ASSERT_EQ(ParseAbbreviatedGeometry("M 1 2 C 0 9 5 -3 4 4 M 100 100", g, ctx), 1);
  g->Ops->GetPathBoundsBox(&l, &t, &r, &b, g);
  EXPECT_EQ(l, 0.0f);
  EXPECT_EQ(t, -3.0f);
  EXPECT_EQ(r, 5.0f);
  EXPECT_EQ(b, 9.0f) << "control points count, the last move does not";
  DestroyGeometry(g, ctx);
}

TEST_F(GeometryStoreTest, ClipRectangleAndRuns) {
  GeometryObject* g = CreatePageGeometry(0, 0, 100 << 8, 50 << 8, ctx);
  EXPECT_EQ(g->Ops->GetClipKind(g), CLIP_RECT);
  // Four zero coordinates make the clip empty and return -1. The other calls here return the
  // bitwise OR of the coordinates, such as 256 | 512 = 768 below.
  EXPECT_EQ(g->Ops->SetClipRectangle(0, 0, 0, 0, g, ctx), -1);
  EXPECT_EQ(g->Ops->GetClipKind(g), CLIP_EMPTY);
  uint8_t* region = static_cast<uint8_t*>(HostAllocateZeroed(12, ctx));
  // The geometry takes over the region block, so the test never frees it: the next
  // SetClipRectangle or the destroy does.
  EXPECT_EQ(g->Ops->SetClipRuns(CLIP_REGION_NONZERO, 3, region, 12, 256, 0, 512, 0, g, ctx),
            256 | 512);
  EXPECT_EQ(g->Ops->GetClipKind(g), CLIP_REGION_NONZERO);
  EXPECT_EQ(g->RegionMaxSpans, 3);
  // One nonzero coordinate is enough for CLIP_RECT: emptiness is decided by all four being zero,
  // not by the area.
  EXPECT_EQ(g->Ops->SetClipRectangle(0, 256, 0, 0, g, ctx), 256);
  EXPECT_EQ(g->Ops->GetClipKind(g), CLIP_RECT);
  EXPECT_EQ(g->ClipRegion, nullptr) << "the region is released";
  region = static_cast<uint8_t*>(HostAllocateZeroed(8, ctx));
  EXPECT_EQ(g->Ops->SetClipRuns(CLIP_REGION_EVENODD, 2, region, 8, 0, 0, 0, 0, g, ctx), -1);
  EXPECT_EQ(g->Ops->GetClipKind(g), CLIP_EMPTY);
  // The span count of 2 that was passed in is dropped when the clip turns out empty.
  EXPECT_EQ(g->RegionMaxSpans, 0);
  DestroyGeometry(g, ctx);  // frees the region it owns
}

TEST_F(GeometryStoreTest, InheritedGeometryOwnsCopies) {
  GeometryObject* parent = CreatePageGeometry(1, 2, 3, 4, ctx);
  uint8_t* region = static_cast<uint8_t*>(HostAllocateChecked(16, ctx));
  for (int i = 0; i < 16; ++i) region[i] = uint8_t(i * 7);
  parent->Ops->SetClipRuns(CLIP_REGION_INTERSECTED, 5, region, 16, 10, 20, 30, 40, parent, ctx);
  ASSERT_EQ(ParseAbbreviatedGeometry("M 0 0 L 5 0 L 5 5 Z", parent, ctx), 1);
  // Turns the triangle into the parent's clip path, so the child has a clip path to copy besides
  // the region.
  ASSERT_EQ(parent->Ops->SetClipFromPath(parent, ctx), 1);
  GeometryObject* child = nullptr;
  // The parent already exists when the baseline is taken, so only blocks of a half-built child
  // would show up as a leak.
  WalkFailures([&] {
    child = CreateInheritedGeometry(parent, ctx);
    return child != nullptr;
  });
  ASSERT_NE(child, nullptr);
  // Destroyed before the checks, so a child that shared the region or clip path instead of copying
  // it would be reading freed memory.
  DestroyGeometry(parent, ctx);
  EXPECT_EQ(child->ClipKind, CLIP_REGION_INTERSECTED);
  EXPECT_EQ(child->ClipLeft, 10);
  EXPECT_EQ(child->ClipBottom, 40);
  EXPECT_EQ(child->RegionMaxSpans, 5);
  ASSERT_EQ(child->ClipRegionSize, 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(child->ClipRegion[i], uint8_t(i * 7));
  EXPECT_EQ(child->Ops->GetPathItemCount(child), 0u) << "empty path";
  // Switches the item operations, and with them Dump, from the child's empty main path to its clip
  // path.
  child->Ops->SelectClipPathIteration(child);
  EXPECT_EQ(Dump(child), "M 0 0|L 5 0|L 5 5|Z 0 0") << "clip path copied";
  DestroyGeometry(child, ctx);
}

TEST_F(GeometryStoreTest, SetClipFromPath) {
  GeometryObject* g = CreatePageGeometry(0, 0, 256, 256, ctx);
  ASSERT_EQ(ParseAbbreviatedGeometry("M 0 0 L 1 1", g, ctx), 1);
  EXPECT_EQ(WalkFailures([&] {
              int ok = g->Ops->SetClipFromPath(g, ctx);
              // Checks both directions: success must set a clip path, and failure must leave it
              // null.
              EXPECT_EQ(ok != 0, g->ClipPath != nullptr) << "a failure leaves no clip path";
              return ok;
            }),
            4u);
  EXPECT_EQ(Dump(g), "M 0 0|L 1 1") << "the main path stays";
  // Appends to the main path, which the first clip only copied, so that path now holds both
  // figures.
  ASSERT_EQ(ParseAbbreviatedGeometry("M 5 5 L 6 6", g, ctx), 1);
  EXPECT_EQ(WalkFailures([&] { return g->Ops->SetClipFromPath(g, ctx); }), 4u)
      << "three allocations (store, cursor, chunk); a failure changes nothing";
  EXPECT_EQ(g->Ops->GetPathItemCount(g), 0u) << "the main path moved into the clip path";
  g->Ops->SelectClipPathIteration(g);
  // The four items of the main path come first, followed by the two of the earlier clip path.
  EXPECT_EQ(Dump(g), "M 0 0|L 1 1|M 5 5|L 6 6|M 0 0|L 1 1");
  // A third clip after selection: the main path is empty now.
  g->Ops->RewindPointStore(g);
  EXPECT_EQ(g->Ops->GetPathItemCount(g), 0u) << "rewinds the clip path";
  DestroyGeometry(g, ctx);

  // Selecting clip iteration without a clip path sees an empty path.
  GeometryObject* h = CreatePageGeometry(0, 0, 256, 256, ctx);
  ASSERT_EQ(ParseAbbreviatedGeometry("M 0 0 L 1 1", h, ctx), 1);
  h->Ops->SelectClipPathIteration(h);
  EXPECT_EQ(h->Ops->GetPathItemCount(h), 0u);
  EXPECT_EQ(h->Ops->NextPathItem(h), nullptr);
  EXPECT_EQ(h->Ops->GetPathItemAt(0, h), nullptr);
  // Succeeds but copies no items, although the main path still holds two.
  ASSERT_EQ(h->Ops->SetClipFromPath(h, ctx), 1);
  EXPECT_EQ(h->Ops->GetPathItemCount(h), 0u) << "n comes from the selected (clip) count: 0";
  DestroyGeometry(h, ctx);
}

TEST_F(GeometryStoreTest, CloneStoresMovesAsStrokeStarts) {
  GeometryObject* g = CreatePathGeometry(ctx);
  g->FillRule = FILL_NONZERO;
  g->IsClosed = 1;
  // The parser doubles the points, so L 1 1 is stored as 2 2. The clone must show 2 2 as well: it
  // copies the matrix but does not apply it to the stored points a second time.
  g->Transform = {2, 0, 0, 2, 0, 0};
  ASSERT_EQ(ParseAbbreviatedGeometry("M 0 0 L 1 0 L 1 1 Z", g, ctx), 1);
  GeometryObject* c = nullptr;
  WalkFailures([&] {
    c = ClonePathGeometry(g, ctx);
    return c != nullptr;
  });
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Dump(c), "S 0 0|L 2 0|L 2 2|Z 0 0");
  EXPECT_EQ(c->FillRule, uint32_t(FILL_NONZERO));
  EXPECT_EQ(c->IsClosed, 1);
  EXPECT_EQ(c->Transform.m11, 2.0f);
  EXPECT_EQ(c->Ops, &kPathGeometryOperations);
  DestroyGeometry(c, ctx);
  GeometryObject* empty = CreatePathGeometry(ctx);
  GeometryObject* e = ClonePathGeometry(empty, ctx);
  ASSERT_NE(e, nullptr) << "a count of 0 copies nothing (it must not wrap)";
  EXPECT_EQ(e->Ops->GetPathItemCount(e), 0u);
  DestroyGeometry(e, ctx);
  DestroyGeometry(empty, ctx);
  DestroyGeometry(g, ctx);
}

TEST_F(GeometryStoreTest, CopyOfZeroItemsCopiesNothing) {
  GeometryObject* a = CreatePathGeometry(ctx);
  GeometryObject* b = CreatePathGeometry(ctx);
  ASSERT_EQ(AppendMoveTo(1, 1, a, ctx), 1);
  // The second argument is the index of the last item to copy, that is the count minus one. A
  // count of 0 wraps to 0xFFFFFFFF and must copy nothing, while 0 copies one item.
  EXPECT_EQ(CopyPathItems(a->Store->Cursor->Start, 0xFFFFFFFFu, b->Store, ctx), 1);
  EXPECT_EQ(b->Ops->GetPathItemCount(b), 0u);
  EXPECT_EQ(CopyPathItems(a->Store->Cursor->Start, 0, b->Store, ctx), 1);
  EXPECT_EQ(Dump(b), "M 1 1");
  DestroyGeometry(a, ctx);
  DestroyGeometry(b, ctx);
}

TEST_F(GeometryStoreTest, CountFigures) {
  GeometryObject* g = CreatePathGeometry(ctx);
  ASSERT_EQ(ParseAbbreviatedGeometry("M 0 0 L 1 0 L 1 1 Z M 5 5 C 1 1 2 2 3 3 L 9 9 M 7 7 L 8 8", g, ctx), 1);
  // Preset to 9 so that an output left unwritten would fail the checks.
  uint32_t figures = 9, second = 9, largest = 9;
  // The return value counts items: 4 + 5 + 2 = 11, with the cubic as three. The figure count is
  // three moves plus one close.
  EXPECT_EQ(g->Ops->CountFigures(&figures, &second, &largest, g), 11u);
  EXPECT_EQ(figures, 4u) << "every move and the close; the open last figure adds nothing";
  EXPECT_EQ(second, 0u);
  EXPECT_EQ(largest, 4u);
  DestroyGeometry(g, ctx);
}

struct ReverseCase {
  const char* text;
  const char* reversed;
  const char* why;
};

// Each figure restarts at its former last point, and its close then returns there, as in Z 1 1. In
// the last row Z leads back to 0 0, so the line from there becomes a figure with its own move: 4
// items grow to 5.
const ReverseCase kReverse[] = {
    {"M 0 0 L 1 0 L 1 1 Z", "M 1 1|L 1 0|L 0 0|Z 1 1", "closed figure"},
    {"M 0 0 C 1 1 2 2 3 3", "M 3 3|C 2 2|C 1 1|C 0 0", "a cubic stays three cubic items"},
    {"M 0 0 L 1 0 M 5 5 L 6 6", "M 6 6|L 5 5|M 1 0|L 0 0", "figures in reverse order"},
    {"M 0 0 L 1 0 Z L 0 5", "M 0 5|L 0 0|M 1 0|L 0 0|Z 1 0",
     "element variant: a segment after a close starts at the close point"},
};

TEST_F(GeometryStoreTest, ReversePath) {
  for (const ReverseCase& c : kReverse) {
    // A page geometry, because the last row needs a line directly after a close; a path geometry
    // would insert a move.
    GeometryObject* g = CreatePageGeometry(0, 0, 256, 256, ctx);
    ASSERT_EQ(ParseAbbreviatedGeometry(c.text, g, ctx), 1) << c.text;
    ASSERT_EQ(g->Ops->ReversePath(g, ctx), 1);
    EXPECT_EQ(Dump(g), c.reversed) << c.why;
    DestroyGeometry(g, ctx);
  }
}

TEST_F(GeometryStoreTest, FlattenPathReplacesCubicsByLines) {
  GeometryObject* g = CreatePathGeometry(ctx);
  ASSERT_EQ(ParseAbbreviatedGeometry("M 0 0 C 0 50 50 50 50 0 Z", g, ctx), 1);
  // Each run works on the same path, so a failed attempt must leave it fit to be flattened again.
  EXPECT_EQ(WalkFailures([&] { return g->Ops->FlattenPath(0.25f, g, ctx); }), 4u)
      << "three buffers: items, points and stack";
  uint32_t n = g->Ops->GetPathItemCount(g);
  // The input has five items: a move, three for the cubic and a close. More than five means at
  // least four lines replaced the cubic.
  ASSERT_GT(n, 5u);
  EXPECT_EQ(g->Ops->GetPathItemAt(0, g)->kind, PATH_MOVE);
  for (uint32_t i = 1; i + 1 < n; ++i) EXPECT_EQ(g->Ops->GetPathItemAt(i, g)->kind, PATH_LINE);
  // The item before the close must end exactly on the cubic's end point.
  EXPECT_EQ(g->Ops->GetPathItemBack(1, g)->x, 50.0f);
  EXPECT_EQ(g->Ops->GetLastPathItem(g)->kind, PATH_CLOSE);
  DestroyGeometry(g, ctx);
}

// A cubic cut short by the end of the path is never read past the count.
TEST_F(GeometryStoreTest, TruncatedCubicIsNotReadPastTheEnd) {
  GeometryObject* g = CreatePageGeometry(0, 0, 256, 256, ctx);
  const float a[2] = {0, 0}, b[2] = {5, 5};
  // Uses AppendItem directly to store a single cubic item, where a full cubic takes three.
  g->Ops->AppendItem(PATH_MOVE, a, g, ctx);
  g->Ops->AppendItem(PATH_CUBIC, b, g, ctx);
  uint32_t figures, second, largest;
  EXPECT_EQ(g->Ops->CountFigures(&figures, &second, &largest, g), 2u);
  ASSERT_EQ(g->Ops->FlattenPath(0.25f, g, ctx), 1);
  // The lone cubic point comes out as a line to it.
  EXPECT_EQ(Dump(g), "M 0 0|L 5 5");
  DestroyGeometry(g, ctx);
}

TEST_F(GeometryStoreTest, BoundsThroughTheTransform) {
  GeometryObject* g = CreatePathGeometry(ctx);
  g->Transform = {2, 0, 0, 4, 10, 20};
  float box[4] = {9, 9, 9, 9};
  g->Ops->GetUntransformedBounds(box, g);
  EXPECT_EQ(box[0], 0.0f) << "an empty path without cached bounds gives the zero box";
  ASSERT_EQ(ParseAbbreviatedGeometry("M 0 0 L 5 5", g, ctx), 1);
  // The stored points are 10 20 and 20 40, and mapping them back through the matrix gives the box
  // 0 to 5 again.
  g->Ops->GetUntransformedBounds(box, g);
  EXPECT_EQ(box[0], 0.0f);
  EXPECT_EQ(box[2], 5.0f);
  EXPECT_EQ(box[3], 5.0f);
  // The unit square maps to 10..12 by 20..24, and the cached box is one unit larger on each side:
  // left 9, bottom 25.
  g->Ops->TransformRectangleBounds(0, 0, 1, 1, g);
  EXPECT_EQ(g->Store->BoundsLeft, 9.0f);
  EXPECT_EQ(g->Store->BoundsBottom, 25.0f);
  // Here the left edge maps to -2 + 10 = 8 and is widened to 7, which extends the cached 9.
  g->Ops->TransformRectangleBounds(-1, 0, 0, 0, g);
  EXPECT_EQ(g->Store->BoundsLeft, 7.0f) << "united with the cached box";
  // Emptying the path must also invalidate the cached box, or later bounds would describe the old
  // path.
  g->Ops->RewindPointStore(g);
  EXPECT_EQ(g->Store->BoundsValid, 0u);
  DestroyGeometry(g, ctx);
}

TEST_F(GeometryStoreTest, ConstructorsFailCleanly) {
  for (int variant = 0; variant < 2; ++variant) {
    GeometryObject* g = nullptr;
    // The walk ends with a live object in g, whose defaults are checked next: a rectangular clip,
    // filled, with a vertical scale of 1.
    EXPECT_EQ(WalkFailures([&] {
                g = variant ? CreatePathGeometry(ctx) : CreatePageGeometry(0, 0, 1, 1, ctx);
                return g != nullptr;
              }),
              4u)
        << "three allocations: object, store, cursor";
    EXPECT_EQ(g->ClipKind, CLIP_RECT);
    EXPECT_EQ(g->IsFilled, 1);
    EXPECT_EQ(g->Transform.m22, 1.0f);
    DestroyGeometry(g, ctx);
  }
  // Both destroy functions accept null and report success, so cleanup after a failed constructor
  // needs no test for null.
  EXPECT_EQ(DestroyElementGeometry(nullptr, ctx), 1);
  EXPECT_EQ(DestroyPathGeometry(nullptr, ctx), 1);
}

}  // namespace
