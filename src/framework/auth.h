#pragma once
// Who may talk to the bridge: requests must name the bridge itself in Host
// (no DNS rebinding) and, when the browser sends one, in Origin (no other
// site's page), and carry a window's token.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kavel::framework {

// "127.0.0.1:PORT" or "localhost:PORT".
bool host_names_bridge(std::string_view host, uint16_t port);

// Absent, "http://127.0.0.1:PORT" or "http://localhost:PORT".
bool origin_allowed(std::optional<std::string_view> origin, uint16_t port);

}  // namespace kavel::framework
