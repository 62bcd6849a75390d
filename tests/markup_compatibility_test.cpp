// Namespaces and Markup Compatibility through the exports: prefix scopes,
// Ignorable, ProcessContent, AlternateContent, foreign elements, resource
// recording in prefix mode, failures and allocation faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup_spy.h"

using markupspy::kKeyNs;
using markupspy::kMcNs;
using markupspy::kXpsNs;
using markupspy::SpyTest;
using markupspy::trace;
using testhost::Event;

namespace {

constexpr char kForeignNs[] = "http://example.com/extension/v1";

class CompatibilityTest : public SpyTest {
 protected:
  // <FixedPage xmlns=XPS xmlns:mc=MC xmlns:v=foreign [mc:Ignorable=...]>
  void OpenPage(const char* ignorable = nullptr, const char* process_content = nullptr) {
    ASSERT_EQ(Start("FixedPage"), 1);
    ASSERT_EQ(Att("xmlns", kXpsNs), 1);
    ASSERT_EQ(Att("xmlns:mc", kMcNs), 1);
    ASSERT_EQ(Att("xmlns:v", kForeignNs), 1);
    if (ignorable) {
      // The declarations have to come first: each prefix in the list is resolved when this
      // attribute arrives, and an undeclared one fails the call.
      ASSERT_EQ(Att("mc:Ignorable", ignorable), 1);
    }
    if (process_content) {
      ASSERT_EQ(Att("mc:ProcessContent", process_content), 1);
    }
  }
  // Keeps only the lines of directly run handlers. rfind(prefix, 0) can match at position 0 alone,
  // so a recording line such as "rd start Path" is left out although it contains "start ".
  std::vector<std::string> Handlers() const {
    std::vector<std::string> out;
    for (const std::string& line : trace)
      if (line.rfind("start ", 0) == 0 || line.rfind("end ", 0) == 0 || line.rfind("attr ", 0) == 0)
        out.push_back(line);
    return out;
  }
};

TEST_F(CompatibilityTest, PrefixModeBeginsAndEndsWithTheDeclaringElement) {
  OpenPage();
  EXPECT_EQ(ctx->NamespacePrefixCount, 2u);
  EXPECT_EQ(ctx->DispatchMode, DISPATCH_PREFIXED);
  EXPECT_EQ(ctx->DefaultNamespaceKind, 0u);
  ASSERT_EQ(Start("Path"), 1);
  ASSERT_EQ(End("Path"), 1);
  EXPECT_EQ(ctx->NamespacePrefixCount, 2u) << "scopes live until their element ends";
  ASSERT_EQ(End("FixedPage"), 1);
  EXPECT_EQ(ctx->NamespacePrefixCount, 0u);
  EXPECT_EQ(ctx->NamespacePrefixes, nullptr);
  EXPECT_EQ(ctx->DispatchMode, DISPATCH_NORMAL);
  EXPECT_EQ(ctx->CurrentDispatchSet.StartElement, kNormalDispatchSet.StartElement);
  std::vector<std::string> expected = {"start FixedPage", "start Path", "end Path",
                                       "end FixedPage"};
  EXPECT_EQ(Handlers(), expected);
}

TEST_F(CompatibilityTest, IgnorablePrefixDropsTheElementWithItsContent) {
  OpenPage("v");
  // v:Extra is ignorable, so its own Fill, the Path and v:Inner all vanish up to the matching end.
  // The nameless end inside the skipped part must close v:Inner and not stop the skip early. On
  // the Glyphs, which is kept, only v:hint is dropped.
  std::vector<Event> events = {
      {Event::kStart, "v:Extra", {{"v:mode", "1"}, {"Fill", "#FF000000"}}},
      {Event::kStart, "Path", {{"Fill", "#FF000000"}}},
      {Event::kStart, "v:Inner", {}},
      {Event::kEndCurrent, "", {}},
      {Event::kEnd, "Path", {}},
      {Event::kEnd, "v:Extra", {}},
      {Event::kStart, "Glyphs", {{"v:hint", "x"}, {"FontUri", "f.ttf"}}},
      {Event::kEndCurrent, "", {}},
      {Event::kEnd, "FixedPage", {}},
  };
  ASSERT_EQ(Feed(events), 1);
  std::vector<std::string> expected = {"start FixedPage", "start Glyphs",
                                       "attr Glyphs FontUri=f.ttf", "end Glyphs", "end FixedPage"};
  EXPECT_EQ(Handlers(), expected);
  EXPECT_EQ(ctx->SkipDepth, kSkipDepthNone);
  EXPECT_EQ(ctx->ElementDepth, 0u);
}

TEST_F(CompatibilityTest, ProcessContentKeepsTheContent) {
  // Being listed in ProcessContent wins over being ignorable: the prefix is taken off and the
  // remaining name goes through the normal lookup, at the end as well as at the start.
  OpenPage("v", "v:Canvas v:Extra");
  EXPECT_EQ(ctx->ProcessContentCount, 2u);
  ASSERT_EQ(Start("v:Canvas"), 1) << "processed as the XPS Canvas";
  ASSERT_EQ(Start("Path"), 1);
  ASSERT_EQ(EndCurrent(), 1);
  ASSERT_EQ(End("v:Canvas"), 1);
  std::vector<std::string> expected = {"start FixedPage", "start Canvas", "start Path",
                                       "end Path", "end Canvas"};
  EXPECT_EQ(Handlers(), expected);
  EXPECT_EQ(Start("v:Extra"), 0) << "its local name is no XPS element";
  EXPECT_EQ(ctx->NamespacePrefixCount, 0u) << "a failure drops every scope";
  EXPECT_EQ(ctx->ProcessContentCount, 0u);
}

TEST_F(CompatibilityTest, IgnorableNamingAnUndeclaredPrefixFails) {
  OpenPage();
  // One bad name spoils the whole list: v is declared, w is not. The failure also drops the mc and
  // v records made by OpenPage, so the count goes from 2 to 0.
  EXPECT_EQ(Att("mc:Ignorable", "v w"), 0);
  EXPECT_EQ(markupspy::unwinds, 1);
  EXPECT_EQ(ctx->NamespacePrefixCount, 0u);
}

TEST_F(CompatibilityTest, EmptyValues) {
  OpenPage();
  // An empty Ignorable is a list without names and succeeds, while an empty ProcessContent fails.
  // The failing call stands last because a failure drops the prefixes that the other calls need.
  EXPECT_EQ(Att("mc:Ignorable", ""), 1);
  EXPECT_EQ(Att("mc:MustUnderstand", "v"), 1);
  EXPECT_EQ(Att("mc:ProcessContent", ""), 0);
}

TEST_F(CompatibilityTest, UndeclaredPrefixOrUndeclaredDefaultFailsInPrefixMode) {
  OpenPage();
  // In prefix mode an unknown prefix on an element is an error. Without declared prefixes the same
  // name would have its prefix stripped and be looked up as Path.
  EXPECT_EQ(Start("w:Path"), 0);
  EXPECT_EQ(ctx->NamespacePrefixCount, 0u);
}

TEST_F(CompatibilityTest, UnprefixedNameWithoutDefaultNamespaceFails) {
  // The page itself starts in normal mode, where no namespace is needed. The xmlns:v that follows
  // turns prefix mode on, and from then on the unprefixed Path needs a default namespace, which
  // was not declared.
  ASSERT_EQ(Start("FixedPage"), 1);
  ASSERT_EQ(Att("xmlns:v", kForeignNs), 1);
  EXPECT_EQ(Start("Path"), 0);
}

TEST_F(CompatibilityTest, ForeignElementIsDroppedButItsChildrenAreNot) {
  OpenPage();
  // v is declared but not ignorable here, so only v:Group itself goes and its Path is still drawn.
  // v:Group takes a level all the same, which lets the second kEndCurrent be matched to it and
  // keeps the Glyphs inside the Canvas.
  std::vector<Event> events = {
      {Event::kStart, "Canvas", {}},
      {Event::kStart, "v:Group", {{"v:a", "1"}}},
      {Event::kStart, "Path", {}},
      {Event::kEndCurrent, "", {}},
      {Event::kEndCurrent, "", {}},  // v:Group: not the Canvas's end
      {Event::kStart, "Glyphs", {}},
      {Event::kEnd, "Glyphs", {}},
      {Event::kEnd, "Canvas", {}},
  };
  ASSERT_EQ(Feed(events), 1);
  std::vector<std::string> expected = {"start FixedPage", "start Canvas", "start Path",
                                       "end Path",        "start Glyphs", "end Glyphs",
                                       "end Canvas"};
  EXPECT_EQ(Handlers(), expected);
  EXPECT_EQ(ctx->ElementDepth, 1u);
}

// A foreign element's own attributes are dropped with it: they never reach
// the handlers of the element it stands in, nor re-judge an enclosing Choice.
TEST_F(CompatibilityTest, ForeignElementAttributesAreDropped) {
  OpenPage();
  // Two leaks are probed. Opacity and x:Key on v:Extra are attributes the enclosing Path could
  // receive by mistake. Requires="w" on v:Wrap names an undeclared prefix, which would turn the
  // taken Choice into a refused one, drop the Glyphs and let the Fallback's Canvas run.
  std::vector<Event> events = {
      {Event::kStart, "Path", {}},
      {Event::kStart, "v:Extra", {{"Opacity", "0.5"}, {"v:a", "1"}, {"x:Key", "k"}}},
      {Event::kEndCurrent, "", {}},
      {Event::kEnd, "Path", {}},
      {Event::kStart, "mc:AlternateContent", {}},
      {Event::kStart, "mc:Choice", {{"Requires", "v"}}},
      {Event::kStart, "v:Wrap", {{"Requires", "w"}}},
      {Event::kStart, "Glyphs", {}},
      {Event::kEndCurrent, "", {}},
      {Event::kEndCurrent, "", {}},
      {Event::kEndCurrent, "", {}},
      {Event::kStart, "mc:Fallback", {}},
      {Event::kStart, "Canvas", {}},
      {Event::kEndCurrent, "", {}},
      {Event::kEndCurrent, "", {}},
      {Event::kEndCurrent, "", {}},
  };
  ASSERT_EQ(Feed(events), 1);
  std::vector<std::string> expected = {"start FixedPage", "start Path",   "end Path",
                                       "start Glyphs",    "end Glyphs"};
  EXPECT_EQ(Handlers(), expected);
  EXPECT_EQ(ctx->ElementDepth, 1u);
  EXPECT_EQ(ctx->SkipDepth, kSkipDepthNone);
}

TEST_F(CompatibilityTest, AttributesByPrefix) {
  OpenPage("v");
  ASSERT_EQ(Start("Path"), 1);
  ASSERT_EQ(Att("v:hint", "1"), 1);
  ASSERT_EQ(Att("w:foo", "2"), 1) << "an undeclared prefix: the whole name is looked up";
  ASSERT_EQ(Att("xml:lang", "de"), 1);
  ASSERT_EQ(Att("Fill", "#FF000000"), 1);
  // w:foo is not in the attribute table, so it gets id 0 and is traced under that row's name,
  // Dummy. v:hint and xml:lang succeed but reach no handler.
  std::vector<std::string> expected = {"start FixedPage", "start Path", "attr Path Dummy=2",
                                       "attr Path Fill=#FF000000"};
  EXPECT_EQ(Handlers(), expected);
}

struct AlternateCase {
  const char* name;  // the case's name in the test list
  // Goes into Requires as it stands; the Choice is taken only if the whole value is one declared
  // prefix that is not ignorable.
  const char* requires_value;
  const char* ignorable;
  const char* drawn;  // the element whose start handler runs
  const char* why;
};

// How gtest shows a case (instead of its bytes).
void PrintTo(const AlternateCase& c, std::ostream* os) { *os << c.why; }

class AlternateContentTest : public CompatibilityTest,
                             public ::testing::WithParamInterface<AlternateCase> {};

TEST_P(AlternateContentTest, ChoiceOrFallback) {
  const AlternateCase& c = GetParam();
  OpenPage(c.ignorable);
  // The Choice and the Fallback hold different elements, so the trace tells which branch ran. The
  // skipped branch must still balance its levels, or the AlternateContent's end would close the
  // wrong element. The last Canvas shows that drawing goes on inside the outer one.
  std::vector<Event> events = {
      {Event::kStart, "Canvas", {}},
      {Event::kStart, "mc:AlternateContent", {}},
      {Event::kStart, "mc:Choice", {{"Requires", c.requires_value}}},
      {Event::kStart, "Path", {}},  // looked up among a FixedPage's children
      {Event::kStart, "Path.Fill", {}},
      {Event::kEndCurrent, "", {}},
      {Event::kEnd, "Path", {}},
      {Event::kEnd, "mc:Choice", {}},
      {Event::kStart, "mc:Fallback", {}},
      {Event::kStart, "Glyphs", {}},
      {Event::kEndCurrent, "", {}},
      {Event::kEndCurrent, "", {}},
      {Event::kEnd, "mc:AlternateContent", {}},
      {Event::kStart, "Canvas", {}},
      {Event::kEnd, "Canvas", {}},
  };
  ASSERT_EQ(Feed(events), 1);
  std::vector<std::string> expected = {"start FixedPage", "start Canvas"};
  if (std::string(c.drawn) == "Path") {
    expected.insert(expected.end(), {"start Path", "start Path.Fill", "end Path.Fill", "end Path"});
  } else {
    expected.insert(expected.end(), {"start Glyphs", "end Glyphs"});
  }
  expected.insert(expected.end(), {"start Canvas", "end Canvas"});
  EXPECT_EQ(Handlers(), expected);
  EXPECT_EQ(ctx->ElementDepth, 2u);
  EXPECT_EQ(ctx->SkipDepth, kSkipDepthNone);
}

// In TwoPrefixes both v and mc are declared, so either would pass alone; the Choice is refused
// because the value is matched as a single prefix. The lambda makes the name field the test's
// suffix, which gtest wants unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlternateContentTest,
    ::testing::Values(
        AlternateCase{"DeclaredChoice", "v", nullptr, "Path", "declared, not ignorable: Choice"},
        AlternateCase{"UndeclaredFallback", "w", nullptr, "Glyphs", "undeclared: Fallback"},
        AlternateCase{"TwoPrefixes", "v mc", nullptr, "Glyphs", "two prefixes never match"},
        AlternateCase{"IgnorableFallback", "v", "v", "Glyphs", "ignorable prefix: Fallback"}),
    [](const ::testing::TestParamInfo<AlternateCase>& info) { return std::string(info.param.name); });

