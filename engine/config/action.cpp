/*
 * Turns action text into an Action value and back. A static table, filled once, gives every tag
 * its parameter kind, and the two parsers, the comparison and the printer all switch on that kind
 * to decide which Action fields count. Both parsers split at the first colon, look the name up,
 * build a local Action and assign it to the output at the very end, so a failed parse leaves the
 * caller's value untouched. The hash is taken over the printed form, which keeps it in step with
 * equality.
 */
#include "config/action.h"

#include <array>
#include <cmath>
#include <functional>

#include "config/text.h"

namespace halvane::config {

namespace {

// Expanded from the same list as ActionTag, so a tag's number is also the index of its name here.
constexpr std::string_view kActionNames[] = {
#define HALVANE_ACTION_NAME(name) #name,
    HALVANE_ACTIONS(HALVANE_ACTION_NAME)
#undef HALVANE_ACTION_NAME
};
// kActionCount is a hand-written number that sizes the parameter table and bounds the name lookup;
// this stops the build when the list and the number disagree.
static_assert(std::size(kActionNames) == kActionCount);

// Positions in these lists are what Action stores in first and second, and some are repeated as
// bare numbers below (defaults, and the goto_split aliases). Reordering or inserting a name means
// updating those numbers too.
constexpr std::string_view kCopyToClipboard[] = {"plain", "vt", "html", "mixed"};
constexpr std::string_view kNavigateSearch[] = {"previous", "next"};
constexpr std::string_view kAdjustSelection[] = {"left", "right", "up", "down", "page_up",
                                                 "page_down", "home", "end", "beginning_of_line", "end_of_line"};
constexpr std::string_view kSplitDirection[] = {"right", "down", "left", "up", "auto"};
constexpr std::string_view kSplitFocusDirection[] = {"previous", "next", "up", "left", "down", "right"};
constexpr std::string_view kInspectorMode[] = {"toggle", "show", "hide"};
constexpr std::string_view kCloseTabMode[] = {"this", "other", "right"};
constexpr std::string_view kCrashThread[] = {"main", "io", "render"};
constexpr std::string_view kWriteScreenAction[] = {"copy", "paste", "open"};
constexpr std::string_view kWriteScreenFormat[] = {"plain", "vt", "html"};
constexpr std::string_view kResizeDirection[] = {"up", "down", "left", "right"};

// An action not mentioned here keeps the value-initialised entry, ParamKind::none, and therefore
// refuses a parameter. A new action that takes one has to be added below.
std::array<ActionParam, kActionCount> make_params() {
  std::array<ActionParam, kActionCount> p{};
  auto set = [&](ActionTag tag, ParamKind kind) { p[size_t(tag)] = ActionParam{kind, true, {}, 0}; };
  // Stores a span, not a copy, so the names must be one of the static arrays above. The default
  // index matters only when required is false.
  auto set_enum = [&](ActionTag tag, std::span<const std::string_view> names, bool required = true,
                      uint8_t def = 0) { p[size_t(tag)] = ActionParam{ParamKind::enumeration, required, names, def}; };
  using T = ActionTag;
  for (T t : {T::csi, T::esc, T::text, T::search, T::set_surface_title, T::set_tab_title, T::activate_key_table,
              T::activate_key_table_once})
    set(t, ParamKind::string);
  set(T::cursor_key, ParamKind::cursor_key);
  for (T t : {T::increase_font_size, T::decrease_font_size, T::set_font_size, T::scroll_page_fractional})
    set(t, ParamKind::f32);
  set(T::scroll_to_row, ParamKind::u64);
  set(T::goto_tab, ParamKind::u64);
  set(T::scroll_page_lines, ParamKind::i16);
  set(T::jump_to_prompt, ParamKind::i16);
  set(T::move_tab, ParamKind::i64);
  for (T t : {T::write_scrollback_file, T::write_screen_file, T::write_selection_file}) set(t, ParamKind::write_screen);
  set(T::resize_split, ParamKind::resize_split);
  // Optional: a bare "copy_to_clipboard" means index 3, "mixed".
  set_enum(T::copy_to_clipboard, kCopyToClipboard, false, 3);
  set_enum(T::navigate_search, kNavigateSearch);
  set_enum(T::goto_window, kNavigateSearch);
  set_enum(T::adjust_selection, kAdjustSelection);
  // A bare "new_split" means index 4, "auto".
  set_enum(T::new_split, kSplitDirection, false, 4);
  set_enum(T::goto_split, kSplitFocusDirection);
  set_enum(T::inspector, kInspectorMode);
  // A bare "close_tab" means index 0, "this".
  set_enum(T::close_tab, kCloseTabMode, false, 0);
  set_enum(T::crash, kCrashThread);
  return p;
}

const std::array<ActionParam, kActionCount>& params() {
  // Built on first use, so it is ready even when called during another file's static
  // initialisation, and references into it stay valid afterwards.
  static const auto table = make_params();
  return table;
}

std::optional<ActionTag> tag_from_name(std::string_view name) {
  for (size_t i = 0; i < kActionCount; i++)
    if (kActionNames[i] == name) return ActionTag(i);
  return std::nullopt;
}

// Exact, case-sensitive match. The uint8_t result is wide enough because the longest list passed
// in has ten names.
std::optional<uint8_t> index_of(std::span<const std::string_view> names, std::string_view name) {
  for (size_t i = 0; i < names.size(); i++)
    if (names[i] == name) return uint8_t(i);
  return std::nullopt;
}

// Enumeration value by name; goto_split also takes "top" and "bottom".
std::optional<uint8_t> enum_value(ActionTag tag, std::span<const std::string_view> names, std::string_view name) {
  // The aliases map onto positions in kSplitFocusDirection: "top" gives 2, "up", and "bottom"
  // gives 4, "down". The alias itself is not kept, so "goto_split:top" prints as "goto_split:up".
  if (tag == ActionTag::goto_split) {
    if (name == "top") return uint8_t(2);
    if (name == "bottom") return uint8_t(4);
  }
  return index_of(names, name);
}

// Plain decimal float: optional sign, digits, optional fraction and exponent.
bool binding_float(std::string_view text, float& out) {
  // Checks the spelling first and leaves the conversion to parse_float, so words such as "inf" or
  // "nan" are refused whatever parse_float accepts.
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) i++;
  size_t digits = 0;
  while (i < text.size() && isdigit(uint8_t(text[i]))) i++, digits++;
  if (i < text.size() && text[i] == '.') {
    i++;
    while (i < text.size() && isdigit(uint8_t(text[i]))) i++, digits++;
  }
  // Digits on both sides of the point are counted together: "1." and ".5" pass, while "." and "-"
  // fail.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    i++;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) i++;
    size_t exp = 0;
    while (i < text.size() && isdigit(uint8_t(text[i]))) i++, exp++;
    // An exponent mark needs at least one digit, so "1e" and "1e+" fail.
    if (exp == 0) return false;
  }
  return i == text.size() && parse_float(text, out);
}

}  // namespace

