// tmux as the reference terminal of the engine's tests: a server of the
// test's own, a pane of a given size running a command, its keys and its
// screen as tmux captures it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/testing/process_state.h"

namespace halvane::testing {

// A word for /bin/sh, quoted.
std::string shell_quote(const std::string& word);

// The server's socket is in a folder of its own: a name made of the pid in
// tmux's shared folder can meet a server still going away from an earlier
// test that had the same pid. No configuration file is read. The server is
// killed when this goes.
class TmuxServer {
 public:
  TmuxServer() = default;
  ~TmuxServer() { kill(); }
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  // "tmux -S <socket> -f /dev/null ", for a command line of tmux's.
  std::string tmux() const;
  // What a tmux command (its words after `tmux()`) writes to standard output.
  std::string run(const std::string& words) const;
  void kill() const;

  // A detached session of one cols x rows pane running `command` with
  // /bin/sh, in `directory` when one is given.
  void start(uint16_t cols, uint16_t rows, const std::string& command, const std::string& directory = {}) const;
  // The bytes, typed into the pane as they are.
  void keys(const std::string& bytes) const;
  // The pane's text, one line a row.
  std::string screen() const;
  // The same with its colours and attributes as SGR sequences, wrapped rows joined.
  std::string styled_screen() const;

  // A pane of cols x rows that shows the file's bytes as written (no
  // output processing), and its text once tmux has read all of them; none
  // when it never did.
  std::optional<std::string> screen_of_file(uint16_t cols, uint16_t rows, const std::string& path) const;

 private:
  ScratchDir dir_;
};

}  // namespace halvane::testing
