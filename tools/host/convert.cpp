// Driving the exports: context life, page device, events, writer and page end.
#include "convert.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

#include "document.h"
#include "loaders.h"
#include "markup_events.h"
#include "package.h"
#include "remote_dictionary.h"
#include "spdl_decode.h"

namespace xpshost {
namespace {

// Rounds half up to whole thousandths: 12.3456 mm gives 12345.6 + 0.5, floored to 12346.
uint32_t Thousandths(double mm) {
  double v = std::floor(mm * 1000.0 + 0.5);
  // Written as a negated test so that NaN, which fails each comparison, also ends as 0 together
  // with negative lengths.
  if (!(v >= 0)) return 0;
  // The cap lies below the 32-bit maximum, since converting a larger double to uint32_t would be
  // undefined.
  return v > 4.0e9 ? 4000000000u : uint32_t(v);
}

// What the writer and page-end callbacks collect for the page being fed.
// With a file open (streaming), the header text and every chunk go to it as
// they arrive and only the counts are kept; otherwise they are kept in memory.
struct OutputState {
  HostFreeFn release;
  std::string header;
  std::vector<std::vector<uint8_t>> chunks;
  int page_ends = 0;
  // Non-null only between the fopen in ConvertPage and its finish_file call; null selects the
  // in-memory mode in WriteOutput.
  std::FILE* file = nullptr;
  // Sticky for the page: WriteToFile only ever sets it, and finish_file then refuses to keep the
  // file.
  bool write_error = false;
  bool data_seen = false;
  size_t records = 0;
  uint64_t bytes = 0;
  std::vector<std::string> warnings;
};

// A parse error becomes a warning and does not fail the page; whatever records the parser
// delivered before it are still counted.
void CountRecords(const uint8_t* bytes, size_t size, OutputState* out) {
  std::vector<spdl::Record> records;
  std::string e;
  if (!spdl::ParseRecords(bytes, size, &records, &e)) out->warnings.push_back("display list: " + e);
  out->records += records.size();
}

// A short write is only noted here, and bytes grows all the same. The total is reported just for
// pages whose file was kept, so a wrong sum never reaches a converted page.
void WriteToFile(const void* bytes, size_t size, OutputState* out) {
  if (size && std::fwrite(bytes, 1, size, out->file) != size) out->write_error = true;
  out->bytes += size;
}

// One call may carry text, data or both, and text is handled first so that it precedes the data of
// the same call. The result is 1 even after a failed write; the error waits in write_error until
// finish_file looks at it.
int WriteOutput(void* handle, const char* text, uint32_t text_length, const void* data,
                uint32_t data_length) {
  auto* out = static_cast<OutputState*>(handle);
  if (text) {
    // The file holds the header text before the chunks; text that came after
    // a chunk is written with the rest of the header at the page end.
    if (out->file && !out->data_seen) WriteToFile(text, text_length, out);
    else out->header.append(text, text_length);
  }
  if (data) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (out->file) {
      out->data_seen = true;
      // Text held back since an earlier chunk goes out before this one, so the file keeps the
      // order of arrival. Only text with no chunk after it waits for finish_file.
      if (!out->header.empty()) {
        WriteToFile(out->header.data(), out->header.size(), out);
        out->header.clear();
      }
      // Counting must happen now: a streamed chunk is released below and cannot be parsed again at
      // the page end.
      CountRecords(bytes, data_length, out);
      WriteToFile(bytes, data_length, out);
    } else {
      // A copy is needed because the library's block is released just below, in both modes.
      out->chunks.emplace_back(bytes, bytes + data_length);
    }
    out->release(const_cast<void*>(data));  // the chunk is the host's from this call on
  }
  return 1;
}

// Only counts; ConvertPage accepts the page when the count is exactly 1 after the markup has been
// fed.
int EndPage(void* handle, const char*, uint32_t, const void*, uint32_t) {
  static_cast<OutputState*>(handle)->page_ends++;
  return 1;
}

// The markup events of one page, forwarded to the library.
struct PageFeed {
  ConversionContext* ctx;
  std::string openxps_namespace;  // set when a declaration names OpenXPS
  uint64_t events = 0;
};

// Matches "xmlns" and "xmlns:p" but not "xmlnsp". The value must equal the namespace or continue
// with '/', so ".../v1.0/x" matches and ".../v1.01" does not. value[n] is read only after n
// characters matched, so it is at worst the terminator.
bool IsOpenXpsDeclaration(const char* name, const char* value) {
  if (std::strcmp(name, "xmlns") != 0 && std::strncmp(name, "xmlns:", 6) != 0) return false;
  const size_t n = sizeof kOpenXpsNamespace - 1;
  return std::strncmp(value, kOpenXpsNamespace, n) == 0 && (value[n] == '\0' || value[n] == '/');
}

// The event is counted before the call, so a refused one is included in the page's total.
int ForwardStart(void* user, const char* name) {
  auto* feed = static_cast<PageFeed*>(user);
  feed->events++;
  return XPSStartElem(name, feed->ctx);
}
int ForwardAttribute(void* user, const char* name, const char* value) {
  auto* feed = static_cast<PageFeed*>(user);
  // The library reads the XPS 1.0 namespace only: OpenXPS markup would fail
  // later at some element, with a message that does not say why.
  if (IsOpenXpsDeclaration(name, value)) {
    // Kept for ConvertPage, which replaces the general failure text with one naming this
    // namespace. The library never sees the attribute, and it is not counted as an event.
    feed->openxps_namespace = value;
    return 0;
  }
  feed->events++;
  return XPSReadAtt(name, value, feed->ctx);
}
int ForwardEnd(void* user, const char* name) {
  auto* feed = static_cast<PageFeed*>(user);
  feed->events++;
  return XPSEndElem(name, feed->ctx);
}

// Reserved entries are tested for null and never called.
int g_reserved_entry;

// Holds one library context and reuses it from page to page until a page fails. The library keeps
// the addresses of output_ and scope_, so a Job must stay where it is while a context is open, and
// both are reset in place for each page.
class Job {
 public:
  // The settings are held by reference and must outlive the Job; the callbacks are copied.
  Job(const ConvertSettings& settings, const HostAllocators& allocators)
      : settings_(settings), allocators_(allocators) {
    output_.release = allocators.release;
    scope_.image_limits.allow_jpeg_xr = settings.allow_jpeg_xr;
  }
  // The destructor body runs before the members are destroyed, so output_ and scope_ still exist
  // while the library closes.
  ~Job() { CloseContext(); }

