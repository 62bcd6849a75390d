// xps2spdl [options] INPUT -o OUTDIR: converts every page of an XPS package
// (or a loose FixedPage part) into OUTDIR/page-NNNN.spdl, one display list per
// page, and prints one summary line per page. Colour matching uses the
// output profile chosen as output_profile.h says.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/convert.h"
#include "host/output_profile.h"

namespace {

// Turns the command line into ConvertSettings, prepares the output profile, and hands the input to
// ConvertFile, whose callback reports each page. Usage errors are settled before the output folder
// is created, so a rejected command line leaves nothing on disk. The profile has to be prepared
// before the conversion, because a problem with it is passed on in the settings. Summary lines go
// to stdout, errors and warnings to stderr.
const char kUsage[] =
    "usage: xps2spdl [options] INPUT -o OUTDIR\n"
    "  INPUT               an .xps package or a loose .fpage part\n"
    "  -o, --output DIR    where page-0001.spdl, ... are written (created when missing)\n"
    "  --dpi N             resolution of both axes (default 600; the page must stay\n"
    "                      within 32767 dots: A4 takes at most 2802)\n"
    "  --gray              gray output (colour mode 1; default colour)\n"
    "  --paper P           A4, Letter or WxH in mm (default A4)\n"
    "  --margins MM        printable area MM inside every paper edge (default 0: whole paper)\n"
    "  --orientation 0-5   page orientation (default 0)\n"
    "  --placement 0-12    placement mode (default 4: page box fitted to the printable area)\n"
    "  --align 0-9         placement alignment (default 4: centred; 9: stretched)\n"
    "  --percent N         scale of the percentage placement modes (default 100)\n"
    "  --pages RANGE       pages to convert, e.g. 1-3,5,8- (default all)\n"
    "  --no-header         leave out the M header line (header flag 0)\n"
    "  --output-profile F  the printer's ICC profile (RGB or gray) for colour matching\n"
    "  -h, --help          this text\n"
    "Exit status: 0 every page converted, 1 a page or the document failed, 2 bad usage.\n"
    "Output profile: the file of --output-profile; else, when WINDIR is set,\n"
    "$WINDIR/system32/spool/drivers/color/NEVILA63.icc; else an sRGB profile made once\n"
    "in the cache folder ($XDG_CACHE_HOME or ~/.cache):\n"
    "xps2spdl/system32/spool/drivers/color/NEVILA63.icc.\n";

// The profile --help reports, chosen as a conversion would choose it.
std::string DefaultProfile() {
  // A set but empty WINDIR still takes this branch, since only null counts as unset.
  if (const char* windir = std::getenv("WINDIR"))
    return std::string(windir) + xpshost::kOutputProfileBelowWindir + " (WINDIR)";
  std::string cache = xpshost::OutputProfileCacheFolder();
  if (cache.empty()) return "none: neither XDG_CACHE_HOME nor HOME is set";
  return cache + xpshost::kOutputProfileBelowWindir + " (sRGB)";
}

// Reads the whole of text as a decimal number and writes *out only when it lies in [low, high], so
// a default survives a refused value.
bool ParseUnsigned(const char* text, uint32_t low, uint32_t high, uint32_t* out) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, 10);
  // An empty text or a leftover character is refused: "12x" stops at the x. "-1" wraps to a huge
  // unsigned long, and an overflow gives the largest one, so both fail the upper bound.
  if (!*text || *end || v < low || v > high) return false;
  *out = uint32_t(v);
  return true;
}

