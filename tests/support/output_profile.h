// ICC profiles made by Little CMS for tests and benchmarks (sRGB, and n-ink
// source profiles whose strongest ink darkens a neutral gray), and a printer
// output profile for tests that need colour matching: a temporary folder laid
// out as $WINDIR/system32/spool/drivers/color/ holding an sRGB NEVILA63.icc;
// WINDIR points at it while the object lives.
#pragma once

#include <lcms2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace testhost {

inline std::vector<uint8_t> SaveProfile(cmsHPROFILE p) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<uint8_t> bytes(n);
  cmsSaveProfileToMem(p, bytes.data(), &n);
  cmsCloseProfile(p);
  return bytes;
}

inline std::vector<uint8_t> SrgbProfileBytes() { return SaveProfile(cmsCreate_sRGBProfile()); }

// Device channels to Lab: the strongest ink darkens a neutral gray.
inline cmsInt32Number InkSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const uint32_t n = *static_cast<const uint32_t*>(cargo);
  double ink = 0;
  for (uint32_t i = 0; i < n; ++i) ink = in[i] / 65535.0 > ink ? in[i] / 65535.0 : ink;
  cmsCIELab lab = {100.0 * (1.0 - ink), 0, 0};
  cmsFloat2LabEncoded(out, &lab);
  return 1;
}

// An n-channel source profile (device class colour space, PCS Lab).
inline std::vector<uint8_t> InkProfile(uint32_t channels, cmsColorSpaceSignature space) {
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 4.3);
  cmsSetDeviceClass(p, cmsSigColorSpaceClass);
  cmsSetColorSpace(p, space);
  cmsSetPCS(p, cmsSigLabData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, channels, 3);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 2, channels, 3, nullptr);
  cmsStageSampleCLut16bit(clut, InkSampler, &channels, 0);
  // lutAtoBType: A curves, CLUT, B curves (identity curves around the grid).
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, channels, nullptr));
  cmsPipelineInsertStage(lut, cmsAT_END, clut);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(p, cmsSigAToB0Tag, lut);
  cmsPipelineFree(lut);
  return SaveProfile(p);
}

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
    const std::vector<uint8_t> bytes = SrgbProfileBytes();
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