  // Does nothing when a context is already open, so ConvertPage can call it for each page; a new
  // one is made only at the start or after CloseContext.
  bool OpenContext(std::string* error) {
    if (ctx_) return true;
    HostCallbacks cb;
    // Entries that are not assigned below stay null.
    std::memset(&cb, 0, sizeof cb);
    cb.HostAllocate = allocators_.allocate;
    cb.HostFree = allocators_.release;
    cb.HostReallocate = allocators_.reallocate;
    for (void*& r : cb.Reserved3To18) r = &g_reserved_entry;
    cb.Reserved20 = &g_reserved_entry;
    cb.HostWriter = WriteOutput;
    cb.PageEndCallback = EndPage;
    // Comes back as the handle argument of WriteOutput and EndPage.
    cb.HostHandle = &output_;
    ctx_ = XPS2SPDLOpen(&cb);
    if (!ctx_) {
      *error = "the library could not open a conversion (XPS2SPDLOpen)";
      return false;
    }
    // The loaders get the address of scope_, not its contents: ConvertPage changes the package and
    // base part there without registering them again.
    XpsSetConvResAPI(ctx_, &scope_, LoadFontResource, LoadProfileResource, LoadImageResource, 0,
                     0);
    return true;
  }

  void CloseContext() {
    if (ctx_) XPS2SPDLClose(ctx_);
    ctx_ = nullptr;
  }

