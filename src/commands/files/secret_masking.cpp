#include "commands/files/secret_masking.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kavel::files {

namespace {

constexpr std::string_view kSecretAssignment =
    "(?ix)\n"
    "        ^(\\s*[\"']?\n"
    "        [a-z0-9_.-]*\n"
    "        (?:api[_-]?key|token|secret|password|passwd|authorization|private[_-]?key|"
    "access[_-]?key|client[_-]?secret)\n"
    "        [a-z0-9_.-]*\n"
    "        [\"']?\\s*[:=]\\s*)\n"
    "        (.+?)\n"
    "        (\\s*,?\\s*)$\n"
    "        ";
constexpr std::string_view kSecretFlag =
    "(?i)(--(?:api[-_]?key|token|secret|password)\\s+)(?:\"[^\"]*\"|'[^']*'|\\S+)";
constexpr std::string_view kBearerToken = "(?i)(bearer\\s+)[a-z0-9._~+/=-]+";

using Code = std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)>;

// UTF mode with Unicode properties, so \s is any Unicode white space; "$" is
// the end of the line only (each line is matched by itself).
Code compile(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error, &offset,
                                   nullptr);
  if (!code) throw std::logic_error("masking expression does not compile");
  return Code(code, &pcre2_code_free);
}

// Compiled once per process (thread-safe static initialisation), read-only after.
struct Expressions {
  Code secret_assignment = compile(kSecretAssignment);
  Code secret_flag = compile(kSecretFlag);
  Code bearer_token = compile(kBearerToken);
};

const Expressions& expressions() {
  static const Expressions compiled;
  return compiled;
}

// The line with the first (or every) match replaced by `replacement`, or
// nothing when the matcher itself fails (such as at its backtracking limit).
std::optional<std::string> substitute(const pcre2_code* code, const std::string& line, std::string_view replacement,
                       bool global) {
  const uint32_t options =
      PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | (global ? PCRE2_SUBSTITUTE_GLOBAL : 0u);
  std::vector<PCRE2_UCHAR> out(line.size() + 64);
  for (int attempt = 0; attempt < 2; ++attempt) {
    PCRE2_SIZE out_length = out.size();
    const int rc = pcre2_substitute(
        code, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0, options, nullptr, nullptr,
        reinterpret_cast<PCRE2_SPTR>(replacement.data()), replacement.size(), out.data(),
        &out_length);
    if (rc >= 0) return std::string(reinterpret_cast<const char*>(out.data()), out_length);
    if (rc != PCRE2_ERROR_NOMEMORY) return std::nullopt;
    out.resize(out_length);
  }
  return std::nullopt;
}

// A line the matcher cannot decide on may hold a secret: it is hidden whole
// rather than shown unmasked.
constexpr std::string_view kUndecidedLine = "\"[MASKED]\"";

std::string mask_line(const std::string& line) {
  const Expressions& e = expressions();
  auto masked = substitute(e.secret_assignment.get(), line, "${1}\"[MASKED]\"${3}", false);
  if (masked) masked = substitute(e.secret_flag.get(), *masked, "${1}\"[MASKED]\"", true);
  if (masked) masked = substitute(e.bearer_token.get(), *masked, "${1}[MASKED]", true);
  return masked ? *masked : std::string(kUndecidedLine);
}

}  // namespace

MaskedText mask_sensitive_values(std::string_view text) {
  MaskedText result;
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool has_feed = end != std::string_view::npos;
    if (!has_feed) end = text.size();
    std::string line(text.substr(start, end - start));
    if (has_feed && line.ends_with('\r')) line.pop_back();
    std::string masked = mask_line(line);
    if (masked != line) result.changed = true;
    if (!first) result.text += '\n';
    result.text += masked;
    first = false;
    start = end + 1;
  }
  return result;
}

}  // namespace kavel::files
