// Inside markup/: the handlers of the Path element and its property elements
// (path_handlers.cpp) and of PathGeometry, PathFigure and the segment
// elements (geometry_handlers.cpp), for the element handler table.
#pragma once

#include "markup/markup.h"

[[nodiscard]] int StartPath(ConversionContext* ctx);
[[nodiscard]] int ReadPathAttribute(uint16_t attribute, const char* value, ConversionContext* ctx);
[[nodiscard]] int EndPath(ConversionContext* ctx);
[[nodiscard]] int StartPathClip(ConversionContext* ctx);
[[nodiscard]] int StartPathData(ConversionContext* ctx);
[[nodiscard]] int StartPathStroke(ConversionContext* ctx);
// Path.OpacityMask and Glyphs.OpacityMask.
[[nodiscard]] int StartOpacityMaskProperty(ConversionContext* ctx);
// The end of every *.RenderTransform and *.Transform property element.
[[nodiscard]] int EndTransformProperty(ConversionContext* ctx);

[[nodiscard]] int ReadPathGeometryAttribute(uint16_t attribute, const char* value, ConversionContext* ctx);
[[nodiscard]] int StartPathGeometryTransform(ConversionContext* ctx);
[[nodiscard]] int StartPathFigure(ConversionContext* ctx);
[[nodiscard]] int ReadPathFigureAttribute(uint16_t attribute, const char* value, ConversionContext* ctx);
[[nodiscard]] int EndPathFigure(ConversionContext* ctx);
// ArcSegment and the three poly segments.
[[nodiscard]] int StartSegment(ConversionContext* ctx);
[[nodiscard]] int ReadArcSegmentAttribute(uint16_t attribute, const char* value, ConversionContext* ctx);
[[nodiscard]] int ReadPolySegmentAttribute(uint16_t attribute, const char* value, ConversionContext* ctx);
[[nodiscard]] int EndArcSegment(ConversionContext* ctx);
[[nodiscard]] int EndPolyLineSegment(ConversionContext* ctx);
[[nodiscard]] int EndPolyBezierSegment(ConversionContext* ctx);
[[nodiscard]] int EndPolyQuadraticBezierSegment(ConversionContext* ctx);