  // Reads the part, readies the context, resets the shared state, sets the device, feeds the
  // markup, then settles the file. converted turns true only after all of that; each earlier
  // return leaves it false with the reason in message.
  PageOutcome ConvertPage(const Package& package, const PageReference& ref, int number) {
    PageOutcome page;
    page.number = number;
    page.document = ref.document;
    page.part = ref.part;
    auto started = std::chrono::steady_clock::now();
    std::vector<uint8_t> markup;
    std::string error;
    // Read before the context is touched, so an unreadable part costs no context and the next page
    // can go on with the open one.
    if (!package.ReadPart(ref.part, &markup, &error)) {
      page.message = error;
      return page;
    }
    if (!OpenContext(&page.message)) return page;
    scope_.package = &package;
    scope_.base_part = ref.part;
    scope_.messages.clear();
    scope_.colour_requests = 0;
    // These fields still hold what the last page left, or have been moved from, so each is put
    // back to a known state before the library can call the writer for this page.
    output_.header.clear();
    output_.chunks.clear();
    output_.page_ends = 0;
    output_.write_error = false;
    output_.data_seen = false;
    output_.records = 0;
    output_.bytes = 0;
    output_.warnings.clear();
    std::string final_path, temporary;
    if (!settings_.output_dir.empty()) {
      final_path = settings_.output_dir + "/" + PageFileName(number);
      // The temporary name lies in the same directory, so the rename stays on one file system, and
      // the final name never shows a half-written page.
      temporary = final_path + ".tmp";
      output_.file = std::fopen(temporary.c_str(), "wb");
      if (!output_.file) {
        page.message = "cannot write " + temporary;
        return page;
      }
    }
    // Closes the streamed file; renamed to its page name when kept, else removed.
    auto finish_file = [&](bool keep) {
      // With no file there is nothing to settle, so the in-memory mode counts as success.
      // Otherwise the result is false only when the file was to be kept and could not be.
      if (!output_.file) return true;
      if (keep && !output_.header.empty()) {
        WriteToFile(output_.header.data(), output_.header.size(), &output_);
        output_.header.clear();
      }
      // fclose comes first in the test so that the file is closed even after a write error. It
      // also flushes buffered data, so a full disk may show up only here.
      bool good = std::fclose(output_.file) == 0 && !output_.write_error;
      output_.file = nullptr;
      std::error_code ec;
      if (keep && good) {
        std::filesystem::rename(temporary, final_path, ec);
        if (!ec) return true;
      }
      // Reached when the page is dropped, and also when the write, the close or the rename failed.
      std::filesystem::remove(temporary, ec);
      return !keep;
    };
    uint32_t v[18];
    settings_.device.DeviceValues(v);
    bool ok = XpsSetPageDevice(ctx_, settings_.device.header ? 1 : 0, v[0], v[1], v[2], v[3], v[4],
                               v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14],
                               v[15], v[16], v[17]) != 0;
    MarkupFailure failure;
    if (!ok) {
      page.message = "the library refused the page device (XpsSetPageDevice)";
    } else {
      PageFeed feed{ctx_, {}, 0};
      MarkupSink sink{&feed, ForwardStart, ForwardAttribute, ForwardEnd};
      // Pages of one package share the parsed remote dictionaries. Part names mean something only
      // within their package, so the cache is emptied when another one comes.
      if (remote_package_ != &package) {
        remote_cache_.parts.clear();
        remote_package_ = &package;
      }
      ok = FeedPageMarkup(markup.data(), markup.size(), package, ref.part, sink, &failure,
                          &remote_cache_);
      page.events = feed.events;
      if (!ok) page.message = failure.Describe();
      // Overrides the description from the feeder, which only knows that an attribute was refused.
      // ends_job makes RunJob stop, as the remaining pages are not worth trying.
      if (!feed.openxps_namespace.empty()) {
        page.message = "OpenXPS (ECMA-388) documents are not supported: the page uses namespace " +
                       feed.openxps_namespace;
        page.ends_job = true;
      }
    }
    // Markup that was accepted to its end can still have produced no page or several; 0 and 2 page
    // ends both fail here, with different messages.
    if (ok && output_.page_ends != 1) {
      ok = false;
      page.message = output_.page_ends == 0
                         ? "the part ended without a finished page (no FixedPage end)"
                         : "the part produced " + std::to_string(output_.page_ends) + " pages";
    }
    page.warnings = scope_.messages;
    // The temporary file goes first; the context is closed further down, after which the messages
    // are completed.
    if (!ok) finish_file(false);
    // All events succeeded but the file could not be kept: the page counts as failed, and the next
    // one starts with a fresh context here too.
    if (ok && !finish_file(true)) {
      ok = false;
      page.message = "cannot write " + final_path;
      CloseContext();
      return page;
    }
    if (!ok) {
      // After a refused event only XPS2SPDLClose may follow; after malformed
      // markup the page is half open. Either way the next page gets a fresh
      // context, and nothing of this page is kept.
      CloseContext();
      // Only the first loader message is quoted, with ", ..." when there are more; the full list
      // stays in page.warnings.
      if (!page.warnings.empty())
        page.message += " (" + page.warnings.front() +
                        (page.warnings.size() > 1 ? ", ..." : "") + ")";
      if (scope_.colour_requests > 0 && !settings_.colour_matching_note.empty())
        page.message += " (" + settings_.colour_matching_note + ")";
      return page;
    }
    page.converted = true;
    page.header = std::move(output_.header);
    page.chunks = std::move(output_.chunks);
    page.file = final_path;
    // The two modes do not count twice. With a 40-byte header and chunks of 1000 and 500 bytes,
    // streaming has 1540 in output_.bytes and an empty header and no chunks here; in memory
    // output_.bytes is 0, the header gives 40 and the loop below adds 1500.
    page.bytes = page.header.size() + output_.bytes;
    page.records = output_.records;
    for (const auto& w : output_.warnings) page.warnings.push_back(w);
    for (const auto& c : page.chunks) {
      page.bytes += c.size();
      std::vector<spdl::Record> records;
      std::string e;
      if (!spdl::ParseRecords(c.data(), c.size(), &records, &e))
        page.warnings.push_back("display list: " + e);
      page.records += records.size();
    }
    page.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    return page;
  }

