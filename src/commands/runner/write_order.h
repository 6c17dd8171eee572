#pragma once
// The order in which a program wrote to its two output pipes, as the system
// saw the writes: a read of two pipes cannot tell which of the lines waiting
// in both came first, but an inotify watch on each pipe queues one event a
// write, in the order the writes were made (a pipe's writes one after
// another merge into one).

#include <chrono>
#include <cstddef>

#include "commands/runner/subprocess.h"

namespace kavel {

class WriteOrder {
 public:
  // Watches the two pipes' read ends; where the system gives no inotify
  // instance (the user's are all taken) nothing is known.
  WriteOrder(int out_fd, int err_fd);

  bool known() const { return static_cast<bool>(inotify_); }
  // Readable once writes were noted; -1 when nothing is known.
  int fd() const { return inotify_.get(); }

  // Reads what was noted since the last call onto `turns()`. False when the
  // system dropped notes (its queue ran over): the turns then say nothing.
  bool take();
  // Waits up to `at_most` for a note; whether one came.
  bool wait(std::chrono::milliseconds at_most) const;
  // The turns are the pipes in the order they were written to, 0 for the
  // first and 1 for the second, oldest first; never the same twice in a row.
  bool has_turns() const { return turns_ > 0; }
  // The oldest turn's pipe, while there are turns.
  int first_turn() const { return first_; }
  // How many of the turns are pipe `pipe`'s.
  std::size_t turns_of(int pipe) const { return pipe == first_ ? (turns_ + 1) / 2 : turns_ / 2; }
  void pop_front();
  void clear() { turns_ = 0; }
  // From now on nothing is known.
  void forget();

 private:
  void add(int pipe);

  UniqueFd inotify_;
  int watches_[2] = {-1, -1};
  // The turns take the pipes in turn, so their first pipe and their number
  // are all of them.
  int first_ = 0;
  std::size_t turns_ = 0;
};

}  // namespace kavel
