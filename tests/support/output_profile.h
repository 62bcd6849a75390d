// A printer output profile for tests that need colour matching: a temporary
// folder laid out as $WINDIR/system32/spool/drivers/color/ holding an sRGB
// NEVILA63.icc made by Little CMS; WINDIR points at it while the object lives.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "icc_profiles.h"

namespace testhost {

class ScopedOutputProfile {
 public:
  ScopedOutputProfile() {
    char templ[] = "/tmp/xps2spdl-windirXXXXXX";
    if (!mkdtemp(templ)) return;
    root_ = templ;
    std::string dir = root_;
    for (const char* part : {"/system32", "/spool", "/drivers", "/color"}) {
      dir += part;
      mkdir(dir.c_str(), 0700);
    }
    file_ = dir + "/NEVILA63.icc";
    const std::vector<uint8_t> bytes = iccprofiles::SrgbProfile();
    if (std::FILE* f = std::fopen(file_.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    setenv("WINDIR", root_.c_str(), 1);
  }
  ~ScopedOutputProfile() {
    unsetenv("WINDIR");
    if (root_.empty()) return;
    std::remove(file_.c_str());
    for (const char* part : {"/system32/spool/drivers/color", "/system32/spool/drivers",
                             "/system32/spool", "/system32", ""})
      rmdir((root_ + part).c_str());
  }
  ScopedOutputProfile(const ScopedOutputProfile&) = delete;
  ScopedOutputProfile& operator=(const ScopedOutputProfile&) = delete;

 private:
  std::string root_, file_;
};

}  // namespace testhost