 private:
  const ConvertSettings& settings_;
  HostAllocators allocators_;
  ConversionContext* ctx_ = nullptr;
  OutputState output_;
  ResourceScope scope_;
  RemoteDictionaryCache remote_cache_;  // of remote_package_
  // Compared as an address only, never followed.
  const Package* remote_package_ = nullptr;
};

// The caller passes in a job that already holds the input name and any structure problems; this
// adds the page counts. Numbers are positions in the whole document, so the range "2,5" still
// yields pages 2 and 5, not 1 and 2.
JobOutcome RunJob(const Package& package,
                  const std::vector<PageReference>& pages, JobOutcome job,
                  const ConvertSettings& settings, const HostAllocators& allocators,
                  const PageHandler& on_page) {
  job.opened = true;
  job.pages_found = int(pages.size());
  Job driver(settings, allocators);
  int selected = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    int number = int(i) + 1;
    if (!settings.pages.Contains(number)) continue;
    ++selected;
    PageOutcome page = driver.ConvertPage(package, pages[i], number);
    if (page.converted) job.pages_converted++;
    else job.pages_failed++;
    // Called before the ends_job test, so the page that stops the job is reported like the others.
    if (on_page) on_page(page);
    if (page.ends_job) {
      int rest = 0;
      // Counts selected pages only: with 10 pages and the range 1-3,5, a stop at page 1 leaves 2,
      // 3 and 5, hence "3 more pages". The entry in problems also makes Success() false.
      for (size_t j = i + 1; j < pages.size(); ++j) rest += settings.pages.Contains(int(j) + 1);
      if (rest > 0)
        job.problems.push_back(std::to_string(rest) + (rest == 1 ? " more page" : " more pages") +
                               " not tried: " + page.message);
      break;
    }
  }
  // Nothing to print is reported, not taken for success.
  if (pages.empty())
    job.problems.push_back("the document holds no pages");
  else if (selected == 0)
    job.problems.push_back("the page range selects none of the " + std::to_string(pages.size()) +
                           " pages");
  return job;
}

