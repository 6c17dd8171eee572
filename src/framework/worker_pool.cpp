/*
 * Runs queued functions on at most eight shared GLib threads. Each one is moved to the heap,
 * because the pool passes only a pointer, and is deleted by run_job after it has run.
 */
#include "framework/worker_pool.h"

#include <glib.h>

#include <cstdio>

#include "common/app_error.h"

namespace kavel::framework {

namespace {
void run_job(gpointer data, gpointer) {
  auto* work = static_cast<std::function<void()>*>(data);
  (*work)();
  delete work;
}

GThreadPool* pool() {
  // Shared threads, created on demand; the pool lives as long as the process.
  static GThreadPool* p = g_thread_pool_new(run_job, nullptr, 8, FALSE, nullptr);
  return p;
}
}  // namespace

void run_on_worker(std::function<void()> work) {
  g_thread_pool_push(pool(), new std::function<void()>(std::move(work)), nullptr);
}

void run_on_worker_logged(std::function<void()> work, std::string what) {
  run_on_worker([work = std::move(work), what = std::move(what)] {
    try {
      work();
    } catch (const AppError& e) {
      // Only AppError is caught here; work that may throw anything else has to catch it itself.
      std::fprintf(stderr, "%s: %s\n", what.c_str(), e.text().c_str());
    }
  });
}

}  // namespace kavel::framework
