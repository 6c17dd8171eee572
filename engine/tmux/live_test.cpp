// Control mode against a real tmux: `tmux -CC` runs in a pty of the test's
// own, its output goes through a stream whose handler enters control mode
// at DCS 1000 p, and the viewer's commands are written back to the pty.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/regex.h"
#include "terminal/testing/test_terminal.h"
#include "vt/plain_text.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"
#include "tmux/control_mode.h"
#include "tmux/testing/outer_terminal.h"
#include "tmux/testing/child_pty.h"
#include "platform/testing/tmux_pane.h"
#include "test_wait.h"

namespace halvane::vt::tmux {
namespace {

using viewer::Viewer;

using testing::OuterHandler;

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

void describe(const layout::Layout& cell, std::vector<std::string>& out) {
  if (cell.kind == layout::Layout::Kind::pane) {
    out.push_back("%" + std::to_string(cell.pane_id) + " " + std::to_string(cell.x) + " " + std::to_string(cell.y) +
                  " " + std::to_string(cell.width) + " " + std::to_string(cell.height));
  }
  for (const auto& child : cell.children) describe(child, out);
}

class TmuxLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(regex::initialize_library()); }

  void TearDown() override { tmux_.kill(); }

  // tmux in control mode, from a shell that reports once tmux has returned
  // and then echoes what is typed.
  void start() {
    const std::string script = tmux_.tmux() + "-CC new-session -x 80 -y 24 sh; echo \"back $((40+2))\"; exec cat";
    pty_ = std::make_unique<vt::testing::TestPty>(std::vector<std::string>{"sh", "-c", script}, 80, 24);
    ASSERT_TRUE(pty_->started());
  }

  // Feeds the pty's output until `done` holds; false after a generous deadline.
  template <typename Pred>
  bool pump_until(Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + test_wait::kHangLimit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      bool eof = false;
      const std::string bytes = pty_->read(100, eof);
      stream_.next_bytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
      if (eof) return done();
    }
    return true;
  }

  // The session is attached, its panes are captured and nothing is in flight.
  bool settled() {
    Viewer* v = control_.viewer();
    return v && v->state == Viewer::State::running && v->command_queue.len() == 0 && !v->panes.empty();
  }

  bool wait_settled() { return pump_until([&] { return settled(); }); }

  std::string pane_text(uint64_t id) {
    Viewer* v = control_.viewer();
    Viewer::Pane* p = v ? v->find_pane(id) : nullptr;
    return p ? plain_text(p->terminal, false) : std::string();
  }

  // "%id left top width height" for every pane of the viewer's windows.
  std::vector<std::string> viewer_layout() {
    std::vector<std::string> out;
    if (Viewer* v = control_.viewer())
      for (const auto& w : v->windows) describe(w.layout, out);
    std::sort(out.begin(), out.end());
    return out;
  }

  std::vector<std::string> tmux_layout() {
    return sorted_lines(
        tmux_.run("list-panes -a -F '#{pane_id} #{pane_left} #{pane_top} #{pane_width} #{pane_height}'"));
  }

  // Sends a command and waits for its answer.
  std::pair<std::string, bool> ask(const std::string& command) {
    bool answered = false;
    std::pair<std::string, bool> answer;
    EXPECT_TRUE(control_.command(command, [&](std::string_view text, bool error) {
      answer = {std::string(text), error};
      answered = true;
    }));
    EXPECT_TRUE(pump_until([&] { return answered; })) << command;
    return answer;
  }

  halvane::testing::TmuxServer tmux_;
  std::unique_ptr<vt::testing::TestPty> pty_;
  terminal::testing::TestTerminal outer_{80, 24};
  ControlMode control_{heap_allocator(), terminal::mmap_page_allocator(),
                       [this](std::string_view s) { pty_->write(s); }};
  Stream<OuterHandler> stream_{OuterHandler{TerminalHandler(outer_.t), &control_}};
};

TEST_F(TmuxLive, PaneOutputShowsInItsTerminal) {
  start();
  ASSERT_TRUE(wait_settled());
  EXPECT_FALSE(ask("send-keys -t %0 'printf \"h\\303\\234i\\\\n\"' Enter\n").second);
  // The row ends in the output (the prompt may stand before it when the
  // shell was slower than the keys); the typed line shows the escapes only.
  const bool shown = pump_until([&] { return pane_text(0).find("h\xc3\x9ci\n") != std::string::npos; });
  EXPECT_TRUE(shown) << pane_text(0);
  // And the whole pane as tmux itself shows it.
  const auto trimmed = [](std::string s) {
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  };
  std::string theirs;
  EXPECT_TRUE(pump_until([&] {
    theirs = trimmed(tmux_.run("capture-pane -p -t %0"));
    return trimmed(pane_text(0)) == theirs;
  })) << pane_text(0) << "\nvs\n" << theirs;
  // Nothing of the control-mode lines reached the outer terminal.
  EXPECT_EQ(vt::plain_text(outer_.t, false).find_first_not_of('\n'), std::string::npos)
      << vt::plain_text(outer_.t, false);
}

