// Test helper: a child process on a pseudo-terminal of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace halvane::vt::testing {

class TestPty {
 public:
  // Starts argv[0] (searched in PATH) on a new pty of the given size.
  TestPty(const std::vector<std::string>& argv, unsigned short cols, unsigned short rows);
  ~TestPty();
  TestPty(const TestPty&) = delete;
  TestPty& operator=(const TestPty&) = delete;

  bool started() const { return pid_ > 0; }
  // Waits up to timeout_ms for output; empty on timeout. Sets `eof` when the
  // child side is gone.
  std::string read(int timeout_ms, bool& eof);
  void write(std::string_view bytes);

 private:
  int master_ = -1;
  pid_t pid_ = -1;
};

}  // namespace halvane::vt::testing
