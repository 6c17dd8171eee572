#include "platform/thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/log.h"

namespace halvane::os {
namespace {

struct Start {
  std::string name;
  std::function<void()> body;
};

void* run(void* arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  set_current_thread_name(start->name.c_str());
  start->body();
  return nullptr;
}

int nice_value(ThreadPriority priority) {
  switch (priority) {
    case ThreadPriority::utility:
      return 5;
    case ThreadPriority::user_initiated:
      return 0;
    case ThreadPriority::user_interactive:
      return -5;
  }
  return 0;
}

}  // namespace

Result<Thread> Thread::spawn(const char* name, std::function<void()> body) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return Error::ThreadSpawnFailed;
  pthread_attr_setstacksize(&attr, kThreadStackSize);
  pthread_attr_setguardsize(&attr, kThreadGuardSize);
  auto* start = new Start{name, std::move(body)};
  Thread thread;
  int code = pthread_create(&thread.handle_, &attr, run, start);
  pthread_attr_destroy(&attr);
  if (code != 0) {
    delete start;
    return code == EAGAIN ? Error::SystemResources : Error::ThreadSpawnFailed;
  }
  thread.joinable_ = true;
  return thread;
}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    join();
    handle_ = other.handle_;
    joinable_ = other.joinable_;
    other.joinable_ = false;
  }
  return *this;
}

Thread::~Thread() { join(); }

void Thread::join() {
  if (!joinable_) return;
  pthread_join(handle_, nullptr);
  joinable_ = false;
}

void Thread::detach() {
  if (!joinable_) return;
  pthread_detach(handle_);
  joinable_ = false;
}

void set_current_thread_name(const char* name) {
  char shown[16];
  strncpy(shown, name, sizeof(shown) - 1);
  shown[sizeof(shown) - 1] = '\0';
  pthread_setname_np(pthread_self(), shown);
}

void set_thread_priority(ThreadPriority priority, const char* scope, pid_t tid) {
  if (tid == 0) tid = gettid();
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice_value(priority)) == 0) return;
  const char* name = (errno == EPERM || errno == EACCES) ? "ThreadIncompatible" : "Unexpected";
  log::warn(scope, "error setting QoS class err=error.%s", name);
}

}  // namespace halvane::os