std::string_view action_name(ActionTag tag) { return kActionNames[size_t(tag)]; }

const ActionParam& action_param(ActionTag tag) { return params()[size_t(tag)]; }

// Looks solely at the fields the tag's kind uses; leftovers in the others don't make two actions
// differ. A NaN float is unequal even to itself.
bool Action::operator==(const Action& o) const {
  if (tag != o.tag) return false;
  switch (action_param(tag).kind) {
    case ParamKind::none: return true;
    case ParamKind::string: return str == o.str;
    case ParamKind::cursor_key: return str == o.str && str2 == o.str2;
    case ParamKind::f32: return f32 == o.f32;
    case ParamKind::u64: case ParamKind::i16: case ParamKind::i64: return integer == o.integer;
    case ParamKind::enumeration: return first == o.first;
    case ParamKind::write_screen: return first == o.first && second == o.second;
    case ParamKind::resize_split: return first == o.first && integer == o.integer;
  }
  return false;
}

Err parse_action(std::string_view text, Action& out) {
  // Only the first colon separates, so "text:a:b" has the parameter "a:b". Without a colon, substr
  // up to npos takes the whole text as the name.
  size_t colon = text.find(':');
  std::string_view name = text.substr(0, colon);
  bool has_param = colon != std::string_view::npos;
  std::string_view param = has_param ? text.substr(colon + 1) : std::string_view();
  if (name.empty()) return Err::InvalidFormat;
  auto tag = tag_from_name(name);
  // cursor_key is in the name list but can't be written in a binding, so it is reported like an
  // unknown name.
  if (!tag || *tag == ActionTag::cursor_key) return Err::InvalidAction;
  const ActionParam& p = action_param(*tag);
  Action action;
  action.tag = *tag;
  if (p.kind == ParamKind::none) {
    // Tests for the colon rather than for content: "reset:" is refused although its parameter is
    // empty.
    if (has_param) return Err::InvalidFormat;
    out = action;
    return Err::None;
  }
  // An absent parameter differs from an empty one. "new_split" takes its default, but "new_split:"
  // goes on to the name lookup and fails there, and "text:" yields an empty string.
  if (!has_param) {
    if (p.required) return Err::InvalidFormat;
    action.first = p.default_index;
    out = action;
    return Err::None;
  }
  switch (p.kind) {
    case ParamKind::string:
      action.str = std::string(param);
      break;
    case ParamKind::f32:
      if (!binding_float(param, action.f32)) return Err::InvalidFormat;
      break;
    case ParamKind::u64: {
      uint64_t v;
      // A sign is turned away before the number is read, even "+5".
      if (param.starts_with("+") || param.starts_with("-") || !parse_decimal(param, v)) return Err::InvalidFormat;
      // Kept as bits in the signed field: 18446744073709551615 is stored as -1, and format_action
      // casts it back.
      action.integer = int64_t(v);
      break;
    }
    case ParamKind::i16: {
      int16_t v;
      if (!parse_decimal(param, v)) return Err::InvalidFormat;
      action.integer = v;
      break;
    }
    case ParamKind::i64:
      if (!parse_decimal(param, action.integer)) return Err::InvalidFormat;
      break;
    case ParamKind::enumeration: {
      auto v = enum_value(*tag, p.names, param);
      if (!v) return Err::InvalidFormat;
      action.first = *v;
      break;
    }
    case ParamKind::write_screen: {
      // The format is optional: "copy" leaves second at 0, "plain", while "copy,vt" gives first 0
      // and second 1.
      size_t comma = param.find(',');
      auto a = index_of(kWriteScreenAction, param.substr(0, comma));
      if (!a) return Err::InvalidFormat;
      action.first = *a;
      if (comma != std::string_view::npos) {
        auto f = index_of(kWriteScreenFormat, param.substr(comma + 1));
        if (!f) return Err::InvalidFormat;
        action.second = *f;
      }
      break;
    }
    case ParamKind::resize_split: {
      size_t comma = param.find(',');
      // Both parts are mandatory here: "up,10" gives first 0 and integer 10, and a further comma
      // in the amount is an error.
      if (comma == std::string_view::npos) return Err::InvalidFormat;
      auto d = index_of(kResizeDirection, param.substr(0, comma));
      std::string_view amount = param.substr(comma + 1);
      uint16_t v;
      if (!d || amount.find(',') != std::string_view::npos || amount.starts_with("+") || amount.starts_with("-") ||
          !parse_decimal(amount, v))
        return Err::InvalidFormat;
      action.first = *d;
      action.integer = v;
      break;
    }
    // Both kinds have already returned above; the cases are here to complete the switch.
    case ParamKind::none:
    case ParamKind::cursor_key:
      return Err::InvalidAction;
  }
  out = std::move(action);
  return Err::None;
}

