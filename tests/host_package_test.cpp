// The host's package layer: part names, URIs, interleaved pieces, corrupt
// archives, the document structure and font de-obfuscation.
#include <gtest/gtest.h>

#include "host/document.h"
#include "host/package.h"
#include "host_fixtures.h"

using hostfixtures::Entries;
using hostfixtures::MakeZip;
using xpshost::Package;

namespace {

std::string Read(const Package& p, const std::string& part, std::string* error = nullptr) {
  std::vector<uint8_t> bytes;
  std::string e;
  if (!p.ReadPart(part, &bytes, &e)) {
    if (error) *error = e;
    return "<fail>";
  }
  return std::string(bytes.begin(), bytes.end());
}

std::unique_ptr<Package> Open(const Entries& entries, bool store = false) {
  std::string error;
  auto p = Package::OpenZip(MakeZip(entries, store), &error);
  // A fatal assertion cannot be used in a function that returns a value, so a failed opening
  // returns null and the callers assert on the pointer.
  EXPECT_TRUE(p) << error;
  return p;
}

TEST(HostPackage, PercentDecodingAndPartKeys) {
  // The decoded text keeps its case and form; the key also gets a leading slash and lower-case
  // letters. "%41%62c" decodes to "Abc" and has the key "/abc".
  struct Case { const char* in; const char* decoded; const char* key; const char* why; };
  const Case cases[] = {
      {"a%20b", "a b", "/a b", "escaped blank"},
      {"%41%62c", "Abc", "/abc", "escaped letters, key in lower case"},
      {"100%", "100%", "/100%", "a trailing percent stays"},
      {"%zz%4", "%zz%4", "/%zz%4", "bad escapes stay as they are"},
      {"/Doc/%E4%B8%AD.png", "/Doc/\xE4\xB8\xAD.png", "/doc/\xE4\xB8\xAD.png", "UTF-8 bytes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xpshost::PercentDecode(c.in), c.decoded) << c.why;
    EXPECT_EQ(xpshost::PartKey(c.in), c.key) << c.why;
  }
}

TEST(HostPackage, RelativeUrisResolveAgainstTheReferringPart) {
  struct Case { const char* base; const char* uri; const char* part; const char* why; };
  // The last segment of the base is dropped before the URI is applied. From
  // /Documents/1/Pages/1.fpage that leaves /Documents/1/Pages/, and "../Resources/a.odttf" then
  // removes Pages and adds the rest.
  const Case cases[] = {
      {"/Documents/1/Pages/1.fpage", "../Resources/a.odttf", "/Documents/1/Resources/a.odttf",
       "up one folder"},
      {"/Documents/1/Pages/1.fpage", "img/x.png", "/Documents/1/Pages/img/x.png", "down"},
      {"/Documents/1/Pages/1.fpage", "/Resources/x.png", "/Resources/x.png", "absolute"},
      {"/Documents/1/Pages/1.fpage", "./a/./b/../c.png", "/Documents/1/Pages/a/c.png", "dots"},
      {"/Documents/1/Pages/1.fpage", "f.ttc#2", "/Documents/1/Pages/f.ttc", "fragment dropped"},
      {"/Documents/1/Pages/1.fpage", "My%20Font.ttf?x", "/Documents/1/Pages/My Font.ttf",
       "decoded, query dropped"},
      {"/", "FixedDocumentSequence.fdseq", "/FixedDocumentSequence.fdseq", "package root"},
      {"/a.fpage", "//b//c", "/b/c", "empty segments collapse"},
  };
  for (const Case& c : cases) {
    std::string part, error;
    ASSERT_TRUE(xpshost::ResolvePartUri(c.base, c.uri, &part, &error)) << c.why << ": " << error;
    EXPECT_EQ(part, c.part) << c.why;
  }
  // The empty URI and the bare fragment name no other part, "../../../x.png" climbs above the
  // root, two carry a scheme, and ".." from /Documents/1.fpage ends at the root, which is no part.
  const char* refused[] = {"", "#frag", "../../../x.png", "http://example.com/x.png",
                           "pack://a,b/c", ".."};
  for (const char* uri : refused) {
    std::string part, error;
    EXPECT_FALSE(xpshost::ResolvePartUri("/Documents/1.fpage", uri, &part, &error)) << uri;
    EXPECT_FALSE(error.empty()) << uri;
  }
  // The name goes into a _rels folder beside the part and gains ".rels"; for the root the part
  // name is empty, which leaves "/_rels/.rels".
  EXPECT_EQ(xpshost::RelationshipsPartName("/Documents/1/Pages/1.fpage"),
            "/Documents/1/Pages/_rels/1.fpage.rels");
  EXPECT_EQ(xpshost::RelationshipsPartName("/"), "/_rels/.rels");
}

TEST(HostPackage, PartNamesAreCaseInsensitiveAndPercentDecoded) {
  // Entry names in the archive have no leading slash and are still percent-encoded, while the
  // reads below use other spellings and other case.
  auto p = Open({{"Documents/My%20Page.fpage", "page"},
                 {"Res/Image.PNG", "png"},
                 {"Res/100%2541.png", "percent"}});
  ASSERT_TRUE(p);
  EXPECT_EQ(Read(*p, "/Documents/My Page.fpage"), "page");
  EXPECT_EQ(Read(*p, "/documents/my%20page.FPAGE"), "page");
  // A resolved URI is decoded once: a '%' left in it is the name's own.
  std::string part, why;
  ASSERT_TRUE(xpshost::ResolvePartUri("/Res/a.fpage", "100%2541.png", &part, &why)) << why;
  // "%25" has become "%", giving 100%41.png. Decoding once more would turn it into 100A.png, and
  // the read below would miss the part.
  EXPECT_EQ(part, "/Res/100%41.png");
  EXPECT_EQ(Read(*p, part), "percent");
  EXPECT_EQ(Read(*p, "res/image.png"), "png");
  std::string error;
  EXPECT_EQ(Read(*p, "/Res/Other.png", &error), "<fail>");
  // The message gives the name as it was asked for, not the lower-case key.
  EXPECT_NE(error.find("missing part /Res/Other.png"), std::string::npos) << error;
}

TEST(HostPackage, InterleavedPiecesAreJoinedInNumberOrder) {
  // The pieces are out of order, have an unrelated entry between them and vary in case, so neither
  // archive order nor an exact match of the suffix gives the right result.
  auto p = Open({{"Doc/1.fpage/[2].piece", "C"},
                 {"other.xml", "x"},
                 {"Doc/1.fpage/[0].piece", "A"},
                 {"Doc/1.fpage/[3].last.piece", "D"},
                 {"Doc/1.fpage/[1].Piece", "B"},
                 {"Doc/10.fpage/[0].last.piece", "single"}});
  ASSERT_TRUE(p);
  EXPECT_EQ(Read(*p, "/Doc/1.fpage"), "ABCD");
  // A first piece that is also the last makes a whole part. Its name begins much like that of
  // 1.fpage, and the two must not mix.
  EXPECT_EQ(Read(*p, "/doc/10.FPAGE"), "single");
  EXPECT_FALSE(p->HasPart("/Doc/1.fpage/[0].piece")) << "pieces are no parts of their own";
}

TEST(HostPackage, IncompleteOrAmbiguousPartsFailWithAMessage) {
  struct Case { Entries entries; const char* message; const char* why; };
  // Piece numbers must run from 0 without a gap up to one piece marked last, and nothing may
  // follow it. [0] and [00] are the same number, so they count as a repeat and not as two pieces.
  const Case cases[] = {
      {{{"p/[0].piece", "A"}, {"p/[2].last.piece", "C"}}, "incomplete", "a piece missing"},
      {{{"p/[0].piece", "A"}, {"p/[1].piece", "B"}}, "incomplete", "no last piece"},
      {{{"p/[0].piece", "A"}, {"p/[1].last.piece", "B"}, {"p/[2].piece", "C"}}, "incomplete",
       "a piece after the last"},
      {{{"p", "A"}, {"P", "B"}}, "more than once", "two names that differ in case"},
      {{{"p", "A"}, {"p/[0].last.piece", "B"}}, "more than once", "plain and interleaved"},
      {{{"p/[0].piece", "A"}, {"p/[00].piece", "B"}, {"p/[1].last.piece", "C"}},
       "more than once", "one piece number twice"},
  };
  for (const Case& c : cases) {
    // Opening succeeds although the part is unusable, so other parts of such a package stay
    // readable; the message comes with the read.
    auto p = Open(c.entries);
    ASSERT_TRUE(p) << c.why;
    std::string error;
    EXPECT_EQ(Read(*p, "/p", &error), "<fail>") << c.why;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.why << ": " << error;
  }
}

TEST(HostPackage, CorruptAndTruncatedArchivesFailCleanly) {
  std::string error;
  EXPECT_FALSE(Package::OpenZip({}, &error));
  EXPECT_FALSE(Package::OpenZip(std::vector<uint8_t>{'P', 'K', 3, 4, 0, 0}, &error));
  EXPECT_NE(error.find("zip"), std::string::npos) << error;
  // The entry is stored without compression, so its 300 letters stand in the archive as they are
  // and can be changed directly below.
  std::vector<uint8_t> zip = MakeZip({{"a.txt", std::string(300, 'a')}}, true);
  // The cuts take off the last byte, the end record with part of the directory, about half the
  // archive, and everything after the 30 fixed bytes of the first local header.
  for (size_t cut : {zip.size() - 1, zip.size() - 30, zip.size() / 2, size_t(30)}) {
    std::vector<uint8_t> truncated(zip.begin(), zip.begin() + long(cut));
    auto p = Package::OpenZip(truncated, &error);
    // Either stage may refuse a shortened archive; what must not happen is that the part reads as
    // if it were whole.
    if (p) {
      EXPECT_EQ(Read(*p, "/a.txt", &error), "<fail>") << cut;
    }
  }
  // A changed byte of stored data fails the CRC check.
  std::vector<uint8_t> changed = zip;
  // The name a.txt has one 'a', so the first run of three lies in the data. One changed byte
  // leaves the headers and the directory intact.
  for (size_t i = 0; i + 3 < changed.size(); ++i)
    if (changed[i] == 'a' && changed[i + 1] == 'a' && changed[i + 2] == 'a') {
      changed[i + 1] = 'b';
      break;
    }
  auto p = Package::OpenZip(changed, &error);
  // The directory still parses, so the damage is found when the data is read and its checksum
  // compared.
  ASSERT_TRUE(p) << error;
  EXPECT_EQ(Read(*p, "/a.txt", &error), "<fail>");
  EXPECT_NE(error.find("corrupt"), std::string::npos) << error;
}

// A zip64 archive of stored entries whose directory claims the given
// uncompressed sizes (CRCs left 0): the sizes a hostile archive may state.
struct ClaimedEntry {
  // The data is what the archive really holds; its length goes in as the compressed size, beside
  // the claimed uncompressed size.
  std::string name, data;
  uint64_t claimed_size;
};
std::vector<uint8_t> Zip64WithClaimedSizes(const std::vector<ClaimedEntry>& entries) {
  std::vector<uint8_t> out, central;
  auto put = [](std::vector<uint8_t>* v, uint64_t value, int bytes) {
    // Values are written with the low byte first, as zip requires: 0x04034b50 in four bytes
    // becomes 50 4B 03 04.
    for (int i = 0; i < bytes; ++i) v->push_back(uint8_t(value >> (8 * i)));
  };
  auto append = [](std::vector<uint8_t>* v, const std::string& s) {
    v->insert(v->end(), s.begin(), s.end());
  };
  for (const ClaimedEntry& e : entries) {
    // Taken before the local header is written, because the directory entry has to point at the
    // start of that header.
    uint64_t offset = out.size();
    put(&out, 0x04034b50, 4), put(&out, 45, 2), put(&out, 0, 2), put(&out, 0, 2);
    // All ones in a 32-bit size field tells the reader to take the real value from the zip64 extra
    // field.
    put(&out, 0, 4), put(&out, 0, 4), put(&out, 0xFFFFFFFF, 4), put(&out, 0xFFFFFFFF, 4);
    // The extra field has 20 bytes: a 2-byte id, a 2-byte length and two 8-byte sizes.
    put(&out, e.name.size(), 2), put(&out, 20, 2);
    append(&out, e.name);
    // Id 1 marks the zip64 field, whose 16 bytes hold the uncompressed size first and the
    // compressed size second.
    put(&out, 1, 2), put(&out, 16, 2), put(&out, e.claimed_size, 8), put(&out, e.data.size(), 8);
    append(&out, e.data);
    put(&central, 0x02014b50, 4), put(&central, 45, 2), put(&central, 45, 2);
    put(&central, 0, 2), put(&central, 0, 2), put(&central, 0, 4), put(&central, 0, 4);
    put(&central, 0xFFFFFFFF, 4), put(&central, 0xFFFFFFFF, 4);
    // The extra field is 28 bytes here, 8 more than in the local header, since the directory entry
    // also moves the header offset into it.
    put(&central, e.name.size(), 2), put(&central, 28, 2), put(&central, 0, 2);
    put(&central, 0, 2), put(&central, 0, 2), put(&central, 0, 4), put(&central, 0xFFFFFFFF, 4);
    append(&central, e.name);
    // The order is fixed by the format: uncompressed size, compressed size, offset. These 24 bytes
    // stand in for the three fields set to all ones above.
    put(&central, 1, 2), put(&central, 24, 2), put(&central, e.claimed_size, 8);
    put(&central, e.data.size(), 8), put(&central, offset, 8);
  }
  // The directory follows the last entry, so it was collected in its own buffer and its position
  // is known only now.
  uint64_t directory = out.size();
  out.insert(out.end(), central.begin(), central.end());
  uint64_t end64 = out.size();
  // The 44 is the length of this zip64 end record without its signature and the length field
  // itself: 56 bytes less 12.
  put(&out, 0x06064b50, 4), put(&out, 44, 8), put(&out, 45, 2), put(&out, 45, 2);
  put(&out, 0, 4), put(&out, 0, 4), put(&out, entries.size(), 8), put(&out, entries.size(), 8);
  put(&out, central.size(), 8), put(&out, directory, 8);
  // The locator leads a reader from the end of the file to the zip64 end record.
  put(&out, 0x07064b50, 4), put(&out, 0, 4), put(&out, end64, 8), put(&out, 1, 4);
  // The ordinary end record must still close the file. Its counts, size and offset are all ones,
  // which sends the reader to the zip64 record.
  put(&out, 0x06054b50, 4), put(&out, 0, 4), put(&out, 0xFFFFFFFF, 4);
  put(&out, 0xFFFFFFFF, 4), put(&out, 0xFFFFFFFF, 4), put(&out, 0, 2);
  return out;
}

// Pieces whose claimed sizes add up past 2^64 must not slip under the part
// limit: the first piece would then be read for as long as it inflates.
TEST(HostPackage, ClaimedSizesThatWrapAroundAreTooLarge) {
  // Twice this value is 2^64 - 2, and the 3 claimed by the last piece brings the sum to 2^64 + 1,
  // which wraps to 1 in 64 bits and would look tiny.
  const uint64_t huge = (uint64_t(1) << 63) - 1;
  std::string error;
  auto p = Package::OpenZip(Zip64WithClaimedSizes({{"p/[0].piece", "A", huge},
                                                   {"p/[1].piece", "B", huge},
                                                   {"p/[2].last.piece", "C", 3},
                                                   {"q", "D", huge}}),
                            &error);
  ASSERT_TRUE(p) << error;
  EXPECT_EQ(Read(*p, "/p", &error), "<fail>");
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
  // A single entry involves no sum, so this checks the limit on one claimed size by itself.
  EXPECT_EQ(Read(*p, "/q", &error), "<fail>");
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

TEST(HostPackage, DocumentStructureFollowsRelativeReferences) {
  // References resolve against the part that holds them: "p/1.fpage" in /Docs/A/doc.fdoc is
  // /Docs/A/p/1.fpage, and "../2.fpage" there is /Docs/2.fpage. The second document is absent from
  // the archive.
  auto p = Open({{"_rels/.rels", hostfixtures::kRootRels},
                 {"FixedDocumentSequence.fdseq",
                  hostfixtures::Sequence({"Docs/A/doc.fdoc", "/Docs/Missing.fdoc", "Docs/B.fdoc"})},
                 {"Docs/A/doc.fdoc", hostfixtures::Document({"p/1.fpage", "../2.fpage"})},
                 {"Docs/B.fdoc", hostfixtures::Document({"/Pages/3%20x.fpage"})}});
  ASSERT_TRUE(p);
  xpshost::DocumentStructure s;
  std::string error;
  // A missing document is listed among the problems and the search goes on, so the call still
  // succeeds with the pages of the other two.
  ASSERT_TRUE(xpshost::FindFixedPages(*p, &s, &error)) << error;
  ASSERT_EQ(s.pages.size(), 3u);
  EXPECT_EQ(s.pages[0].part, "/Docs/A/p/1.fpage");
  EXPECT_EQ(s.pages[0].document, 1);
  EXPECT_EQ(s.pages[1].part, "/Docs/2.fpage");
  EXPECT_EQ(s.pages[2].part, "/Pages/3 x.fpage");
  // The missing document keeps its number, so the one after it is 3 and not 2.
  EXPECT_EQ(s.pages[2].document, 3);
  ASSERT_EQ(s.problems.size(), 1u);
  EXPECT_NE(s.problems[0].find("/Docs/Missing.fdoc"), std::string::npos) << s.problems[0];
}

TEST(HostPackage, DocumentStructureFailures) {
  struct Case { Entries entries; const char* message; const char* why; };
  const std::string seq = hostfixtures::Sequence({"d.fdoc"});
  // Each archive breaks the chain at or before the start part, where no page can be found at all,
  // so the call fails instead of listing a problem.
  const Case cases[] = {
      {{{"FixedDocumentSequence.fdseq", seq}}, "missing part /_rels/.rels", "no relationships"},
      {{{"_rels/.rels", "<Relationships/>"}}, "no FixedDocumentSequence", "no start part"},
      {{{"_rels/.rels", hostfixtures::kRootRels}}, "missing part /FixedDocumentSequence.fdseq",
       "start part missing"},
      {{{"_rels/.rels", "<Relationships"}}, "malformed XML", "broken relationships"},
      {{{"_rels/.rels", hostfixtures::kRootRels}, {"FixedDocumentSequence.fdseq", "<Other/>"}},
       "not a FixedDocumentSequence", "wrong root"},
      {{{"_rels/.rels", std::string("<!DOCTYPE r [<!ENTITY a \"b\">]>") + hostfixtures::kRootRels}},
       "document type", "DTDs are refused"},
  };
  for (const Case& c : cases) {
    auto p = Open(c.entries);
    ASSERT_TRUE(p) << c.why;
    xpshost::DocumentStructure s;
    std::string error;
    EXPECT_FALSE(xpshost::FindFixedPages(*p, &s, &error)) << c.why;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.why << ": " << error;
  }
  // A FixedDocument straight from the relationships is one document.
  auto p = Open({{"_rels/.rels", hostfixtures::kRootRels},
                 {"FixedDocumentSequence.fdseq", hostfixtures::Document({"a.fpage"})}});
  xpshost::DocumentStructure s;
  std::string error;
  ASSERT_TRUE(xpshost::FindFixedPages(*p, &s, &error)) << error;
  ASSERT_EQ(s.pages.size(), 1u);
  EXPECT_EQ(s.pages[0].part, "/a.fpage");
}

TEST(HostPackage, DeobfuscationXorsThe32FirstBytesWithTheReversedGuid) {
  const std::string part = "/Resources/{01234567-89AB-CDEF-0F1E-2D3C4B5A6978}.odttf";
  uint8_t key[16];
  ASSERT_TRUE(xpshost::FontKeyFromPartName(part, key));
  // The key holds the GUID's hex digits in the order they are written; the reversal happens when
  // the key is applied.
  const uint8_t expected_key[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                    0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78};
  EXPECT_EQ(0, std::memcmp(key, expected_key, 16));
  // XOR with zeros leaves the key stream itself in the buffer. The 0x55 at the end shows whether
  // bytes past the first 32 are touched.
  std::vector<uint8_t> data(40, 0);
  data[39] = 0x55;
  std::string error;
  ASSERT_TRUE(xpshost::DeobfuscateFontPart(part, data.data(), data.size(), &error)) << error;
  // Byte 0 gets key byte 15, which is 0x78, byte 15 gets 0x01, and byte 16 starts again with 0x78.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(data[i], expected_key[15 - i % 16]) << i;
  for (int i = 32; i < 39; ++i) EXPECT_EQ(data[i], 0) << "byte " << i << " is left alone";
  EXPECT_EQ(data[39], 0x55);
  // XOR undoes itself, so the same call both hides and restores the data.
  ASSERT_TRUE(xpshost::DeobfuscateFontPart(part, data.data(), data.size(), &error));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(data[i], 0) << "a second pass restores byte " << i;

  // The first name is not hexadecimal, the second has 31 digits and the third 33, where a GUID
  // needs 32.
  const char* bad_names[] = {"/f/not-a-guid.odttf", "/f/0123456789ABCDEF0123456789ABCDE.odttf",
                             "/f/0123456789ABCDEF0123456789ABCDEF0.odttf"};
  for (const char* name : bad_names) {
    EXPECT_FALSE(xpshost::DeobfuscateFontPart(name, data.data(), data.size(), &error)) << name;
  }
  // One byte less than the 32 that the XOR covers.
  EXPECT_FALSE(xpshost::DeobfuscateFontPart(part, data.data(), 31, &error)) << "too short";
  EXPECT_TRUE(xpshost::IsObfuscatedFontName("/a/B.ODTTF"));
  EXPECT_FALSE(xpshost::IsObfuscatedFontName("/a/b.ttf"));
}

}  // namespace
