// The I/O side's stream handler: core actions, queries and reports, modes
// and the cursor style, fed as the read thread feeds it.
#include "termio/stream_handler.h"

#include <gtest/gtest.h>

#include "termio/testing/stream_handler_fixture.h"
#include "vt/plain_text.h"
#include "platform/allocator.h"
#include "platform/testing/process_state.h"
#include "terminal/page_allocator.h"

namespace halvane::termio {
namespace {

namespace tm = terminal::modes;
using testing::HandlerFixture;
using Tag = SurfaceMessage::Tag;
using Shape = terminal::Terminal::MouseShape;

// Gives the tags of the messages in f.io, in order, and empties it, so that a second call sees
// just what came later. The replies() call goes first, as in the tests that read f.io themselves;
// its text is dropped here.
std::vector<Message::Tag> io_tags(HandlerFixture& f) {
  (void)f.replies();
  std::vector<Message::Tag> out;
  for (const Message& m : f.io) out.push_back(m.tag);
  f.io.clear();
  return out;
}

// Counts lines, not matches: each comparison adds 0 or 1, so a line that holds the needle twice
// still counts once.
int count_lines(const std::vector<std::string>& lines, std::string_view needle) {
  int n = 0;
  for (const std::string& l : lines) n += l.find(needle) != std::string::npos;
  return n;
}

// Nothing but the default fixture is set up, so a reply at all shows that the handler is in place
// without being asked for.
TEST(StreamHandler, IsTheDefaultParserOfTheIoSide) {
  HandlerFixture f;
  f.feed("\x1b[c");
  EXPECT_EQ(f.replies(), "\x1b[?62;22;52c");
}

// A plain linefeed keeps the column: "ab\n" ends at column 2, row 1. With mode 20 set, the next
// "ab\n" prints on from there and ends at column 0, row 2. Each change of the mode also sends one
// message, whose flag is the new state.
TEST(StreamHandler, LinefeedInNewLineModeAlsoReturnsToTheLeft) {
  HandlerFixture f;
  f.feed("ab\n");
  EXPECT_EQ(f.terminal().screen().cursor.x, 2);
  EXPECT_EQ(f.terminal().screen().cursor.y, 1);
  f.feed("\x1b[20hab\n");
  EXPECT_EQ(f.terminal().screen().cursor.x, 0);
  EXPECT_EQ(f.terminal().screen().cursor.y, 2);
  (void)f.replies();
  ASSERT_EQ(f.io.size(), 1u);
  EXPECT_EQ(f.io[0].tag, Message::Tag::linefeed_mode);
  EXPECT_TRUE(f.io[0].flag);
  f.io.clear();
  f.feed("\x1b[20l");
  (void)f.replies();
  ASSERT_EQ(f.io.size(), 1u);
  EXPECT_FALSE(f.io[0].flag);
}

TEST(StreamHandler, ControlCodesWithoutMeaningAndDeleteAreNotPrinted) {
  HandlerFixture f;
  // The literal is split before the b because \x7f followed by b would be read as one longer hex
  // escape. A printed control code would take a cell, so column 2 means that a and b alone were
  // drawn.
  f.feed("a\x10\x11\x13\x16\x19\x1c\x1d\x1e\x1f\x7f" "b");
  EXPECT_EQ(vt::plain_text(f.terminal(), false).substr(0, 3), "ab\n");
  EXPECT_EQ(f.terminal().screen().cursor.x, 2);
}

// With nothing printed yet there is no character to repeat, so the count of 3 has no effect. After
// an x, a count of 0 works as 1 and gives "xx".
TEST(StreamHandler, RepeatNeedsAPrintedCharacter) {
  HandlerFixture f;
  f.feed("\x1b[3b");
  EXPECT_EQ(f.terminal().screen().cursor.x, 0);
  f.feed("x\x1b[0b");
  EXPECT_EQ(vt::plain_text(f.terminal(), false).substr(0, 3), "xx\n");
}

TEST(StreamHandler, EraseDisplayReturnsAScrolledViewportToTheBottom) {
  HandlerFixture f;
  // Sixty lines on a 24-row screen leave enough history to scroll back ten rows.
  for (int i = 0; i < 60; ++i) f.feed("line\r\n");
  {
    // The scroll changes the page list directly instead of through the handler, so it takes the
    // terminal mutex itself. The block ends the lock before the next feed.
    std::lock_guard lock(f.mutex);
    f.terminal().screen().page_list.scroll(terminal::PageList::Scroll::delta_rows(-10));
    ASSERT_NE(f.terminal().screen().page_list.viewport, terminal::PageList::Viewport::active);
  }
  f.feed("\x1b[2J");
  EXPECT_EQ(f.terminal().screen().page_list.viewport, terminal::PageList::Viewport::active);
  EXPECT_EQ(vt::plain_text(f.terminal(), false).find("line"), std::string::npos);
}

TEST(StreamHandler, BellWaitsForRoomWithTheTerminalReleased) {
  HandlerFixture f;
  // Makes the surface's queue refuse the bell at first, so the handler has to wait for room. The
  // bell must still arrive exactly once, and the mutex must be free meanwhile, or a surface that
  // needs the terminal before it can empty its queue would never make room.
  f.surface.full_pushes = 1;
  f.feed("\x07");
  EXPECT_EQ(f.sent(Tag::ring_bell).size(), 1u);
  EXPECT_TRUE(f.surface.mutex_was_free);
}

TEST(StreamHandler, FullResetTellsTheSurfaceAndAsksForTheColourScheme) {
  HandlerFixture f;
  // The c stands in its own literal because it is a hex digit and would otherwise become part of
  // the \x1b escape.
  f.feed("\x1b" "c");
  EXPECT_TRUE(f.sent(Tag::set_mouse_shape).empty()) << "the shape was text already";
  ASSERT_EQ(f.sent(Tag::progress_report).size(), 1u);
  EXPECT_EQ(f.sent(Tag::progress_report)[0].progress, SurfaceMessage::Progress::remove);
  (void)f.replies();
  ASSERT_EQ(f.io.size(), 1u);
  EXPECT_EQ(f.io[0].tag, Message::Tag::color_scheme_report);
  // The flag is false for a reset and true when the program asks with CSI ? 996 n, as a later test
  // shows.
  EXPECT_FALSE(f.io[0].flag);

  // Mouse mode 1000 first changes the shape away from text, so this reset has something to
  // restore. That makes two shape messages: the one from the mode, then text again.
  f.feed("\x1b[?1000h\x1b" "c");
  const auto shapes = f.sent(Tag::set_mouse_shape);
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[1].mouse_shape, static_cast<uint32_t>(Shape::text));
  EXPECT_EQ(f.terminal().mouse_shape, Shape::text);
}

TEST(StreamHandler, UnknownAttributeIsLoggedAndTheRestApplied) {
  halvane::testing::LogCapture log;
  HandlerFixture f;
  // Attribute 99 is unknown and stands before 1, so bold is set only if parsing goes on past the
  // unknown one.
  f.feed("\x1b[99;1m");
  EXPECT_EQ(count_lines(log.lines(), "io_handler: unimplemented or unknown SGR attribute: unknown"), 1);
  EXPECT_TRUE(f.terminal().screen().cursor.style.bold());
}

// --- Queries and reports ----------------------------------------------------

TEST(StreamHandler, QueriesAreAnsweredInOrder) {
  HandlerFixture f;
  // All three queries arrive in one feed. A program tells the answers apart by their order, so
  // they must come back as asked: attributes, cursor position, status.
  f.feed("\x1b[c\x1b[6n\x1b[5n");
  EXPECT_EQ(f.replies(), "\x1b[?62;22;52c\x1b[1;1R\x1b[0n");
}

TEST(StreamHandler, QueryReplies) {
  struct Case {
    const char* name;
    std::string input;
    std::string reply;
  };
  // In origin mode the reported row counts from the top margin: with margins 5 to 10, a cursor on
  // row 5 is reported as row 1. In the DECRQM replies 1 means set, 2 reset and 0 unknown. Mode
  // 32769 is 32768 + 1, so a number cut to 15 bits would be taken for mode 1; the reply must carry
  // it whole.
  const Case cases[] = {
      {"secondary DA", "\x1b[>c", "\x1b[>1;10;0c"},
      {"tertiary DA", "\x1b[=c", ""},
      {"CPR in origin mode, on the region's top", "\x1b[5;10r\x1b[?6h\x1b[6n", "\x1b[1;1R"},
      {"CPR in origin mode, above the region", "\x1b[5;10r\x1b[?6h\x1b[?6l\x1b[2;1H\x1b[?6h\x1b[1;1H\x1b[6n", "\x1b[1;1R"},
      {"CPR after a move", "\x1b[3;7H\x1b[6n", "\x1b[3;7R"},
      {"DECRQM reset", "\x1b[?2004$p", "\x1b[?2004;2$y"},
      {"DECRQM set", "\x1b[?2004h\x1b[?2004$p", "\x1b[?2004;1$y"},
      {"DECRQM unknown", "\x1b[?9999$p", "\x1b[?9999;0$y"},
      {"DECRQM past the mode range is not DEC 1", "\x1b[?32769$p", "\x1b[?32769;0$y"},
      {"kitty keyboard flags", "\x1b[?u", "\x1b[?0u"},
  };
  for (const Case& c : cases) {
    // A new fixture for each case keeps margins, modes and cursor moves from reaching the next
    // one.
    HandlerFixture f;
    f.feed(c.input);
    EXPECT_EQ(f.replies(), c.reply) << c.name;
  }
}

TEST(StreamHandler, TertiaryDeviceAttributesLogOneWarning) {
  halvane::testing::LogCapture log;
  HandlerFixture f;
  f.feed("\x1b[=c");
  EXPECT_EQ(count_lines(log.lines(), "io_handler: unimplemented device attributes req: .tertiary"), 1);
}

TEST(StreamHandler, PrimaryDeviceAttributesFollowTheClipboardSetting) {
  // The 52 in the reply tells programs that they may write the clipboard. Asking the user first
  // still counts as support; only deny removes it.
  const std::pair<config::ClipboardAccess, std::string> cases[] = {
      {config::ClipboardAccess::allow, "\x1b[?62;22;52c"},
      {config::ClipboardAccess::ask, "\x1b[?62;22;52c"},
      {config::ClipboardAccess::deny, "\x1b[?62;22c"},
  };
  for (const auto& [access, reply] : cases) {
    HandlerFixture f([access](config::Config& c) { c.clipboard_write = access; });
    f.feed("\x1b[c");
    EXPECT_EQ(f.replies(), reply);
  }
}

TEST(StreamHandler, XtversionNamesTheEngine) {
  HandlerFixture f;
  f.feed("\x1b[>q");
  const std::string reply = f.replies();
  EXPECT_TRUE(reply.starts_with("\x1bP>|halvane ")) << reply;
  EXPECT_TRUE(reply.ends_with("\x1b\\")) << reply;
  // The fixed parts take 14 bytes: 12 for the start up to the space after the name and 2 for the
  // terminator. A longer reply therefore has a version in it.
  EXPECT_GT(reply.size(), 14u);
}

TEST(StreamHandler, EnquirySendsTheConfiguredBytesWhole) {
  // A hundred bytes is long enough to show a reply that was cut to a short buffer or lost a part.
  const std::string response(100, 'e');
  HandlerFixture f([&](config::Config& c) { c.enquiry_response = response; });
  f.feed("\x05");
  EXPECT_EQ(f.replies(), response);
}

TEST(StreamHandler, SizesAndColourSchemeAreAskedOfTheIoThreadAndTheTitleOfTheSurface) {
  HandlerFixture f;
  f.feed("\x1b[14t\x1b[16t\x1b[18t\x1b[?996n\x1b[21t");
  (void)f.replies();
  ASSERT_EQ(f.io.size(), 4u);
  // The three size queries 14, 16 and 18 map to styles 1, 2 and 3 in the order they were fed.
  // Style 0 belongs to mode 2048.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f.io[i].tag, Message::Tag::size_report);
    EXPECT_EQ(f.io[i].size_report_style, i + 1);
  }
  EXPECT_EQ(f.io[3].tag, Message::Tag::color_scheme_report);
  EXPECT_TRUE(f.io[3].flag);
  EXPECT_EQ(f.sent(Tag::report_title).size(), 1u);
}

