// markup/ - the XML event dispatcher, element and attribute name tables, the
// element grammar, Markup Compatibility, element handlers, attribute value
// parsing and resource dictionaries.
//
// markup.h is the door that api/ and the other folders use.
#pragma once

#include "api/context.h"

// The normal dispatch set installed at opening.
extern const DispatchSet kNormalDispatchSet;

// Routes one attribute event; on failure the context's error operation has
// already run. 1 or 0.
int RouteAttribute(const char* name, const char* value, ConversionContext* ctx);

// Releases the Markup Compatibility lists (namespace prefixes, ProcessContent).
void ReleaseMarkupCompatibilityState(ConversionContext* ctx);

// ---------------------------------------------------------------------------
// Attribute value parsing (markup/attribute_values.cpp).

// Reads the next number of a list of numbers separated by blanks and commas.
// 0 when *cursor is null or the token is malformed; otherwise 1, the value in
// *out and *cursor moved past the token and its separators (null at the end).
int ParseNextNumber(const char** cursor, float* out);
void ParseShortDecimal(const char* text, uint16_t length, float* out);
void ParseLongDecimal(const char* text, uint16_t length, float* out);
// Bounded copies that zero the rest of the destination (n bytes / n units);
// a source of n or more leaves no terminator.
char* CopyStringPadded(char* destination, const char* source, uint32_t n);
uint16_t* CopyWideStringPadded(uint16_t* destination, const uint16_t* source, uint32_t n);
// The value of two hexadecimal digits; 0 as soon as one is not a digit.
uint32_t ParseHexByte(const char* text);
