// The package layer of the host: parts of an XPS package (a zip archive, or
// the file system for a loose page), part names, relative URIs and embedded
// font de-obfuscation.
//
// Part names are kept percent-decoded with a leading '/'; lookups compare them
// without regard to ASCII case. A part stored as interleaved pieces
// ("name/[0].piece" ... "name/[n].last.piece") reads as the pieces joined in
// order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xpshost {

// A part larger than this is refused: protects against archives whose sizes
// would exhaust memory (a page part or an image of an ordinary job is far smaller).
constexpr uint64_t kMaxPartBytes = 256ull << 20;

// Reads the file at path whole: in one read of its size, or in blocks where
// it has none (a pipe). Fails, saying why, for a file it cannot open or read
// or one larger than max_bytes.
bool ReadWholeFile(const std::string& path, uint64_t max_bytes, std::vector<uint8_t>* out,
                   std::string* error);

// %XX sequences become bytes; a '%' not followed by two hexadecimal digits stays.
std::string PercentDecode(std::string_view text);
// Percent-decoded, a leading '/', ASCII lower case: the key under which a
// part is found.
std::string PartKey(std::string_view name);
// ASCII case folding, as part names are compared.
std::string LowerAscii(std::string_view s);
bool EndsWithNoCase(std::string_view s, std::string_view tail);

// Resolves uri against the part base_part (its folder is everything up to the
// last '/'): drops a fragment ("#...") and a query, percent-decodes, removes
// "." and ".." segments. An absolute uri ("/...") ignores the base. Fails for
// a uri with a scheme ("http:", "pack:"), an empty one, or ".." above the root.
bool ResolvePartUri(std::string_view base_part, std::string_view uri, std::string* part,
                    std::string* error);

// "/a/b.fpage" -> "/a/_rels/b.fpage.rels".
std::string RelationshipsPartName(std::string_view part);

// The 16-byte key of an obfuscated font: the 32 hexadecimal digits of the GUID
// that names the part (file name without its extension, braces and hyphens
// optional), in text order.
bool FontKeyFromPartName(std::string_view part, uint8_t key[16]);
// XORs the first 32 bytes with the key taken backwards, as XPS does for
// obfuscated font parts; the same call obfuscates.
bool DeobfuscateFontPart(std::string_view part, uint8_t* data, size_t size, std::string* error);
// True for a part whose name ends in ".odttf" (any case).
bool IsObfuscatedFontName(std::string_view part);

class Package {
 public:
  // A zip archive held in memory (the bytes are kept by the package).
  static std::unique_ptr<Package> OpenZip(std::vector<uint8_t> bytes, std::string* error);
  // The file system as a package: part "/x/y" is the file /x/y, each segment
  // matched exactly or else without regard to case. Parts outside the folder
  // root (an absolute path) are refused.
  static std::unique_ptr<Package> OpenFileSystem(const std::string& root = "/");
  ~Package();
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  // Reads a whole part, named as ResolvePartUri gives it (decoded); in a zip
  // package a name that matches no part is tried once more percent-decoded.
  // Fails with a message for a missing part, an incomplete or ambiguous one,
  // a corrupt entry or one above kMaxPartBytes.
  bool ReadPart(std::string_view part, std::vector<uint8_t>* out, std::string* error) const;
  bool HasPart(std::string_view part) const;
  // The parts of a zip package, as stored (decoded names); empty for the file system.
  std::vector<std::string> PartNames() const;

 private:
  struct Piece {
    int64_t zip_index;
    uint64_t size;
  };
  struct Part {
    std::string name;             // decoded, as first stored
    std::map<uint32_t, Piece> pieces;  // by piece number; one piece 0 for a plain part
    bool interleaved = false;
    int64_t last_piece = -1;      // number of the ".last.piece", -1 when not seen
    bool ambiguous = false;       // two entries claim the same name or piece
  };
  Package() = default;
  const Part* FindPart(std::string_view part) const;
  bool ReadZipPart(const Part& part, std::vector<uint8_t>* out, std::string* error) const;
  bool ReadFile(std::string_view part, std::vector<uint8_t>* out, std::string* error) const;

  std::vector<uint8_t> archive_bytes_;
  struct ZipHandle;
  ZipHandle* zip_ = nullptr;
  std::map<std::string, Part> parts_;  // by PartKey
  bool file_system_ = false;
  std::string root_;  // of the file system package
};

}  // namespace xpshost
