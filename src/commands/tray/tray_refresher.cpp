/*
 * Calls refresh_tray_menu once per period on a worker thread, with mutex_ guarding the two flags
 * by which the destructor asks for the end and the worker reports it.
 */
#include "commands/tray/tray_refresher.h"

#include <glib.h>

#include <system_error>

#include "commands/tray/tray_icon.h"
#include "common/app_error.h"

namespace kavel {

TrayRefresher::TrayRefresher(App& app, std::chrono::milliseconds period) : app_(app), period_(period) {
  try {
    thread_ = std::thread([this] { body(); });
  } catch (const std::system_error&) {
    throw AppError::other("failed to spawn thread");
  }
}

TrayRefresher::~TrayRefresher() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Polls finished_ because a join at this point would block the thread that has to run the main
  // loop. The sleep of 1 ms keeps an idle loop from spinning.
  while (true) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (finished_) break;
    }
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  thread_.join();
}

void TrayRefresher::body() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, period_, [this] { return stopping_; })) {
    // Unlocked during the rebuild, so the destructor can set stopping_ and poll finished_
    // meanwhile.
    lock.unlock();
    try {
      refresh_tray_menu(app_);
    } catch (...) {
      // Dropped: the next period tries again.
    }
    lock.lock();
  }
  finished_ = true;
}

}  // namespace kavel