TEST_F(CompatibilityTest, FallbackBeforeAnyChoiceIsProcessed) {
  OpenPage();
  ASSERT_EQ(Start("mc:Fallback"), 1);
  ASSERT_EQ(Start("Path"), 1);
  EXPECT_EQ(trace.back(), "start Path");
}

TEST_F(CompatibilityTest, EachAlternateContentStartsAfresh) {
  OpenPage();
  // The first Choice is taken because v is declared. If that fact outlived its AlternateContent,
  // the second one's Fallback would be skipped and the last trace line would still be the page's
  // start.
  std::vector<Event> events = {
      {Event::kStart, "mc:AlternateContent", {}},
      {Event::kStart, "mc:Choice", {{"Requires", "v"}}},
      {Event::kEndCurrent, "", {}},
      {Event::kEndCurrent, "", {}},
      {Event::kStart, "mc:AlternateContent", {}},
      {Event::kStart, "mc:Fallback", {}},
      {Event::kStart, "Path", {}},
      {Event::kEndCurrent, "", {}},
      {Event::kEndCurrent, "", {}},
      {Event::kEndCurrent, "", {}},
  };
  ASSERT_EQ(Feed(events), 1);
  EXPECT_EQ(trace.back(), "end Path") << "the second AlternateContent has no taken Choice";
}

