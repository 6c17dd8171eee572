/*
 * Reads and writes the setting values that have small grammars of their own, such as durations,
 * commands, paths, padding and sizes. A parse_cli turns a line's value into its member, and the
 * matching format_cli writes text meant to read back as the same value. A missing value and an
 * empty one are different cases, and the types differ in what they make of them. Most parsers
 * build the result aside and assign it at the end, so that a failed line leaves the member as it
 * was.
 */
#include "config/command_values.h"

#include <cmath>
#include <limits>

namespace halvane::config {

namespace {

struct Unit {
  std::string_view name;
  uint64_t ns;
};

// Longer units first; "µs" before "us" so formatting writes the micro sign.
constexpr Unit kUnits[] = {
    {"y", 31536000000000000ull}, {"w", 604800000000000ull}, {"d", 86400000000000ull},
    {"h", 3600000000000ull},     {"m", 60000000000ull},     {"s", 1000000000ull},
    {"ms", 1000000ull},          {"\xC2\xB5s", 1000ull},    {"us", 1000ull},
    {"ns", 1ull},
};

// The product of two 64-bit numbers plus a third fits in 128 bits, so the sum is exact before it
// is capped at the 64-bit maximum.
uint64_t saturating_mul_add(uint64_t acc, uint64_t n, uint64_t unit) {
  unsigned __int128 v = (unsigned __int128)n * unit + acc;
  return v > UINT64_MAX ? UINT64_MAX : uint64_t(v);
}

}  // namespace

// Reads number and unit pairs and adds them up, so "1h 30m" and "30m 1h" are the same. White space
// is skipped before a number but not between a number and its unit.
Err parse_cli(Duration& member, Value value) {
  if (!value || value->empty()) return Err::ValueRequired;
  std::string_view t = *value;
  uint64_t total = 0;
  bool any = false;
  size_t i = 0;
  while (true) {
    while (i < t.size() && is_white(t[i])) i++;
    if (i >= t.size()) {
      // White space alone counts as no value.
      if (!any) return Err::ValueRequired;
      member.ns = total;
      return Err::None;
    }
    if (t[i] < '0' || t[i] > '9') return Err::InvalidValue;
    uint64_t n = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      unsigned __int128 next = (unsigned __int128)n * 10 + (t[i] - '0');
      // A single number too large for 64 bits is an error, while a total that grows too large is
      // capped instead.
      if (next > UINT64_MAX) return Err::InvalidValue;
      n = uint64_t(next);
      i++;
    }
    if (i >= t.size()) {
      // Zero is the one number that needs no unit; format_cli writes it that way.
      if (n != 0) return Err::InvalidValue;
      member.ns = 0;
      return Err::None;
    }
    const Unit* unit = nullptr;
    // The longest matching name wins: for 5ms both m and ms match, and taking m would leave an s
    // that starts no number.
    for (const auto& u : kUnits)
      if (t.substr(i).starts_with(u.name) && (!unit || u.name.size() > unit->name.size())) unit = &u;
    if (!unit) return Err::InvalidValue;
    i += unit->name.size();
    total = saturating_mul_add(total, n, unit->ns);
    any = true;
  }
}

// Takes as many of the largest unit as fit and carries the remainder on, so 90000000000 ns becomes
// "1m 30s". Zero gives an empty text, which format_cli replaces with "0".
std::string format_duration(Duration duration) {
  std::string out;
  uint64_t rest = duration.ns;
  for (const auto& u : kUnits) {
    // Also skips the units that are left once the remainder is zero.
    if (u.ns > rest) continue;
    if (u.name == "us") continue;  // already written as µs
    if (!out.empty()) out += ' ';
    out += std::to_string(rest / u.ns);
    out += u.name;
    rest %= u.ns;
  }
  return out;
}

void format_cli(const Duration& member, Lines& out) {
  out.push_back(member.ns == 0 ? "0" : format_duration(member));
}

