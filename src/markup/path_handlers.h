// Inside markup/: the handlers of the Path element and its property elements
// (path_handlers.cpp) and of PathGeometry, PathFigure and the segment
// elements (geometry_handlers.cpp), for the element handler table.
#pragma once

#include "markup/markup.h"

int StartPath(ConversionContext* ctx);
int ReadPathAttribute(uint16_t attribute, const char* value, ConversionContext* ctx);
int EndPath(ConversionContext* ctx);
int StartPathClip(ConversionContext* ctx);
int StartPathData(ConversionContext* ctx);
int StartPathStroke(ConversionContext* ctx);
// Path.OpacityMask and Glyphs.OpacityMask.
int StartOpacityMaskProperty(ConversionContext* ctx);
// The end of every *.RenderTransform and *.Transform property element.
int EndTransformProperty(ConversionContext* ctx);

int ReadPathGeometryAttribute(uint16_t attribute, const char* value, ConversionContext* ctx);
int StartPathGeometryTransform(ConversionContext* ctx);
int StartPathFigure(ConversionContext* ctx);
int ReadPathFigureAttribute(uint16_t attribute, const char* value, ConversionContext* ctx);
int EndPathFigure(ConversionContext* ctx);
// ArcSegment and the three poly segments.
int StartSegment(ConversionContext* ctx);
int ReadArcSegmentAttribute(uint16_t attribute, const char* value, ConversionContext* ctx);
int ReadPolySegmentAttribute(uint16_t attribute, const char* value, ConversionContext* ctx);
int EndArcSegment(ConversionContext* ctx);
int EndPolyLineSegment(ConversionContext* ctx);
int EndPolyBezierSegment(ConversionContext* ctx);
int EndPolyQuadraticBezierSegment(ConversionContext* ctx);
