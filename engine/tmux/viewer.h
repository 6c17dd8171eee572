// The client side of tmux control mode: keeps the attached session's windows
// with their layouts and one terminal per tmux pane, decides which commands
// to send (one at a time, answers paired by order) and answers every
// notification with actions for its owner to carry out.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/datastruct/circ_buf.h"
#include "platform/error.h"
#include "platform/allocator.h"
#include "terminal/page_allocator.h"
#include "terminal/terminal.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"
#include "tmux/control.h"
#include "tmux/layout.h"

namespace halvane::vt::tmux::viewer {

struct Command {
  enum class Kind : uint8_t { list_windows, pane_history, pane_visible, pane_state, tmux_version, user };
  Kind kind = Kind::list_windows;
  uint64_t id = 0;         // pane_history, pane_visible
  bool alternate = false;  // pane_history, pane_visible
  std::string text;        // user: written as it is, line end included
  // user: receives the answer's text and whether it ended in %error.
  std::function<void(std::string_view, bool)> on_answer;

  static Command of(Kind kind) {
    Command c;
    c.kind = kind;
    return c;
  }
  static Command capture(Kind kind, uint64_t id, bool alternate) {
    Command c = of(kind);
    c.id = id;
    c.alternate = alternate;
    return c;
  }

  // Appends the text written to tmux.
  void format_command(std::string& out) const;
};

// The screen state's failures are all out of memory but for bad UTF-8.
inline Error from_terminal(terminal::Error e) {
  return e == terminal::Error::InvalidUtf8 ? Error::InvalidArgument : Error::OutOfMemory;
}

// The pane listing command: the fields pane_state answers are read in.
extern const std::string_view kPaneStateCommand;

class Viewer {
 public:
  // Limits a hostile stream cannot push past: panes of all windows, and the
  // cells of all pane terminals together.
  static constexpr size_t kMaxPanes = 256;
  static constexpr uint64_t kMaxPaneCells = 8'000'000;
  static constexpr uint64_t kPaneScrollback = 10'000;
  // Pane terminals never see image commands; they get a small budget.
  static constexpr uint64_t kPaneImageLimit = 16'000'000;

  struct Window {
    uint64_t id = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    layout::Layout layout;
  };

  // A tmux pane: its terminal and the stream its output goes through, kept
  // from one %output line to the next so a sequence split across lines parses.
  struct Pane {
    terminal::Terminal terminal;
    std::unique_ptr<Stream<TerminalHandler>> stream;
  };

  struct Action {
    enum class Kind : uint8_t { exit, command, windows };
    Kind kind = Kind::exit;
    std::string_view command;         // command: the text to write to tmux
    std::span<const Window> windows;  // windows: the session's windows as they now stand

    static Action command_text(std::string_view text) {
      Action a;
      a.kind = Kind::command;
      a.command = text;
      return a;
    }
    static Action window_list(std::span<const Window> windows) {
      Action a;
      a.kind = Kind::windows;
      a.windows = windows;
      return a;
    }
  };

  enum class State : uint8_t { startup_block, startup_session, defunct, running };

  Viewer(Allocator& allocator, terminal::PageAllocator& page_allocator);
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // The 8 slots of the command ring.
  Status init();

  // Never fails: a failure makes the viewer defunct with the single action
  // exit. The actions stay valid until the next call.
  std::span<const Action> next_tmux(const control::Notification& n);

  // Makes `new_windows` (null: the viewer's own) the windows and brings the
  // panes in line with their layouts, queueing the captures of new panes.
  Status sync_layouts(std::vector<Window>* new_windows);

  // The output block of the command in flight.
  Status received_command_output(std::vector<Action>& actions, std::string_view text, bool is_error);

  // Queues a command of the host's own (its text ends in a line feed); sent
  // at once when nothing is in flight. Returns the actions to carry out.
  std::span<const Action> queue_user(std::string text, std::function<void(std::string_view, bool)> on_answer);

  Pane* find_pane(uint64_t id);

  uint64_t session_id = 0;
  std::string tmux_version;
  datastruct::CircBuf<Command> command_queue;
  std::vector<Window> windows;
  std::vector<std::pair<uint64_t, std::unique_ptr<Pane>>> panes;  // insertion order
  State state = State::startup_block;

 private:
  std::span<const Action> defunct();
  std::span<const Action> dispatch_running(const control::Notification& n, bool may_send);
  Status reset_session(uint64_t id);
  void layout_change(const control::Notification& n);
  void feed_output(uint64_t pane_id, std::string_view data);
  Status queue(Command c);
  std::string_view keep_text(std::string text);

  Status handle_version(std::string_view text);
  Status handle_list_windows(std::vector<Action>& actions, std::string_view text);
  Status handle_pane_state(std::string_view text);
  Status handle_capture(const Command& c, std::string_view text, bool visible);
  Result<std::unique_ptr<Pane>> make_pane(const layout::Layout& cell);

  Allocator* allocator_;
  terminal::PageAllocator* page_allocator_;
  // Scratch of one next_tmux call.
  std::vector<Action> actions_;
  std::deque<std::string> texts_;
  Action action_single_;
  bool in_call_ = false;
  uint64_t stale_answers_ = 0;  // blocks still due for commands of an earlier session  // inside next_tmux: a command
                                // queued now is sent by its sending step
};

}  // namespace halvane::vt::tmux::viewer