// Plain decimal millimetres: digits with an optional fraction, no sign,
// exponent, blanks or hexadecimal; the rest of the text is left in *rest.
bool ParseDecimal(const char* text, double* value, const char** rest) {
  // Works on its own copy of the pointer, so callers may pass the same variable as text and rest.
  // Only the scanned slice goes to strtod, which would otherwise read "0x10" as hexadecimal; here
  // it gives 0 and leaves "x10".
  const char* p = text;
  while (*p >= '0' && *p <= '9') ++p;
  if (*p == '.') ++p;
  while (*p >= '0' && *p <= '9') ++p;
  // At least one digit is needed: "5." and ".5" pass, "" and "." do not.
  if (p == text || (p == text + 1 && *text == '.')) return false;
  *value = std::strtod(std::string(text, p).c_str(), nullptr);
  *rest = p;
  return true;
}

// A loose FixedPage part: named .fpage, or markup (after a byte-order mark
// and blanks, a '<'). Everything else is read as a zip package.
bool LooksLikeLoosePage(const std::string& path, const std::vector<uint8_t>& b) {
  // The name decides before the contents do, so an .fpage file is never opened as a zip.
  if (EndsWithNoCase(path, ".fpage")) return true;
  if (b.size() >= 2 && b[0] == 'P' && b[1] == 'K') return false;
  size_t i = 0;
  if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) i = 3;
  // A UTF-16 byte-order mark settles it at once, since the byte-wise scan below would stumble over
  // the two-byte characters.
  if (b.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)))
    return true;
  while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\r' || b[i] == '\n')) ++i;
  // An empty or all-blank file gives false and goes on to the zip reader, which reports it.
  return i < b.size() && b[i] == '<';
}

}  // namespace

// Lengths are in thousandths of a millimetre. A4 with a 5 mm margin gives paper 210000 x 297000,
// origin 5000, 5000 and a printable area of 200000 x 287000.
void DeviceSettings::DeviceValues(uint32_t v[18]) const {
  uint32_t paper_w = Thousandths(paper_width_mm), paper_h = Thousandths(paper_height_mm);
  uint32_t margin = Thousandths(margin_mm);
  // The comparison is done in 64 bits because twice a capped margin would wrap in 32. Once it
  // holds, 2 * margin is below paper_w, so the 32-bit subtraction cannot wrap; a margin that
  // leaves no room gives 0.
  uint32_t printable_w = paper_w > 2 * uint64_t(margin) ? paper_w - 2 * margin : 0;
  uint32_t printable_h = paper_h > 2 * uint64_t(margin) ? paper_h - 2 * margin : 0;
  v[0] = 0;
  v[1] = paper_w;
  v[2] = paper_h;
  v[3] = margin;
  v[4] = margin;
  v[5] = printable_w;
  v[6] = printable_h;
  v[7] = dpi;
  v[8] = dpi;
  v[9] = orientation;
  v[10] = placement;
  v[11] = alignment;
  v[12] = percent;
  v[13] = printable_w;  // placement size: the printable area
  v[14] = printable_h;
  v[15] = 0;
  v[16] = gray ? 1 : 0;
  v[17] = 8;  // 8 bits per sample for gradient ramps
}

