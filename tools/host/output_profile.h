// The printer's output profile. The library reads it from
// $WINDIR/system32/spool/drivers/color/NEVILA63.icc; the host decides which
// file that is and points WINDIR at a folder that holds it:
//  - a profile named by the user is copied into a folder made for the run
//    (in the cache folder, else in the output folder) and removed after it;
//  - else a WINDIR already set is used as it is;
//  - else an sRGB profile made with Little CMS, once, in the per-user cache
//    folder: $XDG_CACHE_HOME (or ~/.cache) + "/xps2spdl" + the path above.
// A profile that cannot be used (unreadable, not ICC, neither RGB nor gray,
// a cache that cannot be written) leaves the library without one: pages that
// need colour matching then fail, and their message names the file.
#pragma once

#include <string>

namespace xpshost {

// "/system32/spool/drivers/color/NEVILA63.icc": where below WINDIR the
// library looks.
extern const char kOutputProfileBelowWindir[];

// The cache folder the default profile lives in ($XDG_CACHE_HOME when it is
// an absolute path, else $HOME/.cache, + "/xps2spdl"); empty when neither
// names a folder.
std::string OutputProfileCacheFolder();
// Why bytes at path cannot serve as the output profile; empty when they can.
std::string OutputProfileProblem(const std::string& path);

class OutputProfile {
 public:
  OutputProfile() = default;
  ~OutputProfile();  // removes the folder made for the run, if any
  OutputProfile(const OutputProfile&) = delete;
  OutputProfile& operator=(const OutputProfile&) = delete;

  // Chooses the profile as above (file empty: none named) and sets or unsets
  // WINDIR for the library. scratch is the folder to use for the run's copy
  // when the cache folder cannot be written.
  void Prepare(const std::string& file, const std::string& scratch);

  const std::string& path() const { return path_; }        // the file in use
  const std::string& origin() const { return origin_; }    // how it was chosen
  const std::string& problem() const { return problem_; }  // empty: usable
  // "output profile PATH (ORIGIN)", and the problem when there is one.
  std::string Describe() const;

 private:
  std::string path_, origin_, problem_;
  std::string run_folder_;  // made for this run, removed with it
};

}  // namespace xpshost
