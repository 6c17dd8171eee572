// Operating-system commands through the I/O side's stream handler: what the
// terminal keeps, what the surface is told and what the child is answered.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "terminal/terminal.h"
#include "termio/testing/stream_handler_fixture.h"
#include "termio/stream_handler.h"
#include "platform/testing/process_state.h"

namespace halvane::termio {
namespace {

using testing::HandlerFixture;
using Tag = SurfaceMessage::Tag;

// Feeds raw escape sequences to a HandlerFixture and checks what comes out on its three sides: the
// terminal's state, the messages to the surface and the bytes written back to the child. Messages
// pile up in the fixture until a test clears them, so the counts cover all feeds so far, whereas
// replies() hands over only what was written since it was last called. Where a refusal is meant to
// be logged, a LogCapture collects the lines and count_lines searches them.
std::string hostname() {
  char name[72] = {};
  gethostname(name, sizeof name);
  return name;
}

// Counts lines and not occurrences: a line that holds the needle twice still adds one.
int count_lines(const std::vector<std::string>& lines, std::string_view needle) {
  int n = 0;
  for (const std::string& l : lines) n += l.find(needle) != std::string::npos;
  return n;
}

// The four-digit form of a colour, written out here independently of the handler so that the
// expected replies do not depend on the code under test.
std::string rgb16(terminal::RGB c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "rgb:%04x/%04x/%04x", c.r * 257, c.g * 257, c.b * 257);
  return buf;
}

// --- Title and working directory --------------------------------------------

TEST(StreamHandlerOsc, TitleUpToTheBufferIsSentLongerIsRefused) {
  // Declared ahead of the fixture, so it is already capturing while the fixture is built and
  // outlives it.
  halvane::testing::LogCapture log;
  HandlerFixture f;
  // 255 and 256 bytes are the two sides of the limit: the handler refuses a title as soon as its
  // size reaches kMaxTitle.
  f.feed("\x1b]2;" + std::string(255, 't') + "\x07");
  ASSERT_EQ(f.sent(Tag::set_title).size(), 1u);
  EXPECT_EQ(f.sent(Tag::set_title)[0].text, std::string(255, 't'));
  f.feed("\x1b]2;" + std::string(256, 'u') + "\x07");
  // Still one message: the refused title is neither shortened nor sent as an empty one.
  EXPECT_EQ(f.sent(Tag::set_title).size(), 1u);
  EXPECT_EQ(count_lines(log.lines(), "change title requested larger than our buffer size, ignoring"), 1);
}

TEST(StreamHandlerOsc, WorkingDirectoryStandsInForAMissingTitle) {
  HandlerFixture f;
  // No title has been set yet, so the directory report sends a title message along with its own.
  f.feed("\x1b]7;file://localhost/srv/one\x07");
  ASSERT_EQ(f.sent(Tag::set_title).size(), 1u);
  EXPECT_EQ(f.sent(Tag::set_title)[0].text, "/srv/one");

  // Once "prog" is set, the second report changes the directory but adds no title message, which
  // is why the count below is 2 and not 3.
  f.feed("\x1b]2;prog\x07\x1b]7;file://localhost/srv/two\x07");
  EXPECT_EQ(f.pwd(), "/srv/two");
  ASSERT_EQ(f.sent(Tag::set_title).size(), 2u) << "a program's title is kept";
  EXPECT_EQ(f.sent(Tag::set_title)[1].text, "prog");

  // An empty title does two things: it shows the current directory at once, and it lets the next
  // report, /srv/three, set the title again.
  f.feed("\x1b]2;\x07");
  ASSERT_EQ(f.sent(Tag::set_title).size(), 3u);
  EXPECT_EQ(f.sent(Tag::set_title)[2].text, "/srv/two");
  f.feed("\x1b]7;file://localhost/srv/three\x07");
  ASSERT_EQ(f.sent(Tag::set_title).size(), 4u);
  EXPECT_EQ(f.sent(Tag::set_title)[3].text, "/srv/three");
}

TEST(StreamHandlerOsc, WorkingDirectoryReports) {
  struct Case {
    std::string url;
    std::optional<std::string> stored;  // none: refused, the old directory stays
  };
  // The refused URLs fail at different steps: no host, wrong scheme, foreign host, port out of
  // range, nothing after "//", no colon. The accepted ones cover decoding, the machine's own name,
  // the kitty scheme's literal path, and a query, port and user that are dropped.
  const Case cases[] = {
      {"file:///tmp/x", std::nullopt},
      {"file:/tmp/x", std::nullopt},
      {"file://localhost/tmp/a%20b", "/tmp/a b"},
      {"FILE://localhost/tmp/x", std::nullopt},
      {"http://localhost/tmp/x", std::nullopt},
      {"file://" + hostname() + "/tmp/mine", "/tmp/mine"},
      {"file://other-host.invalid/tmp/x", std::nullopt},
      {"kitty-shell-cwd://localhost/tmp/a%20b?q#f", "/tmp/a%20b?q#f"},
      {"file://localhost/tmp/q?x=1#top", "/tmp/q"},
      {"file://localhost:99999/tmp/x", std::nullopt},
      {"file://localhost:22/tmp/port", "/tmp/port"},
      {"file://user@localhost/tmp/user", "/tmp/user"},
      {"file://", std::nullopt},
      {"no scheme", std::nullopt},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, so that a directory kept from an earlier one cannot pass for a
    // correct result.
    HandlerFixture f;
    f.feed("\x1b]7;file://localhost/before\x07");
    // The first report has sent a message of its own, so the cases are judged by what is added to
    // this count: one for an accepted URL, none for a refused one.
    const size_t sent = f.sent(Tag::pwd_change).size();
    f.feed("\x1b]7;" + c.url + "\x07");
    EXPECT_EQ(f.pwd(), c.stored.value_or("/before")) << c.url;
    EXPECT_EQ(f.sent(Tag::pwd_change).size(), sent + (c.stored ? 1 : 0)) << c.url;
    if (c.stored) { EXPECT_EQ(f.sent(Tag::pwd_change).back().text, *c.stored); }
  }
}

// Clearing is a change like any other: the surface gets a second pwd_change, this time with empty
// text.
TEST(StreamHandlerOsc, EmptyReportClearsTheDirectory) {
  HandlerFixture f;
  f.feed("\x1b]7;file://localhost/srv\x07\x1b]7;\x07");
  EXPECT_EQ(f.pwd(), "");
  ASSERT_EQ(f.sent(Tag::pwd_change).size(), 2u);
  EXPECT_EQ(f.sent(Tag::pwd_change)[1].text, "");
}

TEST(StreamHandlerOsc, LongDirectoryIsKeptButDoesNotBecomeTheTitle) {
  halvane::testing::LogCapture log;
  HandlerFixture f;
  // 300 bytes in all: too long for a title, but the directory itself has no such limit in the
  // handler.
  const std::string path = "/" + std::string(299, 'd');
  f.feed("\x1b]7;file://localhost" + path + "\x07");
  EXPECT_EQ(f.pwd(), path);
  ASSERT_EQ(f.sent(Tag::pwd_change).size(), 1u);
  EXPECT_EQ(f.sent(Tag::pwd_change)[0].text, path);
  EXPECT_TRUE(f.sent(Tag::set_title).empty());
  // The log line comes from window_title, which report_pwd calls with the path after the directory
  // has been stored and sent.
  EXPECT_EQ(count_lines(log.lines(), "change title requested larger"), 1);
}

// --- Clipboard, prompts, notifications, pointer, progress -------------------

// A read asked again within the same output is the same question: one
// goes to the surface; the next output may ask again.
TEST(StreamHandlerOsc, ClipboardReadsAndWritesGoToTheSurface) {
  using C = SurfaceMessage::Clipboard;
  HandlerFixture f;
  f.feed("\x1b]52;c;?\x07\x1b]52;c;??\x07\x1b]52;s;aGk=\x07\x1b]52;c;?\x07");
  EXPECT_EQ(f.sent(Tag::clipboard_read_request).size(), 1u);
  // A second feed counts as new output, so this question is sent although the earlier one was
  // never answered.
  f.feed("\x1b]52;p;?\x07");
  const auto reads = f.sent(Tag::clipboard_read_request);
  const auto writes = f.sent(Tag::clipboard_write_request);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].clipboard, C::standard);
  EXPECT_EQ(reads[1].clipboard, C::primary);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].text, "??");
  EXPECT_EQ(writes[1].text, "aGk=");
  EXPECT_EQ(writes[1].clipboard, C::selection);
}

