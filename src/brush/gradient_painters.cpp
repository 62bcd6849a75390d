// Gradient painters of the paint pipeline (fill, stroke, Glyphs fill) and the
// two gradient opacity masks. A gradient becomes an alpha-only colour record
// followed by the brush record of its ramp tile or ring raster; one that
// turns out to be one colour becomes a plain colour record (a mask: one end
// record with a constant alpha). The colour formats follow the device's
// colour mode, the ColorInterpolationMode and whether any stop is translucent.
#include <cstring>

#include "brush/brush.h"
#include "brush/raster.h"
#include "displaylist/displaylist.h"
#include "geometry/geometry.h"

namespace {

struct GradientFormats {
  uint32_t Output, Ramp, Stops;
};

// Gray devices (colour mode 1) get gray ramps; every other mode RGB ones, as
// the colour records treat them.
GradientFormats ChooseFormats(const BrushRecord* brush, const ConversionContext* ctx) {
  const bool gray = ctx->ColorMode == 1;
  const bool scrgb = GetGradientColorInterpolationMode(brush) == INTERPOLATION_SCRGB_LINEAR;
  const bool translucent = GetGradientHasTransparency(brush) != 0;
  const uint32_t out = gray ? (translucent ? OUT_GRAY_ALPHA : OUT_GRAY)
                            : (translucent ? OUT_RGBA : OUT_RGB);
  const uint32_t stops = scrgb ? (translucent ? OUT_RGBA_FLOAT : OUT_RGB_FLOAT) : out;
  return {out, out, stops};
}

bool SamePoint(const float a[2], const float b[2]) { return a[0] == b[0] && a[1] == b[1]; }

bool IsBoxZero(const float* box) {
  return box && box[0] == 0.0f && box[1] == 0.0f && box[2] == 0.0f && box[3] == 0.0f;
}

// The stops of the current gradient, converted; null when the brush has none
// or the conversion fails.
GradientStop* ConvertedStops(BrushRecord* brush, uint32_t format, ConversionContext* ctx) {
  if (!brush || !brush->Stops || brush->StopIndex == 0) return nullptr;
  if (!ConvertGradientStops(format, brush->Stops, &brush->StopIndex, ctx)) return nullptr;
  return brush->Stops;
}

int WriteStopAlpha(const GradientStop& stop, ConversionContext* ctx) {
  return WriteEndGroupRecord(stop.Channels.Bytes[0], ctx);
}

// Pad's visible range of a linear gradient: the ramp offset, or a verdict
// that settles the paint with one stop (`single` set to its index).
struct PadPlan {
  float Offset;
  int Single;  // -1: draw the ramp
  int Ok;
};

PadPlan PlanLinearPad(BrushRecord* b, uint32_t stop_format, const AffineMatrix* brush_transform,
                      const AffineMatrix* element, const float* box) {
  PadPlan plan = {0.0f, -1, 1};
  if (!box) return plan;  // no box to measure: the full ramp
  AffineMatrix m;
  MultiplyMatrix(brush_transform, element, &m);
  float s = 0.0f, p = 0.0f, q = 1.0f;
  const uint32_t verdict = ComputeLinearGradientAxis(b->StartPoint, b->EndPoint, &m, box, &s, &p, &q);
  if (verdict == AXIS_BEFORE_START) {
    plan.Single = static_cast<int>(FindStopForZero(b->Stops, b->StopIndex));
    return plan;
  }
  if (verdict == AXIS_AFTER_END) {
    plan.Single = static_cast<int>(FindStopForOne(b->Stops, b->StopIndex));
    return plan;
  }
  if (p != 0.0f && q != 1.0f) {
    if (stop_format - 1 >= 16 ||
        !TrimGradientStops(stop_format, p, q, b->StartPoint, b->EndPoint, b->Stops, b->StopIndex,
                           stop_format - 1)) {
      plan.Ok = 0;
      return plan;
    }
    if (SamePoint(b->StartPoint, b->EndPoint)) {
      plan.Single = static_cast<int>(FindStopForOne(b->Stops, b->StopIndex));
      return plan;
    }
  }
  plan.Offset = s < 0.0f ? 0.0f : s;
  return plan;
}

// A fill or stroke whose ramp the placement did not record: its shapes
// must not be painted with the alpha-only colour (black at the brush's
// opacity); they paint nothing.
int SettleFill(bool recorded, bool nothing_recorded, ConversionContext* ctx) {
  if (nothing_recorded) return EmitAlphaOnlyColor(0.0f, ctx);
  return recorded ? 1 : 0;
}

// A mask whose ramp the placement did not record covers nothing; its group
// must close all the same.
int SettleMask(bool recorded, bool nothing_recorded, ConversionContext* ctx) {
  if (nothing_recorded) return WriteEndGroupRecord(0, ctx);
  return recorded ? 1 : 0;
}

bool IsLinearReady(const BrushRecord* b) {
  return b && b->Kind == BRUSH_LINEAR_GRADIENT && b->StartPointGiven && b->EndPointGiven;
}

bool IsRadialReady(const BrushRecord* b) {
  return b && b->Kind == BRUSH_RADIAL_GRADIENT && b->CenterGiven && b->GradientOriginGiven &&
         b->RadiusXGiven && b->RadiusYGiven;
}

}  // namespace

