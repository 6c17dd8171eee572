/*
 * Maps configuration keys to typed members through one static table, generated from
 * HALVANE_CONFIG_KEYS, whose rows hold a parse and a format function. Setting a key runs from
 * parse_into_field through find_key to the row's parse, then to parse_field, which deals with
 * empty values, and on to the parse_value overload chosen by the member's type. Reading a key
 * takes the matching route through format_field and format_value. Overloads are picked at compile
 * time, so a new member type needs a parser, a formatter and a branch in type_name. The table and
 * the default record are built on first use and then shared read-only.
 */
#include "config/config.h"

#include <cstring>
#include <type_traits>

namespace halvane::config {

namespace {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// bool counts as integral in C++, so it is ruled out here and stays with its own word-based
// overloads.
template <typename T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool>;

// ---- values without a parser of their own ----

Err parse_value(bool& field, Value value) {
  // A key given with no value is read as the word "t" instead of failing with ValueRequired as the
  // number, enum, flag and text overloads do.
  auto word = parse_bool_word(value.value_or("t"));
  if (!word) return Err::InvalidValue;
  field = *word;
  return Err::None;
}

template <Integer T>
Err parse_value(T& field, Value value) {
  if (!value) return Err::ValueRequired;
  // Parsing goes into a local so that a failure leaves the field untouched. Every parse_int error,
  // whatever its kind, is reported as InvalidValue.
  T parsed;
  if (parse_int(*value, parsed) != Err::None) return Err::InvalidValue;
  field = parsed;
  return Err::None;
}

template <typename T>
  requires std::is_floating_point_v<T>
Err parse_value(T& field, Value value) {
  if (!value) return Err::ValueRequired;
  T parsed;
  if (!parse_float(*value, parsed)) return Err::InvalidValue;
  field = parsed;
  return Err::None;
}

template <typename T>
concept HasParser = requires(T& t, Value v) { parse_cli(t, v); };

// The exclusion matters for an enum that has its own parse_cli: without it, this template and the
// HasParser one would both match and the call would be ambiguous.
template <ConfigEnum E>
  requires(!HasParser<E>)
Err parse_value(E& field, Value value) {
  if (!value) return Err::ValueRequired;
  auto parsed = enum_from_name<E>(*value);
  if (!parsed) return Err::InvalidValue;
  field = *parsed;
  return Err::None;
}

template <ConfigFlags F>
Err parse_value(F& field, Value value) {
  if (!value) return Err::ValueRequired;
  const auto& names = FlagNames<F>::names;
  if (auto word = parse_bool_word(*value)) {
    // A lone boolean word sets or clears every flag at once. With three names, true gives (1 << 3)
    // - 1 = 7. The 8-bit storage allows at most eight flags per type.
    field.bits = *word ? uint8_t((1u << names.size()) - 1) : 0;
    return Err::None;
  }
  // Names not given keep the type's starting value, not the current one.
  uint8_t bits = F::kDefault;
  std::string_view text = *value;
  size_t start = 0;
  // Applies the items from left to right, so a later mention of a flag wins. With names a, b, c
  // and a starting value of 2 (b set), "a, no-b" goes from 2 to 3 to 1.
  while (true) {
    size_t comma = text.find(',', start);
    std::string_view item = trim_blanks(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    // The prefix is stripped before the lookup, so a flag whose own name began with "no-" could
    // not be matched by that name.
    bool clear = item.size() >= 3 && item.starts_with("no-");
    if (clear) item.remove_prefix(3);
    size_t bit = 0;
    while (bit < names.size() && names[bit] != item) bit++;
    // Returning here leaves field.bits as it was, even if earlier items in the list were valid,
    // because the changes so far are only in the local bits.
    if (bit == names.size()) return Err::InvalidValue;
    if (clear) {
      // The complement is computed as an int and cut back to 8 bits: for bit 1 the mask is 0xFD,
      // which clears that flag and keeps the others.
      bits &= uint8_t(~(1u << bit));
    } else {
      bits |= uint8_t(1u << bit);
    }
    // Tested only after the item is handled, so the text after the last comma, or the whole text
    // when there is none, is still processed.
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  field.bits = bits;
  return Err::None;
}

Err parse_value(std::string& field, Value value) {
  if (!value) return Err::ValueRequired;
  field = std::string(*value);
  return Err::None;
}

// A type with its own parser.
template <HasParser T>
Err parse_value(T& field, Value value) {
  return parse_cli(field, value);
}

// Must stay below the overloads for the contained types. Those sit in an unnamed namespace that
// argument-dependent lookup does not search, so the inner parse_value calls find only what is
// declared above. parse_field depends on the same order.
template <typename T>
Err parse_value(std::optional<T>& field, Value value) {
  if constexpr (std::is_same_v<T, bool>) {
    bool parsed = true;
    Err err = parse_value(parsed, value);
    if (err == Err::None) field = parsed;
    return err;
  } else {
    // An unset member is filled afresh and only kept when the parse succeeds.
    if (field) return parse_value(*field, value);
    T fresh{};
    Err err = parse_value(fresh, value);
    if (err == Err::None) field = std::move(fresh);
    return err;
  }
}

// An absent or empty path changes nothing, so an unset member stays unset.
Err parse_value(std::optional<Path>& field, Value value) {
  // Being a non-template, this overload is preferred to the general optional one. It parses into a
  // new Path even when the member is set, so nothing of the old path or tag mixes into the result.
  Path fresh;
  Err err = parse_cli(fresh, value);
  if (err == Err::None && !fresh.path.empty()) field = std::move(fresh);
  return err;
}

template <typename T>
Err parse_field(T& field, const T& def, Value value) {
  // Empty and absent differ: "key =" restores the default, while a bare "key" goes on to
  // parse_value, where a bool reads it as "t" and a number reports ValueRequired. For an optional
  // member whose default is unset, the restore unsets it.
  if (value && value->empty()) {
    field = def;
    return Err::None;
  }
  return parse_value(field, value);
}

// An empty `link` empties the list; no other value can be given yet.
Err parse_field(RepeatableLink& field, const RepeatableLink&, Value value) {
  if (value && value->empty()) {
    field.links.clear();
    return Err::None;
  }
  return Err::NotImplemented;
}

// ---- writing values back ----

void format_value(bool v, Lines& out) { out.push_back(v ? "true" : "false"); }
template <Integer T>
void format_value(T v, Lines& out) {
  // An 8-bit value is promoted to int for std::to_string, so 65 is written as "65" and not as the
  // letter A.
  out.push_back(std::to_string(v));
}
void format_value(float v, Lines& out) { out.push_back(format_float(v)); }
void format_value(double v, Lines& out) { out.push_back(format_float(v)); }
template <ConfigEnum E>
void format_value(E v, Lines& out) {
  out.emplace_back(enum_name(v));
}
template <ConfigFlags F>
void format_value(const F& v, Lines& out) {
  std::string text;
  const auto& names = FlagNames<F>::names;
  // Writes every flag, cleared ones included, so that parsing the line again gives the same bits
  // whatever F::kDefault is. With names a, b, c, bits 5 becomes "a,no-b,c".
  for (size_t bit = 0; bit < names.size(); bit++) {
    if (!text.empty()) text += ',';
    if (!(v.bits & (1u << bit))) text += "no-";
    text += names[bit];
  }
  out.push_back(text);
}
void format_value(const std::string& v, Lines& out) { out.push_back(v); }
template <typename T>
  requires requires(const T& t, Lines& l) { format_cli(t, l); }
void format_value(const T& v, Lines& out) {
  format_cli(v, out);
}
template <typename T>
void format_value(const std::optional<T>& v, Lines& out) {
  // An unset member adds no line at all, which keeps it distinct from a set member holding empty
  // text, which adds one empty line.
  if (v) format_value(*v, out);
}

// ---- the storage type as the key table names it ----

template <typename T>
constexpr std::string_view type_name() {
  // The order of the tests matters: WindowDecoration has to come before the general ConfigEnum
  // test to keep its own name. A type that matches no branch stops the build at the static_assert,
  // whose condition depends on T so that it fires only when that branch is chosen.
  if constexpr (std::is_same_v<T, bool>) return "bool";
  else if constexpr (std::is_same_v<T, uint8_t>) return "unsigned 8-bit";
  else if constexpr (std::is_same_v<T, uint32_t>) return "unsigned 32-bit";
  else if constexpr (std::is_same_v<T, uint64_t>) return "unsigned 64-bit";
  else if constexpr (std::is_same_v<T, int16_t>) return "signed 16-bit";
  else if constexpr (std::is_same_v<T, float>) return "32-bit float";
  else if constexpr (std::is_same_v<T, double>) return "64-bit float";
  else if constexpr (std::is_same_v<T, std::string>) return "text";
  else if constexpr (std::is_same_v<T, WindowDecoration>) return "config.Config.WindowDecoration";
  else if constexpr (ConfigEnum<T>) return sizeof(T) == 4 ? "enumeration (32-bit)" : "enumeration";
  else if constexpr (ConfigFlags<T>) return "packed flags";
  else if constexpr (std::is_same_v<T, RepeatableString>) return "config.Config.RepeatableString";
  else if constexpr (std::is_same_v<T, FontStyle>) return "config.Config.FontStyle";
  else if constexpr (std::is_same_v<T, RepeatableFontVariation>) return "config.Config.RepeatableFontVariation";
  else if constexpr (std::is_same_v<T, RepeatableCodepointMap>) return "config.Config.RepeatableCodepointMap";
  else if constexpr (std::is_same_v<T, RepeatableClipboardCodepointMap>) return "config.Config.RepeatableClipboardCodepointMap";
  else if constexpr (std::is_same_v<T, MetricModifier>) return "font.Metrics.Modifier";
  else if constexpr (std::is_same_v<T, Theme>) return "config.Config.Theme";
  else if constexpr (std::is_same_v<T, Color>) return "config.Config.Color";
  else if constexpr (std::is_same_v<T, TerminalColor>) return "config.Config.TerminalColor";
  else if constexpr (std::is_same_v<T, BoldColor>) return "config.Config.BoldColor";
  else if constexpr (std::is_same_v<T, ColorList>) return "config.Config.ColorList";
  else if constexpr (std::is_same_v<T, Palette>) return "config.Config.Palette";
  else if constexpr (std::is_same_v<T, Path>) return "config.path.Path";
  else if constexpr (std::is_same_v<T, RepeatablePath>) return "config.path.RepeatablePath";
  else if constexpr (std::is_same_v<T, SelectionWordChars>) return "config.Config.SelectionWordChars";
  else if constexpr (std::is_same_v<T, MouseScrollMultiplier>) return "config.Config.MouseScrollMultiplier";
  else if constexpr (std::is_same_v<T, BackgroundBlur>) return "config.Config.BackgroundBlur";
  else if constexpr (std::is_same_v<T, Command>) return "config.command.Command";
  else if constexpr (std::is_same_v<T, Duration>) return "config.Config.Duration";
  else if constexpr (std::is_same_v<T, RepeatableStringMap>) return "config.RepeatableStringMap";
  else if constexpr (std::is_same_v<T, RepeatableReadableIO>) return "config.io.RepeatableReadableIO";
  else if constexpr (std::is_same_v<T, RepeatableLink>) return "config.Config.RepeatableLink";
  else if constexpr (std::is_same_v<T, WorkingDirectory>) return "config.Config.WorkingDirectory";
  else if constexpr (std::is_same_v<T, Keybinds>) return "config.Config.Keybinds";
  else if constexpr (std::is_same_v<T, RemapSet>) return "input.key_mods.RemapSet";
  else if constexpr (std::is_same_v<T, WindowPadding>) return "config.Config.WindowPadding";
  else if constexpr (std::is_same_v<T, QuickTerminalSize>) return "config.Config.QuickTerminalSize";
  else if constexpr (std::is_same_v<T, RepeatableCommand>) return "config.Config.RepeatableCommand";
  else static_assert(sizeof(T) == 0, "a key type without a name");
}

template <typename T>
struct TypeName {
  static constexpr std::string_view value = type_name<T>();
};
template <typename T>
struct TypeName<std::optional<T>> {
  static std::string_view make() {
    // The joined name needs storage that outlives the call, since KeyInfo keeps only a view of it.
    // One static string exists per contained type, for example "optional unsigned 32-bit" for
    // uint32_t.
    static const std::string name = "optional " + std::string(type_name<T>());
    return name;
  }
};

template <typename T>
std::string_view type_text() {
  if constexpr (IsOptional<T>::value) return TypeName<T>::make();
  else return TypeName<T>::value;
}

// confirm-close-surface is left out of the lists diagnostics append.
template <typename T>
std::span<const std::string_view> valid_values() {
  if constexpr (std::is_same_v<T, ConfirmCloseSurface>) return {};
  else if constexpr (ConfigEnum<T>) return EnumNames<T>::names;
  else return {};
}

}  // namespace

const Config& default_config() {
  // Built once, on the first call, and safe to reach from several threads at that moment.
  // parse_field copies from it, so it has to stay unmodified.
  static const Config defaults;
  return defaults;
}

Config clone(const Config& config) {
  Config copy = config;
  copy._xdg_terminal_exec = false;
  // These resets come after the full copy, so a source with this flag set does not compare equal
  // to its clone.
  copy.keybind.set.forget_chain_parent();
  // Each named table has a binding set of its own, so the chain parent is dropped there as well as
  // in the main set. Nothing of it, or of last_table, carries over from the source record.
  for (auto& [name, table] : copy.keybind.tables) table.forget_chain_parent();
  copy.keybind.last_table.reset();
  return copy;
}

std::span<const KeyInfo> key_table() {
  // Each row's lambdas capture nothing and so convert to the plain function pointers KeyInfo
  // holds. The macro pastes the member name into both, which ties a key to the same member for
  // parsing, formatting and its default.
  static const KeyInfo table[] = {
#define HALVANE_CONFIG_ROW(id, key, Type, ...)                                                 \
  KeyInfo{key, type_text<Type>(),                                                              \
          [](Config& c, Value v) { return parse_field(c.id, default_config().id, v); },        \
          [](const Config& c, Lines& out) { format_value(c.id, out); }, valid_values<Type>()},
      HALVANE_CONFIG_KEYS(HALVANE_CONFIG_ROW)
#undef HALVANE_CONFIG_ROW
  };
  return table;
}

const KeyInfo* find_key(std::string_view key) {
  // Scans in declared order for an exact, case-sensitive match. The loop variable must stay a
  // reference: the returned pointer refers to the static table and remains valid, whereas the
  // address of a copy would dangle.
  for (const auto& info : key_table())
    if (info.key == key) return &info;
  return nullptr;
}

Err parse_into_field(Config& config, std::string_view key, Value value) {
  const KeyInfo* info = find_key(key);
  // InvalidField is returned here for an unknown key, before the record is touched; errors about
  // the value come from the row's parse.
  if (!info) return Err::InvalidField;
  return info->parse(config, value);
}

Lines format_field(const Config& config, std::string_view key) {
  Lines out;
  // An unknown key and an unset optional member both give an empty result, so a caller that must
  // tell them apart should use find_key.
  if (const KeyInfo* info = find_key(key)) info->format(config, out);
  return out;
}

std::string format_values(std::string_view key) {
  const KeyInfo* info = find_key(key);
  // An unknown key and a key with no listed names both give an empty string, so the result can be
  // appended to a message without a check.
  if (!info || info->valid_values.empty()) return {};
  std::string out = ", valid values are: ";
  for (size_t i = 0; i < info->valid_values.size(); i++) {
    if (i) out += ", ";
    out += info->valid_values[i];
  }
  return out;
}

}  // namespace halvane::config
