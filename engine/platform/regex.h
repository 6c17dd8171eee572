// Oniguruma patterns (UTF-8, Oniguruma syntax) with the engine's error codes.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/error.h"

namespace halvane::regex {

// Backtracking budget of one search on terminal text: a hostile line cannot
// hang the thread; a search that runs out of it found nothing.
inline constexpr unsigned long kRetryLimitInMatch = 100'000;
inline constexpr unsigned long kRetryLimitInSearch = 2'000'000;

// Compile options (the library's bit values).
inline constexpr unsigned kOptionNone = 0;
inline constexpr unsigned kOptionCaptureGroup = 0x100;
// A group that took no part in the match.
inline constexpr int kNoPosition = -1;

// Starts the library for UTF-8 only; once per process.
Status initialize_library();

// A library result code: non-negative values pass, negative ones are errors.
Result<int> convert_error(int code);

// The match positions of one search; owns the library's arrays.
class Region {
 public:
  Region() = default;
  Region(Region&& other) noexcept;
  Region& operator=(Region&& other) noexcept;
  Region(const Region&) = delete;
  Region& operator=(const Region&) = delete;
  ~Region();

  int count() const;
  // Byte offsets of the whole match (0) or group i; -1 when it took no part.
  int begin(int i) const;
  int end(int i) const;

 private:
  friend class Regex;
  // The library's region record; its header clashes with the C library's
  // <regex.h>, so it stays out of this one.
  void* region_ = nullptr;
};

class Regex {
 public:
  static Result<Regex> compile(std::string_view pattern, unsigned options = kOptionNone);

  Regex() = default;
  Regex(Regex&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  Regex& operator=(Regex&& other) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;
  ~Regex();

  // First match in `text`, forward over the whole text. No match, and a
  // search that exhausted its backtracking budget, are Mismatch.
  Result<Region> search(std::string_view text) const;
  // The same from byte `start` on (anchors and look-behind still see the
  // text before it), within `retry_limit_in_search` backtracking steps.
  Result<Region> search(std::string_view text, size_t start, unsigned long retry_limit_in_search) const;

 private:
  void* handle_ = nullptr;  // the compiled pattern
};

}  // namespace halvane::regex
