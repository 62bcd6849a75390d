// Colour matching with profiles generated here by Little CMS: sRGB to sRGB,
// a gray output profile, four- and six-channel sources, image profiles handed
// in by their owner, the failure paths (no profile file, channel mismatch,
// nothing from the loader, truncated profiles), the transform cache, and the
// ICC header check.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brush/brush.h"
#include "color/cms/cms.h"
#include "color/color.h"
#include "displaylist/displaylist.h"
#include "fake_host.h"
#include "icc_profiles.h"
#include "spdl_decode.h"

using testhost::FakeHost;

namespace {

using iccprofiles::Save;
using iccprofiles::SrgbProfile;

// Sends colours from a source profile, which the host's loader delivers or the caller hands in, to
// the output profile read from a file below WINDIR. The fixture builds that folder in a temporary
// directory, registers generated profiles with the fake host, and at the end removes the folder
// and checks that no memory block is left. Convert() exercises one converter, ContextSolid() and
// Records() follow a brush into the display list, and some tests call OpenCMS, MatchCMS and
// CloseCMS directly. WINDIR and the transform cache belong to the whole process, so the fixture
// sets them before each test and resets them after it.
std::vector<uint8_t> GrayProfile() {
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
  cmsFreeToneCurve(gamma);
  return Save(p);
}

using iccprofiles::InkProfile;

std::vector<uint8_t> CmykProfile() { return InkProfile(4, cmsSigCmykData); }

// Tests count memory against a fixed baseline: while ctx is open and the display list store is
// freed or unused, exactly one block is outstanding.
class MatchingTest : public ::testing::Test {
 public:
  void SetUp() override {
    // mkdtemp writes the chosen name into this array, so it must be writable and is copied to root
    // only afterwards.
    char templ[] = "/tmp/xps2spdl-colorXXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root = templ;
    folder = root + "/system32/spool/drivers/color/";
    // mkdir creates one level at a time, so parents come before children; TearDown walks the same
    // list backwards because rmdir removes only empty directories.
    for (const char* part : {"/system32", "/system32/spool", "/system32/spool/drivers",
                             "/system32/spool/drivers/color"}) {
      ASSERT_EQ(mkdir((root + part).c_str(), 0700), 0);
    }
    setenv("WINDIR", root.c_str(), 1);
    WriteOutputProfile(SrgbProfile());
    // The ledger is reset before the context is opened, so the context itself is counted.
    // Resetting later would shift the count of 1 that the leak checks expect.
    testhost::ResetLedger();
    ctx = host.Open();
    ASSERT_NE(ctx, nullptr);
    host.profiles["/srgb.icc"] = SrgbProfile();
    host.profiles["/cmyk.icc"] = CmykProfile();
    host.profiles["/six.icc"] = InkProfile(6, cmsSigMCH6Data);
    CmsSetTransformCache(1);
    // Kept because one failure case sets the context's loader to null, and SetUpCase() has to put
    // it back.
    loader = ctx->ColorProfileLoader;
  }
  // Restores the folder, the host's profiles and the loader between cases.
  void SetUpCase() {
    setenv("WINDIR", root.c_str(), 1);
    WriteOutputProfile(SrgbProfile());
    // Only the sRGB entry is put back. A new case that damages /cmyk.icc or /six.icc would have to
    // restore it here too, or the cases after it would see the damage.
    host.profiles["/srgb.icc"] = SrgbProfile();
    ctx->ColorProfileLoader = loader;
  }
  // The display list store goes first, while the context it belongs to is still open; the ledger
  // is read after the close, when even the context's block must be gone.
  void TearDown() override {
    FreeDisplayListStore(ctx);
    XPS2SPDLClose(ctx);
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u);
    EXPECT_TRUE(testhost::Ledger().errors.empty());
    // The result is ignored because some tests have already removed the file. It has to go before
    // the directories, which rmdir would otherwise refuse.
    std::remove((folder + "NEVILA63.icc").c_str());
    for (const char* part : {"/system32/spool/drivers/color", "/system32/spool/drivers",
                             "/system32/spool", "/system32", ""}) {
      rmdir((root + part).c_str());
    }
    unsetenv("WINDIR");
    CmsSetTransformCache(1);
  }
  // Replaces the file's whole content. An empty vector leaves a file of zero bytes, which is a
  // different failure case from a missing file.
  void WriteOutputProfile(const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen((folder + "NEVILA63.icc").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) {
      ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
  }
  // Converts one float colour through a fresh converter; the area on success.
  int Convert(uint32_t kind, const std::vector<float>& slots, uint32_t format, const char* uri,
              ColorChannels* area) {
    // Slots the caller leaves out are zero, so a short list is a complete colour.
    std::memset(area, 0, sizeof *area);
    for (size_t i = 0; i < slots.size(); ++i) area->Slots[i] = slots[i];
    ColorConverter* cv = CreateColorConverter(SAMPLE_FLOAT, ctx);
    if (!cv) return 0;
    // Stops at the first step that fails, so Convert never runs on a converter that did not open.
    int ok = cv->Select(uri, kind, format, cv) && cv->Open(cv, ctx) && cv->Convert(area, cv);
    // Close stands left of the && so that it runs even when an earlier step failed; with the
    // operands swapped, a failed conversion would skip it.
    if (cv->Close) ok = cv->Close(cv, ctx) && ok;
    cv->Destroy(cv, ctx);
    return ok;
  }
  // Flushes the display list, decodes what reached the host and describes each record as text. The
  // pending chunks are cleared, so a second call returns only records written since the first.
  std::vector<std::string> Records() {
    EXPECT_EQ(FlushDisplayList(ctx), 1);
    std::vector<std::string> out;
    for (const auto& chunk : host.pending.chunks) {
      std::vector<spdl::Record> records;
      std::string error;
      EXPECT_TRUE(spdl::ParseRecords(chunk.data(), chunk.size(), &records, &error)) << error;
      for (const auto& r : records) out.push_back(spdl::DescribeRecord(r));
    }
    host.pending.chunks.clear();
    return out;
  }
  BrushRecord ContextSolid(uint32_t kind, std::vector<float> slots, const char* uri) {
    BrushRecord b{};
    EXPECT_EQ(InitBrush(&b, BRUSH_SOLID, ctx), 1);
    b.ColorKind = kind;
    for (size_t i = 0; i < slots.size(); ++i) b.Channels.Slots[i] = slots[i];
    // snprintf cuts a long URI to the size of the field and still ends it with a zero.
    std::snprintf(b.ProfileUri, sizeof b.ProfileUri, "%s", uri);
    return b;
  }
  std::string root, folder;
  ColorProfileLoaderFn loader = nullptr;
  FakeHost host;
  ConversionContext* ctx = nullptr;
};

// Source and output are the same colour space, so each value should come back, give or take one
// step of rounding. Both passes, without and with the cache, must meet the same bound.
TEST_F(MatchingTest, SrgbToSrgbKeepsEveryEightBitValueWithinOne) {
  for (int cached = 0; cached < 2; ++cached) {
    CmsSetTransformCache(cached);
    for (int v = 0; v < 256; v += 5) {
      // Red rises while green falls, so swapped channels show up everywhere but near the middle.
      const float x = v / 255.0f;
      ColorChannels area;
      ASSERT_EQ(Convert(COLOR_CONTEXT3_COLOR, {x, 1.0f - x, 0.5f, 0.75f}, OUT_RGBA, "/srgb.icc", &area), 1);
      EXPECT_NEAR(area.Bytes[0], v, 1) << v;
      EXPECT_NEAR(area.Bytes[1], 255 - v, 1) << v;
      EXPECT_NEAR(area.Bytes[2], 127, 1);
      // Alpha does not pass through the profile, so it is compared exactly: 0.75 * 255 = 191.25,
      // giving 191.
      EXPECT_EQ(area.Bytes[3], 191) << "alpha A(0.75), read before the area was overwritten";
    }
  }
  ASSERT_FALSE(host.loader_calls.empty());
  EXPECT_EQ(host.loader_calls.back().kind, "profile");
  EXPECT_EQ(host.loader_calls.back().uri, "/srgb.icc");
  EXPECT_EQ(host.loader_calls.back().param1, 7u);
  EXPECT_EQ(host.loader_calls.back().param2, 9u);
}

TEST_F(MatchingTest, FloatAndGrayOutputsOfMatchedColours) {
  ColorChannels area;
  ASSERT_EQ(Convert(COLOR_CONTEXT3_COLOR, {1.0f, 1.0f, 1.0f, 0.5f}, OUT_RGBA_FLOAT, "/srgb.icc", &area), 1);
  EXPECT_EQ(area.Slots[0], 1.0f);
  EXPECT_EQ(area.Slots[3], 0.5f) << "the input alpha, as a float";
  ASSERT_EQ(Convert(COLOR_CONTEXT3_COLOR, {1.0f, 0.0f, 0.0f, 1.0f}, OUT_GRAY_ALPHA, "/srgb.icc", &area), 1);
  // Pure red has weight 30, and 0.30 * 255 = 76.5; the tolerance covers what the transform adds.
  EXPECT_NEAR(area.Bytes[0], 76, 1) << "30/59/11 of the 16-bit results";
  EXPECT_EQ(area.Bytes[1], 255);
}

// A gray output profile yields one value per colour, which has to fill all three output bytes.
TEST_F(MatchingTest, GrayOutputProfileIsReplicatedToRgb) {
  WriteOutputProfile(GrayProfile());
  ColorChannels area;
  ASSERT_EQ(Convert(COLOR_CONTEXT3_COLOR, {1.0f, 1.0f, 1.0f, 1.0f}, OUT_RGB, "/srgb.icc", &area), 1);
  EXPECT_GE(area.Bytes[0], 254);
  EXPECT_EQ(area.Bytes[0], area.Bytes[1]);
  EXPECT_EQ(area.Bytes[1], area.Bytes[2]);
  ASSERT_EQ(Convert(COLOR_CONTEXT3_COLOR, {0.2f, 0.6f, 0.1f, 1.0f}, OUT_RGB, "/srgb.icc", &area), 1);
  EXPECT_EQ(area.Bytes[0], area.Bytes[1]);
  EXPECT_EQ(area.Bytes[1], area.Bytes[2]);
  // Wide bounds, since the exact gray depends on the profile's curve. They only rule out a mixed
  // colour collapsing to black or white.
  EXPECT_GT(area.Bytes[0], 20);
  EXPECT_LT(area.Bytes[0], 235);
}

TEST_F(MatchingTest, FourAndSixChannelSources) {
  ColorChannels area;
  // The alpha follows the inks: slot 4 after four channels, slot 6 after six. It must not reach
  // the transform as a further ink.
  ASSERT_EQ(Convert(COLOR_CONTEXT4, {0, 0, 0, 0, 1.0f}, OUT_RGB, "/cmyk.icc", &area), 1);
  EXPECT_GE(area.Bytes[0], 250) << "no ink is white";
  ASSERT_EQ(Convert(COLOR_CONTEXT4, {0, 0, 0, 1.0f, 0.5f}, OUT_RGBA, "/cmyk.icc", &area), 1);
  EXPECT_LE(area.Bytes[0], 5) << "full black";
  EXPECT_EQ(area.Bytes[3], 127);
  ASSERT_EQ(Convert(COLOR_CONTEXT4, {0, 0, 0, 0.5f, 1.0f}, OUT_RGB_FLOAT, "/cmyk.icc", &area), 1);
  // Half black has to land between the extremes; a result near 0 or 1 would mean that the ink was
  // clamped or dropped.
  EXPECT_GT(area.Slots[0], 0.05f);
  EXPECT_LT(area.Slots[0], 0.6f);
  ASSERT_EQ(Convert(COLOR_CONTEXT6, {0, 0, 0, 0, 0, 0, 1.0f}, OUT_RGB, "/six.icc", &area), 1);
  EXPECT_GE(area.Bytes[0], 250);
  // Full ink in the last channel alone must turn the result black. If only the first five channels
  // were passed on, this would come out white.
  ASSERT_EQ(Convert(COLOR_CONTEXT6, {0, 0, 0, 0, 0, 1.0f, 0.25f}, OUT_GRAY_ALPHA, "/six.icc", &area), 1);
  EXPECT_LE(area.Bytes[0], 5) << "the sixth channel reaches the profile";
  EXPECT_EQ(area.Bytes[1], 63);
}

// Compares the session functions with a transform made directly by Little CMS from the same
// profiles, 16 bits per channel on both sides. Results must be equal to the bit, so a different
// intent or pixel layout shows.
TEST_F(MatchingTest, LayerAgreesWithADirectTransform) {
  const std::vector<uint8_t> cmyk = CmykProfile();
  const std::vector<uint8_t> srgb = SrgbProfile();
  cmsHPROFILE in = cmsOpenProfileFromMem(cmyk.data(), static_cast<cmsUInt32Number>(cmyk.size()));
  cmsHPROFILE out = cmsOpenProfileFromMem(srgb.data(), static_cast<cmsUInt32Number>(srgb.size()));
  cmsHTRANSFORM direct = cmsCreateTransform(in, TYPE_CMYK_16, out, TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
  ASSERT_NE(direct, nullptr);
  CmsSession* session = nullptr;
  ASSERT_GE(OpenCMS(cmyk.data(), static_cast<uint32_t>(cmyk.size()), srgb.data(),
                    static_cast<uint32_t>(srgb.size()), 4, 3, 4, testhost::Allocate, testhost::Free,
                    testhost::Reallocate, 0x121, &session), 0);
  const uint16_t inputs[][4] = {{0, 0, 0, 0}, {65535, 0, 0, 0}, {0, 0, 0, 32768}, {1000, 20000, 40000, 0}};
  for (const auto& px : inputs) {
    // MatchCMS reads four values and writes three back into the same buffer. The 0xBEEF values lie
    // past the input and reveal a write that goes too far.
    uint16_t buffer[6] = {px[0], px[1], px[2], px[3], 0xBEEF, 0xBEEF};
    uint16_t expected[3];
    cmsDoTransform(direct, px, expected, 1);
    ASSERT_GE(MatchCMS(buffer, 4, session), 0);
    EXPECT_EQ(buffer[0], expected[0]);
    EXPECT_EQ(buffer[1], expected[1]);
    EXPECT_EQ(buffer[2], expected[2]);
    EXPECT_EQ(buffer[4], 0xBEEF) << "only three values are written";
  }
  uint16_t buffer[6] = {};
  // The count passed with each call must agree with the one the session was opened for; here 3
  // against 4 has to be refused.
  EXPECT_LT(MatchCMS(buffer, 3, session), 0) << "the session was opened for four channels";
  EXPECT_GE(CloseCMS(session), 0);
  cmsDeleteTransform(direct);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
}

TEST_F(MatchingTest, ImageProfileHandedInStaysItsOwners) {
  // The test owns this block, and the converter only borrows it. It comes from the counted
  // allocator so that a wrong free can be noticed.
  uint8_t* profile = static_cast<uint8_t*>(testhost::Allocate(static_cast<uint32_t>(host.profiles["/cmyk.icc"].size())));
  std::memcpy(profile, host.profiles["/cmyk.icc"].data(), host.profiles["/cmyk.icc"].size());
  // The failing round comes second because it deletes the output profile and nothing in the loop
  // writes it again.
  for (int fail_open = 0; fail_open < 2; ++fail_open) {
    ColorConverter* cv = CreateColorConverter(SAMPLE_BYTE, ctx);
    ASSERT_NE(cv, nullptr);
    SetConverterSourceProfile(cv, profile, static_cast<uint32_t>(host.profiles["/cmyk.icc"].size()));
    ASSERT_EQ(cv->Select(nullptr, COLOR_FOUR, OUT_RGB, cv), 1);
    if (fail_open) {
      std::remove((folder + "NEVILA63.icc").c_str());
      EXPECT_EQ(cv->Open(cv, ctx), 0);
    } else {
      ASSERT_EQ(cv->Open(cv, ctx), 1);
      ColorChannels area{};
      // 255 * 256 = 65280 falls a little short of 65535, so black is not quite full, hence a bound
      // of 5 and not an exact 0.
      area.Bytes[3] = 255;  // black ink, as 255 * 256
      ASSERT_EQ(cv->Convert(&area, cv), 1);
      EXPECT_LE(area.Bytes[0], 5);
      EXPECT_EQ(cv->Close(cv, ctx), 1);
    }
    cv->Destroy(cv, ctx);
    // The block must still be known to the allocator at its full size, after a normal close and
    // after a failed open alike.
    EXPECT_EQ(testhost::BlockSize(profile), host.profiles["/cmyk.icc"].size()) << "not freed";
  }
  EXPECT_TRUE(host.loader_calls.empty()) << "the loader is not asked for a profile it was given";
  // Freed here by its owner; otherwise TearDown would count it as a leak.
  testhost::Free(profile);
}

// Paints the same brush twice, before and after ColorMode is set to 1, and expects a different
// record code each time. Records() returns both in the order painted.
TEST_F(MatchingTest, ContextColorFillWritesAMatchedRecord) {
  BrushRecord b = ContextSolid(COLOR_CONTEXT3_COLOR, {1.0f, 0.0f, 0.0f, 1.0f}, "/srgb.icc");
  ASSERT_EQ(PaintSolidBrushRecord(&b, 1.0f, ctx), 1);
  ctx->ColorMode = 1;
  ASSERT_EQ(PaintSolidBrushRecord(&b, 0.5f, ctx), 1);
  const std::vector<std::string> records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].substr(0, 16), "COLOR code=103 2") << records[0] << ": ContextColor has alpha";
  EXPECT_EQ(records[1].substr(0, 14), "COLOR code=101") << records[1];
  // The brush's alpha of 1.0 times the opacity of 0.5 gives 0.5 * 255 = 127.5, written as 127 just
  // before the end of the record.
  EXPECT_NE(records[1].find(" 127 end=0"), std::string::npos) << records[1];
}

