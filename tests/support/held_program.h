#pragma once
// A stand-in program that runs until the test lets it go: a browser that
// xdg-open runs in the foreground, an editor that stays. Written as a shell
// script of builtins only (it may be alone on PATH) at `bin/name`; it writes
// its pid to `bin/name.pid`, waits, runs `then`, and writes `bin/name.done`.
// It waits on a FIFO that this holds open at both ends, so that neither the
// program's open nor the release waits, and a release made before the
// program reads is kept for it.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace dovrin_test {

class HeldProgram {
 public:
  HeldProgram(const std::filesystem::path& bin, const std::string& name, const std::string& then = "");
  // Lets the program go, however the test ended.
  ~HeldProgram();
  HeldProgram(const HeldProgram&) = delete;
  HeldProgram& operator=(const HeldProgram&) = delete;

  void release() const;
  // The program's pid once it has told it; -1 when it never does.
  pid_t pid() const;
  bool started() const;
  bool done() const;

 private:
  std::filesystem::path log_;  // bin/name, the stem of its files
  int fifo_ = -1;
};

}  // namespace dovrin_test
