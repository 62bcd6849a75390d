// The xps2spdl program and the printer's output profile, run as a user runs
// it: no WINDIR and an empty HOME (the sRGB profile made in the cache),
// --output-profile naming a gray or a broken profile, a cache that cannot be
// written, a WINDIR that names nothing; and an OpenXPS page.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "icc_profiles.h"
#include "spdl_decode.h"

namespace {

namespace fs = std::filesystem;

// Runs the converter as a child process on one small page and checks its exit status, its
// messages, the files it leaves and the colour it writes. The fixture makes a fresh folder per
// test with an empty home, a CMYK profile and a page filled through that profile. Run starts the
// program and keeps its output; ColourValues then decodes the page file, so it needs a Run before
// it. Expected converts the same ink with Little CMS directly, which gives a reference that does
// not depend on the program, and ExpectNear compares the two with a tolerance of one step per
// channel.
const char kBelowWindir[] = "/system32/spool/drivers/color/NEVILA63.icc";

// The CMYK fill of the page (ContextColor writes alpha before it: 1).
const double kInk[4] = {0.1, 0.6, 0.3, 0.05};

using iccprofiles::CmykProfile;
using iccprofiles::Save;

// The tone curve can be freed before the profile is saved, because Little CMS keeps its own copy
// of it in the profile.
std::vector<uint8_t> GrayProfile() {
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
  cmsFreeToneCurve(gamma);
  return Save(p);
}

// Little CMS's own conversion of the page's ink into the output profile, as
// 8-bit channels (one for gray).
std::vector<int> Expected(const std::vector<uint8_t>& output, bool gray) {
  std::vector<uint8_t> cmyk = CmykProfile();
  cmsHPROFILE in = cmsOpenProfileFromMem(cmyk.data(), cmsUInt32Number(cmyk.size()));
  // An empty vector stands for sRGB, the profile the program is expected to make when it is given
  // none.
  cmsHPROFILE out = output.empty()
                        ? cmsCreate_sRGBProfile()
                        : cmsOpenProfileFromMem(output.data(), cmsUInt32Number(output.size()));
  // The output format has to match the channel count of the profile. For gray the transform writes
  // one byte, so the other two stay 0 and are left out of the result.
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_CMYK_DBL, out, gray ? TYPE_GRAY_8 : TYPE_RGB_8,
                                       INTENT_PERCEPTUAL, 0);
  double ink[4];
  // The inks 0.1, 0.6, 0.3 and 0.05 become 10, 60, 30 and 5.
  for (int i = 0; i < 4; ++i) ink[i] = kInk[i] * 100.0;  // TYPE_CMYK_DBL is in percent
  uint8_t channels[3] = {0, 0, 0};
  cmsDoTransform(t, ink, channels, 1);
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  return gray ? std::vector<int>{channels[0]}
              : std::vector<int>{channels[0], channels[1], channels[2]};
}

