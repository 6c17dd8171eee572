/*
 * Checks the control-mode line parser by feeding it bytes and comparing the notifications, log
 * lines and state that result. The fixture's feed helper gives one byte at a time to a parser that
 * lives for the whole test, so each input starts in the state the previous one left. Fixed inputs
 * cover blocks, notification lines, refused lines and the size limit. A last test builds random
 * input and requires put_line_bytes to match put.
 */
#include "tmux/control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/regex.h"
#include "platform/testing/process_state.h"

namespace halvane::vt::tmux::control {
namespace {

using Tag = Notification::Tag;

// A notification with its texts copied out of the parser's buffer.
struct Got {
  Tag tag;
  uint64_t id, id2;
  std::string text, text2, text3;
};

class TmuxControl : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, so the regex library is ready when a parser
  // meets its first line.
  static void SetUpTestSuite() { ASSERT_TRUE(regex::initialize_library()); }

  // The texts are copied at once because the next byte fed invalidates them. A parser error fails
  // the test but does not stop the loop.
  std::vector<Got> feed(std::string_view bytes) {
    std::vector<Got> out;
    for (const char c : bytes) {
      auto r = parser.put(static_cast<uint8_t>(c));
      EXPECT_TRUE(r);
      if (r && *r) {
        const Notification& n = **r;
        out.push_back({n.tag, n.id, n.id2, std::string(n.text), std::string(n.text2), std::string(n.text3)});
      }
    }
    return out;
  }

  bool logged(std::string_view piece) const {
    for (const auto& line : log.lines())
      if (line.find(piece) != std::string::npos) return true;
    return false;
  }

  Parser parser;
  halvane::testing::LogCapture log;
};

TEST_F(TmuxControl, BlocksEndOnlyOnAWellFormedEndLine) {
  auto got = feed("%begin 1 2 1\n%end 1 2 1\n");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].tag, Tag::block_end);
  EXPECT_EQ(got[0].text, "");

  // The CR before each LF is fed to the parser here, and neither it nor the line break before
  // "%end" may show up in the content.
  got = feed("%begin 1 2 1\r\nabc\r\n%end 1 2 1\r\n");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "abc");

  // "%end" with no numbers, with words or with four numbers stays part of the content; three
  // numbers followed by blanks do end the block.
  got = feed("%begin 1 2 1\n%end\n%end x y z\n%end 1 2 3 4\n%end 1 2 1   \n");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "%end\n%end x y z\n%end 1 2 3 4");

  got = feed("%begin 1 2 1\nparse error: unknown command: x\n%error 1 2 1\n");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].tag, Tag::block_err);
  EXPECT_EQ(got[0].text, "parse error: unknown command: x");
  // The content of an error block is expected in the log as well as in the notification.
  EXPECT_TRUE(logged("terminal_tmux: tmux control mode error=parse error: unknown command: x"));
}

TEST_F(TmuxControl, NotificationLines) {
  // Fields a kind does not fill are expected as 0 or "". In the first layout line the blank after
  // "b" is followed by no flags, so text3 is empty.
  const struct {
    const char* line;
    Tag tag;
    uint64_t id, id2;
    const char *text, *text2, *text3;
  } cases[] = {
      {"%output %3 hello\r\n", Tag::output, 3, 0, "hello", "", ""},
      {"%output %0 h\xc3\x9ci\\015\\012\n", Tag::output, 0, 0, "h\xc3\x9ci\\015\\012", "", ""},
      // Pane output cut inside a UTF-8 sequence, as tmux sends it when a read ends there.
      {"%output %0 h\xc3\n", Tag::output, 0, 0, "h\xc3", "", ""},
      {"%output %0 \x9ci\n", Tag::output, 0, 0, "\x9ci", "", ""},
      {"%session-changed $1 main\n", Tag::session_changed, 1, 0, "main", "", ""},
      {"%sessions-changed\n", Tag::sessions_changed, 0, 0, "", "", ""},
      {"%layout-change @1 a b \n", Tag::layout_change, 1, 0, "a", "b", ""},
      {"%layout-change @2 l v *\n", Tag::layout_change, 2, 0, "l", "v", "*"},
      {"%window-add @7\n", Tag::window_add, 7, 0, "", "", ""},
      {"%window-renamed @7 sh\n", Tag::window_renamed, 7, 0, "sh", "", ""},
      {"%window-pane-changed @7 %9\n", Tag::window_pane_changed, 7, 9, "", "", ""},
      {"%client-detached /dev/pts/3\n", Tag::client_detached, 0, 0, "/dev/pts/3", "", ""},
      {"%client-session-changed /dev/pts/3 $2 work\n", Tag::client_session_changed, 0, 2, "/dev/pts/3", "work", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto got = feed(c.line);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].tag, c.tag);
    EXPECT_EQ(got[0].id, c.id);
    EXPECT_EQ(got[0].id2, c.id2);
    EXPECT_EQ(got[0].text, c.text);
    EXPECT_EQ(got[0].text2, c.text2);
    EXPECT_EQ(got[0].text3, c.text3);
    // All rows share one parser, so it has to be back in idle for the next row to be read as a
    // fresh line.
    EXPECT_EQ(parser.state, Parser::State::idle);
  }
}