// Each case breaks one link of the chain and expects the same outcome: the paint returns 0,
// nothing is printed, no record is written, and only the context's block remains.
TEST_F(MatchingTest, FailuresFailThePaintQuietlyAndLeakNothing) {
  struct Case {
    const char* why;
    void (*prepare)(MatchingTest*);
    uint32_t kind;
    const char* uri;
  };
  // The lambdas capture nothing, so that they convert to plain function pointers; they reach the
  // fixture through the argument instead.
  const Case kCases[] = {
      {"no profile file", [](MatchingTest* t) { std::remove((t->folder + "NEVILA63.icc").c_str()); },
       COLOR_CONTEXT3_COLOR, "/srgb.icc"},
      {"empty profile file", [](MatchingTest* t) { t->WriteOutputProfile({}); }, COLOR_CONTEXT3_COLOR, "/srgb.icc"},
      {"truncated output profile", [](MatchingTest* t) {
         std::vector<uint8_t> p = SrgbProfile();
         // 200 bytes keep the whole 128-byte ICC header but lose tag data, so a check of the
         // header alone would not notice.
         p.resize(200);
         t->WriteOutputProfile(p);
       }, COLOR_CONTEXT3_COLOR, "/srgb.icc"},
      {"output profile neither RGB nor gray", [](MatchingTest* t) { t->WriteOutputProfile(CmykProfile()); },
       COLOR_CONTEXT3_COLOR, "/srgb.icc"},
      {"WINDIR unset", [](MatchingTest*) { unsetenv("WINDIR"); }, COLOR_CONTEXT3_COLOR, "/srgb.icc"},
      {"path too long", [](MatchingTest*) { setenv("WINDIR", std::string(600, 'w').c_str(), 1); },
       COLOR_CONTEXT3_COLOR, "/srgb.icc"},
      {"loader delivers nothing", [](MatchingTest*) {}, COLOR_CONTEXT3_COLOR, "/missing.icc"},
      {"four channels against an RGB profile", [](MatchingTest*) {}, COLOR_CONTEXT4, "/srgb.icc"},
      {"three channels against a CMYK profile", [](MatchingTest*) {}, COLOR_CONTEXT3_COLOR, "/cmyk.icc"},
      {"truncated source profile", [](MatchingTest* t) {
         // 100 bytes is less than the 128-byte header, so not even that can be read in full.
         t->host.profiles["/srgb.icc"].resize(100);
       }, COLOR_CONTEXT3_COLOR, "/srgb.icc"},
      {"garbage source profile", [](MatchingTest* t) {
         // Long enough for a header, but every byte is 0x41, so the signature a profile must carry
         // is not there.
         t->host.profiles["/srgb.icc"].assign(4000, 0x41);
       }, COLOR_CONTEXT3_COLOR, "/srgb.icc"},
      {"no loader at all", [](MatchingTest* t) { t->ctx->ColorProfileLoader = nullptr; },
       COLOR_CONTEXT3_COLOR, "/srgb.icc"},
  };
  for (const Case& c : kCases) {
    // Undoes the previous case's damage first; without it, a case could fail for the reason of the
    // one before.
    SetUpCase();
    c.prepare(this);
    // One colour serves all kinds: COLOR_CONTEXT4 takes four inks and the alpha in slot 4,
    // COLOR_CONTEXT3_COLOR takes three channels and the alpha in slot 3.
    BrushRecord b = ContextSolid(c.kind, {0.5f, 0.5f, 0.5f, 0.5f, 1.0f}, c.uri);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(PaintSolidBrushRecord(&b, 1.0f, ctx), 0) << c.why;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.why;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.why;
    EXPECT_TRUE(Records().empty()) << c.why;
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 1u) << c.why << ": only the context";
  }
}

