/*
 * Loads short texts into test terminals and checks which link is found at a position, what target
 * it resolves to and what opening it does. Patterns go through compile_links first; link_at_pin or
 * link_at_cell then searches the screen with the compiled list and the held modifiers, and the
 * link found is passed to link_target or open_link. A lookup gives a result that holds an
 * optional, so a failed search and a search that found nothing are told apart. The regex library
 * is initialised once, before any pattern is compiled.
 */
#include "surface/links.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "config/linux_conventions.h"

#include "platform/testing/process_state.h"
#include "terminal/testing/test_terminal.h"

namespace halvane::surface {
namespace {

using terminal::testing::pin_at;
using terminal::testing::TestTerminal;

class LinksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(regex::initialize_library()); }

  static std::vector<ConfiguredLink> compiled(std::vector<config::Link> links) {
    auto result = compile_links(links);
    // The error name is evaluated only when the expectation fails, so error() is not called on a
    // success.
    EXPECT_TRUE(result) << error_name(result.error());
    return std::move(*result);
  }
  static std::vector<ConfiguredLink> urls() { return compiled(config::RepeatableLink::defaults().links); }
  // With its last field left empty, such a link is found with no modifier held even while
  // modifiers are checked, unlike the default links.
  static std::vector<ConfiguredLink> always(const char* pattern) { return compiled({config::Link{pattern, 0, 0, {}}}); }

  // Trimming is off so that a selection running one blank too far shows up as a mismatch in the
  // comparison.
  static std::string text(const terminal::Screen& screen, const FoundLink& link) {
    auto t = screen.selection_string({.selection = link.selection, .trim = false, .map = nullptr});
    EXPECT_TRUE(t);
    return *t;
  }
};

const config::Mods kNone{};
const config::Mods kLink{config::linux_conventions::kLinkMods};

TEST_F(LinksTest, FindsTheUrlUnderThePinAndNothingBesideIt) {
  TestTerminal t(60, 5);
  terminal::testing::load(t.t, "see https://a.example/x and http://b.example/y");
  const auto links = urls();
  // The first URL has 19 characters and starts after "see ", so it covers columns 4 to 22 and
  // column 10 lies inside it. The second covers columns 28 to 45, and column 1 belongs to "see".
  auto hit = link_at_pin(t.screen(), pin_at(t.screen(), 10, 0), links, kLink, true);
  ASSERT_TRUE(hit);
  ASSERT_TRUE(hit->has_value());
  EXPECT_EQ(text(t.screen(), **hit), "https://a.example/x");
  EXPECT_EQ((*hit)->action, LinkAction::open_text);

  auto second = link_at_pin(t.screen(), pin_at(t.screen(), 35, 0), links, kLink, true);
  ASSERT_TRUE(second && second->has_value());
  EXPECT_EQ(text(t.screen(), **second), "http://b.example/y");

  auto miss = link_at_pin(t.screen(), pin_at(t.screen(), 1, 0), links, kLink, true);
  ASSERT_TRUE(miss);
  EXPECT_FALSE(miss->has_value());
}

TEST_F(LinksTest, HighlightModifiersMustBeHeldExactlyWhenChecked) {
  TestTerminal t(60, 5);
  terminal::testing::load(t.t, "go https://a.example/x");
  const auto links = urls();  // the default link wants the link modifier
  const auto pin = pin_at(t.screen(), 8, 0);
  EXPECT_FALSE(link_at_pin(t.screen(), pin, links, kNone, true)->has_value());
  // One modifier too many is as bad as none: the link modifier together with shift is a different
  // set from the one the link asks for.
  EXPECT_FALSE(link_at_pin(t.screen(), pin, links,
                           config::Mods{config::linux_conventions::kLinkMods | config::Mods::shift}, true)
                   ->has_value());
  // Caps lock is a lock state and not a held key, so it must not spoil the exact comparison.
  EXPECT_TRUE(link_at_pin(t.screen(), pin, links,
                          config::Mods{config::linux_conventions::kLinkMods | config::Mods::caps_lock}, true)
                  ->has_value());
  // A double-click selection looks without the modifiers.
  EXPECT_TRUE(link_at_pin(t.screen(), pin, links, kNone, false)->has_value());
}