TEST_F(TmuxControl, BadLinesAreLoggedAndDropped) {
  // A pane id followed by a blank but no data is a mismatch, not an output with empty text.
  EXPECT_TRUE(feed("%output %3 \n").empty());
  EXPECT_TRUE(logged("failed to match notification cmd=%output line=\"%output %3 \" err=error.Mismatch"));
  EXPECT_TRUE(feed("%sessions-changed x\n").empty());
  EXPECT_TRUE(logged("failed to match notification cmd=%sessions-changed line=\"%sessions-changed x\""));
  // An id too long for 64 bits is no id.
  EXPECT_TRUE(feed("%window-add @99999999999999999999999\n").empty());
  // A "%exit" line is only an unknown notification and leaves the parser idle. Tag::exit comes
  // from a byte that cannot start a line, as the "x" below shows.
  EXPECT_TRUE(feed("%exit\n").empty());
  EXPECT_TRUE(logged("unknown tmux control mode notification=%exit"));
  EXPECT_EQ(parser.state, Parser::State::idle);
  // A byte that cannot start a line ends control mode once; the rest is dropped.
  const auto got = feed("x%window-add @1\n");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].tag, Tag::exit);
  EXPECT_EQ(parser.state, Parser::State::broken);
}

TEST_F(TmuxControl, OversizedBlockBreaksTheParser) {
  Parser small(16);
  // The block's content is 17 bytes, one more than the limit of 16. The test does not fix which
  // byte brings the error, only that one does before the input ends.
  for (const char c : std::string_view("%begin 1 2 1\n0123456789abcdef!")) {
    auto r = small.put(static_cast<uint8_t>(c));
    if (!r) {
      EXPECT_EQ(r.error(), Error::OutOfMemory);
      EXPECT_EQ(small.state, Parser::State::broken);
      EXPECT_TRUE(small.put('\n'));  // dropped from now on
      return;
    }
  }
  FAIL() << "the limit was never reached";
}

// The bytes of a line taken as runs give what they give one at a time: the
// same notifications (pane output read without the pattern among them),
// the same refusals and the same state, also at the size limit.
TEST_F(TmuxControl, LineBytesInRunsEqualOneAtATime) {
  // Pieces are joined without separators, so a line may hold several of them or a cut-off one.
  // "\n" is listed three times to make line ends more frequent. Two runs of 40 "a" in one line are
  // enough to pass the limit of 64.
  const std::vector<std::string> pieces = {
      "%output %3 hello", "%output %0 h\xc3\x9ci\\015", "%output %3  two blanks", "%output %3x y", "%output % y",
      "%output %99999999999999999999999 y", "%output %3 ", "%output %3", "%output", "%session-changed $1 main",
      "%begin 1 2 1", "%end 1 2 1", "%error 1 2 1", "%layout-change @1 a b c", "%window-add @7", "%exit", "text",
      "x", "%", "\r", "\x1b", std::string(40, 'a'), "\n", "\n", "\n"};
  // The fixed seed gives the same 300 rounds on each run, so the round number printed on a failure
  // is enough to find the input again.
  std::mt19937 random(115);
  for (int round = 0; round < 300; ++round) {
    std::string input;
    const int count = static_cast<int>(random() % 40);
    for (int k = 0; k < count; ++k) input += pieces[random() % pieces.size()];
    const uint64_t limit = round % 3 == 0 ? 64 : Parser::kDefaultLimit;
    // Bytes that give nothing leave no entry, so the two lists can be compared although one parser
    // is called per byte and the other per run.
    const auto record = [](std::vector<std::string>& out, Result<std::optional<Notification>> r) {
      if (!r) return out.push_back("error");
      if (*r) {
        const Notification& n = **r;
        out.push_back(std::string(tag_name(n.tag)) + " " + std::to_string(n.id) + " " + std::string(n.text) + "|" +
                      std::string(n.text2) + "|" + std::string(n.text3));
      }
    };
    Parser each(limit), runs(limit);
    std::vector<std::string> expected, got;
    for (const char c : input) record(expected, each.put(static_cast<uint8_t>(c)));
    const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
    for (size_t at = 0; at < input.size();) {
      // put_line_bytes takes bytes of one line only, so each LF goes through put.
      if (input[at] == '\n') {
        record(got, runs.put('\n'));
        ++at;
        continue;
      }
      const size_t line_end = std::min(input.find('\n', at), input.size());
      // A run is 1 to 30 bytes long and is cut at the line's end, so a line may be split at any
      // place. For a last line without LF, find gives npos and min turns that into the input's
      // size.
      const size_t end = std::min(line_end, at + 1 + random() % 30);
      const Parser::Run run = runs.put_line_bytes(std::span(bytes + at, end - at));
      // A run that used no byte would keep this loop from ever advancing.
      ASSERT_GE(run.used, 1u);
      record(got, run.result);
      at += run.used;
    }
    ASSERT_EQ(got, expected) << round;
    EXPECT_EQ(runs.state, each.state) << round;
    // Equal buffers show that a line or block still unfinished when the input ends was also
    // collected alike.
    EXPECT_EQ(runs.buffer, each.buffer) << round;
  }
}

}  // namespace
}  // namespace halvane::vt::tmux::control
