// The answer to each command the viewer sent: tmux answers in order, so a
// block always belongs to the oldest queued command.
#include <array>

#include "platform/log.h"
#include "tmux/number.h"
#include "tmux/viewer.h"

namespace halvane::vt::tmux::viewer {
namespace {

constexpr const char* kScope = "terminal_tmux_viewer";
namespace tm = terminal::modes;

// Only the two ends are cut, blanks inside stay: in "  a b " b is 2 and e is 4, so three
// characters remain. Text that is empty or made up of `chars` gives an empty view. The result
// points into `s`.
std::string_view trim(std::string_view s, std::string_view chars) {
  const size_t b = s.find_first_not_of(chars);
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(chars);
  return s.substr(b, e - b + 1);
}


// A prefix character and a number, such as "$1" or "%12".
bool parse_id(std::string_view s, char prefix, uint64_t& out) {
  // The length test comes first, so an empty field or a lone prefix is refused before s[0] is
  // read. "%12" with prefix '%' hands "12" to parse_decimal.
  return s.size() >= 2 && s[0] == prefix && parse_decimal(s.substr(1), out);
}

// Calls `each` with every line, trimmed, skipping empty ones; stops at the first failure.
template <typename Each>
Status for_each_line(std::string_view text, std::string_view trim_chars, Each each) {
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    const std::string_view raw = text.substr(0, lf);
    // `text` moves on before the line is looked at, so the `continue` for an empty line cannot
    // come back to the same line.
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    const std::string_view line = trim(raw, trim_chars);
    if (line.empty()) continue;
    if (Status st = each(line); !st) return st;
  }
  return {};
}

// Hands the error back, so a parser can log and leave in one return statement. The view need not
// end in a null byte, hence the explicit length.
Status fail_line(const char* what, std::string_view line, Error error) {
  log::info(kScope, "failed to parse %s line: %.*s", what, static_cast<int>(line.size()), line.data());
  return error;
}

// Bytes of a capture through a stream of their own: a sequence cut off at the
// block's end is dropped. Captured rows end in a bare line feed; each starts
// a row of its own again.
void replay(terminal::Terminal& t, std::string_view text) {
  Stream<TerminalHandler> stream{TerminalHandler(t)};
  size_t start = 0;
  // "a\nb" feeds "a", the new line and "b". After a final line feed `start` equals the size: an
  // empty line is fed and the `break` ends the loop.
  while (start <= text.size()) {
    const size_t lf = text.find('\n', start);
    const std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    stream.next_bytes(std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
    if (lf == std::string_view::npos) break;
    static constexpr uint8_t kNewLine[] = {'\r', '\n'};
    stream.next_bytes(kNewLine);
    start = lf + 1;
  }
}

}  // namespace

// Takes one finished block as the answer to the command at the head of the queue. A block that no
// command waits for is logged and dropped without failing.
Status Viewer::received_command_output(std::vector<Action>& actions, std::string_view text, bool is_error) {
  if (command_queue.len() == 0) {
    log::info(kScope, "unexpected block output err=%s", is_error ? "true" : "false");
    return {};
  }
  const Command command = std::move(command_queue.at(0));
  // The command leaves the queue before its handler runs, so even when the handler fails the next
  // block meets the next command. Left in place, it would shift every later answer by one.
  command_queue.delete_oldest(1);
  switch (command.kind) {
    case Command::Kind::tmux_version: return handle_version(text);
    case Command::Kind::list_windows: return handle_list_windows(actions, text);
    case Command::Kind::pane_state: return handle_pane_state(text);
    case Command::Kind::pane_history:
    case Command::Kind::pane_visible:
      if (is_error) {
        // An error message is not the pane's content (tmux refuses, for one,
        // the alternate screen of a pane that has none).
        log::info(kScope, "capture of pane id=%llu failed: %.*s", static_cast<unsigned long long>(command.id),
                  static_cast<int>(text.size()), text.data());
        // A refused capture counts as success: the pane keeps what it had and the viewer goes on.
        return {};
      }
      return handle_capture(command, text, command.kind == Command::Kind::pane_visible);
    case Command::Kind::user:
      // The callback is optional. It gets the flag along with the text, since an error message
      // arrives as block text too.
      if (command.on_answer) command.on_answer(text, is_error);
      return {};
  }
  return {};
}

Status Viewer::handle_version(std::string_view text) {
  const std::string_view v = trim(text, " \t\r\n");
  if (v.empty()) return {};
  // The version must be one word: "3.3a" is kept, "tmux 3.3a" is an ExtraEntry. A blank answer has
  // already returned, leaving the earlier version in place.
  if (v.find(' ') != std::string_view::npos) {
    log::info(kScope, "failed to parse tmux version: %.*s", static_cast<int>(v.size()), v.data());
    return Error::ExtraEntry;
  }
  tmux_version.assign(v);
  return {};
}

// The new list is built aside, and sync_layouts sees it only once every line has parsed. One bad
// line therefore fails the whole answer without touching the windows known so far.
Status Viewer::handle_list_windows(std::vector<Action>& actions, std::string_view text) {
  std::vector<Window> list;
  const Status st = for_each_line(text, " \t\r", [&](std::string_view line) -> Status {
    std::array<std::string_view, 4> fields;
    std::string_view rest = line;
    // From "$1 @2 80 24 L" the four turns take "$1", "@2", "80" and "24" and leave "L", the
    // layout, in `rest`. Each field needs a space after it, so a line without a layout is a
    // MissingEntry. Two spaces in a row make an empty field.
    for (auto& f : fields) {
      const size_t sp = rest.find(' ');
      if (sp == std::string_view::npos) return fail_line("list-windows", line, Error::MissingEntry);
      f = rest.substr(0, sp);
      rest = rest.substr(sp + 1);
    }
    Window w;
    uint64_t session = 0;
    // The session number is only checked for its form; the window does not keep it.
    if (!parse_id(fields[0], '$', session) || !parse_id(fields[1], '@', w.id) || !parse_decimal(fields[2], w.width) ||
        !parse_decimal(fields[3], w.height)) {
      return fail_line("list-windows", line, Error::FormatError);
    }
    // The line was trimmed beforehand, so a space here means a further field and not a trailing
    // blank.
    if (rest.find(' ') != std::string_view::npos) return fail_line("list-windows", line, Error::ExtraEntry);
    auto parsed = layout::Layout::parse_with_checksum(rest);
    if (!parsed) {
      log::info(kScope, "failed to parse window layout id=%llu layout=%.*s", static_cast<unsigned long long>(w.id),
                static_cast<int>(rest.size()), rest.data());
      return parsed.error();
    }
    w.layout = std::move(parsed.value());
    list.push_back(std::move(w));
    return {};
  });
  if (!st) return st;
  if (Status synced = sync_layouts(&list); !synced) return synced;
  // The action is made from the member `windows`, not from `list`, so it has to come after
  // sync_layouts.
  actions.push_back(Action::window_list(windows));
  return {};
}

// Each line describes one pane in 26 fields split at ';'. Unlike the window list, lines take
// effect one by one: when a later line fails, the panes above it have already changed.
Status Viewer::handle_pane_state(std::string_view text) {
  return for_each_line(text, " \t\r", [&](std::string_view line) -> Status {
    std::array<std::string_view, 26> f;
    size_t count = 0;
    std::string_view rest = line;
    for (;;) {
      const size_t semi = rest.find(';');
      // Tested before storing, so a 27th piece is refused instead of written past the array. Empty
      // pieces count: a line whose 25th field ends in a final ';' still has its 26th, an empty tab
      // list.
      if (count == f.size()) return fail_line("list-panes", line, Error::ExtraEntry);
      f[count++] = rest.substr(0, semi);
      if (semi == std::string_view::npos) break;
      rest = rest.substr(semi + 1);
    }
    if (count < f.size()) return fail_line("list-panes", line, Error::MissingEntry);
    uint64_t id = 0, cx = 0, cy = 0, ax = 0, ay = 0, top = 0, bottom = 0;
    // All numbers are parsed before the pane is looked up, so a malformed line changes nothing in
    // its pane.
    if (!parse_id(f[0], '%', id) || !parse_decimal(f[1], cx) || !parse_decimal(f[2], cy) || !parse_decimal(f[8], ax) ||
        !parse_decimal(f[9], ay) || !parse_decimal(f[23], top) || !parse_decimal(f[24], bottom)) {
      return fail_line("list-panes", line, Error::FormatError);
    }
    Pane* pane = find_pane(id);
    if (!pane) {
      log::info(kScope, "received pane state for untracked pane id=%llu", static_cast<unsigned long long>(id));
      // Success, so that the lines for the remaining panes still apply.
      return {};
    }
    terminal::Terminal& t = pane->terminal;
    const auto flag = [&](size_t i) { return f[i] == "1"; };
    const bool alternate = flag(7);
    const auto place = [](terminal::Screen* s, uint64_t x, uint64_t y) {
      // Positions count from 0: on 80 columns 79 is accepted, while 80 leaves the cursor where it
      // was. The limits are tested on the 64-bit values because the cast would turn 65537 into 1.
      if (x < 65536 && y < 65536 && x < s->page_list.cols && y < s->page_list.rows) {
        s->cursor_absolute(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
      }
    };
    const terminal::ScreenKey key = alternate ? terminal::ScreenKey::alternate : terminal::ScreenKey::primary;
    if (terminal::Screen* s = t.screens.get(key)) {
      place(s, cx, cy);
      using Style = terminal::Screen::VisualStyle;
      // A shape other than these three words leaves the cursor's style as it is.
      if (f[4] == "bar") s->cursor.visual_style = Style::bar;
      else if (f[4] == "block") s->cursor.visual_style = Style::block;
      else if (f[4] == "underline") s->cursor.visual_style = Style::underline;
    }
    if (terminal::Screen* alt = t.screens.get(terminal::ScreenKey::alternate)) place(alt, ax, ay);

    static constexpr std::pair<size_t, tm::Mode> kModes[] = {
        {3, tm::mode::cursor_visible},      {6, tm::mode::cursor_blinking},   {10, tm::mode::insert},
        {11, tm::mode::wraparound},         {12, tm::mode::keypad_keys},      {13, tm::mode::cursor_keys},
        {14, tm::mode::origin},             {15, tm::mode::mouse_event_any},  {16, tm::mode::mouse_event_button},
        {17, tm::mode::mouse_event_normal}, {18, tm::mode::mouse_event_x10},  {19, tm::mode::mouse_format_utf8},
        {20, tm::mode::mouse_format_sgr},   {21, tm::mode::focus_event},      {22, tm::mode::bracketed_paste},
    };
    // Each mode in the table is set either way: a field that is not exactly "1", an empty one
    // included, turns its mode off.
    for (const auto& [field, mode] : kModes) t.modes.set(mode, flag(field));

    // A region outside the pane's rows would break the terminal's own
    // operations: it is left as it was.
    if (top < 65536 && bottom < 65536 && top <= bottom && bottom < t.rows) {
      t.scrolling_region.top = static_cast<uint16_t>(top);
      t.scrolling_region.bottom = static_cast<uint16_t>(bottom);
    }

    // Clearing first makes the list replace the old stops instead of adding to them. "8,16" sets
    // columns 8 and 16; a piece that is no number, or lies at or past the width, is skipped and
    // the rest still count.
    t.tabstops.clear();
    std::string_view tabs = f[25];
    while (!tabs.empty()) {
      const size_t comma = tabs.find(',');
      const std::string_view piece = tabs.substr(0, comma);
      tabs = comma == std::string_view::npos ? std::string_view() : tabs.substr(comma + 1);
      uint64_t col = 0;
      if (parse_decimal(piece, col) && col < 65536 && col < t.cols) t.tabstops.set(col);
    }

    // The screen tmux shows for the pane is the one that ends active.
    if (t.screens.get(key) && t.screens.active_key != key) {
      if (auto switched = t.switch_screen(key); !switched) return from_terminal(switched.error());
    }
    return {};
  });
}

Status Viewer::handle_capture(const Command& c, std::string_view text, bool visible) {
  Pane* pane = find_pane(c.id);
  if (!pane) {
    log::info(kScope, "received pane %s for untracked pane id=%llu", visible ? "visible" : "history",
              static_cast<unsigned long long>(c.id));
    return {};
  }
  terminal::Terminal& t = pane->terminal;
  // The pane goes back to the screen it showed: its output may arrive between
  // the captures and belongs there, not on the screen being captured. The
  // pane listing then picks the screen tmux shows.
  const terminal::ScreenKey shown = t.screens.active_key;
  auto switched = t.switch_screen(c.alternate ? terminal::ScreenKey::alternate : terminal::ScreenKey::primary);
  if (!switched) return from_terminal(switched.error());
  if (visible) {
    // The text is drawn from the top left corner, and a capture shorter than the screen would
    // otherwise leave old rows below it. set_cursor_pos counts from 1, unlike the positions in
    // handle_pane_state.
    t.erase_display(terminal::Terminal::EraseDisplay::complete, false);
    t.set_cursor_pos(1, 1);
    replay(t, text);
  } else {
    replay(t, text);
    t.carriage_return();
    // Pushes the replayed rows off the top, leaving the screen blank. With 24 rows, a full-height
    // scrolling region and the cursor on row 5 (from 0), 18 steps move it down to row 23 and the
    // last 6 scroll rows 0 to 5 away.
    for (uint16_t r = 0; r < t.rows; ++r) {
      if (auto st = t.index(); !st) return from_terminal(st.error());
    }
    t.set_cursor_pos(1, 1);
  }
  if (auto back = t.switch_screen(shown); !back) return from_terminal(back.error());
  return {};
}

}  // namespace halvane::vt::tmux::viewer
