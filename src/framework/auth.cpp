#include "framework/auth.h"

#include <string>

namespace kavel::framework {

bool host_names_bridge(std::string_view host, uint16_t port) {
  std::string suffix = ":" + std::to_string(port);
  return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

bool origin_allowed(std::optional<std::string_view> origin, uint16_t port) {
  if (!origin) return true;
  constexpr std::string_view kScheme = "http://";
  // The prefix test runs first, so substr cannot start past the end.
  return origin->starts_with(kScheme) && host_names_bridge(origin->substr(kScheme.size()), port);
}

}  // namespace kavel::framework