void WriteFile(const fs::path& path, const std::string& text) {
  // The temporary stream closes at the end of the statement, so the text is on file before the
  // program is started.
  std::ofstream(path, std::ios::binary) << text;
}
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  // The string is built from a range and not from a C string, so zero bytes within a profile are
  // kept.
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}
std::string ReadFile(const fs::path& path) {
  // A file that cannot be opened reads as an empty string; the checks on its content then fail
  // instead of this helper.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file below root, as paths relative to it.
std::vector<std::string> Files(const fs::path& root) {
  std::vector<std::string> files;
  std::error_code ec;
  // With the error code a missing root gives an empty list and not an exception. Folders are
  // descended into but not listed.
  for (const auto& e : fs::recursive_directory_iterator(root, ec))
    if (!e.is_directory()) files.push_back(fs::relative(e.path(), root).string());
  // Directory order is unspecified, so the names are sorted to make them comparable with a fixed
  // list.
  std::sort(files.begin(), files.end());
  return files;
}

class OutputProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the template must be a writable array and
    // not a string literal.
    char templ[] = "/tmp/xps2spdl-profileXXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root = templ;
    fs::create_directories(root / "home");
    fs::create_directories(root / "doc");
    WriteFile(root / "doc" / "cmyk.icc", CmykProfile());
    // A loose page's part names are file paths.
    char fill[256];
    // The fill ends in "1,0.1,0.6,0.3,0.05": alpha first, then the four inks as fractions.
    std::snprintf(fill, sizeof fill, "ContextColor %s 1,%g,%g,%g,%g",
                  (root / "doc" / "cmyk.icc").c_str(), kInk[0], kInk[1], kInk[2], kInk[3]);
    // The page holds a single filled square, which is why ColourValues can insist on one colour
    // record.
    WriteFile(root / "doc" / "page.fpage",
              std::string("<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\""
                          " Width=\"96\" Height=\"96\" xml:lang=\"en\">"
                          "<Path Data=\"M 10,10 L 50,10 50,50 10,50 Z\" Fill=\"") +
                  fill + "\"/></FixedPage>");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Runs the program on the page with HOME in root and without WINDIR and
  // XDG_CACHE_HOME unless env sets them; its exit status.
  int Run(const std::string& env, const std::string& args, const std::string& page = "page") {
    // The assignments in env come after HOME, and the later one wins, so a case can replace HOME
    // as well as add WINDIR. Paths stand in single quotes for the shell.
    std::string command = "env -u WINDIR -u XDG_CACHE_HOME HOME='" + (root / "home").string() +
                          "' " + env + " '" XPS2SPDL_PROGRAM "' '" +
                          (root / "doc" / (page + ".fpage")).string() + "' -o '" +
                          (root / "out").string() + "' " + args + " >'" +
                          (root / "stdout").string() + "' 2>'" + (root / "stderr").string() +
                          "'";
    // system waits for the command to end, so both output files are complete when they are read
    // below. A command that did not exit normally gives -1, which no test expects.
    int status = std::system(command.c_str());
    stdout_text = ReadFile(root / "stdout");
    stderr_text = ReadFile(root / "stderr");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The values of page 1's only colour record: the channels, then alpha.
  std::vector<int> ColourValues() {
    std::string file = ReadFile(root / "out" / "page-0001.spdl");
    std::vector<uint8_t> bytes(file.begin(), file.end());
    std::string header, error;
    size_t at = 0;
    std::vector<spdl::Record> records;
    // SplitFile finds where the records start, and ParseRecords reads from there to the end of the
    // file. On failure the result is empty, so callers check for four values before they index
    // them.
    if (!spdl::SplitFile(bytes, &header, &at) ||
        !spdl::ParseRecords(bytes.data() + at, bytes.size() - at, &records, &error)) {
      ADD_FAILURE() << "page 1 does not decode: " << error;
      return {};
    }
    std::vector<int> values;
    for (const spdl::Record& r : records) {
      if (r.opcode != 10) continue;
      EXPECT_TRUE(values.empty()) << "one colour record";
      unsigned code = 0, v[4] = {0, 0, 0, 0};
      // Five conversions mean the code and four values were all read; a record with fewer values
      // fails here.
      EXPECT_EQ(std::sscanf(spdl::DescribeRecord(r).c_str(), "COLOR code=%u %u %u %u %u", &code,
                            &v[0], &v[1], &v[2], &v[3]),
                5)
          << spdl::DescribeRecord(r);
      EXPECT_EQ(code, 103u) << "three channels and alpha";
      values.assign(v, v + 4);
    }
    return values;
  }

  fs::path root;
  // Each Run overwrites both texts, so they belong to the latest run.
  std::string stdout_text, stderr_text;
};

void ExpectNear(const std::vector<int>& got, const std::vector<int>& want) {
  // Unequal sizes end this helper before the loop could index past the shorter list.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1) << "channel " << i;
}

TEST_F(OutputProfileTest, WithoutWindirAnSrgbProfileIsMadeOnceInTheCache) {
  ASSERT_EQ(Run("", ""), 0) << stderr_text;
  std::vector<int> v = ColourValues();
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[3], 255) << "opaque";
  ExpectNear({v[0], v[1], v[2]}, Expected({}, false));
  const std::string cached = std::string(".cache/xps2spdl") + kBelowWindir;
  EXPECT_EQ(Files(root / "home"), std::vector<std::string>{cached}) << "nothing else is written";
  // A second run uses the profile made by the first.
  fs::file_time_type made = fs::last_write_time(root / "home" / cached);
  ASSERT_EQ(Run("", ""), 0) << stderr_text;
  // An unchanged modification time shows that the second run did not write the profile again.
  EXPECT_EQ(fs::last_write_time(root / "home" / cached), made);
  // XDG_CACHE_HOME takes the place of ~/.cache.
  ASSERT_EQ(Run("XDG_CACHE_HOME='" + (root / "xdg").string() + "'", ""), 0) << stderr_text;
  EXPECT_EQ(Files(root / "xdg"), std::vector<std::string>{std::string("xps2spdl") + kBelowWindir});
}

