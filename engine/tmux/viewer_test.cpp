// The viewer fed notifications by hand: the protocol's order, the listings'
// errors and what the answers do to pane terminals.
#include "tmux/viewer.h"

#include <gtest/gtest.h>

#include "tmux/testing/outer_terminal.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/regex.h"
#include "terminal/testing/test_terminal.h"
#include "vt/plain_text.h"
#include "platform/testing/process_state.h"

namespace halvane::vt::tmux::viewer {
namespace {

using terminal::testing::frame_text;
using Tag = control::Notification::Tag;
using Kind = Viewer::Action::Kind;

// The id stands for a session, window or pane, depending on the tag. The notification may hold
// only a view of the text, so a temporary string passed here must last through the next_tmux call,
// which it does within one expression.
control::Notification note(Tag tag, uint64_t id = 0, std::string_view text = {}) {
  control::Notification n = control::Notification::of(tag, text);
  n.id = id;
  return n;
}

using tmux::testing::with_checksum;

// Copies each command's text, because the actions and the text they point to stay valid only until
// the next call on the viewer.
std::vector<std::string> texts(std::span<const Viewer::Action> actions) {
  std::vector<std::string> out;
  for (const auto& a : actions) out.push_back(a.kind == Kind::command ? std::string(a.command) : a.kind == Kind::windows ? "<windows>" : "<exit>");
  return out;
}

// Reads from the front, where the command in flight stays until its answer arrives. The first
// entry is therefore one that has already been sent.
std::vector<std::string> queued(Viewer& v) {
  std::vector<std::string> out;
  for (size_t i = 0; i < v.command_queue.len(); ++i) {
    std::string t;
    v.command_queue.at(i).format_command(t);
    out.push_back(t);
  }
  return out;
}

const std::string kListWindows =
    "list-windows -F '#{session_id} #{window_id} #{window_width} #{window_height} #{window_layout}'\n";
// Two panes of 79 columns and the divider between them make up the 159 columns, so pane 1 starts
// at column 80. The first four hex digits are the checksum of everything after the comma.
const std::string kTwoPanes = "d463,159x48,0,0{79x48,0,0,0,79x48,80,0,1}";

// With -S - and -E -1 tmux captures from the oldest history line to the one just above the visible
// screen; -a picks the alternate screen and -e keeps colours and attributes as escape sequences.
std::string history(uint64_t id, bool alt) {
  return std::string("capture-pane -p -e -q ") + (alt ? "-a " : "") + "-S - -E -1 -t %" + std::to_string(id) + "\n";
}
// Without -S and -E tmux captures just the visible rows, so this and the history capture never
// overlap.
std::string visible(uint64_t id, bool alt) {
  return std::string("capture-pane -p -e -q ") + (alt ? "-a " : "") + "-t %" + std::to_string(id) + "\n";
}

class TmuxViewer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(regex::initialize_library()); }
  void SetUp() override { ASSERT_TRUE(v.init()); }

  // Through the start-up to a running viewer with an empty queue.
  void attach() {
    EXPECT_TRUE(v.next_tmux(note(Tag::block_end)).empty());
    // The session change queues two commands, but only the version request goes out; the listing
    // waits for its answer.
    EXPECT_EQ(texts(v.next_tmux(note(Tag::session_changed, 3, "main"))),
              std::vector<std::string>{"display-message -p '#{version}'\n"});
    // The window listing is sent here and still unanswered on return, so the next block a test
    // feeds is taken as the listing's answer.
    EXPECT_EQ(texts(v.next_tmux(note(Tag::block_end, 0, "3.3a\r\n"))), std::vector<std::string>{kListWindows});
  }

  // Answers every queued command with an empty block.
  void drain() {
    while (v.command_queue.len() > 0 && v.state == Viewer::State::running) v.next_tmux(note(Tag::block_end));
  }

  bool logged(std::string_view piece) const {
    for (const auto& line : log.lines())
      if (line.find(piece) != std::string::npos) return true;
    return false;
  }

  // Declared before the viewer so that it is constructed first and destroyed last, and catches
  // what the viewer logs throughout its life.
  halvane::testing::LogCapture log;
  Viewer v{heap_allocator(), terminal::mmap_page_allocator()};
};

