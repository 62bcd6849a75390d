// Display-list decoding and validation: framing (length >= 8, a multiple of
// 4, records filling each chunk exactly), known opcodes, group balance, and a
// one-line-per-record text form. Used by spdl-dump and by the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace spdl {

struct Record {
  uint32_t opcode = 0;
  uint32_t length = 0;         // header included
  const uint8_t* payload = nullptr;
  size_t offset = 0;           // of the header in its chunk or file
};

const char* OpcodeName(uint32_t opcode);  // null for an unknown opcode

// Splits one chunk into records. false with a message when the framing is bad
// or an opcode is unknown.
bool ParseRecords(const uint8_t* bytes, size_t size, std::vector<Record>* out, std::string* error);

// Checks a page given as its chunks: each chunk's framing, and that group
// begins (108, 109) and ends (110-112) balance and never go below zero.
bool ValidatePage(const std::vector<std::vector<uint8_t>>& chunks, std::string* error,
                  size_t* record_count = nullptr);

// "OPNAME len=N" followed by the payload words that the record's format
// defines (padding ignored where the format is known).
std::string DescribeRecord(const Record& r);

// A display-list file: optional header lines ("M ...", "R ...") followed by
// records. Splits off the header text.
bool SplitFile(const std::vector<uint8_t>& file, std::string* header, size_t* records_offset);

}  // namespace spdl
