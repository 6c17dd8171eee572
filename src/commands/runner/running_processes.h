#pragma once
// Registry of live command runs: run id -> the child process of that run.
// Created empty at start-up; never persisted, so after a restart no run is live.

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kavel {

class ChildProcess;  // runner/child_process.h

class RunningProcesses {
 public:
  RunningProcesses() = default;
  RunningProcesses(const RunningProcesses&) = delete;
  RunningProcesses& operator=(const RunningProcesses&) = delete;

  void insert(std::int64_t run_id, std::shared_ptr<ChildProcess> child);
  // The run's child, or null when the run is not live.
  std::shared_ptr<ChildProcess> find(std::int64_t run_id) const;
  void remove(std::int64_t run_id);
  // The live run ids, in no particular order.
  std::vector<std::int64_t> run_ids() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::int64_t, std::shared_ptr<ChildProcess>> children_;
};

}  // namespace kavel
