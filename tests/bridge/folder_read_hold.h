#pragma once
// Holds the thread of a running program that first reads a given folder, at
// that read, for as long as a test needs, while every other thread of the
// program runs on: a walk of the folder that lasts until the test lets it go,
// with nothing in the program for it. The program is traced (ptrace, as a
// debugger does) from a thread of the test's own while the hold lasts.

#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace bridge_test {

class FolderReadHold {
 public:
  // Traces every thread of `pid`; the first to read the entries of `folder`
  // (getdents64 on it) stops there.
  FolderReadHold(pid_t pid, const std::filesystem::path& folder);
  // Releases the held thread and stops tracing.
  ~FolderReadHold();
  FolderReadHold(const FolderReadHold&) = delete;
  FolderReadHold& operator=(const FolderReadHold&) = delete;

  // Empty once the program is traced; else why it cannot be (the test skips).
  const std::string& why_not() const { return why_not_; }
  // Waits until a thread is held and answers its id; 0 when the program
  // ended first.
  pid_t wait_held();
  // Lets the held thread go on and stops tracing; once it returns, the
  // program runs untraced.
  void release();

 private:
  void trace();
  bool reads_folder(pid_t tid) const;

  const pid_t pid_;
  const std::string folder_;
  std::string why_not_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool attached_ = false;
  bool ended_ = false;
  bool releasing_ = false;
  pid_t held_ = 0;
  std::thread tracer_;
};

}  // namespace bridge_test
