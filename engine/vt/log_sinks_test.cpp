// What a program's output makes the engine log: the screen state's lines
// reach the sinks start-up chose, and output that repeats a warning without
// end logs a bounded number of lines.
#include <gtest/gtest.h>
#include <syslog.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "platform/global.h"
#include "platform/testing/process_state.h"
#include "test_paths.h"
#include "platform/allocator.h"
#include "terminal/page_allocator.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"

namespace halvane::vt {
namespace {

using halvane::testing::run_in_child;

struct Screen {
  explicit Screen(uint16_t cols = 80, uint16_t rows = 24) {
    terminal::Terminal::Options options;
    options.cols = cols;
    options.rows = rows;
    options.max_scrollback = 100'000;
    EXPECT_TRUE(term.init(heap_allocator(), terminal::mmap_page_allocator(), options));
    stream = std::make_unique<Stream<TerminalHandler>>(TerminalHandler(term));
  }
  void feed(std::string_view bytes) {
    stream->next_bytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }
  terminal::Terminal term;
  std::unique_ptr<Stream<TerminalHandler>> stream;
};

// Start-up reads HALVANE_LOG; a combining mark with nothing before it makes
// the terminal warn. syslog(3) itself runs, echoing to standard error.
TEST(ScreenStateLog, WarningsReachTheSinksHalvaneLogChooses) {
  const std::string warning = "warning(terminal): zero-width character with no prior character, ignoring\n";
  const std::string system_log = "halvane-test: terminal: zero-width character with no prior character, ignoring\n";
  const struct {
    const char* value;  // null: unset
    bool to_syslog, to_stderr;
  } cases[] = {
      {nullptr, true, false}, {"stderr", true, true}, {"no-syslog,stderr", false, true}, {"false", false, false},
  };
  const halvane::testing::SystemLogSocket daemon;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    const auto run = run_in_child([&] {
      halvane::testing::set_env("HALVANE_LOG", c.value ? std::optional<std::string>(c.value) : std::nullopt);
      const char* args[] = {"halvane"};
      if (!global::state.init(args)) return 2;
      // Start-up opened the system log; the same log, echoed to standard error.
      openlog("halvane-test", LOG_PERROR, LOG_USER);
      Screen screen;
      screen.feed("\xCC\x81");
      return 0;
    });
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err.find(system_log) != std::string::npos, c.to_syslog) << run.err;
    EXPECT_EQ(run.err.find(warning) != std::string::npos, c.to_stderr) << run.err;
  }
}

// The replay tool starts the engine as the app does: its lines go where
// HALVANE_LOG says.
TEST(ScreenStateLog, TheReplayToolLogsWhereHalvaneLogSays) {
  const std::string replay = std::string(test_paths::replay_program()) + " --cols 20 --rows 2";
  const std::string warning = "warning(stream): invalid C0 character, ignoring: 0x6\n";
  const std::string logged = halvane::testing::command_output("printf 'a\\006b' | HALVANE_LOG=stderr " + replay + " 2>&1 >/dev/null");
  EXPECT_NE(logged.find(warning), std::string::npos) << logged;
  const std::string quiet = halvane::testing::command_output("printf 'a\\006b' | HALVANE_LOG=false " + replay + " 2>&1");
  EXPECT_EQ(quiet.find("warning"), std::string::npos) << quiet;
  EXPECT_EQ(quiet.substr(0, 2), "ab") << quiet;
}

// Lines per message: the text before its first number.
std::map<std::string, int> by_message(const std::vector<std::string>& lines) {
  std::map<std::string, int> counts;
  for (const std::string& line : lines) {
    const size_t cut = line.starts_with("stream: invalid C0 character, ignoring: 0x") ? line.rfind("0x") : line.size();
    ++counts[line.substr(0, cut)];
  }
  return counts;
}

TEST(ScreenStateLog, CatOfABinaryLogsABoundedNumberOfLines) {
  std::ifstream in("/bin/ls", std::ios::binary);
  const std::string binary((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(binary.size(), 10'000u);
  halvane::testing::LogCapture log;
  {
    Screen screen;
    // As the read thread hands it over, at most 1024 bytes at a time.
    for (size_t at = 0; at < binary.size(); at += 1024) screen.feed(std::string_view(binary).substr(at, 1024));
    const auto counts = by_message(log.lines());
    EXPECT_EQ(counts.at("stream: invalid C0 character, ignoring: "), 10);
    EXPECT_EQ(counts.at("stream: repeated too often: dropping further lines like \"invalid C0 character, ignoring: "
                        "0x%x\""),
              1);
    for (const auto& [message, n] : counts) EXPECT_LE(n, 10) << message;
  }
  // The stream's end says how many went unlogged.
  const std::vector<std::string> lines = log.lines();
  const auto summary = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("stream: dropped ") &&
           line.ends_with(" more lines like \"invalid C0 character, ignoring: 0x%x\"");
  });
  EXPECT_NE(summary, lines.end());
  EXPECT_LT(lines.size(), 200u);
}

// A page at its largest holds no more hyperlinks: every further linked cell
// would log one line.
TEST(ScreenStateLog, LinkedPrintsOnAFullPageLogABoundedNumberOfLines) {
  halvane::testing::LogCapture log;
  Screen screen(200, 50);
  // One link over more cells of one page than its hyperlink map can take.
  screen.feed("\x1b]8;;https://h/\x1b\\");
  screen.feed(std::string(40'000, 'x'));
  const std::string message = "terminal: error reallocating for more hyperlink space, ignoring hyperlink err=error.";
  int failures = 0;
  for (const std::string& line : log.lines()) failures += line.starts_with(message);
  EXPECT_EQ(failures, 10);
  screen.stream.reset();
  EXPECT_NE(log.lines().back().find("more lines like \"error reallocating for more hyperlink space"),
            std::string::npos)
      << log.lines().back();
}

}  // namespace
}  // namespace halvane::vt
