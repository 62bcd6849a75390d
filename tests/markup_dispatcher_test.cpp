// The dispatcher through the exports: name tables and lookup, the element
// grammar state by state, the normal set's starts, attributes and ends, the
// id stack at its depth cap, resource recording and the dispatch modes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "markup_spy.h"

using markupspy::SpyTest;
using markupspy::trace;
using testhost::Event;

namespace {

TEST(MarkupNames, EveryListedNameResolvesToItsOwnId) {
  // Starts at 1 because 0 is what a lookup returns for an unknown name, so row 0, Dummy, has no id
  // to give back.
  for (uint16_t id = 1; id < kElementIdCount; ++id)
    EXPECT_EQ(LookupElementId(kElementNameTable[id]), id) << kElementNameTable[id];
  for (uint16_t id = 1; id < kAttributeIdCount; ++id)
    EXPECT_EQ(LookupAttributeId(kAttributeNameTable[id]), id) << kAttributeNameTable[id];
}

// The former lookup: a linear scan over the names sharing the first byte, the
// ranges counted from the table ("Dummy" counting as '@').
struct LinearLookup {
  // entries[b] ends up as the number of names whose first byte is below b. That is also the id of
  // the first name starting with b, provided the table is grouped by first byte in rising order.
  // In the element table Dummy counts as 0x40 and ArcSegment is the only name in 'A', so
  // entries['A'] is 1 and entries['B'] is 2.
  LinearLookup(const char* const* table, uint32_t count) : names(table) {
    for (uint32_t b = 0; b <= 256; ++b)
      for (uint32_t id = 0; id < count; ++id)
        if ((id == 0 ? 0x40u : static_cast<uint8_t>(names[id][0])) < b) ++entries[b];
  }
  // Scans the ids from entries[b] up to entries[b + 1]. For "@ummy" b is 0x40, so the range holds
  // row 0, whose remaining letters match "Dummy", and the returned id 0 still reads as not found.
  uint16_t operator()(const char* name) const {
    uint8_t b = static_cast<uint8_t>(name[0]);
    for (uint32_t id = entries[b]; id < entries[b + 1]; ++id) {
      const char* candidate = names[id];
      uint32_t i = 1;
      while (name[i] && name[i] == candidate[i]) ++i;
      // The loop stops at the end of name or at the first difference, so equal bytes here can only
      // be two terminators. "Pat" against "Path" stops at 3 with 0 against 'h' and is no match.
      if (name[i] == candidate[i]) return static_cast<uint16_t>(id);
    }
    return 0;
  }
  const char* const* names;
  // One more than the 256 byte values, so that entries[b + 1] exists for b = 255. The zeros matter
  // because the constructor only increments.
  uint16_t entries[257] = {};
};

TEST(MarkupNames, HashLookupAgreesWithLinearScanOnNamesAndNearMisses) {
  struct Table {
    const char* const* names;
    uint32_t count;
    const NameHashIndex* index;
  };
  const Table tables[] = {
      {kElementNameTable, kElementIdCount, &kElementNameIndex},
      {kAttributeNameTable, kAttributeIdCount, &kAttributeNameIndex},
      {kCompatibilityElementNameTable, kCompatibilityElementCount, &kCompatibilityElementNameIndex},
      {kCompatibilityAttributeNameTable, kCompatibilityAttributeCount,
       &kCompatibilityAttributeNameIndex},
  };
  // Every listed name of every table, each prefix, each one-byte change,
  // deletion and insertion; all run through every table.
  std::set<std::string> probes = {"", std::string(300, 'P')};
  for (const Table& t : tables) {
    for (uint32_t id = 0; id < t.count; ++id) {
      const std::string name = t.names[id];
      // i reaches name.size() as well: that gives the whole name as a prefix and an insertion
      // after the last byte, while deletion and replacement need a byte at i.
      for (size_t i = 0; i <= name.size(); ++i) {
        probes.insert(name.substr(0, i));
        if (i < name.size()) probes.insert(name.substr(0, i) + name.substr(i + 1));
        // A zero byte is left out because the lookups take C strings and would see only the part
        // before it.
        for (int c = 1; c < 256; ++c) {
          std::string changed = name.substr(0, i) + static_cast<char>(c) + name.substr(i);
          probes.insert(changed);
          if (i < name.size()) {
            // Removing the byte after the inserted one turns the insertion into a replacement. For
            // "Path" with i = 1 and c = 'u', "Puath" is the insertion and "Puth" the replacement.
            changed.erase(i + 1, 1);
            probes.insert(changed);
          }
        }
      }
    }
  }
  std::vector<LinearLookup> oracles;
  for (const Table& t : tables) oracles.emplace_back(t.names, t.count);
  size_t found = 0;
  for (const std::string& probe : probes) {
    for (size_t k = 0; k < std::size(tables); ++k) {
      const Table& t = tables[k];
      uint16_t expected = oracles[k](probe.c_str());
      ASSERT_EQ(LookupName(probe.c_str(), t.index, t.names), expected) << '"' << probe << '"';
      found += expected != 0;
    }
  }
  // Guards against both lookups agreeing on 0 all the time. Each element and attribute name is a
  // probe and is found in its own table, except row 0 of both, hence the minus 2; names found in
  // further tables only raise the sum.
  EXPECT_GE(found, size_t{kElementIdCount} + kAttributeIdCount - 2);
}

TEST(MarkupHandlerTable, EveryRowIsFilled) {
  // Starts at 0, unlike the name test: row 0 is really called, for instance when an unknown child
  // is started or an unlisted name is ended.
  for (uint16_t id = 0; id < kElementIdCount; ++id) {
    const ElementHandlers& h = kElementHandlerTable.Elements[id];
    EXPECT_TRUE(h.Start && h.ReadAttribute && h.End) << kElementNameTable[id];
  }
  EXPECT_NE(kElementHandlerTable.CurrentResourceDictionary, nullptr);
}

TEST(MarkupNames, UnlistedNamesGiveZero) {
  const char* const unlisted[] = {"Ofacity", "Opacit", "Opacityy", "opacity", "", "Dummy",
                                  "@ummy",   "Q",      "\xff",     "Width ", "xmlns:x"};
  for (const char* name : unlisted) EXPECT_EQ(LookupAttributeId(name), 0) << name;
  EXPECT_EQ(LookupElementId("Canvas.Foo"), 0);
  EXPECT_EQ(LookupElementId("Pat"), 0);
  // The lookup itself does not strip prefixes; Start("x:Canvas") in the dispatcher tests works
  // because the prefix is removed beforehand.
  EXPECT_EQ(LookupElementId("x:Path"), 0);
}

// The grammar as XPS lists it: element, children in order with the state after
// each, end state.
struct GrammarRow {
  const char* element;
  // A state is an index into this list: a child at index k is accepted while the state is at most
  // k, and the paired number is the state afterwards. Canvas.Clip has index 2 and leads to 3, so
  // it cannot come twice; Path has index 4 and leads to 4, so it may repeat.
  std::vector<std::pair<const char*, int>> children;
  // Taken on when a child is not found. It is the length of the child list, past which nothing
  // matches, except for Dummy, the root: with 0 the root can accept another document part after a
  // failure.
  int end_state;
};

// Rows follow the element ids, because the test uses the row index as the id. A next state no
// higher than the child's own index allows repetition, as with GradientStop; a brush property
// element goes to 5 after any of its five brushes and so takes just one.
const GrammarRow kGrammar[] = {
    {"Dummy", {{"FixedDocument", 0}, {"FixedDocumentSequence", 0}, {"FixedPage", 0}, {"DiscardControl", 0}, {"DocumentStructure", 0}, {"StoryFragments", 0}, {"SignatureDefinitions", 0}}, 0},
    {"ArcSegment", {}, 0},
    {"Canvas", {{"Canvas.Resources", 1}, {"Canvas.RenderTransform", 2}, {"Canvas.Clip", 3}, {"Canvas.OpacityMask", 4}, {"Path", 4}, {"Glyphs", 4}, {"Canvas", 4}}, 7},
    {"Canvas.Clip", {{"PathGeometry", 0}}, 1},
    {"Canvas.OpacityMask", {{"ImageBrush", 5}, {"LinearGradientBrush", 5}, {"RadialGradientBrush", 5}, {"SolidColorBrush", 5}, {"VisualBrush", 5}}, 5},
    {"Canvas.RenderTransform", {{"MatrixTransform", 1}}, 1},
    {"Canvas.Resources", {{"ResourceDictionary", 0}}, 1},
    {"Discard", {}, 0},
    {"DiscardControl", {{"Discard", 0}}, 1},
    {"DocumentOutline", {{"OutlineEntry", 0}}, 1},
    {"DocumentReference", {}, 0},
    {"DocumentStructure", {{"DocumentStructure.Outline", 1}, {"Story", 2}}, 2},
    {"DocumentStructure.Outline", {{"DocumentOutline", 0}}, 1},
    {"FigureStructure", {{"NamedElement", 1}}, 1},
    {"FixedDocument", {{"PageContent", 0}}, 1},
    {"FixedDocumentSequence", {{"DocumentReference", 0}}, 1},
    {"FixedPage", {{"FixedPage.Resources", 1}, {"Path", 1}, {"Glyphs", 1}, {"Canvas", 1}}, 4},
    {"FixedPage.Resources", {{"ResourceDictionary", 0}}, 1},
    {"Glyphs", {{"Glyphs.RenderTransform", 1}, {"Glyphs.Clip", 2}, {"Glyphs.OpacityMask", 3}, {"Glyphs.Fill", 4}}, 4},
    {"Glyphs.Clip", {{"PathGeometry", 1}}, 1},
    {"Glyphs.Fill", {{"ImageBrush", 5}, {"LinearGradientBrush", 5}, {"RadialGradientBrush", 5}, {"SolidColorBrush", 5}, {"VisualBrush", 5}}, 5},
    {"Glyphs.OpacityMask", {{"ImageBrush", 5}, {"LinearGradientBrush", 5}, {"RadialGradientBrush", 5}, {"SolidColorBrush", 5}, {"VisualBrush", 5}}, 5},
    {"Glyphs.RenderTransform", {{"MatrixTransform", 1}}, 1},
    {"GradientStop", {}, 0},
    {"ImageBrush", {{"ImageBrush.Transform", 1}}, 1},
    {"ImageBrush.Transform", {{"MatrixTransform", 1}}, 1},
    {"Intent", {}, 0},
    {"LinearGradientBrush", {{"LinearGradientBrush.Transform", 1}, {"LinearGradientBrush.GradientStops", 2}}, 2},
    {"LinearGradientBrush.GradientStops", {{"GradientStop", 0}}, 1},
    {"LinearGradientBrush.Transform", {{"MatrixTransform", 1}}, 1},
    {"LinkTarget", {}, 0},
    {"ListItemStructure", {{"ParagraphStructure", 4}, {"ListStructure", 4}, {"TableStructure", 4}, {"FigureStructure", 4}}, 4},
    {"ListStructure", {{"ListItemStructure", 1}}, 1},
    {"MatrixTransform", {}, 0},
    {"NamedElement", {}, 0},
    {"OutlineEntry", {}, 0},
    {"PageContent", {{"PageContent.LinkTargets", 1}}, 1},
    {"PageContent.LinkTargets", {{"LinkTarget", 1}}, 1},
    {"ParagraphStructure", {{"NamedElement", 1}}, 1},
    {"Path", {{"Path.RenderTransform", 1}, {"Path.Clip", 2}, {"Path.OpacityMask", 3}, {"Path.Fill", 4}, {"Path.Stroke", 5}, {"Path.Data", 6}}, 6},
    {"Path.Clip", {{"PathGeometry", 1}}, 1},
    {"Path.Data", {{"PathGeometry", 1}}, 1},
    {"Path.Fill", {{"ImageBrush", 5}, {"LinearGradientBrush", 5}, {"RadialGradientBrush", 5}, {"SolidColorBrush", 5}, {"VisualBrush", 5}}, 5},
    {"Path.OpacityMask", {{"ImageBrush", 5}, {"LinearGradientBrush", 5}, {"RadialGradientBrush", 5}, {"SolidColorBrush", 5}, {"VisualBrush", 5}}, 5},
    {"Path.RenderTransform", {{"MatrixTransform", 1}}, 1},
    {"Path.Stroke", {{"ImageBrush", 5}, {"LinearGradientBrush", 5}, {"RadialGradientBrush", 5}, {"SolidColorBrush", 5}, {"VisualBrush", 5}}, 5},
    {"PathFigure", {{"PolyLineSegment", 0}, {"PolyBezierSegment", 0}, {"ArcSegment", 0}, {"PolyQuadraticBezierSegment", 0}}, 4},
    {"PathGeometry", {{"PathGeometry.Transform", 1}, {"PathFigure", 1}}, 2},
    {"PathGeometry.Transform", {{"MatrixTransform", 1}}, 1},
    {"PolyBezierSegment", {}, 0},
    {"PolyLineSegment", {}, 0},
    {"PolyQuadraticBezierSegment", {}, 0},
    {"RadialGradientBrush", {{"RadialGradientBrush.Transform", 1}, {"RadialGradientBrush.GradientStops", 2}}, 2},
    {"RadialGradientBrush.GradientStops", {{"GradientStop", 0}}, 1},
    {"RadialGradientBrush.Transform", {{"MatrixTransform", 1}}, 1},
    {"ResourceDictionary", {{"ImageBrush", 0}, {"LinearGradientBrush", 0}, {"RadialGradientBrush", 0}, {"SolidColorBrush", 0}, {"VisualBrush", 0}, {"MatrixTransform", 0}, {"PathGeometry", 0}, {"Path", 0}, {"Glyphs", 0}, {"Canvas", 0}}, 10},
    {"SectionStructure", {{"ParagraphStructure", 4}, {"ListStructure", 4}, {"TableStructure", 4}, {"FigureStructure", 4}}, 4},
    {"SignBy", {}, 0},
    {"SignatureDefinition", {{"SpotLocation", 1}}, 1},
    {"SignatureDefinitions", {{"SignatureDefinition", 1}}, 1},
    {"SigningLocation", {}, 0},
    {"SolidColorBrush", {}, 0},
    {"SpotLocation", {}, 0},
    {"Story", {{"StoryFragmentReference", 1}}, 1},
    {"StoryBreak", {}, 0},
    {"StoryFragment", {{"SectionStructure", 5}, {"ParagraphStructure", 5}, {"ListStructure", 5}, {"TableStructure", 5}, {"FigureStructure", 5}, {"StoryBreak", 6}}, 6},
    {"StoryFragments", {{"StoryFragment", 1}}, 1},
    {"StoryFragmentReference", {}, 0},
    {"TableCellStructure", {{"ParagraphStructure", 4}, {"ListStructure", 4}, {"TableStructure", 4}, {"FigureStructure", 4}}, 4},
    {"TableRowGroupStructure", {{"TableRowStructure", 1}}, 1},
    {"TableRowStructure", {{"TableCellStructure", 1}}, 1},
    {"TableStructure", {{"TableRowGroupStructure", 1}}, 1},
    {"VisualBrush", {{"VisualBrush.Transform", 1}, {"VisualBrush.Visual", 2}}, 2},
    {"VisualBrush.Transform", {{"MatrixTransform", 1}}, 1},
    {"VisualBrush.Visual", {{"Path", 0}, {"Glyphs", 0}, {"Canvas", 0}}, 3},
};

class GrammarTest : public SpyTest {};

// Every state of every list: a listed child is found from that state on and
// advances the state; anything else gets id 0, fails, and leaves the parent
// at its end state.
TEST_F(GrammarTest, EveryStateOfEveryElement) {
  ASSERT_EQ(std::size(kGrammar), size_t{kElementIdCount});
  for (size_t e = 0; e < std::size(kGrammar); ++e) {
    const GrammarRow& row = kGrammar[e];
    ASSERT_STREQ(row.element, kElementNameTable[e]);
    int states = static_cast<int>(row.children.size());
    std::set<std::string> probes = {"Path", "Canvas", "Unknown", "FixedPage"};
    for (const auto& child : row.children) probes.insert(child.first);
    // Includes s == states, the position past the last child, where no probe can match.
    for (int s = 0; s <= states; ++s) {
      for (const std::string& probe : probes) {
        SCOPED_TRACE(std::string(row.element) + " state " + std::to_string(s) + " child " + probe);
        int expected_next = row.end_state;
        uint16_t expected_child = 0;
        // The expected result is worked out from the row: the first listed match at or after s
        // wins. For Canvas in state 3, Path is found at index 4 and leads to 4, while Canvas.Clip,
        // at index 2, is already passed and gives id 0 and state 7.
        for (int k = s; k < states; ++k) {
          if (probe == row.children[k].first) {
            expected_next = row.children[k].second;
            expected_child = LookupElementId(probe.c_str());
            break;
          }
        }
        // The root's list belongs to level 0. Other elements are planted at level 5, which is well
        // below the cap, by writing the stacks directly instead of feeding their ancestors.
        uint32_t depth = e == 0 ? 0 : 5;
        ctx->ElementDepth = depth;
        ctx->ElementIdStack[depth] = static_cast<uint16_t>(e);
        ctx->ChildStateStack[depth] = static_cast<uint16_t>(s);
        EXPECT_EQ(SetDispatchMode(DISPATCH_NORMAL, ctx), 1);  // a ResourceDictionary start leaves it
        trace.clear();
        EXPECT_EQ(Start(probe.c_str()), expected_child ? 1 : 0);
        EXPECT_EQ(ctx->ChildStateStack[depth], expected_next);
        // The level is taken even if the child is refused, and the slot then holds id 0 with a
        // fresh state.
        EXPECT_EQ(ctx->ElementDepth, depth + 1);
        EXPECT_EQ(ctx->ElementIdStack[depth + 1], expected_child);
        EXPECT_EQ(ctx->ChildStateStack[depth + 1], 0);
        // A refused child still runs one start handler, that of row 0, traced as "start Dummy".
        ASSERT_EQ(trace.size(), 1u);
        EXPECT_EQ(trace[0], std::string("start ") + kElementNameTable[expected_child]);
      }
    }
  }
}

class DispatcherTest : public SpyTest {};

TEST_F(DispatcherTest, DocumentStructureIsAcceptedAndDrawsNothing) {
  ctx->HandlerTable = nullptr;  // the built-in handlers
  // Six document roots follow one another on one context. Each ends at depth 0 and leaves the root
  // in state 0, which is what lets the next one start.
  std::vector<Event> doc = {
      {Event::kStart, "FixedDocumentSequence", {}},
      {Event::kStart, "DocumentReference", {{"Source", "doc.fdoc"}}},
      {Event::kEnd, "DocumentReference", {}},
      {Event::kEnd, "FixedDocumentSequence", {}},
      {Event::kStart, "FixedDocument", {}},
      {Event::kStart, "PageContent", {{"Source", "p1.fpage"}}},
      {Event::kStart, "PageContent.LinkTargets", {}},
      {Event::kStart, "LinkTarget", {{"Name", "a"}}},
      {Event::kEndCurrent, "", {}},
      {Event::kEndCurrent, "", {}},
      {Event::kEnd, "PageContent", {}},
      {Event::kEnd, "FixedDocument", {}},
      {Event::kStart, "DocumentStructure", {}},
      {Event::kStart, "DocumentStructure.Outline", {}},
      {Event::kStart, "DocumentOutline", {}},
      {Event::kStart, "OutlineEntry", {{"OutlineLevel", "1"}}},
      {Event::kEnd, "OutlineEntry", {}},
      {Event::kEnd, "DocumentOutline", {}},
      {Event::kEnd, "DocumentStructure.Outline", {}},
      {Event::kStart, "Story", {}},
      {Event::kStart, "StoryFragmentReference", {}},
      {Event::kEnd, "StoryFragmentReference", {}},
      {Event::kEnd, "Story", {}},
      {Event::kEnd, "DocumentStructure", {}},
      {Event::kStart, "StoryFragments", {}},
      {Event::kStart, "StoryFragment", {}},
      {Event::kStart, "SectionStructure", {}},
      {Event::kStart, "ParagraphStructure", {}},
      {Event::kStart, "NamedElement", {{"NameReference", "n"}}},
      {Event::kEnd, "NamedElement", {}},
      {Event::kEnd, "ParagraphStructure", {}},
      {Event::kEnd, "SectionStructure", {}},
      {Event::kEnd, "StoryFragment", {}},
      {Event::kEnd, "StoryFragments", {}},
      {Event::kStart, "SignatureDefinitions", {}},
      {Event::kStart, "SignatureDefinition", {{"SignerName", "x"}}},
      {Event::kStart, "SpotLocation", {{"PageURI", "p"}}},
      {Event::kEnd, "SpotLocation", {}},
      {Event::kEnd, "SignatureDefinition", {}},
      {Event::kEnd, "SignatureDefinitions", {}},
      {Event::kStart, "DiscardControl", {}},
      {Event::kStart, "Discard", {{"Target", "t"}}},
      {Event::kEnd, "Discard", {}},
      {Event::kEnd, "DiscardControl", {}},
  };
  EXPECT_EQ(Feed(doc), 1);
  EXPECT_EQ(ctx->ElementDepth, 0u);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(markupspy::unwinds, 0);
}

TEST_F(DispatcherTest, RootAcceptsAnotherRootAfterAFailure) {
  EXPECT_EQ(Start("Bogus"), 0);
  EXPECT_EQ(markupspy::unwinds, 1) << "the export ran the error operation";
  EXPECT_EQ(ctx->ChildStateStack[0], 0) << "the root's end state is 0";
  EXPECT_EQ(ctx->ElementDepth, 1u) << "a failed start leaves the depth raised";
  // Undone by hand, because the next start would otherwise look for a child of the refused element
  // at level 1.
  ctx->ElementDepth = 0;
  EXPECT_EQ(Start("FixedPage"), 1);
  EXPECT_EQ(ctx->ElementIdStack[1], kElementFixedPage);
}

TEST_F(DispatcherTest, MisplacedChildFailsAndSoDoLaterSiblings) {
  ASSERT_EQ(Start("FixedPage"), 1);
  ASSERT_EQ(Start("Canvas"), 1);
  // RenderTransform is at index 1 of the Canvas list and moves the state to 2, so Canvas.Resources
  // at index 0 is already passed. The refusal sets the state to 7, past every child, and therefore
  // even a Path is refused from then on.
  ASSERT_EQ(Start("Canvas.RenderTransform"), 1);
  ASSERT_EQ(End("Canvas.RenderTransform"), 1);
  EXPECT_EQ(Start("Canvas.Resources"), 0) << "a property element after a later one";
  ctx->ElementDepth = 2;
  EXPECT_EQ(Start("Path"), 0) << "the Canvas stays at its end state";
  EXPECT_EQ(ctx->ChildStateStack[2], 7);
}

TEST_F(DispatcherTest, FixedPageChildrenInOrder) {
  ASSERT_EQ(Start("FixedPage"), 1);
  ASSERT_EQ(Start("FixedPage.Resources"), 1);
  ASSERT_EQ(EndCurrent(), 1);
  // Path, Glyphs and Canvas all lead back to state 1, so they may mix and repeat in any order, but
  // Resources at index 0 is out of reach.
  for (const char* child : {"Canvas", "Path", "Glyphs", "Path", "Canvas"}) {
    ASSERT_EQ(Start(child), 1) << child;
    ASSERT_EQ(End(child), 1);
  }
  EXPECT_EQ(Start("FixedPage.Resources"), 0) << "Resources after a Path";
}

TEST_F(DispatcherTest, AttributesGoToTheCurrentElement) {
  ASSERT_EQ(Start("FixedPage"), 1);
  ASSERT_EQ(Att("Width", "816"), 1);
  ASSERT_EQ(Start("Path"), 1);
  // Unlisted names do not fail; they reach the handler with attribute id 0, traced as Dummy.
  // xml:lang and xml:space are accepted without a handler call, while x:Key is found under its
  // full name.
  ASSERT_EQ(Att("Ofacity", "1"), 1);
  ASSERT_EQ(Att("Qux", "2"), 1);
  ASSERT_EQ(Att("xml:lang", "en-US"), 1);
  ASSERT_EQ(Att("xml:space", "preserve"), 1);
  ASSERT_EQ(Att("x:Key", "k"), 1);
  ASSERT_EQ(Att("Fill", "#FF000000"), 1);
  std::vector<std::string> expected = {
      "start FixedPage",          "attr FixedPage Width=816", "start Path",
      "attr Path Dummy=1",        "attr Path Dummy=2",        "attr Path x:Key=k",
      "attr Path Fill=#FF000000",
  };
  EXPECT_EQ(trace, expected);
}

TEST_F(DispatcherTest, HandlerFailuresReachTheHost) {
  markupspy::fail_at = "attr Path Data=M 0 0";
  ASSERT_EQ(Start("FixedPage"), 1);
  ASSERT_EQ(Start("Path"), 1);
  EXPECT_EQ(Att("Data", "M 0 0"), 0);
  EXPECT_EQ(markupspy::unwinds, 1);
  markupspy::fail_at = "end Path";
  EXPECT_EQ(End("Path"), 0);
  EXPECT_EQ(ctx->ElementDepth, 2u) << "a failed end leaves the depth";
  // Path is still on top after the failed end, so ending the current element runs into the same
  // failure: the third, after the attribute and the named end.
  EXPECT_EQ(EndCurrent(), 0);
  EXPECT_EQ(markupspy::unwinds, 3);
}

TEST_F(DispatcherTest, EndByNameRunsTheNamedHandler) {
  ASSERT_EQ(Start("FixedPage"), 1);
  ASSERT_EQ(Start("Path"), 1);
  // An end by name runs the handler of the name given, without comparing it with the open element,
  // and gives back one level. From depth 2 the Glyphs end goes to 1 and the unlisted one, run as
  // Dummy, to 0; the later ends stay there.
  ASSERT_EQ(End("Glyphs"), 1);
  ASSERT_EQ(End("Nothing"), 1);
  ASSERT_EQ(End("FixedPage"), 1);
  EXPECT_EQ(End("FixedPage"), 1) << "the depth stays at 0";
  EXPECT_EQ(ctx->ElementDepth, 0u);
  std::vector<std::string> expected = {"start FixedPage", "start Path",    "end Glyphs",
                                       "end Dummy",       "end FixedPage", "end FixedPage"};
  EXPECT_EQ(trace, expected);
  EXPECT_EQ(EndCurrent(), 1);
  EXPECT_EQ(trace.back(), "end Dummy");
}

TEST_F(DispatcherTest, UndeclaredPrefixIsStrippedAtStartAndEnd) {
  ASSERT_EQ(Start("FixedPage"), 1);
  ASSERT_EQ(Start("x:Canvas"), 1);
  EXPECT_EQ(ctx->ElementIdStack[2], kElementCanvas);
  // Becomes q:Path, which is no element name. The refusal raises the depth to 3 and moves the
  // Canvas to its end state, so both are put back below.
  ASSERT_EQ(Start("p:q:Path"), 0) << "only the first prefix is removed";
  ctx->ElementDepth = 2;
  ctx->ChildStateStack[2] = 0;
  ASSERT_EQ(End("x:Canvas"), 1);
  EXPECT_EQ(trace.back(), "end Canvas");
  EXPECT_EQ(ctx->ElementDepth, 1u);
}

TEST_F(DispatcherTest, DepthIsCappedAtTheLastLevel) {
  ASSERT_EQ(Start("FixedPage"), 1);
  // The page has level 1, so the 126th Canvas reaches 127 and the others reuse that level, each
  // overwriting the one before.
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(Start("Canvas"), 1) << i;
  EXPECT_EQ(ctx->ElementDepth, 127u);
  ASSERT_EQ(Start("Path"), 1);
  EXPECT_EQ(ctx->ElementIdStack[127], kElementPath) << "level 127 is reused";
  ASSERT_EQ(EndCurrent(), 1);
  EXPECT_EQ(ctx->ElementDepth, 126u);
  EXPECT_EQ(trace.back(), "end Path");
  for (int i = 0; i < 200; ++i) ASSERT_EQ(EndCurrent(), 1);
  EXPECT_EQ(ctx->ElementDepth, 0u);
}

TEST_F(DispatcherTest, SetDispatchModeInstallsTheFiveSets) {
  EXPECT_EQ(SetDispatchMode(5, ctx), 0);
  EXPECT_EQ(ctx->DispatchMode, 0);
  EXPECT_EQ(ctx->CurrentDispatchSet.StartElement, kNormalDispatchSet.StartElement);
  const DispatchSet* sets[] = {&kNormalDispatchSet, &kRecordResourceDispatchSet,
                               &kPrefixedDispatchSet, &kPrefixedRecordResourceDispatchSet};
  for (uint8_t mode = 0; mode < 4; ++mode) {
    EXPECT_EQ(SetDispatchMode(mode, ctx), 1);
    EXPECT_EQ(ctx->DispatchMode, mode);
    EXPECT_EQ(ctx->CurrentDispatchSet.ReadAttribute, sets[mode]->ReadAttribute);
  }
  // Skip is only a set of handlers laid over the current mode, so DispatchMode still says 3 from
  // the loop.
  EXPECT_EQ(SetDispatchMode(DISPATCH_SKIP, ctx), 1);
  EXPECT_EQ(ctx->DispatchMode, 3) << "skip keeps the mode to return to";
  EXPECT_EQ(ctx->CurrentDispatchSet.EndElement, kSkipDispatchSet.EndElement);
  EXPECT_EQ(SetDispatchMode(DISPATCH_NORMAL, ctx), 1);
}

TEST_F(DispatcherTest, DirectHandlerCallsRefuseIdsOutsideTheTable) {
  EXPECT_EQ(CallElementStart(kElementPath, ctx), 1);
  // These calls bypass the name lookup, so the id has to be checked in the call itself. Row 0, a
  // compatibility id and the count, which is one past the last id, all give 0.
  EXPECT_EQ(CallElementStart(kElementDummy, ctx), 0);
  EXPECT_EQ(CallElementStart(kCompatibilityChoice, ctx), 0);
  EXPECT_EQ(CallElementAttribute(kCompatibilityChoice, 1, "v", ctx), 0);
  EXPECT_EQ(CallElementEnd(kElementIdCount, ctx), 0);
  EXPECT_EQ(CallElementAttribute(kElementPath, kAttributeFill, "v", ctx), 1);
}

// ---------------------------------------------------------------------------
// Resource recording.

class RecordingTest : public SpyTest {};

// The tests below cut this list by position: the first 3 events leave the dictionary open and
// empty, the first 5 have recorded and closed one brush in it.
const std::vector<Event> kPageWithResources = {
    {Event::kStart, "FixedPage", {}},
    {Event::kStart, "FixedPage.Resources", {}},
    {Event::kStart, "ResourceDictionary", {{"Source", "ignored"}}},
    {Event::kStart, "SolidColorBrush", {{"x:Key", "red"}, {"Color", "#FFFF0000"}}},
    {Event::kEnd, "SolidColorBrush", {}},
    {Event::kStart, "PathGeometry", {{"x:Key", "g"}}},
    {Event::kStart, "PathFigure", {{"StartPoint", "0,0"}}},
    {Event::kStart, "PolyLineSegment", {{"Points", "1,1"}}},
    {Event::kEndCurrent, "", {}},
    {Event::kEnd, "PathFigure", {}},
    {Event::kEndCurrent, "", {}},
    {Event::kEnd, "ResourceDictionary", {}},
    {Event::kEnd, "FixedPage.Resources", {}},
    {Event::kStart, "Path", {{"Fill", "{StaticResource red}"}}},
    {Event::kEnd, "Path", {}},
};

TEST_F(RecordingTest, ContentGoesToTheDictionary) {
  ASSERT_EQ(Feed(kPageWithResources), 1);
  // Each direct child of the dictionary is wrapped in rd begin and rd close; the figure and the
  // segment inside the PathGeometry are recorded within its pair. The dictionary's own Source
  // leaves no line. Recording stops with the dictionary's end, so the Path afterwards is drawn.
  std::vector<std::string> expected = {
      "start FixedPage",
      "start FixedPage.Resources",
      "start ResourceDictionary",
      "rd begin",
      "rd start SolidColorBrush",
      "rd key red",
      "rd attr SolidColorBrush Color=#FFFF0000",
      "rd end SolidColorBrush",
      "rd close",
      "rd begin",
      "rd start PathGeometry",
      "rd key g",
      "rd start PathFigure",
      "rd attr PathFigure StartPoint=0,0",
      "rd start PolyLineSegment",
      "rd attr PolyLineSegment Points=1,1",
      "rd end PolyLineSegment",
      "rd end PathFigure",
      "rd end PathGeometry",
      "rd close",
      "end ResourceDictionary",
      "end FixedPage.Resources",
      "start Path",
      "attr Path Fill={StaticResource red}",
      "end Path",
  };
  EXPECT_EQ(trace, expected);
  EXPECT_EQ(ctx->ElementDepth, 1u);
  EXPECT_EQ(ctx->DispatchMode, DISPATCH_NORMAL);
}

TEST_F(RecordingTest, KeyOnlyOnDirectChildrenAndUnknownElementsAreRecorded) {
  std::vector<Event> events(kPageWithResources.begin(), kPageWithResources.begin() + 3);
  ASSERT_EQ(Feed(events), 1);
  ASSERT_EQ(Start("Bogus"), 1) << "judged when the resource is replayed";
  EXPECT_EQ(trace.back(), "rd start Dummy");
  ASSERT_EQ(Start("ImageBrush"), 1) << "a child of an unknown element is unknown as well";
  EXPECT_EQ(ctx->ElementIdStack[ctx->ElementDepth], 0);
  // The levels are page 1, Resources 2, dictionary 3, Bogus 4 and ImageBrush 5; only an element at
  // level 4 is a direct child here and may carry a key.
  EXPECT_EQ(Att("x:Key", "nested"), 0);
}

TEST_F(RecordingTest, NoDictionaryFailsTheStart) {
  std::vector<Event> events(kPageWithResources.begin(), kPageWithResources.begin() + 3);
  ASSERT_EQ(Feed(events), 1);
  markupspy::dictionary_present = false;
  EXPECT_EQ(Start("SolidColorBrush"), 0);
  // As with other refused starts, the new level 4 is kept; with no dictionary present the
  // attribute that follows fails too.
  EXPECT_EQ(ctx->ElementDepth, 4u);
  EXPECT_EQ(Att("Color", "#FF000000"), 0);
}

TEST_F(RecordingTest, FailingDictionaryEndFails) {
  // Can be set before feeding, as none of the first five events produces this line; only the
  // dictionary's own end does.
  markupspy::fail_at = "end ResourceDictionary";
  std::vector<Event> events(kPageWithResources.begin(), kPageWithResources.begin() + 5);
  ASSERT_EQ(Feed(events), 1);
  EXPECT_EQ(EndCurrent(), 0);
  EXPECT_EQ(ctx->ElementDepth, 3u);
}

}  // namespace
