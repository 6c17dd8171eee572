// The keyboard's rules as tables through a real surface on a real pty:
// every action a binding chains is performed, whatever the binding's
// flags and wherever it lives, and each kitty keyboard flag a program sets
// changes what its keys send.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/bindings.h"
#include "surface/surface.h"
#include "surface/testing/pty_surface.h"
#include "terminal/terminal.h"
#include "termio/termio.h"

namespace halvane {
namespace {

using config::Key;
using testing::ChildReads;
using testing::PtySurface;

struct Stroke {
  Key key;
  int32_t mods;
  uint32_t base;
  const char* text = nullptr;
};

Stroke ctrl(Key key, char letter) { return {key, HALVANE_MODS_CTRL, uint32_t(letter)}; }

TEST(SurfaceKeyRules, EveryChainedActionIsPerformedInOrder) {
  struct Row {
    const char* name;
    std::vector<std::string> keybinds;
    std::vector<Stroke> keys;
    std::string read;                    // what the child reads
    std::vector<std::string> copied{};   // the text/plain of each clipboard write
  };
  const Row rows[] = {
      {"a binding and two chained",
       {"ctrl+t=text:<A>", "chain=text:<B>", "chain=text:<C>"},
       {ctrl(Key::key_t, 't')},
       "<A><B><C>"},
      {"unconsumed: the key goes after the actions",
       {"unconsumed:ctrl+g=text:<A>", "chain=text:<B>"},
       {ctrl(Key::key_g, 'g')},
       "<A><B>\x07"},
      {"at the end of a sequence",
       {"ctrl+x>ctrl+y=text:<A>", "chain=text:<B>"},
       {ctrl(Key::key_x, 'x'), ctrl(Key::key_y, 'y')},
       "<A><B>"},
      {"in a key table, the last action leaving it",
       {"ctrl+k=activate_key_table:t", "t/ctrl+e=text:<A>", "chain=text:<B>", "chain=deactivate_key_table"},
       {ctrl(Key::key_k, 'k'), ctrl(Key::key_e, 'e'), ctrl(Key::key_e, 'e')},
       "<A><B>\x05"},
      {"on every surface", {"all:ctrl+l=text:<A>", "chain=text:<B>"}, {ctrl(Key::key_l, 'l')}, "<A><B>"},
      {"global", {"global:ctrl+o=text:<A>", "chain=text:<B>"}, {ctrl(Key::key_o, 'o')}, "<A><B>"},
      {"a failing action between two",
       {"ctrl+u=text:<A>", "chain=csi:" + std::string(127, '1'), "chain=text:<C>"},
       {ctrl(Key::key_u, 'u')},
       "<A><C>"},
      {"an action that does nothing first",
       {"ctrl+p=scroll_to_selection", "chain=text:<B>"},
       {ctrl(Key::key_p, 'p')},
       "<B>"},
      {"select, then copy what was selected",
       {"ctrl+b=select_all", "chain=copy_to_clipboard:plain"},
       {ctrl(Key::key_b, 'b')},
       "",
       {"READY", "READY"}},  // copied on select, then by the copy
      // A performable chain lists alternatives: the first that can be done is.
      {"performable: the first that performs",
       {"performable:ctrl+n=copy_to_clipboard", "chain=text:<B>", "chain=text:<C>"},
       {ctrl(Key::key_n, 'n')},
       "<B>"},
  };
  ChildReads child;
  PtySurface s(child.command().c_str());
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("READY"));
  Surface& core = s.core();
  ASSERT_EQ(child.next(s), "");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const std::string& line : row.keybinds)
      ASSERT_EQ(config::parse_cli(core.config.keybind, line), config::Err::None) << line;
    {
      std::lock_guard lock(*core.mutex);
      ASSERT_TRUE(core.selection_control.set(std::nullopt));
    }
    s.writes.clear();
    for (const Stroke& k : row.keys) EXPECT_TRUE(s.press(k.key, k.mods, k.text, k.base));
    EXPECT_EQ(child.next(s), row.read);
    std::vector<std::string> copied;
    for (const auto& write : s.writes) copied.push_back(write.items.empty() ? "" : write.items[0].second);
    EXPECT_EQ(copied, row.copied);
  }
}

// Each flag of the kitty keyboard protocol, pushed by the program, shown by
// a key whose bytes it changes: 1 disambiguates Escape, 2 reports the
// release, 4 the shifted key beside the base one, 8 every key as an escape
// code, 16 the text beside it. Without a flag the keys send "\x1b", "a",
// "\x1bA" and "a".
TEST(SurfaceKeyRules, EachKittyKeyboardFlagChangesWhatTheKeysSend) {
  struct Row {
    int flags;
    Stroke key;
    std::string sent;
  };
  const Row rows[] = {
      {1, {Key::escape, 0, 0}, "\x1b[27u"},
      {2, {Key::key_a, 0, 'a', "a"}, "a\x1b[97;1:3u"},
      {5, {Key::key_a, HALVANE_MODS_ALT | HALVANE_MODS_SHIFT, 'a', "A"}, "\x1b[97:65;4u"},
      {8, {Key::key_a, 0, 'a', "a"}, "\x1b[97u"},
      {24, {Key::key_a, 0, 'a', "a"}, "\x1b[97;;97u"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("flags " + std::to_string(row.flags));
    ChildReads child;
    // Pushed before READY shows, so in force once it has.
    PtySurface s(child.command("printf '\\033[>" + std::to_string(row.flags) + "u'; ").c_str());
    ASSERT_TRUE(s.surface);
    ASSERT_TRUE(s.screen_contains("READY"));
    s.press(row.key.key, row.key.mods, row.key.text, row.key.base);
    // The mark after the key is typed text, which no flag changes.
    EXPECT_EQ(child.next(s), row.sent);
  }
}

}  // namespace
}  // namespace halvane
