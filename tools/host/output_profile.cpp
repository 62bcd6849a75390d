// Choosing the output profile and handing it to the library through WINDIR.
#include "output_profile.h"

#include <lcms2.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "package.h"

namespace xpshost {

// Picks one ICC file, checks it and points the WINDIR environment variable at a folder tree that
// holds it, since the library finds the profile through that variable. Prepare tries three sources
// in order: a named file, a WINDIR already set, a generated sRGB profile kept in the cache. The
// first two end the choice even when their profile is unusable; the reason lands in problem_,
// which Describe reports. Prepare has to run before the library reads WINDIR, and the
// OutputProfile must live until the profile has been read, because its destructor removes the
// run's folder.
const char kOutputProfileBelowWindir[] = "/system32/spool/drivers/color/NEVILA63.icc";

namespace {

namespace fs = std::filesystem;

// ICC profiles of printers are a few megabytes at most; a larger file is not
// read whole.
constexpr uint64_t kMaxProfileBytes = 64ull << 20;

// The file's bytes, or why they cannot be had.
bool ReadProfileFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* problem) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    *problem = "no such file";
    return false;
  }
  // Folders, pipes and devices stop here, before a read that could block or has no fixed size.
  if (!fs::is_regular_file(path, ec)) {
    *problem = "not a regular file";
    return false;
  }
  return ReadWholeFile(path, kMaxProfileBytes, bytes, problem);
}

// Unpacks the four-character signature from its high byte down, dropping padding blanks:
// 0x434D594B gives "CMYK", and "Lab " gives "Lab". Unprintable bytes become '?' so that the
// message stays readable.
std::string SpaceName(cmsColorSpaceSignature space) {
  std::string name;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = char((uint32_t(space) >> shift) & 0xFF);
    if (c != ' ') name += c >= 0x21 && c <= 0x7E ? c : '?';
  }
  return name;
}

std::string BytesProblem(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return "empty file, not an ICC profile";
  cmsHPROFILE profile = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
  if (!profile) return "not an ICC profile";
  // The colour space comes from the profile's header and has to be fetched before the handle is
  // closed.
  cmsColorSpaceSignature space = cmsGetColorSpace(profile);
  cmsCloseProfile(profile);
  if (space != cmsSigRgbData && space != cmsSigGrayData)
    return "a " + SpaceName(space) + " profile; the output profile must be RGB or gray";
  return "";
}

// Writes bytes to path through a temporary file beside it, so that a run
// reading the profile never sees half of it.
bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string* problem) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  if (ec) {
    *problem = "cannot create " + fs::path(path).parent_path().string() + ": " + ec.message();
    return false;
  }
  // The temporary file sits in the target's folder so that the rename stays within one file
  // system; the process id keeps concurrent runs from writing to the same one.
  std::string temporary = path + ".tmp-" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so the single test below covers a failed open, write or flush.
    out.close();
    if (!out) {
      fs::remove(temporary, ec);
      *problem = "cannot be written";
      return false;
    }
  }
  fs::rename(temporary, path, ec);
  if (ec) {
    *problem = "cannot be written: " + ec.message();
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

std::vector<uint8_t> SrgbProfileBytes() {
  std::vector<uint8_t> bytes;
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  // The first call, without a buffer, yields the size; the second fills the buffer. A failure in
  // either leaves the result empty.
  if (profile && cmsSaveProfileToMem(profile, nullptr, &size) && size) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  }
  if (profile) cmsCloseProfile(profile);
  return bytes;
}

// A fresh folder below parent (made when missing); empty when none can be made.
std::string MakeRunFolder(const std::string& parent, const char* name) {
  if (parent.empty()) return "";
  std::error_code ec;
  fs::create_directories(parent, ec);
  std::string templ = parent + "/" + name + "-XXXXXX";
  // mkdtemp overwrites the six X's in place, so it needs a writable, NUL-terminated copy. A failed
  // create_directories needs no test of its own, as mkdtemp then fails too.
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  return mkdtemp(buffer.data()) ? std::string(buffer.data()) : "";
}

}  // namespace

std::string OutputProfileCacheFolder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/xps2spdl";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.cache/xps2spdl";
  return "";
}

std::string OutputProfileProblem(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string problem;
  if (!ReadProfileFile(path, &bytes, &problem)) return problem;
  return BytesProblem(bytes);
}

OutputProfile::~OutputProfile() {
  if (run_folder_.empty()) return;
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(run_folder_, ec);
}

void OutputProfile::Prepare(const std::string& file, const std::string& scratch) {
  const std::string cache = OutputProfileCacheFolder();
  if (!file.empty()) {
    path_ = file;
    origin_ = "--output-profile";
    // Cleared before any check, so that each early return below leaves the library without a
    // profile instead of with the one an inherited WINDIR points to.
    unsetenv("WINDIR");
    std::vector<uint8_t> bytes;
    if (!ReadProfileFile(file, &bytes, &problem_)) return;
    problem_ = BytesProblem(bytes);
    if (!problem_.empty()) return;
    run_folder_ = MakeRunFolder(cache, "run");
    if (run_folder_.empty()) run_folder_ = MakeRunFolder(scratch, ".xps2spdl-profile");
    if (run_folder_.empty()) {
      problem_ = "no folder to hand it to the library in (" +
                 (cache.empty() ? std::string("no cache folder") : cache) + " and " + scratch +
                 " cannot be written)";
      return;
    }
    // WINDIR is set only once the copy is complete. path_ keeps the user's file name, so messages
    // name that file and not the copy.
    if (WriteWhole(run_folder_ + kOutputProfileBelowWindir, bytes, &problem_))
      setenv("WINDIR", run_folder_.c_str(), 1);
    return;
  }
  if (const char* windir = std::getenv("WINDIR")) {
    path_ = std::string(windir) + kOutputProfileBelowWindir;
    origin_ = "WINDIR";
    problem_ = OutputProfileProblem(path_);
    return;
  }
  origin_ = "sRGB, made by xps2spdl";
  if (cache.empty()) {
    path_ = std::string("~/.cache/xps2spdl") + kOutputProfileBelowWindir;
    problem_ = "no cache folder: neither XDG_CACHE_HOME nor HOME is set";
    return;
  }
  path_ = cache + kOutputProfileBelowWindir;
  // A usable cached file is kept; a missing or damaged one is written anew. The check's result is
  // not stored, so a first run reports no problem once the write succeeds.
  if (OutputProfileProblem(path_).empty() ||
      WriteWhole(path_, SrgbProfileBytes(), &problem_)) {
    setenv("WINDIR", cache.c_str(), 1);
  }
}

std::string OutputProfile::Describe() const {
  return "output profile " + path_ + " (" + origin_ + ")" +
         (problem_.empty() ? "" : ": " + problem_);
}

}  // namespace xpshost