TEST_F(LinksTest, ALinkAcrossASoftWrapIsFoundFromEitherRow) {
  TestTerminal t(10, 5);
  terminal::testing::load(t.t, "ab https://wrap.example/long");
  const auto links = always(R"(https://\S+)");
  // The text is 28 characters long and fills rows 0 and 1 and eight columns of row 2. Column 4 is
  // text offset 4, 14 and 24 in turn, each inside the URL that runs from offset 3 to 27. The text
  // read back must have no line break where the rows meet.
  for (uint32_t row : {0u, 1u, 2u}) {
    auto hit = link_at_pin(t.screen(), pin_at(t.screen(), 4, row), links, kNone, true);
    ASSERT_TRUE(hit && hit->has_value()) << row;
    EXPECT_EQ(text(t.screen(), **hit), "https://wrap.example/long") << row;
  }
}

TEST_F(LinksTest, PatternsThatMatchEmptyOrBacktrackForeverEndTheirSearch) {
  // 200 columns keep all 151 characters on one row, so wrapping plays no part here.
  TestTerminal t(200, 3);
  terminal::testing::load(t.t, std::string(150, 'a') + "!");
  // The first pattern matches the empty string wherever there is no x, so a search that did not
  // step past an empty match would never end. The second can split 150 letters into ones and twos
  // in exponentially many ways before it finds that no b follows. Only the third has a real match,
  // at columns 149 and 150.
  const auto links = compiled({config::Link{"x*", 0, 0, {}}, config::Link{"(a|aa)*b", 0, 0, {}},
                               config::Link{"a!", 0, 0, {}}});
  auto hit = link_at_pin(t.screen(), pin_at(t.screen(), 149, 0), links, kNone, true);
  // The costly pattern must count as no match and not as an error, or the links listed after it
  // would never be tried.
  ASSERT_TRUE(hit) << error_name(hit.error());
  ASSERT_TRUE(hit->has_value());
  EXPECT_EQ(text(t.screen(), **hit), "a!");
}

TEST_F(LinksTest, LinkModifierAloneOpensTheOsc8LinkEvenInsideAMatch) {
  TestTerminal t(60, 5);
  ASSERT_TRUE(t.screen().start_hyperlink("https://osc8.example/doc", std::nullopt));
  terminal::testing::load(t.t, "https://shown.example");
  // Ended before the next print, so the 21 cells of the first text carry the hyperlink and "
  // plain", from column 21 on, does not.
  t.screen().end_hyperlink();
  ASSERT_TRUE(t->print_string(" plain"));
  const auto links = always(R"(https://\S+)");

  // Both kinds of link cover this cell. The held modifiers decide: kLink gives the hyperlink, and
  // kNone below gives the configured match.
  auto osc8 = link_at_cell(t.screen(), {3, 0}, links, kLink);
  ASSERT_TRUE(osc8 && osc8->has_value());
  EXPECT_EQ((*osc8)->action, LinkAction::open_osc8);
  // A hyperlink hit selects just one cell, since its target comes from the cell's hyperlink and
  // not from the selected text.
  EXPECT_EQ((*osc8)->selection.start(), (*osc8)->selection.end());
  auto target = link_target(t.screen(), **osc8, "");
  ASSERT_TRUE(target && target->has_value());
  EXPECT_EQ(**target, "https://osc8.example/doc");

  auto configured = link_at_cell(t.screen(), {3, 0}, links, kNone);
  ASSERT_TRUE(configured && configured->has_value());
  EXPECT_EQ((*configured)->action, LinkAction::open_text);
  EXPECT_EQ(text(t.screen(), **configured), "https://shown.example");

  // Column 24 is in "plain", which has no hyperlink and does not match the pattern.
  EXPECT_FALSE(link_at_cell(t.screen(), {24, 0}, links, kLink)->has_value());
  EXPECT_EQ(osc8_uri(pin_at(t.screen(), 24, 0)), std::nullopt);
}

TEST_F(LinksTest, WithoutConfiguredLinksAnOsc8CellNeedsSuper) {
  TestTerminal t(60, 5);
  ASSERT_TRUE(t.screen().start_hyperlink("https://osc8.example", std::nullopt));
  terminal::testing::load(t.t, "click me");
  t.screen().end_hyperlink();
  EXPECT_FALSE(link_at_cell(t.screen(), {2, 0}, {}, kNone)->has_value());
  EXPECT_TRUE(link_at_cell(t.screen(), {2, 0}, {}, kLink)->has_value());
  // A cell below the viewport has no pin: no link, no error.
  auto outside = link_at_cell(t.screen(), {2, 100}, {}, kLink);
  ASSERT_TRUE(outside);
  EXPECT_FALSE(outside->has_value());
}