int PaintLinearGradientBrush(float opacity, const AffineMatrix* transform, float* box,
                             ConversionContext* ctx) {
  if (IsBoxZero(box)) return 1;
  BrushRecord* b = GetCurrentBrushRecord(ctx);
  if (!b) return 0;
  const GradientFormats f = ChooseFormats(b, ctx);
  GradientStop* stops = ConvertedStops(b, f.Stops, ctx);
  if (!stops) return 0;
  if (b->StopIndex == 1) return EmitColorRecord(opacity, &stops[0], ctx);
  AffineMatrix brush_transform;
  if (!GetBrushTransform(b, &brush_transform) || !IsLinearReady(b)) return 0;
  if (SamePoint(b->StartPoint, b->EndPoint)) {
    return EmitColorRecord(opacity, &stops[FindStopForOne(stops, b->StopIndex)], ctx);
  }
  const uint32_t spread = GetGradientSpreadMethod(b);
  if (spread == SPREAD_UNSET) return 0;
  float offset = 0.0f;
  if (spread == SPREAD_PAD) {
    const PadPlan plan = PlanLinearPad(b, f.Stops, &brush_transform, transform, box);
    if (!plan.Ok) return 0;
    if (plan.Single >= 0) return EmitColorRecord(opacity, &stops[plan.Single], ctx);
    offset = plan.Offset;
  }
  if (!EmitAlphaOnlyColor(GetBrushOpacity(b) * opacity, ctx)) return 0;
  const int r = RasterizeLinearGradient(b->StartPoint, b->EndPoint, f.Ramp, f.Output, f.Stops,
                                        spread, stops, b->StopIndex, 300.0f, transform,
                                        &brush_transform, offset, ctx);
  return SettleFill(r == LINEAR_RECORDED, r == LINEAR_NOTHING_RECORDED, ctx);
}

int PaintRadialGradientBrush(float opacity, const AffineMatrix* transform, float* box,
                             ConversionContext* ctx) {
  BrushRecord* b = GetCurrentBrushRecord(ctx);
  if (!b) return 0;
  const GradientFormats f = ChooseFormats(b, ctx);
  const uint32_t spread = GetGradientSpreadMethod(b);
  if (spread == SPREAD_UNSET) return 0;
  GradientStop* stops = ConvertedStops(b, f.Stops, ctx);
  if (!stops) return 0;
  if (b->StopIndex == 1) return EmitColorRecord(opacity, &stops[0], ctx);
  AffineMatrix brush_transform;
  if (!GetBrushTransform(b, &brush_transform)) return 0;
  if (!EmitAlphaOnlyColor(GetBrushOpacity(b) * opacity, ctx)) return 0;
  if (!IsRadialReady(b)) return 0;
  const float radii[2] = {b->RadiusX, b->RadiusY};
  const RadialResult r = RasterizeRadialGradient(
      b->Center, b->GradientOrigin, radii, f.Output, f.Output, f.Stops, spread, stops,
      b->StopIndex, 288.0f, transform, &brush_transform, box, ctx,
      static_cast<int32_t>(f.Output) - 1);
  if (r == RADIAL_ONE_COLOUR) {
    return EmitColorRecord(opacity, &stops[FindStopForOne(stops, b->StopIndex)], ctx);
  }
  return SettleFill(r == RADIAL_PAINTED, r == RADIAL_NOTHING_RECORDED, ctx);
}

