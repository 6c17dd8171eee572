#pragma once
// The listening TCP sockets of the system and the processes holding them,
// read from /proc: /proc/net/tcp and tcp6 for the sockets, each process's
// fd folder for who holds which socket.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kavel {

struct ListeningSocket {
  std::uint16_t port = 0;
  std::uint64_t inode = 0;
};

// The listening sockets of a /proc/net/tcp or tcp6 text, in its order.
std::vector<ListeningSocket> parse_listening_sockets(std::string_view table);

// Every listening TCP socket, IPv4 first, then IPv6. Throws AppError::io
// when the IPv4 table cannot be read; a system without IPv6 has no tcp6.
std::vector<ListeningSocket> listening_tcp_sockets();

struct SocketHolder {
  std::int64_t pid = 0;
  std::string name;  // the process's command name
};

// The holder of each of `inodes`: the lowest pid among the processes whose
// fds we may read. An inode held only by processes we may not look into
// (another user's) has no entry.
std::map<std::uint64_t, SocketHolder> socket_holders(const std::set<std::uint64_t>& inodes);

}  // namespace kavel
