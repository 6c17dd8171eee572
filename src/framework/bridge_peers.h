#pragma once
// Whose processes the bridge's connections come from. On loopback both ends
// of a connection are sockets of this machine, so the peer's end is a socket
// the kernel can name the owner of: the one whose local end is our
// connection's remote one and whose remote end is our local one. The kernel
// is asked for that one socket (socket diagnostics over netlink, as `ss`
// does); where it has no such service, the peer's row is found in
// /proc/net/tcp or tcp6 (for an IPv6 socket that reached our IPv4 address).

#include <sys/types.h>

#include <optional>
#include <vector>

namespace kavel::framework {

// For each accepted connection, whether its peer's socket belongs to `uid`.
// A peer that cannot be found (gone already, or nothing to ask) is not
// counted as ours.
std::vector<bool> peers_owned_by(const std::vector<int>& connections, uid_t uid);

// The two ways of finding out, each alone. The kernel gives none when it
// has no socket diagnostics (not even our own end of a connection is found,
// nor ever was).
std::optional<std::vector<bool>> peers_owned_by_diagnostics(const std::vector<int>& connections, uid_t uid);
std::vector<bool> peers_owned_by_tables(const std::vector<int>& connections, uid_t uid);

}  // namespace kavel::framework