// Splits off a direct: or shell: prefix; without one the text is a shell command. Only these two
// words count, so in "echo a:b" the colon belongs to the command.
Err parse_cli(Command& member, Value value) {
  if (!value) return Err::ValueRequired;
  std::string_view text = trim_spaces(*value);
  if (text.empty()) return Err::ValueRequired;
  Command command;
  size_t colon = text.find(':');
  std::string_view rest = text;
  if (colon != std::string_view::npos && text.substr(0, colon) == "direct") {
    command.tag = Command::Tag::direct;
    rest = text.substr(colon + 1);
  } else if (colon != std::string_view::npos && text.substr(0, colon) == "shell") {
    rest = text.substr(colon + 1);
  }
  rest = trim_spaces(rest);
  if (command.tag == Command::Tag::shell) {
    command.shell = std::string(rest);
  } else {
    // Splits at single spaces and knows no quoting, so two spaces in a row give an empty argument
    // between them. The loop adds a piece before it tests for the end, so argv has at least one
    // element.
    size_t start = 0;
    while (true) {
      size_t space = rest.find(' ', start);
      command.argv.emplace_back(rest.substr(start, space == std::string_view::npos ? rest.npos : space - start));
      if (space == std::string_view::npos) break;
      start = space + 1;
    }
  }
  member = std::move(command);
  return Err::None;
}

void format_cli(const Command& member, Lines& out) {
  if (member.tag == Command::Tag::shell) {
    // The prefix is written even though it is optional on input. Without it, a shell command that
    // itself starts with direct: would read back as the other kind.
    out.push_back("shell:" + member.shell);
    return;
  }
  std::string text = "direct:";
  for (size_t i = 0; i < member.argv.size(); i++) {
    if (i) text += ' ';
    text += member.argv[i];
  }
  out.push_back(text);
}

std::string command_log_form(const Command& command) {
  auto bytes = [](const std::string& s) {
    std::string out = "{ ";
    for (size_t i = 0; i < s.size(); i++) {
      if (i) out += ", ";
      // The cast keeps bytes of 128 and above from coming out negative where char is signed.
      out += std::to_string(uint8_t(s[i]));
    }
    return out + " }";
  };
  std::string out = ".{ .";
  if (command.tag == Command::Tag::shell) {
    out += "shell = " + bytes(command.shell);
  } else {
    out += "direct = { ";
    for (size_t i = 0; i < command.argv.size(); i++) {
      if (i) out += ", ";
      out += bytes(command.argv[i]);
    }
    out += " }";
  }
  return out + " }";
}

// Adds, replaces or removes one entry. The first equals sign ends the name, so the text after it
// may hold more of them. "A=" removes A and does nothing if there is no A.
Err parse_cli(RepeatableStringMap& member, Value value) {
  if (!value) return Err::ValueRequired;
  size_t eq = value->find('=');
  if (eq == std::string_view::npos) return Err::ValueRequired;
  std::string_view name = trim_white(value->substr(0, eq));
  std::string_view text = trim_white(value->substr(eq + 1));
  auto& entries = member.entries;
  for (size_t i = 0; i < entries.size(); i++) {
    if (entries[i].first != name) continue;
    if (text.empty()) {
      // Erasing inside the loop is fine because the function returns before the index is used
      // again.
      entries.erase(entries.begin() + i);
    } else {
      // The entry keeps its place, so replacing a value does not change the order in which lines
      // are written.
      entries[i].second = std::string(text);
    }
    return Err::None;
  }
  if (!text.empty()) entries.emplace_back(std::string(name), std::string(text));
  return Err::None;
}

void format_cli(const RepeatableStringMap& member, Lines& out) {
  for (const auto& [name, value] : member.entries) out.push_back(name + "=" + value);
}

