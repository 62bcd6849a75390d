// The element steps as the paint runner calls them (PaintPathFill and
// ComputeElementBounds on the arguments gathered from a Path element pushed
// on the element stack) and the element clip (ApplyElementClip).
#include <gtest/gtest.h>

#include <cstring>

#include "conversion_test.h"
#include "fake_host.h"
#include "brush/brush.h"
#include "model/model.h"
#include "scan/scan.h"
#include "stroke/stroke.h"
#include "spdl_decode.h"

using testhost::FakeHost;

namespace {

class ElementTest : public testhost::ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(host.SetA4(ctx, 300), 1);
    ASSERT_EQ(ctx->Operations.PushElement(FIXEDPAGE_TYPE, ctx), 1);
    ASSERT_EQ(ctx->Operations.PushElement(PATH_TYPE, ctx), 1);
    path = static_cast<PathObject*>(ctx->Operations.GetCurrentElementObject(ctx));
    ASSERT_NE(path, nullptr);
  }
  void TearDown() override {
    ConversionTest::TearDown();
  }
  GeometryObject* SetData(const char* text) {
    GeometryObject* g = CreatePathGeometry(ctx);
    EXPECT_NE(g, nullptr);
    EXPECT_EQ(g->Ops->ParseAbbreviatedGeometry(text, g, ctx), 1);
    ctx->Operations.SetPathGeometrySelector(GEOMETRY_OWN, ctx);
    DestroyGeometry(ctx->Operations.GetCurrentGeometry(ctx), ctx);  // the slot does not free
    EXPECT_EQ(ctx->Operations.SetCurrentGeometry(g, ctx), 1);
    return g;
  }
  // The Path's arguments as its end gathers them (the pen lives in the fixture).
  const PaintArguments* Arguments() {
    GatherPathPaintArguments(path, &arguments, &pen);
    return &arguments;
  }
  MeasureResult Measure(float* box) {
    const PaintArguments* a = Arguments();
    return ComputeElementBounds(a, a->FillGeometry, box, ctx);
  }
  GeometryObject* ClipGeometry() {
    ctx->Operations.SetPathGeometrySelector(GEOMETRY_CLIP, ctx);
    return ctx->Operations.GetCurrentGeometry(ctx);
  }
  std::vector<std::pair<uint32_t, uint64_t>> Flush() {
    size_t before = host.pending.chunks.size();
    EXPECT_EQ(FlushDisplayList(ctx), 1);
    std::vector<std::pair<uint32_t, uint64_t>> out;
    for (size_t c = before; c < host.pending.chunks.size(); ++c) {
      std::vector<spdl::Record> recs;
      std::string error;
      EXPECT_TRUE(spdl::ParseRecords(host.pending.chunks[c].data(), host.pending.chunks[c].size(),
                                     &recs, &error));
      for (auto& r : recs) {
        spdl::ShapePixels px;
        EXPECT_TRUE(spdl::DecodeShapePixels(r, &px, &error)) << error;
        out.push_back({r.opcode, px.Count()});
      }
    }
    return out;
  }
  PathObject* path = nullptr;
  PaintArguments arguments{};
  StrokePen pen{};
};

TEST_F(ElementTest, PaintPathFillUsesTheElementsGeometryAndClip) {
  SetData("M 10,10 L 20,10 20,20 10,20 Z");
  const uint32_t selector = ctx->Operations.GetPathGeometrySelector(ctx);
  ASSERT_EQ(PaintPathFill(Arguments(), ctx), 1);
  EXPECT_EQ(ctx->Operations.GetPathGeometrySelector(ctx), selector) << "the element is not touched";
  EXPECT_EQ(Flush(), (std::vector<std::pair<uint32_t, uint64_t>>{{40, 121}}));
}

