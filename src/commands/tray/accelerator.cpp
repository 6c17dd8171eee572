/*
 * Translates accelerator texts such as "CommandOrControl+Shift+D" into GTK syntax, portal triggers
 * and readable labels. The three public functions share one path: parse splits the text into
 * modifiers and a final key, and joined writes them out with the names and separators of the
 * target. An unknown part makes the whole result empty.
 */
#include "commands/tray/accelerator.h"

#include <array>
#include <cctype>
#include <vector>

namespace kavel {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The values index the name arrays passed to joined, so the order here and there must stay the
// same.
enum class Modifier { control, alt, shift, super };

std::optional<Modifier> modifier(const std::string& name, KeyScope scope) {
  const Modifier command = scope == KeyScope::global ? Modifier::super : Modifier::control;
  // -1 marks the names that depend on the scope. They are resolved at lookup, because this static
  // table is built only once for both scopes.
  static const std::array<std::pair<const char*, int>, 10> kNames = {{
      {"commandorcontrol", -1},
      {"cmdorctrl", -1},
      {"command", -1},
      {"cmd", -1},
      {"control", int(Modifier::control)},
      {"ctrl", int(Modifier::control)},
      {"alt", int(Modifier::alt)},
      {"option", int(Modifier::alt)},
      {"shift", int(Modifier::shift)},
      {"super", int(Modifier::super)},
  }};
  for (const auto& [from, to] : kNames)
    if (name == from) return to < 0 ? command : Modifier(to);
  return std::nullopt;
}

// The key's GTK name (a keysym name) and the name people read.
struct Key {
  std::string keysym, label;
};

std::optional<Key> key(const std::string& name) {
  // The name is already lower case, so "D" gives the keysym "d" and the label "D".
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
    return Key{name, std::string(1, char(std::toupper(static_cast<unsigned char>(name[0]))))};
  static const std::array<std::array<const char*, 3>, 6> kKeys = {{
      {"space", "space", "Space"},
      {"enter", "Return", "Enter"},
      {"return", "Return", "Enter"},
      {"tab", "Tab", "Tab"},
      {"escape", "Escape", "Esc"},
      {"esc", "Escape", "Esc"},
  }};
  for (const auto& [from, keysym, label] : kKeys)
    if (name == from) return Key{keysym, label};
  return std::nullopt;
}

struct Parsed {
  std::vector<Modifier> modifiers;
  Key key;
};

std::optional<Parsed> parse(std::string_view accelerator, KeyScope scope) {
  Parsed out;
  while (true) {
    size_t plus = accelerator.find('+');
    std::string part = lower(accelerator.substr(0, plus));
    // The part after the last plus is the key. "Alt+" leaves an empty key and is refused, as is an
    // empty text.
    if (plus == std::string_view::npos) {
      auto k = key(part);
      if (!k) return std::nullopt;
      out.key = *k;
      return out;
    }
    auto m = modifier(part, scope);
    if (!m) return std::nullopt;
    out.modifiers.push_back(*m);
    accelerator.remove_prefix(plus + 1);
  }
}

std::string joined(const Parsed& p, const std::array<const char*, 4>& names, const char* before, const char* after,
                   const std::string& key) {
  std::string out;
  // Modifiers keep their written order, and repeated ones are not merged.
  for (Modifier m : p.modifiers) out += before + std::string(names[size_t(m)]) + after;
  return out + key;
}

}  // namespace

std::optional<std::string> gtk_accelerator(std::string_view accelerator, KeyScope scope) {
  auto p = parse(accelerator, scope);
  if (!p) return std::nullopt;
  return joined(*p, {"Control", "Alt", "Shift", "Super"}, "<", ">", p->key.keysym);
}

std::optional<std::string> portal_trigger(std::string_view accelerator) {
  auto p = parse(accelerator, KeyScope::global);
  if (!p) return std::nullopt;
  return joined(*p, {"CTRL", "ALT", "SHIFT", "LOGO"}, "", "+", p->key.keysym);
}

std::optional<std::string> global_key_label(std::string_view accelerator) {
  auto p = parse(accelerator, KeyScope::global);
  if (!p) return std::nullopt;
  return joined(*p, {"Ctrl", "Alt", "Shift", "Super"}, "", "+", p->key.label);
}

}  // namespace kavel