TEST_F(CompatibilityTest, DefaultNamespaceDeclarations) {
  ASSERT_EQ(Start("FixedPage"), 1);
  ASSERT_EQ(Att("xmlns", kXpsNs), 1);
  ASSERT_EQ(Att("xmlns", kForeignNs), 1);
  EXPECT_EQ(ctx->DefaultNamespaceKind, 0u) << "only the first one counts";
  EXPECT_EQ(ctx->CurrentDispatchSet.StartElement, kNormalDispatchSet.StartElement);
  ASSERT_EQ(Att("xmlnsfoo", kForeignNs), 1) << "routed to the namespace handler";
  ASSERT_EQ(Att("xmlns:x", kKeyNs), 1);
  EXPECT_EQ(ctx->NamespacePrefixCount, 0u) << "the resource-key prefix leaves no record";
  // A recorded prefix is what turns prefix mode on, so a page with just the default and
  // resource-key namespaces stays on the plain handlers.
  EXPECT_EQ(ctx->DispatchMode, DISPATCH_NORMAL);
  std::vector<std::string> expected = {"start FixedPage"};
  EXPECT_EQ(Handlers(), expected);
}

TEST_F(CompatibilityTest, ForeignDefaultNamespaceSkips) {
  ASSERT_EQ(Start("FixedPage"), 1);
  ASSERT_EQ(Att("xmlns", kForeignNs), 1);
  EXPECT_EQ(ctx->DefaultNamespaceKind, 2u);
  // An unprefixed name now belongs to the foreign namespace, so the start returns 1 but calls no
  // handler. The page's own start was traced because an element starts before its attributes are
  // read.
  ASSERT_EQ(Start("Path"), 1);
  EXPECT_EQ(trace.back(), "start FixedPage");
}

