// Wraps PCRE2 compilation and search, and holds the patterns the analyzer shares. Each accessor
// compiles its pattern on first use and returns the same instance afterwards; find() then runs it
// with match data of its own. The width must be defined before pcre2.h is included, as it selects
// the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "commands/analyzer/pattern.h"

#include <pcre2.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace kavel::analyzer {

Pattern::Pattern(std::string_view source) {
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), 0, &error,
                        &error_offset, nullptr);
  if (!code_) {
    // Only reachable with a faulty constant pattern.
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error, message, sizeof message);
    throw std::logic_error("bad pattern " + std::string(source) + ": " +
                           reinterpret_cast<const char*>(message));
  }
}

Pattern::~Pattern() { pcre2_code_free(code_); }

std::optional<Pattern::Match> Pattern::find(std::string_view text, std::size_t offset) const {
  if (offset > text.size()) return std::nullopt;
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
  if (!data) return std::nullopt;
  const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), offset,
                             0, data.get(), nullptr);
  if (rc < 0) return std::nullopt;  // no match, or a match-limit error: the rule does not fire
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  // The vector holds start and end offsets counted from the beginning of the text, not from
  // `offset`: "port: 5173" gives end 10 and group "5173". The group is a view, so the text must
  // outlive the match.
  Match match{ovector[1], {}};
  if (rc > 1 && ovector[2] != PCRE2_UNSET) {
    match.group = text.substr(ovector[2], ovector[3] - ovector[2]);
  }
  return match;
}

const Pattern& port_re() {
  static const Pattern pattern(R"(port:\s*(\d{2,5})(?!\d))");
  return pattern;
}

const Pattern& env_line_re() {
  // Compiled without the multiline option, so "^" matches only at the start of the text: lines
  // must be passed one at a time.
  static const Pattern pattern(R"(^([A-Za-z_][A-Za-z0-9_]*)\s*=)");
  return pattern;
}

const Pattern& provider_re() {
  static const Pattern pattern(R"re(provider\s*=\s*"(\w+)")re");
  return pattern;
}

const Pattern& url_re() {
  // "." stops at a newline, so the group is the rest of the line, trailing blanks included.
  static const Pattern pattern(R"(url\s*=\s*(.+))");
  return pattern;
}

}  // namespace kavel::analyzer