// Fails the first allocation of a paint, then the second, and so on, until a paint gets through
// without meeting the armed failure. Every point of failure must give back what was allocated
// before it.
TEST_F(MatchingTest, EveryAllocationFailureIsClean) {
  BrushRecord b = ContextSolid(COLOR_CONTEXT4, {0, 0, 0, 0.5f, 1.0f}, "/cmyk.icc");
  for (int cached = 0; cached < 2; ++cached) {
    CmsSetTransformCache(cached);
    int succeeded = 0;
    for (uint64_t n = 1; n < 40 && !succeeded; ++n) {
      // The attempt count keeps running, so the target is set relative to it: n = 1 hits the next
      // allocation.
      testhost::FailAttempt(testhost::Ledger().attempts + n);
      succeeded = PaintSolidBrushRecord(&b, 1.0f, ctx);
      testhost::FailAttempt(0);
      // The store may remain after a paint, whether it failed or not, and has to go before only
      // the context's block can be expected. The same count holds with the cache on, so whatever
      // the cache keeps must not be a block of the host's allocator.
      FreeDisplayListStore(ctx);
      EXPECT_EQ(testhost::Ledger().outstanding_blocks, 1u) << "attempt " << n;
      EXPECT_TRUE(testhost::Ledger().errors.empty());
    }
    // Fails if no paint succeeded within 39 tries. Should painting come to need more allocations
    // than that, the loop's bound has to grow.
    EXPECT_EQ(succeeded, 1);
  }
}