TEST_F(CompatibilityTest, CompatibilityDefaultNamespace) {
  ASSERT_EQ(Start("FixedPage"), 1);
  ASSERT_EQ(Att("xmlns", kMcNs), 1);
  EXPECT_EQ(ctx->DefaultNamespaceKind, 1u);
  ASSERT_EQ(Start("AlternateContent"), 1);
  EXPECT_EQ(ctx->ElementIdStack[2], kCompatibilityAlternateContent);
  ASSERT_EQ(Att("Foo", "1"), 1);
  ASSERT_EQ(EndCurrent(), 1);
  EXPECT_EQ(ctx->ElementDepth, 1u);
}

// A default namespace first declared on the ResourceDictionary itself (the
// page declared none) keeps the dictionary's content recorded, not drawn.
TEST_F(CompatibilityTest, DefaultNamespaceOnTheDictionaryKeepsRecording) {
  // The dictionary's start switches to recording before its xmlns is read. Handling that
  // declaration must leave the recording handlers in place; with the normal ones put back, the
  // brush would be traced as "start SolidColorBrush" instead of "rd start SolidColorBrush".
  std::vector<Event> events = {
      {Event::kStart, "FixedPage", {}},
      {Event::kStart, "FixedPage.Resources", {}},
      {Event::kStart, "ResourceDictionary", {{"xmlns", kXpsNs}}},
      {Event::kStart, "SolidColorBrush", {{"x:Key", "b"}}},
      {Event::kEnd, "SolidColorBrush", {}},
      {Event::kEnd, "ResourceDictionary", {}},
      {Event::kEnd, "FixedPage.Resources", {}},
      {Event::kStart, "Path", {}},
  };
  ASSERT_EQ(Feed(events), 1);
  std::vector<std::string> expected = {
      "start FixedPage",       "start FixedPage.Resources", "start ResourceDictionary",
      "rd begin",              "rd start SolidColorBrush",  "rd key b",
      "rd end SolidColorBrush", "rd close",                 "end ResourceDictionary",
      "end FixedPage.Resources", "start Path",
  };
  EXPECT_EQ(trace, expected);
  EXPECT_EQ(ctx->DefaultNamespaceKind, 0u);
  EXPECT_EQ(ctx->DispatchMode, DISPATCH_NORMAL);
}