TEST_F(OutputProfileTest, AGivenGrayProfileGivesItsGray) {
  const std::vector<uint8_t> gray = GrayProfile();
  WriteFile(root / "gray.icc", gray);
  ASSERT_EQ(Run("", "--output-profile '" + (root / "gray.icc").string() + "'"), 0)
      << stderr_text;
  std::vector<int> v = ColourValues();
  ASSERT_EQ(v.size(), 4u);
  // The colour record still has three channels for a gray profile, so the one gray value is
  // expected in each of them.
  const int expected = Expected(gray, true)[0];
  ExpectNear({v[0], v[1], v[2]}, {expected, expected, expected});
  std::vector<int> srgb = Expected({}, false);
  // At least one channel must be more than one step away from sRGB; otherwise the comparison above
  // could pass with the wrong profile.
  EXPECT_FALSE(std::abs(v[0] - srgb[0]) <= 1 && std::abs(v[1] - srgb[1]) <= 1 &&
               std::abs(v[2] - srgb[2]) <= 1)
      << "the gray profile was used, not sRGB";
  // The copy handed to the library lived for the run only.
  EXPECT_EQ(Files(root / "home"), std::vector<std::string>{}) << "no run folder is left";
}

TEST_F(OutputProfileTest, AProfileThatCannotServeFailsThePageNamingIt) {
  struct Case {
    const char* why;
    std::string env, args, named;
  };
  const std::string bad = (root / "bad.icc").string();
  const std::string cmyk = (root / "doc" / "cmyk.icc").string();
  WriteFile(bad, std::string("not a profile"));
  // An ordinary file used as HOME makes it impossible to create folders below it, whatever rights
  // the user running the test has.
  WriteFile(root / "not-a-folder", std::string("x"));
  const std::string nowhere = (root / "nowhere").string();
  // The CMYK case is a readable ICC profile of the wrong colour space, unlike the first two. The
  // last two name no profile on the command line, so the message must show the path the program
  // worked out itself.
  const Case cases[] = {
      {"not ICC", "", "--output-profile '" + bad + "'", bad},
      {"no such file", "", "--output-profile '" + bad + "x'", bad + "x"},
      {"CMYK is no output of the library", "", "--output-profile '" + cmyk + "'", cmyk},
      {"WINDIR names nothing", "WINDIR='" + nowhere + "'", "", nowhere + kBelowWindir},
      {"the cache cannot be written", "HOME='" + (root / "not-a-folder").string() + "'", "",
       (root / "not-a-folder").string() + "/.cache/xps2spdl" + kBelowWindir},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Output of an earlier case is removed, so the check for the page file concerns this run
    // alone.
    fs::remove_all(root / "out");
    EXPECT_EQ(Run(c.env, c.args), 1) << stderr_text;
    // The page's own message names the file (the warning before it does too).
    EXPECT_NE(stdout_text.find("page 1: FAILED"), std::string::npos) << stdout_text;
    EXPECT_NE(stdout_text.find("(colour matching cannot use output profile " + c.named),
              std::string::npos)
        << stdout_text;
    EXPECT_FALSE(fs::exists(root / "out" / "page-0001.spdl"));
    EXPECT_FALSE(fs::exists(nowhere)) << "nothing is written where WINDIR points";
    EXPECT_EQ(Files(root / "home"), std::vector<std::string>{});
  }
}

TEST_F(OutputProfileTest, AnOpenXpsPageSaysSo) {
  // The markup is as plain as that of the ordinary page; the namespace is what must make the
  // program refuse it, with the reason on stderr.
  WriteFile(root / "doc" / "oxps.fpage",
            std::string("<FixedPage xmlns=\"http://schemas.openxps.org/oxps/v1.0\" Width=\"96\""
                        " Height=\"96\" xml:lang=\"en\"><Path Data=\"M 0,0 L 9,0 9,9 Z\""
                        " Fill=\"#FF0000\"/></FixedPage>"));
  EXPECT_EQ(Run("", "", "oxps"), 1);
  EXPECT_NE(stderr_text.find("OpenXPS (ECMA-388) documents are not supported: the page uses "
                             "namespace http://schemas.openxps.org/oxps/v1.0"),
            std::string::npos)
      << stderr_text;
}

}  // namespace
