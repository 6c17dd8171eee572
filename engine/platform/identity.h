// The engine's reverse-DNS identifier: syslog identity, translation domain and
// the name of its per-user data folder.
#pragma once

namespace halvane {

inline constexpr const char* kEngineIdentifier = "dev.dovrin.halvane";

}  // namespace halvane
