/*
 * Keeps the command palette as two parallel lists, parsed commands and their text form for C
 * interfaces, and converts them from and to setting values. Both lists are filled and emptied
 * together, so an index means the same entry in each. parse_cli takes one value at a time: a
 * missing value restores the built-in table, "clear" empties the lists, and other text must
 * describe one entry to append. format_cli goes the other way and relies on union_text for the
 * action field.
 */
#include "config/palette_entries.h"

#include "platform/log.h"

namespace halvane::config {

namespace {

struct DefaultEntry {
  const char* title;
  const char* action;  // the binding form of the action
  const char* description;
};

constexpr DefaultEntry kDefaults[] = {
#include "config/palette_defaults.inc"
};

PaletteCommandC c_entry(const PaletteCommand& entry) {
  return PaletteCommandC{std::string(action_name(entry.action.tag)), format_action(entry.action), entry.title,
                         entry.description};
}

}  // namespace

void RepeatableCommand::init() { *this = defaults(); }

RepeatableCommand RepeatableCommand::defaults() {
  // Built on the first call and kept; later calls return a copy, so a caller may change its result
  // freely.
  static const RepeatableCommand table = [] {
    RepeatableCommand r;
    for (const auto& d : kDefaults) {
      PaletteCommand entry;
      entry.title = d.title;
      entry.description = d.description;
      // A row whose action does not parse is skipped before either push, which keeps the two lists
      // aligned.
      if (parse_action(d.action, entry.action) != Err::None) continue;  // the table is fixed
      // The C form has to be made first, because the next statement moves the entry's strings
      // away.
      r.entries_c.push_back(c_entry(entry));
      r.entries.push_back(std::move(entry));
    }
    return r;
  }();
  return table;
}

Err parse_cli(RepeatableCommand& member, Value value) {
  if (!value) {
    log::info("config", "config has 'command-palette-entry =', using default entries");
    member.init();
    return Err::None;
  }
  if (*value == "clear") {
    log::info("config", "config has 'command-palette-entry = clear', all command entries cleared");
    member.entries.clear();
    member.entries_c.clear();
    return Err::None;
  }
  // Optionals tell a field that was left out from one given as empty text.
  std::optional<std::string> title, description;
  std::optional<Action> action;
  Err err = for_each_field(*value, [&](std::string_view field, std::string text) {
    if (field == "title") {
      title = std::move(text);
    } else if (field == "description") {
      description = std::move(text);
    } else if (field == "action") {
      Action parsed;
      if (parse_action_union(text, parsed) != Err::None) return Err::InvalidValue;
      action = std::move(parsed);
    } else {
      return Err::InvalidValue;
    }
    return Err::None;
  });
  if (err != Err::None) return err;
  // Title and action are required, while a missing description becomes empty. The member is
  // untouched up to here, so a rejected value leaves the lists as they were.
  if (!title || !action) return Err::InvalidValue;
  PaletteCommand entry{std::move(*action), std::move(*title), description.value_or("")};
  member.entries_c.push_back(c_entry(entry));
  member.entries.push_back(std::move(entry));
  return Err::None;
}

// Writes an action in the tagged-value form palette lines read back.
static std::string union_text(const Action& action) {
  std::string printed = format_action(action);
  const ActionParam& p = action_param(action.tag);
  if (p.kind == ParamKind::string) return std::string(action_name(action.tag)) + ":" + action.str;
  // The two printed parameters get their field names: "x:a,b" becomes "x:action:a,emit:b".
  if (p.kind == ParamKind::write_screen) {
    size_t colon = printed.find(':');
    size_t comma = printed.find(',', colon);
    return printed.substr(0, colon) + ":action:" + printed.substr(colon + 1, comma - colon - 1) +
           ",emit:" + printed.substr(comma + 1);
  }
  // Here the fields are named by position: "x:a,b" becomes "x:0:a,1:b".
  if (p.kind == ParamKind::resize_split) {
    size_t colon = printed.find(':');
    size_t comma = printed.find(',', colon);
    return printed.substr(0, colon) + ":0:" + printed.substr(colon + 1, comma - colon - 1) + ",1:" +
           printed.substr(comma + 1);
  }
  return printed;
}

void format_cli(const RepeatableCommand& member, Lines& out) {
  // The defaults come back with the reset; anything else starts from "clear".
  if (member == RepeatableCommand::defaults()) return;
  // Without this line the entries would be appended to the defaults when read back. For an empty
  // list it is the only line written.
  out.push_back("clear");
  for (const auto& e : member.entries)
    out.push_back("title:" + quote(e.title) + ",action:" + quote(union_text(e.action)) +
                  ",description:" + quote(e.description));
}

}  // namespace halvane::config
