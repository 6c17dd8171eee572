/*
 * Follows a tmux session by taking control-mode notifications and handing back actions, among them
 * the text of the next command to send. next_tmux steps through start-up, then passes
 * notifications to dispatch_running, which updates pane terminals, layouts or the command queue.
 * The command in flight stays at the head of the queue until its answer arrives, and the others
 * wait behind it. sync_layouts creates, keeps, resizes or drops panes to match the layouts.
 * Returned spans and texts live in members, so they last only until a later call overwrites them.
 */
#include "tmux/viewer.h"

#include <algorithm>
#include <new>

#include "platform/log.h"

namespace halvane::vt::tmux::viewer {
namespace {

constexpr const char* kScope = "terminal_tmux_viewer";
using Tag = control::Notification::Tag;

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// tmux writes pane output with every byte below a blank, and the backslash
// itself, as a backslash and three octal digits.
std::string decode_output(std::string_view data) {
  // For example, \303 becomes 3*64 + 0*8 + 3 = 195 (0xC3) and \134 becomes 92, the backslash
  // itself. A backslash without three octal digits after it is kept as it stands.
  std::string out;
  out.reserve(data.size());
  for (size_t i = 0; i < data.size();) {
    // The bytes up to the next backslash as they are, at once.
    const size_t slash = std::min(data.find('\\', i), data.size());
    out.append(data, i, slash - i);
    i = slash;
    if (i == data.size()) break;
    if (i + 3 < data.size() && is_octal(data[i + 1]) && is_octal(data[i + 2]) && is_octal(data[i + 3])) {
      out.push_back(static_cast<char>(((data[i + 1] - '0') << 6) | ((data[i + 2] - '0') << 3) | (data[i + 3] - '0')));
      i += 4;
    } else {
      out.push_back(data[i++]);
    }
  }
  return out;
}

// The panes a layout names, first occurrence first, with the cell each was
// found in. False once there are more than `most`: the walk stops there.
bool collect_panes(const layout::Layout& cell, size_t most, std::vector<const layout::Layout*>& out) {
  if (cell.kind == layout::Layout::Kind::pane) {
    // The same pane can turn up in several cells. Keeping it once lets sync_layouts move each old
    // pane exactly once, and the first cell decides its size.
    for (const auto* seen : out)
      if (seen->pane_id == cell.pane_id) return true;
    out.push_back(&cell);
    // The check follows the push, so on failure out holds one more than the limit: with most = 2,
    // the third distinct pane returns false.
    return out.size() <= most;
  }
  for (const auto& child : cell.children)
    if (!collect_panes(child, most, out)) return false;
  return true;
}

// Layout sides are 64-bit but terminal sides are 16-bit. A bare cast would turn 65536 into 0; here
// 0 becomes 1 and 70000 becomes 65535.
uint16_t clamp_side(uint64_t v) { return static_cast<uint16_t>(std::clamp<uint64_t>(v, 1, 65535)); }

}  // namespace

const std::string_view kPaneStateCommand =
    "list-panes -F "
    "'#{pane_id};#{cursor_x};#{cursor_y};#{cursor_flag};#{cursor_shape};#{cursor_colour};#{cursor_blinking};#{"
    "alternate_on};#{alternate_saved_x};#{alternate_saved_y};#{insert_flag};#{wrap_flag};#{keypad_flag};#{keypad_"
    "cursor_flag};#{origin_flag};#{mouse_all_flag};#{mouse_any_flag};#{mouse_button_flag};#{mouse_standard_flag};#{"
    "mouse_utf8_flag};#{mouse_sgr_flag};#{focus_flag};#{bracketed_paste};#{scroll_region_upper};#{scroll_region_"
    "lower};#{pane_tabs}'\n";

// Appends to out without clearing it. History of the alternate screen of pane 3 gives
// "capture-pane -p -e -q -a -S - -E -1 -t %3" and a newline; -q keeps tmux from reporting an error
// when there is no alternate screen. A user command goes out unchanged, so its text must already
// end in a newline.
void Command::format_command(std::string& out) const {
  switch (kind) {
    case Kind::list_windows:
      out += "list-windows -F '#{session_id} #{window_id} #{window_width} #{window_height} #{window_layout}'\n";
      return;
    case Kind::pane_history:
    case Kind::pane_visible:
      out += "capture-pane -p -e -q ";
      if (alternate) out += "-a ";
      if (kind == Kind::pane_history) out += "-S - -E -1 ";
      out += "-t %";
      out += std::to_string(id);
      out += '\n';
      return;
    case Kind::pane_state: out += kPaneStateCommand; return;
    case Kind::tmux_version: out += "display-message -p '#{version}'\n"; return;
    case Kind::user: out += text; return;
  }
}

Viewer::Viewer(Allocator& allocator, terminal::PageAllocator& page_allocator)
    : allocator_(&allocator), page_allocator_(&page_allocator) {}

Status Viewer::init() { return command_queue.init(8); }

// The pointer holds until sync_layouts or reset_session drops the pane.
Viewer::Pane* Viewer::find_pane(uint64_t id) {
  for (auto& [pane_id, pane] : panes)
    if (pane_id == id) return pane.get();
  return nullptr;
}

// Actions carry views, so the string is stored here and the view is good until texts_ is cleared
// by a later next_tmux or queue_user.
std::string_view Viewer::keep_text(std::string text) { return texts_.emplace_back(std::move(text)); }

Status Viewer::queue(Command c) {
  if (Status st = command_queue.ensure_unused_capacity(1); !st) return st;
  command_queue.append_assume_capacity(c);
  return {};
}

// Callers that return a span pass this one on. layout_change drops it, and dispatch_running then
// finds the same action in action_single_ by looking at the state.
std::span<const Viewer::Action> Viewer::defunct() {
  action_single_ = Action();
  state = State::defunct;
  return std::span<const Action>(&action_single_, 1);
}

std::span<const Viewer::Action> Viewer::next_tmux(const control::Notification& n) {
  switch (state) {
    case State::startup_block:
      // The first block's end, error or not, is only a marker here; its text is not read.
      if (n.tag == Tag::block_end || n.tag == Tag::block_err) state = State::startup_session;
      if (n.tag == Tag::exit) return defunct();
      return {};
    case State::startup_session: {
      if (n.tag == Tag::exit) return defunct();
      if (n.tag != Tag::session_changed) return {};
      session_id = n.id;
      actions_.clear();
      texts_.clear();
      const Command version = Command::of(Command::Kind::tmux_version);
      std::string text;
      version.format_command(text);
      // Room for both commands is made first, so the two appends cannot fail halfway. Only the
      // version query is sent now; list-windows follows once that is answered.
      if (Status st = command_queue.ensure_unused_capacity(2); !st) {
        log::warn(kScope, "failed to queue command, becoming defunct");
        return defunct();
      }
      command_queue.append_assume_capacity(version);
      command_queue.append_assume_capacity(Command::of(Command::Kind::list_windows));
      action_single_ = Action::command_text(keep_text(std::move(text)));
      state = State::running;
      return std::span<const Action>(&action_single_, 1);
    }
    case State::defunct:
      log::info(kScope, "received notification in defunct state, ignoring");
      return {};
    case State::running: break;
  }

  actions_.clear();
  texts_.clear();
  in_call_ = true;
  // Whether the queue is empty is read before the notification is handled. If it is, nothing is in
  // flight and a command queued by this notification can go out at once; otherwise the head has
  // already been sent and must not be sent twice.
  const std::span<const Action> result = dispatch_running(n, command_queue.len() == 0);
  in_call_ = false;
  return result;
}

std::span<const Viewer::Action> Viewer::dispatch_running(const control::Notification& n, bool may_send) {
  switch (n.tag) {
    case Tag::block_end:
    case Tag::block_err:
      if (stale_answers_ > 0) {
        // Sent in the previous session; the new session's commands wait behind it.
        --stale_answers_;
        log::info(kScope, "dropped the answer of a command of the previous session");
        // The head of the queue went out when the session changed, so this late answer must not
        // send it again.
        may_send = false;
        break;
      }
      if (Status st = received_command_output(actions_, n.text, n.tag == Tag::block_err); !st) {
        log::warn(kScope, "failed to process command output, becoming defunct");
        return defunct();
      }
      // The answer has arrived, so the next command in the queue may go.
      may_send = true;
      break;
    case Tag::output: feed_output(n.id, n.text); break;
    case Tag::session_changed:
      if (Status st = reset_session(n.id); !st) {
        log::warn(kScope, "failed to handle session change, becoming defunct");
        return defunct();
      }
      // The fresh list-windows is sent without waiting for the old session's answer. tmux answers
      // in order, so the old answer arrives first and stale_answers_ absorbs it.
      may_send = true;
      break;
    case Tag::layout_change: layout_change(n); break;
    case Tag::window_add:
      // The new window's layout is learned by listing all windows again.
      if (Status st = queue(Command::of(Command::Kind::list_windows)); !st) {
        log::warn(kScope, "failed to handle window add, becoming defunct");
        return defunct();
      }
      break;
    case Tag::exit: return defunct();
    case Tag::enter:
    case Tag::sessions_changed:
    case Tag::window_renamed:
    case Tag::window_pane_changed:
    case Tag::client_detached:
    case Tag::client_session_changed: break;
  }
  if (state != State::running) return std::span<const Action>(&action_single_, 1);

  if (may_send && command_queue.len() > 0) {
    std::string text;
    command_queue.at(0).format_command(text);
    actions_.push_back(Action::command_text(keep_text(std::move(text))));
  }
  return actions_;
}

// Outside the running state the text is dropped and on_answer is not called. Otherwise the
// returned actions hold the command only if nothing was queued before it.
std::span<const Viewer::Action> Viewer::queue_user(std::string text,
                                                   std::function<void(std::string_view, bool)> on_answer) {
  if (state != State::running) return {};
  Command c = Command::of(Command::Kind::user);
  c.text = std::move(text);
  c.on_answer = std::move(on_answer);
  // During next_tmux the actions and texts being collected must not be cleared, so the command is
  // only queued and dispatch_running decides when to send it.
  if (in_call_) {
    if (Status st = queue(std::move(c)); !st) {
      log::warn(kScope, "failed to queue command, becoming defunct");
      state = State::defunct;
    }
    return {};
  }
  actions_.clear();
  texts_.clear();
  // Must be read before queueing, since the queue is not empty afterwards.
  const bool was_empty = command_queue.len() == 0;
  if (Status st = queue(std::move(c)); !st) {
    log::warn(kScope, "failed to queue command, becoming defunct");
    return defunct();
  }
  if (was_empty) {
    // Sends a copy: the queued command keeps its own text while it waits for its answer.
    actions_.push_back(Action::command_text(keep_text(command_queue.at(0).text)));
  }
  return actions_;
}

Status Viewer::reset_session(uint64_t id) {
  // The old session's commands are forgotten, the one in flight included:
  // their answers must not be taken for the new session's.
  // The command in flight, if any, is still answered by tmux.
  stale_answers_ += command_queue.len() > 0 ? 1 : 0;
  if (Status st = command_queue.init(8); !st) return st;
  command_queue.append_assume_capacity(Command::of(Command::Kind::list_windows));
  windows.clear();
  panes.clear();
  session_id = id;
  actions_.push_back(Action::window_list({}));
  return {};
}

void Viewer::layout_change(const control::Notification& n) {
  auto it = std::find_if(windows.begin(), windows.end(), [&](const Window& w) { return w.id == n.id; });
  if (it == windows.end()) {
    log::info(kScope, "layout change for unknown window id=%llu", static_cast<unsigned long long>(n.id));
    return;
  }
  auto parsed = layout::Layout::parse_with_checksum(n.text);
  if (!parsed) {
    log::info(kScope, "failed to parse window layout id=%llu layout=%.*s", static_cast<unsigned long long>(n.id),
              static_cast<int>(n.text.size()), n.text.data());
    log::warn(kScope, "failed to handle layout change, becoming defunct");
    (void)defunct();
    return;
  }
  // Stored before the sync, because sync_layouts(nullptr) reads the layouts from windows. It goes
  // over all windows, since a pane found in none of them is dropped.
  it->layout = std::move(parsed.value());
  if (Status st = sync_layouts(nullptr); !st) {
    log::warn(kScope, "failed to handle layout change, becoming defunct");
    (void)defunct();
    return;
  }
  actions_.push_back(Action::window_list(windows));
}

void Viewer::feed_output(uint64_t pane_id, std::string_view data) {
  Pane* pane = find_pane(pane_id);
  if (!pane) {
    log::info(kScope, "received output for untracked pane id=%llu", static_cast<unsigned long long>(pane_id));
    return;
  }
  const std::string bytes = decode_output(data);
  pane->stream->next_bytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Allocates with nothrow so that running out of memory comes back as an error. The Pane sits on
// the heap, so its terminal keeps its address when ownership moves between lists.
Result<std::unique_ptr<Viewer::Pane>> Viewer::make_pane(const layout::Layout& cell) {
  auto pane = std::unique_ptr<Pane>(new (std::nothrow) Pane());
  if (!pane) return Error::OutOfMemory;
  terminal::Terminal::Options o;
  o.cols = clamp_side(cell.width);
  o.rows = clamp_side(cell.height);
  o.max_scrollback = kPaneScrollback;
  o.image_storage_limit = kPaneImageLimit;
  if (auto st = pane->terminal.init(*allocator_, *page_allocator_, o); !st) return from_terminal(st.error());
  pane->stream = std::unique_ptr<Stream<TerminalHandler>>(
      new (std::nothrow) Stream<TerminalHandler>(TerminalHandler(pane->terminal)));
  if (!pane->stream) return Error::OutOfMemory;
  return pane;
}

// Makes panes match the given windows, or the current ones when new_windows is null. The limits on
// panes and cells apply to all windows together.
Status Viewer::sync_layouts(std::vector<Window>* new_windows) {
  const std::vector<Window>& list = new_windows ? *new_windows : windows;
  std::vector<const layout::Layout*> cells;
  for (const Window& w : list)
    if (!collect_panes(w.layout, kMaxPanes, cells)) return Error::NoSpaceLeft;

  // Terminals of panes new to the viewer, made before anything changes so a
  // failure leaves the viewer as it was.
  std::vector<std::pair<uint64_t, std::unique_ptr<Pane>>> next;
  next.reserve(cells.size());
  uint64_t cells_total = 0;
  for (const layout::Layout* cell : cells) {
    Pane* kept = find_pane(cell->pane_id);
    // Widened first: 65535 * 65535 does not fit in a 32-bit int.
    const uint64_t area = uint64_t{clamp_side(cell->width)} * clamp_side(cell->height);
    cells_total += area;
    if (cells_total > kMaxPaneCells) return Error::NoSpaceLeft;
    if (kept) {
      // A null entry marks a pane that already exists; its old terminal is moved in further down.
      next.emplace_back(cell->pane_id, nullptr);
      continue;
    }
    auto pane = make_pane(*cell);
    if (!pane) return pane.error();
    next.emplace_back(cell->pane_id, std::move(pane.value()));
  }

  bool any_new = false;
  // Has to run before the null entries are filled, as they alone tell kept panes from new ones.
  // Two new panes queue eight captures and then a single pane_state.
  for (const auto& [id, pane] : next) {
    if (!pane) continue;
    any_new = true;
    if (Status st = command_queue.ensure_unused_capacity(4); !st) return st;
    command_queue.append_assume_capacity(Command::capture(Command::Kind::pane_history, id, false));
    command_queue.append_assume_capacity(Command::capture(Command::Kind::pane_visible, id, false));
    command_queue.append_assume_capacity(Command::capture(Command::Kind::pane_history, id, true));
    command_queue.append_assume_capacity(Command::capture(Command::Kind::pane_visible, id, true));
  }
  if (any_new) {
    if (Status st = queue(Command::of(Command::Kind::pane_state)); !st) return st;
  }

  // The cell pointers stay valid: moving the vector hands over its buffer, and the layouts in it
  // do not move.
  if (new_windows) windows = std::move(*new_windows);
  for (auto& [id, pane] : next) {
    if (pane) continue;
    for (auto& [old_id, old_pane] : panes)
      if (old_id == id) pane = std::move(old_pane);
  }
  panes = std::move(next);  // panes that have gone are released here
  // A pane that stays takes its cell's new size, as tmux's pane did.
  for (size_t i = 0; i < cells.size(); ++i) {
    // next was filled in the order of cells, so panes[i] belongs to cells[i]. New panes already
    // have the right size and are skipped below.
    terminal::Terminal& t = panes[i].second->terminal;
    const uint16_t cols = clamp_side(cells[i]->width), rows = clamp_side(cells[i]->height);
    if (t.cols == cols && t.rows == rows) continue;
    if (auto st = t.resize(cols, rows); !st) return from_terminal(st.error());
  }
  return {};
}

}  // namespace halvane::vt::tmux::viewer
