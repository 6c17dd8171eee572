/*
 * Checks which targets may be opened, how paths become file URLs, and who gets to open them. The
 * target tests use real files in a scratch directory, since the decision depends on modes, links
 * and contents. The open_url tests pass in a Recorder's callbacks, so no opener is started. Only
 * the spawn_opener tests go through the real spawn call, and the one that changes the log settings
 * does so in a child process.
 */
#include "surface/url_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/global.h"
#include "platform/log.h"
#include "platform/testing/process_state.h"
#include "test_wait.h"

namespace halvane::surface {
namespace {

using halvane::testing::run_in_child;
using halvane::testing::ScratchDir;

TEST(OpenableTarget, AllowsWebMailAndExistingFilesOnly) {
  ScratchDir dir;
  dir.write("notes.txt", "x");
  dir.write("with space.txt", "x");
  const std::string file = dir.path().string() + "/notes.txt";
  struct Case {
    std::string target;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com/a?b=c", true},
      {"HTTP://example.com", true},
      {"mailto:someone@example.com", true},
      {file, true},
      {"file://" + file, true},
      {"file://localhost" + file, true},
      {"file://" + dir.path().string() + "/with%20space.txt", true},
      {dir.path().string() + "/missing.txt", false},
      {"file://" + dir.path().string() + "/missing.txt", false},
      {"file://elsewhere.example" + file, false},
      {"file://" + dir.path().string() + "/bad%2", false},
      {"notes.txt", false},
      {"ftp://example.com/file", false},
      {"javascript:alert(1)", false},
      {"ssh://host", false},
      {"--help", false},
      {"-https://example.com", false},
      {"http://", false},
      {"http://a", true},
      {"https://", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_openable_target(c.target), c.allowed) << c.target;
}

// What opening would run is never a target: programs (any execute bit) and
// desktop entries, by name, by the name a link leads to, or by their first
// bytes; nor text an opener could misread.
TEST(OpenableTarget, RefusesWhatOpeningWouldRun) {
  ScratchDir dir;
  dir.write("run.sh", "#!/bin/sh\n");
  // Mode 0744 gives execute permission to the owner alone, which is enough for a refusal.
  ASSERT_EQ(chmod((dir.path().string() + "/run.sh").c_str(), 0744), 0);
  dir.write("app.desktop", "[Desktop Entry]\nExec=id\n");
  // The content is harmless on purpose: only the name, compared without regard to case, can refuse
  // this file.
  dir.write("APP.DESKTOP", "x");
  // The comment line is 12 bytes long, so the header starts at offset 12, within the 32 that
  // is_desktop_entry() allows.
  dir.write("launcher", "# a comment\n[Desktop Entry]\nExec=id\n");
  // Unlike the entry header, this one counts only at the very start of the file.
  dir.write("action", "[Desktop Action new]\n");
  dir.write("plain.txt", "[Desktop Entry]\nExec=id\n");
  // Opening the link reads the bytes of app.desktop, so the header at offset 0 refuses it even
  // before the resolved name is looked at.
  ASSERT_EQ(symlink((dir.path().string() + "/app.desktop").c_str(), (dir.path().string() + "/innocent.txt").c_str()), 0);
  dir.write("sub/readme.md", "x");
  struct Case {
    std::string target;
    bool allowed;
  };
  const std::string d = dir.path();
  // The folder passes although folders carry execute bits, because may_open_file() accepts
  // directories before it looks at the mode. Among the URLs, \xff is not UTF-8, while \xc2\x9b is
  // valid but decodes to 0x9B, a control character in the refused range 0x7F to 0x9F.
  const Case cases[] = {
      {d + "/run.sh", false},
      {"file://" + d + "/run.sh", false},
      {"/usr/bin/id", false},
      {"file:///usr/bin/id", false},
      {d + "/app.desktop", false},
      {"file://" + d + "/APP.DESKTOP", false},
      {d + "/launcher", false},
      {d + "/action", false},
      {d + "/innocent.txt", false},
      {d + "/sub", true},
      {d + "/sub/readme.md", true},
      {"file://" + d + "/plain.txt", false},  // a desktop entry by its first bytes, whatever its name
      {"http://example.com/\xff", false},
      {"http://example.com/\xc3\xa9", true},
      {"http://example.com/a b", false},
      {"http://example.com/\x1b]", false},
      {"https://example.com/\xc2\x9b", false},
      {d + "/sub/readme.md\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_openable_target(c.target), c.allowed) << c.target;
}

TEST(FileUrl, EscapesWhatAPathMayHoldButAUrlMayNot) {
  // Each byte outside the allowed set becomes a percent sign and two upper-case hex digits, so the
  // two-byte character at the end turns into %C3%A9. A bare # or ? would end the path part of a
  // URL.
  EXPECT_EQ(file_url("/tmp/a b/%x#?\xc3\xa9.txt"), "file:///tmp/a%20b/%25x%23%3F%C3%A9.txt");
  ScratchDir dir;
  dir.write("a b#.txt", "x");
  // The round trip: the escapes have to decode back to the exact name, or the file would not be
  // found.
  EXPECT_TRUE(is_openable_target(file_url(dir.path().string() + "/a b#.txt")));
}

// Takes the place of both the host and the opener. The callbacks capture this, so the Recorder
// must outlive them; host_answer starts as false, which makes the host refuse.
struct Recorder {
  std::vector<OpenUrlRequest> host_calls;
  std::vector<std::vector<std::string>> spawns;
  bool host_answer = false;

  HostOpenUrl host() {
    return [this](const OpenUrlRequest& request) {
      // Copies only the view of the URL, so the text must outlive the checks, as the string
      // literals used here do.
      host_calls.push_back(request);
      return host_answer;
    };
  }
  OpenerSpawn spawn() {
    return [this](const std::vector<std::string>& argv) {
      spawns.push_back(argv);
      return Status{};
    };
  }
};

TEST(OpenUrl, TheHostGoesFirst) {
  Recorder r;
  r.host_answer = true;
  ASSERT_TRUE(open_url({"https://example.com", kOpenKindText}, r.host(), r.spawn()));
  ASSERT_EQ(r.host_calls.size(), 1u);
  EXPECT_EQ(r.host_calls[0].url, "https://example.com");
  EXPECT_EQ(r.host_calls[0].kind, kOpenKindText);
  EXPECT_TRUE(r.spawns.empty());
}

// The host's refusal is final: its checks are the host's to make.
TEST(OpenUrl, RefusedByTheHostRunsNothing) {
  Recorder r;
  // The Recorder keeps its default answer, so the host is asked once and says no.
  EXPECT_EQ(open_url({"https://example.com/", 0}, r.host(), r.spawn()).error(), Error::AccessDenied);
  EXPECT_EQ(r.host_calls.size(), 1u);
  EXPECT_TRUE(r.spawns.empty());
}

TEST(OpenUrl, WithoutAHostTheOpenerRunsWithTheUrlAsItsOneArgument) {
  Recorder r;
  // The URL is full of shell syntax, which must arrive unsplit and unexpanded. ${IFS} would act as
  // a space in a shell, and avoids the real space that would get the target refused earlier.
  ASSERT_TRUE(open_url({"https://example.com/$(touch${IFS}x);ls", 0}, HostOpenUrl{}, r.spawn()));
  ASSERT_EQ(r.spawns.size(), 1u);
  EXPECT_EQ(r.spawns[0], (std::vector<std::string>{"xdg-open", "https://example.com/$(touch${IFS}x);ls"}));
}

TEST(OpenUrl, RefusedTargetsReachNeitherHostNorOpener) {
  // A fresh Recorder for each target keeps the counts separate, and the host is present, so an
  // empty host_calls shows that the check comes before it.
  for (const char* target : {"--version", "-x", "ftp://example.com", "/no/such/file/anywhere", "/usr/bin/id"}) {
    Recorder r;
    const Status opened = open_url({target, 0}, r.host(), r.spawn());
    EXPECT_EQ(opened.error(), Error::InvalidArgument) << target;
    EXPECT_TRUE(r.host_calls.empty()) << target;
    EXPECT_TRUE(r.spawns.empty()) << target;
  }
}

// The log lines of a child process body, printed to its standard output.
std::mutex g_lines_lock;
// Filled from the waiter thread and read by the polling loop, so both sides hold g_lines_lock.
std::vector<std::string> g_lines;

void collect(int, const char* text) {
  std::lock_guard lock(g_lines_lock);
  g_lines.emplace_back(text);
}

TEST(SpawnOpener, LogsTheOpenersErrorOutputLineByLine) {
  // The log writer and sinks are process-wide, so they are changed in a child and other tests keep
  // theirs. Exit code 2 means the spawn failed, 1 that the lines never came.
  auto run = run_in_child([] {
    log::set_syslog_writer(collect);
    global::state.log_sinks = log::Sinks{.stderr = false, .syslog = true};
    // The second text has no newline, which covers the flush of an unfinished line once the pipe
    // closes.
    if (!spawn_opener({"/bin/sh", "-c", "echo first >&2; printf 'second' >&2"})) return 2;
    const auto deadline = std::chrono::steady_clock::now() + test_wait::kHangLimit;
    // The waiter thread is detached and cannot be joined, so the test has to poll for its output.
    while (std::chrono::steady_clock::now() < deadline) {
      {
        // The inner block releases the lock before the sleep; otherwise the waiter could hardly
        // get in to add a line.
        std::lock_guard lock(g_lines_lock);
        if (g_lines.size() >= 2) {
          for (const auto& line : g_lines) printf("%s\n", line.c_str());
          return 0;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 1;
  });
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "os-open: open stderr=first\nos-open: open stderr=second\n");
}

TEST(SpawnOpener, AMissingProgramIsAnError) {
  // The name has no slash, so PATH is searched; posix_spawnp then reports ENOENT, which becomes
  // FileNotFound.
  EXPECT_EQ(spawn_opener({"halvane-no-such-opener"}).error(), Error::FileNotFound);
}

}  // namespace
}  // namespace halvane::surface
