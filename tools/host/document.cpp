// _rels/.rels -> FixedDocumentSequence -> FixedDocument -> PageContent.
#include "document.h"

#include "markup_events.h"

namespace xpshost {
namespace {

// A hostile sequence could name thousands of documents or pages; these bounds
// are far above any real job and keep the walk small.
constexpr size_t kMaxDocuments = 4096;
constexpr size_t kMaxPages = 100000;

// Read failures are passed on as ReadPart reports them; parse failures get the part name in front,
// because the parser sees only bytes.
bool ReadTree(const Package& package, const std::string& part, XmlElement* root,
              std::string* error) {
  std::vector<uint8_t> bytes;
  if (!package.ReadPart(part, &bytes, error)) return false;
  std::string e;
  if (!ParseXmlTree(bytes.data(), bytes.size(), root, &e)) {
    *error = part + ": " + e;
    return false;
  }
  return true;
}

// Appends one entry per usable PageContent, in element order. A bad entry adds a line to problems
// and is skipped, so one broken page does not hide the others.
void AddPages(const std::string& fdoc_part, const XmlElement& fdoc,
              int document, DocumentStructure* out) {
  for (const XmlElement& child : fdoc.children) {
    if (child.name != "PageContent") continue;
    const std::string* source = child.Attribute("Source");
    if (!source) {
      out->problems.push_back(fdoc_part + ": PageContent without Source");
      continue;
    }
    std::string part, e;
    // A Source is relative to the FixedDocument that holds it, not to the package root.
    if (!ResolvePartUri(fdoc_part, *source, &part, &e)) {
      out->problems.push_back(fdoc_part + ": " + e);
      continue;
    }
    // The count covers the pages of all documents so far, because they share out->pages.
    if (out->pages.size() >= kMaxPages) {
      out->problems.push_back(fdoc_part + ": too many pages");
      return;
    }
    out->pages.push_back({document, part});
  }
}

}  // namespace

bool FindFixedPages(const Package& package, DocumentStructure* out, std::string* error) {
  *out = DocumentStructure();
  XmlElement rels;
  if (!ReadTree(package, "/_rels/.rels", &rels, error)) return false;
  std::string start;
  for (const XmlElement& r : rels.children) {
    const std::string* type = r.Attribute("Type");
    const std::string* target = r.Attribute("Target");
    const std::string* mode = r.Attribute("TargetMode");
    // An absent TargetMode counts as internal; an external target is not a part of this package.
    if (!type || !target || (mode && *mode == "External")) continue;
    // Only the end of the type is compared, so the XPS and OpenXPS relationship types, which
    // differ in their namespace, both match. The first match wins.
    if (EndsWithNoCase(*type, "/fixedrepresentation")) {
      if (!ResolvePartUri("/", *target, &start, error)) {
        *error = "/_rels/.rels: " + *error;
        return false;
      }
      break;
    }
  }
  if (start.empty()) {
    *error = "/_rels/.rels names no FixedDocumentSequence (no fixed representation relationship)";
    return false;
  }
  XmlElement root;
  if (!ReadTree(package, start, &root, error)) return false;
  if (root.name == "FixedDocument") {
    AddPages(start, root, 1, out);
    return true;
  }
  if (root.name != "FixedDocumentSequence") {
    *error = start + ": root element " + root.name + " is not a FixedDocumentSequence";
    return false;
  }
  int document = 0;
  for (const XmlElement& ref : root.children) {
    if (ref.name != "DocumentReference") continue;
    if (size_t(document) >= kMaxDocuments) {
      out->problems.push_back(start + ": too many documents");
      break;
    }
    // Counting comes before the checks, so a broken reference still uses up its number: if the
    // second of three fails, the pages of the third keep document 3.
    ++document;
    const std::string* source = ref.Attribute("Source");
    std::string part, e;
    if (!source) {
      out->problems.push_back(start + ": DocumentReference without Source");
      continue;
    }
    if (!ResolvePartUri(start, *source, &part, &e)) {
      out->problems.push_back(start + ": " + e);
      continue;
    }
    XmlElement fdoc;
    if (!ReadTree(package, part, &fdoc, &e)) {
      out->problems.push_back(e);
      continue;
    }
    if (fdoc.name != "FixedDocument") {
      out->problems.push_back(part + ": root element " + fdoc.name + " is not a FixedDocument");
      continue;
    }
    AddPages(part, fdoc, document, out);
  }
  // Success means that the start part was usable; pages may be empty and problems may have
  // entries.
  return true;
}

}  // namespace xpshost
