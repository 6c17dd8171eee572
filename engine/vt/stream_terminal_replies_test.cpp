// What the terminal handler answers, and what the requests change.
#include <gtest/gtest.h>

#include <string>

#include "platform/allocator.h"
#include "terminal/page_allocator.h"
#include "vt/plain_text.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"
#include "platform/testing/process_state.h"

namespace halvane::vt {
namespace {

namespace tm = terminal::modes;

std::span<const uint8_t> bytes_of(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

struct Fixture {
  explicit Fixture(TerminalHandler::Callbacks callbacks, uint16_t cols = 80, uint16_t rows = 24) {
    terminal::Terminal::Options options;
    options.cols = cols;
    options.rows = rows;
    EXPECT_TRUE(term.init(heap_allocator(), terminal::mmap_page_allocator(), options));
    stream = std::make_unique<Stream<TerminalHandler>>(TerminalHandler(term, std::move(callbacks)));
  }
  void feed(std::string_view bytes) { stream->next_bytes(bytes_of(bytes)); }
  TerminalHandler& handler() { return stream->handler; }

  terminal::Terminal term;
  std::unique_ptr<Stream<TerminalHandler>> stream;
};

// An owner that takes every reply; each is checked for its 0 byte. What
// needs the owner's values (device attributes, sizes, the colour scheme, the
// answerback) the I/O side's stream handler answers; its tests have those.
TerminalHandler::Callbacks full_owner(std::string& replies, int& writes) {
  TerminalHandler::Callbacks c;
  c.write_pty = [&replies, &writes](TerminalHandler&, std::string_view bytes) {
    EXPECT_EQ(bytes.data()[bytes.size()], '\0');
    replies.append(bytes);
    ++writes;
  };
  c.xtversion = [](TerminalHandler&) { return std::string(); };
  return c;
}

TEST(StreamTerminalReplies, EveryRequestGetsItsExactReply) {
  struct Case {
    const char* input;
    const char* reply;
  };
  const Case cases[] = {
      // Mode reports: set, reset, unknown, and the forms that get no answer.
      {"\x1b[?25$p", "\x1b[?25;1$y"},
      {"\x1b[?1049$p", "\x1b[?1049;2$y"},
      {"\x1b[?2004h\x1b[?2004$p", "\x1b[?2004;1$y"},
      {"\x1b[?9999$p", "\x1b[?9999;0$y"},
      {"\x1b[?40000$p", "\x1b[?40000;0$y"},
      {"\x1b[?12345$p", "\x1b[?12345;0$y"},
      // ANSI modes, as xterm answers them: insert mode, line feed mode set,
      // and a number that names no ANSI mode (25 is DEC only).
      {"\x1b[4$p", "\x1b[4;2$y"},
      {"\x1b[20h\x1b[20$p", "\x1b[20;1$y"},
      {"\x1b[25$p", "\x1b[25;0$y"},
      {"\x1b[?25;1$p\x1b[4;1$p", ""},
      // A number past 16 bits gets no answer, never one for a mode the
      // program did not ask for.
      {"\x1b[?99999$p", ""},
      {"\x1b[?4294967297$p", ""},
      {"\x1b[99999$p", ""},
      // A saved and restored mode reports its restored value.
      {"\x1b[?2004h\x1b[?2004s\x1b[?2004l\x1b[?2004r\x1b[?2004$p", "\x1b[?2004;1$y"},
      // Sizes are the owner's.
      {"\x1b[14t\x1b[16t\x1b[18t", ""},
      // Kitty keyboard flags: push, set bits, pop, query.
      {"\x1b[?u", "\x1b[?0u"},
      {"\x1b[>1u\x1b[=8;2u\x1b[?u", "\x1b[?9u"},
      {"\x1b[>1u\x1b[>4u\x1b[<u\x1b[?u", "\x1b[?1u"},
      {"\x1b[>1u\x1b[>4u\x1b[<20u\x1b[?u", "\x1b[?0u"},
      {"\x1b[>1u\x1b[<0u\x1b[?u", "\x1b[?1u"},
      {"\x1b[>31u\x1b[=4;3u\x1b[?u", "\x1b[?27u"},
      // Status and version; device attributes and the answerback are the owner's.
      {"\x1b[c\x1b[>c\x1b[=c\x05", ""},
      {"\x1b[5n", "\x1b[0n"},
      {"\x1b[6n", "\x1b[1;1R"},
      {"\x1b[3;7H\x1b[6n", "\x1b[3;7R"},
      {"\x1b[5;20r\x1b[?6h\x1b[6n", "\x1b[1;1R"},
      {"\x1b[5;20r\x1b[?6h\x1b[2;3H\x1b[6n", "\x1b[2;3R"},
      {"\x1b[?996n", ""},
      {"\x1b[>q", "\x1bP>|libhalvane\x1b\\"},
      // The title report is the owner's too: it follows the owner's setting.
      {"\x1b]2;mine\x1b\\\x1b[21t", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string replies;
    int writes = 0;
    Fixture f(full_owner(replies, writes));
    f.feed(c.input);
    EXPECT_EQ(replies, c.reply);
    EXPECT_EQ(writes, replies.empty() ? 0 : 1);
  }
}

TEST(StreamTerminalReplies, OwnerValuesAtTheirLimits) {
  std::string replies;
  int writes = 0;
  {
    auto c = full_owner(replies, writes);
    c.xtversion = [](TerminalHandler&) { return std::string(282, 'v'); };
    Fixture f(std::move(c));
    f.feed("\x1b[>q");
    EXPECT_EQ(replies, "");
  }
  replies.clear();
  {
    auto c = full_owner(replies, writes);
    c.xtversion = [](TerminalHandler&) { return std::string(281, 'v'); };
    Fixture f(std::move(c));
    f.feed("\x1b[>q");
    EXPECT_EQ(replies, "\x1bP>|" + std::string(281, 'v') + "\x1b\\");
  }
}

// The tmux panes: no callbacks, so nothing is answered and nothing changes.
TEST(StreamTerminalReplies, WithoutCallbacksRequestsChangeNothing) {
  Fixture f(TerminalHandler::Callbacks{});
  f.feed("text\x1b[2;3H");
  const std::string before = plain_text(f.term, true);
  const uint64_t modes = f.term.modes.values;
  f.feed("\x1b[c\x1b[6n\x1b[?2004$p\x1b[>q\x1b[?u\x1b[18t\x1b[21t\x05\x07\x1b[5n\x1b[?996n");
  EXPECT_EQ(plain_text(f.term, true), before);
  EXPECT_EQ(f.term.modes.values, modes);
  EXPECT_EQ(f.term.screen().cursor.x, 2);
  EXPECT_EQ(f.term.screen().cursor.y, 1);
}

TEST(StreamTerminalReplies, ModeSideEffects) {
  using Event = terminal::Terminal::MouseEvent;
  using Format = terminal::Terminal::MouseFormat;
  Fixture f(TerminalHandler::Callbacks{});
  auto& t = f.term;
  f.feed("\x1b[?1006h\x1b[?1015l");
  EXPECT_EQ(t.mouse_format(), Format::x10);
  f.feed("\x1b[?1003h");
  EXPECT_EQ(t.mouse_event(), Event::any);
  f.feed("\x1b[?1000l");
  EXPECT_EQ(t.mouse_event(), Event::none);
  EXPECT_TRUE(t.modes.get(tm::mode::mouse_event_any));

  f.feed("\x1b[5;10r\x1b[3;4H\x1b[?6h");
  EXPECT_EQ(t.screen().cursor.y, 4);
  EXPECT_EQ(t.screen().cursor.x, 0);
  f.feed("\x1b[3;4H\x1b[?6l");
  EXPECT_EQ(t.screen().cursor.y, 0);

  // 1048 saves and restores the cursor on the same screen.
  f.feed("\x1b[r\x1b[4;5H\x1b[?1048h\x1b[H\x1b[?1048l");
  EXPECT_EQ(t.screens.active_key, terminal::ScreenKey::primary);
  EXPECT_EQ(t.screen().cursor.y, 3);
  EXPECT_EQ(t.screen().cursor.x, 4);
  EXPECT_FALSE(t.modes.get(tm::mode::save_cursor));

  f.feed("\x1b[?1049h");
  EXPECT_EQ(t.screens.active_key, terminal::ScreenKey::alternate);
  EXPECT_TRUE(t.modes.get(tm::mode::alt_screen_save_cursor_clear_enter));
  f.feed("\x1b[?1049l");
  EXPECT_EQ(t.screens.active_key, terminal::ScreenKey::primary);

  // Without DEC 40, 132 columns is refused and reads as reset.
  f.feed("\x1b[?3h");
  EXPECT_EQ(t.cols, 80);
  EXPECT_FALSE(t.modes.get(tm::mode::column_132));

  f.feed("\x1b[>4;2m");
  EXPECT_TRUE(t.flags & terminal::Terminal::kModifyOtherKeys2);
  f.feed("\x1b[>n");
  EXPECT_FALSE(t.flags & terminal::Terminal::kModifyOtherKeys2);
}

TEST(StreamTerminalReplies, CursorStyleAndFullReset) {
  using Style = terminal::Screen::VisualStyle;
  Fixture f(TerminalHandler::Callbacks{});
  f.feed("\x1b[5 q");
  EXPECT_EQ(f.term.screen().cursor.visual_style, Style::bar);
  EXPECT_TRUE(f.term.modes.get(tm::mode::cursor_blinking));
  EXPECT_FALSE(f.handler().default_cursor);
  f.feed("\x1b[2 q\x1b" "c");
  EXPECT_EQ(f.term.screen().cursor.visual_style, Style::block);
  EXPECT_FALSE(f.term.modes.get(tm::mode::cursor_blinking));
  EXPECT_TRUE(f.handler().default_cursor);
}

TEST(StreamTerminalReplies, LongTitleIsTruncatedOnce) {
  halvane::testing::LogCapture log;
  Fixture f(TerminalHandler::Callbacks{});
  f.feed("\x1b]2;" + std::string(2000, 't') + "\x1b\\");
  EXPECT_EQ(std::string(f.term.title.data()), std::string(1024, 't'));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"stream_terminal: title length 2000 exceeds max length 1024, truncating"});
}

TEST(StreamTerminalReplies, ColourOperations) {
  Fixture f(TerminalHandler::Callbacks{});
  auto& palette = f.term.colors.palette;
  const terminal::RGB initial = palette.current[1];
  f.feed("\x1b]4;1;rgb:ff/00/00\x1b\\");
  EXPECT_EQ(palette.current[1], (terminal::RGB{255, 0, 0}));
  EXPECT_TRUE(palette.mask.test(1));
  f.feed("\x1b]104;1\x1b\\");
  EXPECT_EQ(palette.current[1], initial);
  EXPECT_FALSE(palette.mask.test(1));
  f.feed("\x1b]4;1;rgb:ff/00/00;2;rgb:00/ff/00\x1b\\\x1b]104\x1b\\");
  EXPECT_TRUE(palette.mask.none());
  EXPECT_EQ(palette.current[1], initial);
  f.feed("\x1b]21;cursor=#00ff00;selection_background=#ffffff\x1b\\");
  EXPECT_EQ(f.term.colors.cursor.get(), (terminal::RGB{0, 255, 0}));
}

}  // namespace
}  // namespace halvane::vt