// --- Modes and cursor style -------------------------------------------------

TEST(StreamHandler, ConfiguredBlinkWinsOverModeTwelveButNotOverDecscusr) {
  // A configured blink, here true, makes the handler ignore the reset of mode 12. CSI 2 q asks for
  // a steady block and does turn blinking off. With no configured value, mode 12 decides.
  HandlerFixture with([](config::Config& c) { c.cursor_style_blink = true; });
  with.feed("\x1b[?12l");
  EXPECT_TRUE(with.terminal().modes.get(tm::mode::cursor_blinking));
  with.feed("\x1b[2 q");
  EXPECT_FALSE(with.terminal().modes.get(tm::mode::cursor_blinking));

  HandlerFixture without;
  without.feed("\x1b[?12l");
  EXPECT_FALSE(without.terminal().modes.get(tm::mode::cursor_blinking));
}

TEST(StreamHandler, CursorStyleZeroFollowsTheConfiguration) {
  using V = terminal::Screen::VisualStyle;
  HandlerFixture f([](config::Config& c) { c.cursor_style = config::CursorStyle::bar; });
  f.feed("\x1b[4 q");
  EXPECT_EQ(f.terminal().screen().cursor.visual_style, V::underline);
  // Starts from the running configuration, so that the cursor fields are the sole difference. The
  // underline came from the program through CSI 4 q, and a changed configuration must not replace
  // it.
  DerivedConfig next = f.termio->config;
  next.cursor_style = config::CursorStyle::block_hollow;
  ASSERT_TRUE(f.termio->change_config(next));
  EXPECT_EQ(f.terminal().screen().cursor.visual_style, V::underline) << "the program's own style stays";

  // Style 0 gives the cursor back to the configuration: it takes the hollow block set above at
  // once, blinking because no blink is configured, and later changes show through again.
  f.feed("\x1b[0 q");
  EXPECT_EQ(f.terminal().screen().cursor.visual_style, V::block_hollow);
  EXPECT_TRUE(f.terminal().modes.get(tm::mode::cursor_blinking));
  next.cursor_style = config::CursorStyle::underline;
  next.cursor_blink = false;
  ASSERT_TRUE(f.termio->change_config(next));
  EXPECT_EQ(f.terminal().screen().cursor.visual_style, V::underline);
  EXPECT_FALSE(f.terminal().modes.get(tm::mode::cursor_blinking));
}

