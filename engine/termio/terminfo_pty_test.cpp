// What the xterm-halvane entry promises a program, through a real pty:
// `reset` (whose rs1 is a full reset) brings back the configured colours,
// every line-drawing character the entry's acsc names is drawn as the
// glyph curses asks for with it, and curses reads the colours as palette
// entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/process_state.h"
#include "termio/testing/pty_session.h"

namespace halvane::termio {
namespace {

using testing::Session;
using testing::SessionOptions;

std::string terminfo_dir() { return (std::filesystem::path(testing::resources_dir()).parent_path() / "terminfo").string(); }

// The screen's rows that begin with `label` and a blank, without the label.
std::string row_of(const std::string& screen, const std::string& label) {
  std::istringstream in(screen);
  for (std::string row; std::getline(in, row);) {
    if (row.starts_with(label + " ")) return row.substr(label.size() + 1);
  }
  return "";
}

// The UTF-8 characters of a text, one string each.
std::vector<std::string> characters(const std::string& text) {
  std::vector<std::string> out;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80 && !out.empty()) out.back() += c;
    else out.emplace_back(1, c);
  }
  return out;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The program asks for the foreground, background, cursor and palette 1
// (OSC 10, 11, 12 and 4 `?`) before, after its own colours and after
// `reset`; the answers after `reset` are the configured colours again.
TEST(TerminfoThroughThePty, ResetBringsBackTheConfiguredColours) {
  SessionOptions o;
  o.cols = 200;
  o.configure = [](config::Config& c) {
    c.foreground = {0xd0, 0xe0, 0xf0};
    c.background = {0x10, 0x20, 0x30};
    c.cursor_color = config::TerminalColor{config::TerminalColor::Tag::color, {0x30, 0xc0, 0x40}};
    c.palette.colors[1] = {0xa0, 0x10, 0x10};
  };
  o.command = testing::direct(
      {"/bin/bash", "-c",
       "ask() { for c in 10 11 12 '4;1'; do printf '\\033]%s;?\\033\\\\' \"$c\" >/dev/tty; IFS= read -r -d '\\' r;"
       " printf '%s ' \"$r\"; done | cat -v; }\n"
       "stty raw -echo; before=$(ask)\n"
       "printf '\\033]11;#ffffff\\a\\033]10;#000000\\a\\033]12;#ff00ff\\a\\033]4;1;#00ff00\\a'; changed=$(ask)\n"
       "reset; stty raw -echo; after=$(ask)\n"
       "printf 'BEFORE %s\\r\\nCHANGED %s\\r\\nAFTER %s\\r\\nEND\\r\\n' \"$before\" \"$changed\" \"$after\"; "
       "exec sleep 600"});
  Session s(o);
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.wait_for_text("\nEND")) << s.screen();
  const std::string screen = s.screen();
  const std::vector<std::string> before = words(row_of(screen, "BEFORE")), changed = words(row_of(screen, "CHANGED")),
                                 after = words(row_of(screen, "AFTER"));
  ASSERT_EQ(before.size(), 4u) << screen;
  EXPECT_EQ(before[0], "^[]10;rgb:d0d0/e0e0/f0f0^[") << screen;
  ASSERT_EQ(changed.size(), 4u) << screen;
  for (size_t i = 0; i < 4; ++i) EXPECT_NE(changed[i], before[i]) << "the program's colour was not taken: " << screen;
  EXPECT_EQ(after, before) << "reset kept the program's colours: " << screen;
}

// The glyph curses means by each character of acsc (ncurses' names), as
// xterm draws it; the lantern has no glyph of its own in the line-drawing
// set, and xterm shows the VT symbol there.
const std::map<char, std::string> kAcsGlyphs = {
    {'+', "→"}, {',', "←"}, {'-', "↑"}, {'.', "↓"}, {'0', "▮"}, {'`', "◆"}, {'a', "▒"}, {'f', "°"},
    {'g', "±"}, {'h', "▒"}, {'i', "␋"}, {'j', "┘"}, {'k', "┐"}, {'l', "┌"}, {'m', "└"}, {'n', "┼"},
    {'o', "⎺"}, {'p', "⎻"}, {'q', "─"}, {'r', "⎼"}, {'s', "⎽"}, {'t', "├"}, {'u', "┤"}, {'v', "┴"},
    {'w', "┬"}, {'x', "│"}, {'y', "≤"}, {'z', "≥"}, {'{', "π"}, {'|', "≠"}, {'}', "£"}, {'~', "·"},
};

// acsc as the compiled entry has it, each pair the character curses names
// and the one it sends in the line-drawing set (smacs); all of them sent so
// through the terminal, each must show as its glyph.
TEST(TerminfoThroughThePty, EveryLineDrawingCharacterOfTheEntryIsDrawnAsItsGlyph) {
  const std::string acsc =
      halvane::testing::command_output("TERMINFO='" + terminfo_dir() + "' tput -T xterm-halvane acsc");
  ASSERT_FALSE(acsc.empty());
  ASSERT_EQ(acsc.size() % 2, 0u) << acsc;
  std::string sent;
  for (size_t i = 0; i < acsc.size(); i += 2) {
    ASSERT_TRUE(kAcsGlyphs.contains(acsc[i])) << "acsc names '" << acsc[i] << "', which curses does not know";
    sent += acsc[i + 1];
  }
  SessionOptions o;
  o.env_pairs = {{"ACS", sent}};
  o.command = testing::direct(
      {"/bin/bash", "-c", "tput smacs; printf '%s' \"$ACS\"; tput rmacs; printf '\\r\\nEND\\r\\n'; exec sleep 600"});
  Session s(o);
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.wait_for_text("\nEND")) << s.screen();
  const std::string screen = s.screen();
  const std::vector<std::string> drawn = characters(screen.substr(0, screen.find('\n')));
  ASSERT_EQ(drawn.size(), sent.size()) << screen;
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(drawn[i], kAcsGlyphs.at(acsc[2 * i])) << "acsc '" << acsc[2 * i] << "' sent as '" << sent[i] << "'";
  }
}

// The entry's colours are palette entries, which curses reads as such: its
// colour 1 is a red, 9 a brighter one (with RGB in the entry it took the
// numbers for RGB values, and both were a near black blue).
TEST(TerminfoThroughThePty, CursesReadsTheColoursAsPaletteEntries) {
  SessionOptions o;
  o.command = testing::direct(
      {"/usr/bin/python3", "-c",
       "import curses\ncurses.initscr(); curses.start_color()\nc = [curses.color_content(i) for i in (1, 9)]\n"
       "curses.endwin(); print('COLOURS', c[0], c[1], 'END')\n"
       "import time; time.sleep(600)\n"});
  Session s(o);
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.wait_for_text(" END")) << s.screen();
  EXPECT_NE(s.screen().find("COLOURS (680, 0, 0) (1000, 0, 0) END"), std::string::npos) << s.screen();
}

}  // namespace
}  // namespace halvane::termio