// Spans may overlap or come in any order; one match is enough.
bool PageRange::Contains(int page) const {
  if (spans.empty()) return true;
  for (const auto& [first, last] : spans)
    if (page >= first && (last == 0 || page <= last)) return true;
  return false;
}

// "1-3,5,8-" becomes (1,3), (5,5), (8,0), and "-4" becomes (1,4). Success is returned only right
// after a complete item, so empty text and a trailing comma are errors, and any error leaves spans
// empty. Callers must check the result, since empty spans select every page.
bool ParsePageRange(const std::string& text, PageRange* out, std::string* error) {
  out->spans.clear();
  size_t at = 0;
  auto number = [&](int* value) {
    size_t start = at;
    long v = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      v = v * 10 + (text[at] - '0');
      // Stops on the digit that passes the limit, before the value could outgrow an int. That
      // digit is neither '-' nor ',', so the item is then rejected.
      if (v > 1000000000) return false;
      ++at;
    }
    *value = int(v);
    return at > start;
  };
  while (at < text.size()) {
    int first = 0, last = 0;
    bool has_first = number(&first);
    if (at < text.size() && text[at] == '-') {
      ++at;
      // No digits after the dash means an open end, stored as 0.
      if (!number(&last)) last = 0;
      if (!has_first) first = 1;
    } else {
      if (!has_first) break;
      last = first;
    }
    // Rejects page 0 and reversed spans such as "5-3".
    if (first < 1 || (last != 0 && last < first)) break;
    out->spans.emplace_back(first, last);
    if (at == text.size()) return true;
    if (text[at] != ',') break;
    ++at;
  }
  *error = "bad page range '" + text + "' (use e.g. 1-3,5,8-)";
  out->spans.clear();
  return false;
}

bool ParsePaper(const std::string& text, double* width_mm, double* height_mm, std::string* error) {
  const std::string lower = LowerAscii(text);
  if (lower == "a4") {
    *width_mm = 210;
    *height_mm = 297;
    return true;
  }
  if (lower == "letter") {
    *width_mm = 215.9;
    *height_mm = 279.4;
    return true;
  }
  double w = 0, h = 0;
  const char* rest = lower.c_str();
  // The order of the tests matters: each number moves rest on, the 'x' is stepped over only after
  // a width was read, and !*rest refuses trailing text such as "210x297mm". The outputs are
  // written only when all tests pass.
  if (ParseDecimal(rest, &w, &rest) && *rest++ == 'x' && ParseDecimal(rest, &h, &rest) &&
      !*rest && w >= 1 && h >= 1 && w <= 10000 && h <= 10000) {
    *width_mm = w;
    *height_mm = h;
    return true;
  }
  *error = "bad paper '" + text + "' (A4, Letter or WxH in mm)";
  return false;
}

// The paper must be set in device before this call, because the margin is checked against it.
bool ParseMargins(const std::string& text, DeviceSettings* device, std::string* error) {
  double mm = 0;
  const char* rest = text.c_str();
  double narrow = std::min(device->paper_width_mm, device->paper_height_mm);
  if (!ParseDecimal(rest, &mm, &rest) || *rest) {
    *error = "bad margins '" + text + "' (millimetres, e.g. 5 or 12.5)";
    return false;
  }
  // Testing the narrow side covers both. On A4, 105 mm is refused, as 210 < 210 is false, while
  // 104.9 mm passes.
  if (!(2 * mm < narrow)) {
    *error = "margins of " + text + " mm leave no printable area on the paper";
    return false;
  }
  device->margin_mm = mm;
  return true;
}

