#pragma once
// A compiled PCRE2 (8-bit) pattern. Built once (a function-local static) and
// then only read, so one instance can serve every thread; each search gets its
// own match data.

#include <cstddef>
#include <optional>
#include <string_view>

struct pcre2_real_code_8;

namespace kavel::analyzer {

class Pattern {
 public:
  explicit Pattern(std::string_view source);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  struct Match {
    std::size_t end;         // offset just past the whole match
    std::string_view group;  // capture group 1
  };

  // The first match at or after `offset`, or nothing.
  std::optional<Match> find(std::string_view text, std::size_t offset = 0) const;

 private:
  pcre2_real_code_8* code_;
};

// "port:" followed by a port number; no digit may follow the number, so a
// longer run of digits is not cut down to its first five.
const Pattern& port_re();
// A KEY= line of an env file.
const Pattern& env_line_re();
// provider = "word" in a Prisma schema.
const Pattern& provider_re();
// url = ... in a git configuration.
const Pattern& url_re();

}  // namespace kavel::analyzer
