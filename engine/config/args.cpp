/*
 * Applies one "--key=value" argument to a Config. The field parser gets the first try; if it
 * fails, a table of compatibility handlers may still accept the key, and whatever remains becomes
 * a diagnostic stored in the config. Bad input is therefore recorded rather than returned, and
 * OutOfMemory is the one error a caller sees.
 */
#include "config/args.h"

#include "platform/log.h"

namespace halvane::config {

namespace {

using Handler = bool (*)(Config& config, std::string_view key, Value value);

// A boolean word, an absent value counting as "t"; nothing for other texts.
std::optional<bool> compat_bool(Value value) { return parse_bool_word(value.value_or("t")); }

// Handlers return true when they accept the value, which suppresses the diagnostic. A false word
// is accepted too but changes nothing, so bold_color keeps its earlier setting.
bool compat_bold_is_bright(Config& c, std::string_view, Value value) {
  auto on = compat_bool(value);
  if (!on) return false;
  if (*on) c.bold_color = BoldColor{BoldColor::Tag::bright, {}};
  return true;
}

bool compat_cursor_invert(Config& c, std::string_view, Value value) {
  auto on = compat_bool(value);
  if (!on) return false;
  if (*on) {
    c.cursor_color = TerminalColor{TerminalColor::Tag::cell_foreground, {}};
    c.cursor_text = TerminalColor{TerminalColor::Tag::cell_background, {}};
  }
  return true;
}

// Inverting means crossing the pair: the selected text takes the cell's background and the
// selection takes its foreground.
bool compat_selection_invert(Config& c, std::string_view, Value value) {
  auto on = compat_bool(value);
  if (!on) return false;
  if (*on) {
    c.selection_foreground = TerminalColor{TerminalColor::Tag::cell_background, {}};
    c.selection_background = TerminalColor{TerminalColor::Tag::cell_foreground, {}};
  }
  return true;
}

// Handles this single value; any other, or none at all, returns false so that the original parse
// error is reported.
bool compat_gtk_tabs_location(Config& c, std::string_view, Value value) {
  if (value != "hidden") return false;
  c.window_show_tab_bar = WindowShowTabBar::never;
  return true;
}

bool compat_gtk_single_instance(Config& c, std::string_view, Value value) {
  if (value != "desktop") return false;
  c.gtk_single_instance = GtkSingleInstance::detect;
  return true;
}

bool compat_dock_drop(Config& c, std::string_view, Value value) {
  if (value != "window") return false;
  c.macos_dock_drop_behavior = MacDockDropBehavior::new_window;
  return true;
}

// Parses the value under the new key. If that fails too, the log names the new key, while the
// caller's diagnostic keeps the old key and the first error.
template <const char* NewKey>
bool compat_renamed(Config& c, std::string_view, Value value) {
  Err err = parse_into_field(c, NewKey, value);
  if (err == Err::None) return true;
  log::warn("cli", "error parsing renamed field %s: error.%s", NewKey, err_name(err));
  return false;
}

// Named arrays because a string literal can't be a template argument.
constexpr char kGtkToolbarStyle[] = "gtk-toolbar-style";
constexpr char kBackgroundBlur[] = "background-blur";

struct Compat {
  std::string_view key;
  Handler handler;
};

constexpr Compat kCompat[] = {
    {"bold-is-bright", compat_bold_is_bright},
    {"adw-toolbar-style", compat_renamed<kGtkToolbarStyle>},
    {"gtk-tabs-location", compat_gtk_tabs_location},
    {"cursor-invert-fg-bg", compat_cursor_invert},
    {"gtk-single-instance", compat_gtk_single_instance},
    {"background-blur-radius", compat_renamed<kBackgroundBlur>},
    {"selection-invert-fg-bg", compat_selection_invert},
    {"macos-dock-drop-behavior", compat_dock_drop},
};

// Copies the path and key into strings, so the diagnostic doesn't depend on the argument's
// buffers.
void add_diagnostic(Config& config, const ArgLocation& where, std::string_view key, std::string message) {
  Diagnostic d;
  d.location = where.kind;
  d.argument = where.argument;
  d.path = std::string(where.path);
  d.line = where.line;
  d.key = std::string(key);
  d.message = std::move(message);
  config._diagnostics.items.push_back(std::move(d));
}

}  // namespace

std::string format_value_required(std::string_view key) { return "value required" + format_values(key); }

std::string format_invalid_value(std::string_view key, Value value) {
  // An absent value shows as "null", an empty one as "".
  std::string text = value ? std::string(*value) : std::string("null");
  return "invalid value \"" + text + "\"" + format_values(key);
}

Err apply_argument(Config& config, std::string_view arg, const ArgLocation& where) {
  if (!arg.starts_with("--")) {
    add_diagnostic(config, where, arg, "invalid field");
    return Err::None;
  }
  std::string_view rest = arg.substr(2);
  size_t eq = rest.find('=');
  std::string_view key = rest.substr(0, eq);
  // Stays empty for "--key" but holds an empty text for "--key=". Only the first '=' splits, so
  // "--a=b=c" gives the value "b=c".
  Value value;
  if (eq != std::string_view::npos) value = rest.substr(eq + 1);

  Err err = parse_into_field(config, key, value);
  if (err == Err::None) return Err::None;
  // Returned before the compatibility table is tried, since running out of memory says nothing
  // about the argument.
  if (err == Err::OutOfMemory) return err;

  for (const auto& compat : kCompat) {
    if (compat.key != key) continue;
    if (compat.handler(config, key, value)) {
      log::info("cli", "compatibility handler for %.*s handled error, you may be using a deprecated field: error.%s",
                int(key.size()), key.data(), err_name(err));
      return Err::None;
    }
    // The first entry with this key decides; after a refusal the search ends and err still holds
    // the field parser's error.
    break;
  }

  std::string message;
  switch (err) {
    case Err::InvalidField: message = "unknown field"; break;
    case Err::ValueRequired: message = format_value_required(key); break;
    case Err::InvalidValue: message = format_invalid_value(key, value); break;
    default: message = std::string("unknown error error.") + err_name(err); break;
  }
  add_diagnostic(config, where, key, std::move(message));
  return Err::None;
}

}  // namespace halvane::config