TEST_F(CompatibilityTest, ResourceKeyPrefixReachesTheRecorder) {
  // The page is in prefix mode because of xmlns:mc. xmlns:x leaves no record, yet x:Key must still
  // be taken as the resource key, while the foreign v:x is dropped before the recorder sees it.
  // Declaring v on the dictionary also adds a scope while recording is already on.
  std::vector<Event> events = {
      {Event::kStart, "FixedPage", {{"xmlns", kXpsNs}, {"xmlns:x", kKeyNs}, {"xmlns:mc", kMcNs}}},
      {Event::kStart, "FixedPage.Resources", {}},
      {Event::kStart, "ResourceDictionary", {{"xmlns:v", kForeignNs}}},
      {Event::kStart, "SolidColorBrush", {{"x:Key", "b"}, {"v:x", "1"}, {"Color", "#FF00FF00"}}},
      {Event::kEnd, "SolidColorBrush", {}},
      {Event::kEnd, "ResourceDictionary", {}},
      {Event::kEnd, "FixedPage.Resources", {}},
      {Event::kStart, "Path", {}},
      {Event::kEnd, "Path", {}},
  };
  ASSERT_EQ(Feed(events), 1);
  std::vector<std::string> expected = {
      "start FixedPage",
      "start FixedPage.Resources",
      "start ResourceDictionary",
      "rd begin",
      "rd start SolidColorBrush",
      "rd key b",
      "rd attr SolidColorBrush Color=#FF00FF00",
      "rd end SolidColorBrush",
      "rd close",
      "end ResourceDictionary",
      "end FixedPage.Resources",
      "start Path",  // not swallowed by recording after the dictionary
      "end Path",
  };
  EXPECT_EQ(trace, expected);
  // The scope of v ended with the dictionary, but mc belongs to the page, which is still open, so
  // the mode falls back to prefixed and not to normal.
  EXPECT_EQ(ctx->DispatchMode, DISPATCH_PREFIXED);
}

