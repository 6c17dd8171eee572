// A running search of a surface's terminal: its thread and stop handle.
#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include "platform/error.h"
#include "platform/thread.h"
#include "terminal/search_thread.h"

namespace halvane::surface {

// Destroying it stops and joins the search thread.
struct Search {
  // The search thread "search" over the terminal, reporting each event
  // through `callback` on that thread with this record as its user data.
  static Result<std::unique_ptr<Search>> start(std::mutex& mutex, terminal::Terminal& terminal,
                                               terminal::search::Thread::EventCallback callback, void* owner);
  ~Search();

  void* owner = nullptr;  // the surface
  // Set while the owner joins the thread: events then never wait for the
  // owner's mailbox, which the joining owner does not drain.
  std::atomic<bool> stopping{false};
  std::unique_ptr<terminal::search::Thread> state;
  os::Thread thread;
};

}  // namespace halvane::surface
