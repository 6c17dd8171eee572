/*
 * Tracks child processes by run id and counts starts and stops in progress, all in one
 * mutex-guarded State that each active Hold also shares. A start takes a Hold, and insert and
 * remove bracket the child's time in the map. For shutdown, close refuses new starts and waits out
 * pending ones, then wait_idle blocks until nothing is left.
 */
#include "commands/runner/running_processes.h"

namespace kavel {

RunningProcesses::RunningProcesses(std::chrono::milliseconds stop_grace)
    : state_(std::make_shared<State>()), stop_grace_(stop_grace) {}

RunningProcesses::Hold& RunningProcesses::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    // Gives back the count already held before taking over the other's, or it would never drop and
    // waiters would hang.
    release();
    state_ = std::move(other.state_);
    count_ = other.count_;
  }
  return *this;
}

RunningProcesses::Hold::~Hold() { release(); }

void RunningProcesses::Hold::release() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    --((*state_).*count_);
  }
  state_->changed.notify_all();
  // Makes a second release a no-op, so the count drops once per Hold.
  state_.reset();
}

RunningProcesses::Hold RunningProcesses::begin_start() {
  std::lock_guard lock(state_->mutex);
  // Checked under the same lock as the increment, so close either sees this start counted or the
  // caller gets an empty Hold.
  if (state_->closed) return Hold();
  ++state_->starting;
  return Hold(state_, &State::starting);
}

RunningProcesses::Hold RunningProcesses::begin_stop() {
  std::lock_guard lock(state_->mutex);
  // Ignores closed, since stops must still work during shutdown.
  ++state_->stopping;
  return Hold(state_, &State::stopping);
}

void RunningProcesses::insert(std::int64_t run_id, std::shared_ptr<ChildProcess> child,
                              std::shared_ptr<RunCapture> capture) {
  std::lock_guard lock(state_->mutex);
  // Replaces any entry with the same id. Insert before releasing the start Hold, or wait_idle
  // could return in between.
  state_->children[run_id] = Live{std::move(child), std::move(capture)};
}

std::shared_ptr<ChildProcess> RunningProcesses::find(std::int64_t run_id) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->children.find(run_id);
  return it == state_->children.end() ? nullptr : it->second.child;
}

std::shared_ptr<RunCapture> RunningProcesses::capture(std::int64_t run_id) const {
  std::lock_guard lock(state_->mutex);
  auto it = state_->children.find(run_id);
  return it == state_->children.end() ? nullptr : it->second.capture;
}

void RunningProcesses::remove(std::int64_t run_id) {
  {
    std::lock_guard lock(state_->mutex);
    state_->children.erase(run_id);
  }
  state_->changed.notify_all();
}

std::vector<std::int64_t> RunningProcesses::run_ids() const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::int64_t> ids;
  ids.reserve(state_->children.size());
  for (const auto& entry : state_->children) ids.push_back(entry.first);
  return ids;
}

void RunningProcesses::close() {
  std::unique_lock lock(state_->mutex);
  state_->closed = true;
  // Deadlocks if the calling thread itself keeps a start Hold.
  state_->changed.wait(lock, [&] { return state_->starting == 0; });
}

void RunningProcesses::wait_idle() const {
  std::unique_lock lock(state_->mutex);
  // With one child and one stop, remove alone does not end the wait; the stop's Hold must go too.
  state_->changed.wait(lock, [&] { return state_->children.empty() && state_->starting == 0 && state_->stopping == 0; });
}

}  // namespace kavel