TEST(StreamHandlerOsc, CommandEndCarriesTheExitCode) {
  // Covers both ways of not being a byte: 300 and -1 are numbers and give 1, while a word, a
  // missing code and a number beyond 32 bits give 0. "2;aid=7" checks that the options after the
  // code are ignored.
  const std::pair<std::string, uint8_t> cases[] = {
      {"D;0", 0}, {"D;300", 1}, {"D;-1", 1}, {"D;word", 0}, {"D", 0}, {"D;2;aid=7", 2}, {"D;99999999999", 0},
  };
  for (const auto& [mark, code] : cases) {
    HandlerFixture f;
    f.feed("\x1b]133;" + mark + "\x07");
    ASSERT_EQ(f.sent(Tag::stop_command).size(), 1u) << mark;
    // Compared with a filled optional, so a message without any code would fail even where 0 is
    // expected.
    EXPECT_EQ(f.sent(Tag::stop_command)[0].exit_code, std::optional<uint8_t>(code)) << mark;
  }
  HandlerFixture f;
  f.feed("\x1b]133;C\x07");
  EXPECT_EQ(f.sent(Tag::start_command).size(), 1u);
}

TEST(StreamHandlerOsc, NotificationsAreCutAtCharacterBoundaries) {
  HandlerFixture f;
  // Plain ASCII first: 100 bytes are cut to exactly 63, with no character boundary to respect.
  f.feed("\x1b]777;notify;" + std::string(100, 't') + ";body\x07");
  ASSERT_EQ(f.sent(Tag::desktop_notification).size(), 1u);
  EXPECT_EQ(f.sent(Tag::desktop_notification)[0].text, std::string(63, 't'));
  EXPECT_EQ(f.sent(Tag::desktop_notification)[0].body, "body");

  // "é" is two bytes: the 63rd byte would split it.
  f.feed("\x1b]777;notify;" + std::string(62, 'a') + "\xc3\xa9;" + std::string(254, 'b') + "\xe2\x82\xac\x07");
  ASSERT_EQ(f.sent(Tag::desktop_notification).size(), 2u);
  EXPECT_EQ(f.sent(Tag::desktop_notification)[1].text, std::string(62, 'a'));
  // The euro sign takes three bytes, E2 82 AC, and the cut falls inside it, so all three are
  // dropped and just the 254 "b" remain.
  EXPECT_EQ(f.sent(Tag::desktop_notification)[1].body, std::string(254, 'b'));
}

