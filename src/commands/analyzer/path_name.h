#pragma once
// The last component of a path written as text, the way a user means it:
// trailing slashes and "." components are ignored; ".." and the root have none.

#include <optional>
#include <string_view>

namespace kavel::analyzer {

inline std::optional<std::string_view> last_component(std::string_view path) {
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.size() > 2 && path.ends_with("/.")) {
      path.remove_suffix(2);
      continue;
    }
    break;
  }
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

}  // namespace kavel::analyzer
