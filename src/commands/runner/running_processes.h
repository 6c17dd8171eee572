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
struct RunCapture;   // runner/capture_buffer.h

class RunningProcesses {
 public:
  RunningProcesses() = default;
  RunningProcesses(const RunningProcesses&) = delete;
  RunningProcesses& operator=(const RunningProcesses&) = delete;

  void insert(std::int64_t run_id, std::shared_ptr<ChildProcess> child,
              std::shared_ptr<RunCapture> capture = nullptr);
  // The run's child, or null when the run is not live.
  std::shared_ptr<ChildProcess> find(std::int64_t run_id) const;
  // The output the live run has printed so far, or null when it is not live.
  std::shared_ptr<RunCapture> capture(std::int64_t run_id) const;
  void remove(std::int64_t run_id);
  // The live run ids, in no particular order.
  std::vector<std::int64_t> run_ids() const;

 private:
  mutable std::mutex mutex_;
  struct Live {
    std::shared_ptr<ChildProcess> child;
    std::shared_ptr<RunCapture> capture;
  };
  std::unordered_map<std::int64_t, Live> children_;
};

}  // namespace kavel