// The same shape twice gives one message; the second request changes nothing.
TEST(StreamHandlerOsc, PointerShapeIsSentWhenItChanges) {
  HandlerFixture f;
  f.feed("\x1b]22;pointer\x07\x1b]22;pointer\x07");
  ASSERT_EQ(f.sent(Tag::set_mouse_shape).size(), 1u);
  EXPECT_EQ(f.sent(Tag::set_mouse_shape)[0].mouse_shape, static_cast<uint32_t>(vt::mouse::Shape::pointer));
}

TEST(StreamHandlerOsc, ProgressReportGoesToTheSurface) {
  HandlerFixture f;
  f.feed("\x1b]9;4;1;50\x07");
  ASSERT_EQ(f.sent(Tag::progress_report).size(), 1u);
  EXPECT_EQ(f.sent(Tag::progress_report)[0].progress, SurfaceMessage::Progress::set);
  // The percentage is optional in the message, so this checks that it is present as well as its
  // value.
  EXPECT_EQ(f.sent(Tag::progress_report)[0].percent, std::optional<uint8_t>(50));
}

// --- Colours ----------------------------------------------------------------

TEST(StreamHandlerOsc, PaletteQueriesInEachFormat) {
  struct Case {
    config::OscColorReportFormat format;
    std::string query;
    std::string reply;
  };
  using F = config::OscColorReportFormat;
  // The second case differs from the first only in its terminator, which the reply has to copy.
  // The last asks for one entry twice in a single command and expects two full replies.
  const Case cases[] = {
      {F::bits16, "\x1b]4;1;?\x07", "\x1b]4;1;rgb:cccc/0000/0000\x07"},
      {F::bits16, "\x1b]4;1;?\x1b\\", "\x1b]4;1;rgb:cccc/0000/0000\x1b\\"},
      {F::bits8, "\x1b]4;1;?\x07", "\x1b]4;1;rgb:cc/00/00\x07"},
      {F::none, "\x1b]4;1;?\x07", ""},
      {F::bits8, "\x1b]4;1;?;1;?\x07", "\x1b]4;1;rgb:cc/00/00\x07\x1b]4;1;rgb:cc/00/00\x07"},
  };
  for (const Case& c : cases) {
    halvane::testing::LogCapture log;
    // The format is set in the configuration the fixture is built from, before any sequence is
    // fed.
    HandlerFixture f([&](config::Config& cfg) { cfg.osc_color_report_format = c.format; });
    // Gives entry 1 a known colour, so the expected replies do not depend on the default palette.
    f.feed("\x1b]4;1;rgb:cc/00/00\x07");
    // Drops whatever building the fixture and setting the colour may have logged; the check for an
    // empty log below then concerns the query alone.
    log.clear();
    f.feed(c.query);
    EXPECT_EQ(f.replies(), c.reply);
    if (c.format == F::none) { EXPECT_TRUE(log.lines().empty()); }
  }
}

