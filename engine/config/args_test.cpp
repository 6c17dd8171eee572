// Arguments, compatibility keys and their diagnostics; palette entries.
#include <gtest/gtest.h>

#include "config/args.h"

namespace halvane::config {
namespace {

// One argument and the diagnostic it must leave. With a null diag_key, diag_message isn't looked
// at.
struct ArgCase {
  const char* arg;
  const char* diag_key;      // nullptr: no diagnostic
  const char* diag_message;
};

// The key is the text between the leading dashes and the first equals sign; an argument without
// dashes is reported whole as the key. Retired keys answer "unknown field" to a value they can't
// translate, while gtk-tabs-location, still a field, lists its valid values. Some parser failures
// appear by error name: --palette=256=red has the key palette and the value 256=red, and ends in
// error.Overflow.
const ArgCase kArgCases[] = {
    {"--font-size=14", nullptr, nullptr},
    {"font-size=14", "font-size=14", "invalid field"},
    {"--no-such-key=1", "no-such-key", "unknown field"},
    {"--_diagnostics=", "_diagnostics", "unknown field"},
    {"--font-size", "font-size", "value required"},
    {"--cursor-style", "cursor-style", "value required, valid values are: bar, block, underline, block_hollow"},
    {"--cursor-style=Block", "cursor-style",
     "invalid value \"Block\", valid values are: bar, block, underline, block_hollow"},
    {"--font-thicken=maybe", "font-thicken", "invalid value \"maybe\""},
    {"--link=x", "link", "unknown error error.NotImplemented"},
    {"--link", "link", "unknown error error.NotImplemented"},
    {"--palette=256=red", "palette", "unknown error error.Overflow"},
    {"--quick-terminal-size=40", "quick-terminal-size", "unknown error error.MissingUnit"},
    {"--bold-is-bright", nullptr, nullptr},
    {"--bold-is-bright=false", nullptr, nullptr},
    {"--bold-is-bright=maybe", "bold-is-bright", "unknown field"},
    {"--bold-is-bright=", "bold-is-bright", "unknown field"},
    {"--cursor-invert-fg-bg=yes", "cursor-invert-fg-bg", "unknown field"},
    {"--gtk-tabs-location=left", "gtk-tabs-location", "invalid value \"left\", valid values are: top, bottom"},
    {"--background-blur-radius=300", "background-blur-radius", "unknown field"},
    {"--adw-toolbar-style=flat", nullptr, nullptr},
};

// Each case starts from a new record, so the count of one diagnostic can't include an earlier
// case's. Bad input must return Err::None as well, because the failure shows up in the record.
TEST(Arguments, Diagnostics) {
  for (const ArgCase& c : kArgCases) {
    SCOPED_TRACE(c.arg);
    Config config;
    ASSERT_EQ(apply_argument(config, c.arg, {Diagnostic::Location::file, 0, "/cfg", 7}), Err::None);
    if (!c.diag_key) {
      EXPECT_TRUE(config._diagnostics.empty());
      continue;
    }
    ASSERT_EQ(config._diagnostics.size(), 1u);
    const Diagnostic& d = config._diagnostics.items[0];
    EXPECT_EQ(d.key, c.diag_key);
    EXPECT_EQ(d.message, c.diag_message);
    EXPECT_EQ(d.path, "/cfg");
    EXPECT_EQ(d.line, 7u);
  }
}

TEST(Arguments, CompatibilityKeysMapToTheirNewFields) {
  Config c;
  ASSERT_EQ(apply_argument(c, "--bold-is-bright"), Err::None);
  EXPECT_EQ(c.bold_color, (BoldColor{BoldColor::Tag::bright, {}}));

  ASSERT_EQ(apply_argument(c, "--adw-toolbar-style=flat"), Err::None);
  EXPECT_EQ(c.gtk_toolbar_style, GtkToolbarStyle::flat);
  // The style is flat at this point, so reading raised shows that the empty value wrote the field
  // and the call wasn't ignored.
  ASSERT_EQ(apply_argument(c, "--adw-toolbar-style="), Err::None);
  EXPECT_EQ(c.gtk_toolbar_style, GtkToolbarStyle::raised);

  // hidden is not a tab position: it turns the tab bar off through window_show_tab_bar and
  // gtk_tabs_location stays at top. The next call shows that a real position still reaches
  // gtk_tabs_location.
  ASSERT_EQ(apply_argument(c, "--gtk-tabs-location=hidden"), Err::None);
  EXPECT_EQ(c.window_show_tab_bar, WindowShowTabBar::never);
  EXPECT_EQ(c.gtk_tabs_location, GtkTabsLocation::top);
  ASSERT_EQ(apply_argument(c, "--gtk-tabs-location=bottom"), Err::None);
  EXPECT_EQ(c.gtk_tabs_location, GtkTabsLocation::bottom);

  // One old boolean sets two colors crosswise: the cursor takes the cell's foreground, and
  // cursor_text takes the cell's background.
  ASSERT_EQ(apply_argument(c, "--cursor-invert-fg-bg=1"), Err::None);
  EXPECT_EQ(c.cursor_color, (TerminalColor{TerminalColor::Tag::cell_foreground, {}}));
  EXPECT_EQ(c.cursor_text, (TerminalColor{TerminalColor::Tag::cell_background, {}}));

  ASSERT_EQ(apply_argument(c, "--selection-invert-fg-bg"), Err::None);
  EXPECT_EQ(c.selection_foreground, (TerminalColor{TerminalColor::Tag::cell_background, {}}));
  EXPECT_EQ(c.selection_background, (TerminalColor{TerminalColor::Tag::cell_foreground, {}}));

  ASSERT_EQ(apply_argument(c, "--gtk-single-instance=false"), Err::None);
  ASSERT_EQ(apply_argument(c, "--gtk-single-instance=desktop"), Err::None);
  EXPECT_EQ(c.gtk_single_instance, GtkSingleInstance::detect);

  ASSERT_EQ(apply_argument(c, "--macos-dock-drop-behavior=window"), Err::None);
  EXPECT_EQ(c.macos_dock_drop_behavior, MacDockDropBehavior::new_window);

  ASSERT_EQ(apply_argument(c, "--background-blur-radius=12"), Err::None);
  EXPECT_EQ(c.background_blur, (BackgroundBlur{BackgroundBlur::Tag::radius, 12}));
  EXPECT_TRUE(c._diagnostics.empty());
}

// Later equals signs belong to the value: --env=A=b=c gives the key env and the value A=b=c.
// Spaces do too, so the title keeps the one on each end.
TEST(Arguments, ValueKeepsEverythingAfterTheFirstEquals) {
  Config c;
  ASSERT_EQ(apply_argument(c, "--env=A=b=c"), Err::None);
  EXPECT_EQ(format_field(c, "env"), (Lines{"A=b=c"}));
  ASSERT_EQ(apply_argument(c, "--title= spaced "), Err::None);
  EXPECT_EQ(*c.title, " spaced ");
}

// font-size=x fails after font-size=15 succeeded and must leave 15 in place, and cursor-style=bar
// must still be applied after two failures.
TEST(Arguments, FailuresKeepEarlierFieldsAndComeInOrder) {
  Config c;
  for (const char* arg : {"--font-size=15", "--nope", "--font-size=x", "--cursor-style=bar", "--also-nope"})
    ASSERT_EQ(apply_argument(c, arg), Err::None);
  EXPECT_EQ(c.font_size, 15.0f);
  EXPECT_EQ(c.cursor_style, CursorStyle::bar);
  ASSERT_EQ(c._diagnostics.size(), 3u);
  EXPECT_EQ(c._diagnostics.items[0].key, "nope");
  EXPECT_EQ(c._diagnostics.items[1].key, "font-size");
  EXPECT_EQ(c._diagnostics.items[2].key, "also-nope");
}

// The fixed indexes below depend on the sorted order of the table, so adding, removing or renaming
// a default entry can shift them.
TEST(PaletteEntries, Defaults) {
  const auto& d = default_config().command_palette_entry;
  ASSERT_EQ(d.entries.size(), 88u);
  EXPECT_EQ(d.entries[0].title, "Change Tab Title\xe2\x80\xa6");
  EXPECT_EQ(d.entries_c[0].action, "prompt_tab_title");
  EXPECT_EQ(d.entries_c[5].action, "close_tab:other");
  EXPECT_EQ(d.entries_c[5].action_key, "close_tab");
  EXPECT_EQ(d.entries_c[10].action, "write_screen_file:copy,vt");
  EXPECT_EQ(d.entries[10].description,
            "Copy the screen contents as ANSI escape sequences to a temporary file and copy the path to the clipboard.");
  EXPECT_EQ(d.entries_c[19].action, "copy_to_clipboard:vt");
  EXPECT_EQ(d.entries_c[34].action, "decrease_font_size:1");
  EXPECT_EQ(d.entries_c[45].title, "Halvane");
  EXPECT_EQ(d.entries_c[45].action, "text:\\xf0\\x9f\\x8c\\x8a");
  EXPECT_EQ(d.entries_c[47].action, "move_tab:-1");
  EXPECT_EQ(d.entries_c[87].title, "Undo");
  // The strict comparison also rejects two titles that differ only in letter case. The cast to
  // uint8_t matters because tolower on a negative char is undefined, and non-ASCII bytes are
  // negative where char is signed.
  for (size_t i = 1; i < d.entries.size(); i++) {
    std::string a = d.entries[i - 1].title, b = d.entries[i].title;
    for (auto& ch : a) ch = char(tolower(uint8_t(ch)));
    for (auto& ch : b) ch = char(tolower(uint8_t(ch)));
    EXPECT_LT(a, b) << "titles sorted, letter case ignored";
    EXPECT_FALSE(d.entries[i].description.empty());
  }
}

struct EntryCase {
  const char* value;
  Err err;
};

// A comma separates the fields, so a value containing one needs quotes: title:A,B fails because B
// is no field, while title:"A,B" passes. Title and action are both required. new_tab refuses the
// parameter x but accepts an empty one after the colon.
const EntryCase kEntryCases[] = {
    {"title:Split Right Twice,action:new_split:right", Err::None},
    {"action:new_tab", Err::InvalidValue},
    {"title:A", Err::InvalidValue},
    {"title:A,action:new_tab,colour:red", Err::InvalidValue},
    {"title:A,action:new_tab:x", Err::InvalidValue},
    {"title:A,action:no_such_action", Err::InvalidValue},
    {"title:A,action:new_tab:", Err::None},
    {"title:A,action:navigate_search: next", Err::InvalidValue},
    {"title:A,action:navigate_search", Err::InvalidValue},
    {"title:A,action:\"resize_split:0:up,1:10\"", Err::None},
    {"title:A,action:\"resize_split:0:up\"", Err::InvalidValue},
    {"title:A,action:\"write_screen_file:emit:html , action:copy\"", Err::None},
    {"title:A,B,action:new_tab", Err::InvalidValue},
    {"title:\"A,B\",action:new_tab", Err::None},
    {"title:\"A,action:new_tab", Err::UnclosedQuote},
    {"title:A,action:goto_tab:0x10", Err::None},
    {"title:A,action:cursor_key", Err::InvalidValue},
};

TEST(PaletteEntries, EntrySyntax) {
  for (const EntryCase& c : kEntryCases) {
    SCOPED_TRACE(c.value);
    Config config;
    EXPECT_EQ(parse_into_field(config, "command-palette-entry", c.value), c.err);
    // A failed entry must leave the 88 defaults as they are, and a good one makes 89. The next
    // check holds both lists to the same length.
    EXPECT_EQ(config.command_palette_entry.entries.size(), c.err == Err::None ? 89u : 88u);
    EXPECT_EQ(config.command_palette_entry.entries_c.size(), config.command_palette_entry.entries.size());
  }
}

TEST(PaletteEntries, ClearAppendAndRestore) {
  Config c;
  ASSERT_EQ(parse_into_field(c, "command-palette-entry", "title: A ,action: new_tab "), Err::None);
  EXPECT_EQ(c.command_palette_entry.entries.back().title, "A");
  EXPECT_EQ(c.command_palette_entry.entries_c.back().action, "new_tab");
  EXPECT_EQ(c.command_palette_entry.entries_c.back().description, "");
  ASSERT_EQ(parse_into_field(c, "command-palette-entry", "clear"), Err::None);
  // The quotes keep the comma inside the action. Its named parameters come back in the short form
  // by position, action first and then emit: open,vt.
  ASSERT_EQ(parse_into_field(c, "command-palette-entry", "title:B,action:\"write_screen_file:action:open,emit:vt\""),
            Err::None);
  ASSERT_EQ(c.command_palette_entry.entries.size(), 1u);
  EXPECT_EQ(c.command_palette_entry.entries_c[0].action, "write_screen_file:open,vt");
  ASSERT_EQ(parse_into_field(c, "command-palette-entry", ""), Err::None);
  EXPECT_EQ(c.command_palette_entry, default_config().command_palette_entry);
  // Clearing again makes the next step prove by itself that a null value restores the defaults
  // just as an empty one does.
  ASSERT_EQ(parse_into_field(c, "command-palette-entry", "clear"), Err::None);
  ASSERT_EQ(parse_into_field(c, "command-palette-entry", Value()), Err::None);
  EXPECT_EQ(c.command_palette_entry.entries.size(), 88u);
}

}  // namespace
}  // namespace halvane::config