TEST_F(LinksTest, ARelativeNameOpensTheFileBelowTheWorkingDirectoryWhenItExists) {
  halvane::testing::ScratchDir dir;
  dir.write("src/main.cpp", "int main() {}\n");
  TestTerminal t(60, 5);
  terminal::testing::load(t.t, "src/main.cpp src/gone.cpp /opt/tool.cfg");
  // The pattern takes in slashes and dots but no blanks, so each of the three names is a match of
  // its own.
  const auto links = always(R"([\w/.]+\.\w+)");
  // Uses EXPECT and not ASSERT because the lambda returns a value, and a fatal assertion can only
  // return void.
  auto target_of = [&](uint16_t x) {
    auto hit = link_at_pin(t.screen(), pin_at(t.screen(), x, 0), links, kNone, true);
    EXPECT_TRUE(hit && hit->has_value());
    auto target = link_target(t.screen(), **hit, dir.path().string());
    EXPECT_TRUE(target && target->has_value());
    return **target;
  };
  // Columns 2, 16 and 30 fall into the first, second and third name. Only the first exists below
  // the directory and is joined to it; the missing file keeps its text as written, and the
  // absolute path is left alone.
  EXPECT_EQ(target_of(2), dir.path().string() + "/src/main.cpp");
  EXPECT_EQ(target_of(16), "src/gone.cpp");
  EXPECT_EQ(target_of(30), "/opt/tool.cfg");
}

TEST_F(LinksTest, AClickOpensTheTargetThroughTheOpenerUnlessItIsRefused) {
  halvane::testing::ScratchDir dir;
  dir.write("notes.md", "# notes\n");
  TestTerminal t(60, 5);
  terminal::testing::load(t.t, "notes.md ");
  ASSERT_TRUE(t.screen().start_hyperlink("javascript:alert(1)", std::nullopt));
  // "notes.md " fills columns 0 to 8, so the hyperlinked word starts at column 9 and cell 10 is
  // inside it.
  ASSERT_TRUE(t->print_string("evil"));
  t.screen().end_hyperlink();
  const auto links = always(R"(\w+\.md)");
  std::vector<std::vector<std::string>> spawned;
  // Stands in for starting a process: it keeps the argument list and reports success, so nothing
  // is launched.
  const OpenerSpawn record = [&](const std::vector<std::string>& argv) {
    spawned.push_back(argv);
    return Status{};
  };
  // An empty function means there is no host to ask, and the link goes to the spawned opener.
  const HostOpenUrl no_host;

  // A configured link's file goes to the opener as its URL.
  auto file = link_at_cell(t.screen(), {2, 0}, links, kNone);
  ASSERT_TRUE(file && file->has_value());
  ASSERT_TRUE(open_link(t.screen(), **file, dir.path().string(), no_host, record));
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(spawned[0], (std::vector<std::string>{"xdg-open", file_url(dir.path().string() + "/notes.md")}));

  auto evil = link_at_cell(t.screen(), {10, 0}, links, kLink);
  ASSERT_TRUE(evil && evil->has_value());
  EXPECT_EQ((*evil)->action, LinkAction::open_osc8);
  // The javascript target is turned down before the opener is reached, so the count of spawned
  // commands stays at one.
  EXPECT_FALSE(open_link(t.screen(), **evil, dir.path().string(), no_host, record));
  EXPECT_EQ(spawned.size(), 1u);

  // What the host refuses stays refused.
  std::vector<std::string> asked;
  const HostOpenUrl refuse = [&](const OpenUrlRequest& request) {
    asked.emplace_back(request.url);
    return false;
  };
  // The file that opened a moment ago now fails, because the host is asked first and its refusal
  // is final: there is no fallback to the opener.
  EXPECT_EQ(open_link(t.screen(), **file, dir.path().string(), refuse, record).error(), Error::AccessDenied);
  EXPECT_EQ(asked, (std::vector<std::string>{file_url(dir.path().string() + "/notes.md")}));
  EXPECT_EQ(spawned.size(), 1u);
}

TEST_F(LinksTest, ABadPatternFailsToCompile) {
  // The group is never closed, so the whole call must report a failure instead of leaving the bad
  // link out.
  auto result = compile_links(std::vector<config::Link>{config::Link{"(unclosed", 0, 0, {}}});
  EXPECT_FALSE(result);
}

}  // namespace
}  // namespace halvane::surface
