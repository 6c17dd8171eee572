// What the xterm-halvane entry promises a program, through a real pty:
// every line-drawing character the entry's acsc names is drawn as the
// glyph curses asks for with it, and curses reads the colours as palette
// entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/testing/process_state.h"
#include "termio/testing/pty_session.h"

namespace halvane::termio {
namespace {

using testing::Session;
using testing::SessionOptions;

std::string terminfo_dir() { return (std::filesystem::path(testing::resources_dir()).parent_path() / "terminfo").string(); }

// The UTF-8 characters of a text, one string each.
std::vector<std::string> characters(const std::string& text) {
  std::vector<std::string> out;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80 && !out.empty()) out.back() += c;
    else out.emplace_back(1, c);
  }
  return out;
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
