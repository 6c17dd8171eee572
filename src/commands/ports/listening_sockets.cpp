/*
 * Turns the kernel's socket tables into rows and finds the processes that hold the sockets. A
 * table is cut into lines and columns, and a row with a field that does not parse is dropped
 * without failing the rest. The inode joins the two halves: it is a column of the table and also
 * the number in a process's "socket:[...]" fd link. A failed read of a table comes back as none
 * with the cause in errno, which has to survive until a caller turns it into an AppError.
 */
#include "commands/ports/listening_sockets.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "common/app_error.h"
#include "common/regular_file.h"
#include "common/text.h"

namespace kavel {

namespace {

// A table of a few hundred thousand sockets stays far below this.
constexpr std::size_t kTableLimit = 256u << 20;

// Runs of blanks count as one separator, so padding yields no empty columns. The views point into
// `line` and are valid only as long as its text is.
std::vector<std::string_view> columns(std::string_view line) {
  std::vector<std::string_view> cols;
  std::size_t i = 0;
  while (i < line.size()) {
    i = line.find_first_not_of(kAsciiSpace, i);
    if (i == std::string_view::npos) break;
    // After the last column no blank is found; min turns that npos into the end of the line.
    std::size_t end = std::min(line.find_first_of(kAsciiSpace, i), line.size());
    cols.push_back(line.substr(i, end - i));
    i = end;
  }
  return cols;
}

// Accepts a number only when it fills the whole text: "12ab", an empty text and a value too large
// for T all give none.
template <class T>
std::optional<T> parse_whole(std::string_view text, int base) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "0100007F:1F90": the address as the kernel's 32-bit words in hexadecimal,
// each word in memory order, then the port.
std::optional<TcpEndpoint> parse_endpoint(std::string_view text) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view words = text.substr(0, colon);
  // Eight hexadecimal digits make an IPv4 address of 4 bytes, 32 make an IPv6 one of 16.
  if (words.size() != 8 && words.size() != 32) return std::nullopt;
  auto port = parse_whole<std::uint16_t>(text.substr(colon + 1), 16);
  if (!port) return std::nullopt;
  TcpEndpoint endpoint;
  endpoint.length = static_cast<std::uint8_t>(words.size() / 2);
  endpoint.port = *port;
  for (std::size_t i = 0; i < words.size(); i += 8) {
    auto word = parse_whole<std::uint32_t>(words.substr(i, 8), 16);
    if (!word) return std::nullopt;
    // Copying the parsed word back to memory undoes the kernel's printing. On a little-endian
    // machine "0100007F" becomes the bytes 7F 00 00 01, which is 127.0.0.1. Eight digits are four
    // bytes, hence i / 2. The port needs no such step: "1F90" is simply 8080.
    std::memcpy(endpoint.address.data() + i / 2, &*word, sizeof *word);
  }
  return endpoint;
}

std::optional<std::string> read_proc_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto text = read_at_most(fd, kTableLimit);
  // close may change errno, and callers report the error of the open or the read.
  int saved = errno;
  ::close(fd);
  errno = saved;
  return text;
}

// The inode of a "socket:[12345]" link target.
std::optional<std::uint64_t> socket_inode(std::string_view target) {
  constexpr std::string_view prefix = "socket:[";
  // An empty target already fails the prefix test, so back() is not reached for it. The closing
  // bracket guarantees at least nine characters, so the length below cannot wrap around.
  if (target.substr(0, prefix.size()) != prefix || target.back() != ']') return std::nullopt;
  return parse_whole<std::uint64_t>(target.substr(prefix.size(), target.size() - prefix.size() - 1), 10);
}

// Empty when the process has ended or its name cannot be read; the holder is then recorded without
// a name.
std::string command_name(const std::string& pid_dir) {
  auto comm = read_proc_file(pid_dir + "/comm");
  if (!comm) return "";
  std::string_view name = *comm;
  if (!name.empty() && name.back() == '\n') name.remove_suffix(1);
  return std::string(name);
}

