#include "commands/runner/running_processes.h"

namespace kavel {

void RunningProcesses::insert(std::int64_t run_id, std::shared_ptr<ChildProcess> child,
                              std::shared_ptr<RunCapture> capture) {
  std::lock_guard lock(mutex_);
  children_[run_id] = Live{std::move(child), std::move(capture)};
}

std::shared_ptr<ChildProcess> RunningProcesses::find(std::int64_t run_id) const {
  std::lock_guard lock(mutex_);
  auto it = children_.find(run_id);
  return it == children_.end() ? nullptr : it->second.child;
}

std::shared_ptr<RunCapture> RunningProcesses::capture(std::int64_t run_id) const {
  std::lock_guard lock(mutex_);
  auto it = children_.find(run_id);
  return it == children_.end() ? nullptr : it->second.capture;
}

void RunningProcesses::remove(std::int64_t run_id) {
  std::lock_guard lock(mutex_);
  children_.erase(run_id);
}

std::vector<std::int64_t> RunningProcesses::run_ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::int64_t> ids;
  ids.reserve(children_.size());
  for (const auto& entry : children_) ids.push_back(entry.first);
  return ids;
}

}  // namespace kavel
