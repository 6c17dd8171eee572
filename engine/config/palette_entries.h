// Command palette entries (`command-palette-entry`): the default list and the
// "title:...,action:...,description:..." syntax of one entry.
#pragma once

#include <string>
#include <vector>

#include "config/action.h"
#include "config/text.h"

namespace halvane::config {

struct PaletteCommand {
  Action action;
  std::string title;
  std::string description;
  bool operator==(const PaletteCommand&) const = default;
};

// The same entry as handed to C interfaces.
struct PaletteCommandC {
  std::string action_key;  // "close_tab"
  std::string action;      // "close_tab:other"
  std::string title;
  std::string description;
  bool operator==(const PaletteCommandC&) const = default;
};

struct RepeatableCommand {
  std::vector<PaletteCommand> entries;
  std::vector<PaletteCommandC> entries_c;
  // Empties both lists and fills them with the default entries.
  void init();
  static RepeatableCommand defaults();
  bool operator==(const RepeatableCommand&) const = default;
};
Err parse_cli(RepeatableCommand& member, Value value);
void format_cli(const RepeatableCommand& member, Lines& out);

}  // namespace halvane::config