TEST_F(TmuxViewer, StartupWaitsForTheFirstBlockAndTheSession) {
  EXPECT_TRUE(v.next_tmux(note(Tag::output, 0, "x")).empty());
  EXPECT_TRUE(v.next_tmux(note(Tag::window_add, 1)).empty());
  // A session named before the first block is not remembered: attach() has to announce one again,
  // and its id 3 is the one that sticks.
  EXPECT_TRUE(v.next_tmux(note(Tag::session_changed, 1, "s")).empty());
  EXPECT_EQ(v.state, Viewer::State::startup_block);
  attach();
  EXPECT_EQ(v.session_id, 3u);
  EXPECT_EQ(v.tmux_version, "3.3a");
  EXPECT_EQ(v.state, Viewer::State::running);
}

TEST_F(TmuxViewer, ListingQueuesCapturesOfNewPanesInOrder) {
  attach();
  // Two new panes queue four captures each and one state request, nine commands in all; the
  // listing itself has left the queue by then.
  const auto actions = v.next_tmux(note(Tag::block_end, 0, "$3 @1 159 48 " + kTwoPanes));
  EXPECT_EQ(texts(actions), (std::vector<std::string>{"<windows>", history(0, false)}));
  ASSERT_EQ(actions[0].windows.size(), 1u);
  EXPECT_EQ(actions[0].windows[0].id, 1u);
  // Each pane is captured completely before the next, primary screen before alternate and history
  // before visible rows. The state request comes once, at the end, since its answer has a line per
  // pane.
  const std::vector<std::string> want = {history(0, false), visible(0, false), history(0, true), visible(0, true),
                                         history(1, false), visible(1, false), history(1, true), visible(1, true),
                                         std::string(kPaneStateCommand)};
  EXPECT_EQ(queued(v), want);
  // Pins the length of the listing command: adding or dropping a field changes it, and the answers
  // are read by field position and count.
  EXPECT_EQ(kPaneStateCommand.size(), 465u);
  ASSERT_NE(v.find_pane(1), nullptr);
  // The size comes from the pane's own layout cell, not from the 159 columns of the window.
  EXPECT_EQ(v.find_pane(1)->terminal.cols, 79);
  EXPECT_EQ(v.find_pane(1)->terminal.rows, 48);
  // Each answer sends the next command, one at a time.
  EXPECT_EQ(texts(v.next_tmux(note(Tag::block_end))), std::vector<std::string>{visible(0, false)});
}

TEST_F(TmuxViewer, WindowAddWaitsForTheCommandInFlight) {
  attach();  // list-windows in flight
  EXPECT_TRUE(v.next_tmux(note(Tag::window_add, 2)).empty());
  EXPECT_TRUE(v.next_tmux(note(Tag::window_add, 3)).empty());
  // Every added window queues a listing of its own; equal commands are not merged.
  EXPECT_EQ(queued(v), (std::vector<std::string>{kListWindows, kListWindows, kListWindows}));
  // An empty listing is a valid answer: it still reports the windows, now none, before the next
  // command is sent.
  EXPECT_EQ(texts(v.next_tmux(note(Tag::block_end))), (std::vector<std::string>{"<windows>", kListWindows}));
  drain();
  EXPECT_EQ(texts(v.next_tmux(note(Tag::window_add, 4))), std::vector<std::string>{kListWindows});
}

TEST_F(TmuxViewer, LayoutChangesSyncPanesAndBadOnesMakeItDefunct) {
  attach();
  v.next_tmux(note(Tag::block_end, 0, "$3 @1 80 24 b25d,80x24,0,0,0"));
  drain();
  // This pointer stays good while panes come and go, because the list owns each pane through a
  // unique_ptr and moves only that.
  Viewer::Pane* kept = v.find_pane(0);
  ASSERT_NE(kept, nullptr);

  EXPECT_TRUE(v.next_tmux(note(Tag::layout_change, 9, "b25d,80x24,0,0,0")).empty());
  EXPECT_TRUE(logged("layout change for unknown window id=9"));

  // A split: pane 0 stays (same terminal, new size), pane 1 is new and captured.
  const auto split = v.next_tmux(note(Tag::layout_change, 1, "2b52,40x10,0,0{20x10,0,0,0,19x10,21,0,1}"));
  // Only pane 1 is captured, as pane 0 already has its contents. The new widths are 20 + 1 + 19 =
  // 40.
  EXPECT_EQ(texts(split), (std::vector<std::string>{"<windows>", history(1, false)}));
  EXPECT_EQ(v.find_pane(0), kept);
  EXPECT_EQ(kept->terminal.cols, 20);
  drain();
  // The split undone: pane 1's terminal goes, nothing is queued.
  EXPECT_EQ(texts(v.next_tmux(note(Tag::layout_change, 1, "b25d,80x24,0,0,0"))), std::vector<std::string>{"<windows>"});
  EXPECT_EQ(v.find_pane(1), nullptr);
  // Dropping a pane needs nothing from tmux, so no command follows.
  EXPECT_EQ(v.command_queue.len(), 0u);

  // The layout is the one accepted above, but its checksum is one too high (b25e for b25d), and a
  // bad layout of a known window ends the viewer.
  EXPECT_EQ(texts(v.next_tmux(note(Tag::layout_change, 1, "b25e,80x24,0,0,0"))), std::vector<std::string>{"<exit>"});
  EXPECT_TRUE(logged("failed to parse window layout id=1 layout=b25e,80x24,0,0,0"));
  EXPECT_TRUE(logged("failed to handle layout change, becoming defunct"));
  // The exit action is given once; later notifications yield no actions at all.
  EXPECT_TRUE(v.next_tmux(note(Tag::window_add, 5)).empty());
  EXPECT_TRUE(logged("received notification in defunct state, ignoring"));
}

