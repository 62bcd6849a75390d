// ICC profiles made with Little CMS, for tests and benchmarks. Header-only.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace iccprofiles {

// The profile's bytes; closes the profile.
inline std::vector<uint8_t> Save(cmsHPROFILE p) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<uint8_t> bytes(n);
  cmsSaveProfileToMem(p, bytes.data(), &n);
  cmsCloseProfile(p);
  return bytes;
}

inline std::vector<uint8_t> SrgbProfile() { return Save(cmsCreate_sRGBProfile()); }

// Device channels to Lab: the strongest ink darkens a neutral gray.
inline cmsInt32Number InkSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const uint32_t n = *static_cast<const uint32_t*>(cargo);
  double ink = 0;
  for (uint32_t i = 0; i < n; ++i) ink = in[i] / 65535.0 > ink ? in[i] / 65535.0 : ink;
  cmsCIELab lab = {100.0 * (1.0 - ink), 0, 0};
  cmsFloat2LabEncoded(out, &lab);
  return 1;
}

// An n-channel source profile (device class colour space, PCS Lab) whose
// strongest ink darkens a neutral gray.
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
  return Save(p);
}

// CMYK to Lab with chroma (magenta against cyan and yellow), so that each
// RGB channel of a conversion tells.
inline cmsInt32Number CmykInkSampler(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  cmsCIELab lab = {100.0 * (1.0 - in[3] / 65535.0) * (1.0 - 0.3 * in[0] / 65535.0),
                   60.0 * (in[1] - in[0]) / 65535.0, 60.0 * (in[1] - in[2]) / 65535.0};
  cmsFloat2LabEncoded(out, &lab);
  return 1;
}

// A CMYK source profile: colour space class, PCS Lab, a 9-point grid.
inline std::vector<uint8_t> CmykProfile() {
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(p, 4.3);
  cmsSetDeviceClass(p, cmsSigColorSpaceClass);
  cmsSetColorSpace(p, cmsSigCmykData);
  cmsSetPCS(p, cmsSigLabData);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  cmsStageSampleCLut16bit(clut, CmykInkSampler, nullptr, 0);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(lut, cmsAT_END, clut);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(p, cmsSigAToB0Tag, lut);
  cmsPipelineFree(lut);
  return Save(p);
}

}  // namespace iccprofiles