TEST_F(ElementTest, ApplyElementClipNarrowsLaterFills) {
  GeometryObject* clip = ClipGeometry();
  ASSERT_NE(clip, nullptr);
  ASSERT_EQ(clip->Ops->ParseAbbreviatedGeometry("M 0,0 L 15,0 15,15 0,15 Z", clip, ctx), 1);
  ASSERT_EQ(ApplyElementClip(ctx), 1);
  EXPECT_EQ(clip->ClipKind, CLIP_RECT);
  EXPECT_EQ(clip->Ops->GetPathItemCount(clip), 0u) << "the clip path is rewound";
  ASSERT_EQ(clip->Ops->ParseAbbreviatedGeometry("F1 M 0,0 L 24,0 0,24 Z", clip, ctx), 1);
  ASSERT_EQ(ApplyElementClip(ctx), 1);
  EXPECT_EQ(clip->ClipKind, CLIP_REGION_NONZERO);
  SetData("M 10,10 L 20,10 20,20 10,20 Z");
  ASSERT_EQ(PaintPathFill(Arguments(), ctx), 1);
  auto recs = Flush();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].second, 15u) << "rows and columns 10-15 with x + y <= 24";
}

TEST_F(ElementTest, ComputeElementBoundsWidensByThicknessAndMiter) {
  SetData("M 100,100 L 200,100 200,150 Z");
  float box[4] = {0, 0, 0, 0};
  ASSERT_EQ(Measure(box), MEASURED_BOX);
  // Thickness 1 and miter limit 10 by default: 10 pixels each side.
  EXPECT_FLOAT_EQ(box[0], 90.0f);
  EXPECT_FLOAT_EQ(box[1], 90.0f);
  EXPECT_FLOAT_EQ(box[2], 210.0f);
  EXPECT_FLOAT_EQ(box[3], 160.0f);
  ASSERT_EQ(path->Operations->SetPathStrokeLineJoin(path, 2), 1);
  path->Data->StrokeMiterLimit = 1.0f;
  ASSERT_EQ(Measure(box), MEASURED_BOX);
  EXPECT_FLOAT_EQ(box[0], 98.0f) << "round join: miter at least 2";
  // Under a 45-degree turn the margins still cover the pen on both axes.
  path->Data->StrokeLineJoin = 0;  // miter
  path->Data->StrokeMiterLimit = 1.0f;
  GeometryObject* g = SetData("M 100,100 L 200,100 200,150 Z");
  const float c = 0.70710678f;
  g->Transform = {c, c, -c, c, 0, 0};
  ASSERT_EQ(Measure(box), MEASURED_BOX);
  EXPECT_NEAR(box[1], 100.0f - 2.0f * c, 1e-4f);
  EXPECT_NEAR(box[3], 150.0f + 2.0f * c, 1e-4f);
  EXPECT_NEAR(box[0], 100.0f - 2.0f * c, 1e-4f);
  // Outside the clip: an empty box.
  SetData("M -500,-500 L -400,-500 -400,-400 Z");
  ASSERT_EQ(Measure(box), MEASURED_BOX);
  EXPECT_EQ(box[0], 0.0f);
  EXPECT_EQ(box[2], 0.0f);
  // A lone move point has no extent: the empty box of a path without points,
  // whatever the box held before.
  SetData("M 50,50");
  for (float& v : box) v = 5.0f;
  ASSERT_EQ(Measure(box), MEASURED_BOX);
  EXPECT_EQ(box[0], 0.0f);
  EXPECT_EQ(box[1], 0.0f);
  EXPECT_EQ(box[2], 0.0f);
  EXPECT_EQ(box[3], 0.0f);
  // Under an empty clip nothing is measured and the box is kept.
  SetData("M 10,10 L 20,10 20,20 Z");
  ClipGeometry()->ClipKind = CLIP_EMPTY;
  for (float& v : box) v = 5.0f;
  EXPECT_EQ(Measure(box), MEASURED_NOTHING);
  EXPECT_EQ(box[0], 5.0f);
}

}  // namespace
