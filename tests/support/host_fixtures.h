// Fixtures for the host's tests: zip packages built in memory with libzip and
// a recording markup sink. Header-only, so that only the tests that include
// it need libzip (which they get through the host library).
#pragma once

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/markup_events.h"

namespace hostfixtures {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The entries are stored in the given order; store = true keeps them
// uncompressed, so tests can corrupt their bytes in place.
inline std::vector<uint8_t> MakeZip(const Entries& entries, bool store = false) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(buffer);
  zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  for (const auto& [name, data] : entries) {
    zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
    zip_int64_t index = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
    if (store) zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0);
  }
  zip_close(z);
  std::vector<uint8_t> bytes;
  zip_source_open(buffer);
  zip_source_seek(buffer, 0, SEEK_END);
  zip_int64_t size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  bytes.resize(size_t(size));
  zip_source_read(buffer, bytes.data(), zip_uint64_t(size));
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

inline const char* kRootRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"R0\" Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\""
    " Target=\"/FixedDocumentSequence.fdseq\"/></Relationships>";

inline std::string Sequence(const std::vector<std::string>& documents) {
  std::string s = "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">";
  for (const std::string& d : documents) s += "<DocumentReference Source=\"" + d + "\"/>";
  return s + "</FixedDocumentSequence>";
}

inline std::string Document(const std::vector<std::string>& pages) {
  std::string s = "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">";
  for (const std::string& p : pages) s += "<PageContent Source=\"" + p + "\"/>";
  return s + "</FixedDocument>";
}

// Records every event as text: "start:NAME", "att:NAME=VALUE", "end:NAME".
// A UnicodeString value is recorded as its UTF-16 units in hex. The event
// numbered refuse_at (1-based) is refused.
struct RecordingSink {
  std::vector<std::string> events;
  size_t refuse_at = 0;
  std::string last_start;

  xpshost::MarkupSink Sink() { return {this, Start, Attribute, End}; }

  static int Take(RecordingSink* s, std::string e) {
    s->events.push_back(std::move(e));
    return s->events.size() != s->refuse_at;
  }
  static int Start(void* u, const char* name) {
    auto* s = static_cast<RecordingSink*>(u);
    s->last_start = name;
    return Take(s, std::string("start:") + name);
  }
  static int Attribute(void* u, const char* name, const char* value) {
    auto* s = static_cast<RecordingSink*>(u);
    if (std::strcmp(name, "UnicodeString") == 0 && xpshost::IsGlyphsName(s->last_start.c_str())) {
      std::string hex;
      const char* p = value;
      for (;; p += 2) {
        uint16_t unit;
        std::memcpy(&unit, p, 2);
        if (!unit) break;
        char b[8];
        std::snprintf(b, sizeof b, "%04x ", unit);
        hex += b;
      }
      return Take(s, std::string("att:") + name + "=" + hex);
    }
    return Take(s, std::string("att:") + name + "=" + value);
  }
  static int End(void* u, const char* name) {
    return Take(static_cast<RecordingSink*>(u), std::string("end:") + name);
  }
};

}  // namespace hostfixtures
