// The corpus through stream, handler and terminal, against a real tmux pane.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>
#include "platform/test_support.h"

namespace {

std::string run(const std::string& command) { return halvane::testing::command_output(command); }

std::string trim_trailing_lines(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace

TEST(StreamTerminalTmux, CorpusMatchesTmuxScreens) {
  // Sizes the recordings were made at.
  struct Case {
    const char* file;
    int cols, rows;
  };
  const Case cases[] = {{"git_log_graph.typescript", 80, 24}, {"ls_color.typescript", 80, 24},
                        {"top_redraw.typescript", 80, 24},    {"vim_session.typescript", 80, 24}};
  const std::string sock = (std::filesystem::temp_directory_path() / ("halvane-tmux-" + std::to_string(getpid()))).string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = std::string(VT_TESTDATA) + "/" + c.file;
    const std::string size = "--cols " + std::to_string(c.cols) + " --rows " + std::to_string(c.rows);
    const std::string ours = run(std::string(HALVANE_REPLAY) + " " + size + " < " + path);
    // cat ends with the pane still open; wait until the whole file is shown.
    const std::string tmux = "tmux -S " + sock + " -f /dev/null ";
    run(tmux + "new-session -d -x " + std::to_string(c.cols) + " -y " + std::to_string(c.rows) +
        " 'stty raw -echo; cat " + path + "; tmux -S " + sock + " wait-for -S done; sleep 1000'");
    run(tmux + "wait-for done");
    const std::string theirs = run(tmux + "capture-pane -p");
    run(tmux + "kill-server");
    EXPECT_EQ(trim_trailing_lines(ours), trim_trailing_lines(theirs));
  }
}