TEST_F(TmuxLive, LayoutFollowsSplitResizeAndKill) {
  start();
  ASSERT_TRUE(wait_settled());
  EXPECT_EQ(viewer_layout(), tmux_layout());
  for (const char* command : {"split-window -h -t %0\n", "resize-pane -t %0 -x 30\n", "split-window -v -t %1\n",
                              "kill-pane -t %1\n"}) {
    SCOPED_TRACE(command);
    const auto answer = ask(command);
    EXPECT_FALSE(answer.second) << answer.first;
    const auto want = tmux_layout();
    EXPECT_TRUE(pump_until([&] { return settled() && viewer_layout() == want; }))
        << ::testing::PrintToString(viewer_layout()) << " vs " << ::testing::PrintToString(want);
    // One terminal per pane, of the pane's size.
    Viewer* v = control_.viewer();
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->panes.size(), want.size());
    for (const std::string& line : want) {
      unsigned id, x, y, w, h;
      ASSERT_EQ(std::sscanf(line.c_str(), "%%%u %u %u %u %u", &id, &x, &y, &w, &h), 5);
      Viewer::Pane* p = v->find_pane(id);
      ASSERT_NE(p, nullptr) << line;
      EXPECT_EQ(p->terminal.cols, w) << line;
      EXPECT_EQ(p->terminal.rows, h) << line;
    }
  }
}

TEST_F(TmuxLive, AnswersPairWithTheirCommandsInOrder) {
  start();
  ASSERT_TRUE(wait_settled());
  std::vector<std::pair<std::string, bool>> answers;
  const auto record = [&](std::string_view text, bool error) { answers.emplace_back(std::string(text), error); };
  // The split's new pane queues captures of the viewer's own between these.
  ASSERT_TRUE(control_.command("split-window -h\n", record));
  ASSERT_TRUE(control_.command("display-message -p one\n", record));
  ASSERT_TRUE(control_.command("no-such-command\n", record));
  ASSERT_TRUE(control_.command("display-message -p three\n", record));
  ASSERT_TRUE(pump_until([&] { return answers.size() == 4 && settled() && control_.viewer()->panes.size() == 2; }));
  const std::vector<std::pair<std::string, bool>> want = {
      {"", false}, {"one", false}, {"parse error: unknown command: no-such-command", true}, {"three", false}};
  EXPECT_EQ(answers, want);
  EXPECT_EQ(control_.viewer()->tmux_version, "3.3a");
}

TEST_F(TmuxLive, SessionChangeDropsTheOldSessionsCommands) {
  start();
  ASSERT_TRUE(wait_settled());
  tmux_.run("new-session -d -s other -x 50 -y 10");
  // The second command is in flight when the session changes: its answer
  // must not be read as the new session's window listing.
  bool stale_answered = false;
  ASSERT_TRUE(control_.command("switch-client -t other\n", nullptr));
  ASSERT_TRUE(control_.command("display-message -p stale\n", [&](std::string_view, bool) { stale_answered = true; }));
  const std::string other_id = tmux_.run("display-message -p -t other '#{session_id}'");
  ASSERT_TRUE(pump_until([&] {
    return settled() && "$" + std::to_string(control_.viewer()->session_id) + "\n" == other_id;
  }));
  EXPECT_FALSE(stale_answered);
  const auto want = sorted_lines(tmux_.run("list-windows -t other -F '#{window_id}'"));
  std::vector<std::string> got;
  for (const auto& w : control_.viewer()->windows) got.push_back("@" + std::to_string(w.id));
  EXPECT_EQ(got, want);
}

TEST_F(TmuxLive, DetachEndsControlModeAndTheOuterTerminalWorks) {
  start();
  ASSERT_TRUE(wait_settled());
  ASSERT_TRUE(control_.command("detach-client\n", nullptr));
  ASSERT_TRUE(pump_until([&] { return vt::plain_text(outer_.t, false).find("back 42") != std::string::npos; }))
      << vt::plain_text(outer_.t, false);
  EXPECT_FALSE(control_.active());
  EXPECT_EQ(control_.viewer(), nullptr);
  EXPECT_EQ(stream_.parser.state, State::ground);
  pty_->write("typed-after\n");
  EXPECT_TRUE(pump_until([&] { return vt::plain_text(outer_.t, false).find("typed-after") != std::string::npos; }));
  // Only the shell's lines show: nothing of control mode leaked.
  const std::string text = vt::plain_text(outer_.t, false);
  EXPECT_EQ(text.find('%'), std::string::npos) << text;
}

}  // namespace
}  // namespace halvane::vt::tmux
