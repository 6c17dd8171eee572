// The stored forms of `keybind`, `key-remap` and `link`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/text.h"

namespace halvane::config {

// Binding lines in the order given; `init` restores the default table.
struct Keybinds {
  std::vector<std::string> lines;
  static Keybinds defaults();
  void init() { *this = defaults(); }
  bool operator==(const Keybinds&) const = default;
};
Err parse_cli(Keybinds& member, Value value);
void format_cli(const Keybinds& member, Lines& out);

// `key-remap` lines in the order given.
struct RemapSet {
  std::vector<std::string> lines;
  bool operator==(const RemapSet&) const = default;
};
Err parse_cli(RemapSet& member, Value value);
void format_cli(const RemapSet& member, Lines& out);

// Modifier bits in the engine's order: shift, ctrl, alt, super, caps_lock,
// num_lock, then the right-hand side bits of shift, ctrl, alt, super.
struct Mods {
  uint16_t bits = 0;
  static constexpr uint16_t kSuper = 1u << 3;
  bool operator==(const Mods&) const = default;
};

struct Link {
  std::string regex;
  uint8_t action = 0;
  uint8_t highlight_tag = 0;
  Mods highlight_mods;
  bool operator==(const Link&) const = default;
};

// Only the built-in URL link can be had: lines can only empty the list.
struct RepeatableLink {
  std::vector<Link> links;
  static RepeatableLink defaults();
  bool operator==(const RepeatableLink&) const = default;
};
void format_cli(const RepeatableLink& member, Lines& out);

}  // namespace halvane::config
