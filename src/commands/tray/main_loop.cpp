/*
 * Hands a function to the thread of the default GLib context and blocks the caller until it has
 * run, with a Pending on the caller's stack carrying the work, its exception and the done flag.
 */
#include "commands/tray/main_loop.h"

#include <glib.h>

#include <condition_variable>
#include <exception>
#include <mutex>

namespace kavel {

namespace {
struct Pending {
  const std::function<void()>* work;
  std::exception_ptr failure;
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
};
}  // namespace

void run_on_main_loop(const std::function<void()>& work) {
  GMainContext* main = g_main_context_default();
  // The loop's own thread would wait here for work that only it can run.
  if (g_main_context_is_owner(main)) {
    work();
    return;
  }
  Pending pending;
  pending.work = &work;
  // GLib may run the function right here when no thread owns the context, so the mutex must not be
  // held yet.
  g_main_context_invoke(
      main,
      [](gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        // An exception must not unwind through GLib's C frames, so it is carried over to the
        // waiting caller.
        try {
          (*p->work)();
        } catch (...) {
          p->failure = std::current_exception();
        }
        // Held across the notify: otherwise the caller could see done, return and destroy the
        // Pending while notify_one still uses it.
        std::lock_guard<std::mutex> lock(p->mutex);
        p->done = true;
        p->done_cv.notify_one();
        return G_SOURCE_REMOVE;
      },
      &pending);
  std::unique_lock<std::mutex> lock(pending.mutex);
  pending.done_cv.wait(lock, [&] { return pending.done; });
  if (pending.failure) std::rethrow_exception(pending.failure);
}

}  // namespace kavel
