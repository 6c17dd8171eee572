/*
 * Runs a table of shortcut strings through four converters: the GTK accelerator for a window, the
 * one for the whole desktop, the portal trigger and the label shown to the user. CommandOrControl
 * and CmdOrCtrl become Control in the window column and Super in the other three, where the portal
 * form writes it LOGO. A string that one converter refuses is refused by all four.
 */
#include "commands/tray/accelerator.h"

#include <gtest/gtest.h>

namespace kavel {
namespace {

TEST(Accelerator, CommandIsControlInOurWindowsAndSuperForTheWholeDesktop) {
  struct Case {
    const char* from;
    // An empty optional means the string is refused. Enter gives the key name Return in the first
    // three columns, while the label keeps Enter.
    std::optional<std::string> window, global, trigger, label;
  } cases[] = {
      {"Alt+Space", "<Alt>space", "<Alt>space", "ALT+space", "Alt+Space"},
      {"CommandOrControl+Shift+D", "<Control><Shift>d", "<Super><Shift>d", "LOGO+SHIFT+d", "Super+Shift+D"},
      {"CmdOrCtrl+Q", "<Control>q", "<Super>q", "LOGO+q", "Super+Q"},
      // Said outright, Control stays Control everywhere.
      {"Ctrl+Shift+D", "<Control><Shift>d", "<Control><Shift>d", "CTRL+SHIFT+d", "Ctrl+Shift+D"},
      {"Super+Enter", "<Super>Return", "<Super>Return", "LOGO+Return", "Super+Enter"},
      {"Q", "q", "q", "q", "Q"},
      // Digits are keys as letters are.
      {"Alt+1", "<Alt>1", "<Alt>1", "ALT+1", "Alt+1"},
      {"CmdOrCtrl+Shift+0", "<Control><Shift>0", "<Super><Shift>0", "LOGO+SHIFT+0", "Super+Shift+0"},
      {"Hyper+Q", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"Alt+", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      // A modifier is never the key: a press of it alone is no shortcut.
      {"Shift", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"Alt+Shift", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"CommandOrControl", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"Ctrl+Super", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      // Nor is a digit a modifier.
      {"1+Q", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Called without a scope, gtk_accelerator answers for a window.
    EXPECT_EQ(gtk_accelerator(c.from), c.window) << c.from;
    EXPECT_EQ(gtk_accelerator(c.from, KeyScope::global), c.global) << c.from;
    EXPECT_EQ(portal_trigger(c.from), c.trigger) << c.from;
    EXPECT_EQ(global_key_label(c.from), c.label) << c.from;
  }
}

}  // namespace
}  // namespace kavel
