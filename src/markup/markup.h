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
