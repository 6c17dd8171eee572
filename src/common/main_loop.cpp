/*
 * Wraps a closure as a one-shot GLib source, and lets another thread block until its closure has
 * run on the main loop.
 */
#include "common/main_loop.h"

#include <condition_variable>
#include <exception>
#include <mutex>

namespace kavel {

namespace {

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void post_to_main_loop(std::function<void()> task, Post when, GMainContext* loop) {
  if (loop == nullptr) loop = g_main_context_default();
  // Owned by the source from here on: GLib calls delete_task when it drops the source, whether or
  // not the task ran.
  auto* held = new std::function<void()>(std::move(task));
  // Sources of one priority run in the order they were added.
  if (when == Post::now_on_loop) {
    g_main_context_invoke_full(loop, G_PRIORITY_DEFAULT, run_task, held, delete_task);
    return;
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, when == Post::when_idle ? G_PRIORITY_DEFAULT_IDLE : G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_task, held, delete_task);
  g_source_attach(source, loop);
  // The context holds its own reference once the source is attached.
  g_source_unref(source);
}

void run_on_main_loop(const std::function<void()>& work) {
  if (on_main_loop()) {
    work();
    return;
  }
  std::exception_ptr failure;
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  post_to_main_loop(
      [&] {
        // An exception must not unwind through GLib's C frames, so it is kept for the waiting
        // thread.
        try {
          work();
        } catch (...) {
          failure = std::current_exception();
        }
        // Notifying under the lock keeps the waiter from returning, and destroying these locals,
        // before notify_one is done.
        std::lock_guard lock(mutex);
        done = true;
        done_cv.notify_one();
      },
      Post::now_on_loop);
  std::unique_lock lock(mutex);
  done_cv.wait(lock, [&] { return done; });
  if (failure) std::rethrow_exception(failure);
}

bool on_main_loop() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace kavel