TEST_F(CompatibilityTest, PrefixDeclaredInsideRecordedContentKeepsRecording) {
  // xmlns:v arrives when the Canvas is already being recorded. The Canvas's end removes that scope
  // and must return to plain recording, not to normal: the Path after it has to appear as "rd
  // start Path".
  std::vector<Event> events = {
      {Event::kStart, "FixedPage", {{"xmlns", kXpsNs}}},
      {Event::kStart, "FixedPage.Resources", {}},
      {Event::kStart, "ResourceDictionary", {}},
      {Event::kStart, "Canvas", {{"xmlns:v", kForeignNs}, {"x:Key", "c"}}},
      {Event::kEnd, "Canvas", {}},
      {Event::kStart, "Path", {{"x:Key", "p"}}},
      {Event::kEnd, "Path", {}},
      {Event::kEnd, "ResourceDictionary", {}},
  };
  ASSERT_EQ(Feed(events), 1);
  std::vector<std::string> expected = {
      "start FixedPage", "start FixedPage.Resources", "start ResourceDictionary",
      "rd begin",        "rd start Canvas",           "rd key c",
      "rd end Canvas",   "rd close",                  "rd begin",
      "rd start Path",   "rd key p",                  "rd end Path",
      "rd close",        "end ResourceDictionary",
  };
  EXPECT_EQ(trace, expected);
  EXPECT_EQ(ctx->DispatchMode, DISPATCH_NORMAL);
}

