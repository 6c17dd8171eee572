/*
 * Checks three things about logging: which sinks a setting turns on, what a line looks like in
 * each sink, and how a Budget bounds repeated lines. The line tests set the sinks in global::state
 * inside run_in_child, log there, and then compare the captured run.out and run.err outside it.
 * Where a test needs to see the system log's lines, it installs print_syslog as the writer, which
 * turns them into standard output.
 */
#include "platform/log.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/global.h"
#include "platform/log_budget.h"
#include "platform/testing/process_state.h"

namespace halvane::log {
namespace {

using halvane::testing::run_in_child;

struct SinkCase {
  const char* value;  // null: unset
  Sinks expected;
};

constexpr Sinks kNone{.stderr = false, .syslog = false};
constexpr Sinks kBoth{.stderr = true, .syslog = true};
constexpr Sinks kSyslog{.stderr = false, .syslog = true};
constexpr Sinks kStderr{.stderr = true, .syslog = false};

// The table starts from syslog on and standard error off, and each valid item changes one sink,
// the later item winning: "stderr,no-stderr" ends as it began. One empty or unknown item discards
// the whole value, so "stderr," does not turn standard error on. The words for true and false set
// both sinks at once, and case matters: "T" counts, "TRUE" does not.
TEST(LogSinks, ValuesOfHalvaneLog) {
  const SinkCase cases[] = {
      {nullptr, kSyslog},        {"", kSyslog},          {"bogus", kSyslog},
      {"stderr,", kSyslog},      {"macos,,stderr", kSyslog}, {"TRUE", kSyslog},
      {"yes", kSyslog},          {"true", kBoth},        {"1", kBoth},
      {"t", kBoth},              {"T", kBoth},           {"false", kNone},
      {"0", kNone},              {"f", kNone},           {"F", kNone},
      {"stderr", kBoth},         {" stderr\t", kBoth},   {"macos,stderr", kBoth},
      {"syslog,stderr", kBoth},  {"no-macos", kNone},    {"no-syslog", kNone},
      {"no-macos,stderr", kStderr}, {"no-syslog,stderr", kStderr}, {"stderr,no-stderr", kSyslog},
      {"Stderr", kSyslog},       {"no-", kSyslog},
  };
  for (const auto& c : cases) {
    Sinks got = parse_sinks(c.value);
    EXPECT_EQ(got.stderr, c.expected.stderr) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(got.syslog, c.expected.syslog) << (c.value ? c.value : "(unset)");
  }
}

TEST(LogLines, StderrFormWithAndWithoutScope) {
  auto run = run_in_child([] {
    global::state.log_sinks = kStderr;
    info(nullptr, "halvane version=%s", "1.2.3");
    warn("os_locale", "no locale %d", 7);
    err(nullptr, "plain %s", "error");
    return 0;
  });
  EXPECT_EQ(run.err, "info: halvane version=1.2.3\nwarning(os_locale): no locale 7\nerror: plain error\n");
}

// Takes the place of the system log and puts the priority in front of the text, so a test can
// check both. A warning from scope "os" comes out as "4|os: ...", LOG_WARNING being 4.
void print_syslog(int priority, const char* text) { printf("%d|%s\n", priority, text); }

TEST(LogLines, SyslogGetsScopePrefixAndPriority) {
  auto run = run_in_child([] {
    set_syslog_writer(print_syslog);
    global::state.log_sinks = kSyslog;
    warn("os", "failed to query file handle limit, may limit max windows");
    err(nullptr, "broken %d", 1);
    info("config", "loaded");
    return 0;
  });
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, std::to_string(LOG_WARNING) + "|os: failed to query file handle limit, may limit max windows\n" +
                         std::to_string(LOG_ERR) + "|broken 1\n" + std::to_string(LOG_INFO) + "|config: loaded\n");
}

TEST(LogLines, RealSyslogCallCarriesTheText) {
  // Has to live through the whole run: with no daemon to reach, the line would take the
  // standard-error form and not pass through syslog(3).
  const halvane::testing::SystemLogSocket daemon;
  // LOG_PERROR makes syslog(3) echo each message to standard error.
  auto run = run_in_child([] {
    openlog("halvane-test", LOG_PERROR, LOG_USER);
    global::state.log_sinks = kSyslog;
    warn("os", "hello from the system log");
    return 0;
  });
  // The sink for standard error is off, so this text can only be the echo of LOG_PERROR, with the
  // name given to openlog in front.
  EXPECT_EQ(run.err, "halvane-test: os: hello from the system log\n");
}

// Without a log daemon, as in a container, the system log's lines would be
// lost: they go to standard error, once even when that sink is on too.
TEST(LogLines, WithoutALogDaemonLinesGoToStandardError) {
  const halvane::testing::ScratchDir dir;
  const std::string absent = dir.path().string() + "/absent";
  // A socket file left behind by a daemon that has gone.
  const std::string stale = dir.path().string() + "/stale";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The copy adds no terminator. It stops one byte short of the array, and the zeroed address
  // supplies the ending null.
  stale.copy(address.sun_path, sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Closing the socket does not remove its file, so the path still exists but nobody receives on
  // it.
  close(fd);
  // The last case names a folder where a socket is expected.
  const struct {
    std::string socket;
    Sinks sinks;
  } cases[] = {{absent, kSyslog}, {absent, kBoth}, {stale, kSyslog}, {dir.path(), kSyslog}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.socket);
    set_syslog_socket(c.socket.c_str());
    auto run = run_in_child([&] {
      // With LOG_PERROR a line that still went through syslog(3) would show up a second time,
      // starting with "halvane-test: ", and break the exact comparison below.
      openlog("halvane-test", LOG_PERROR, LOG_USER);
      global::state.log_sinks = c.sinks;
      warn("os", "no daemon %d", 1);
      info(nullptr, "plain");
      return 0;
    });
    set_syslog_socket(nullptr);
    EXPECT_EQ(run.err, "warning(os): no daemon 1\ninfo: plain\n");
  }
}

TEST(LogLines, NoSinksWriteNothing) {
  auto run = run_in_child([] {
    // The writer is installed although no sink is on, so that a line sent to the system log by
    // mistake would appear in run.out.
    set_syslog_writer(print_syslog);
    global::state.log_sinks = kNone;
    err("os", "nothing");
    return 0;
  });
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

// Leaves log_sinks as it finds it, unlike the other line tests: until something sets the sinks,
// even an error must be silent.
TEST(LogLines, BeforeStartUpLinesGoNowhere) {
  auto run = run_in_child([] {
    set_syslog_writer(print_syslog);
    err("os", "too early");
    return 0;
  });
  EXPECT_EQ(run.out + run.err, "");
}

TEST(LogLines, TwoThreadsWriteWholeLines) {
  auto run = run_in_child([] {
    global::state.log_sinks = kStderr;
    // Each thread repeats one letter, so a line made of pieces from both threads equals neither
    // expected line.
    const std::string a(5000, 'a');
    const std::string b(5000, 'b');
    std::thread first([&] {
      for (int i = 0; i < 50; ++i) info("t", "%s", a.c_str());
    });
    std::thread second([&] {
      for (int i = 0; i < 50; ++i) info("t", "%s", b.c_str());
    });
    first.join();
    second.join();
    return 0;
  });
  const std::string line_a = "info(t): " + std::string(5000, 'a');
  const std::string line_b = "info(t): " + std::string(5000, 'b');
  size_t start = 0;
  int lines = 0;
  while (start < run.err.size()) {
    size_t end = run.err.find('\n', start);
    // Must stop the test here: with npos, end + 1 would wrap to 0 and the loop would start over
    // without end.
    ASSERT_NE(end, std::string::npos);
    std::string line = run.err.substr(start, end - start);
    EXPECT_TRUE(line == line_a || line == line_b) << "mixed line at " << lines;
    start = end + 1;
    ++lines;
  }
  EXPECT_EQ(lines, 100);
}


// What a stream's budget lets through of output that repeats one message.
TEST(LogBudget, RepeatedMessagesStopAtTheBoundAndAreCountedAtTheEnd) {
  auto run = run_in_child([] {
    global::state.log_sinks = kStderr;
    {
      // Declared before its scope, so it is destroyed after it. The summary is therefore logged
      // once this budget is no longer in force and is not counted against it.
      Budget budget;
      const BudgetScope scope(budget);
      // Ten lines pass, the tenth is followed by the notice, and 15 are dropped. The line logged
      // after the nested block is dropped too, which makes the 16 in the summary.
      for (int i = 0; i < 25; ++i) warn("stream", "invalid C0 character, ignoring: 0x%x", i);
      // A different format has its own count, so these two lines pass although the warning above
      // is used up.
      for (int i = 0; i < 2; ++i) info("stream", "executing C1 0x%x as ESC %c", 0x85, 'E');
      {
        // A tmux pane's own stream inside the outer one counts apart.
        Budget inner;
        const BudgetScope nested(inner);
        // Passes as 0x63, since the inner budget has counted nothing yet. It drops nothing either,
        // so its end adds no summary line.
        warn("stream", "invalid C0 character, ignoring: 0x%x", 99);
      }
      warn("stream", "invalid C0 character, ignoring: 0x%x", 100);
    }
    warn("stream", "invalid C0 character, ignoring: 0x%x", 101);  // no budget in force
    return 0;
  });
  std::string expected;
  for (int i = 0; i < 10; ++i) {
    char line[64];
    snprintf(line, sizeof line, "warning(stream): invalid C0 character, ignoring: 0x%x\n", i);
    expected += line;
  }
  expected +=
      "warning(stream): repeated too often: dropping further lines like \"invalid C0 character, ignoring: 0x%x\"\n"
      "info(stream): executing C1 0x85 as ESC E\n"
      "info(stream): executing C1 0x85 as ESC E\n"
      "warning(stream): invalid C0 character, ignoring: 0x63\n"
      "warning(stream): dropped 16 more lines like \"invalid C0 character, ignoring: 0x%x\"\n"
      "warning(stream): invalid C0 character, ignoring: 0x65\n";
  EXPECT_EQ(run.err, expected);
}

TEST(LogBudget, MessagesBeyondTheTableShareOneBound) {
  auto run = run_in_child([] {
    set_syslog_writer(print_syslog);
    global::state.log_sinks = kSyslog;
    // Keys are compared by address, so every row is a message of its own. The storage is static
    // and outlasts the budget that keeps pointers to it.
    static char keys[Budget::kMessages + 2][8];
    for (uint32_t i = 0; i < Budget::kMessages + 2; ++i) snprintf(keys[i], sizeof keys[i], "m%u", i);
    {
      Budget budget;
      const BudgetScope scope(budget);
      // Fills all 32 entries of the table. The key is passed apart from the format, because "%s"
      // alone would make all of these one message.
      for (uint32_t i = 0; i < Budget::kMessages; ++i) write_as(keys[i], Level::warning, "t", "%s", keys[i]);
      // Six rounds of two keys make 12 lines on the shared entry: ten pass and two are dropped.
      for (int round = 0; round < 6; ++round) {
        for (uint32_t i = Budget::kMessages; i < Budget::kMessages + 2; ++i) {
          write_as(keys[i], Level::warning, "t", "%s", keys[i]);
        }
      }
    }
    return 0;
  });
  const std::string prefix = std::to_string(LOG_WARNING) + "|t: ";
  size_t lines = 0;
  for (char c : run.out) lines += c == '\n';
  // The table's messages once each, ten of the twelve others and the notice,
  // then the count of the two dropped.
  EXPECT_EQ(lines, Budget::kMessages + 10 + 1 + 1) << run.out;
  // The shared entry can stand for messages of several scopes, so its summary has neither a scope
  // prefix nor a sample text.
  EXPECT_NE(run.out.find(std::to_string(LOG_WARNING) + "|dropped 2 more lines of messages that repeated too often\n"),
            std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace halvane::log