// On the early returns opened stays false and message says why; RunJob sets opened once the
// structure is known.
JobOutcome ConvertPackageBytes(const std::string& name, std::vector<uint8_t> bytes,
                               const ConvertSettings& settings, const HostAllocators& allocators,
                               const PageHandler& on_page) {
  JobOutcome job;
  job.input = name;
  std::string error;
  std::unique_ptr<Package> package = Package::OpenZip(std::move(bytes), &error);
  if (!package) {
    job.message = error;
    return job;
  }
  DocumentStructure structure;
  if (!FindFixedPages(*package, &structure, &error)) {
    job.message = error;
    return job;
  }
  // Skipped documents or page references are carried into the result, so Success() is false even
  // when every page found converts.
  job.problems = structure.problems;
  return RunJob(*package, structure.pages, std::move(job), settings, allocators, on_page);
}

// A package goes on to ConvertPackageBytes, which builds its own JobOutcome; the one here serves
// read errors and loose pages.
JobOutcome ConvertFile(const std::string& path, const ConvertSettings& settings,
                       const HostAllocators& allocators, const PageHandler& on_page) {
  JobOutcome job;
  job.input = path;
  std::vector<uint8_t> bytes;
  // libzip then reads the package from memory.
  if (!ReadWholeFile(path, std::numeric_limits<uint64_t>::max(), &bytes, &job.message))
    return job;
  if (!LooksLikeLoosePage(path, bytes))
    return ConvertPackageBytes(path, std::move(bytes), settings, allocators, on_page);
  // A loose FixedPage: its resources are files beside it, in its folder or below.
  std::error_code ec;
  std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
  if (ec || absolute.empty() || absolute[0] != '/') {
    job.message = "cannot resolve the path of " + path;
    return job;
  }
  std::unique_ptr<Package> package =
      Package::OpenFileSystem(std::filesystem::path(absolute).parent_path().string());
  // The absolute path serves as the part name, in a package rooted at the page's folder; the page
  // is number 1 of document 1.
  std::vector<PageReference> pages{{1, absolute}};
  return RunJob(*package, pages, std::move(job), settings, allocators, on_page);
}

// Four digits are a minimum width, not a limit: 7 gives page-0007.spdl and 12345 gives
// page-12345.spdl.
std::string PageFileName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "page-%04d.spdl", number);
  return name;
}

// Meant for pages held in memory. A streamed page has an empty header and no chunks, so calling
// this with the same directory would replace its finished file with an empty one.
bool WritePageFile(const std::string& dir, const PageOutcome& page, std::string* path,
                   std::string* error) {
  *path = dir + "/" + PageFileName(page.number);
  std::ofstream out(*path, std::ios::binary | std::ios::trunc);
  out.write(page.header.data(), std::streamsize(page.header.size()));
  for (const auto& c : page.chunks)
    out.write(reinterpret_cast<const char*>(c.data()), std::streamsize(c.size()));
  // Stream errors stick, so a failed open, write or final flush is caught by the single test after
  // close.
  out.close();
  if (!out) {
    *error = "cannot write " + *path;
    std::remove(path->c_str());  // no partial page
    return false;
  }
  return true;
}

bool RemovePageFile(const std::string& dir, int number, std::string* error) {
  std::string path = dir + "/" + PageFileName(number);
  std::error_code ec;
  // Removing a file that does not exist sets no error, so a missing page file counts as success.
  std::filesystem::remove(path, ec);
  if (ec) {
    *error = "cannot remove " + path + ": " + ec.message();
    return false;
  }
  return true;
}

std::string DescribePage(const std::string& input, const PageOutcome& page) {
  char line[256];
  if (page.converted) {
    std::snprintf(line, sizeof line, "page %d: %zu records, %llu bytes, %.1f ms", page.number,
                  page.records, static_cast<unsigned long long>(page.bytes), page.milliseconds);
    return line;
  }
  // Only the short prefix goes through the fixed buffer; the input, part and message are appended
  // as strings, so long ones are not cut off.
  std::snprintf(line, sizeof line, "page %d: FAILED: ", page.number);
  return line + input + ": " + page.part + ": " + page.message;
}

}  // namespace xpshost