namespace {

// A payload record: "name:value" items split with the comma splitter.
Err record_items(std::string_view payload, std::span<const std::string_view> members,
                 std::span<const std::span<const std::string_view>> value_names, std::span<std::string> values) {
  // Tracks presence apart from the text, so an empty value still counts as given. Members may come
  // in any order, a repeated one overwrites the earlier value, and a missing one fails the record.
  std::vector<bool> given(members.size(), false);
  Err err = for_each_field(payload, [&](std::string_view name, std::string value) {
    auto member = index_of(members, name);
    if (!member) return Err::InvalidValue;
    // An empty name list means free text. Otherwise the value must be a listed name, which is what
    // lets the callers dereference index_of without testing it. This has to run before the value
    // is moved away.
    if (!value_names[*member].empty() && !index_of(value_names[*member], value)) return Err::InvalidValue;
    values[*member] = std::move(value);
    given[*member] = true;
    return Err::None;
  });
  if (err != Err::None) return err;
  for (bool g : given)
    if (!g) return Err::InvalidValue;
  return Err::None;
}

}  // namespace

Err parse_action_union(std::string_view text, Action& out) {
  size_t colon = text.find(':');
  std::string_view name = trim_blanks(text.substr(0, colon));
  // Unlike parse_action, a missing colon and an empty payload are the same here, so "reset:" is
  // accepted.
  std::string_view payload = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  auto tag = tag_from_name(name);
  if (!tag) return Err::InvalidValue;
  const ActionParam& p = action_param(*tag);
  Action action;
  action.tag = *tag;
  switch (p.kind) {
    case ParamKind::none:
      if (!payload.empty()) return Err::InvalidValue;
      break;
    case ParamKind::cursor_key:
      return Err::InvalidValue;
    case ParamKind::string:
      action.str = std::string(payload);
      break;
    case ParamKind::f32:
      // Goes straight to parse_float, without the spelling check that bindings get from
      // binding_float.
      if (!parse_float(payload, action.f32)) return Err::InvalidValue;
      break;
    case ParamKind::u64: {
      uint64_t v;
      if (parse_int(payload, v) != Err::None) return Err::InvalidValue;
      action.integer = int64_t(v);
      break;
    }
    case ParamKind::i16: {
      int16_t v;
      if (parse_int(payload, v) != Err::None) return Err::InvalidValue;
      action.integer = v;
      break;
    }
    case ParamKind::i64:
      if (parse_int(payload, action.integer) != Err::None) return Err::InvalidValue;
      break;
    case ParamKind::enumeration: {
      // The table's default index plays no part in this reading: "new_split" without a payload is
      // an error.
      auto v = enum_value(*tag, p.names, payload);
      if (!v) return Err::InvalidValue;
      action.first = *v;
      break;
    }
    case ParamKind::write_screen: {
      // Members, their name lists and the values array share one index, so the three must stay in
      // the same order.
      constexpr std::string_view members[] = {"action", "emit"};
      const std::span<const std::string_view> names[] = {kWriteScreenAction, kWriteScreenFormat};
      std::string values[2];
      Err err = record_items(payload, members, names, values);
      if (err != Err::None) return err;
      action.first = *index_of(kWriteScreenAction, values[0]);
      action.second = *index_of(kWriteScreenFormat, values[1]);
      break;
    }
    case ParamKind::resize_split: {
      // The pair's members are named by position: "0:up,1:10" gives first 0 and integer 10. The
      // amount has an empty name list because parse_int checks it afterwards.
      constexpr std::string_view members[] = {"0", "1"};
      const std::span<const std::string_view> names[] = {kResizeDirection, {}};
      std::string values[2];
      Err err = record_items(payload, members, names, values);
      if (err != Err::None) return err;
      uint16_t amount;
      if (parse_int(values[1], amount) != Err::None) return Err::InvalidValue;
      action.first = *index_of(kResizeDirection, values[0]);
      action.integer = amount;
      break;
    }
  }
  out = std::move(action);
  return Err::None;
}