TEST(StreamHandler, MouseModesSetTheReportingAndThePointer) {
  using Event = terminal::Terminal::MouseEvent;
  using Format = terminal::Terminal::MouseFormat;
  HandlerFixture f;
  // Setting the mode a second time leaves the shape as it is, so no second message goes out.
  f.feed("\x1b[?1000h\x1b[?1000h");
  ASSERT_EQ(f.sent(Tag::set_mouse_shape).size(), 1u) << "the same shape twice is sent once";
  EXPECT_EQ(f.sent(Tag::set_mouse_shape)[0].mouse_shape, static_cast<uint32_t>(Shape::default_));

  // Resetting one mouse mode turns reporting off even when another was set last: 1003 is on, yet
  // the reset of 1000 leaves none. The formats below behave alike, where resetting 1015 also ends
  // 1006.
  f.feed("\x1b[?1003h\x1b[?1000l");
  EXPECT_EQ(f.terminal().mouse_event(), Event::none);
  EXPECT_EQ(f.terminal().mouse_shape, Shape::text);
  EXPECT_EQ(f.sent(Tag::set_mouse_shape).size(), 2u);

  f.feed("\x1b[?1006h\x1b[?1015l");
  EXPECT_EQ(f.terminal().mouse_format(), Format::x10);
}

