#pragma once
// Accelerator texts such as "Alt+Space", "CommandOrControl+Shift+D" and
// "CmdOrCtrl+Q" in GTK's syntax ("<Alt>space", "<Control><Shift>d"), which
// gtk_accelerator_parse and the shortcut grabs read. On Linux "Command" is Control.

#include <optional>
#include <string>
#include <string_view>

namespace kavel {

// Nothing when a modifier or the key is not known.
std::optional<std::string> gtk_accelerator(std::string_view accelerator);

}  // namespace kavel
