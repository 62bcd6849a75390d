// libFuzzer target: path text through the parser under a transform taken
// from the input, then every figure flattened and clipped by both clippers,
// and the path copied, reversed and flattened. The fake host's ledger must
// balance after every input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fake_host.h"
#include "geometry/geometry.h"
#include "scan/polygon_clip.h"

namespace {

constexpr size_t kMaxText = 8192;  // bounds the time per input

// One host and context serve every input and are never freed, so blocks they hold stay in the
// ledger between inputs; the balance is therefore taken against a baseline, not against zero.
ConversionContext* Context() {
  static testhost::FakeHost* host = new testhost::FakeHost();
  static ConversionContext* ctx = host->Open();
  return ctx;
}

// Flattens the path into figures of float points and clips each.
void ClipFigures(GeometryObject* g, ConversionContext* ctx) {
  static const int32_t rect[4] = {0, 0, 300 << 8, 200 << 8};
  std::vector<FloatPoint> figure;
  // Both clippers share this buffer and its capacity across all figures, so it is released once,
  // after the last flush.
  FixedPoint* out = nullptr;
  uint32_t capacity = 0, count = 0;
  auto flush = [&] {
    if (figure.size() < 2) {
      figure.clear();
      return;
    }
    figure.push_back(figure.front());
    // One point out of range rules out the integer clipper for the whole figure; the float clipper
    // still gets it.
    bool fits = true;
    std::vector<FixedPoint> fixed;
    for (FloatPoint p : figure) {
      fits = fits && FitsIntegerClipper(p.x) && FitsIntegerClipper(p.y);
      fixed.push_back({FloatToFixed24_8(p.x), FloatToFixed24_8(p.y)});
    }
    // Results go unchecked: any input may fail; what is checked is that
    // nothing crashes or leaks.
    if (fits) (void)ClipPolygonToRect(fixed.data(), uint32_t(fixed.size()), &out, &capacity, rect, &count, ctx);
    (void)ClipPolygonToRectFloat(figure.data(), uint32_t(figure.size()), &out, &capacity, rect, &count, ctx);
    // Both edges count as inside: with a right edge of 300 << 8, x = 76800 passes and 76801
    // aborts.
    for (uint32_t i = 0; i < count; ++i)
      if (out[i].x < rect[0] || out[i].x > rect[2] || out[i].y < rect[1] || out[i].y > rect[3]) abort();
    figure.clear();
  };
  FloatPoint points[kFlattenCapacity];
  FloatPoint stack[kFlattenStackPoints];
  uint32_t n = g->Ops->GetPathItemCount(g);
  g->Ops->BeginPathIteration(g);
  for (uint32_t i = 0; i < n; ++i) {
    const PathItem* item = g->Ops->NextPathItem(g);
    if (!item) abort();
    if (item->kind == PATH_MOVE || item->kind == PATH_STROKE_START) flush();
    // A cubic spans three items, two control points and the end point, and starts at the figure's
    // last point. With no current point, or fewer than two items left after it, the item is taken
    // as a plain point instead.
    if (item->kind == PATH_CUBIC && i + 2 < n && !figure.empty()) {
      points[0] = figure.back();
      points[1] = {item->x, item->y};
      const PathItem* b = g->Ops->NextPathItem(g);
      const PathItem* c = g->Ops->NextPathItem(g);
      points[2] = {b->x, b->y};
      points[3] = {c->x, c->y};
      i += 2;
      uint32_t m = FlattenCubicBezier(points, stack, 1.0f, kFlattenCapacity);
      if (m == 0) m = SubdivideCubicBezier(points);
      // The curve's points now stand in the array that held its control points. Index 0 is the
      // point the figure already ends with, so copying starts at 1.
      for (uint32_t k = 1; k < m; ++k) figure.push_back(points[k]);
      continue;
    }
    figure.push_back({item->x, item->y});
  }
  flush();
  HostFreeBlock(out, ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConversionContext* ctx = Context();
  const uint64_t baseline = testhost::Ledger().outstanding_blocks;
  AffineMatrix m = kIdentityMatrix;
  // The matrix is raw input bytes, so its floats can be anything, NaN included. An input that
  // starts with 'T' but is too short for a matrix is parsed as text from its first byte.
  if (size >= sizeof m + 1 && data[0] == 'T') {
    std::memcpy(&m, data + 1, sizeof m);
    data += sizeof m + 1;
    size -= sizeof m + 1;
  }
  if (size > kMaxText) size = kMaxText;
  std::vector<char> text(data, data + size);
  text.push_back(0);

  GeometryObject* g = CreatePathGeometry(ctx);
  GeometryObject* page = CreatePageGeometry(0, 0, 300 << 8, 200 << 8, ctx);
  if (g && page) {
    g->Transform = m;
    (void)ParseAbbreviatedGeometry(text.data(), g, ctx);
    page->Transform = m;
    (void)ParseAbbreviatedGeometry(text.data(), page, ctx);
    ClipFigures(g, ctx);
    // The copy is taken before g is reversed and flattened below; the second ClipFigures then sees
    // the changed path.
    GeometryObject* clone = ClonePathGeometry(g, ctx);
    page->Ops->SetClipFromPath(page, ctx);
    GeometryObject* child = CreateInheritedGeometry(page, ctx);
    g->Ops->ReversePath(g, ctx);
    g->Ops->FlattenPath(0.5f, g, ctx);
    ClipFigures(g, ctx);
    float box[4];
    g->Ops->GetUntransformedBounds(box, g);
    uint32_t f, s, l;
    g->Ops->CountFigures(&f, &s, &l, g);
    DestroyGeometry(child, ctx);
    DestroyGeometry(clone, ctx);
  }
  // Outside the if, so that one object is still released when creating the other failed.
  DestroyGeometry(page, ctx);
  DestroyGeometry(g, ctx);
  if (testhost::Ledger().outstanding_blocks != baseline) abort();
  return 0;
}
