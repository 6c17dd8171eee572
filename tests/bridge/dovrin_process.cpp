/*
 * Runs the program as a child process and speaks HTTP to it over loopback. The constructors go
 * through start, which waits for the two printed lines and takes the port and tokens from them;
 * every request relies on these. Each request opens its own connection and reads until the other
 * side closes. The home folder is shared by pointer, so a later process can start on the data an
 * earlier one left.
 */
#include "dovrin_process.h"
#include "test_wait.h"
#include "test_paths.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

namespace bridge_test {

namespace {

// The 7 is the length of "?token=". "?token=ab12#/launcher" gives "ab12"; without a '#', find
// returns npos and the rest of the line is kept.
std::string token_of(const std::string& line) {
  auto at = line.find("?token=");
  if (at == std::string::npos) return "";
  std::string token = line.substr(at + 7);
  return token.substr(0, token.find('#'));
}

}  // namespace

DovrinProcess::DovrinProcess(std::map<std::string, std::string> env,
                             std::optional<std::pair<rlim_t, rlim_t>> open_files)
    : home_(std::make_shared<dovrin_test::TempDir>()) {
  start(std::move(env), open_files);
}

DovrinProcess::DovrinProcess(std::shared_ptr<dovrin_test::TempDir> home, std::map<std::string, std::string> env)
    : home_(std::move(home)) {
  start(std::move(env), std::nullopt);
}

void DovrinProcess::start(std::map<std::string, std::string> env,
                          std::optional<std::pair<rlim_t, rlim_t>> open_files) {
  // HOME is always replaced, but XDG_DATA_HOME is set only when the caller gave none, so a test
  // can pass an empty one.
  env["HOME"] = home_->path().string();
  env.try_emplace("XDG_DATA_HOME", (home_->path() / "data").string());
  int out[2];
  // O_CLOEXEC closes both ends in the new program; the copy that dup2 makes on descriptor 1 lacks
  // the flag and stays open.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::string binary = std::string(DOVRIN_BINARY_DIR) + "/dovrin";
  std::string err_path = (home_->path() / "stderr.txt").string();
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    // A file needs no reader, so the child cannot block on a full pipe, and its errors can be read
    // at any time, even after it ends.
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    if (open_files) {
      // Set in the child, so the limit holds for the program and not for the test.
      rlimit limit{open_files->first, open_files->second};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    execl(binary.c_str(), binary.c_str(), "--headless", static_cast<char*>(nullptr));
    _exit(127);
  }
  // While the parent held this end open, read would never report the end of output if the child
  // died early.
  close(out[1]);
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + test_wait::kHangLimit;
  while (std::count(text.begin(), text.end(), '\n') < 2 && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    // The short wait lets the loop look at the deadline again even when nothing is printed.
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[512];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  auto nl = text.find('\n');
  if (nl == std::string::npos || text.find('\n', nl + 1) == std::string::npos)
    throw std::runtime_error("dovrin did not print its two lines: " + text + error_output());
  main_line_ = text.substr(0, nl);
  // For "main A\nlauncher B\n" the newlines are at 6 and 17, so 17 - 6 - 1 = 10 characters are
  // taken from position 7.
  launcher_line_ = text.substr(nl + 1, text.find('\n', nl + 1) - nl - 1);
  main_token_ = token_of(main_line_);
  launcher_token_ = token_of(launcher_line_);
  // Searching from the address skips the colon of "http:", and stoi stops at the slash after the
  // digits.
  auto colon = main_line_.find(':', main_line_.find("127.0.0.1"));
  port_ = static_cast<uint16_t>(std::stoi(main_line_.substr(colon + 1)));
}

DovrinProcess::~DovrinProcess() { stop(); }

// Waits for the child to end. Clearing pid_ makes a second call, such as the destructor's, return
// -1 without signalling a process id that may have been reused.
int DovrinProcess::stop(int signal) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string DovrinProcess::error_output() const {
  std::error_code ec;
  if (!std::filesystem::exists(home_->path() / "stderr.txt", ec)) return "";
  return dovrin_test::read_file(home_->path() / "stderr.txt");
}

HttpReply DovrinProcess::ipc(const std::string& command, const std::string& body, const std::string& token,
                             const std::string& content_type, const std::string& extra_headers) const {
  std::string headers = "Content-Type: " + content_type + "\r\n" + extra_headers;
  if (!token.empty()) headers += "X-Dovrin-Token: " + token + "\r\n";
  return request("POST", "/ipc/" + command, headers, body);
}

HttpReply DovrinProcess::request(const std::string& method, const std::string& target,
                                 const std::string& headers, const std::string& body) const {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port_);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    throw std::runtime_error("connect failed");
  }
  std::string req = method + " " + target + " HTTP/1.1\r\n";
  // A caller's own Host header replaces the default one, which lets tests send a foreign host.
  if (headers.find("Host:") == std::string::npos) req += "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  // "Connection: close" is what ends the recv loop below. Extra headers are joined as they are, so
  // each must end in "\r\n".
  req += headers + "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  size_t sent = 0;
  while (sent < req.size()) {
    // MSG_NOSIGNAL turns a connection closed early into an error instead of a fatal SIGPIPE; the
    // reply is still read afterwards.
    ssize_t n = send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string raw;
  char buf[65536];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) raw.append(buf, static_cast<size_t>(n));
  close(fd);

  HttpReply reply;
  auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return reply;
  std::string head = raw.substr(0, end);
  // In "HTTP/1.1 200 OK" the first space is at 8, so the three characters from 9 are the status.
  reply.status = std::stoi(head.substr(head.find(' ') + 1, 3));
  size_t line = head.find("\r\n");
  while (line != std::string::npos) {
    size_t next = head.find("\r\n", line + 2);
    std::string h = head.substr(line + 2, next == std::string::npos ? std::string::npos : next - line - 2);
    auto colon = h.find(':');
    if (colon != std::string::npos) {
      std::string name = h.substr(0, colon);
      // Names are stored in lower case, so look-ups must use lower case too.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      reply.headers[name] = h.substr(h.find_first_not_of(' ', colon + 1));
    }
    line = next;
  }
  reply.body = raw.substr(end + 4);
  return reply;
}

nlohmann::json DovrinProcess::call_ok(const std::string& command, const nlohmann::json& args) const {
  HttpReply reply = call(command, args.dump());
  if (reply.status != 200)
    throw std::runtime_error(command + " answered " + std::to_string(reply.status) + ": " + reply.body);
  return nlohmann::json::parse(reply.body);
}

std::string sqlite3_query(const std::filesystem::path& database, const std::string& sql) {
  auto result = dovrin_test::run_program({"sqlite3", "-batch", database.string(), sql});
  if (result.exit_code != 0) throw std::runtime_error("sqlite3 failed on: " + sql);
  return result.output;
}

void expect_clean_stop(DovrinProcess& dovrin) {
  EXPECT_EQ(dovrin.stop(), 0) << dovrin.error_output();
  // Read after the stop, so that reports written at exit are included.
  const std::string errors = dovrin.error_output();
  EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
}

std::string json_text(const std::string& body) {
  // The false makes bad JSON give a discarded value instead of an exception, so the body shows up
  // in the failed comparison.
  auto j = nlohmann::json::parse(body, nullptr, false);
  return j.is_string() ? j.get<std::string>() : "<not a JSON string: " + body + ">";
}

}  // namespace bridge_test