TEST(StreamHandler, ModesThatTellTheIoThread) {
  struct Case {
    const char* input;
    std::vector<Message::Tag> tags;
  };
  using M = Message::Tag;
  // Synchronized output sends a start message on every set, even a repeated one, and nothing on
  // reset. Focus reports and size reports send their current state once when switched on, and
  // linefeed mode tells both changes.
  const Case cases[] = {
      {"\x1b[?2026l", {}},
      {"\x1b[?2026h\x1b[?2026h", {M::synchronized_output_started, M::synchronized_output_started}},
      {"\x1b[?1004h", {M::focused}},
      {"\x1b[?1004l", {}},
      {"\x1b[?2048h", {M::size_report}},
      {"\x1b[?2048l", {}},
      {"\x1b[20h\x1b[20l", {M::linefeed_mode, M::linefeed_mode}},
  };
  for (const Case& c : cases) {
    HandlerFixture f;
    f.feed(c.input);
    // Skips the escape byte, so that the failure text starts at the readable part.
    EXPECT_EQ(io_tags(f), c.tags) << c.input + 1;
  }
  HandlerFixture f;
  f.feed("\x1b[?1004h");
  (void)f.replies();
  ASSERT_EQ(f.io.size(), 1u);
  EXPECT_TRUE(f.io[0].flag) << "the terminal starts focused";
  f.io.clear();
  f.feed("\x1b[?2048h");
  (void)f.replies();
  EXPECT_EQ(f.io[0].size_report_style, 0);
}

