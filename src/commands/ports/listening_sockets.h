#pragma once
// The TCP sockets of the system and the processes holding them, read from
// /proc: /proc/net/tcp and tcp6 for the sockets (with their owners' uids),
// each process's fd folder for who holds which socket.

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kavel {

// An address and port as a table row gives them. IPv4 addresses fill the
// first 4 bytes, in network order; IPv6 ones all 16.
struct TcpEndpoint {
  std::array<std::uint8_t, 16> address{};
  std::uint8_t length = 0;
  std::uint16_t port = 0;
  auto operator<=>(const TcpEndpoint&) const = default;
};

struct TcpSocketRow {
  TcpEndpoint local, remote;
  unsigned state = 0;  // the kernel's state number
  std::uint32_t uid = 0;
  std::uint64_t inode = 0;
};

// The kernel's state numbers this project looks at.
inline constexpr unsigned kTcpTimeWait = 0x06;
inline constexpr unsigned kTcpListen = 0x0A;

// The rows of a /proc/net/tcp or tcp6 text, in its order; malformed lines
// are left out.
std::vector<TcpSocketRow> parse_tcp_table(std::string_view table);

enum class IpFamily { v4, v6 };

// The system's table of `family` (/proc/net/tcp or tcp6); none when it
// cannot be read, with errno saying why.
std::optional<std::vector<TcpSocketRow>> read_tcp_table(IpFamily family);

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
