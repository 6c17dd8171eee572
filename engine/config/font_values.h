// Text, font and codepoint value types of the configuration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/text.h"

namespace halvane::config {

// Font family names, font features: one element per line.
struct RepeatableString {
  std::vector<std::string> list;
  bool operator==(const RepeatableString&) const = default;
};
Err parse_cli(RepeatableString& member, Value value);
void format_cli(const RepeatableString& member, Lines& out);

struct FontStyle {
  enum class Tag : uint8_t { default_, false_, name };
  Tag tag = Tag::default_;
  std::string name;  // for Tag::name
  bool operator==(const FontStyle&) const = default;
};
Err parse_cli(FontStyle& member, Value value);
void format_cli(const FontStyle& member, Lines& out);

struct FontVariation {
  uint32_t id = 0;  // four-byte axis tag, first byte most significant
  double value = 0;
  bool operator==(const FontVariation&) const = default;
};
struct RepeatableFontVariation {
  std::vector<FontVariation> list;
  bool operator==(const RepeatableFontVariation&) const = default;
};
Err parse_cli(RepeatableFontVariation& member, Value value);
void format_cli(const RepeatableFontVariation& member, Lines& out);

struct CodepointRange {
  uint32_t first = 0;
  uint32_t last = 0;
  bool operator==(const CodepointRange&) const = default;
};

// Yields the ranges of a "U+E000-U+F8FF,U+F0000" list one per call.
class UnicodeRangeParser {
 public:
  explicit UnicodeRangeParser(std::string_view text) : text_(text) {}
  // Nothing at the end, or InvalidValue.
  Err next(std::optional<CodepointRange>& range);

 private:
  bool codepoint(uint32_t& cp);
  void skip_blanks();
  std::string_view text_;
  size_t i_ = 0;
};

// The least of the font side's descriptor that a codepoint map needs: the
// font side (a later module) builds its own from it.
struct FontDescriptor {
  std::string family;
  bool operator==(const FontDescriptor&) const = default;
};

// Kept column-wise so a lookup scans ranges alone.
struct RepeatableCodepointMap {
  std::vector<CodepointRange> ranges;
  std::vector<FontDescriptor> descriptors;
  bool operator==(const RepeatableCodepointMap&) const = default;
};
Err parse_cli(RepeatableCodepointMap& member, Value value);
void format_cli(const RepeatableCodepointMap& member, Lines& out);

struct ClipboardReplacement {
  enum class Tag : uint8_t { codepoint, text };
  Tag tag = Tag::codepoint;
  uint32_t codepoint = 0;
  std::string text;
  bool operator==(const ClipboardReplacement&) const = default;
};
struct RepeatableClipboardCodepointMap {
  std::vector<CodepointRange> ranges;
  std::vector<ClipboardReplacement> replacements;
  bool operator==(const RepeatableClipboardCodepointMap&) const = default;
};
Err parse_cli(RepeatableClipboardCodepointMap& member, Value value);
void format_cli(const RepeatableClipboardCodepointMap& member, Lines& out);

// The value of the "adjust-" keys: a percentage factor or pixels.
struct MetricModifier {
  enum class Tag : uint8_t { percent, absolute };
  Tag tag = Tag::percent;
  double percent = 1.0;
  int32_t absolute = 0;
  bool operator==(const MetricModifier&) const = default;
};
Err parse_cli(MetricModifier& member, Value value);
void format_cli(const MetricModifier& member, Lines& out);

struct SelectionWordChars {
  std::vector<uint32_t> codepoints;  // the first is always U+0000
  static SelectionWordChars defaults();
  bool operator==(const SelectionWordChars&) const = default;
};
Err parse_cli(SelectionWordChars& member, Value value);
void format_cli(const SelectionWordChars& member, Lines& out);

}  // namespace halvane::config
