// The I/O thread "io": starts the child through the back end, executes
// every mailbox message against the Termio, and stops the child on its way
// out. A start failure is written into the terminal.
#pragma once

#include <memory>
#include <optional>

#include "platform/backend/epoll_loop.h"
#include "platform/error.h"
#include "platform/loop_thread.h"
#include "termio/message.h"
#include "termio/size.h"

namespace halvane::termio {

class Termio;

class Thread {
 public:
  static Result<std::unique_ptr<Thread>> create();
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // The thread body; returns once stop was requested.
  void run(Termio& termio);
  // Starts `run` on a new thread named "io".
  Status spawn(Termio& termio);
  // Asks the thread to end (any thread); join waits for it.
  void request_stop();
  void join();

  struct Flags {
    bool drain = false;
    bool linefeed_mode = false;
    bool has_inspector = false;
  };
  Flags flags;
  std::optional<Size> pending_resize;
  bool selection_scroll_active = false;
  uint64_t resizes_applied = 0;  // for tests

 private:
  Thread() = default;
  static backend::CallbackAction on_wakeup(void* userdata, backend::Loop& loop, backend::Completion& c,
                                           const backend::CompletionResult& result);
  static backend::CallbackAction on_coalesce(void* userdata, backend::Loop& loop, backend::Completion& c,
                                             const backend::CompletionResult& result);
  static backend::CallbackAction on_selection_scroll(void* userdata, backend::Loop& loop, backend::Completion& c,
                                                     const backend::CompletionResult& result);
  static backend::CallbackAction on_sync_reset(void* userdata, backend::Loop& loop, backend::Completion& c,
                                               const backend::CompletionResult& result);
  void arm_mailbox_and_stop();
  void drain_mailbox();
  Status handle(Message& message);
  void clear_screen(bool history);
  void focus(bool focused);
  void apply_size(const Size& size);
  void show_start_error(Error error);
  Status write(std::string_view bytes, bool linefeed);

  Termio* termio_ = nullptr;
  backend::Completion wakeup_completion_;
  backend::Completion selection_scroll_timer_;
  backend::Completion coalesce_timer_;
  backend::Completion sync_reset_timer_;
  backend::Completion sync_reset_cancel_;
  os::LoopThread thread_;
};

}  // namespace halvane::termio
