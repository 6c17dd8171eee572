#include "surface/url_open.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/global.h"
#include "platform/log.h"
#include "platform/test_support.h"

namespace halvane::surface {
namespace {

using halvane::testing::run_in_child;
using halvane::testing::ScratchDir;

TEST(OpenableTarget, AllowsWebMailAndExistingFilesOnly) {
  ScratchDir dir;
  dir.write("notes.txt", "x");
  dir.write("with space.txt", "x");
  const std::string file = dir.path() + "/notes.txt";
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
      {"file://" + dir.path() + "/with%20space.txt", true},
      {dir.path() + "/missing.txt", false},
      {"file://" + dir.path() + "/missing.txt", false},
      {"file://elsewhere.example" + file, false},
      {"file://" + dir.path() + "/bad%2", false},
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
  for (const Case& c : cases) EXPECT_EQ(isOpenableTarget(c.target), c.allowed) << c.target;
}

struct Recorder {
  std::vector<OpenUrlRequest> host_calls;
  std::vector<std::vector<std::string>> spawns;
  bool host_answer = false;

  HostOpenUrl host() {
    return [this](const OpenUrlRequest& request) {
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
  ASSERT_TRUE(openUrl({"https://example.com", kOpenKindText}, r.host(), r.spawn()));
  ASSERT_EQ(r.host_calls.size(), 1u);
  EXPECT_EQ(r.host_calls[0].url, "https://example.com");
  EXPECT_EQ(r.host_calls[0].kind, kOpenKindText);
  EXPECT_TRUE(r.spawns.empty());
}

TEST(OpenUrl, DeclinedByTheHostRunsTheOpenerWithTheUrlAsItsOneArgument) {
  Recorder r;
  ASSERT_TRUE(openUrl({"https://example.com/$(touch x);ls", 0}, r.host(), r.spawn()));
  ASSERT_EQ(r.spawns.size(), 1u);
  EXPECT_EQ(r.spawns[0], (std::vector<std::string>{"xdg-open", "https://example.com/$(touch x);ls"}));
}

TEST(OpenUrl, RefusedTargetsReachNeitherHostNorOpener) {
  for (const char* target : {"--version", "-x", "ftp://example.com", "/no/such/file/anywhere"}) {
    Recorder r;
    const Status opened = openUrl({target, 0}, r.host(), r.spawn());
    EXPECT_EQ(opened.error(), Error::InvalidArgument) << target;
    EXPECT_TRUE(r.host_calls.empty()) << target;
    EXPECT_TRUE(r.spawns.empty()) << target;
  }
}

// The log lines of a child process body, printed to its standard output.
std::mutex g_lines_lock;
std::vector<std::string> g_lines;

void collect(int, const char* text) {
  std::lock_guard lock(g_lines_lock);
  g_lines.emplace_back(text);
}

TEST(SpawnOpener, LogsTheOpenersErrorOutputLineByLine) {
  auto run = run_in_child([] {
    log::set_syslog_writer(collect);
    global::state.log_sinks = log::Sinks{.stderr = false, .syslog = true};
    if (!spawnOpener({"/bin/sh", "-c", "echo first >&2; printf 'second' >&2"})) return 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      {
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
  EXPECT_EQ(spawnOpener({"halvane-no-such-opener"}).error(), Error::FileNotFound);
}

}  // namespace
}  // namespace halvane::surface