static std::string escape_bytes(std::string_view bytes) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    // char may be signed, so the range tests and hex digits work on the unsigned byte: 0xF0 prints
    // as \xf0.
    uint8_t b = uint8_t(c);
    if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '"' || c == '\\') out += '\\', out += c;
    else if (b < 0x20 || b > 0x7E) out += "\\x", out += hex[b >> 4], out += hex[b & 15];
    else out += c;
  }
  return out;
}

// Defaults are spelled out: a parsed "new_split" prints as "new_split:auto". The name arrays are
// indexed unchecked, so first and second must be in range for the tag.
std::string format_action(const Action& action) {
  std::string out(action_name(action.tag));
  const ActionParam& p = action_param(action.tag);
  switch (p.kind) {
    case ParamKind::none:
    case ParamKind::cursor_key:
      return out;
    case ParamKind::string: return out + ":" + escape_bytes(action.str);
    // A number too large for a float was read as infinity; written as one
    // too large again, so that it reads back (a binding takes no "inf").
    case ParamKind::f32:
      if (std::isinf(action.f32)) return out + (action.f32 < 0 ? ":-1e39" : ":1e39");
      return out + ":" + format_float(action.f32);
    case ParamKind::u64: return out + ":" + std::to_string(uint64_t(action.integer));
    case ParamKind::i16:
    case ParamKind::i64: return out + ":" + std::to_string(action.integer);
    case ParamKind::enumeration: return out + ":" + std::string(p.names[action.first]);
    case ParamKind::write_screen:
      return out + ":" + std::string(kWriteScreenAction[action.first]) + "," +
             std::string(kWriteScreenFormat[action.second]);
    case ParamKind::resize_split:
      return out + ":" + std::string(kResizeDirection[action.first]) + "," + std::to_string(action.integer);
  }
  return out;
}

uint64_t hash_action(const Action& action) {
  // Over the tag and the payload's value, never a string's address.
  Action normal = action;
  if (normal.f32 == 0) normal.f32 = 0;  // -0 equals 0, so it hashes alike
  std::string key = format_action(normal);
  // The printed form of cursor_key is its name alone, so its strings are added here. The NUL
  // between them keeps "ab","c" apart from "a","bc".
  if (action.tag == ActionTag::cursor_key) key += action.str + '\0' + action.str2;
  // std::hash promises equal results only within one run, so the number is not fit for storing.
  return std::hash<std::string>{}(key);
}

}  // namespace halvane::config
