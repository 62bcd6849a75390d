// The conversion driver: opens the input (an XPS package or a loose FixedPage
// part), finds its pages and drives the library through its eight exports,
// one FixedPage at a time, each after its own XpsSetPageDevice. A page whose
// events fail is reported with the element and line, the context is closed
// and a fresh one opened for the next page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "block_cache.h"
#include "xps2spdl.h"

namespace xpshost {

struct DeviceSettings {
  uint32_t dpi = 600;
  bool gray = false;            // colour mode 1
  double paper_width_mm = 210;  // A4
  double paper_height_mm = 297;
  double margin_mm = 0;         // printable area inset on every side
  uint32_t orientation = 0;
  uint32_t placement = 4;       // page box fitted to the printable area
  uint32_t alignment = 4;       // centred
  uint32_t percent = 100;
  bool header = true;           // header flag 1: the M line before the R line

  // The 18 device values of XpsSetPageDevice.
  void DeviceValues(uint32_t values[18]) const;
};

// "1-3,5,8-" style page numbers; empty means every page.
struct PageRange {
  std::vector<std::pair<int, int>> spans;  // inclusive; second 0 = open end
  bool Contains(int page) const;
};
bool ParsePageRange(const std::string& text, PageRange* out, std::string* error);
// "A4", "Letter" or "WxH" in millimetres.
bool ParsePaper(const std::string& text, double* width_mm, double* height_mm, std::string* error);
// Decimal millimetres ("12", "12.5") of a margin that leaves a printable area
// on the paper already set in device.
bool ParseMargins(const std::string& text, DeviceSettings* device, std::string* error);

struct ConvertSettings {
  DeviceSettings device;
  PageRange pages;
  bool allow_jpeg_xr = true;
  // Why colour matching cannot work (the output profile and its problem);
  // added to the message of a failed page that asked for a profile or an image.
  std::string colour_matching_note;
  // When set, every converted page is written to output_dir/PageFileName(n)
  // while it arrives (under a temporary name, renamed at the page end, removed
  // when the page fails), and PageOutcome holds no chunks.
  std::string output_dir;
};

// The namespace of OpenXPS (ECMA-388) markup, which the library does not read.
inline constexpr char kOpenXpsNamespace[] = "http://schemas.openxps.org/oxps/v1.0";

struct PageOutcome {
  int number = 0;                 // 1-based over the whole job
  int document = 0;
  std::string part;
  bool converted = false;
  std::string header;             // text written since the previous page
  std::vector<std::vector<uint8_t>> chunks;  // data calls in order (not streamed)
  std::string file;               // the page file written (streamed)
  size_t records = 0;
  uint64_t bytes = 0;             // header text and chunks
  double milliseconds = 0;
  uint64_t events = 0;            // markup events handed to the library (starts, attributes, ends)
  std::string message;            // why the page failed
  std::vector<std::string> warnings;  // loader problems, display-list doubts
  bool ends_job = false;          // the document cannot be read at all (OpenXPS)
};

struct JobOutcome {
  std::string input;
  bool opened = false;            // the package and its document structure were read
  std::string message;            // why not
  std::vector<std::string> problems;  // documents or page references that were skipped
  int pages_found = 0;
  int pages_converted = 0;
  int pages_failed = 0;
  bool Success() const { return opened && pages_failed == 0 && problems.empty(); }
};

using PageHandler = std::function<void(const PageOutcome&)>;

// Converts the file at path. Each page (selected by settings.pages) is handed
// to on_page as soon as it is done, converted or not.
JobOutcome ConvertFile(const std::string& path, const ConvertSettings& settings,
                       const HostAllocators& allocators, const PageHandler& on_page);
// The same for a package held in memory; name is used in messages.
JobOutcome ConvertPackageBytes(const std::string& name, std::vector<uint8_t> bytes,
                               const ConvertSettings& settings, const HostAllocators& allocators,
                               const PageHandler& on_page);

// "page-0001.spdl"
std::string PageFileName(int number);
// Writes dir/PageFileName(page.number): the header text, then the chunks.
bool WritePageFile(const std::string& dir, const PageOutcome& page, std::string* path,
                   std::string* error);
// Removes dir/PageFileName(number) when it is there (a page that failed
// leaves no file, not even one of an earlier run); false when it stays.
bool RemovePageFile(const std::string& dir, int number, std::string* error);
// The page's summary line.
std::string DescribePage(const std::string& input, const PageOutcome& page);

}  // namespace xpshost
