// The engine's configuration record: 203 keys in declared order, then the
// hidden members. Members are plain values; copying a record is deep.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/bindings.h"
#include "config/color.h"
#include "config/command_values.h"
#include "config/config_keys.h"
#include "config/diagnostics.h"
#include "config/enums.h"
#include "config/font_values.h"
#include "config/palette_entries.h"
#include "config/text.h"

namespace halvane::config {

// The light/dark and operating-system state a record is built under.
struct ConditionalState {
  enum class Theme : uint8_t { light, dark };
  enum class Os : uint8_t { macos, linux_, freebsd, windows, ios, other };
  Theme theme = Theme::light;
  Os os = Os::macos;
  bool operator==(const ConditionalState&) const = default;
};

// Which parts of the state some loaded value depends on (bit 0 theme, bit 1 os).
struct ConditionalSet {
  static constexpr uint8_t kTheme = 1, kOs = 2;
  uint8_t bits = 0;
  bool operator==(const ConditionalSet&) const = default;
};

// One test of a conditional step against a record's state.
struct Condition {
  enum class Key : uint8_t { theme, os };
  enum class Op : uint8_t { equal, not_equal };
  Key key = Key::theme;
  Op op = Op::equal;
  std::string value;  // "light", "dark"; an operating system's name
  bool operator==(const Condition&) const = default;
};

// One recorded load step, replayed to rebuild the record under another state.
struct ReplayStep {
  enum class Kind : uint8_t { arg, expand, conditional_arg, diagnostic, command_marker };
  Kind kind = Kind::arg;
  std::string arg;                     // arg, conditional_arg: "--key=value"
  std::string path;                    // expand: the base folder, empty for none
  std::vector<Condition> conditions;  // conditional_arg
  Diagnostic diagnostic;               // diagnostic
  bool operator==(const ReplayStep&) const = default;
};

struct Config {
#define HALVANE_CONFIG_MEMBER(id, key, Type, ...) Type id{__VA_ARGS__};
  HALVANE_CONFIG_KEYS(HALVANE_CONFIG_MEMBER)
#undef HALVANE_CONFIG_MEMBER

  // Hidden members: no file or argument reaches them.
  DiagnosticList _diagnostics;
  ConditionalState _conditional_state;
  ConditionalSet _conditional_set;
  std::vector<ReplayStep> _replay_steps;
  bool _xdg_terminal_exec = false;

  bool operator==(const Config&) const = default;
};

// A record with every default; the record `key =` restores members from.
const Config& default_config();

// A deep copy; the copy's `_xdg_terminal_exec` is the default.
Config clone(const Config& config);

// One row of the key table.
struct KeyInfo {
  std::string_view key;
  std::string_view type;  // the storage type, as the key table names it
  Err (*parse)(Config& config, Value value);
  void (*format)(const Config& config, Lines& out);
  std::span<const std::string_view> valid_values;  // plain enumerations only
};

// The 203 keys in declared order.
std::span<const KeyInfo> key_table();
const KeyInfo* find_key(std::string_view key);

// Sets one member from a key and a value (absent, empty or text).
Err parse_into_field(Config& config, std::string_view key, Value value);

// The value lines that set the member back; `key =` followed by these lines
// rebuilds it. Nothing for an unknown key.
Lines format_field(const Config& config, std::string_view key);

// ", valid values are: a, b, c" for a plain enumeration key; empty otherwise.
std::string format_values(std::string_view key);

}  // namespace halvane::config
