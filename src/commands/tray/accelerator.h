#pragma once
// The one place where the accelerator texts of the design ("Alt+Space",
// "CommandOrControl+Shift+D", "CmdOrCtrl+Q") become Linux keys: GTK's syntax
// ("<Alt>space", "<Super><Shift>d"), which gtk_accelerator_parse and the
// shortcut grabs read, the desktop portal's trigger syntax, and the names
// people read.
//
// "Command" is the key of the other desktop that terminals and editors never
// receive. Inside our own windows and menus it is Control, as Linux users
// expect (Ctrl+Q quits). For a global shortcut, which takes its key away from
// every other application on the screen, it is Super: a Linux application
// never expects Super+Shift+D for itself.

#include <optional>
#include <string>
#include <string_view>

namespace kavel {

enum class KeyScope {
  window,  // a key of our own windows and menus
  global,  // a key taken from the whole desktop
};

// Nothing when a modifier or the key is not known.
std::optional<std::string> gtk_accelerator(std::string_view accelerator, KeyScope scope = KeyScope::window);

// The trigger the desktop portal is offered for a global shortcut
// ("LOGO+SHIFT+d"), in the syntax of the XDG shortcuts specification.
std::optional<std::string> portal_trigger(std::string_view accelerator);

// How the page and the messages name a global shortcut ("Super+Shift+D").
std::optional<std::string> global_key_label(std::string_view accelerator);

}  // namespace kavel