// The window decides the width: a 132-column switch erases and homes but
// keeps the window's columns, and DECRQM says the mode is not set, as the
// width shows; so does a full reset.
TEST(StreamHandler, ColumnModeKeepsTheWindowsWidth) {
  HandlerFixture f;
  // Mode 40 permits the column switch, so it is set before mode 3. The margins, the moved cursor
  // and the x give the switch something to undo.
  f.feed("\x1b[5;10r\x1b[12;7Hx\x1b[?40h\x1b[?3h");
  EXPECT_EQ(f.terminal().cols, 80);
  EXPECT_EQ(f.terminal().rows, 24);
  (void)f.replies();
  f.feed("\x1b[?3$p");
  EXPECT_EQ(f.replies(), "\x1b[?3;2$y");
  EXPECT_EQ(f.terminal().screen().cursor.x, 0);
  EXPECT_EQ(f.terminal().screen().cursor.y, 0);
  // Rows count from 0, so 23 is the last of 24.
  EXPECT_EQ(f.terminal().scrolling_region.bottom, 23) << "the margins are full again";
  EXPECT_EQ(vt::plain_text(f.terminal(), false).find('x'), std::string::npos) << "not erased";
  f.feed("\x1b[?3l\x1b[?40l\x1b" "c");
  EXPECT_EQ(f.terminal().cols, 80);
  EXPECT_EQ(f.terminal().rows, 24);
}

TEST(StreamHandler, MarginModeResetRestoresFullWidthAndReverseColoursMarkDirty) {
  HandlerFixture f;
  // Mode 69 must come first: without it CSI s saves the cursor instead of setting left and right
  // margins. Column 5 is stored as 4.
  f.feed("\x1b[?69h\x1b[5;20s");
  EXPECT_EQ(f.terminal().scrolling_region.left, 4);
  f.feed("\x1b[?69l");
  EXPECT_EQ(f.terminal().scrolling_region.left, 0);
  EXPECT_EQ(f.terminal().scrolling_region.right, 79);
  // Clears the flag first, so that finding it set below can only come from mode 5.
  f.terminal().flags &= ~terminal::Terminal::kDirtyReverseColors;
  f.feed("\x1b[?5h");
  EXPECT_TRUE(f.terminal().flags & terminal::Terminal::kDirtyReverseColors);
}

