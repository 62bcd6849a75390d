// fonts/ - the font engines: truetype/ (the TrueType scaler) and cff/ (the
// CFF engine), and glyph_bitmap.h, the one-bit GlyphBitmap both produce.
//
// fonts.h is the door of fonts/; the engines add their own doors below it.
// Uses api/ (the host memory adaptor) and base/ (ByteReader).
#pragma once

#include "fonts/glyph_bitmap.h"
