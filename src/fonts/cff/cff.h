// fonts/cff/ - the CFF engine: renders one glyph of the 'CFF ' table of a
// CFF-based OpenType font into a one-bit GlyphBitmap. It reads the table
// (header, INDEXes, Top/Private/Font DICTs, charset, FDSelect), runs the
// glyph's Type 2 charstring into a device-space path, flattens it and scan
// converts it with dropout control. It knows no element: it takes bytes, a
// matrix and the context (for host memory) and returns a bitmap.
//
// cff.h is the door of fonts/cff/; other folders include this header and
// nothing else from here. Files:
//   cff_internal.h     records and steps shared inside the folder (and tests)
//   cff_reader.cpp     CffFontRecord: header, INDEX, DICT operands and loops,
//                      strings, charset, Encoding header, FDSelect, Font DICTs
//   cff_strings.cpp    the 391 standard strings
//   charstring.cpp     the Type 2 charstring interpreter, the random state
//   cff_outline.cpp    path -> 16.16 points -> flattened contours
//   cff_scan.cpp       the scan converter: crossings per scan line, row and column
//                      passes, dropout rule, outputs, BuildRunList
//   cff_glyph.cpp      RenderCffGlyph, the per-run cache
// Uses api/ (context.h: host memory, saturating conversions) and base/
// (ByteReader, CopyStringPadded).
#pragma once

#include <cstdint>

#include "api/context.h"
#include "fonts/fonts.h"

struct CffRunCache;

// Renders glyph `id` of the CFF table `cff` (length `cff_length`) through the
// six-float matrix k (font units -> 26.6 device units, y down; 1000 units per
// em assumed). `from_indices` 0 means the id came from the font's cmap (or
// none) rather than from an Indices entry. On success (1) *bitmap is a host
// block owned by the caller, top and left relative to the pen, and the
// advances and origin are 26.6 (y advance positive upwards). 0 on any
// failure: no bitmap; the advances are still set once the glyph's charstring
// has run (a glyph found but not drawn moves the pen). `em` is not used.
int RenderCffGlyph(const uint8_t* cff, uint16_t id, uint16_t from_indices, ConversionContext* ctx,
                   uint32_t cff_length, const float* k, int16_t em, GlyphBitmap** bitmap,
                   int32_t* advance_x, int32_t* advance_y, int32_t* origin);

// A glyph run may keep the parsed font and the work buffers for all of its
// glyphs: open a cache for the table, render through it, close it. The
// bitmaps are byte for byte those of RenderCffGlyph. Open returns null when
// its memory is not available (the caller may then render uncached).
CffRunCache* OpenCffRunCache(const uint8_t* cff, uint32_t cff_length, ConversionContext* ctx);
int RenderCffGlyphCached(CffRunCache* cache, uint16_t id, uint16_t from_indices,
                         ConversionContext* ctx, const float* k, GlyphBitmap** bitmap,
                         int32_t* advance_x, int32_t* advance_y, int32_t* origin);
void CloseCffRunCache(CffRunCache* cache, ConversionContext* ctx);