TEST_F(TmuxViewer, OutputKeepsItsParserAcrossLinesAndDecodesEscapes) {
  attach();
  v.next_tmux(note(Tag::block_end, 0, "$3 @1 10 3 " + with_checksum("10x3,0,0,7")));
  drain();
  // The doubled backslash puts the four characters \033 in the line, the octal form in which
  // control mode writes an escape byte. The cursor sequence is cut off after its bracket.
  v.next_tmux(note(Tag::output, 7, "ab\\033["));
  v.next_tmux(note(Tag::output, 7, "Dc\\015\\012\\134x"));
  // The D completes the sequence and moves the cursor back onto b, which c overwrites. Then
  // \015\012 starts a new row and \134 is a backslash; the third row stays empty.
  EXPECT_EQ(plain_text(v.find_pane(7)->terminal, false), "ac\n\\x\n\n");
  EXPECT_TRUE(v.next_tmux(note(Tag::output, 8, "lost")).empty());
  EXPECT_TRUE(logged("received output for untracked pane id=8"));
}

TEST_F(TmuxViewer, CapturesReplayRowsAndSkipErrors) {
  attach();
  v.next_tmux(note(Tag::block_end, 0, "$3 @1 10 3 " + with_checksum("10x3,0,0,7")));
  v.next_tmux(note(Tag::block_end, 0, "old1\nold2"));          // history
  // Captured text carries real escape bytes, unlike the octal text of output lines; the bold
  // sequence is interpreted and leaves no characters on the screen.
  v.next_tmux(note(Tag::block_end, 0, "\033[1mtop\nbottom"));  // visible
  terminal::Terminal& t = v.find_pane(7)->terminal;
  EXPECT_EQ(plain_text(t, false), "top\nbottom\n\n");
  // The history lines end up in the scrollback, above the visible rows; the first ten characters
  // are those two lines with their line ends.
  EXPECT_EQ(plain_text(t, true).substr(0, 10), "old1\nold2\n");
  // tmux refusing a capture leaves the pane's screens alone.
  v.next_tmux(note(Tag::block_err, 0, "no alternate screen"));
  // The refused command was the alternate screen's history. That screen is created only once a
  // capture for it succeeds.
  EXPECT_EQ(t.screens.get(terminal::ScreenKey::alternate), nullptr);
  // Output that arrives while the alternate screen is captured goes to the
  // screen the pane shows.
  v.next_tmux(note(Tag::output, 7, "\\033[3;1Hz"));
  // This answers the last capture, the alternate screen's visible rows. Replaying it must not
  // leave that screen active.
  v.next_tmux(note(Tag::block_end, 0, "alt"));
  EXPECT_EQ(t.screens.active_key, terminal::ScreenKey::primary);
  EXPECT_EQ(plain_text(t, false), "top\nbottom\nz\n");
  ASSERT_NE(t.screens.get(terminal::ScreenKey::alternate), nullptr);
  EXPECT_EQ(frame_text(*t.screens.get(terminal::ScreenKey::alternate)), "alt");
}

