// Whole pages through the exports and the fake host: FixedPage output,
// Canvas groups, transforms, resources and their replay, misplaced and
// wrongly ended elements, and the allocation-failure sweep. Pages are compared
// after decoding (padding ignored).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion_test.h"
#include "fake_host.h"
#include "markup/markup.h"
#include "model/model.h"
#include "spdl_decode.h"

using testhost::Event;
using testhost::FakeHost;

namespace {

using Attrs = std::vector<std::pair<std::string, std::string>>;
Event S(const std::string& name, Attrs attrs = {}) { return {Event::kStart, name, std::move(attrs)}; }
Event E(const std::string& name) { return {Event::kEnd, name, {}}; }
Event C() { return {Event::kEndCurrent, "", {}}; }

std::vector<Event> Page(std::vector<Event> body) {
  std::vector<Event> events = {S("FixedPage", {{"Width", "816"}, {"Height", "1056"}})};
  events.insert(events.end(), body.begin(), body.end());
  events.push_back(E("FixedPage"));
  return events;
}

// The decoded records of one finished page, one line each.
std::vector<std::string> Decode(const testhost::Page& page) {
  std::string error;
  EXPECT_TRUE(spdl::ValidatePage(page.chunks, &error)) << error;
  std::vector<std::string> lines;
  for (const auto& chunk : page.chunks) {
    std::vector<spdl::Record> records;
    EXPECT_TRUE(spdl::ParseRecords(chunk.data(), chunk.size(), &records, &error)) << error;
    for (const spdl::Record& r : records) lines.push_back(spdl::DescribeRecord(r));
  }
  return lines;
}

const std::string kBegin = "BEGIN_GROUP len=8";
std::string End(int alpha) { return "END_GROUP_OPACITY len=12 alpha=" + std::to_string(alpha); }

class ModelPagesTest : public testhost::ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(host.SetA4(ctx), 1);
  }
  void TearDown() override {
    if (ctx) {
      EXPECT_EQ(XPS2SPDLClose(ctx), 1);
      ctx = nullptr;  // closed here, with its result checked
    }
    ConversionTest::TearDown();
  }
  // Feeds one page and returns its decoded records.
  std::vector<std::string> Run(std::vector<Event> body) {
    const size_t pages = host.pages.size();
    EXPECT_EQ(testhost::Feed(ctx, Page(std::move(body))), 1);
    if (host.pages.size() != pages + 1) return {"<no page>"};
    return Decode(host.pages.back());
  }
};

TEST_F(ModelPagesTest, EmptyPageGivesOnlyThePageEnd) {
  host.calls.clear();
  EXPECT_TRUE(Run({}).empty());
  EXPECT_EQ(host.calls, std::vector<std::string>({"end"}));
  EXPECT_EQ(host.page_ends, 1);
  EXPECT_EQ(ctx->ElementStackDepth, 0u);
}

