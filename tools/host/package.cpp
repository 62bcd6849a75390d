// Zip and file-system packages, part names and URIs, font de-obfuscation.
#include "package.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace xpshost {

struct Package::ZipHandle {
  zip_t* archive = nullptr;
};

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// "[12].piece" -> 12, last = false; "[3].last.piece" -> 3, last = true.
bool ParsePieceName(std::string_view segment, uint32_t* number, bool* last) {
  if (segment.size() < 3 || segment[0] != '[') return false;
  size_t i = 1;
  uint64_t n = 0;
  while (i < segment.size() && segment[i] >= '0' && segment[i] <= '9') {
    n = n * 10 + uint64_t(segment[i] - '0');
    // Checked after each digit, so n cannot overflow however long the digit run is.
    if (n > 0xFFFFFFu) return false;  // far more pieces than any writer makes
    ++i;
  }
  // i == 1 means that no digit followed the bracket, as in "[].piece".
  if (i == 1 || i >= segment.size() || segment[i] != ']') return false;
  // Qualified because the char overload in this unnamed namespace hides the string one.
  std::string rest = ::xpshost::LowerAscii(segment.substr(i + 1));
  if (rest == ".piece") {
    *last = false;
  } else if (rest == ".last.piece") {
    *last = true;
  } else {
    return false;
  }
  *number = uint32_t(n);
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, uint64_t max_bytes, std::vector<uint8_t>* out,
                   std::string* error) {
  out->clear();
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  const std::string too_large =
      path + " is too large (more than " + std::to_string(max_bytes) + " bytes)";
  std::streamoff size = in.tellg();
  if (size >= 0) {
    if (uint64_t(size) > max_bytes) {
      *error = too_large;
      return false;
    }
    // A file of size zero succeeds with no bytes; callers that need content test for that
    // themselves.
    out->resize(size_t(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(out->data()), size)) {
      out->clear();
      *error = "cannot read " + path;
      return false;
    }
    return true;
  }
  in.clear();
  char block[65536];
  // A short last block makes read fail while gcount still counts its bytes, so the second test
  // takes them in.
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    // out never holds more than max_bytes, so the subtraction cannot wrap.
    if (uint64_t(in.gcount()) > max_bytes - out->size()) {
      out->clear();
      *error = too_large;
      return false;
    }
    out->insert(out->end(), block, block + in.gcount());
  }
  return true;
}