TEST_F(TmuxViewer, PaneStateLines) {
  attach();
  v.next_tmux(note(Tag::block_end, 0, "$3 @1 80 24 " + with_checksum("80x24,0,0,4")));
  for (int i = 0; i < 4; ++i) v.next_tmux(note(Tag::block_end));
  // Four empty blocks have answered the pane's captures. Answers are matched by order alone, so
  // the state line below would go to the wrong command if any were left.
  ASSERT_EQ(queued(v), std::vector<std::string>{std::string(kPaneStateCommand)});
  // cursor 5,2 bar; insert, origin off, bracketed paste; region 1..5; tabs.
  v.next_tmux(note(Tag::block_end, 0,
                   "%4;5;2;1;bar;;0;0;0;0;1;1;0;0;0;0;0;0;0;0;1;0;1;1;5;0,8,x,,65536,16\n"
                   "%99;0;0;1;block;;0;0;0;0;0;1;0;0;0;0;0;0;0;0;0;0;0;0;23;"));
  // A line for an unknown pane is logged and skipped without spoiling the rest of the answer.
  EXPECT_TRUE(logged("received pane state for untracked pane id=99"));
  terminal::Terminal& t = v.find_pane(4)->terminal;
  EXPECT_EQ(t.screens.active_key, terminal::ScreenKey::primary);
  // Cursor and scrolling region are taken as sent, counted from zero: 5 and 2 here, rows 1 to 5
  // below.
  EXPECT_EQ(t.screen().cursor.x, 5);
  EXPECT_EQ(t.screen().cursor.y, 2);
  EXPECT_EQ(t.screen().cursor.visual_style, terminal::Screen::VisualStyle::bar);
  EXPECT_TRUE(t.modes.get(terminal::modes::mode::insert));
  EXPECT_TRUE(t.modes.get(terminal::modes::mode::bracketed_paste));
  EXPECT_TRUE(t.modes.get(terminal::modes::mode::mouse_format_sgr));
  EXPECT_FALSE(t.modes.get(terminal::modes::mode::cursor_keys));
  EXPECT_EQ(t.scrolling_region.top, 1);
  EXPECT_EQ(t.scrolling_region.bottom, 5);
  std::vector<int> stops;
  for (int c = 0; c < 80; ++c)
    if (t.tabstops.get(c)) stops.push_back(c);
  // The entries x, the empty one and 65536 add no stop. Scanning all 80 columns also shows that
  // earlier stops were cleared, such as one at 24.
  EXPECT_EQ(stops, (std::vector<int>{0, 8, 16}));
  EXPECT_EQ(v.state, Viewer::State::running);
}

TEST_F(TmuxViewer, MalformedAnswersFailWithTheirError) {
  // Has 25 fields where 26 are expected, the last being the tab stops. One more semicolon makes it
  // complete with an empty list, two make it one field too long.
  const std::string state25 = "%4;0;0;1;bar;;0;0;0;0;0;1;0;0;0;0;0;0;0;0;0;0;0;0;23";
  // Too few fields are reported before any is read: the four words of the parse error give
  // MissingEntry though the first lacks its $. Extra ones are noticed last: the double blank makes
  // six fields, yet its empty second field gives FormatError.
  const struct {
    Command::Kind kind;
    std::string text;
    Error error;
  } cases[] = {
      {Command::Kind::tmux_version, "tmux 3.4", Error::ExtraEntry},
      {Command::Kind::list_windows, "$1 @2 80 24", Error::MissingEntry},
      {Command::Kind::list_windows, "$1 @2 80 24 b25d,80x24,0,0,0 extra", Error::ExtraEntry},
      {Command::Kind::list_windows, "$1  @2 80 24 b25d,80x24,0,0,0", Error::FormatError},
      {Command::Kind::list_windows, "1 @2 80 24 b25d,80x24,0,0,0", Error::FormatError},
      {Command::Kind::list_windows, "$x @2 80 24 b25d,80x24,0,0,0", Error::FormatError},
      {Command::Kind::list_windows, "$1 @2 80 24 B25D,80x24,0,0,0", Error::ChecksumMismatch},
      {Command::Kind::list_windows, "parse error: unknown command", Error::MissingEntry},
      {Command::Kind::pane_state, state25, Error::MissingEntry},
      {Command::Kind::pane_state, state25 + ";;", Error::ExtraEntry},
      {Command::Kind::pane_state, "4" + state25.substr(2) + ";", Error::FormatError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(v.command_queue.ensure_unused_capacity(1));
    v.command_queue.append_assume_capacity(Command::of(c.kind));
    std::vector<Viewer::Action> actions;
    const Status st = v.received_command_output(actions, c.text, false);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), c.error) << error_name(st.error());
    // The command leaves the queue even when its answer is malformed, which also lets the next
    // case start with an empty queue.
    EXPECT_EQ(v.command_queue.len(), 0u);
    EXPECT_TRUE(v.windows.empty());
  }
  // A block nobody asked for changes nothing.
  std::vector<Viewer::Action> actions;
  // With no command in the queue the block is logged and counts as success, so a stray block does
  // not end the viewer.
  EXPECT_TRUE(v.received_command_output(actions, "x", false));
  EXPECT_TRUE(logged("unexpected block output err=false"));
  // Blanks leave the version as it was; a line end is trimmed.
  v.tmux_version = "3.3a";
  for (const char* text : {"  \r\n", "next-3.6\r\n"}) {
    ASSERT_TRUE(v.command_queue.ensure_unused_capacity(1));
    v.command_queue.append_assume_capacity(Command::of(Command::Kind::tmux_version));
    EXPECT_TRUE(v.received_command_output(actions, text, false));
  }
  // The version is kept as text and need not start with a number.
  EXPECT_EQ(v.tmux_version, "next-3.6");
}

