/*
 * Picks single fields out of chat text with PCRE2 regular expressions. find_chat_field chooses the
 * compiled pattern, runs one match with match data of its own and returns a copy of group 1.
 */
#include "commands/sessions/chat_patterns.h"

// Must precede pcre2.h, which uses it to map the unsuffixed names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>

namespace kavel::sessions {

namespace {

// The patterns are constants, so one that does not compile is a programming error and ends the
// process.
pcre2_code* compile(const char* pattern, const char* failure) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                                   PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
  if (!code) {
    std::fprintf(stderr, "%s\n", failure);
    std::abort();
  }
  return code;
}

// Compiled once per process; matching with per-call match data is thread-safe.
const pcre2_code* code_of(ChatPattern pattern) {
  // Group 1 includes the quotes and leaves escapes undecoded: from "title": "a\"b" it yields
  // "a\"b", still a JSON string literal.
  static const pcre2_code* const title =
      compile(R"re("(?:customTitle|title)"\s*:\s*("(?:\\.|[^"\\])*"))re", "valid chat title regex");
  // Under PCRE2_UCP, \d also matches decimal digits outside ASCII.
  static const pcre2_code* const creation =
      compile(R"re("creationDate"\s*:\s*(\d+))re", "valid chat creation date regex");
  static const pcre2_code* const update =
      compile(R"re("lastMessageDate"\s*:\s*(\d+))re", "valid chat update date regex");
  switch (pattern) {
    case ChatPattern::title: return title;
    case ChatPattern::creation_date: return creation;
    case ChatPattern::update_date: return update;
  }
  return title;
}

}  // namespace

std::optional<std::string> find_chat_field(ChatPattern pattern, std::string_view text) {
  const pcre2_code* code = code_of(pattern);
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
  if (!data) return std::nullopt;
  std::optional<std::string> group;
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                             data, nullptr);
  // A failed match, the match limit included, is no match.
  if (rc >= 2) {
    // rc is the highest group set plus one, so 2 means group 1 took part; entries 2 and 3 are its
    // start and end offsets.
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    group = std::string(text.substr(ovector[2], ovector[3] - ovector[2]));
  }
  pcre2_match_data_free(data);
  return group;
}

}  // namespace kavel::sessions
