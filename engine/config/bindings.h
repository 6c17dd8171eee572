// The stored forms of `keybind`, `key-remap` and `link`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "config/binding_set.h"
#include "config/keys.h"
#include "config/text.h"

namespace halvane::config {

// The root binding set and the named key tables.
struct Keybinds {
  BindingSet set;
  std::vector<std::pair<std::string, BindingSet>> tables;
  std::optional<std::string> last_table;  // where "chain=" lines go

  // Empties everything and stores the default bindings.
  void init();
  static Keybinds defaults();
  BindingSet* table(std::string_view name);
  bool operator==(const Keybinds& o) const { return set == o.set && tables == o.tables; }
};
Err parse_cli(Keybinds& member, Value value);
void format_cli(const Keybinds& member, Lines& out);
// The default bindings of this platform, one binding text each, in the order
// they are stored.
std::span<const std::string> default_binding_lines();

// Modifier remapping: sources with their side, in table order.
struct RemapSet {
  struct Entry {
    Mods source;
    Mods target;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> entries;
  uint16_t mask = 0;  // bits 0-3 sources, 4-7 left sides, 8-11 right sides
  Mods apply(Mods mods) const;
  bool operator==(const RemapSet&) const = default;
};
Err parse_cli(RemapSet& member, Value value);
void format_cli(const RemapSet& member, Lines& out);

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
