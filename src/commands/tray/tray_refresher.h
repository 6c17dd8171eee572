#pragma once
// Rebuilds the tray menu every 15 seconds on a thread of its own; a failed
// rebuild is dropped silently (the old menu stays).

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "lib/app.h"

namespace kavel {

class TrayRefresher {
 public:
  static constexpr std::chrono::seconds kPeriod{15};

  // Starts the thread; throws AppError "failed to spawn thread".
  explicit TrayRefresher(App& app, std::chrono::milliseconds period = kPeriod);
  // Stops and joins the thread, running the main loop meanwhile so that a
  // menu swap the thread waits for can finish.
  ~TrayRefresher();
  TrayRefresher(const TrayRefresher&) = delete;
  TrayRefresher& operator=(const TrayRefresher&) = delete;

 private:
  void body();

  App& app_;
  std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace kavel