TEST(StreamHandlerOsc, ManyPaletteQueriesAreAllAnsweredInOneWrite) {
  HandlerFixture f;
  std::string query = "\x1b]4";
  std::string expected;
  // 61 queries in one command. At 25 or 26 bytes an answer, the expected text comes to 1576 bytes.
  for (int i = 0; i <= 60; ++i) {
    query += ";" + std::to_string(i) + ";?";
    expected += "\x1b]4;" + std::to_string(i) + ";" + rgb16(f.terminal().colors.palette.current[i]) + "\x07";
  }
  f.feed(query + "\x07");
  // Guards the test itself: were the expected text shorter than this, the case would no longer
  // show that long replies arrive whole.
  EXPECT_GT(expected.size(), 1024u);
  EXPECT_EQ(f.replies(), expected);
}

TEST(StreamHandlerOsc, DynamicColourQueriesAnswerTheConfiguredColours) {
  HandlerFixture f;
  const terminal::RGB fg = f.termio->config.foreground;
  const terminal::RGB bg = f.termio->config.background;
  f.feed("\x1b]10;?\x07\x1b]11;?\x07\x1b]12;?\x07");
  // The third answer carries number 12 but the foreground's colour, since the cursor has none of
  // its own here.
  EXPECT_EQ(f.replies(), "\x1b]10;" + rgb16(fg) + "\x07\x1b]11;" + rgb16(bg) + "\x07\x1b]12;" + rgb16(fg) + "\x07");
}

