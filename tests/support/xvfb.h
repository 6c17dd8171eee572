#pragma once
// The one way a test starts an X server of its own: Xvfb on a display number
// it picks itself (-displayfd), ended when the test is done with it.

#include <sys/types.h>

#include <string>
#include <vector>

namespace dovrin_test {

class Xvfb {
 public:
  // `screen` ("WxHxD") for screen 0 when given; `extra` added to the command line.
  explicit Xvfb(const std::string& screen = "", const std::vector<std::string>& extra = {});
  // Ends the server (SIGTERM) and waits for it.
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // The display's name (":N"), or "" when the server did not start.
  const std::string& display() const { return display_; }
  // The server's process.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace dovrin_test
