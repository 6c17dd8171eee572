#include "commands/git/tool_run.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "commands/runner/subprocess.h"
#include "common/app_error.h"

namespace kavel::tools {
namespace {

// Reads both pipes until each reaches end of file; reading them together keeps
// a child that fills one pipe from blocking while we wait on the other.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buffer[16384];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw AppError::io(errno);
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // end of file, or a broken pipe: nothing more to read
        --open_count;
      }
    }
  }
}

}  // namespace

bool ToolOutput::succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

ToolOutput run_tool(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
  Spawned child = spawn({.argv = argv, .cwd = cwd.string(), .in = Stdio::Null, .out = Stdio::Pipe,
                         .err = Stdio::Pipe, .new_process_group = false});
  ToolOutput result;
  try {
    drain(child.out.get(), child.err.get(), result.out, result.err);
  } catch (...) {
    child.out.reset();  // a child still writing then ends on a broken pipe
    child.err.reset();
    wait_for(child.pid);
    throw;
  }
  result.status = wait_for(child.pid);
  return result;
}

}  // namespace kavel::tools
