#include "framework/bridge_peers.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "commands/ports/listening_sockets.h"

namespace kavel::framework {

namespace {

// One end's view of a connection.
struct Ends {
  sockaddr_in local{}, remote{};
  Ends reversed() const { return {remote, local}; }
};

std::optional<Ends> ends_of(int fd) {
  Ends ends;
  socklen_t local_length = sizeof ends.local, remote_length = sizeof ends.remote;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ends.local), &local_length) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&ends.remote), &remote_length) != 0 ||
      ends.local.sin_family != AF_INET || ends.remote.sin_family != AF_INET)
    return std::nullopt;
  return ends;
}

// ---- Asking the kernel for one socket ----

struct Owner {
  std::uint32_t uid;
  unsigned state;
};

// The owner of the socket `ends` describes from its own side; none when
// there is no such socket; an error (false) when the kernel did not answer.
bool ask_owner(int diag, const Ends& ends, std::optional<Owner>& owner) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0u;
  message.request.id.idiag_sport = ends.local.sin_port;
  message.request.id.idiag_dport = ends.remote.sin_port;
  std::memcpy(message.request.id.idiag_src, &ends.local.sin_addr, 4);
  std::memcpy(message.request.id.idiag_dst, &ends.remote.sin_addr, 4);
  message.request.id.idiag_cookie[0] = message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(diag, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof message))
    return false;
  // The kernel answers inside the send: nothing is waited for.
  alignas(nlmsghdr) char answer[4096];
  ssize_t length = ::recv(diag, answer, sizeof answer, MSG_DONTWAIT);
  for (auto* h = reinterpret_cast<nlmsghdr*>(answer); length > 0 && NLMSG_OK(h, length); h = NLMSG_NEXT(h, length)) {
    if (h->nlmsg_type == NLMSG_ERROR) {
      owner.reset();
      return true;
    }
    if (h->nlmsg_type == SOCK_DIAG_BY_FAMILY && h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
      owner = Owner{found->idiag_uid, found->idiag_state};
      return true;
    }
  }
  return false;
}

bool owned(const std::optional<Owner>& owner, uid_t uid) {
  // A socket in TIME_WAIT no longer has an owner.
  return owner && owner->state != kTcpTimeWait && owner->uid == uid;
}

// Whether the kernel has socket diagnostics, known once it has found one of
// our own ends. Until then a batch whose connections are all gone already
// (a client that resets at once) reads as "no diagnostics" too.
std::atomic<bool> diagnostics_known{false};

std::optional<std::vector<bool>> ask_kernel(const std::map<std::size_t, Ends>& connections, std::size_t count,
                                            uid_t uid) {
  if (connections.empty()) return std::vector<bool>(count, false);
  int diag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (diag < 0) return std::nullopt;
  for (auto it = connections.begin(); !diagnostics_known && it != connections.end(); ++it) {
    std::optional<Owner> ours;
    if (ask_owner(diag, it->second, ours) && ours) diagnostics_known = true;
  }
  std::optional<std::vector<bool>> result;
  if (diagnostics_known) {
    result.emplace(count, false);
    for (const auto& [i, ends] : connections) {
      std::optional<Owner> peer;
      (*result)[i] = ask_owner(diag, ends.reversed(), peer) && owned(peer, uid);
    }
  }
  ::close(diag);
  return result;
}

// ---- Finding the peer's row in the socket tables ----

TcpEndpoint endpoint_of(const sockaddr_in& address) {
  TcpEndpoint endpoint;
  endpoint.length = 4;
  std::memcpy(endpoint.address.data(), &address.sin_addr, 4);
  endpoint.port = ntohs(address.sin_port);
  return endpoint;
}

// The same IPv4 end as an IPv6 socket names it (::ffff:a.b.c.d).
TcpEndpoint mapped(TcpEndpoint endpoint) {
  std::memmove(endpoint.address.data() + 12, endpoint.address.data(), 4);
  std::memset(endpoint.address.data(), 0, 10);
  endpoint.address[10] = endpoint.address[11] = 0xFF;
  endpoint.length = 16;
  return endpoint;
}

using RowKey = std::pair<TcpEndpoint, TcpEndpoint>;  // a row's local end, then its remote end

// Settles the connections in `waiting` that a row of `rows` names.
void settle(const std::vector<TcpSocketRow>& rows, std::map<RowKey, std::size_t>& waiting, uid_t uid,
            std::vector<bool>& result) {
  for (const TcpSocketRow& row : rows) {
    if (waiting.empty()) return;
    auto it = waiting.find({row.local, row.remote});
    if (it == waiting.end()) continue;
    result[it->second] = owned(Owner{row.uid, row.state}, uid);
    waiting.erase(it);
  }
}

std::vector<bool> read_tables(const std::map<std::size_t, Ends>& connections, std::size_t count, uid_t uid) {
  std::vector<bool> result(count, false);
  if (connections.empty()) return result;
  std::map<RowKey, std::size_t> waiting;
  for (const auto& [i, ends] : connections)
    waiting.emplace(RowKey{endpoint_of(ends.remote), endpoint_of(ends.local)}, i);
  if (auto v4 = read_tcp_table(IpFamily::v4)) settle(*v4, waiting, uid, result);
  if (waiting.empty()) return result;
  std::map<RowKey, std::size_t> waiting_v6;
  for (const auto& [key, i] : waiting) waiting_v6.emplace(RowKey{mapped(key.first), mapped(key.second)}, i);
  if (auto v6 = read_tcp_table(IpFamily::v6)) settle(*v6, waiting_v6, uid, result);
  return result;
}

// By their place in `connections`; one whose ends cannot be read is left out.
std::map<std::size_t, Ends> known_ends(const std::vector<int>& connections) {
  std::map<std::size_t, Ends> known;
  for (std::size_t i = 0; i < connections.size(); ++i)
    if (auto ends = ends_of(connections[i])) known.emplace(i, *ends);
  return known;
}

}  // namespace

std::optional<std::vector<bool>> peers_owned_by_diagnostics(const std::vector<int>& connections, uid_t uid) {
  return ask_kernel(known_ends(connections), connections.size(), uid);
}

std::vector<bool> peers_owned_by_tables(const std::vector<int>& connections, uid_t uid) {
  return read_tables(known_ends(connections), connections.size(), uid);
}

std::vector<bool> peers_owned_by(const std::vector<int>& connections, uid_t uid) {
  const auto known = known_ends(connections);
  if (auto answers = ask_kernel(known, connections.size(), uid)) return *answers;
  return read_tables(known, connections.size(), uid);
}

}  // namespace kavel::framework
