// Inside markup/: the handlers of the brush elements (brush_handlers.cpp):
// SolidColorBrush, ImageBrush, the two gradient brushes with their stops,
// VisualBrush and the brushes' Transform properties, for the element
// handler table. Each writes into the current brush record.
#pragma once

#include "markup/markup.h"

int StartSolidColorBrush(ConversionContext* ctx);
int ReadSolidColorBrushAttribute(uint16_t attribute, const char* value, ConversionContext* ctx);
int StartImageBrush(ConversionContext* ctx);
int ReadImageBrushAttribute(uint16_t attribute, const char* value, ConversionContext* ctx);
// ImageBrush.Transform and VisualBrush.Transform.
int StartImageBrushTransform(ConversionContext* ctx);
int StartLinearGradientBrush(ConversionContext* ctx);
int ReadLinearGradientBrushAttribute(uint16_t attribute, const char* value,
                                     ConversionContext* ctx);
int StartRadialGradientBrush(ConversionContext* ctx);
int ReadRadialGradientBrushAttribute(uint16_t attribute, const char* value,
                                     ConversionContext* ctx);
// LinearGradientBrush.Transform and RadialGradientBrush.Transform.
int StartGradientBrushTransform(ConversionContext* ctx);
// *.GradientStops of both gradients.
int StartGradientStops(ConversionContext* ctx);
int EndGradientStops(ConversionContext* ctx);
int StartGradientStop(ConversionContext* ctx);
int ReadGradientStopAttribute(uint16_t attribute, const char* value, ConversionContext* ctx);
int EndGradientStop(ConversionContext* ctx);
int StartVisualBrush(ConversionContext* ctx);
int ReadVisualBrushAttribute(uint16_t attribute, const char* value, ConversionContext* ctx);
int EndVisualBrush(ConversionContext* ctx);
// VisualBrush.Visual: the content between start and end draws off-screen.
int StartVisualBrushVisual(ConversionContext* ctx);
int EndVisualBrushVisual(ConversionContext* ctx);

// The largest magnitude a GradientStop Offset keeps: an infinite Offset
// would turn the ramp arithmetic into NaN; clamped it sorts and ramps alike.
inline constexpr float kMaxGradientStopOffset = 1e6f;
