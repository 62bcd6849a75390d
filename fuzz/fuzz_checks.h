// Checks the fuzz targets that drive whole pages share: every page the fake
// host received decodes as a valid display list, and the ledger balances.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fake_host.h"
#include "spdl_decode.h"

namespace fuzzcheck {

inline void AbortOnInvalidPages(const testhost::FakeHost& host) {
  for (const testhost::Page& page : host.pages) {
    std::string error;
    if (!spdl::ValidatePage(page.chunks, &error)) {
      std::fprintf(stderr, "invalid page: %s\n", error.c_str());
      std::abort();
    }
  }
}

inline void AbortOnLedgerFault() {
  const testhost::LedgerStats& l = testhost::Ledger();
  if (l.outstanding_blocks != 0 || !l.errors.empty()) {
    std::fprintf(stderr, "ledger: %llu blocks left, %zu errors\n",
                 static_cast<unsigned long long>(l.outstanding_blocks), l.errors.size());
    std::abort();
  }
}

}  // namespace fuzzcheck
