// Makes the binary parts of the example package and the fuzz seeds:
//   make-example-parts image OUT.png          a 64x64 RGB test image
//   make-example-parts obfuscate FONT OUT     FONT obfuscated under OUT's GUID name
//   make-example-parts seeds DIR              small packages to start fuzzing from
#include <png.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/package.h"

namespace {

// Paints the same 64x64 test pattern in both modes. With memory set, the encoded PNG goes into
// that vector and path is unused; with memory null, it goes to the file at path.
bool WritePng(const std::string& path, std::vector<uint8_t>* memory) {
  const int w = 64, h = 64;
  std::vector<uint8_t> pixels(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &pixels[(size_t(y) * w + x) * 3];
      // Green alternates in 16-pixel squares: at (20, 5) the sum is 1 + 0, odd, so it is 64. Red
      // and blue rise by 4 per pixel and end at 63 * 4 = 252, which still fits a byte.
      bool check = ((x / 16) + (y / 16)) % 2 == 0;
      p[0] = uint8_t(x * 4);
      p[1] = check ? 224 : 64;
      p[2] = uint8_t(y * 4);
    }
  png_image image;
  // libpng's simplified API wants the struct zeroed and its version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGB;
  if (memory) {
    png_alloc_size_t size = 0;
    // With a null buffer this call only measures: it leaves the encoded size in size, and the
    // second call writes into a vector of that length.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
      return false;
    memory->resize(size);
    return png_image_write_to_memory(&image, memory->data(), &size, 0, pixels.data(), 0, nullptr);
  }
  return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr);
}

// Fails when the file cannot be opened. An empty file gives true and an empty vector, replacing
// what out held.
bool ReadFile(const char* path, std::vector<uint8_t>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

using Entries = std::vector<std::pair<std::string, std::string>>;

bool WriteZip(const std::string& path, const Entries& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) return false;
  for (const auto& [name, data] : entries) {
    // The final 0 leaves the bytes owned by entries, and libzip reads them when zip_close writes
    // the archive, so entries must stay alive and unchanged until then.
    zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
    if (!s || zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8) < 0) {
      // A source that was added belongs to the archive, but one whose add failed is still ours to
      // free. Discarding drops the archive without writing it.
      zip_source_free(s);
      zip_discard(z);
      return false;
    }
  }
  return zip_close(z) == 0;
}

const char kRels[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"R0\" Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\""
    " Target=\"/FixedDocumentSequence.fdseq\"/></Relationships>";
const char kSeq[] =
    "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
    "<DocumentReference Source=\"Documents/1/FixedDocument.fdoc\"/></FixedDocumentSequence>";
const char kDoc[] =
    "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
    "<PageContent Source=\"Pages/1.fpage\"/><PageContent Source=\"Pages/My%20Page.fpage\"/>"
    "</FixedDocument>";
// Both pages of plain.xps use this markup. Its ../Resources/ references resolve from
// Documents/1/Pages/ to Documents/1/Resources/, so they must agree with the entry names in
// WriteSeeds.
const char kPage[] =
    "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"96\" Height=\"96\">"
    "<Path Data=\"M 0,0 L 10,10\" Fill=\"#FF000000\"/>"
    "<Glyphs FontUri=\"../Resources/00000000-0000-0000-0000-000000000001.odttf\" "
    "UnicodeString=\"Ab\u00e9\" FontRenderingEmSize=\"12\" OriginX=\"1\" OriginY=\"9\"/>"
    "<Path Data=\"M 0,0 L 9,0 L 9,9 Z\"><Path.Fill><ImageBrush ImageSource=\"../Resources/i.png\""
    " Viewbox=\"0,0,64,64\" Viewport=\"0,0,9,9\" TileMode=\"None\"/></Path.Fill></Path>"
    "</FixedPage>";

// Writes two packages, then the image and the page markup on their own. dir must already exist,
// and the first failing write stops the chain, leaving the earlier files in place.
bool WriteSeeds(const std::string& dir) {
  std::vector<uint8_t> png;
  if (!WritePng("", &png)) return false;
  std::string image(png.begin(), png.end());
  std::string font(64, '\0');
  // The length is given because the literal starts with a zero byte, where a string copy would
  // stop.
  std::memcpy(&font[0], "\0\1\0\0\0\0\0\0", 8);
  std::string part = "/Documents/1/Resources/00000000-0000-0000-0000-000000000001.odttf";
  std::string error;
  xpshost::DeobfuscateFontPart(part, reinterpret_cast<uint8_t*>(&font[0]), font.size(), &error);
  Entries plain = {{"_rels/.rels", kRels},
                   {"FixedDocumentSequence.fdseq", kSeq},
                   {"Documents/1/FixedDocument.fdoc", kDoc},
                   {"Documents/1/Pages/1.fpage", kPage},
                   {"Documents/1/Pages/My%20Page.fpage", kPage},
                   {"Documents/1/Resources/i.png", image},
                   {part.substr(1), font}};
  std::string page(kPage);
  // Parts split into OPC pieces, out of order and interleaved with other entries: piece [1] of the
  // page comes before piece [0]. Both halves of a part are cut at the same offset, so they join
  // without loss. The image is stored as I.PNG while the page asks for i.png, so finding it takes
  // a name match that ignores case.
  Entries pieces = {{"_rels/.rels/[0].last.piece", kRels},
                    {"FixedDocumentSequence.fdseq/[0].piece", std::string(kSeq).substr(0, 40)},
                    {"Documents/1/FixedDocument.fdoc", kDoc},
                    {"FixedDocumentSequence.fdseq/[1].last.piece", std::string(kSeq).substr(40)},
                    {"Documents/1/Pages/1.fpage/[1].last.piece", page.substr(100)},
                    {"Documents/1/Pages/1.fpage/[0].piece", page.substr(0, 100)},
                    {"Documents/1/Resources/I.PNG", image}};
  return WriteZip(dir + "/plain.xps", plain) && WriteZip(dir + "/pieces.xps", pieces) &&
         WriteFile(dir + "/image.png", png) &&
         WriteFile(dir + "/page.fpage", std::vector<uint8_t>(page.begin(), page.end()));
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "image" && argc == 3) return WritePng(argv[2], nullptr) ? 0 : 1;
  if (command == "obfuscate" && argc == 4) {
    std::vector<uint8_t> font;
    std::string error;
    if (!ReadFile(argv[2], &font)) {
      std::fprintf(stderr, "make-example-parts: cannot read %s\n", argv[2]);
      return 1;
    }
    // The output path doubles as the part name, so its file name has to carry the GUID.
    if (!xpshost::DeobfuscateFontPart(argv[3], font.data(), font.size(), &error)) {
      std::fprintf(stderr, "make-example-parts: %s\n", error.c_str());
      return 1;
    }
    return WriteFile(argv[3], font) ? 0 : 1;
  }
  if (command == "seeds" && argc == 3) return WriteSeeds(argv[2]) ? 0 : 1;
  std::fprintf(stderr,
               "usage: make-example-parts image OUT.png | obfuscate FONT OUT | seeds DIR\n");
  // Status 2 means a wrong command line; 1 means that the work itself failed.
  return 2;
}
