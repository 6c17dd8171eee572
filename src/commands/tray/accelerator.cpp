#include "commands/tray/accelerator.h"

#include <array>
#include <cctype>
#include <utility>

namespace kavel {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::string> modifier(const std::string& name) {
  static const std::array<std::pair<const char*, const char*>, 10> kModifiers = {{
      {"commandorcontrol", "<Control>"}, {"cmdorctrl", "<Control>"}, {"command", "<Control>"},
      {"cmd", "<Control>"}, {"control", "<Control>"}, {"ctrl", "<Control>"},
      {"alt", "<Alt>"}, {"option", "<Alt>"}, {"shift", "<Shift>"}, {"super", "<Super>"},
  }};
  for (const auto& [from, to] : kModifiers)
    if (name == from) return to;
  return std::nullopt;
}

std::optional<std::string> key(const std::string& name) {
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) return name;
  static const std::array<std::pair<const char*, const char*>, 6> kKeys = {{
      {"space", "space"}, {"enter", "Return"}, {"return", "Return"}, {"tab", "Tab"},
      {"escape", "Escape"}, {"esc", "Escape"},
  }};
  for (const auto& [from, to] : kKeys)
    if (name == from) return to;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> gtk_accelerator(std::string_view accelerator) {
  std::string out;
  while (true) {
    size_t plus = accelerator.find('+');
    std::string part = lower(accelerator.substr(0, plus));
    if (plus == std::string_view::npos) {
      auto k = key(part);
      if (!k) return std::nullopt;
      return out + *k;
    }
    auto m = modifier(part);
    if (!m) return std::nullopt;
    out += *m;
    accelerator.remove_prefix(plus + 1);
  }
}

}  // namespace kavel