TEST(StreamHandlerOsc, SetsAndResetsTellTheSurface) {
  using K = SurfaceMessage::ColorKind;
  HandlerFixture f;
  // The palette as configured, copied before any entry is changed, to compare with after the
  // reset.
  const terminal::Palette configured = f.terminal().colors.palette.initial;
  f.feed("\x1b]4;5;rgb:01/02/03\x07\x1b]4;1;rgb:04/05/06\x07\x1b]11;rgb:10/20/30\x07");
  auto changes = f.sent(Tag::color_change);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].color_kind, K::palette);
  EXPECT_EQ(changes[0].color_target, 5);
  EXPECT_EQ(changes[0].red, 1);
  EXPECT_EQ(changes[2].color_kind, K::dynamic);
  // Dynamic colours are named by their OSC number, so the background is 11.
  EXPECT_EQ(changes[2].color_target, 11);
  EXPECT_EQ(f.terminal().colors.background.override_, (terminal::RGB{0x10, 0x20, 0x30}));

  // Cleared so that the next counts cover only the messages the reset causes.
  f.surface.messages.clear();
  f.feed("\x1b]104\x07");
  changes = f.sent(Tag::color_change);
  ASSERT_EQ(changes.size(), 2u);
  // Entry 5 was set before entry 1, but the reset walks the palette upwards, so 1 is reported
  // first.
  EXPECT_EQ(changes[0].color_target, 1);
  EXPECT_EQ(changes[0].red, configured[1].r);
  EXPECT_EQ(changes[1].color_target, 5);
  // The reset also clears the marks of changed entries; otherwise a second OSC 104 would report
  // the same ones again.
  EXPECT_TRUE(f.terminal().colors.palette.mask.none());

  f.surface.messages.clear();
  // Entry 7 was never changed, yet a reset that names it is reported all the same; only the reset
  // of the whole palette skips unchanged entries.
  f.feed("\x1b]104;7\x07\x1b]112\x07");
  changes = f.sent(Tag::color_change);
  ASSERT_EQ(changes.size(), 1u) << "no cursor colour is configured";
  EXPECT_EQ(changes[0].color_target, 7);
  EXPECT_FALSE(f.terminal().colors.cursor.override_);
}

TEST(StreamHandlerOsc, UnhandledDynamicColoursOnlyLog) {
  halvane::testing::LogCapture log;
  HandlerFixture f;
  // One set, one query and one reset of the same unsupported colour; each must leave its own log
  // line and nothing else.
  f.feed("\x1b]13;rgb:01/02/03\x07\x1b]13;?\x07\x1b]113\x07");
  EXPECT_EQ(f.replies(), "");
  EXPECT_TRUE(f.sent(Tag::color_change).empty());
  const auto lines = log.lines();
  EXPECT_EQ(count_lines(lines, "io_handler: setting dynamic color pointer_foreground not implemented"), 1);
  EXPECT_EQ(count_lines(lines, "reporting dynamic color pointer_foreground not implemented"), 1);
  EXPECT_EQ(count_lines(lines, "resetting dynamic color pointer_foreground not implemented"), 1);
}

TEST(StreamHandlerOsc, KittyColourQueries) {
  HandlerFixture f;
  f.feed("\x1b]21;cursor=?\x1b\\");
  // An unset cursor colour is answered with an empty value, not with the foreground as OSC 12
  // does.
  EXPECT_EQ(f.replies(), "\x1b]21;cursor=\x1b\\");
  f.feed("\x1b]21;selection_background=?\x07");
  // The unsupported key is left out, but the reply is still sent: the bare "21", ended with the
  // BEL of the request.
  EXPECT_EQ(f.replies(), "\x1b]21\x07");
  // The set and the query are separate commands in one feed. The two answers come back in one
  // sequence, in the order asked, with two-digit channels.
  f.feed("\x1b]21;1=rgb:0a/0b/0c\x07\x1b]21;1=?;foreground=?\x07");
  const terminal::RGB fg = f.termio->config.foreground;
  char expected[64];
  std::snprintf(expected, sizeof expected, "\x1b]21;1=rgb:0a/0b/0c;foreground=rgb:%02x/%02x/%02x\x07", fg.r, fg.g,
                fg.b);
  EXPECT_EQ(f.replies(), expected);
  // Entry 1 was changed above, but through the kitty protocol, which sends the surface no
  // color_change.
  EXPECT_TRUE(f.sent(Tag::color_change).empty());
}

}  // namespace
}  // namespace halvane::termio