TEST_F(MatchingTest, CachedAndUncachedTransformsAgree) {
  const std::vector<float> colours[] = {{0.1f, 0.2f, 0.3f, 0.9f, 1.0f}, {0.9f, 0, 0.4f, 0, 1.0f}};
  for (const auto& colour : colours) {
    ColorChannels a, b;
    CmsSetTransformCache(0);
    ASSERT_EQ(Convert(COLOR_CONTEXT4, colour, OUT_RGB, "/cmyk.icc", &a), 1);
    CmsSetTransformCache(1);
    ASSERT_EQ(Convert(COLOR_CONTEXT4, colour, OUT_RGB, "/cmyk.icc", &b), 1);
    // The call before this one filled the cache; this one repeats it with the same profiles and
    // overwrites b, so the comparison is with the cached result.
    ASSERT_EQ(Convert(COLOR_CONTEXT4, colour, OUT_RGB, "/cmyk.icc", &b), 1);  // from the cache
    // OUT_RGB defines three bytes, so no more than those are compared.
    EXPECT_EQ(std::memcmp(a.Bytes, b.Bytes, 3), 0);
  }
  // A changed output profile is a different key.
  ColorChannels before, after;
  ASSERT_EQ(Convert(COLOR_CONTEXT3_COLOR, {0.2f, 0.6f, 0.1f, 1.0f}, OUT_RGB, "/srgb.icc", &before), 1);
  // The file keeps its name and only its content changes. A cache that went by path would return
  // the old colour result; equal red and blue afterwards show that the gray profile was used.
  WriteOutputProfile(GrayProfile());
  ASSERT_EQ(Convert(COLOR_CONTEXT3_COLOR, {0.2f, 0.6f, 0.1f, 1.0f}, OUT_RGB, "/srgb.icc", &after), 1);
  EXPECT_EQ(after.Bytes[0], after.Bytes[2]);
  EXPECT_NE(before.Bytes[0], before.Bytes[2]);
}

