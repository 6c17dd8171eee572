/*
 * Drives a private tmux server by building shell command lines and reading back what they print.
 * Each call goes through run(), which puts the server's own socket in front of the words, so calls
 * share no state but that socket and the session name. A pane has to be started before keys are
 * sent or its screen is read.
 */
#include "platform/testing/tmux_pane.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "test_wait.h"

namespace halvane::testing {
namespace {

constexpr const char* kSession = "pane";

std::string without_trailing_newlines(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

std::string shell_quote(const std::string& word) {
  std::string out = "'";
  // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
  // added and the word reopened: it's becomes 'it'\''s'.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string TmuxServer::tmux() const { return "tmux -S " + shell_quote(dir_.path().string() + "/tmux.sock") + " -f /dev/null "; }

std::string TmuxServer::run(const std::string& words) const { return command_output(tmux() + words); }

void TmuxServer::kill() const { run("kill-server 2>/dev/null"); }

void TmuxServer::start(uint16_t cols, uint16_t rows, const std::string& command, const std::string& directory) const {
  std::string words = "new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) + " -s " + kSession;
  if (!directory.empty()) words += " -c " + shell_quote(directory);
  // The command is quoted into one word, so the shell that starts tmux leaves it alone and the
  // pane's shell is the one to interpret it.
  run(words + " " + shell_quote(command));
}

void TmuxServer::keys(const std::string& bytes) const {
  if (bytes.empty()) return;
  std::string hex;
  char buf[8];
  // Unsigned, so that a byte from 0x80 up stays two digits instead of being sign-extended; an a
  // and a carriage return give " 61 0d".
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, " %02x", c);
    hex += buf;
  }
  run(std::string("send-keys -t ") + kSession + " -H" + hex);
}

std::string TmuxServer::screen() const { return run(std::string("capture-pane -p -t ") + kSession); }

std::string TmuxServer::styled_screen() const { return run(std::string("capture-pane -p -e -N -t ") + kSession); }

std::optional<std::string> TmuxServer::screen_of_file(uint16_t cols, uint16_t rows, const std::string& path) const {
  // The pane sets its title once the whole file is written: tmux reads the
  // pane's output in order, so when the title shows, the screen is whole
  // (a signal from the pane's shell can overtake output tmux has not read).
  const std::string marker = "halvane-file-shown";
  // Raw mode keeps the terminal from turning a newline into carriage return and newline. The final
  // sleep keeps the pane alive, as its session would end with the command.
  start(cols, rows, "stty raw -echo; cat " + shell_quote(path) + "; printf '\\033]2;" + marker + "\\007'; sleep 1000");
  const std::string title = std::string("display-message -p -t ") + kSession + " '#{pane_title}'";
  for (const auto deadline = std::chrono::steady_clock::now() + test_wait::kHangLimit;
       std::chrono::steady_clock::now() < deadline;) {
    if (without_trailing_newlines(run(title)) == marker) return screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

}  // namespace halvane::testing
