// Real programs run in the engine's pty and in a tmux 3.3a pane of the same
// size, given the same keys: the screens must agree, in text and, where
// tmux reports them, in colours and attributes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/testing/process_state.h"
#include "platform/testing/tmux_pane.h"
#include "platform/allocator.h"
#include "terminal/page_allocator.h"
#include "termio/testing/pty_session.h"
#include "vt/plain_text.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"
#include "test_paths.h"

namespace halvane::termio {
namespace {

using testing::Session;
using testing::SessionOptions;
using testing::wait_until;

constexpr uint16_t kCols = 80;
constexpr uint16_t kRows = 24;

// Lines without trailing blanks, trailing empty lines gone.
std::string normalise(const std::string& text) {
  std::istringstream in(text);
  std::string line, out;
  std::vector<std::string> lines;
  while (std::getline(in, line)) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

struct Step {
  std::string keys;  // bytes typed
  std::string wait;  // text both screens show afterwards
};

struct Case {
  std::string name;
  std::string command;  // run by /bin/sh in the fixture folder
  std::vector<Step> steps;
};

// The pane's TERM describes tmux with the same colours and attributes as the
// engine's entry, so programs choose the same styles on both.
std::string in_tmux_environment(const std::string& home, const std::string& command) {
  return "env -i HOME=" + halvane::testing::shell_quote(home) +
         " PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 USER=tester TERM=tmux-256color /bin/sh -c " +
         halvane::testing::shell_quote(command);
}

// What a cell shows, for comparing two terminals.
struct CellLook {
  uint32_t codepoint = 0;
  terminal::Style style;
};

CellLook look(terminal::Terminal& t, uint16_t x, uint16_t y) {
  CellLook out;
  auto pin = t.screen().page_list.pin({terminal::Point::Tag::active, {x, y}});
  if (!pin) return out;
  const terminal::Cell& cell = pin->cell();
  out.codepoint = cell.codepoint();
  if (cell.style_id() != 0) out.style = pin->node->page.style(cell.style_id());
  return out;
}

std::string describe(const terminal::Style& s) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "fg=%u/%u bg=%u/%u flags=%x", static_cast<unsigned>(s.fg_color.tag), s.fg_color.packed(),
                static_cast<unsigned>(s.bg_color.tag), s.bg_color.packed(), s.flags);
  return buf;
}

// tmux's styled capture, replayed into a terminal of the same size.
void compare_styles(terminal::Terminal& ours, const std::string& capture, const std::string& name) {
  terminal::Terminal theirs;
  terminal::Terminal::Options options;
  options.cols = kCols;
  options.rows = kRows;
  ASSERT_TRUE(theirs.init(heap_allocator(), terminal::mmap_page_allocator(), options));
  std::string bytes;
  for (char c : capture) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  if (!bytes.empty() && bytes.back() == '\n') bytes.resize(bytes.size() - 2);
  {
    vt::Stream<vt::TerminalHandler> stream{vt::TerminalHandler(theirs)};
    stream.next_bytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }
  int differences = 0;
  for (uint16_t y = 0; y < kRows; ++y) {
    for (uint16_t x = 0; x < kCols; ++x) {
      const CellLook a = look(ours, x, y), b = look(theirs, x, y);
      // A blank cell's colours only show with a background.
      const bool blank = (a.codepoint == 0 || a.codepoint == ' ') && (b.codepoint == 0 || b.codepoint == ' ');
      const bool same = blank ? a.style.bg_color.eql(b.style.bg_color) &&
                                    (a.style.flags & terminal::Style::kInverse) == (b.style.flags & terminal::Style::kInverse)
                              : a.style.eql(b.style);
      if (!same && ++differences <= 5) {
        ADD_FAILURE() << name << " cell " << x << "," << y << " ours " << describe(a.style) << " tmux "
                      << describe(b.style);
      }
    }
  }
  theirs.deinit();
}

void run_case(const Case& c) {
  SCOPED_TRACE(c.name);
  halvane::testing::ScratchDir dir;
  std::string lines;
  for (int i = 1; i <= 200; ++i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "row %03d of the long file, some words to show\n", i);
    lines += buf;
  }
  dir.write("long.txt", lines);
  std::string fixture;
  for (int i = 1; i <= 30; ++i) fixture += "line " + std::to_string(i) + ": the quick brown fox\n";
  dir.write("fixture.txt", fixture);

  SessionOptions o;
  o.command = testing::direct({"/bin/sh", "-c", c.command});
  o.cols = kCols;
  o.rows = kRows;
  o.home = dir.path();
  o.working_directory = dir.path();
  // A detached tmux pane cannot tell programs its colours, so ours does not
  // either: vim would choose its palette from the answer.
  o.configure = [](config::Config& cfg) { cfg.osc_color_report_format = config::OscColorReportFormat::none; };
  Session ours(o);
  ASSERT_TRUE(ours.started());
  halvane::testing::TmuxServer tmux;
  tmux.start(kCols, kRows, in_tmux_environment(dir.path(), c.command), dir.path());

  for (const Step& step : c.steps) {
    ours.type(step.keys);
    tmux.keys(step.keys);
    ASSERT_TRUE(ours.wait_for_text(step.wait)) << "ours waiting for " << step.wait << "\n" << ours.screen();
    ASSERT_TRUE(wait_until([&] { return tmux.screen().find(step.wait) != std::string::npos; }))
        << "tmux waiting for " << step.wait << "\n"
        << tmux.screen();
  }
  std::string a, b;
  const bool equal = wait_until([&] {
    a = normalise(ours.screen());
    b = normalise(tmux.screen());
    return a == b;
  });
  EXPECT_TRUE(equal) << "ours:\n" << a << "tmux:\n" << b;
  if (!equal) return;
  const std::string styled = tmux.styled_screen();
  ours.with_terminal([&](terminal::Terminal& t) { compare_styles(t, styled, c.name); });
}

const std::string kDataDir = TERMIO_TESTDATA;

TEST(TmuxDiff, VimEditsAFixtureFile) {
  run_case({"vim",
            "vim -u NONE -i NONE -N -n fixture.txt",
            {{"", "line 1: the quick"},
             {":set number\r", "  1 line 1"},
             {"5Gdd", "  5 line 6"},
             {"Ohello from vim\x1b", "hello from vim"},
             {"Gkk", "line 28"}}});
}

TEST(TmuxDiff, LessPagesThroughALongFile) {
  run_case({"less",
            "less long.txt",
            {{"", "row 001"}, {" ", "row 046"}, {"G", "(END)"}, {"g/row 150\r", "row 150"}, {"k", "row 149"}}});
}

TEST(TmuxDiff, TopLikeFullScreenOutput) {
  run_case({"top", "sh " + kDataDir + "/top_like.sh; sleep 1000", {{"", "end of list"}}});
}

TEST(TmuxDiff, BashWithAColouredPrompt) {
  run_case({"bash",
            "bash --noprofile --rcfile " + kDataDir + "/prompt.bashrc",
            {{"", "halvane:~"},
             {"printf '\\033[31mred\\033[0m plain \\033[1;4mbold\\033[0m\\n'\r", "red plain bold"},
             {"echo done\r", "done"}}});
}

}  // namespace
}  // namespace halvane::termio