TEST(StreamHandler, RestoreOfBlinkWithAConfiguredBlinkOnlyRestoresTheValue) {
  HandlerFixture f([](config::Config& c) { c.cursor_style_blink = false; });
  // Saves mode 12 while it is off, then turns blinking on with CSI 1 q. The restore must bring
  // back off, though a direct set or reset of mode 12 gives way to the configured value.
  f.feed("\x1b[?12s\x1b[1 q");
  EXPECT_TRUE(f.terminal().modes.get(tm::mode::cursor_blinking));
  f.feed("\x1b[?12r");
  EXPECT_FALSE(f.terminal().modes.get(tm::mode::cursor_blinking)) << "the restore writes the saved value";
}

// Cursor positions, moves and carriage returns reach the app's handler as
// direct calls when the whole sequence is in the read; every form of them,
// odd ones included, leaves the cursor where one action each through the
// terminal's own handler leaves it, with margins, origin mode and a pending
// wrap around them.
struct OneActionEach {
  vt::TerminalHandler inner;
  void vt(const vt::Action& a) { inner.vt(a); }
};

TEST(StreamHandler, CursorCallsLeaveTheCursorWhereTheirActionsDo) {
  // Covers missing and zero parameters, values far past the screen, too many parameters, colons, a
  // private marker, intermediate bytes and leading zeros, besides the plain forms.
  const char* const moves[] = {
      "\x1b[H",      "\x1b[;H",      "\x1b[;7H",     "\x1b[7;H",   "\x1b[0;0H",    "\x1b[0f",     "\x1b[12;40f",
      "\x1b[9999;9999H", "\x1b[65535;3H", "\x1b[1;2;3H", "\x1b[2:3H", "\x1b[?5;5H",   "\x1b[3 A",    "\x1b[A",
      "\x1b[0A",     "\x1b[9A",      "\x1b[7B",      "\x1b[0B",    "\x1b[9999C",   "\x1b[0C",     "\x1b[0D",
      "\x1b[12D",    "\x1b[3;4A",    "\x1b[;2B",     "\x1b[2;C",   "\x1b[00002D",  "\x1b[1$D",
      "\r",          "ab\r",         "\r\n",          "\x1b[3C\rab\r\n",
  };
  const char* const around[] = {
      "",
      "\x1b[3;8r\x1b[?6h",                   // origin mode inside top and bottom margins
      "\x1b[?69h\x1b[3;9s\x1b[2;6r\x1b[?6h",  // and left and right ones
      "\x1b[24;75H123456",                   // a pending wrap at the last column
  };
  for (const char* before : around) {
    for (const char* move : moves) {
      // PrintToString escapes the control bytes, so a failure names its sequence in readable form.
      SCOPED_TRACE(::testing::PrintToString(std::string(before) + move));
      // Text after the move, so that the read holds it whole.
      const std::string bytes = std::string("\x1b[5;5H") + before + move + "xy" + std::string(12, 'z');
      HandlerFixture app;
      app.feed(bytes);
      // The reference has the same 80 by 24 size as the fixture, since clamping at the edges
      // depends on it.
      terminal::Terminal reference;
      terminal::Terminal::Options options;
      options.cols = 80;
      options.rows = 24;
      ASSERT_TRUE(reference.init(heap_allocator(), terminal::mmap_page_allocator(), options));
      vt::Stream<OneActionEach> stream{OneActionEach{vt::TerminalHandler(reference)}};
      // Fed byte by byte, so no sequence is ever seen whole and each one goes through vt() as an
      // action.
      for (const char c : bytes) stream.next(static_cast<uint8_t>(c));
      const auto& ours = app.terminal().screen().cursor;
      const auto& theirs = reference.screen().cursor;
      EXPECT_EQ(ours.x, theirs.x);
      EXPECT_EQ(ours.y, theirs.y);
      // The column alone cannot show a pending wrap, because the cursor stays on the last column
      // while one waits.
      EXPECT_EQ(ours.pending_wrap, theirs.pending_wrap);
      EXPECT_EQ(vt::plain_text(app.terminal(), false), vt::plain_text(reference, false));
      // ours and theirs refer into the terminals, so the reference is released after the last
      // comparison.
      reference.deinit();
    }
  }
}

}  // namespace
}  // namespace halvane::termio
