// The record against the key table: every key with its storage type and
// default, and the round trip of values through their text form.
#include "config/config.h"

#include <gtest/gtest.h>

#include <optional>

namespace halvane::config {
namespace {

// Pins down the configuration record from outside: the order, type name and default of its keys,
// and what happens to values as they go into and out of text. Some tests compare key_table and
// default_config with literal expectations, and check defaults that are awkward to write as lines
// by looking at the fields. Others feed key and value pairs through parse_into_field, write them
// back with format_field and compare whole Config records. The tests share two constant tables and
// modify only local Config objects. Adding, moving or retyping a key means editing the table here
// as well.
struct GoldenRow {
  // Counted from 1 and written out by hand, so a row inserted without renumbering the ones after
  // it fails the test even if its key is in the right place.
  int number;
  const char* key;
  // Has to match the key table's wording exactly, qualifiers included. For example, fullscreen is
  // "enumeration (32-bit)" and cursor-style plain "enumeration", in line with the sizes of 4 and 1
  // bytes asserted further down.
  const char* type;
  // An empty list and nullopt mean different things. Lines{} demands that format_field writes no
  // line at all, while nullopt skips the comparison. The rows with nullopt are
  // selection-word-chars, palette, link, keybind and command-palette-entry, whose fields
  // DefaultsCheckedApart examines directly.
  std::optional<Lines> defaults;  // the default written as value lines; nullopt: checked apart
};

// The key table: number, key, storage type, default.
const GoldenRow kGolden[] = {
    {1, "language", "optional text", Lines{}},
    {2, "font-family", "config.Config.RepeatableString", Lines{}},
    {3, "font-family-bold", "config.Config.RepeatableString", Lines{}},
    {4, "font-family-italic", "config.Config.RepeatableString", Lines{}},
    {5, "font-family-bold-italic", "config.Config.RepeatableString", Lines{}},
    {6, "font-style", "config.Config.FontStyle", Lines{"default"}},
    {7, "font-style-bold", "config.Config.FontStyle", Lines{"default"}},
    {8, "font-style-italic", "config.Config.FontStyle", Lines{"default"}},
    {9, "font-style-bold-italic", "config.Config.FontStyle", Lines{"default"}},
    {10, "font-synthetic-style", "packed flags", Lines{"bold,italic,bold-italic"}},
    {11, "font-feature", "config.Config.RepeatableString", Lines{}},
    {12, "font-size", "32-bit float", Lines{"13"}},
    {13, "font-variation", "config.Config.RepeatableFontVariation", Lines{}},
    {14, "font-variation-bold", "config.Config.RepeatableFontVariation", Lines{}},
    {15, "font-variation-italic", "config.Config.RepeatableFontVariation", Lines{}},
    {16, "font-variation-bold-italic", "config.Config.RepeatableFontVariation", Lines{}},
    {17, "font-codepoint-map", "config.Config.RepeatableCodepointMap", Lines{}},
    {18, "clipboard-codepoint-map", "config.Config.RepeatableClipboardCodepointMap", Lines{}},
    {19, "font-thicken", "bool", Lines{"false"}},
    {20, "font-thicken-strength", "unsigned 8-bit", Lines{"255"}},
    {21, "font-shaping-break", "packed flags", Lines{"cursor"}},
    {22, "alpha-blending", "enumeration", Lines{"native"}},
    {23, "adjust-cell-width", "optional font.Metrics.Modifier", Lines{}},
    {24, "adjust-cell-height", "optional font.Metrics.Modifier", Lines{}},
    {25, "adjust-font-baseline", "optional font.Metrics.Modifier", Lines{}},
    {26, "adjust-underline-position", "optional font.Metrics.Modifier", Lines{}},
    {27, "adjust-underline-thickness", "optional font.Metrics.Modifier", Lines{}},
    {28, "adjust-strikethrough-position", "optional font.Metrics.Modifier", Lines{}},
    {29, "adjust-strikethrough-thickness", "optional font.Metrics.Modifier", Lines{}},
    {30, "adjust-overline-position", "optional font.Metrics.Modifier", Lines{}},
    {31, "adjust-overline-thickness", "optional font.Metrics.Modifier", Lines{}},
    {32, "adjust-cursor-thickness", "optional font.Metrics.Modifier", Lines{}},
    {33, "adjust-cursor-height", "optional font.Metrics.Modifier", Lines{}},
    {34, "adjust-box-thickness", "optional font.Metrics.Modifier", Lines{}},
    {35, "adjust-icon-height", "optional font.Metrics.Modifier", Lines{}},
    {36, "grapheme-width-method", "enumeration", Lines{"unicode"}},
    {37, "freetype-load-flags", "packed flags", Lines{"hinting,no-force-autohint,no-monochrome,autohint,light"}},
    {38, "theme", "optional config.Config.Theme", Lines{}},
    {39, "background", "config.Config.Color", Lines{"#282c34"}},
    {40, "foreground", "config.Config.Color", Lines{"#ffffff"}},
    {41, "background-image", "optional config.path.Path", Lines{}},
    {42, "background-image-opacity", "32-bit float", Lines{"1"}},
    {43, "background-image-position", "enumeration", Lines{"center"}},
    {44, "background-image-fit", "enumeration", Lines{"contain"}},
    {45, "background-image-repeat", "bool", Lines{"false"}},
    {46, "selection-foreground", "optional config.Config.TerminalColor", Lines{}},
    {47, "selection-background", "optional config.Config.TerminalColor", Lines{}},
    {48, "selection-clear-on-typing", "bool", Lines{"true"}},
    {49, "selection-clear-on-copy", "bool", Lines{"false"}},
    {50, "selection-word-chars", "config.Config.SelectionWordChars", std::nullopt},
    {51, "minimum-contrast", "64-bit float", Lines{"1"}},
    {52, "palette", "config.Config.Palette", std::nullopt},
    {53, "palette-generate", "bool", Lines{"false"}},
    {54, "palette-harmonious", "bool", Lines{"false"}},
    {55, "cursor-color", "optional config.Config.TerminalColor", Lines{}},
    {56, "cursor-opacity", "64-bit float", Lines{"1"}},
    {57, "cursor-style", "enumeration", Lines{"block"}},
    {58, "cursor-style-blink", "optional bool", Lines{}},
    {59, "cursor-text", "optional config.Config.TerminalColor", Lines{}},
    {60, "cursor-click-to-move", "bool", Lines{"true"}},
    {61, "mouse-hide-while-typing", "bool", Lines{"false"}},
    {62, "scroll-to-bottom", "packed flags", Lines{"keystroke,no-output"}},
    {63, "mouse-shift-capture", "enumeration", Lines{"false"}},
    {64, "mouse-reporting", "bool", Lines{"true"}},
    {65, "mouse-scroll-multiplier", "config.Config.MouseScrollMultiplier", Lines{"precision:1,discrete:3"}},
    {66, "background-opacity", "64-bit float", Lines{"1"}},
    {67, "background-opacity-cells", "bool", Lines{"false"}},
    {68, "background-blur", "config.Config.BackgroundBlur", Lines{"false"}},
    {69, "unfocused-split-opacity", "64-bit float", Lines{"0.7"}},
    {70, "unfocused-split-fill", "optional config.Config.Color", Lines{}},
    {71, "split-divider-color", "optional config.Config.Color", Lines{}},
    {72, "split-preserve-zoom", "packed flags", Lines{"no-navigation"}},
    {73, "search-foreground", "config.Config.TerminalColor", Lines{"#000000"}},
    {74, "search-background", "config.Config.TerminalColor", Lines{"#ffe082"}},
    {75, "search-selected-foreground", "config.Config.TerminalColor", Lines{"#000000"}},
    {76, "search-selected-background", "config.Config.TerminalColor", Lines{"#f2a57e"}},
    {77, "command", "optional config.command.Command", Lines{}},
    {78, "initial-command", "optional config.command.Command", Lines{}},
    {79, "notify-on-command-finish", "enumeration", Lines{"never"}},
    {80, "notify-on-command-finish-action", "packed flags", Lines{"bell,no-notify"}},
    {81, "notify-on-command-finish-after", "config.Config.Duration", Lines{"5s"}},
    {82, "env", "config.RepeatableStringMap", Lines{}},
    {83, "input", "config.io.RepeatableReadableIO", Lines{}},
    {84, "wait-after-command", "bool", Lines{"false"}},
    {85, "abnormal-command-exit-runtime", "unsigned 32-bit", Lines{"250"}},
    {86, "scrollback-limit", "unsigned 64-bit", Lines{"10000000"}},
    {87, "scrollbar", "enumeration", Lines{"system"}},
    {88, "link", "config.Config.RepeatableLink", std::nullopt},
    {89, "link-url", "bool", Lines{"true"}},
    {90, "link-previews", "enumeration", Lines{"true"}},
    {91, "maximize", "bool", Lines{"false"}},
    {92, "fullscreen", "enumeration (32-bit)", Lines{"false"}},
    {93, "title", "optional text", Lines{}},
    {94, "class", "optional text", Lines{}},
    {95, "x11-instance-name", "optional text", Lines{}},
    {96, "working-directory", "optional config.Config.WorkingDirectory", Lines{}},
    {97, "keybind", "config.Config.Keybinds", std::nullopt},
    {98, "key-remap", "input.key_mods.RemapSet", Lines{}},
    {99, "window-padding-x", "config.Config.WindowPadding", Lines{"2,2"}},
    {100, "window-padding-y", "config.Config.WindowPadding", Lines{"2,2"}},
    {101, "window-padding-balance", "enumeration", Lines{"false"}},
    {102, "window-padding-color", "enumeration", Lines{"background"}},
    {103, "window-vsync", "bool", Lines{"true"}},
    {104, "window-inherit-working-directory", "bool", Lines{"true"}},
    {105, "tab-inherit-working-directory", "bool", Lines{"true"}},
    {106, "split-inherit-working-directory", "bool", Lines{"true"}},
    {107, "window-inherit-font-size", "bool", Lines{"true"}},
    {108, "window-decoration", "config.Config.WindowDecoration", Lines{"auto"}},
    {109, "window-title-font-family", "optional text", Lines{}},
    {110, "window-subtitle", "enumeration", Lines{"false"}},
    {111, "window-theme", "enumeration", Lines{"auto"}},
    {112, "window-colorspace", "enumeration", Lines{"srgb"}},
    {113, "window-height", "unsigned 32-bit", Lines{"0"}},
    {114, "window-width", "unsigned 32-bit", Lines{"0"}},
    {115, "window-position-x", "optional signed 16-bit", Lines{}},
    {116, "window-position-y", "optional signed 16-bit", Lines{}},
    {117, "window-save-state", "enumeration", Lines{"default"}},
    {118, "window-step-resize", "bool", Lines{"false"}},
    {119, "window-new-tab-position", "enumeration", Lines{"current"}},
    {120, "window-show-tab-bar", "enumeration", Lines{"auto"}},
    {121, "window-titlebar-background", "optional config.Config.Color", Lines{}},
    {122, "window-titlebar-foreground", "optional config.Config.Color", Lines{}},
    {123, "resize-overlay", "enumeration", Lines{"after-first"}},
    {124, "resize-overlay-position", "enumeration", Lines{"center"}},
    {125, "resize-overlay-duration", "config.Config.Duration", Lines{"750ms"}},
    {126, "focus-follows-mouse", "bool", Lines{"false"}},
    {127, "clipboard-read", "enumeration", Lines{"ask"}},
    {128, "clipboard-write", "enumeration", Lines{"allow"}},
    {129, "clipboard-trim-trailing-spaces", "bool", Lines{"true"}},
    {130, "clipboard-paste-protection", "bool", Lines{"true"}},
    {131, "clipboard-paste-bracketed-safe", "bool", Lines{"true"}},
    {132, "title-report", "bool", Lines{"false"}},
    {133, "image-storage-limit", "unsigned 32-bit", Lines{"320000000"}},
    {134, "copy-on-select", "enumeration", Lines{"true"}},
    {135, "right-click-action", "enumeration", Lines{"context-menu"}},
    {136, "middle-click-action", "enumeration", Lines{"primary-paste"}},
    {137, "click-repeat-interval", "unsigned 32-bit", Lines{"0"}},
    {138, "config-file", "config.path.RepeatablePath", Lines{}},
    {139, "config-default-files", "bool", Lines{"true"}},
    {140, "confirm-close-surface", "enumeration (32-bit)", Lines{"true"}},
    {141, "quit-after-last-window-closed", "bool", Lines{"false"}},
    {142, "quit-after-last-window-closed-delay", "optional config.Config.Duration", Lines{}},
    {143, "initial-window", "bool", Lines{"true"}},
    {144, "undo-timeout", "config.Config.Duration", Lines{"5s"}},
    {145, "quick-terminal-position", "enumeration", Lines{"top"}},
    {146, "quick-terminal-size", "config.Config.QuickTerminalSize", Lines{}},
    {147, "gtk-quick-terminal-layer", "enumeration", Lines{"top"}},
    {148, "gtk-quick-terminal-namespace", "text", Lines{"halvane-quick-terminal"}},
    {149, "quick-terminal-screen", "enumeration", Lines{"main"}},
    {150, "quick-terminal-animation-duration", "64-bit float", Lines{"0.2"}},
    {151, "quick-terminal-autohide", "bool", Lines{"true"}},
    {152, "quick-terminal-space-behavior", "enumeration", Lines{"move"}},
    {153, "quick-terminal-keyboard-interactivity", "enumeration", Lines{"on-demand"}},
    {154, "shell-integration", "enumeration", Lines{"detect"}},
    {155, "shell-integration-features", "packed flags", Lines{"cursor,no-sudo,title,no-ssh-env,no-ssh-terminfo,path"}},
    {156, "command-palette-entry", "config.Config.RepeatableCommand", std::nullopt},
    {157, "osc-color-report-format", "enumeration", Lines{"16-bit"}},
    {158, "vt-kam-allowed", "bool", Lines{"false"}},
    {159, "custom-shader", "config.path.RepeatablePath", Lines{}},
    {160, "custom-shader-animation", "enumeration (32-bit)", Lines{"true"}},
    {161, "bell-features", "packed flags", Lines{"no-system,no-audio,attention,title,no-border"}},
    {162, "bell-audio-path", "optional config.path.Path", Lines{}},
    {163, "bell-audio-volume", "64-bit float", Lines{"0.5"}},
    {164, "app-notifications", "packed flags", Lines{"clipboard-copy,config-reload"}},
    {165, "macos-non-native-fullscreen", "enumeration (32-bit)", Lines{"false"}},
    {166, "macos-window-buttons", "enumeration", Lines{"visible"}},
    {167, "macos-titlebar-style", "enumeration", Lines{"transparent"}},
    {168, "macos-titlebar-proxy-icon", "enumeration", Lines{"visible"}},
    {169, "macos-dock-drop-behavior", "enumeration", Lines{"new-tab"}},
    {170, "macos-option-as-alt", "optional enumeration (32-bit)", Lines{}},
    {171, "macos-window-shadow", "bool", Lines{"true"}},
    {172, "macos-hidden", "enumeration", Lines{"never"}},
    {173, "macos-auto-secure-input", "bool", Lines{"true"}},
    {174, "macos-secure-input-indication", "bool", Lines{"true"}},
    {175, "macos-applescript", "bool", Lines{"true"}},
    {176, "macos-icon", "enumeration", Lines{"official"}},
    {177, "macos-custom-icon", "optional text", Lines{}},
    {178, "macos-icon-frame", "enumeration", Lines{"aluminum"}},
    {179, "macos-icon-mark-color", "optional config.Config.Color", Lines{}},
    {180, "macos-icon-screen-color", "optional config.Config.ColorList", Lines{}},
    {181, "macos-shortcuts", "enumeration", Lines{"ask"}},
    {182, "linux-cgroup", "enumeration", Lines{"never"}},
    {183, "linux-cgroup-memory-limit", "optional unsigned 64-bit", Lines{}},
    {184, "linux-cgroup-processes-limit", "optional unsigned 64-bit", Lines{}},
    {185, "linux-cgroup-hard-fail", "bool", Lines{"false"}},
    {186, "gtk-opengl-debug", "bool", Lines{"false"}},
    {187, "gtk-single-instance", "enumeration", Lines{"detect"}},
    {188, "gtk-titlebar", "bool", Lines{"true"}},
    {189, "gtk-tabs-location", "enumeration", Lines{"top"}},
    {190, "gtk-titlebar-hide-when-maximized", "bool", Lines{"false"}},
    {191, "gtk-toolbar-style", "enumeration", Lines{"raised"}},
    {192, "gtk-titlebar-style", "enumeration (32-bit)", Lines{"native"}},
    {193, "gtk-wide-tabs", "bool", Lines{"true"}},
    {194, "gtk-custom-css", "config.path.RepeatablePath", Lines{}},
    {195, "desktop-notifications", "bool", Lines{"true"}},
    {196, "progress-style", "bool", Lines{"true"}},
    {197, "bold-color", "optional config.Config.BoldColor", Lines{}},
    {198, "faint-opacity", "64-bit float", Lines{"0.5"}},
    {199, "term", "text", Lines{"xterm-halvane"}},
    {200, "enquiry-response", "text", Lines{""}},
    {201, "async-backend", "enumeration", Lines{"auto"}},
    {202, "auto-update", "optional enumeration", Lines{}},
    {203, "auto-update-channel", "optional enumeration", Lines{}},
};

// Walks the key table and the literal rows in step, by index rather than by looking up names, so
// swapping two keys fails even when both are still present.
TEST(KeyTable, AllKeysInDeclaredOrderWithTypeAndDefault) {
  auto table = key_table();
  // This must stop the test on a mismatch, because the loop runs to table.size() and indexes
  // kGolden with the same i. With a longer key table it would read past the last row.
  ASSERT_EQ(table.size(), std::size(kGolden));
  const Config& defaults = default_config();
  for (size_t i = 0; i < table.size(); i++) {
    const GoldenRow& row = kGolden[i];
    // The expectations below compare plain values, so this adds the key to each failure message
    // and shows which of the 203 rows is wrong.
    SCOPED_TRACE(row.key);
    // Checks the literal table rather than the code under test: the row at index 0 must say 1 and
    // the row at index 202 must say 203.
    EXPECT_EQ(row.number, int(i + 1));
    EXPECT_EQ(table[i].key, row.key);
    EXPECT_EQ(table[i].type, row.type);
    if (row.defaults) {
      // Compares the whole list of lines, so both the count and the order matter. A flag set is
      // one line naming each flag in turn, with "no-" before those that are off, as in
      // "keystroke,no-output".
      EXPECT_EQ(format_field(defaults, row.key), *row.defaults);
    }
  }
}

// Covers the rows whose default is nullopt in the table, then checks the stored form of some
// defaults that the table only sees as text, such as flag bits and nanoseconds.
TEST(KeyTable, DefaultsCheckedApart) {
  const Config& c = default_config();
  // Selection word characters: 20 codepoints, U+0000 first.
  std::vector<uint32_t> chars{0, ' ', '\t', '\'', '"', 0x2502, '`', '|', ':', ';',
                              ',', '(', ')', '[', ']', '{', '}', '<', '>', '$'};
  // Vector equality makes the order part of the expectation, so moving a character fails the test
  // just as removing one does.
  EXPECT_EQ(c.selection_word_chars.codepoints, chars);
  // Palette: base 16, cube, grey ramp, nothing marked.
  EXPECT_EQ(color_hex(c.palette.colors[0]), "#1d1f21");
  // Entries 0 to 15 are the base colours, and checking the first and last of them catches a block
  // that was shifted or cut short.
  EXPECT_EQ(color_hex(c.palette.colors[15]), "#eaeaea");
  // The colour cube starts at 16, with red, green and blue all at level 0.
  EXPECT_EQ(color_hex(c.palette.colors[16]), "#000000");
  // Cube entries sit at 16 + 36 * red + 6 * green + blue, with levels from 0 to 5. Levels 1, 2 and
  // 3 give index 67, and the expected colour shows them as 5f, 87 and af. Three different levels
  // are used so that swapped channels would show.
  EXPECT_EQ(color_hex(c.palette.colors[16 + 36 * 1 + 6 * 2 + 3]), "#5f87af");
  // The last cube entry has all three levels at 5: 16 + 180 + 30 + 5 = 231.
  EXPECT_EQ(color_hex(c.palette.colors[231]), "#ffffff");
  // The grey ramp takes the remaining 24 entries, 232 to 255. Its ends are 0x08 and 0xee, that is
  // 8 and 238, which fits 23 even steps of 10.
  EXPECT_EQ(color_hex(c.palette.colors[232]), "#080808");
  EXPECT_EQ(color_hex(c.palette.colors[255]), "#eeeeee");
  // The default colours must not count as set, so that an entry given by a palette line can be
  // told apart from one that was merely filled in.
  for (size_t i = 0; i < 256; i++) EXPECT_FALSE(c.palette.is_set(i));
  // The one built-in link: action 0, highlight tag 3 with super.
  ASSERT_EQ(c.link.links.size(), 1u);
  // The length and the opening stand in for the full pattern, so an edit that changes its length
  // has to update 717 as well.
  EXPECT_EQ(c.link.links[0].regex.size(), 717u);
  EXPECT_TRUE(c.link.links[0].regex.starts_with("(?:https?://|mailto:"));
  EXPECT_EQ(c.link.links[0].action, 0);
  EXPECT_EQ(c.link.links[0].highlight_tag, 3);
  EXPECT_EQ(c.link.links[0].highlight_mods.bits, 1u << 1);  // Linux: Ctrl+click opens links
  // The default bindings (93 rows, four of them chained on Linux), no key tables.
  EXPECT_EQ(c.keybind.set.bindings().size(), 89u);
  EXPECT_TRUE(c.keybind.tables.empty());
  // The 88 palette entries, kept twice.
  EXPECT_EQ(c.command_palette_entry.entries.size(), 88u);
  // Both lists have to stay the same length, so a change to the default entries has to reach each
  // of them.
  EXPECT_EQ(c.command_palette_entry.entries_c.size(), 88u);
  // Counts the characters of "xterm-halvane", 5 + 1 + 7. The next line does the same for
  // "halvane-quick-terminal", 7 + 1 + 5 + 1 + 8, so neither length includes a terminator.
  EXPECT_EQ(c.term.size(), 13u);
  EXPECT_EQ(c.gtk_quick_terminal_namespace.size(), 22u);
  // The default of 5s is held in nanoseconds. The number is above the 32-bit limit of about 4.29
  // billion, so the field needs a wider type.
  EXPECT_EQ(c.notify_on_command_finish_after.ns, 5000000000u);
  // The table writes this default as bold,italic,bold-italic, all on, so bits 0, 1 and 2 give 1 +
  // 2 + 4 = 7.
  EXPECT_EQ(c.font_synthetic_style.bits, 0x07);
  // Flags take bits in the order in which they are written, starting at bit 0. Here hinting,
  // autohint and light are on at bits 0, 3 and 4, which gives 1 + 8 + 16 = 0x19. Reordering the
  // names would change the stored value.
  EXPECT_EQ(c.freetype_load_flags.bits, 0x19);
  // With cursor, title and path on at bits 0, 2 and 5, the value is 1 + 4 + 32 = 0x25.
  EXPECT_EQ(c.shell_integration_features.bits, 0x25);
  // With attention and title on at bits 2 and 3, the value is 4 + 8 = 0x0C.
  EXPECT_EQ(c.bell_features.bits, 0x0C);
  // This member and the diagnostics have no row in the key table, so the walk over the keys does
  // not reach them. A default record must carry neither a changed state nor any reported problem.
  EXPECT_EQ(c._conditional_state, ConditionalState{});
  EXPECT_TRUE(c._diagnostics.empty());
}

// Fixes both the width and the numbering of these enumerations. The widths are checked while
// compiling, so a changed storage type stops the build instead of failing a run. The numbers are
// checked by parsing a name and reading the stored value, which catches an enumerator inserted or
// moved ahead of it.
TEST(KeyTable, ThirtyTwoBitEnumerationsKeepTheirIndices) {
  static_assert(sizeof(Fullscreen) == 4 && sizeof(WindowDecoration) == 4 && sizeof(ConfirmCloseSurface) == 4);
  static_assert(sizeof(CustomShaderAnimation) == 4 && sizeof(NonNativeFullscreen) == 4);
  static_assert(sizeof(OptionAsAlt) == 4 && sizeof(GtkTitlebarStyle) == 4 && sizeof(CursorStyle) == 1);
  Config c;
  ASSERT_EQ(parse_into_field(c, "fullscreen", "non-native-padded-notch"), Err::None);
  EXPECT_EQ(uint32_t(c.fullscreen), 4u);
  // This has to be an ASSERT: the field is an optional that starts without a value, and the next
  // line dereferences it. Going on after a failed parse would read an empty optional.
  ASSERT_EQ(parse_into_field(c, "macos-option-as-alt", "right"), Err::None);
  EXPECT_EQ(uint32_t(*c.macos_option_as_alt), 3u);
}

// Sets many keys away from their defaults.
const char* const kNonDefault[][2] = {
    {"language", "de"}, {"font-family", "Mono A"}, {"font-family", "Mono B"}, {"font-style", "Heavy"},
    {"font-style-bold", "false"}, {"font-synthetic-style", "no-bold"}, {"font-size", "14.5"},
    {"font-variation", "wght=600"}, {"font-codepoint-map", "U+E000-U+E0FF,U+F000=Icons"},
    {"clipboard-codepoint-map", "U+2500=+"}, {"clipboard-codepoint-map", "U+00A0=U+0020"},
    {"font-thicken", "true"}, {"font-thicken-strength", "7"}, {"alpha-blending", "linear-corrected"},
    {"adjust-cell-height", "50%"}, {"adjust-cell-width", "-2"}, {"freetype-load-flags", "monochrome"},
    {"theme", "light:Day,dark:Night"}, {"background", "#010203"}, {"background-image", "?~/bg.png"},
    {"selection-foreground", "cell-background"}, {"selection-word-chars", " \\t;\\u{2502}é"},
    {"minimum-contrast", "1.5"}, {"palette", "4=#1f6feb"}, {"cursor-style-blink", "false"},
    {"cursor-color", "#aabbcc"}, {"mouse-scroll-multiplier", "precision:0.5,discrete:4"},
    {"background-blur", "20"}, {"unfocused-split-fill", "red"}, {"command", "direct:/bin/ls -la"},
    {"initial-command", "shell:vim -p"}, {"notify-on-command-finish-after", "1h 30m"},
    {"env", "LANG=C"}, {"env", "EMPTY=x"}, {"input", "raw:echo hi\\n"}, {"input", "path:/tmp/x"},
    {"scrollback-limit", "0x20"}, {"link", ""}, {"working-directory", "/srv/work"},
    {"window-padding-x", "4, 12"}, {"window-decoration", "none"}, {"window-position-x", "-32768"},
    {"quick-terminal-size", "40%,300px"}, {"gtk-quick-terminal-namespace", "ns"},
    {"quit-after-last-window-closed-delay", "1s"}, {"config-file", "?extra"}, {"config-file", "\"?odd\""},
    {"command-palette-entry", "title:Split Right Twice,action:new_split:right"},
    {"command-palette-entry", "title:\"A, B\",action:\"write_screen_file:action:copy,emit:html\",description:d"},
    {"macos-option-as-alt", "left"}, {"macos-icon-screen-color", "red,#00ff00"},
    {"linux-cgroup-memory-limit", "1_000"}, {"bold-color", "bright"}, {"term", "xterm-256color"},
    {"enquiry-response", "\"quoted\""}, {"auto-update", "check"}, {"shell-integration-features", "no-cursor,sudo"},
};

// Formats a record key by key, parses the lines into a fresh record and expects the two to be
// equal. It runs once for the defaults and once for a record with many keys changed, because a
// formatter that ignored its input would pass with the defaults alone.
TEST(KeyTable, FormattedValuesParseBackToAnEqualRecord) {
  Config changed;
  // The pairs are applied from first to last, and a key may appear more than once. The two
  // font-family pairs build a list of two names, so their order is part of the result.
  for (const auto& [key, value] : kNonDefault) ASSERT_EQ(parse_into_field(changed, key, value), Err::None) << key;
  // Makes sure that the pairs had an effect. Otherwise the second pass below would only repeat the
  // first one.
  ASSERT_NE(changed, default_config());

  // Pointers let the loop go over both records without copying them, so the formatter reads the
  // original objects.
  for (const Config* source : std::vector<const Config*>{&default_config(), &changed}) {
    // Declared inside the loop so that nothing parsed for the first source is left over for the
    // second.
    Config rebuilt;
    for (const auto& info : key_table()) {
      SCOPED_TRACE(info.key);
      // Copying makes this field equal by construction, so link takes no part in the round trip.
      // The copy is still needed for the final comparison, as the default source has one link and
      // the changed one has none.
      if (info.key == "link") {
        rebuilt.link = source->link;  // no line can bring the built-in link back
        continue;
      }
      // Each key is first put back to its starting point, since lines for a repeatable key add to
      // what is there. For an unset optional, such as cursor-color in the default record,
      // format_field writes nothing, so this empty value is the only input and has to leave the
      // key unset.
      ASSERT_EQ(parse_into_field(rebuilt, info.key, ""), Err::None);
      // The lines are parsed in the order in which they were written, because list entries are
      // appended one by one. The streamed line shows which text was refused.
      for (const auto& line : format_field(*source, info.key))
        ASSERT_EQ(parse_into_field(rebuilt, info.key, line), Err::None) << line;
    }
    // Compares the complete records after all keys are in, so a key whose parsing disturbs another
    // field is caught too.
    EXPECT_EQ(rebuilt, *source);
  }
}

// Starts from a record with many keys changed, gives an empty value to each key in the table and
// expects the defaults back. Starting from a default record would prove little, since a parser
// that ignored the empty value would pass.
TEST(KeyTable, EmptyValueRestoresEveryDefault) {
  Config c;
  for (const auto& [key, value] : kNonDefault) ASSERT_EQ(parse_into_field(c, key, value), Err::None) << key;
  // Goes over the whole key table, not just the changed keys, so each key has to accept an empty
  // value without an error. A newly added key is covered without editing this test.
  for (const auto& info : key_table()) ASSERT_EQ(parse_into_field(c, info.key, ""), Err::None);
  Config expected;
  expected.link.links.clear();  // an empty `link` leaves no entry behind
  EXPECT_EQ(c, expected);
}

// A copied record must own its lists. Appending through the copy and then counting both sides
// shows whether any storage is shared.
TEST(KeyTable, CopiesAreDeep) {
  Config a;
  ASSERT_EQ(parse_into_field(a, "font-family", "One"), Err::None);
  Config b = a;
  ASSERT_EQ(parse_into_field(b, "font-family", "Two"), Err::None);
  // The copy was made when the list held one name, and the second name went only into b. With
  // shared storage, this count would be 2 as well.
  EXPECT_EQ(a.font_family.list.size(), 1u);
  EXPECT_EQ(b.font_family.list.size(), 2u);
}

}  // namespace
}  // namespace halvane::config