TEST_F(TmuxViewer, RingGrowsExactlyWithoutReordering) {
  attach();
  // Wrap the ring's entries around the end of its slots first.
  for (int i = 0; i < 6; ++i) v.next_tmux(note(Tag::window_add, 1));
  for (int i = 0; i < 6; ++i) v.next_tmux(note(Tag::block_end));
  // Seven listings were queued, one from attach() and six from the added windows, and six have
  // been answered.
  ASSERT_EQ(v.command_queue.len(), 1u);  // the last window listing
  EXPECT_EQ(v.command_queue.capacity(), 8u);
  v.next_tmux(
      note(Tag::block_end, 0, "$3 @1 30 10 " + with_checksum("30x10,0,0{10x10,0,0,1,9x10,11,0,2,9x10,21,0,3}")));
  // Three panes need 3 * 4 + 1 = 13 entries. The ring grows to just that number rather than
  // doubling to 16.
  EXPECT_EQ(v.command_queue.capacity(), 13u);
  std::vector<std::string> want;
  for (uint64_t id = 1; id <= 3; ++id) {
    want.insert(want.end(), {history(id, false), visible(id, false), history(id, true), visible(id, true)});
  }
  want.emplace_back(kPaneStateCommand);
  EXPECT_EQ(queued(v), want);
}

TEST_F(TmuxViewer, PaneCountIsCapped) {
  attach();
  std::string body = "1x1,0,0{";
  // The bound is inclusive, so this writes 257 panes, one above the limit; the checksum added
  // below is correct and cannot be the cause of the refusal.
  for (size_t i = 0; i <= Viewer::kMaxPanes; ++i) body += (i ? ",1x1,0,0," : "1x1,0,0,") + std::to_string(i);
  body += "}";
  EXPECT_EQ(texts(v.next_tmux(note(Tag::block_end, 0, "$3 @1 1 1 " + with_checksum(body)))),
            std::vector<std::string>{"<exit>"});
  EXPECT_TRUE(v.panes.empty());
  EXPECT_TRUE(logged("failed to process command output, becoming defunct"));
}

TEST_F(TmuxViewer, SessionChangeStartsOver) {
  attach();
  v.next_tmux(note(Tag::block_end, 0, "$3 @1 159 48 " + kTwoPanes));
  ASSERT_GT(v.command_queue.len(), 1u);
  // The old session's waiting commands are dropped and the new listing is sent at once, although
  // one capture is still unanswered. The window action carries an empty list.
  EXPECT_EQ(texts(v.next_tmux(note(Tag::session_changed, 5, "other"))),
            (std::vector<std::string>{"<windows>", kListWindows}));
  EXPECT_EQ(v.session_id, 5u);
  EXPECT_TRUE(v.panes.empty());
  EXPECT_TRUE(v.windows.empty());
  // The version belongs to the server, so it is kept and not asked for again.
  EXPECT_EQ(v.tmux_version, "3.3a");
  EXPECT_EQ(queued(v), std::vector<std::string>{kListWindows});
  // The capture that was in flight is still answered: that block is not the listing's.
  EXPECT_TRUE(v.next_tmux(note(Tag::block_end, 0, "captured text")).empty());
  EXPECT_EQ(v.state, Viewer::State::running);
  // With the old capture's block used up, this one is paired with the new listing.
  v.next_tmux(note(Tag::block_end, 0, "$5 @4 80 24 b25d,80x24,0,0,0"));
  ASSERT_EQ(v.windows.size(), 1u);
  EXPECT_EQ(v.windows[0].id, 4u);
}

}  // namespace
}  // namespace halvane::vt::tmux::viewer