// Decodes in a single pass and does not look at its own output again: "%2541" becomes "%41", not
// "A". Decoding a name twice can therefore change it, which is why decoded names go through
// DecodedPartKey.
std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(char(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

namespace {

// The key of a name that is decoded already.
std::string DecodedPartKey(std::string_view name) {
  std::string key = ::xpshost::LowerAscii(name);
  if (key.empty() || key[0] != '/') key.insert(key.begin(), '/');
  return key;
}

}  // namespace

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  // Picks the char overload. Only A to Z change, so the bytes of multi-byte UTF-8 characters stay
  // intact.
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool EndsWithNoCase(std::string_view s, std::string_view tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (LowerAscii(s[s.size() - tail.size() + i]) != LowerAscii(tail[i])) return false;
  return true;
}

std::string PartKey(std::string_view name) { return DecodedPartKey(PercentDecode(name)); }

bool ResolvePartUri(std::string_view base_part, std::string_view uri, std::string* part,
                    std::string* error) {
  // Cut before decoding, so that an escaped "%23" stays in the name: "a%23b#x" becomes "a#b".
  size_t cut = uri.find_first_of("#?");
  if (cut != std::string_view::npos) uri = uri.substr(0, cut);
  if (uri.empty()) {
    *error = "empty URI";
    return false;
  }
  // A scheme is letters, digits, '+', '-', '.' before the first ':'.
  size_t colon = uri.find(':');
  size_t slash = uri.find('/');
  // A colon after the first slash belongs to a name, as in "a/b:c".
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
    *error = "URI with a scheme is not a part of this package: " + std::string(uri);
    return false;
  }
  // Decoded before the split into segments, so an escaped ".." or slash counts like a plain one
  // and the root check below sees it. The text is not empty here, so decoded[0] exists.
  std::string decoded = PercentDecode(uri);
  std::string joined;
  if (decoded[0] == '/') {
    joined = decoded;
  } else {
    size_t last = base_part.rfind('/');
    joined = std::string(last == std::string_view::npos ? std::string_view("/")
                                                         : base_part.substr(0, last + 1));
    if (joined.empty() || joined[0] != '/') joined.insert(joined.begin(), '/');
    joined += decoded;
  }
  // With base "/Docs/1/Pages/1.fpage" and uri "../Res/a.ttf", joined is
  // "/Docs/1/Pages/../Res/a.ttf"; the ".." pops "Pages", leaving "/Docs/1/Res/a.ttf". Empty
  // segments drop out, so doubled slashes collapse.
  std::vector<std::string> segments;
  size_t at = 1;
  while (at <= joined.size()) {
    size_t end = joined.find('/', at);
    if (end == std::string::npos) end = joined.size();
    std::string segment = joined.substr(at, end - at);
    if (segment == "..") {
      if (segments.empty()) {
        *error = "URI leaves the package root: " + std::string(uri);
        return false;
      }
      segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    at = end + 1;
  }
  if (segments.empty()) {
    *error = "URI names no part: " + std::string(uri);
    return false;
  }
  // part is first touched here, so a failed call leaves the caller's value alone.
  part->clear();
  for (const std::string& s : segments) *part += "/" + s;
  return true;
}

// For "/" the file name is empty and the result is "/_rels/.rels", the relationships of the
// package itself.
std::string RelationshipsPartName(std::string_view part) {
  size_t last = part.rfind('/');
  std::string folder(last == std::string_view::npos ? std::string_view("/")
                                                      : part.substr(0, last + 1));
  std::string file(last == std::string_view::npos ? part : part.substr(last + 1));
  if (folder.empty() || folder[0] != '/') folder.insert(folder.begin(), '/');
  return folder + "_rels/" + file + ".rels";
}

bool IsObfuscatedFontName(std::string_view part) { return EndsWithNoCase(part, ".odttf"); }

bool FontKeyFromPartName(std::string_view part, uint8_t key[16]) {
  size_t slash = part.rfind('/');
  std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
  size_t dot = file.find('.');
  if (dot != std::string_view::npos) file = file.substr(0, dot);
  int digits = 0;
  for (char c : file) {
    if (c == '-' || c == '{' || c == '}') continue;
    int v = HexValue(c);
    // The limit of 32 digits also keeps the writes below inside the 16 bytes of key.
    if (v < 0 || digits >= 32) return false;
    // The first digit of a pair is the high half: "3F" stores 0x30, then ORs in 0x0F. The
    // assignment also clears whatever the caller's array held.
    if (digits % 2 == 0) key[digits / 2] = uint8_t(v << 4);
    else key[digits / 2] = uint8_t(key[digits / 2] | v);
    ++digits;
  }
  return digits == 32;
}

bool DeobfuscateFontPart(std::string_view part, uint8_t* data, size_t size, std::string* error) {
  uint8_t key[16];
  if (!FontKeyFromPartName(part, key)) {
    *error = "obfuscated font part not named by a GUID: " + std::string(part);
    return false;
  }
  if (size < 32) {
    *error = "obfuscated font part shorter than 32 bytes: " + std::string(part);
    return false;
  }
  // Byte 0 is combined with key[15], byte 15 with key[0], and byte 16 starts again at key[15].
  // Both checks come first, so a refused font is left unchanged.
  for (size_t i = 0; i < 32; ++i) data[i] ^= key[15 - (i % 16)];
  return true;
}

Package::~Package() {
  if (zip_) {
    // Discarding closes the archive without writing. This body runs before the members are
    // destroyed, so archive_bytes_ is still there for libzip. The archive is null when opening
    // failed.
    if (zip_->archive) zip_discard(zip_->archive);
    delete zip_;
  }
}

// Does not touch the disk; a missing root shows up when a part is read. root has to be absolute,
// since ReadFile cannot place an absolute part below a relative one.
std::unique_ptr<Package> Package::OpenFileSystem(const std::string& root) {
  std::unique_ptr<Package> p(new Package());
  p->file_system_ = true;
  p->root_ = std::filesystem::path(root).lexically_normal().string();
  return p;
}

std::unique_ptr<Package> Package::OpenZip(std::vector<uint8_t> bytes, std::string* error) {
  if (bytes.empty()) {
    *error = "empty file, not a zip package";
    return nullptr;
  }
  std::unique_ptr<Package> p(new Package());
  // Moved into the package first, because the zip source refers to this buffer without copying it.
  // The 0 passed below tells libzip not to free it.
  p->archive_bytes_ = std::move(bytes);
  p->zip_ = new ZipHandle();
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* source =
      zip_source_buffer_create(p->archive_bytes_.data(), p->archive_bytes_.size(), 0, &zerr);
  if (!source) {
    *error = std::string("cannot read the archive: ") + zip_error_strerror(&zerr);
    zip_error_fini(&zerr);
    return nullptr;
  }
  p->zip_->archive = zip_open_from_source(source, ZIP_RDONLY, &zerr);
  if (!p->zip_->archive) {
    *error = std::string("not a readable zip package: ") + zip_error_strerror(&zerr);
    zip_error_fini(&zerr);
    // A successful open hands the source to the archive; after a failed one it still belongs to
    // this function.
    zip_source_free(source);
    return nullptr;
  }
  zip_error_fini(&zerr);
  zip_int64_t count = zip_get_num_entries(p->zip_->archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(p->zip_->archive, zip_uint64_t(i), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_NAME))
      continue;
    std::string name = st.name;
    if (name.empty() || name.back() == '/') continue;  // folder entries carry no data
    // An entry of unknown size counts as empty; ReadZipPart then reports it as corrupt if it
    // delivers data.
    uint64_t size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    std::string decoded = PercentDecode(name);
    if (decoded[0] != '/') decoded.insert(decoded.begin(), '/');
    size_t slash = decoded.rfind('/');
    uint32_t number = 0;
    bool last = false;
    // A piece needs a part name in front of it: "/a.fpage/[0].piece" belongs to "/a.fpage", while
    // "/[0].piece" has none and is kept as a plain part.
    bool piece = slash > 0 &&
                 ParsePieceName(std::string_view(decoded).substr(slash + 1), &number, &last);
    std::string part_name = piece ? decoded.substr(0, slash) : decoded;
    Part& part = p->parts_[LowerAscii(part_name)];
    if (part.name.empty()) part.name = part_name;
    // A name stored both whole and in pieces is ambiguous. Such conflicts are only marked here and
    // refused on reading, so the package's other parts stay usable.
    if (!part.pieces.empty() && part.interleaved != piece) part.ambiguous = true;
    part.interleaved = piece;
    // A plain entry has number 0, so two plain entries whose names differ only in case collide
    // here as well.
    if (!part.pieces.emplace(number, Piece{i, size}).second) part.ambiguous = true;
    if (last) {
      if (part.last_piece >= 0) part.ambiguous = true;
      part.last_piece = number;
    }
  }
  return p;
}

// On the file system this reads the whole file, so an unreadable or oversized one counts as
// absent. In a zip a listed name is enough, and ReadPart can still fail for it.
bool Package::HasPart(std::string_view part) const {
  if (file_system_) {
    std::vector<uint8_t> ignored;
    std::string e;
    return ReadFile(part, &ignored, &e);
  }
  return FindPart(part) != nullptr;
}

const Package::Part* Package::FindPart(std::string_view part) const {
  // The name is tried as given first, because a decoded name may contain a real '%': a part stored
  // as "a%2520b" has the key "/a%20b", which another decoding would turn into "/a b".
  auto it = parts_.find(DecodedPartKey(part));
  if (it == parts_.end()) it = parts_.find(PartKey(part));
  return it == parts_.end() ? nullptr : &it->second;
}

std::vector<std::string> Package::PartNames() const {
  std::vector<std::string> names;
  for (const auto& [key, part] : parts_) names.push_back(part.name);
  return names;
}

bool Package::ReadPart(std::string_view part, std::vector<uint8_t>* out, std::string* error) const {
  out->clear();
  if (file_system_) return ReadFile(part, out, error);
  const Part* found = FindPart(part);
  if (!found) {
    *error = "missing part " + std::string(part);
    return false;
  }
  return ReadZipPart(*found, out, error);
}

bool Package::ReadZipPart(const Part& part, std::vector<uint8_t>* out, std::string* error) const {
  if (part.ambiguous) {
    *error = "part " + part.name + " is stored more than once";
    return false;
  }
  if (part.interleaved) {
    // Piece numbers are unique map keys, so a count of last + 1 with last as the highest key
    // proves that none is missing. Pieces 0, 1 and 3 (last) give a count of 3 against 4 and are
    // refused.
    if (part.last_piece < 0 || part.pieces.size() != size_t(part.last_piece) + 1 ||
        part.pieces.rbegin()->first != uint32_t(part.last_piece)) {
      *error = "interleaved part " + part.name + " is incomplete";
      return false;
    }
  }
  // Summed without wrapping: the sizes are the archive's claims.
  uint64_t total = 0;
  for (const auto& [number, piece] : part.pieces) {
    if (piece.size > kMaxPartBytes - total) {
      *error = "part " + part.name + " is too large (more than " +
               std::to_string(kMaxPartBytes) + " bytes)";
      return false;
    }
    total += piece.size;
  }
  for (const auto& [number, piece] : part.pieces) {
    zip_file_t* file = zip_fopen_index(zip_->archive, zip_uint64_t(piece.zip_index), 0);
    if (!file) {
      *error = "cannot open part " + part.name + ": " + zip_strerror(zip_->archive);
      return false;
    }
    // Grow with the data, not with the size the entry claims: a lying header
    // then costs only what the archive really delivers.
    uint64_t got = 0;
    uint8_t buffer[65536];
    zip_int64_t n = 0;
    // When got equals the claimed size the loop reads once more, to find either the end or surplus
    // data. A block that goes past the claim is not stored, and the size test below then fails.
    while (got <= piece.size && (n = zip_fread(file, buffer, sizeof buffer)) > 0) {
      got += uint64_t(n);
      if (got <= piece.size) out->insert(out->end(), buffer, buffer + n);
    }
    // Taken before zip_fclose, which frees the file and its error text.
    std::string why = n < 0 ? zip_file_strerror(file) : "";
    zip_fclose(file);
    if (n < 0 || got != piece.size) {
      *error = "corrupt or truncated part " + part.name + (why.empty() ? "" : ": " + why);
      // Drops the pieces joined so far, so a caller does not get part of the data.
      out->clear();
      return false;
    }
  }
  return true;
}

bool Package::ReadFile(std::string_view part, std::vector<uint8_t>* out, std::string* error) const {
  namespace fs = std::filesystem;
  // A file name is taken as it is (a resolved URI is decoded already), and
  // normalised, so that no ".." leads out of the root.
  fs::path path = fs::path(std::string(part)).lexically_normal();
  fs::path inside = path.lexically_relative(root_);
  // With root "/x", the part "/x/../y" normalises to "/y", which is "../y" seen from the root, and
  // is refused.
  if (!path.is_absolute() || inside.empty() || *inside.begin() == "..") {
    *error = "part " + std::string(part) + " lies outside " + root_;
    return false;
  }
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    // Walk the segments below the root, matching each without regard to case.
    fs::path walk(root_);
    bool found = true;
    for (const fs::path& segment : inside) {
      // At each level an exact name wins over one that differs in case. The choice is final: a
      // dead end further down does not lead to another folder being tried.
      fs::path exact = walk / segment;
      if (fs::exists(exact, ec)) {
        walk = exact;
        continue;
      }
      found = false;
      std::string want = LowerAscii(segment.string());
      // A folder that cannot be listed yields no entries instead of throwing, so the part is
      // reported as missing.
      for (const fs::directory_entry& e : fs::directory_iterator(walk, ec)) {
        if (LowerAscii(e.path().filename().string()) == want) {
          walk = e.path();
          found = true;
          break;
        }
      }
      if (!found) break;
    }
    // The walk may end at a folder, which is not a part.
    if (!found || !fs::is_regular_file(walk, ec)) {
      *error = "missing part " + std::string(part);
      return false;
    }
    path = walk;
  }
  return ReadWholeFile(path.string(), kMaxPartBytes, out, error);
}

}  // namespace xpshost
