// spdl-dump FILE: prints a page's display-list file, one line per record.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "spdl_decode.h"

// Loads the file whole, splits off the header text and prints a line for each parsed record.
// Record holds a bare payload pointer, so the buffer stays alive until the last line is out.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: spdl-dump FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "spdl-dump: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string header;
  size_t at = 0;
  if (!spdl::SplitFile(file, &header, &at)) {
    std::fprintf(stderr, "spdl-dump: %s: unterminated header line\n", argv[1]);
    return 1;
  }
  if (!header.empty()) std::fputs(header.c_str(), stdout);
  std::vector<spdl::Record> records;
  std::string error;
  bool ok = spdl::ParseRecords(file.data() + at, file.size() - at, &records, &error);
  // Printing comes before the check of ok, so records already in the list reach stdout even when
  // parsing fails.
  for (const spdl::Record& r : records) std::printf("%s\n", spdl::DescribeRecord(r).c_str());
  if (!ok) {
    std::fprintf(stderr, "spdl-dump: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  return 0;
}