TEST_F(ModelPagesTest, CanvasOpacityGivesAGroup) {
  struct Case { const char* opacity; std::vector<std::string> records; };
  const Case cases[] = {
      {"0.5", {kBegin, End(127)}},
      {"0.999", {kBegin, End(254)}},
      {"0", {kBegin, End(0)}},
      {"1", {}},
      {"1.0", {}},
      {"1.5", {kBegin, End(255)}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Run({S("Canvas", {{"Opacity", c.opacity}}), E("Canvas")}), c.records) << c.opacity;
}

TEST_F(ModelPagesTest, NestedCanvasesNestTheirGroups) {
  EXPECT_EQ(Run({S("Canvas", {{"Opacity", "0.5"}}),
                 S("Canvas", {{"Opacity", "0.25"}}), E("Canvas"),
                 S("Canvas"), C(),
                 S("Canvas", {{"Opacity", "0.999"}}), C(),
                 E("Canvas")}),
            std::vector<std::string>({kBegin, kBegin, End(63), kBegin, End(254), End(127)}));
}

TEST_F(ModelPagesTest, ChildrenDrawInsideTheCanvasGroup) {
  const Event path = S("Path", {{"Data", "M 10,10 L 50,10 50,50 10,50 Z"}, {"Fill", "#FF0000"}});
  const std::vector<std::string> records =
      Run({S("Canvas", {{"Opacity", "0.5"}}), path, E("Path"), path, E("Path"), E("Canvas")});
  ASSERT_GE(records.size(), 4u);
  EXPECT_EQ(records.front(), kBegin);
  EXPECT_EQ(records.back(), End(127));
  for (size_t i = 1; i + 1 < records.size(); ++i)
    EXPECT_EQ(records[i].find("GROUP"), std::string::npos) << records[i];
  // A singular Canvas transform draws nothing inside and closes opaque.
  const std::vector<std::string> singular =
      Run({S("Canvas", {{"Opacity", "0.5"}, {"RenderTransform", "0,0,0,0,0,0"}}), path, E("Path"),
           E("Canvas")});
  EXPECT_EQ(singular, std::vector<std::string>({kBegin, End(255)}));
}

TEST_F(ModelPagesTest, SingularRenderTransformClosesOpaque) {
  EXPECT_EQ(Run({S("Canvas", {{"Opacity", "0.5"}, {"RenderTransform", "0,0,0,0,0,0"}}),
                 E("Canvas")}),
            std::vector<std::string>({kBegin, End(255)}));
  EXPECT_EQ(Run({S("Canvas", {{"Opacity", "0.5"}, {"RenderTransform", "1,0,0,1,5,5"}}),
                 E("Canvas")}),
            std::vector<std::string>({kBegin, End(127)}));
  // The property element multiplies into the inherited transform as well.
  EXPECT_EQ(Run({S("Canvas", {{"Opacity", "0.5"}}), S("Canvas.RenderTransform"),
                 S("MatrixTransform", {{"Matrix", "0 0 0 0 0 0"}}), E("MatrixTransform"),
                 E("Canvas.RenderTransform"), E("Canvas")}),
            std::vector<std::string>({kBegin, End(255)}));
}

// A dictionary of MatrixTransforms on the page; `m` is referenced by a Canvas
// with Opacity 0.5, so a singular resource closes with 255, another with 127.
std::vector<Event> WithPageResources(std::vector<Event> entries, std::vector<Event> body) {
  std::vector<Event> events = {S("FixedPage.Resources"), S("ResourceDictionary")};
  events.insert(events.end(), entries.begin(), entries.end());
  events.push_back(E("ResourceDictionary"));
  events.push_back(E("FixedPage.Resources"));
  events.insert(events.end(), body.begin(), body.end());
  return events;
}

Event Matrix(const std::string& key, const std::string& m) {
  Attrs a;
  if (!key.empty()) a.push_back({"x:Key", key});
  a.push_back({"Matrix", m});
  return S("MatrixTransform", a);
}

const std::vector<Event> kUsesM = {
    S("Canvas", {{"Opacity", "0.5"}, {"RenderTransform", "{StaticResource m}"}}), E("Canvas")};

TEST_F(ModelPagesTest, ResourceTransformsAndTheirReplacement) {
  EXPECT_EQ(Run(WithPageResources({Matrix("m", "0,0,0,0,0,0"), E("MatrixTransform")}, kUsesM)),
            std::vector<std::string>({kBegin, End(255)}));
  EXPECT_EQ(Run(WithPageResources({Matrix("m", "0,0,0,0,0,0"), E("MatrixTransform"),
                                   Matrix("m", "1,0,0,1,0,0"), E("MatrixTransform")},
                                  kUsesM)),
            std::vector<std::string>({kBegin, End(127)}))
      << "the newer entry replaces the older";
  EXPECT_EQ(Run(WithPageResources({Matrix("m", "1,0,0,1,0,0"), E("MatrixTransform"),
                                   Matrix("m", "0,0,0,0,0,0"), C()},
                                  kUsesM)),
            std::vector<std::string>({kBegin, End(255)}));
  EXPECT_EQ(Run(WithPageResources({Matrix("other", "0,0,0,0,0,0"), E("MatrixTransform")}, kUsesM)),
            std::vector<std::string>({kBegin, End(127)}))
      << "an unknown key is no error";
  EXPECT_EQ(Run(WithPageResources(
                {Matrix("", "0,0,0,0,0,0"), E("MatrixTransform")},
                {S("Canvas", {{"Opacity", "0.5"}, {"RenderTransform", "{StaticResource}"}}),
                 E("Canvas")})),
            std::vector<std::string>({kBegin, End(255)}))
      << "an entry without x:Key is found by the empty key";
}

TEST_F(ModelPagesTest, InnermostDictionaryWins) {
  EXPECT_EQ(Run(WithPageResources(
                {Matrix("m", "0,0,0,0,0,0"), E("MatrixTransform")},
                {S("Canvas"), S("Canvas.Resources"), S("ResourceDictionary"),
                 Matrix("m", "2,0,0,2,0,0"), E("MatrixTransform"), E("ResourceDictionary"),
                 E("Canvas.Resources"), kUsesM[0], kUsesM[1], E("Canvas"),
                 // Outside that Canvas the page's entry applies again.
                 kUsesM[0], kUsesM[1]})),
            std::vector<std::string>({kBegin, End(127), kBegin, End(255)}));
}

TEST_F(ModelPagesTest, AResourceThatRefersToItselfStops) {
  // The Canvas resource references itself from its own RenderTransform: the
  // inner reference fails (not examined), the replayed Canvas still closes.
  EXPECT_EQ(Run({S("FixedPage.Resources"), S("ResourceDictionary"),
                 S("Canvas", {{"x:Key", "c"}, {"Opacity", "0.5"},
                              {"RenderTransform", "{StaticResource c}"}}),
                 E("Canvas"), E("ResourceDictionary"), E("FixedPage.Resources"),
                 S("Canvas", {{"RenderTransform", "{StaticResource c}"}}), E("Canvas")}),
            std::vector<std::string>({kBegin, End(127)}));
}

TEST_F(ModelPagesTest, LongResourceChainsStopAtABoundedDepth) {
  // c0 ... c2999, each a Canvas whose RenderTransform refers to the one
  // before: the replays nest, and stop at a fixed depth instead of running
  // the machine stack out.
  std::vector<Event> body = {S("FixedPage.Resources"), S("ResourceDictionary")};
  const int n = 3000;
  for (int i = 0; i < n; ++i) {
    Attrs a = {{"x:Key", std::string(1, 'c').append(std::to_string(i))}, {"Opacity", "0.5"}};
    if (i) a.push_back({"RenderTransform", "{StaticResource c" + std::to_string(i - 1) + "}"});
    body.push_back(S("Canvas", a));
    body.push_back(E("Canvas"));
  }
  body.push_back(E("ResourceDictionary"));
  body.push_back(E("FixedPage.Resources"));
  body.push_back(S("Canvas", {{"RenderTransform", "{StaticResource c" + std::to_string(n - 1) + "}"}}));
  body.push_back(E("Canvas"));
  const std::vector<std::string> records = Run(body);
  ASSERT_EQ(records.size(), 2u * 64u);
  EXPECT_EQ(records.front(), kBegin);
  EXPECT_EQ(records.back(), End(127));
}

// c0 ... c(n-1): c0 a Canvas with Opacity 0.5, each later one a Canvas with
// two children whose RenderTransform refers to the one before; the page
// refers to the last, which replays 2^(n-1) copies of c0.
std::vector<Event> DoublingResources(int n) {
  std::vector<Event> body = {S("FixedPage.Resources"), S("ResourceDictionary")};
  for (int i = 0; i < n; ++i) {
    Attrs a = {{"x:Key", std::string(1, 'c').append(std::to_string(i))}};
    if (i == 0) a.push_back({"Opacity", "0.5"});
    body.push_back(S("Canvas", a));
    if (i) {
      const std::string ref = "{StaticResource c" + std::to_string(i - 1) + "}";
      for (int child = 0; child < 2; ++child) {
        body.push_back(S("Canvas", {{"RenderTransform", ref}}));
        body.push_back(E("Canvas"));
      }
    }
    body.push_back(E("Canvas"));
  }
  body.push_back(E("ResourceDictionary"));
  body.push_back(E("FixedPage.Resources"));
  body.push_back(S("Canvas", {{"RenderTransform", "{StaticResource c" + std::to_string(n - 1) + "}"}}));
  body.push_back(E("Canvas"));
  return body;
}

TEST_F(ModelPagesTest, ResourcesThatReferToOthersTwiceDoBoundedWork) {
  // 2^9 copies: every one is drawn.
  const std::vector<std::string> some = Run(DoublingResources(10));
  ASSERT_EQ(some.size(), 2u * 512u);
  EXPECT_EQ(some.front(), kBegin);
  EXPECT_EQ(some.back(), End(127));
  // 2^39 copies would run for ever: the replays nested in one reference stop
  // at a bounded amount of work, and what was replayed stays balanced.
  const std::vector<std::string> cut = Run(DoublingResources(40));
  ASSERT_GT(cut.size(), 2u * 512u);
  EXPECT_LT(cut.size(), 2u * 1000000u);
  EXPECT_EQ(cut.front(), kBegin);
  EXPECT_EQ(cut.back(), End(127));
  EXPECT_EQ(host.page_ends, 2);
}

TEST_F(ModelPagesTest, AReplayCannotEndTheElementsAroundIt) {
  // A recorded Canvas resource with one end too many (the host ended the
  // Canvas twice while the recording set was installed; it then leaves the
  // Resources property without its end, which keeps the markup depth right).
  // Replaying it must not pop the Canvas that holds the reference.
  ASSERT_EQ(testhost::Feed(ctx, {S("FixedPage", {{"Width", "816"}, {"Height", "1056"}}),
                                 S("FixedPage.Resources"), S("ResourceDictionary"),
                                 S("Canvas", {{"x:Key", "k"}}), E("Canvas"), E("Canvas"),
                                 E("ResourceDictionary"),
                                 S("Canvas", {{"RenderTransform", "{StaticResource k}"}})}),
            1);
  EXPECT_EQ(ctx->ElementStackDepth, 2u) << "the Canvas stays open";
  EXPECT_EQ(ctx->CurrentElementType, CANVAS_TYPE);
  EXPECT_EQ(testhost::Feed(ctx, {E("Canvas"), E("FixedPage")}), 1);
  EXPECT_EQ(host.page_ends, 1);
}

TEST_F(ModelPagesTest, AnEndByNameTakesTheGeometryTransformTargetAlong) {
  // A PathGeometry.Transform aims the transform target at a geometry of the
  // element; an end by name then ends that element while the property is
  // open. A later MatrixTransform replay (through a reference that sets no
  // target of its own) must find no target instead of the freed geometry.
  struct Case {
    const char* why;
    std::vector<Event> open;  // up to the PathGeometry.Transform
    const char* ended;
  };
  const Case cases[] = {
      {"the Path's Data geometry",
       {S("Path"), S("Path.Data"), S("PathGeometry"), S("PathGeometry.Transform")}, "Path"},
      {"the Path's clip geometry",
       {S("Path"), S("Path.Clip"), S("PathGeometry"), S("PathGeometry.Transform")}, "Path"},
      {"the Canvas geometry",
       {S("Canvas"), S("Canvas.Clip"), S("PathGeometry"), S("PathGeometry.Transform")}, "Canvas"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<Event> events = {S("FixedPage", {{"Width", "816"}, {"Height", "1056"}}),
                                 S("FixedPage.Resources"), S("ResourceDictionary"),
                                 Matrix("m", "2,0,0,2,0,0"), E("MatrixTransform"),
                                 E("ResourceDictionary"), E("FixedPage.Resources")};
    events.insert(events.end(), c.open.begin(), c.open.end());
    events.push_back(E(c.ended));
    ASSERT_EQ(testhost::Feed(ctx, events), 1);
    EXPECT_EQ(ctx->ElementStackDepth, 1u);
    EXPECT_EQ(ctx->MatrixTarget, nullptr);
    // Back up to the page (ends without handlers), then the replay.
    EXPECT_EQ(testhost::Feed(ctx, {E("Path.Data"), E("Path.Data"), E("Path.Data"),
                                   S("Canvas", {{"OpacityMask", "{StaticResource m}"}}),
                                   E("Canvas"), E("FixedPage")}),
              1);
  }
  EXPECT_EQ(host.page_ends, 3);
}

TEST_F(ModelPagesTest, AReplayCannotCloseTheGroupAroundIt) {
  // As above, on a Canvas with an open group: the replayed end of the Canvas
  // must not close that group early (its later children would then draw
  // outside it).
  ASSERT_EQ(testhost::Feed(ctx, {S("FixedPage", {{"Width", "816"}, {"Height", "1056"}}),
                                 S("FixedPage.Resources"), S("ResourceDictionary"),
                                 S("Canvas", {{"x:Key", "k"}}), E("Canvas"), E("Canvas"),
                                 E("ResourceDictionary"),
                                 S("Canvas", {{"Opacity", "0.5"},
                                              {"RenderTransform", "{StaticResource k}"}}),
                                 S("Canvas", {{"Opacity", "0.25"}}), E("Canvas"), E("Canvas"),
                                 E("FixedPage")}),
            1);
  ASSERT_EQ(host.pages.size(), 1u);
  EXPECT_EQ(Decode(host.pages[0]), std::vector<std::string>({kBegin, kBegin, End(63), End(127)}));
}

TEST_F(ModelPagesTest, MatrixTransformWithoutTargetFailsItsReplay) {
  ASSERT_EQ(testhost::Feed(ctx, {S("FixedPage"), S("FixedPage.Resources"), S("ResourceDictionary"),
                                 Matrix("m", "1,0,0,1,0,0"), E("MatrixTransform"),
                                 E("ResourceDictionary"), E("FixedPage.Resources")}),
            1);
  EXPECT_EQ(ResolveStaticResource(ctx, "m", 1), 0);
  EXPECT_EQ(ResolveStaticResource(ctx, "x", 1), 0);
  float target[6] = {1, 0, 0, 1, 0, 0};
  ctx->MatrixTarget = target;
  EXPECT_EQ(ResolveStaticResource(ctx, "m", 1), 1);
  ctx->MatrixTarget = nullptr;
}

TEST_F(ModelPagesTest, CanvasClipIsRealisedAtTheFirstChild) {
  // A Clip given as a reference replays its resource when the first child
  // starts, not before: here the resource is a Canvas whose group shows when.
  const std::vector<Event> resources = {
      S("FixedPage.Resources"), S("ResourceDictionary"),
      S("Canvas", {{"x:Key", "c"}, {"Opacity", "0.5"}}), E("Canvas"),
      E("ResourceDictionary"), E("FixedPage.Resources")};
  std::vector<Event> childless = resources;
  childless.push_back(S("Canvas", {{"Opacity", "0.25"}, {"Clip", "{StaticResource c}"}}));
  childless.push_back(E("Canvas"));
  EXPECT_EQ(Run(childless), std::vector<std::string>({kBegin, End(63)}));
  std::vector<Event> two_children = resources;
  for (const Event& e : {S("Canvas", {{"Opacity", "0.25"}, {"Clip", "{StaticResource c}"}}),
                         S("Canvas"), E("Canvas"), S("Canvas"), E("Canvas"), E("Canvas")})
    two_children.push_back(e);
  EXPECT_EQ(Run(two_children), std::vector<std::string>({kBegin, kBegin, End(127), End(63)}))
      << "replayed once, at the first child";

  // A rectangle Clip in the Canvas's coordinates narrows its children's clip.
  ASSERT_EQ(testhost::Feed(ctx, {S("FixedPage", {{"Width", "816"}, {"Height", "1056"}}),
                                 S("Canvas", {{"Clip", "M 10,20 L 96,20 96,96 10,96 Z"}}),
                                 S("Canvas")}),
            1);
  const CanvasObject* child = CurrentCanvas(ctx);
  ASSERT_NE(child, nullptr);
  const AffineMatrix& m = child->Data->RenderTransform;  // inherited: the page transform
  const GeometryObject* g = child->Data->Geometry;
  EXPECT_NEAR(g->ClipLeft, (10 * m.m11 + m.dx) * 256, 256);
  EXPECT_NEAR(g->ClipTop, (20 * m.m22 + m.dy) * 256, 256);
  EXPECT_NEAR(g->ClipRight, (96 * m.m11 + m.dx) * 256, 256);
  EXPECT_NEAR(g->ClipBottom, (96 * m.m22 + m.dy) * 256, 256);
  EXPECT_EQ(testhost::Feed(ctx, {C(), C(), C()}), 1);
}

struct FailCase {
  const char* why;
  std::vector<Event> events;
};

TEST_F(ModelPagesTest, BadMarkupFailsItsEventAndLeavesNothing) {
  const FailCase cases[] = {
      {"three numbers of a ContentBox", {S("FixedPage", {{"ContentBox", "1 2 3"}})}},
      {"a Width that is no number", {S("FixedPage", {{"Width", "1.2.3"}})}},
      {"Clip attribute and Canvas.Clip element",
       {S("FixedPage"), S("Canvas", {{"Clip", "M 0,0 L 1,0 1,1 Z"}}), S("Canvas.Clip")}},
      {"a second Canvas Opacity", {S("FixedPage"), S("Canvas", {{"Opacity", "0.5"}, {"Opacity", "0.5"}})}},
      {"a second RenderTransform",
       {S("FixedPage"), S("Canvas", {{"RenderTransform", "1,0,0,1,0,0"}, {"RenderTransform", "1,0,0,1,0,0"}})}},
      {"five numbers of a RenderTransform", {S("FixedPage"), S("Canvas", {{"RenderTransform", "1,0,0,1,0"}})}},
      {"an OpacityMask that is no reference", {S("FixedPage"), S("Canvas", {{"OpacityMask", "#FF000000"}})}},
      {"Canvas.Resources after Canvas.RenderTransform",
       {S("FixedPage"), S("Canvas"), S("Canvas.RenderTransform"), E("Canvas.RenderTransform"),
        S("Canvas.Resources")}},
      {"FixedPage.Resources after a Canvas",
       {S("FixedPage"), S("Canvas"), E("Canvas"), S("FixedPage.Resources")}},
      {"the FixedPage ended while a Canvas is open",
       {S("FixedPage"), S("Canvas", {{"Opacity", "0.5"}}), E("FixedPage")}},
      {"a Canvas end at the page", {S("FixedPage"), E("Canvas")}},
      {"a MatrixTransform outside any transform", {S("FixedPage"), S("Canvas"), S("MatrixTransform")}},
      {"a Clip resource whose Figures keep naming it again",
       {S("FixedPage"), S("FixedPage.Resources"), S("ResourceDictionary"),
        S("PathGeometry", {{"x:Key", "g"}, {"Figures", "{StaticResource g}"}}), E("PathGeometry"),
        E("ResourceDictionary"), E("FixedPage.Resources"),
        S("Canvas", {{"Clip", "{StaticResource g}"}}), S("Canvas")}},
      {"a FixedPage started while a Canvas with an open group is open (ends of other "
       "elements brought the markup back to the root)",
       {S("FixedPage"), S("Canvas", {{"Opacity", "0.5"}}), E("FixedPage.Resources"),
        E("FixedPage.Resources"), S("FixedPage")}},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(testhost::Feed(ctx, c.events), 0);
    EXPECT_EQ(ctx->ElementStackDepth, 0u) << "unwound";
    XPS2SPDLClose(ctx);
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u);
    EXPECT_TRUE(testhost::Ledger().errors.empty());
    ctx = host.Open();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(host.SetA4(ctx), 1);
  }
}

TEST_F(ModelPagesTest, CloseReleasesAnUnfinishedPage) {
  ASSERT_EQ(testhost::Feed(ctx, {S("FixedPage"), S("FixedPage.Resources"), S("ResourceDictionary"),
                                 Matrix("m", "1,0,0,1,0,0"), E("MatrixTransform"),
                                 E("ResourceDictionary"), E("FixedPage.Resources"),
                                 S("Canvas", {{"Opacity", "0.5"}, {"Clip", "M 0 0 L 9 0 9 9 Z"}}),
                                 S("Canvas.Resources"), S("ResourceDictionary"),
                                 Matrix("n", "1,0,0,1,0,0")}),
            1);
  host.calls.clear();
  EXPECT_EQ(XPS2SPDLClose(ctx), 1);
  ctx = nullptr;
  EXPECT_TRUE(host.calls.empty()) << "closing writes nothing";
}

TEST_F(ModelPagesTest, PagesFollowEachOther) {
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Run({S("Canvas", {{"Opacity", "0.5"}}), E("Canvas")}),
              std::vector<std::string>({kBegin, End(127)}));
  EXPECT_EQ(host.page_ends, 3);
}

