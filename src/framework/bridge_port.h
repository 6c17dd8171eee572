#pragma once
// The port the bridge listened on last time, kept in the data folder: the
// page's origin, and everything it keeps in local storage, stays the same
// across restarts as long as that port is free.
//
// The file "bridge-port" holds the port in decimal and a line feed.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kavel::framework {

inline constexpr const char* kBridgePortFileName = "bridge-port";

// The kept port; none when the file is missing or holds anything but a
// port from 1024 to 65535.
std::optional<uint16_t> read_bridge_port(const std::filesystem::path& data_dir);

// Keeps `port` for the next start, replacing the file whole. Returns 0 or
// the errno of the failed write.
int save_bridge_port(const std::filesystem::path& data_dir, uint16_t port);

}  // namespace kavel::framework
