// Durations, commands, the environment map, initial input, the working
// directory, paths, and the small window and mouse values.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/enums.h"
#include "config/text.h"

namespace halvane::config {

// Time is held as whole nanoseconds, so 1m 30s is 90000000000. The unsigned 64-bit count tops out
// near 584 years and cannot hold a negative span.
struct Duration {
  uint64_t ns = 0;
  bool operator==(const Duration&) const = default;
};
// Calls made through the key table never pass empty text, because parse_field restores the default
// first. What arrives is an absent value or at least one character.
Err parse_cli(Duration& member, Value value);
void format_cli(const Duration& member, Lines& out);
// "1m 30s"; nothing for zero.
std::string format_duration(Duration duration);

// The tag says which payload applies. Equality compares the tag and both payloads, so text left in
// the unused one makes two otherwise equal commands differ.
struct Command {
  enum class Tag : uint8_t { direct, shell };
  Tag tag = Tag::shell;
  std::vector<std::string> argv;  // direct
  std::string shell;              // shell
  bool operator==(const Command&) const = default;
};
Err parse_cli(Command& member, Value value);
void format_cli(const Command& member, Lines& out);
// The form log lines show: .{ .shell = { 47, 98, ... } }
std::string command_log_form(const Command& command);

// Insertion-ordered name → value map (`env`).
struct RepeatableStringMap {
  std::vector<std::pair<std::string, std::string>> entries;
  bool operator==(const RepeatableStringMap&) const = default;
};
// When this runs, member still holds what earlier lines put there: the key table passes the live
// field and resets it only for an empty value.
Err parse_cli(RepeatableStringMap& member, Value value);
void format_cli(const RepeatableStringMap& member, Lines& out);

struct ReadableIO {
  enum class Tag : uint8_t { raw, path };
  Tag tag = Tag::raw;
  // Equality compares this undecoded text, so two spellings of the same character count as
  // different.
  std::string text;  // escapes kept; the surface decodes them
  bool operator==(const ReadableIO&) const = default;
};
struct RepeatableReadableIO {
  std::vector<ReadableIO> list;
  bool operator==(const RepeatableReadableIO&) const = default;
};
Err parse_cli(RepeatableReadableIO& member, Value value);
void format_cli(const RepeatableReadableIO& member, Lines& out);

struct WorkingDirectory {
  enum class Tag : uint8_t { home, inherit, path };
  Tag tag = Tag::home;
  std::string path;
  bool operator==(const WorkingDirectory&) const = default;
};
Err parse_cli(WorkingDirectory& member, Value value);
void format_cli(const WorkingDirectory& member, Lines& out);

struct Path {
  enum class Tag : uint8_t { optional, required };
  Tag tag = Tag::required;
  std::string path;
  bool operator==(const Path&) const = default;
};
// An empty path returned with Err::None means nothing to set: the std::optional<Path> overload in
// config.cpp then leaves its member as it was.
Err parse_cli(Path& member, Value value);
void format_cli(const Path& member, Lines& out);

struct RepeatablePath {
  std::vector<Path> list;
  bool operator==(const RepeatablePath&) const = default;
};
Err parse_cli(RepeatablePath& member, Value value);
void format_cli(const RepeatablePath& member, Lines& out);

struct MouseScrollMultiplier {
  double precision = 1.0;
  double discrete = 3.0;
  bool operator==(const MouseScrollMultiplier&) const = default;
};
Err parse_cli(MouseScrollMultiplier& member, Value value);
void format_cli(const MouseScrollMultiplier& member, Lines& out);

// radius is both a tag and the number that goes with it, limited to 0 to 255 by its type. false_
// and true_ end in underscores because the bare words are keywords.
struct BackgroundBlur {
  enum class Tag : uint8_t { false_, true_, macos_glass_regular, macos_glass_clear, radius };
  Tag tag = Tag::false_;
  uint8_t radius = 0;
  bool operator==(const BackgroundBlur&) const = default;
};
Err parse_cli(BackgroundBlur& member, Value value);
void format_cli(const BackgroundBlur& member, Lines& out);

struct WindowPadding {
  uint32_t first = 2;
  uint32_t second = 2;
  bool operator==(const WindowPadding&) const = default;
};
Err parse_cli(WindowPadding& member, Value value);
void format_cli(const WindowPadding& member, Lines& out);

// This overload makes HasParser true for WindowDecoration, so config.cpp calls it in place of the
// plain lookup by enumerator name.
Err parse_cli(WindowDecoration& member, Value value);

// Either size can be absent on its own. Within a Size, tag tells whether percentage or pixels
// applies, yet equality compares both numbers.
struct QuickTerminalSize {
  struct Size {
    enum class Tag : uint8_t { percentage, pixels };
    Tag tag = Tag::percentage;
    float percentage = 0;
    uint32_t pixels = 0;
    bool operator==(const Size&) const = default;
  };
  std::optional<Size> primary;
  std::optional<Size> secondary;
  bool operator==(const QuickTerminalSize&) const = default;
};
Err parse_cli(QuickTerminalSize& member, Value value);
void format_cli(const QuickTerminalSize& member, Lines& out);

}  // namespace halvane::config
