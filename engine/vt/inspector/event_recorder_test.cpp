/*
 * Runs escape sequences through a fixture in which the recorder sees each byte before the
 * terminal's stream does, then reads back what the ring kept. The tests cover event texts, the
 * state stored with an event, ring growth, sequence numbers, filtering and logging. The recording
 * test writes a session to a file, has a separate replay program draw it, and compares that screen
 * with the live one.
 */
#include "vt/inspector/event_recorder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>


#include "platform/allocator.h"
#include "terminal/page_allocator.h"
#include "vt/plain_text.h"
#include "vt/stream_terminal.h"
#include "platform/testing/process_state.h"
#include "test_paths.h"

namespace halvane::vt::inspector {
namespace {

// The span only borrows the characters, so the string has to outlive the call that uses it.
std::span<const uint8_t> bytes_of(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

struct Inspected {
  explicit Inspected(size_t capacity = 100) {
    terminal::Terminal::Options options;
    EXPECT_TRUE(term.init(heap_allocator(), terminal::mmap_page_allocator(), options));
    // The stream sits behind a pointer so that its handler can be made after the terminal is
    // initialised. As a later member than term it is also destroyed first.
    stream = std::make_unique<Stream<TerminalHandler>>(TerminalHandler(term));
    EXPECT_TRUE(ring.init(capacity));
  }
  void feed(std::string_view bytes) { feed_inspected(recorder, ring, term, *stream, bytes_of(bytes)); }
  // Returns copies, so the result stays valid when later feeds overwrite ring slots.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    auto it = ring.iterator(EventRing::Direction::forward);
    while (VTEvent* e = it.next()) out.push_back(e->event_text);
    return out;
  }
  std::vector<uint64_t> seqs() {
    std::vector<uint64_t> out;
    auto it = ring.iterator(EventRing::Direction::forward);
    while (VTEvent* e = it.next()) out.push_back(e->seq);
    return out;
  }

  terminal::Terminal term;
  std::unique_ptr<Stream<TerminalHandler>> stream;
  EventRing ring;
  VTHandler recorder;
};

TEST(VtEventRecorder, EventTexts) {
  struct Case {
    std::string input;
    std::vector<std::string> texts;
  };
  // Literals are split where the next character is a hex digit, since "\x1fA" would read as one
  // escape. The NUL case passes its length, 4, because a plain C string would end at the NUL.
  const Case cases[] = {
      // Ground-state text and controls never reach the parser.
      {"plain\r\n", {}},
      {"\x1b[?1049h", {"? 1049 h"}},
      {"\x1b[1;2H", {"1;2 H"}},
      {"\x1b[m", {"m"}},
      {"\x1b[?h", {"?  h"}},
      {"\x1b[>c", {">  c"}},
      {"\x1b(B\x1b" "7", {"( B", "7"}},
      {"\x1b[\x1f" "A", {"? (0x1F)", "A"}},
      {std::string("\x1b[\x00" "A", 4), {"NUL (0x0)", "A"}},
      {"\x1b[1\x18", {"? (0x18)"}},
      {"\x1b]2;hello\x1b\\", {"change_window_title ", "\\"}},
      {"\x1bP+qabc\x1b\\",
       {"terminal.Parser.Action{ .dcs_hook = .{ .intermediates = { 43 }, .params = {  }, .final = 113 } }",
        "terminal.Parser.Action{ .dcs_unhook = void }", "\\"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Inspected in;
    in.feed(c.input);
    EXPECT_EQ(in.texts(), c.texts);
  }
}

TEST(VtEventRecorder, EventsCarryKindMetadataAndTheStateBeforeTheAction) {
  Inspected in;
  in.feed("\x1b[5;6H\x1b[3;20r\x1b[A\x1b]0;my title\x07");
  // These pointers lead into the ring's own slots, so nothing more may be fed while they are in
  // use.
  std::vector<VTEvent*> events;
  auto it = in.ring.iterator(EventRing::Direction::forward);
  while (VTEvent* e = it.next()) events.push_back(e);
  ASSERT_EQ(events.size(), 4u);
  // The margins moved the cursor home; CUU saw it there with the region set.
  EXPECT_EQ(events[2]->event_kind, VTEvent::Kind::csi);
  EXPECT_EQ(events[2]->cursor_before.x, 0);
  EXPECT_EQ(events[2]->cursor_before.y, 0);
  EXPECT_EQ(events[2]->scroll_region_before.top, 2);
  // Event 1 is the margin change itself. It still sees the cursor where 5;6 (row, column, from 1)
  // put it, which is y 4 and x 5 from 0, and the region not yet set.
  EXPECT_EQ(events[1]->cursor_before.x, 5);
  EXPECT_EQ(events[1]->cursor_before.y, 4);
  EXPECT_EQ(events[1]->scroll_region_before.top, 0);
  EXPECT_EQ(events[3]->event_kind, VTEvent::Kind::osc);
  EXPECT_EQ(events[3]->event_metadata, (std::vector<std::pair<std::string, std::string>>{{"data", "my title"}}));
  EXPECT_FALSE(events[3]->ui_selected);
}

TEST(VtEventRecorder, RingGrowsToOneHundredThenDropsTheOldest) {
  Inspected in(8);
  std::vector<size_t> capacities;
  for (int i = 0; i < 101; ++i) {
    in.feed("\x1b[" + std::to_string(i + 1) + "C");
    if (capacities.empty() || capacities.back() != in.ring.capacity()) capacities.push_back(in.ring.capacity());
  }
  // Capacity doubles from 8 up to 64, and the next step stops at 100 instead of 128. The 101st
  // event then pushes out "1 C", leaving "2 C" as the oldest.
  EXPECT_EQ(capacities, (std::vector<size_t>{8, 16, 32, 64, 100}));
  EXPECT_EQ(in.ring.len(), 100u);
  const auto texts = in.texts();
  EXPECT_EQ(texts.front(), "2 C");
  EXPECT_EQ(texts.back(), "101 C");

  Inspected from50(50);
  // The 51st event finds 50 slots full, and doubling lands exactly on the limit.
  for (int i = 0; i < 51; ++i) from50.feed("\x1b[C");
  EXPECT_EQ(from50.ring.capacity(), 100u);
  EXPECT_EQ(from50.ring.len(), 51u);
}

TEST(VtEventRecorder, SequenceNumbersShowWhatWasLeftOut) {
  Inspected in;
  in.feed("\x1b[A");
  in.recorder.paused = true;
  in.feed("\x1b[B");
  in.recorder.paused = false;
  in.recorder.excluded_actions = 1u << static_cast<unsigned>(ParserAction::Tag::esc_dispatch);
  in.feed("\x1b" "7");
  // Three data bytes of a DCS string: three numbers, no events.
  in.feed("\x1bPqabc\x1b\\");
  in.recorder.excluded_actions = 0;
  in.feed("\x1b[C");
  EXPECT_EQ(in.seqs(), (std::vector<uint64_t>{0, 3, 7, 9}));
  EXPECT_EQ(in.texts().back(), "C");

  // Not attached: nothing at all, the counter stays.
  const uint64_t before = in.recorder.next_seq;
  ParserAction action;
  action.tag = ParserAction::Tag::print;
  action.value = 'x';
  // The feeder detaches the recorder after each byte, so this direct call finds neither terminal
  // nor ring.
  EXPECT_EQ(in.recorder.handle_manually(action), VTHandler::Answer::handled);
  EXPECT_EQ(in.recorder.next_seq, before);
}

TEST(VtEventRecorder, FilterMatchesTextOrMetadata) {
  Inspected in;
  in.recorder.text_filter.set("needle");
  in.feed("\x1b]0;a needle here\x07\x1b]0;hay\x07\x1b[A");
  // The event text has no "needle" in it; the match comes from the title held in the metadata.
  EXPECT_EQ(in.texts(), (std::vector<std::string>{"change_window_title "}));
  EXPECT_EQ(in.seqs(), (std::vector<uint64_t>{0}));
  // Actions the filter turns away still use up their numbers.
  EXPECT_EQ(in.recorder.next_seq, 3u);

  TextFilter f;
  // Spaces around a term are dropped. "1 a" then matches A, "? 1049 h" fails on both terms, and
  // "m" fails because an including term exists and does not match.
  f.set(" A , -h ");
  EXPECT_TRUE(f.pass("1 a"));
  EXPECT_FALSE(f.pass("? 1049 h"));
  EXPECT_FALSE(f.pass("m"));
  f.set("-h");
  EXPECT_TRUE(f.pass("m"));
  f.set("");
  EXPECT_TRUE(f.pass("anything"));
}

TEST(VtEventRecorder, RecordedActionsStillWarnFilteredOnesDoNot) {
  halvane::testing::LogCapture log;
  Inspected in;
  in.feed("\x1b[3K");
  // Once from the recorder's parse, once from the surface's own stream.
  EXPECT_EQ(log.lines().size(), 2u);
  log.clear();
  in.recorder.text_filter.set("nothing matches");
  in.feed("\x1b[3K");
  EXPECT_EQ(log.lines().size(), 1u);
}

std::string run(const std::string& command) { return halvane::testing::command_output(command); }

TEST(VtEventRecorder, RecordingReplaysToTheSameScreen) {
  const halvane::testing::ScratchDir dir;
  for (const char* name : {"git_log_graph.typescript", "top_redraw.typescript", "vim_session.typescript"}) {
    SCOPED_TRACE(name);
    std::ifstream in(std::string(VT_TESTDATA) + "/" + name, std::ios::binary);
    std::stringstream contents;
    contents << in.rdbuf();
    const std::string bytes = contents.str();
    // A missing test file would read as empty, and two empty screens would compare equal.
    ASSERT_FALSE(bytes.empty());

    Inspected live;
    const std::string path = (dir / name).string();
    ASSERT_TRUE(live.recorder.start_recording(path));
    // In pieces, as the read thread hands them over.
    for (size_t at = 0; at < bytes.size(); at += 1024) live.feed(std::string_view(bytes).substr(at, 1024));
    EXPECT_FALSE(std::filesystem::exists(path));  // whole files only
    ASSERT_TRUE(live.recorder.stop_recording());
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path + ".partial"));

    // The size given here has to agree with the default options the live terminal was made with,
    // or lines would wrap differently.
    const std::string replayed = run(std::string(HALVANE_REPLAY) + " --cols 80 --rows 24 --scrollback < " + path);
    EXPECT_EQ(replayed, plain_text(live.term, true));
    // Equal but blank screens would prove little, so the other two sessions must leave some text.
    if (std::string_view(name) != "vim_session.typescript") {
      EXPECT_NE(replayed.find_first_not_of("\n"), std::string::npos);  // vim leaves a blank screen
    }
  }
}

TEST(VtEventRecorder, RecordingToAnUnwritablePlaceFailsClearly) {
  halvane::testing::LogCapture log;
  // No terminal or ring is needed here, since opening the file does not depend on being attached.
  VTHandler recorder;
  EXPECT_FALSE(recorder.start_recording("/nonexistent-dir/for/recording"));
  EXPECT_FALSE(recorder.recording());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("cannot record to /nonexistent-dir/for/recording"), std::string::npos);
}

}  // namespace
}  // namespace halvane::vt::inspector
