/*
 * Turns keybind and modifier-remap values into tables and writes them back as values. The default
 * lines are adapted to the platform once, and a reset feeds them through the same parser as
 * configured bindings. A Keybinds value has a main set and named tables; last_table notes which
 * table took the latest binding, so that a bare "chain=" line reaches it. Remaps are stored by
 * modifier and side, and RemapSet::apply uses them on a set of held modifiers.
 */
#include "config/bindings.h"

#include <algorithm>

#include "config/linux_conventions.h"
#include "platform/log.h"

namespace halvane::config {

namespace {

constexpr std::string_view kDefaultBindings[] = {
#include "config/default_bindings.inc"
};

// Where the prefixes end and where the trigger ends ("=" as a trigger key is
// followed by "=" or "+").
struct LineParts {
  std::string_view prefixes, trigger, action;
};
// Tries each prefix once and in this order, so a line must keep to it: global:all:x would leave
// all:x as the trigger. The returned views point into line.
LineParts split_line(std::string_view line) {
  size_t start = 0;
  for (std::string_view p : {"all:", "global:", "unconsumed:", "performable:"})
    if (line.substr(start).starts_with(p)) start += p.size();
  size_t sep = start;
  while (sep < line.size() && !(line[sep] == '=' && (sep + 1 == line.size() || (line[sep + 1] != '=' && line[sep + 1] != '+'))))
    sep++;
  return {line.substr(0, start), line.substr(start, sep - start), line.substr(std::min(sep + 1, line.size()))};
}

#if defined(__linux__)
// The default table with the Linux triggers of linux_conventions.h.
std::vector<std::string> platform_lines() {
  using linux_conventions::MovedBinding;
  // Both lists run in parallel, so an insertion into one needs the same index in the other.
  std::vector<std::string> lines;
  std::vector<std::string> triggers;  // of each line; empty for chain lines
  for (std::string_view line : kDefaultBindings) {
    const LineParts parts = split_line(line);
    const MovedBinding* moved = nullptr;
    for (const MovedBinding& m : linux_conventions::kMovedBindings)
      if (m.from == parts.trigger) moved = &m;
    if (!moved) {
      lines.emplace_back(line);
      triggers.emplace_back(parts.trigger);
      continue;
    }
    if (moved->how == MovedBinding::How::after) {
      // Only lines already placed are searched. If the target trigger is among them, the action
      // joins it as a chain line, without prefixes, which chain= doesn't accept; otherwise the
      // binding simply gets the new trigger below.
      auto target = std::find(triggers.begin(), triggers.end(), moved->to);
      if (target != triggers.end()) {
        // Behind the chain lines the target already has.
        auto at = target + 1;
        while (at != triggers.end() && at->empty()) ++at;
        const size_t index = size_t(at - triggers.begin());
        lines.insert(lines.begin() + ptrdiff_t(index), "chain=" + std::string(parts.action));
        triggers.insert(at, std::string());
        continue;
      }
    }
    lines.push_back(std::string(parts.prefixes) + std::string(moved->to) + "=" + std::string(parts.action));
    triggers.emplace_back(moved->to);
  }
  return lines;
}
#else
std::vector<std::string> platform_lines() { return {std::begin(kDefaultBindings), std::end(kDefaultBindings)}; }
#endif

// Built on the first call and kept for the life of the program, so the span handed out stays
// valid.
const std::vector<std::string>& default_lines() {
  static const std::vector<std::string> lines = platform_lines();
  return lines;
}

}  // namespace

std::span<const std::string> default_binding_lines() { return default_lines(); }

Keybinds Keybinds::defaults() {
  static const Keybinds table = [] {
    Keybinds k;
    k.init();
    return k;
  }();
  return table;
}

// Starting from an empty value also drops the named tables and last_table. A line that fails to
// parse is skipped without notice.
void Keybinds::init() {
  // The chain parent of the last default matters for a following "chain=".
  *this = Keybinds{};
  for (const std::string& line : default_lines()) (void)set.parse_and_put(line);
}

BindingSet* Keybinds::table(std::string_view name) {
  for (auto& [n, s] : tables)
    if (n == name) return &s;
  return nullptr;
}

Err parse_cli(Keybinds& member, Value value) {
  if (!value) return Err::ValueRequired;
  std::string_view text = *value;
  if (text.empty()) {
    log::info("config", "config has 'keybind =', using default keybinds");
    member.init();
    return Err::None;
  }
  if (text == "clear") {
    log::info("config", "config has 'keybind = clear', all keybinds cleared");
    member = Keybinds{};
    return Err::None;
  }
  size_t eq = text.find('=');
  // A slash names a table only before the first equals sign and with no + or > in front of it.
  // vim/ctrl+a=new_tab goes to the table vim, while in ctrl+/=new_tab the slash is the key. A
  // slash at the very start is a key too.
  std::string_view before = text.substr(0, eq);
  size_t slash = before.find('/');
  if (eq != 0 && slash != std::string_view::npos && slash > 0 &&
      before.substr(0, slash).find_first_of("+>") == std::string_view::npos) {
    std::string name(text.substr(0, slash));
    std::string_view rest = text.substr(slash + 1);
    BindingSet* table = member.table(name);
    if (!table) {
      member.tables.emplace_back(name, BindingSet{});
      table = &member.tables.back().second;
    }
    // A name and slash alone empty the table, or create it empty, and later chain lines go back to
    // the main set.
    if (rest.empty()) {
      table->clear();
      member.last_table.reset();
      return Err::None;
    }
    if (rest.starts_with("chain=")) return Err::InvalidFormat;
    Err err = table->parse_and_put(rest);
    if (err == Err::None) member.last_table = name;
    return err;
  }
  if (text.starts_with("chain=")) {
    if (member.last_table) {
      BindingSet* table = member.table(*member.last_table);
      if (!table) {
        member.last_table.reset();
        return Err::InvalidFormat;
      }
      return table->parse_and_put(text);
    }
    return member.set.parse_and_put(text);
  }
  Err err = member.set.parse_and_put(text);
  // Only a successful binding turns later chain lines back to the main set; a failed one leaves
  // their target as it was.
  if (err == Err::None) member.last_table.reset();
  return err;
}

void format_cli(const Keybinds& member, Lines& out) {
  // The defaults come back with the reset; anything else starts from "clear".
  if (member == Keybinds::defaults()) return;
  out.push_back("clear");
  member.set.format("", out);
  for (const auto& [name, table] : member.tables) {
    if (table.empty()) {
      // An empty table still gets a line, or reading the output back would lose it and the result
      // would differ from this value.
      out.push_back(name + "/");
    } else {
      table.format(name + "/", out);
    }
  }
}

namespace {

struct RemapMod {
  uint16_t bit = 0;
  uint16_t side_bit = 0;
  // The index is also the modifier's bit position. The remap mask keeps left sides at bit 4 +
  // index and right sides at bit 8 + index.
  int index = 0;  // 0 shift, 1 ctrl, 2 alt, 3 super
};

std::optional<RemapMod> remap_mod(std::string_view name) {
  if (name == "shift") return RemapMod{Mods::shift, Mods::shift_right, 0};
  if (name == "ctrl" || name == "control") return RemapMod{Mods::ctrl, Mods::ctrl_right, 1};
  if (name == "alt" || name == "opt" || name == "option") return RemapMod{Mods::alt, Mods::alt_right, 2};
  if (name == "super" || name == "cmd" || name == "command") return RemapMod{Mods::super, Mods::super_right, 3};
  return std::nullopt;
}

enum class Side { none, left, right };

// "left_alt", "right_cmd", "ctrl"; a "_" at the start means no side.
bool parse_remap_name(std::string_view text, RemapMod& mod, Side& side) {
  side = Side::none;
  size_t underscore = text.find('_');
  if (underscore != std::string_view::npos) {
    std::string_view s = text.substr(0, underscore);
    if (underscore > 0) {
      if (s == "left") side = Side::left;
      else if (s == "right") side = Side::right;
      else return false;
    }
    text = text.substr(underscore + 1);
  }
  auto m = remap_mod(text);
  if (!m) return false;
  mod = *m;
  return true;
}

// Keeps one entry per source, so a later remap replaces an earlier one in place.
void put_remap(RemapSet& set, Mods source, Mods target) {
  for (auto& e : set.entries) {
    if (e.source == source) {
      e.target = target;
      return;
    }
  }
  set.entries.push_back({source, target});
}

}  // namespace

Err parse_cli(RemapSet& member, Value value) {
  if (!value || value->empty()) {
    member = RemapSet{};
    return Err::None;
  }
  size_t eq = value->find('=');
  if (eq == std::string_view::npos) return Err::InvalidValue;
  RemapMod from, to;
  Side from_side, to_side;
  if (!parse_remap_name(value->substr(0, eq), from, from_side)) return Err::InvalidValue;
  if (!parse_remap_name(value->substr(eq + 1), to, to_side)) return Err::InvalidValue;
  Mods target{uint16_t(to.bit | (to_side == Side::right ? to.side_bit : 0))};
  // left_ctrl=super sets bits 1 and 5 of the mask and stores one entry; ctrl=super sets bit 9 too
  // and stores two entries, one per side.
  member.mask |= from.bit;
  if (from_side != Side::right) {
    member.mask |= uint16_t(1u << (4 + from.index));
    if (from_side == Side::left) put_remap(member, Mods{from.bit}, target);
  }
  if (from_side != Side::left) member.mask |= uint16_t(1u << (8 + from.index));
  if (from_side == Side::none) {
    put_remap(member, Mods{from.bit}, target);
    put_remap(member, Mods{uint16_t(from.bit | from.side_bit)}, target);
  } else if (from_side == Side::right) {
    put_remap(member, Mods{uint16_t(from.bit | from.side_bit)}, target);
  }
  return Err::None;
}

// The first loop only asks whether a held modifier is remapped on its side. After that the first
// matching entry is applied and the function returns, so one modifier changes per call and the
// result isn't remapped again: with ctrl=super and super=ctrl, a held ctrl becomes super and stays
// super.
Mods RemapSet::apply(Mods mods) const {
  static constexpr uint16_t kSide[4] = {Mods::shift_right, Mods::ctrl_right, Mods::alt_right, Mods::super_right};
  bool any = false;
  for (int i = 0; i < 4; i++) {
    uint16_t bit = uint16_t(1u << i);
    if (!(mods.bits & bit) || !(mask & bit)) continue;
    bool right = mods.bits & kSide[i];
    if (mask & (1u << ((right ? 8 : 4) + i))) any = true;
  }
  if (!any) return mods;
  for (const auto& e : entries) {
    int i = 0;
    while (i < 4 && !(e.source.bits & (1u << i))) i++;
    if (i == 4 || !(mods.bits & (1u << i))) continue;
    if ((mods.bits & kSide[i]) != (e.source.bits & kSide[i])) continue;
    // The modifier and its side bit are both cleared before the target goes in, and other held
    // modifiers stay: ctrl+shift becomes super+shift.
    return Mods{uint16_t((mods.bits & ~(uint16_t(1u << i) | kSide[i])) | e.target.bits)};
  }
  return mods;
}

// ctrl=super comes out as left_ctrl=left_super and right_ctrl=left_super, which parse back into
// the same two entries.
void format_cli(const RemapSet& member, Lines& out) {
  static constexpr std::string_view kNames[4] = {"shift", "ctrl", "alt", "super"};
  static constexpr uint16_t kSide[4] = {Mods::shift_right, Mods::ctrl_right, Mods::alt_right, Mods::super_right};
  auto name = [&](Mods m) {
    int i = 0;
    while (i < 4 && !(m.bits & (1u << i))) i++;
    if (i == 4) return std::string("shift");
    return std::string(m.bits & kSide[i] ? "right_" : "left_") + std::string(kNames[i]);
  };
  for (const auto& e : member.entries) out.push_back(name(e.source) + "=" + name(e.target));
}

// Alternatives for URLs with a listed scheme and for file paths. The lookbehind that closes the
// URL part leaves a final comma or full stop out of the match. The pattern needs an engine with
// lookbehind of variable length, which std::regex lacks.
static constexpr const char* kUrlRegex =
    R"RE((?:https?://|mailto:|ftp://|file:|ssh:|git://|ssh://|tel:|magnet:|ipfs://|ipns://|gemini://|gopher://|news:)(?:(?:\[[:0-9a-fA-F]+(?:[:0-9a-fA-F]*)+\](?::[0-9]+)?)|[\w\-.~:/?#@!$&*+,;=%]+(?:[\(\[]\w*[\)\]])?)+(?<![,.])|(?:\.\.\/|\.\/|(?<!\w)~\/|(?:[\w][\w\-.]*\/)*(?<!\w)\$[A-Za-z_]\w*\/|\.[\w][\w\-.]*\/|(?<![\w~\/])\/(?!\/))(?:(?=[\w\-.~:\/?#@!$&*+;=%]*\.)[\w\-.~:\/?#@!$&*+;=%]+(?:(?<!:) (?!\w+:\/\/)(?!\.{0,2}\/)(?!~\/)[\w\-.~:\/?#@!$&*+;=%]*[\/.])*(?<!:)(?: +(?= *$))?|(?![\w\-.~:\/?#@!$&*+;=%]*\.)[\w\-.~:\/?#@!$&*+;=%]+(?:(?<!:) (?!\w+:\/\/)(?!\.{0,2}\/)(?!~\/)[\w\-.~:\/?#@!$&*+;=%]+)*(?<!:)(?: +(?= *$))?)|(?=[\w\-.~:\/?#@!$&*+;=%]*\.)(?<!\$\d*)(?<!\w)[\w][\w\-.]*\/[\w\-.~:\/?#@!$&*+;=%]+(?<!:)(?: +(?= *$))?)RE";

RepeatableLink RepeatableLink::defaults() {
  return RepeatableLink{{Link{kUrlRegex, 0, 3, Mods{linux_conventions::kLinkMods}}}};
}

// Nothing is written: a link argument is refused as not implemented, so a line put out here
// couldn't be read back.
void format_cli(const RepeatableLink&, Lines&) {}

}  // namespace halvane::config
