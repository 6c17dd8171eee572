/*
 * Writes a small shell loop to disk and talks to it through a named pipe and answer files. A
 * caller runs a line that leaves its output and then a mark in the folder, and afterwards collects
 * the answer by name. Both directions poll every 5 ms up to a time limit. The pipe must not exist
 * beforehand, or construction throws.
 */
#include "shell_driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace desktop_bench {

namespace {
bool wait_for(double seconds, const auto& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}
}  // namespace

ShellDriver::ShellDriver(std::filesystem::path folder)
    : folder_(std::move(folder)), script_(folder_ / "driver.sh"), pipe_(folder_ / "driver.pipe") {
  std::filesystem::create_directories(folder_);
  // Ctrl+C ends the command that runs, not the loop.
  std::ofstream(script_) << "trap : INT\nwhile :; do\n  IFS= read -r line < '" << pipe_.string()
                         << "' && eval \"$line\"\ndone\n";
  if (mkfifo(pipe_.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + pipe_.string());
}

// A non-blocking open for writing fails while the pipe has no reader, so it is retried. True means
// the line is in the pipe, not that its command has finished.
bool ShellDriver::run(const std::string& line, double seconds) const {
  int fd = -1;
  // The loop opens its pipe between commands: until then nobody reads it.
  if (!wait_for(seconds, [&] { return (fd = open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }))
    return false;
  const std::string text = line + "\n";
  const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
  close(fd);
  return written;
}

std::optional<std::string> ShellDriver::answer(const std::string& name, double seconds) const {
  const auto path = file(name), done = file(name + ".done");
  // The command writes the answer, then its ".done" mark: no half-written reads.
  if (!wait_for(seconds, [&] { return std::filesystem::exists(done); })) return std::nullopt;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::error_code ec;
  // Both files go, so a later answer of the same name waits for its own mark.
  std::filesystem::remove(path, ec);
  std::filesystem::remove(done, ec);
  return text.str();
}

}  // namespace desktop_bench