int ConvertGradientStopsToMask(float factor, GradientStop* stops, uint32_t* count,
                               ConversionContext* ctx) {
  if (!stops || *count == 0) return 0;
  // A stop without a colour has no alpha to give.
  if (!ConvertStopColours(OUT_ALPHA, stops, *count, ctx)) return 0;

  bool all_equal = true;
  for (uint32_t j = 1; j < *count; ++j) {
    all_equal = all_equal && stops[j].Channels.Bytes[0] == stops[0].Channels.Bytes[0];
  }
  for (uint32_t j = 0; j < *count; ++j) {
    uint8_t& a = stops[j].Channels.Bytes[0];
    a = SaturateAlphaByte(static_cast<float>(a) * factor);
  }
  if (all_equal || *count == 1) {
    *count = 1;
    return 1;
  }
  GradientStop& first = stops[0];
  const GradientStop& last = stops[*count - 1];
  if (last.Offset <= 0.0f) {
    first.Channels.Bytes[0] = last.Channels.Bytes[0];
    *count = 1;
    return 1;
  }
  if (first.Offset >= 1.0f) {
    *count = 1;
    return 1;
  }
  for (uint32_t j = 0; j + 1 < *count; ++j) {
    GradientStop& s1 = stops[j];
    GradientStop& s2 = stops[j + 1];
    const float o1 = s1.Offset, o2 = s2.Offset;
    const float a1 = s1.Channels.Bytes[0], a2 = s2.Channels.Bytes[0];
    if (o1 < 0.0f && o2 > 0.0f) {
      s1.Offset = 0.0f;
      s1.Channels.Bytes[0] = SaturateAlphaByte(a1 + (-o1 / (o2 - o1)) * (a2 - a1));
    } else if (o1 < 1.0f && o2 > 1.0f) {
      s2.Offset = 1.0f;
      s2.Channels.Bytes[0] = SaturateAlphaByte(a1 + ((1.0f - o1) / (o2 - o1)) * (a2 - a1));
      return 1;
    }
  }
  return 1;
}

namespace {

// The common head of both gradient masks: the stops as alphas times the
// mask's factor. Null on failure.
GradientStop* MaskStops(BrushRecord* b, float opacity, AffineMatrix* brush_transform,
                        ConversionContext* ctx) {
  if (!b || !b->Stops || b->StopIndex == 0) return nullptr;
  if (!GetBrushTransform(b, brush_transform)) return nullptr;
  const float factor = GetBrushOpacity(b) * opacity;
  if (!ConvertGradientStopsToMask(factor, b->Stops, &b->StopIndex, ctx)) return nullptr;
  return b->Stops;
}

}  // namespace

int PaintLinearGradientMask(float opacity, const AffineMatrix* transform, float* box,
                            ConversionContext* ctx) {
  BrushRecord* b = GetCurrentBrushRecord(ctx);
  AffineMatrix brush_transform;
  GradientStop* stops = MaskStops(b, opacity, &brush_transform, ctx);
  if (!stops) return 0;
  if (b->StopIndex == 1) return WriteStopAlpha(stops[0], ctx);
  if (!IsLinearReady(b)) return 0;
  if (SamePoint(b->StartPoint, b->EndPoint)) {
    return WriteStopAlpha(stops[FindStopForOne(stops, b->StopIndex)], ctx);
  }
  const uint32_t spread = GetGradientSpreadMethod(b);
  if (spread == SPREAD_UNSET) return 0;
  float offset = 0.0f;
  if (spread == SPREAD_PAD) {
    const PadPlan plan = PlanLinearPad(b, OUT_ALPHA, &brush_transform, transform, box);
    if (!plan.Ok) return 0;
    if (plan.Single >= 0) return WriteStopAlpha(stops[plan.Single], ctx);
    offset = plan.Offset;
  }
  const int r = RasterizeLinearGradient(b->StartPoint, b->EndPoint, OUT_ALPHA, OUT_ALPHA,
                                        OUT_ALPHA, spread, stops, b->StopIndex, 300.0f, transform,
                                        &brush_transform, offset, ctx);
  return SettleMask(r == LINEAR_RECORDED, r == LINEAR_NOTHING_RECORDED, ctx);
}

int PaintRadialGradientMask(float opacity, const AffineMatrix* transform, float* box,
                            ConversionContext* ctx) {
  BrushRecord* b = GetCurrentBrushRecord(ctx);
  const uint32_t spread = GetGradientSpreadMethod(b);
  if (spread == SPREAD_UNSET) return 0;
  AffineMatrix brush_transform;
  GradientStop* stops = MaskStops(b, opacity, &brush_transform, ctx);
  if (!stops) return 0;
  if (b->StopIndex == 1) return WriteStopAlpha(stops[0], ctx);
  if (!IsRadialReady(b)) return 0;
  const float radii[2] = {b->RadiusX, b->RadiusY};
  const RadialResult r = RasterizeRadialGradient(
      b->Center, b->GradientOrigin, radii, OUT_ALPHA, OUT_ALPHA, OUT_ALPHA, spread, stops,
      b->StopIndex, 240.0f, transform, &brush_transform, box, ctx, OUT_ALPHA - 1);
  if (r == RADIAL_ONE_COLOUR) return WriteStopAlpha(stops[FindStopForOne(stops, b->StopIndex)], ctx);
  return SettleMask(r == RADIAL_PAINTED, r == RADIAL_NOTHING_RECORDED, ctx);
}
