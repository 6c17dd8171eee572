/*
 * Turns the text of colour settings into values and writes those values back as setting text.
 * Single, terminal, bold, list and palette colours are read through parse_color, which tries a
 * colour name first and hex digits second, and color_hex is their shared way back. The callers add
 * their own keywords, separators or index around it. A theme holds two names instead of colours
 * and is read separately.
 */
#include "config/color.h"

#include <cstdio>

namespace halvane::config {

namespace {

struct NamedColor {
  std::string_view name;
  Color color;
};

// The included rows must stay ordered by name length: the search stops at the first longer name,
// so a short name placed after it would not be found.
constexpr NamedColor kColorNames[] = {
#include "config/color_names.inc"
};

// Folds ASCII letters only, so the result does not depend on the locale.
bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

std::optional<Color> named_color(std::string_view name) {
  // The table is sorted by name length: scan only the names of this length.
  for (const auto& entry : kColorNames) {
    if (entry.name.size() < name.size()) continue;
    if (entry.name.size() > name.size()) break;
    if (equal_ascii_nocase(entry.name, name)) return entry.color;
  }
  return std::nullopt;
}

// Gives -1 for a character that is no hex digit, which parse_color turns into InvalidCharacter.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Writes out only on success, so callers keep their old value after an error. A name is looked up
// before any # is removed, so #red is not taken as a name.
Err parse_color(Value value, Color& out) {
  if (!value) return Err::ValueRequired;
  std::string_view text = trim_blanks(*value);
  if (text.size() >= 3 && text.size() <= 22) {
    if (auto named = named_color(text)) {
      out = *named;
      return Err::None;
    }
  }
  if (!text.empty() && text[0] == '#') text.remove_prefix(1);
  // This check also keeps the loop below within the six slots of d.
  if (text.size() != 3 && text.size() != 6) return Err::InvalidValue;
  int d[6];
  for (size_t i = 0; i < text.size(); i++) {
    d[i] = hex_digit(text[i]);
    if (d[i] < 0) return Err::InvalidCharacter;
  }
  if (text.size() == 3) {
    // One digit stands for a doubled pair, and d * 16 + d is d * 17: the digit a gives 170, or
    // 0xaa, and f gives 255.
    out = Color{uint8_t(d[0] * 17), uint8_t(d[1] * 17), uint8_t(d[2] * 17)};
  } else {
    out = Color{uint8_t(d[0] * 16 + d[1]), uint8_t(d[2] * 16 + d[3]), uint8_t(d[4] * 16 + d[5])};
  }
  return Err::None;
}

Err parse_cli(Color& member, Value value) { return parse_color(value, member); }

std::string color_hex(const Color& color) {
  // Exactly enough: the # sign, six digits and the terminating NUL.
  char buf[8];
  snprintf(buf, sizeof buf, "#%02x%02x%02x", color.r, color.g, color.b);
  return buf;
}

void format_cli(const Color& member, Lines& out) { out.push_back(color_hex(member)); }

// The two keywords have to match exactly, without trimming or case folding; other text goes to
// parse_color. The local colour keeps the member unchanged when that fails.
Err parse_cli(TerminalColor& member, Value value) {
  if (!value) return Err::ValueRequired;
  if (*value == "cell-foreground") {
    member = TerminalColor{TerminalColor::Tag::cell_foreground, {}};
    return Err::None;
  }
  if (*value == "cell-background") {
    member = TerminalColor{TerminalColor::Tag::cell_background, {}};
    return Err::None;
  }
  Color color;
  Err err = parse_color(value, color);
  if (err != Err::None) return err;
  member = TerminalColor{TerminalColor::Tag::color, color};
  return Err::None;
}

void format_cli(const TerminalColor& member, Lines& out) {
  switch (member.tag) {
    case TerminalColor::Tag::color: out.push_back(color_hex(member.color)); break;
    case TerminalColor::Tag::cell_foreground: out.push_back("cell-foreground"); break;
    case TerminalColor::Tag::cell_background: out.push_back("cell-background"); break;
  }
}

Err parse_cli(BoldColor& member, Value value) {
  if (!value) return Err::ValueRequired;
  if (*value == "bright") {
    member = BoldColor{BoldColor::Tag::bright, {}};
    return Err::None;
  }
  Color color;
  Err err = parse_color(value, color);
  if (err != Err::None) return err;
  member = BoldColor{BoldColor::Tag::color, color};
  return Err::None;
}

void format_cli(const BoldColor& member, Lines& out) {
  out.push_back(member.tag == BoldColor::Tag::bright ? "bright" : color_hex(member.color));
}

Err parse_cli(ColorList& member, Value value) {
  if (!value || value->empty()) return Err::ValueRequired;
  // The old list goes before the first piece is read, so after a failing piece the member holds
  // the colours ahead of it.
  member.colors.clear();
  member.colors_c.clear();
  std::string_view text = *value;
  size_t start = 0;
  // The last piece ends at the text's size, which puts start one past it and ends the loop. Empty
  // pieces are skipped, so "red,,blue" gives two colours.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view piece = text.substr(start, comma - start);
    start = comma + 1;
    if (piece.empty()) continue;
    if (member.colors.size() >= ColorList::kMax) return Err::InvalidValue;
    Color color;
    Err err = parse_color(trim_blanks(piece), color);
    if (err != Err::None) return err;
    member.colors.push_back(color);
    member.colors_c.push_back(color);
  }
  // Reached with text such as a lone comma, where no piece held a colour.
  if (member.colors.empty()) return Err::InvalidValue;
  return Err::None;
}

void format_cli(const ColorList& member, Lines& out) {
  std::string text;
  for (const auto& c : member.colors) {
    if (!text.empty()) text += ',';
    text += color_hex(c);
  }
  out.push_back(text);
}

Palette Palette::defaults() {
  static constexpr Color kBase[16] = {
      {0x1d, 0x1f, 0x21}, {0xcc, 0x66, 0x66}, {0xb5, 0xbd, 0x68}, {0xf0, 0xc6, 0x74},
      {0x81, 0xa2, 0xbe}, {0xb2, 0x94, 0xbb}, {0x8a, 0xbe, 0xb7}, {0xc5, 0xc8, 0xc6},
      {0x66, 0x66, 0x66}, {0xd5, 0x4e, 0x53}, {0xb9, 0xca, 0x4a}, {0xe7, 0xc5, 0x47},
      {0x7a, 0xa6, 0xda}, {0xc3, 0x97, 0xd8}, {0x70, 0xc0, 0xb1}, {0xea, 0xea, 0xea}};
  static constexpr uint8_t kLevels[6] = {0x00, 0x5f, 0x87, 0xaf, 0xd7, 0xff};
  Palette p;
  for (int i = 0; i < 16; i++) p.colors[i] = kBase[i];
  // Entries 16 to 231 form a 6x6x6 cube with blue changing fastest. Red 1, green 2, blue 3 is
  // entry 16 + 36 + 12 + 3 = 67, with the levels 5f, 87 and af.
  for (int r = 0; r < 6; r++)
    for (int g = 0; g < 6; g++)
      for (int b = 0; b < 6; b++) p.colors[16 + 36 * r + 6 * g + b] = Color{kLevels[r], kLevels[g], kLevels[b]};
  // Entries 232 to 255 are greys from 8 to 238 in steps of 10.
  for (int i = 0; i < 24; i++) {
    uint8_t v = uint8_t(8 + 10 * i);
    p.colors[232 + i] = Color{v, v, v};
  }
  return p;
}

// Sets one entry per line, so repeated lines add up. Both index and colour are read before the
// member is touched.
Err parse_cli(Palette& member, Value value) {
  if (!value) return Err::ValueRequired;
  size_t eq = value->find('=');
  if (eq == std::string_view::npos) return Err::InvalidValue;
  uint8_t index;
  Err err = parse_int(trim_blanks(value->substr(0, eq)), index);
  if (err != Err::None) return err;
  Color color;
  err = parse_color(value->substr(eq + 1), color);
  if (err != Err::None) return err;
  member.colors[index] = color;
  // Marks the entry as set by the user, which is what format_cli goes by. Index 200 is bit 8 of
  // word 3.
  member.mask[index / 64] |= uint64_t(1) << (index % 64);
  return Err::None;
}

void format_cli(const Palette& member, Lines& out) {
  for (size_t i = 0; i < 256; i++)
    if (member.is_set(i)) out.push_back(std::to_string(i) + "=" + color_hex(member.colors[i]));
}

Err parse_cli(Theme& member, Value value) {
  if (!value || value->empty()) return Err::ValueRequired;
  std::string_view text = *value;
  // Without any of these separators the text is one theme name, used for both light and dark.
  if (text.find_first_of(",:=") == std::string_view::npos) {
    std::string name(trim_blanks(text));
    member = Theme{name, name};
    return Err::None;
  }
  // Optionals tell a side that was not given from one given as empty; the pair is refused unless
  // both sides were given.
  std::optional<std::string> light, dark;
  Err err = for_each_field(text, [&](std::string_view key, std::string value) {
    if (key == "light") {
      light = std::move(value);
    } else if (key == "dark") {
      dark = std::move(value);
    } else {
      return Err::InvalidValue;
    }
    return Err::None;
  });
  if (err != Err::None) return err;
  if (!light || !dark) return Err::InvalidValue;
  member = Theme{std::move(*light), std::move(*dark)};
  return Err::None;
}

// Writes the pair form even when one name was given for both, quoting the names so that separators
// inside them do not split the pair.
void format_cli(const Theme& member, Lines& out) {
  out.push_back("light:" + quote(member.light) + ",dark:" + quote(member.dark));
}

}  // namespace halvane::config