// Returns the exit status for bad usage, so main can report and leave in one statement.
int Usage(const std::string& message) {
  std::fprintf(stderr, "xps2spdl: %s (see xps2spdl --help)\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  xpshost::ConvertSettings settings;
  std::string input, output;
  const char* margins = nullptr;  // checked against the paper once both are known
  std::string output_profile;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read it again as an
    // option. The argument is taken as it stands: "-o --gray" names a folder "--gray" and does not
    // select gray.
    auto value = [&](const char** out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    std::string error;
    // Help returns at once: arguments after it are not looked at, and INPUT and -o are not
    // required.
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      std::printf("Without --output-profile this run would use: %s\n", DefaultProfile().c_str());
      return 0;
    } else if (a == "-o" || a == "--output") {
      if (!value(&v)) return Usage("missing value of " + a);
      output = v;
    } else if (a == "--dpi") {
      if (!value(&v) || !ParseUnsigned(v, 1, 10000, &settings.device.dpi))
        return Usage("--dpi takes 1-10000");
    } else if (a == "--gray") {
      settings.device.gray = true;
    } else if (a == "--paper") {
      if (!value(&v)) return Usage("missing value of --paper");
      if (!xpshost::ParsePaper(v, &settings.device.paper_width_mm,
                               &settings.device.paper_height_mm, &error))
        return Usage(error);
    } else if (a == "--margins") {
      // Keeps only the pointer into argv, because a --paper further along can still change the
      // size the margins are checked against.
      if (!value(&margins)) return Usage("missing value of --margins");
    } else if (a == "--orientation") {
      if (!value(&v) || !ParseUnsigned(v, 0, 5, &settings.device.orientation))
        return Usage("--orientation takes 0-5");
    } else if (a == "--placement") {
      if (!value(&v) || !ParseUnsigned(v, 0, 12, &settings.device.placement))
        return Usage("--placement takes 0-12");
    } else if (a == "--align") {
      if (!value(&v) || !ParseUnsigned(v, 0, 9, &settings.device.alignment))
        return Usage("--align takes 0-9");
    } else if (a == "--percent") {
      if (!value(&v) || !ParseUnsigned(v, 1, 10000, &settings.device.percent))
        return Usage("--percent takes 1-10000");
    } else if (a == "--pages") {
      if (!value(&v)) return Usage("missing value of --pages");
      if (!xpshost::ParsePageRange(v, &settings.pages, &error)) return Usage(error);
    } else if (a == "--output-profile") {
      // An empty value is refused because an empty output_profile stands for the option not being
      // given.
      if (!value(&v) || !*v) return Usage("missing value of --output-profile");
      output_profile = v;
    } else if (a == "--no-header") {
      settings.device.header = false;
    } else if (!a.empty() && a[0] == '-') {
      // A lone "-" ends up here too. An input whose name starts with a dash can be given as
      // "./-name".
      return Usage("unknown option " + a);
    } else if (input.empty()) {
      input = a;
    } else {
      return Usage("more than one INPUT");
    }
  }
  if (margins) {
    std::string error;
    if (!xpshost::ParseMargins(margins, &settings.device, &error)) return Usage(error);
  }
  {
    // Shape records carry 16-bit device coordinates: a larger page would lose
    // every shape past dot 32767.
    const double longest = std::max(settings.device.paper_width_mm, settings.device.paper_height_mm);
    // Millimetres to inches to dots on the longer side: A4 at 600 dpi gives 297 / 25.4 * 600,
    // about 7016.
    const double dots = longest / 25.4 * settings.device.dpi;
    if (dots > 32767.0) {
      // The inverse of the dots formula: for A4, 32767 * 25.4 / 297 is about 2802.3, so 2802.
      // Floating-point rounding could leave the result one too high, so the loop retests it with
      // the same expression as the check above.
      uint32_t fits = static_cast<uint32_t>(std::floor(32767.0 * 25.4 / longest));
      while (fits > 1 && longest / 25.4 * fits > 32767.0) --fits;
      // Rounding up keeps the message consistent: 32767.2 dots is reported as 32768, not as the
      // permitted 32767.
      return Usage("--dpi " + std::to_string(settings.device.dpi) + " makes the page " +
                   std::to_string(static_cast<uint64_t>(std::ceil(dots))) +
                   " dots long, more than 32767; the largest dpi for this paper is " +
                   std::to_string(fits));
    }
  }
  if (input.empty()) return Usage("no INPUT");
  if (output.empty()) return Usage("no OUTDIR (-o)");
  std::error_code ec;
  // With an error_code this reports failure without throwing, and a folder that already exists is
  // no error.
  std::filesystem::create_directories(output, ec);
  if (ec) {
    std::fprintf(stderr, "xps2spdl: cannot create %s: %s\n", output.c_str(), ec.message().c_str());
    return 1;
  }
  xpshost::OutputProfile profile;
  profile.Prepare(output_profile, output);
  // Only a warning, as pages that need no colour matching can still be converted. The note must be
  // in settings before ConvertFile runs.
  if (!profile.problem().empty()) {
    std::fprintf(stderr, "xps2spdl: warning: %s; pages that need colour matching will fail\n",
                 profile.Describe().c_str());
    settings.colour_matching_note = "colour matching cannot use " + profile.Describe();
  }
  settings.output_dir = output;
  bool write_failed = false;
  // The callback changes write_failed by reference, so the flag is complete only once ConvertFile
  // has returned.
  xpshost::JobOutcome job = xpshost::ConvertFile(
      input, settings, xpshost::MallocAllocators(), [&](const xpshost::PageOutcome& page) {
        std::string line = xpshost::DescribePage(input, page);
        if (page.converted) {
          line += " -> " + page.file;
        } else {
          std::fprintf(stderr, "xps2spdl: %s: %s: %s\n", input.c_str(), page.part.c_str(),
                       page.message.c_str());
          std::string error;
          // A failed page should leave no file under its number, such as one from an earlier run
          // into the same folder. If the removal fails, the exit status becomes 1.
          if (!xpshost::RemovePageFile(output, page.number, &error)) {
            std::fprintf(stderr, "xps2spdl: %s\n", error.c_str());
            write_failed = true;
          }
        }
        std::printf("%s\n", line.c_str());
        for (const std::string& w : page.warnings)
          std::fprintf(stderr, "xps2spdl: %s: %s: warning: %s\n", input.c_str(),
                       page.part.c_str(), w.c_str());
        // Flushing after each page makes its line appear at once even when stdout is a pipe or a
        // file.
        std::fflush(stdout);
      });
  // Runs before the opened check, so both exits below pass through it.
  xpshost::ReleaseCachedBlocks();
  if (!job.opened) {
    std::fprintf(stderr, "xps2spdl: %s: %s\n", input.c_str(), job.message.c_str());
    return 1;
  }
  for (const std::string& p : job.problems)
    std::fprintf(stderr, "xps2spdl: %s: %s\n", input.c_str(), p.c_str());
  std::printf("%s: %d of %d pages converted\n", input.c_str(), job.pages_converted,
              job.pages_converted + job.pages_failed);
  return job.Success() && !write_failed ? 0 : 1;
}
