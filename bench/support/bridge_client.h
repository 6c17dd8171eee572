#pragma once
// The release `dovrin --headless` as a benchmark's peer: started on a home
// folder of the benchmark's own, and called over plain loopback HTTP.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace bench {

struct Bridge {
  pid_t pid = -1;
  uint16_t port = 0;
  std::string token;  // the main window's
};

// Starts `binary --headless` with HOME at `home` and its data in home/data,
// and reads the main window's line.
Bridge start_bridge(const std::filesystem::path& binary, const std::filesystem::path& home);
// SIGTERM, then waits for it.
void stop_bridge(const Bridge& bridge);

struct Answer {
  int status = 0;
  std::string body;
};

class Connection {
 public:
  explicit Connection(uint16_t port);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void send_all(const std::string& bytes);
  // The next answer, its body read by Content-Length.
  Answer answer();
  // Waits until some bytes have come.
  void some_bytes();
  // Ends the connection with a reset rather than the end of the stream.
  void reset();

 private:
  void fill();
  int fd_;
  std::string in_;
};

// The bytes of POST /ipc/<command> with the main window's token.
std::string call_request(const Bridge& bridge, const std::string& command, const std::string& body = "{}");

}  // namespace bench
