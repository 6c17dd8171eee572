#pragma once
// Registry of live command runs: run id -> the child process of that run.
// Created empty at start-up; never persisted, so after a restart no run is live.
// It also knows what a quit waits for: runs being started, live runs and
// stops whose escalation has not ended.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace kavel {

class ChildProcess;  // runner/child_process.h
class RunCapture;   // runner/capture_buffer.h

// How long a stopped run has to end on SIGTERM before SIGKILL follows.
inline constexpr std::chrono::milliseconds kDefaultStopGrace{5000};

class RunningProcesses {
  struct State;

 public:
  explicit RunningProcesses(std::chrono::milliseconds stop_grace = kDefaultStopGrace);
  RunningProcesses(const RunningProcesses&) = delete;
  RunningProcesses& operator=(const RunningProcesses&) = delete;

  std::chrono::milliseconds stop_grace() const { return stop_grace_; }

  // Something a quit waits for while it is held: a run being started (from
  // before its row is written until it is in the registry or has failed),
  // or a stop whose escalation may still send SIGKILL. Empty (false) when the
  // registry is closed and a start was asked for.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&&) noexcept = default;
    Hold& operator=(Hold&&) noexcept;
    ~Hold();
    explicit operator bool() const { return state_ != nullptr; }

   private:
    friend class RunningProcesses;
    Hold(std::shared_ptr<State> state, int State::*count) : state_(std::move(state)), count_(count) {}
    void release();
    std::shared_ptr<State> state_;  // the registry's, kept alive by a detached thread
    int State::*count_ = nullptr;
  };
  Hold begin_start();
  Hold begin_stop();

  void insert(std::int64_t run_id, std::shared_ptr<ChildProcess> child,
              std::shared_ptr<RunCapture> capture = nullptr);
  // The run's child, or null when the run is not live.
  std::shared_ptr<ChildProcess> find(std::int64_t run_id) const;
  // The output the live run has printed so far, or null when it is not live.
  std::shared_ptr<RunCapture> capture(std::int64_t run_id) const;
  void remove(std::int64_t run_id);
  // The live run ids, in no particular order.
  std::vector<std::int64_t> run_ids() const;

  // No run starts from now on; returns once the starts under way are done.
  void close();
  // Returns once no run is live and no stop holds on.
  void wait_idle() const;

 private:
  struct Live {
    std::shared_ptr<ChildProcess> child;
    std::shared_ptr<RunCapture> capture;
  };
  struct State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::unordered_map<std::int64_t, Live> children;
    int starting = 0;
    int stopping = 0;
    bool closed = false;
  };
  std::shared_ptr<State> state_;
  std::chrono::milliseconds stop_grace_;
};

}  // namespace kavel
