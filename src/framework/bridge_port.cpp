/*
 * Keeps one port number between runs as a short text file in the data folder. Reading accepts
 * plain digits within range and answers none for everything else, so a damaged file counts the
 * same as a missing one. Saving reads first and rewrites only when the stored value differs.
 */
#include "framework/bridge_port.h"

#include <fstream>
#include <string>

#include "common/private_paths.h"
#include "common/whole_file.h"

namespace kavel::framework {

namespace {

// Ports below this need privileges the bridge never asks for.
constexpr uint32_t kFirstUnprivilegedPort = 1024;
constexpr std::size_t kMaxFileBytes = 16;

}  // namespace

std::optional<uint16_t> read_bridge_port(const std::filesystem::path& data_dir) {
  std::ifstream file(data_dir / kBridgePortFileName, std::ios::binary);
  if (!file) return std::nullopt;
  // One byte beyond the limit is requested, so an overlong file shows as 17 bytes and is refused,
  // not cut short.
  std::string text(kMaxFileBytes + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kMaxFileBytes) return std::nullopt;
  if (text.ends_with('\n')) text.pop_back();
  // Five digits stay below 100000, so the sum cannot overflow before the range check.
  if (text.empty() || text.size() > 5) return std::nullopt;
  uint32_t port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<uint32_t>(c - '0');
  }
  if (port < kFirstUnprivilegedPort || port > 65535) return std::nullopt;
  return static_cast<uint16_t>(port);
}

int save_bridge_port(const std::filesystem::path& data_dir, uint16_t port) {
  const std::filesystem::path file = data_dir / kBridgePortFileName;
  // Kept as it is, the file of an earlier build is still made private.
  if (read_bridge_port(data_dir) == port) return make_private_file(file, false);
  return replace_file_whole(file, std::to_string(port) + "\n", kPrivateFileMode);
}

}  // namespace kavel::framework