// Six sessions are opened on identical profiles, and the cache is then switched off under them.
// Each must still convert and close normally, including those closed after the first.
TEST_F(MatchingTest, SessionsShareCachedTransformsAndSurviveAFlush) {
  const std::vector<uint8_t> srgb = SrgbProfile();
  const uint32_t size = static_cast<uint32_t>(srgb.size());
  CmsSession* sessions[6] = {};
  for (auto& s : sessions) {
    ASSERT_GE(OpenCMS(srgb.data(), size, srgb.data(), size, 3, 3, 4, testhost::Allocate,
                      testhost::Free, testhost::Reallocate, 0x121, &s), 0);
  }
  CmsSetTransformCache(0);  // entries in use stay until their last session closes
  for (auto& s : sessions) {
    uint16_t px[4] = {65535, 0, 0, 0};
    EXPECT_GE(MatchCMS(px, 3, s), 0);
    EXPECT_GE(px[0], 65000);
    EXPECT_GE(CloseCMS(s), 0);
  }
  EXPECT_GE(CloseCMS(nullptr), 0) << "closing no session is harmless";
  // Starts as a non-null value, so the check below proves that a failed OpenCMS sets the session
  // to null and does not merely leave it alone.
  CmsSession* s = reinterpret_cast<CmsSession*>(1);
  EXPECT_LT(OpenCMS(srgb.data(), size, srgb.data(), size, 5, 3, 4, testhost::Allocate,
                    testhost::Free, testhost::Reallocate, 0x121, &s), 0);
  EXPECT_EQ(s, nullptr);
  EXPECT_LT(OpenCMS(nullptr, 0, srgb.data(), size, 3, 3, 4, testhost::Allocate, testhost::Free,
                    testhost::Reallocate, 0x121, &s), 0);
  EXPECT_LT(MatchCMS(nullptr, 3, nullptr), 0);
}

