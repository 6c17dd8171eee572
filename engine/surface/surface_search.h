// A running search of a surface's terminal: its thread and stop handle.
#pragma once

#include <memory>
#include <string_view>

#include "platform/error.h"
#include "platform/thread.h"
#include "terminal/search_thread.h"

namespace halvane::surface {

// Destroying it stops and joins the search thread.
struct Search {
  // The search thread "search" over the terminal, reporting each event
  // through `callback` on that thread.
  static Result<std::unique_ptr<Search>> start(std::mutex& mutex, terminal::Terminal& terminal,
                                               terminal::search::Thread::EventCallback callback, void* userdata);
  ~Search();

  std::unique_ptr<terminal::search::Thread> state;
  os::Thread thread;
};

}  // namespace halvane::surface
