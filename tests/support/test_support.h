#pragma once
// Shared helpers for tests: temporary folders, files, and running real programs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/scratch_dir.h"

namespace dovrin_test {

// A fresh folder under the temporary folder, removed at the end: the
// engine's scratch folder, under the name the application's tests know it by.
using TempDir = halvane::testing::ScratchDir;

// Writes `content` to `path`, creating parent folders.
void write_file(const std::filesystem::path& path, const std::string& content);

// The names of the entries of a folder, one a line, sorted.
std::string file_names(const std::filesystem::path& folder);
std::string read_file(const std::filesystem::path& path);

// The permission bits of `path` (every bit set when it cannot be read).
unsigned mode_of(const std::filesystem::path& path);

// The process's umask for as long as this lives (children inherit it).
class ScopedUmask {
 public:
  explicit ScopedUmask(unsigned mask);
  ~ScopedUmask();
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  unsigned saved_;
};

struct ProcessResult {
  int exit_code;       // -1 when the program did not exit normally
  std::string output;  // standard output
};

// Runs a program (no shell) and waits for it; `input` is fed to its standard input.
ProcessResult run_program(const std::vector<std::string>& argv, const std::string& input = "");

// Sets (or, given nothing, unsets) an environment variable for one test and
// puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A TCP port nobody listens on for as long as this lives: bound on every
// address (IPv6 with IPv4 beside it where there is IPv6) and never listened
// on, so no other process can take it meanwhile. port() is 0 when no socket
// could be bound.
class FreePort {
 public:
  FreePort();
  ~FreePort();
  FreePort(const FreePort&) = delete;
  FreePort& operator=(const FreePort&) = delete;
  int fd() const { return fd_; }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Makes git independent of the machine's set-up for this process: no global
// or system config, a fixed author and committer.
void use_isolated_git();

// What `body` answered without root's rights, which ignore file permissions
// (a folder of mode 711 lists for root, a file of mode 000 reads).
struct Unprivileged {
  bool ran = false;     // false: this process cannot give up root's rights
  std::string answer;   // what the body returned, "exception: " and the text when it threw
  std::string why_not;  // when it did not run: why, for the test's skip
};

// Runs `body` in a forked child: as the account nobody (no supplementary
// groups) when the tests run as root, else as the account they run as.
// As root, `reach` and each folder above it up to the temporary folder are
// first opened to others for reading and searching, so that the account gets
// to what the body uses; the modes below `reach` are the test's.
//
//   const auto seen = dovrin_test::unprivileged(dir.path(), [&] { return ...; });
//   if (!seen.ran) GTEST_SKIP() << seen.why_not;
//   EXPECT_EQ(seen.answer, "...");
Unprivileged unprivileged(const std::filesystem::path& reach, const std::function<std::string()>& body);

// The fixture folder tests/fixtures/<name> of the source tree.
std::filesystem::path fixture(const std::string& name);

}  // namespace dovrin_test