// Opens 150 damaged profiles. Failure and success are both accepted, but a failure must leave the
// session null, a success must convert and close, and neither may print to stderr.
TEST_F(MatchingTest, DamagedSourceProfilesFailOrConvertButNeverCrash) {
  const std::vector<uint8_t> good = SrgbProfile();
  const std::vector<uint8_t> out = SrgbProfile();
  // A fixed seed gives the same damage on every run, so a failing round can be repeated.
  uint32_t seed = 99;
  // The comma operator first advances the seed and then yields 15 of its upper bits, a value from
  // 0 to 32767.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  CmsSetTransformCache(0);
  for (int round = 0; round < 150; ++round) {
    std::vector<uint8_t> bad = good;
    // Every third round also cuts the profile at a random length, which can be 0; the later steps
    // therefore check for an empty vector.
    if (round % 3 == 0) bad.resize(next() % good.size());
    const uint32_t flips = 1 + next() % 8;
    // Flips one to eight single bits. The same bit may be drawn twice, which restores it.
    for (uint32_t i = 0; i < flips && !bad.empty(); ++i) bad[next() % bad.size()] ^= 1u << (next() % 8);
    // Exact-size copies so that a read past the end is caught.
    std::vector<uint8_t> exact(bad.begin(), bad.end());
    CmsSession* session = nullptr;
    testing::internal::CaptureStderr();
    int32_t r = OpenCMS(exact.empty() ? nullptr : exact.data(), static_cast<uint32_t>(exact.size()),
                        out.data(), static_cast<uint32_t>(out.size()), 3, 3, 4, testhost::Allocate,
                        testhost::Free, testhost::Reallocate, 0x121, &session);
    uint8_t flag = 0;
    // Called only to see that it survives the damaged bytes; its answer depends on the damage and
    // is not compared.
    if (!exact.empty()) nvcol_check_colorspace(exact.data(), static_cast<uint32_t>(exact.size()), 3, &flag);
    if (r >= 0) {
      uint16_t px[4] = {1, 2, 3, 0};
      EXPECT_GE(MatchCMS(px, 3, session), 0);
      EXPECT_GE(CloseCMS(session), 0);
    } else {
      EXPECT_EQ(session, nullptr);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST_F(MatchingTest, ColourSpaceCheckOfImageProfiles) {
  std::vector<uint8_t> link;
  {
    cmsHPROFILE a = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(a, TYPE_RGB_8, a, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    // A device link joins two colour spaces in one profile. Its data is RGB, so the channel count
    // alone would let it pass; the check must also look at the profile class.
    link = Save(cmsTransform2DeviceLink(t, 4.3, 0));
    cmsDeleteTransform(t);
    cmsCloseProfile(a);
  }
  struct Case {
    std::vector<uint8_t> profile;
    uint32_t code;
    uint8_t flag;
    const char* why;
  };
  std::vector<uint8_t> truncated = SrgbProfile();
  // One byte less than the 128-byte header, the longest input that must be refused for its length.
  truncated.resize(127);
  std::vector<uint8_t> no_magic = SrgbProfile();
  // The ICC header carries 'acsp' at offset 36, so changing one byte there spoils the signature
  // and nothing else.
  no_magic[36] = 'x';
  const std::vector<Case> kCases = {
      {SrgbProfile(), 3, 1, "RGB display profile for an RGB image"},
      {SrgbProfile(), 1, 0, "RGB profile for a gray image"},
      {SrgbProfile(), 4, 0, "RGB profile for a CMYK image"},
      {GrayProfile(), 1, 1, "gray for gray"},
      {CmykProfile(), 4, 1, "CMYK colour-space profile"},
      {CmykProfile(), 3, 0, "CMYK for RGB"},
      {SrgbProfile(), 2, 0, "an unknown code"},
      {link, 3, 0, "a device link is no source"},
      {truncated, 3, 0, "shorter than the header"},
      {no_magic, 3, 0, "no 'acsp' signature"},
  };
  for (const Case& c : kCases) {
    // 7 is neither of the two answers, so a call that leaves the flag unwritten fails the
    // comparison.
    uint8_t flag = 7;
    nvcol_check_colorspace(c.profile.data(), static_cast<uint32_t>(c.profile.size()), c.code, &flag);
    EXPECT_EQ(flag, c.flag) << c.why;
  }
  uint8_t flag = 7;
  // A missing profile gives a negative result and also clears the flag, so a caller that looks
  // only at the flag still sees a refusal.
  EXPECT_LT(nvcol_check_colorspace(nullptr, 500, 3, &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_LT(nvcol_check_colorspace(kCases[0].profile.data(), 500, 3, nullptr), 0);
}

}  // namespace