// A page with nested canvases, clips, transforms, resources at both levels,
// resource references and groups. Every allocation of the conversion is
// failed in turn: each failure returns 0 from some export (or, for a failure
// the library can do without, gives the same page), closing leaves nothing
// allocated, and a run without failure gives the page.
TEST(ModelPagesSweep, EveryAllocationFailure) {
  const std::vector<Event> page = Page({
      S("FixedPage.Resources"), S("ResourceDictionary"),
      Matrix("m", "2,0,0,2,1,1"), E("MatrixTransform"),
      S("Canvas", {{"x:Key", "c"}, {"Opacity", "0.5"}}), E("Canvas"),
      E("ResourceDictionary"), E("FixedPage.Resources"),
      S("Canvas", {{"Opacity", "0.5"}, {"RenderTransform", "{StaticResource m}"},
                   {"Clip", "M 10,10 L 200,10 200,200 10,200 Z"}}),
      S("Canvas.Resources"), S("ResourceDictionary"),
      Matrix("n", "1,0,0,1,3,3"), E("MatrixTransform"),
      E("ResourceDictionary"), E("Canvas.Resources"),
      S("Canvas", {{"RenderTransform", "{StaticResource n}"}, {"Opacity", "0.25"}}),
      S("Canvas", {{"RenderTransform", "{StaticResource c}"}}), E("Canvas"),
      E("Canvas"),
      S("Canvas", {{"RenderTransform", "1,0,0,1,2,2"}, {"Clip", "M 0,0 L 30,0 30,30 Z"}}),
      S("Canvas"), E("Canvas"),
      E("Canvas"),
      E("Canvas"),
  });
  std::vector<std::string> reference;
  {
    testhost::ResetLedger();
    FakeHost host;
    ConversionContext* ctx = host.Open();
    ASSERT_EQ(host.SetA4(ctx), 1);
    ASSERT_EQ(testhost::Feed(ctx, page), 1);
    XPS2SPDLClose(ctx);
    ASSERT_EQ(host.pages.size(), 1u);
    reference = Decode(host.pages[0]);
    EXPECT_EQ(reference,
              std::vector<std::string>({kBegin, kBegin, kBegin, End(127), End(63), End(127)}));
  }
  uint64_t failures = 0;
  for (uint64_t n = 1;; ++n) {
    testhost::ResetLedger();
    FakeHost host;
    ConversionContext* ctx = host.Open();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(host.SetA4(ctx), 1);
    testhost::FailAttempt(testhost::Ledger().attempts + n);
    const int ok = testhost::Feed(ctx, page);
    const bool injected = testhost::Ledger().injected_failures != 0;
    testhost::FailAttempt(0);
    EXPECT_EQ(XPS2SPDLClose(ctx), 1);
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u) << "attempt " << n;
    EXPECT_TRUE(testhost::Ledger().errors.empty()) << "attempt " << n;
    if (!injected) {
      ASSERT_EQ(ok, 1);
      ASSERT_EQ(host.pages.size(), 1u);
      EXPECT_EQ(Decode(host.pages[0]), reference);
      break;
    }
    if (ok == 0) {
      EXPECT_EQ(host.pages.size(), 0u);
    } else {
      // Only a failure the library can do without (a buffer that could not
      // shrink) may pass, and then the page is the same.
      ASSERT_EQ(host.pages.size(), 1u) << "attempt " << n;
      EXPECT_EQ(Decode(host.pages[0]), reference) << "attempt " << n;
    }
    ++failures;
    ASSERT_LT(n, 2000u);
  }
  EXPECT_GT(failures, 20u);
}

}  // namespace