// Records the wanted inodes among the process's fds that have no holder yet.
// A process whose fd folder we may not read (another user's, or one that has
// ended) adds nothing.
void collect_held(std::int64_t pid, const std::set<std::uint64_t>& wanted,
                  std::map<std::uint64_t, SocketHolder>& holders) {
  const std::string pid_dir = "/proc/" + std::to_string(pid);
  int dir_fd = ::open((pid_dir + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;
  // On success the stream owns dir_fd and closedir closes it. The descriptor stays usable for
  // readlinkat until then.
  DIR* dir = ::fdopendir(dir_fd);
  if (!dir) {
    ::close(dir_fd);
    return;
  }
  std::string name;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char target[64];
    ssize_t n = ::readlinkat(dir_fd, entry->d_name, target, sizeof target);
    // readlinkat cuts a long target without saying so, so a full buffer is treated as too long. A
    // socket link with a 20-digit inode takes only 29 bytes.
    if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) continue;
    auto inode = socket_inode(std::string_view(target, static_cast<std::size_t>(n)));
    if (!inode || !wanted.count(*inode) || holders.count(*inode)) continue;
    // Read only once a wanted socket turns up, which spares most processes the extra file.
    if (name.empty()) name = command_name(pid_dir);
    holders.emplace(*inode, SocketHolder{pid, name});
  }
  ::closedir(dir);
}

}  // namespace

std::vector<TcpSocketRow> parse_tcp_table(std::string_view table) {
  std::vector<TcpSocketRow> rows;
  auto lines = split_lines(table);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto cols = columns(lines[i]);
    // The titles do not line up with these indexes: tx_queue and rx_queue share one column, as do
    // tr and tm->when. That puts the uid at 7 and the inode at 9.
    if (cols.size() < 10) continue;
    auto local = parse_endpoint(cols[1]);
    auto remote = parse_endpoint(cols[2]);
    auto state = parse_whole<unsigned>(cols[3], 16);
    auto uid = parse_whole<std::uint32_t>(cols[7], 10);
    auto inode = parse_whole<std::uint64_t>(cols[9], 10);
    if (!local || !remote || !state || !uid || !inode) continue;
    rows.push_back({*local, *remote, *state, *uid, *inode});
  }
  return rows;
}

std::optional<std::vector<TcpSocketRow>> read_tcp_table(IpFamily family) {
  auto text = read_proc_file(family == IpFamily::v4 ? "/proc/net/tcp" : "/proc/net/tcp6");
  if (!text) return std::nullopt;
  return parse_tcp_table(*text);
}

namespace {

// A row with inode 0 is passed over, as no holder could be matched to it.
void add_listening(const std::vector<TcpSocketRow>& rows, std::vector<ListeningSocket>& sockets) {
  for (const TcpSocketRow& row : rows)
    if (row.state == kTcpListen && row.inode != 0) sockets.push_back({row.local.port, row.inode});
}

}  // namespace

std::vector<ListeningSocket> parse_listening_sockets(std::string_view table) {
  std::vector<ListeningSocket> sockets;
  add_listening(parse_tcp_table(table), sockets);
  return sockets;
}

std::vector<ListeningSocket> listening_tcp_sockets() {
  auto v4 = read_tcp_table(IpFamily::v4);
  if (!v4) throw AppError::io(errno);
  std::vector<ListeningSocket> sockets;
  add_listening(*v4, sockets);
  // The errno tested in the else branch is the one this read left, so no other call may come
  // between them.
  if (auto v6 = read_tcp_table(IpFamily::v6)) {
    add_listening(*v6, sockets);
  } else if (errno != ENOENT) {
    throw AppError::io(errno);
  }
  return sockets;
}

std::map<std::uint64_t, SocketHolder> socket_holders(const std::set<std::uint64_t>& inodes) {
  std::map<std::uint64_t, SocketHolder> holders;
  if (inodes.empty()) return holders;
  DIR* proc = ::opendir("/proc");
  if (!proc) throw AppError::io(errno);
  // Gathered first: the lowest pid must win, whatever order /proc lists in.
  std::set<std::int64_t> pids;
  // Entries such as "self" or "net" are not whole numbers and drop out here.
  while (dirent* entry = ::readdir(proc))
    if (auto pid = parse_whole<std::int64_t>(entry->d_name, 10)) pids.insert(*pid);
  ::closedir(proc);
  for (std::int64_t pid : pids) {
    collect_held(pid, inodes, holders);
    // Later pids could not change the result, because collect_held leaves an inode that has a
    // holder alone.
    if (holders.size() == inodes.size()) break;
  }
  return holders;
}

}  // namespace kavel
