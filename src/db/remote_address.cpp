#include "db/remote_address.h"

namespace kavel {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A URL scheme: a letter, then letters, digits, "+", "-" or ".".
bool is_scheme(std::string_view text) {
  if (text.empty() || !is_alpha(text.front())) return false;
  for (const char c : text) {
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::string without_user_info(std::string_view address) {
  const std::size_t scheme_end = address.find("://");
  if (scheme_end != std::string_view::npos && is_scheme(address.substr(0, scheme_end))) {
    // The authority runs to the path, query or fragment; its last "@" ends
    // the user-info, so a password with an "@" of its own goes whole.
    const std::size_t host = scheme_end + 3;
    const std::size_t authority_end = address.find_first_of("/?#", host);
    const std::size_t at = address.substr(host, authority_end - host).rfind('@');
    if (at == std::string_view::npos) return std::string(address);
    return std::string(address.substr(0, host)).append(address.substr(host + at + 1));
  }
  // git's short form: "[user@]host:path", the ":" before any "/" (a local
  // path has a "/" first).
  const std::size_t colon = address.find(':');
  const std::size_t slash = address.find('/');
  if (colon == std::string_view::npos || slash < colon) return std::string(address);
  const std::size_t at = address.substr(0, colon).rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  return std::string(address.substr(at + 1));
}

bool holds_remote_address(std::string_view table, std::string_view column) {
  return table == "projects" && column == "github_url";
}

}  // namespace kavel
