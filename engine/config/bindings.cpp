#include "config/bindings.h"

namespace halvane::config {

Keybinds Keybinds::defaults() { return Keybinds{}; }

Err parse_cli(Keybinds& member, Value value) {
  if (!value) return Err::ValueRequired;
  member.lines.emplace_back(*value);
  return Err::None;
}

void format_cli(const Keybinds& member, Lines& out) {
  for (const auto& line : member.lines) out.push_back(line);
}

Err parse_cli(RemapSet& member, Value value) {
  if (!value) return Err::ValueRequired;
  member.lines.emplace_back(*value);
  return Err::None;
}

void format_cli(const RemapSet& member, Lines& out) {
  for (const auto& line : member.lines) out.push_back(line);
}

static constexpr const char* kUrlRegex =
    R"RE((?:https?://|mailto:|ftp://|file:|ssh:|git://|ssh://|tel:|magnet:|ipfs://|ipns://|gemini://|gopher://|news:)(?:(?:\[[:0-9a-fA-F]+(?:[:0-9a-fA-F]*)+\](?::[0-9]+)?)|[\w\-.~:/?#@!$&*+,;=%]+(?:[\(\[]\w*[\)\]])?)+(?<![,.])|(?:\.\.\/|\.\/|(?<!\w)~\/|(?:[\w][\w\-.]*\/)*(?<!\w)\$[A-Za-z_]\w*\/|\.[\w][\w\-.]*\/|(?<![\w~\/])\/(?!\/))(?:(?=[\w\-.~:\/?#@!$&*+;=%]*\.)[\w\-.~:\/?#@!$&*+;=%]+(?:(?<!:) (?!\w+:\/\/)(?!\.{0,2}\/)(?!~\/)[\w\-.~:\/?#@!$&*+;=%]*[\/.])*(?<!:)(?: +(?= *$))?|(?![\w\-.~:\/?#@!$&*+;=%]*\.)[\w\-.~:\/?#@!$&*+;=%]+(?:(?<!:) (?!\w+:\/\/)(?!\.{0,2}\/)(?!~\/)[\w\-.~:\/?#@!$&*+;=%]+)*(?<!:)(?: +(?= *$))?)|(?=[\w\-.~:\/?#@!$&*+;=%]*\.)(?<!\$\d*)(?<!\w)[\w][\w\-.]*\/[\w\-.~:\/?#@!$&*+;=%]+(?<!:)(?: +(?= *$))?)RE";

RepeatableLink RepeatableLink::defaults() {
  return RepeatableLink{{Link{kUrlRegex, 0, 3, Mods{Mods::kSuper}}}};
}

void format_cli(const RepeatableLink&, Lines&) {}

}  // namespace halvane::config