TEST_F(CompatibilityTest, RecordedChildOfACompatibilityElementUsesTheFixedPageList) {
  // mc is itself declared and not ignorable, so the Choice is taken. The Path inside it has to get
  // its real id from the FixedPage's child list; otherwise it would be recorded as Dummy.
  std::vector<Event> events = {
      {Event::kStart, "FixedPage", {{"xmlns", kXpsNs}, {"xmlns:mc", kMcNs}}},
      {Event::kStart, "FixedPage.Resources", {}},
      {Event::kStart, "ResourceDictionary", {}},
      {Event::kStart, "mc:AlternateContent", {}},
      {Event::kStart, "mc:Choice", {{"Requires", "mc"}}},
      {Event::kStart, "Path", {{"Fill", "#FF000000"}}},
  };
  ASSERT_EQ(Feed(events), 1);
  EXPECT_EQ(ctx->ElementIdStack[ctx->ElementDepth], kElementPath);
  EXPECT_EQ(trace[trace.size() - 2], "rd start Path");
  EXPECT_EQ(trace.back(), "rd attr Path Fill=#FF000000");
  ASSERT_EQ(EndCurrent(), 1);
  EXPECT_EQ(trace.back(), "rd end Path");
}

TEST_F(CompatibilityTest, DeepIgnorableAndForeignNesting) {
  OpenPage("v");
  ASSERT_EQ(Att("xmlns:w", kForeignNs), 1);
  ASSERT_EQ(Start("v:Outer"), 1);
  EXPECT_EQ(ctx->SkipDepth, 1u);
  // 10000 levels are far more than the stack's cap of 127. If counting stopped at the cap, about
  // 127 ends would be enough to run past v:Outer, finish the skip early and pop the page.
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(Start(i % 2 ? "Canvas" : "w:Deep"), 1);
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(EndCurrent(), 1);
  ASSERT_EQ(End("v:Outer"), 1);
  EXPECT_EQ(ctx->ElementDepth, 1u);
  EXPECT_EQ(ctx->SkipDepth, kSkipDepthNone);
  EXPECT_EQ(trace.back(), "start FixedPage") << "nothing inside the ignorable element ran";
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(Start("w:Deep"), 1);
  ASSERT_EQ(Start("Canvas"), 1);
  EXPECT_EQ(ctx->ElementDepth, 127u);
  // More ends than the 10002 open elements (the page, 10000 w:Deep and the Canvas); the surplus
  // ones still return 1 and leave the depth at 0.
  for (int i = 0; i < 10010; ++i) ASSERT_EQ(EndCurrent(), 1);
  EXPECT_EQ(ctx->ElementDepth, 0u);
}

// Every allocation of a page with prefixes and ProcessContent fails in turn:
// the export fails or succeeds, and nothing leaks.
TEST(CompatibilityFaults, EachAllocationFailsCleanly) {
  // Attempt n + 1 fails, so attempts 2 to 20 are tried in turn. If the page needs fewer
  // allocations, the later rounds simply run without a fault.
  for (uint64_t n = 1; n < 20; ++n) {
    testhost::ResetLedger();
    {
      // The inner block destroys the host before the ledger is read, so nothing the host still
      // holds can count as a leak.
      testhost::FakeHost host;
      ConversionContext* ctx = host.Open();
      ASSERT_NE(ctx, nullptr);
      ctx->HandlerTable = &markupspy::table;
      testhost::FailAttempt(n + 1);  // the context was allocation 1
      std::vector<Event> events = {
          {Event::kStart,
           "FixedPage",
           {{"xmlns", kXpsNs},
            {"xmlns:mc", kMcNs},
            {"xmlns:v", kForeignNs},
            {"mc:Ignorable", "v"},
            {"mc:ProcessContent", "v:Canvas v:Path"}}},
          {Event::kStart, "Canvas", {{"xmlns:w", kForeignNs}}},
      };
      // The result is not checked, as it depends on which attempt fails. No end events are fed, so
      // prefix and ProcessContent records can still be held at the close, which has to free them.
      testhost::Feed(ctx, events);
      EXPECT_EQ(XPS2SPDLClose(ctx), 1);
    }
    EXPECT_EQ(testhost::Ledger().outstanding_blocks, 0u) << n;
    EXPECT_TRUE(testhost::Ledger().errors.empty());
  }
}

}  // namespace
