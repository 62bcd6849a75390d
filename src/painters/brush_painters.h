// The image and tile painter templates the painter table names (defined and
// instantiated for every listed shape and class in image_painters.cpp and
// tile_painters.cpp).
#pragma once

#include "painters/painters.h"

// Image brushes of kind 0 (Rows false) and kind 4 (Rows true).
template <ShapeKind S, PainterClass C, bool Rows>
void PaintImageBrush(const PainterCall& call);

// Tile brushes of kinds 0 and 1 (Skewed false) and 2 and 3 (Skewed true);
// Masked for kinds 1 and 3.
template <ShapeKind S, PainterClass C, bool Skewed, bool Masked>
void PaintTileBrush(const PainterCall& call);
