// The program's command line as a Linux user meets it: help and the version
// are printed without starting anything, and what it does not know is
// refused with the usage and status 2, never taken for a start.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_paths.h"
#include "test_support.h"
#include "test_wait.h"

namespace bridge_test {
namespace {

struct Outcome {
  std::optional<int> status;  // none: it started the app instead
  std::string out, err;
};

// Runs dovrin with `args` and a home of its own, without a display. A start
// of the app shows as its two window lines, and then it is ended: waiting
// for the exit of a program that runs on would only end at the hang limit.
Outcome run_dovrin(const std::vector<std::string>& args, const std::filesystem::path& home) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string binary = std::string(DOVRIN_BINARY_DIR) + "/dovrin";
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  Outcome outcome;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* texts[2] = {&outcome.out, &outcome.err};
  bool started = false;
  while ((fds[0].fd >= 0 || fds[1].fd >= 0) && !started) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        fds[i].fd = -1;
      } else {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      }
    }
    started = outcome.out.find("\nlauncher ") != std::string::npos;
  }
  if (started) kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  close(err[0]);
  if (!started && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  return outcome;
}

TEST(CommandLine, HelpAndVersionArePrintedAndWhatIsUnknownIsRefused) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool usage_on_stdout;  // else on standard error, after what was wrong
    std::string said;      // the start of what the program printed
  };
  const std::string usage = "Usage: dovrin [--launcher]\n";
  const Case cases[] = {
      {{"--help"}, 0, true, usage},
      {{"-h"}, 0, true, usage},
      {{"--launcher", "--help"}, 0, true, usage},
      {{"--version"}, 0, false, "dovrin 0.1.0\n"},
      {{"--bogus"}, 2, false, "dovrin: unknown option '--bogus'\n" + usage},
      {{"--headles"}, 2, false, "dovrin: unknown option '--headles'\n" + usage},
      {{"--headless", "-x"}, 2, false, "dovrin: unknown option '-x'\n" + usage},
      {{"projects"}, 2, false, "dovrin: unexpected argument 'projects'\n" + usage},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    SCOPED_TRACE("dovrin" + line);
    dovrin_test::TempDir home;
    const Outcome outcome = run_dovrin(c.args, home.path());
    ASSERT_TRUE(outcome.status.has_value()) << "the app started:\n" << outcome.out << outcome.err;
    EXPECT_EQ(*outcome.status, c.status);
    const std::string& said = c.status == 0 ? outcome.out : outcome.err;
    EXPECT_TRUE(said.starts_with(c.said)) << said;
    if (c.status == 0) {
      EXPECT_EQ(outcome.err, "");
    } else {
      EXPECT_EQ(outcome.out, "");
    }
    if (c.usage_on_stdout) {
      EXPECT_NE(outcome.out.find("--headless"), std::string::npos) << outcome.out;
    }
    // Nothing of the app ran: no catalogue was made.
    EXPECT_FALSE(std::filesystem::exists(home / "data")) << "the app touched its data folder";
  }
}

}  // namespace
}  // namespace bridge_test
