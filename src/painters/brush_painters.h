// The image and tile painter templates the painter table names (defined and
// instantiated for every listed shape and class in image_painters.cpp and
// tile_painters.cpp).
#pragma once

#include "painters/painters.h"

// Image brushes of kind 0 (Rows false) and kind 4 (Rows true); Alpha for
// paint 13, whose brush carries an alpha plane after its colour planes.
template <ShapeKind S, PainterClass C, bool Rows, bool Alpha>
void PaintImageBrush(const PainterCall& call);

// Tile brushes of kinds 0 and 1 (Skewed false) and 2 and 3 (Skewed true);
// Masked for kinds 1 and 3; Alpha for paint 14.
template <ShapeKind S, PainterClass C, bool Skewed, bool Masked, bool Alpha>
void PaintTileBrush(const PainterCall& call);

// An alpha brush lists exactly the target's colour planes and its alpha
// plane, and they fit the cursor's slots (the view checks the first; this
// keeps the alpha slot from ever being unset or a colour plane).
inline bool AlphaPlanesListed(const BrushView& v, const RasterTarget& t) {
  return t.PlaneCount + 1u <= kMaxTargetPlanes && v.PlaneCount == t.PlaneCount + 1u;
}