Err parse_cli(RepeatableReadableIO& member, Value value) {
  if (!value) return Err::ValueRequired;
  // The parsed string is thrown away: parse_string only decides whether the text is valid. What
  // gets stored is the text as written, with its escapes.
  std::string scratch;
  Err err = parse_string(*value, scratch);
  if (err != Err::None) return err;
  std::string_view text = *value;
  size_t colon = text.find(':');
  std::string_view kind = trim_blanks(text.substr(0, colon));
  std::string_view after = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  if (kind == "raw") {
    member.list.push_back({ReadableIO::Tag::raw, std::string(after)});
  } else if (kind == "path") {
    member.list.push_back({ReadableIO::Tag::path, std::string(after)});
  } else {
    // An unknown word before a colon is part of the data: "echo:hi" is stored whole as raw text.
    // It is written as "raw:echo:hi", which reads back the same.
    member.list.push_back({ReadableIO::Tag::raw, std::string(text)});
  }
  return Err::None;
}

void format_cli(const RepeatableReadableIO& member, Lines& out) {
  for (const auto& io : member.list) out.push_back((io.tag == ReadableIO::Tag::raw ? "raw:" : "path:") + io.text);
}

Err parse_cli(WorkingDirectory& member, Value value) {
  if (!value) return Err::ValueRequired;
  std::string_view text = trim_white(*value);
  if (text.empty()) return Err::ValueRequired;
  // Strips one pair of quotes after the outer trimming, so white space inside them is kept. The
  // size check leaves a lone quote character alone. Quotes do not hide the keywords below: a
  // quoted home still means home.
  if (text.size() > 1 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  if (text == "home") {
    member = WorkingDirectory{WorkingDirectory::Tag::home, {}};
  } else if (text == "inherit") {
    member = WorkingDirectory{WorkingDirectory::Tag::inherit, {}};
  } else {
    member = WorkingDirectory{WorkingDirectory::Tag::path, std::string(text)};
  }
  return Err::None;
}

// A path that would read back otherwise (empty, with white space at an end,
// or quoted itself) is written in quotes.
static std::string working_directory_text(const std::string& path) {
  // front() and back() must not be called on an empty string, hence the first test.
  const bool blank_end = !path.empty() && (is_white(path.front()) || is_white(path.back()));
  const bool quoted = path.size() > 1 && path.front() == '"' && path.back() == '"';
  return path.empty() || blank_end || quoted ? "\"" + path + "\"" : path;
}

void format_cli(const WorkingDirectory& member, Lines& out) {
  switch (member.tag) {
    case WorkingDirectory::Tag::home: out.push_back("home"); break;
    case WorkingDirectory::Tag::inherit: out.push_back("inherit"); break;
    case WorkingDirectory::Tag::path: out.push_back(working_directory_text(member.path)); break;
  }
}

// The "?" and quote rules shared by single paths and path lists; nothing for
// an empty path.
static std::optional<Path> read_path(std::string_view text) {
  Path path;
  // The question mark is read before the quotes, so ?"a" is the optional path a, while "?a" in
  // quotes is a required path that starts with a question mark.
  if (!text.empty() && text[0] == '?') {
    path.tag = Path::Tag::optional;
    text.remove_prefix(1);
  }
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  // Callers take this as nothing to store, not as an error.
  if (text.empty()) return std::nullopt;
  path.path = std::string(text);
  return path;
}

// A path that starts with "?" or a quote is written in quotes, so that it
// reads back as it is.
static std::string path_text(const Path& path) {
  const bool quote = path.path.starts_with("\"") || (path.tag != Path::Tag::optional && path.path.starts_with("?"));
  const std::string text = quote ? "\"" + path.path + "\"" : path.path;
  return path.tag == Path::Tag::optional ? "?" + text : text;
}

// A missing or empty value succeeds and leaves the member as it is.
Err parse_cli(Path& member, Value value) {
  if (!value) return Err::None;
  if (auto path = read_path(*value)) member = std::move(*path);
  return Err::None;
}

void format_cli(const Path& member, Lines& out) { out.push_back(path_text(member)); }

Err parse_cli(RepeatablePath& member, Value value) {
  if (!value) return Err::ValueRequired;
  // An empty path adds nothing and does not clear the list.
  if (auto path = read_path(*value)) member.list.push_back(std::move(*path));
  return Err::None;
}

void format_cli(const RepeatablePath& member, Lines& out) {
  for (const auto& p : member.list) out.push_back(path_text(p));
}

// The "precision:x,discrete:y" form; InvalidValue sends the caller to the
// single-number form.
static Err scroll_pairs(std::string_view text, MouseScrollMultiplier& result) {
  // Changes only the fields that are named. The caller passes a copy of the current value, so with
  // 1 and 3 stored, "precision:2" gives 2 and 3.
  return for_each_field(text, [&](std::string_view key, std::string value) {
    double* field = key == "precision" ? &result.precision : key == "discrete" ? &result.discrete : nullptr;
    if (!field) return Err::InvalidValue;
    // A key with nothing after it goes back to that field's default.
    if (value.empty()) {
      *field = key == "precision" ? MouseScrollMultiplier{}.precision : MouseScrollMultiplier{}.discrete;
    } else if (!parse_float(value, *field)) {
      return Err::InvalidValue;
    }
    return Err::None;
  });
}

Err parse_cli(MouseScrollMultiplier& member, Value value) {
  if (!value) return Err::ValueRequired;
  // Pairs are tried on a copy, because a later pair may fail after an earlier one was already
  // written.
  MouseScrollMultiplier result = member;
  Err err = scroll_pairs(*value, result);
  if (err == Err::None) {
    member = result;
    return Err::None;
  }
  // Only InvalidValue leads on to the single number, which then sets both fields; other errors are
  // final.
  if (err != Err::InvalidValue) return err;
  double both;
  if (!parse_float(*value, both)) return Err::InvalidValue;
  member = MouseScrollMultiplier{both, both};
  return Err::None;
}

void format_cli(const MouseScrollMultiplier& member, Lines& out) {
  out.push_back("precision:" + format_float(member.precision) + ",discrete:" + format_float(member.discrete));
}

Err parse_cli(BackgroundBlur& member, Value value) {
  using Tag = BackgroundBlur::Tag;
  if (!value) {
    member = BackgroundBlur{Tag::true_, 0};
    return Err::None;
  }
  // Boolean words come before numbers, so 1 means true and not a radius of 1. A missing value
  // means true as well.
  if (auto word = parse_bool_word(*value)) {
    member = BackgroundBlur{*word ? Tag::true_ : Tag::false_, 0};
  } else if (*value == "macos-glass-regular") {
    member = BackgroundBlur{Tag::macos_glass_regular, 0};
  } else if (*value == "macos-glass-clear") {
    member = BackgroundBlur{Tag::macos_glass_clear, 0};
  } else {
    uint8_t radius;
    // Whatever parse_int reports, the caller sees InvalidValue.
    if (parse_int(*value, radius) != Err::None) return Err::InvalidValue;
    member = BackgroundBlur{Tag::radius, radius};
  }
  return Err::None;
}

void format_cli(const BackgroundBlur& member, Lines& out) {
  using Tag = BackgroundBlur::Tag;
  switch (member.tag) {
    case Tag::false_: out.push_back("false"); break;
    case Tag::true_: out.push_back("true"); break;
    case Tag::macos_glass_regular: out.push_back("macos-glass-regular"); break;
    case Tag::macos_glass_clear: out.push_back("macos-glass-clear"); break;
    // "0" and "1" read back as false and true, so those two radii are
    // written in base 16.
    case Tag::radius:
      out.push_back(member.radius <= 1 ? "0x" + std::to_string(member.radius) : std::to_string(member.radius));
      break;
  }
}

// One number sets both sides and "4,8" sets 4 and 8. An explicit plus sign is refused, and in the
// pair form the member is assigned only after both numbers were read.
Err parse_cli(WindowPadding& member, Value value) {
  if (!value) return Err::ValueRequired;
  size_t comma = value->find(',');
  uint32_t a, b;
  if (comma == std::string_view::npos) {
    if (!parse_decimal(trim_blanks(*value), a) || value->starts_with("+")) return Err::InvalidValue;
    member = WindowPadding{a, a};
    return Err::None;
  }
  std::string_view first = trim_blanks(value->substr(0, comma));
  std::string_view second = trim_blanks(value->substr(comma + 1));
  if (first.starts_with("+") || second.starts_with("+")) return Err::InvalidValue;
  if (!parse_decimal(first, a) || !parse_decimal(second, b)) return Err::InvalidValue;
  member = WindowPadding{a, b};
  return Err::None;
}

void format_cli(const WindowPadding& member, Lines& out) {
  out.push_back(std::to_string(member.first) + "," + std::to_string(member.second));
}

Err parse_cli(WindowDecoration& member, Value value) {
  if (!value) {
    member = WindowDecoration::auto_;
    return Err::None;
  }
  // true and a missing value both mean auto, and false means none; only then are the enumerator
  // names tried.
  if (auto word = parse_bool_word(*value)) {
    member = *word ? WindowDecoration::auto_ : WindowDecoration::none;
    return Err::None;
  }
  auto named = enum_from_name<WindowDecoration>(*value);
  if (!named) return Err::InvalidValue;
  member = *named;
  return Err::None;
}

// Reads "300px" or "50%". The unit is required: a bare number gives MissingUnit and an empty piece
// gives ValueRequired.
static Err quick_size(std::string_view piece, QuickTerminalSize::Size& size) {
  using Tag = QuickTerminalSize::Size::Tag;
  piece = trim_blanks(piece);
  if (piece.empty()) return Err::ValueRequired;
  if (piece.size() >= 2 && piece.ends_with("px")) {
    uint32_t px;
    std::string_view digits = piece.substr(0, piece.size() - 2);
    if (digits.starts_with("-") || digits.starts_with("+") || !parse_decimal(digits, px)) return Err::InvalidValue;
    size = {Tag::pixels, 0, px};
    return Err::None;
  }
  if (piece.ends_with("%")) {
    float pct;
    // The sign bit test catches -0, which is not less than zero.
    if (!parse_float(piece.substr(0, piece.size() - 1), pct) || pct < 0 || std::signbit(pct)) return Err::InvalidValue;
    size = {Tag::percentage, pct, 0};
    return Err::None;
  }
  return Err::MissingUnit;
}

Err parse_cli(QuickTerminalSize& member, Value value) {
  if (!value) return Err::ValueRequired;
  std::string_view text = *value;
  size_t comma = text.find(',');
  // Tested before anything is stored, so a third size leaves the member untouched.
  if (comma != std::string_view::npos && text.find(',', comma + 1) != std::string_view::npos)
    return Err::TooManyArguments;
  QuickTerminalSize::Size primary;
  Err err = quick_size(text.substr(0, comma), primary);
  if (err != Err::None) return err;
  // The primary size is kept even when the secondary fails.
  member.primary = primary;
  if (comma == std::string_view::npos) {
    // A single size drops a secondary left by an earlier line.
    member.secondary.reset();
    return Err::None;
  }
  QuickTerminalSize::Size secondary;
  err = quick_size(text.substr(comma + 1), secondary);
  // An empty second piece, as in "50%,", ends up here too, and the secondary from before stays.
  if (err != Err::None) return err;
  member.secondary = secondary;
  return Err::None;
}

void format_cli(const QuickTerminalSize& member, Lines& out) {
  auto size_text = [](const QuickTerminalSize::Size& s) {
    return s.tag == QuickTerminalSize::Size::Tag::pixels ? std::to_string(s.pixels) + "px"
                                                         : format_float(s.percentage) + "%";
  };
  // Without a primary size no line is written at all.
  if (!member.primary) return;
  std::string text = size_text(*member.primary);
  if (member.secondary) text += "," + size_text(*member.secondary);
  out.push_back(text);
}

}  // namespace halvane::config
