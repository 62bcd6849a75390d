// The document structure of an XPS package: the package relationships name the
// FixedDocumentSequence (or a FixedDocument), whose DocumentReference elements
// name FixedDocuments, whose PageContent elements name the FixedPage parts.
#pragma once

#include <string>
#include <vector>

#include "package.h"

namespace xpshost {

struct PageReference {
  int document = 0;  // 1-based
  std::string part;  // resolved part name
};

struct DocumentStructure {
  std::vector<PageReference> pages;
  std::vector<std::string> problems;  // a FixedDocument that could not be read, ...
};

// Fails (with a message) when the package has no usable start part; problems
// with single documents or pages are listed and the rest is still found.
bool FindFixedPages(const Package& package, DocumentStructure* out, std::string* error);

}  // namespace xpshost
