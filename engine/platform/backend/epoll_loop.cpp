/*
 * Drives completions from submission to callback on one thread. add() queues work; tick() applies
 * cancellations, starts or drops submissions, then fires expired timers, delivers finished results
 * and performs whatever epoll reports ready. An operation that finishes without waiting goes
 * through the done queue, so its callback still runs from tick(). The completion's state and
 * active_count_ must change together: the count is what keeps run() going and lets a tick wait.
 * init() has to succeed before the first tick, and completions must stay at their address while
 * the loop holds them.
 */
#include "platform/backend/epoll_loop.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/log.h"

namespace halvane::backend {
namespace {

constexpr const char* kScope = "tarnel_epoll";
// Caps both one epoll_wait batch and the number of finished results delivered in one pass of
// tick().
constexpr int kEvents = 256;

// epoll data for the loop's own descriptors; completions use their address.
char wake_marker;
char timer_marker;

Error epoll_error(int code) {
  switch (code) {
    case ENOENT:
      return Error::EventNotFound;
    case ESRCH:
      return Error::ProcessNotFound;
    case ENOMEM:
      return Error::SystemResources;
    case EACCES:
    case EPERM:
      return Error::AccessDenied;
    case EMFILE:
      return Error::ProcessFdQuotaExceeded;
    case ENFILE:
      return Error::SystemFdQuotaExceeded;
    default:
      return Error::Unexpected;
  }
}

// Without EPOLLET the registrations are level-triggered: a descriptor that is still ready is
// reported again, which lets a rearmed completion simply keep its registration. A pidfd becomes
// readable when its process exits, so proc falls under the default.
uint32_t events_for(OperationType type) {
  switch (type) {
    case OperationType::write:
    case OperationType::pwrite:
    case OperationType::send:
    case OperationType::sendto:
    case OperationType::connect:
      return EPOLLOUT;
    default:
      return EPOLLIN;
  }
}

// Clears `running` on every way out of a tick.
struct RunningGuard {
  bool& running;
  ~RunningGuard() { running = false; }
};

}  // namespace

// The link is Completion::next itself, so a completion can sit in only one queue at a time;
// pushing one that is already queued would cut off whatever follows it.
void Loop::Queue::push(Completion* c) {
  c->next = nullptr;
  if (tail) {
    tail->next = c;
  } else {
    head = c;
  }
  tail = c;
}

Completion* Loop::Queue::pop() {
  Completion* c = head;
  if (!c) return nullptr;
  head = c->next;
  // A stale tail would make the next push link onto a completion that has already left the queue.
  if (!head) tail = nullptr;
  c->next = nullptr;
  return c;
}

Status Loop::init() {
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ < 0) return epoll_error(errno);
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (wake_fd_ < 0 || timer_fd_ < 0) {
    // Closes whichever descriptors were opened; the failed ones are negative and skipped.
    deinit();
    return Error::EventfdCreateFailed;
  }
  // timer_run() computes deadlines from the cached time, possibly before the first tick refreshes
  // it.
  refresh_now();
  submit_queue_ = cancel_queue_ = done_queue_ = Queue{};
  timers_ = TimerHeap{};
  active_count_ = 0;
  armed_ns_ = 0;
  initialised_ = running_ = stopped_ = false;
  return {};
}

void Loop::deinit() {
  for (int* fd : {&epoll_fd_, &wake_fd_, &timer_fd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void Loop::refresh_now() {
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0) now_ = {ts.tv_sec, ts.tv_nsec};
}

void Loop::add(Completion& c) {
  // A cancel skips the submission queue and is counted as active immediately, so the next tick
  // applies it before starting the submissions it may be aimed at.
  if (c.op.type == OperationType::cancel) {
    start(c);
    return;
  }
  c.state = CompletionState::adding;
  submit_queue_.push(&c);
}

void Loop::make_active(Completion& c) {
  active_count_ += 1;
  c.state = CompletionState::active;
}

// Leaves the state alone on purpose: delivery looks at whether the completion is still active to
// decide if it has to be taken off active_count_.
void Loop::store_result(Completion& c, const CompletionResult& result) {
  c.result = result;
  done_queue_.push(&c);
}

// Expects make_active() to have run. Failures are stored as results rather than reported here, so
// the callback gets them from tick() and the active count is settled there.
void Loop::register_fd(Completion& c) {
  int fd = c.op.fd;
  bool owned = false;
  if (c.op.type == OperationType::proc) {
    // glibc 2.36 declares pidfd_open without C linkage; the system call is the same.
    fd = static_cast<int>(syscall(SYS_pidfd_open, c.op.pid, 0));
    if (fd < 0) {
      store_result(c, syscall_result(c, -static_cast<int64_t>(errno)));
      return;
    }
    owned = true;
  }
  struct epoll_event event{};
  event.events = events_for(c.op.type);
  // epoll hands this address back with each event, so the completion must not move or be destroyed
  // before unregister_fd().
  event.data.ptr = &c;
  int rc = epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
  if (rc != 0 && errno == EEXIST) {
    // Another completion waits on the same descriptor: epoll keys on the
    // open file and the number, so a duplicate gets a registration of its own.
    int dup = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (dup >= 0) {
      if (owned) close(fd);
      fd = dup;
      owned = true;
      rc = epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
    }
  }
  if (rc != 0) {
    // Saved first because close() may overwrite errno.
    int code = errno;
    if (owned) close(fd);
    // Regular files cannot be polled: they are always ready.
    if (code == EPERM) {
      // Performed on the spot with registered_fd still -1, which is how delivery knows that a
      // rearm has to go through the submission queue again.
      store_result(c, perform(c));
      return;
    }
    store_result(c, syscall_result(c, -static_cast<int64_t>(code)));
    return;
  }
  c.registered_fd = fd;
  c.owns_registered_fd = owned;
}

void Loop::unregister_fd(Completion& c) {
  if (c.registered_fd < 0) return;
  // Removed explicitly before the close: closing a duplicate does not end its registration while
  // the original descriptor keeps the open file alive, and epoll would go on reporting a
  // completion that is gone.
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c.registered_fd, nullptr);
  if (c.owns_registered_fd) close(c.registered_fd);
  c.registered_fd = -1;
  c.owns_registered_fd = false;
}

// Each kind takes one of two ways: it finishes here and stores a result, or it becomes active and
// waits for a descriptor, a deadline or the cancel pass. A noop does neither and ends without a
// callback.
void Loop::start(Completion& c) {
  switch (c.op.type) {
    case OperationType::noop:
      c.state = CompletionState::dead;
      return;
    case OperationType::connect: {
      int rc;
      do {
        rc = ::connect(c.op.fd, reinterpret_cast<sockaddr*>(&c.op.address), c.op.address_length);
      } while (rc != 0 && errno == EINTR);
      if (rc == 0) {
        store_result(c, syscall_result(c, 0));
        return;
      }
      // These two codes leave the connect pending; the descriptor turns writable when it ends, and
      // perform() then fetches the outcome.
      if (errno != EAGAIN && errno != EINPROGRESS) {
        store_result(c, syscall_result(c, -1));
        return;
      }
      make_active(c);
      register_fd(c);
      return;
    }
    case OperationType::close:
      ::close(c.op.fd);
      store_result(c, syscall_result(c, 0));
      return;
    case OperationType::shutdown: {
      int how = c.op.how == ShutdownHow::receive ? SHUT_RD : c.op.how == ShutdownHow::send ? SHUT_WR : SHUT_RDWR;
      store_result(c, syscall_result(c, ::shutdown(c.op.fd, how) == 0 ? 0 : -1));
      return;
    }
    case OperationType::timer:
      // The heap holds only Timer nodes, so tick() needs this pointer to get back to the callback.
      c.op.timer.completion = &c;
      timers_.insert(&c.op.timer);
      make_active(c);
      return;
    case OperationType::cancel:
      cancel_queue_.push(&c);
      // Being active keeps run() ticking until the cancel is delivered, and makes timer_reset()
      // and timer_cancel() see that it is in use.
      make_active(c);
      return;
    default:
      make_active(c);
      register_fd(c);
      return;
  }
}

// Ends a completion on behalf of a cancel. A registered one goes through the deleting state to be
// unregistered, a timer is moved or reported cancelled, and any other kind without a registration
// is dropped silently.
void Loop::stop_completion(Completion& c) {
  if (c.state == CompletionState::active && c.result) return;  // its callback is pending
  if (c.state == CompletionState::active && c.registered_fd >= 0) {
    // Taken off the count here because the deleting step marks it dead before storing the result,
    // so delivery will not subtract it a second time.
    active_count_ -= 1;
    c.state = CompletionState::deleting;
    submit_queue_.push(&c);
    return;
  }
  if (c.op.type != OperationType::timer) return;
  // A timer cancelled before it was started arrives here dead and is not in the heap, so there is
  // nothing to remove or uncount.
  bool was_active = c.state == CompletionState::active;
  if (was_active) timers_.remove(&c.op.timer);
  // Set by timer_reset(): the timer is resubmitted with the new deadline and its callback hears
  // nothing of the cancel.
  if (c.op.timer.reset) {
    c.op.timer.next = *c.op.timer.reset;
    c.op.timer.reset.reset();
    // start() will count the timer again.
    if (was_active) active_count_ -= 1;
    c.state = CompletionState::adding;
    submit_queue_.push(&c);
    return;
  }
  // A timer that was running keeps its active state until delivery, which takes it off the count;
  // meanwhile a second cancel finds the stored result and does nothing.
  store_result(c, {.type = OperationType::timer, .trigger = TimerTrigger::cancelled});
}

// A zero it_value disarms the timerfd, which serves both an empty heap and a saturated deadline.
// Example: deadline {1, 500} is 1000000500 ns, plus one is 1000000501, set as 1 s and 501 ns.
void Loop::arm_timerfd() {
  uint64_t want = timers_.empty() ? 0 : deadline_ns(timers_.top()->next);
  // One nanosecond past the deadline: timers fire once the clock has passed it.
  if (want != 0 && want != UINT64_MAX) want += 1;
  if (want == UINT64_MAX) want = 0;  // never
  // Saves the system call while the earliest deadline stays the same.
  if (want == armed_ns_) return;
  struct itimerspec value{};
  value.it_value.tv_sec = static_cast<time_t>(want / 1'000'000'000ull);
  value.it_value.tv_nsec = static_cast<long>(want % 1'000'000'000ull);
  if (timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &value, nullptr) == 0) armed_ns_ = want;
}

Status Loop::tick(bool wait) {
  if (stopped_) return {};
  if (running_) return Error::NestedRunsNotAllowed;
  running_ = true;
  RunningGuard guard{running_};

  if (!initialised_) {
    struct epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.ptr = &wake_marker;
    struct epoll_event timer{};
    timer.events = EPOLLIN;
    timer.data.ptr = &timer_marker;
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &wake) != 0 ||
        epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, timer_fd_, &timer) != 0) {
      Error error = epoll_error(errno);
      // Undoes the first registration when the second failed, so that a later tick can add both
      // again without meeting EEXIST.
      epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, wake_fd_, nullptr);
      return error;
    }
    initialised_ = true;
  }

  // Cancellations first.
  while (Completion* cancel = cancel_queue_.pop()) {
    Completion* target = cancel->op.cancel_target;
    if (target) {
      if (target->state == CompletionState::adding) {
        // Only marked, since it is still linked in the submission queue; the pass below meets it
        // as dead and decides what becomes of it.
        target->state = CompletionState::dead;
      } else if (target->state == CompletionState::active) {
        stop_completion(*target);
      }
    }
    store_result(*cancel, {.type = OperationType::cancel});
  }

  // Submissions queued before this tick; later ones wait for the next.
  Queue submissions = submit_queue_;
  submit_queue_ = Queue{};
  while (Completion* c = submissions.pop()) {
    switch (c->state) {
      case CompletionState::dead:
        // Cancelled before it started: a timer still gets its callback or its new deadline, other
        // kinds vanish without one.
        stop_completion(*c);
        break;
      case CompletionState::adding:
        start(*c);
        break;
      case CompletionState::deleting:
        // stop_completion() queued it during the cancel pass of this same tick, so the descriptor
        // is released before any callback runs.
        unregister_fd(*c);
        c->state = CompletionState::dead;
        store_result(*c, {.type = c->op.type, .error = Error::Canceled});
        break;
      case CompletionState::active:
        log::err(kScope, "invalid state in submission queue state=.%s", state_name(c->state));
        break;
    }
  }

  // True only while a waiting tick has processed nothing yet; it permits blocking and, once false,
  // ends the tick when no results are left.
  bool remaining = wait;
  struct epoll_event events[kEvents];
  while (true) {
    if (stopped_) return {};
    refresh_now();
    if (!((active_count_ > 0 && (!wait || remaining)) || !done_queue_.empty())) return {};

    // Expired timers.
    const uint64_t now = deadline_ns(now_);
    // Strictly earlier: a timer due exactly now has to wait, which is why the timerfd is set one
    // nanosecond late.
    while (!timers_.empty() && deadline_ns(timers_.top()->next) < now) {
      Timer* timer = timers_.delete_min();
      Completion& c = *timer->completion;
      // Marked dead before the callback, so that the callback may submit the same completion
      // again.
      c.state = CompletionState::dead;
      active_count_ -= 1;
      remaining = false;
      CompletionResult fired{.type = OperationType::timer, .trigger = TimerTrigger::expired};
      // Rearming uses the deadline the callback left in op.timer.next; if it is unchanged, the
      // timer is still expired and fires again in this very loop.
      if (c.callback(c.userdata, *this, c, fired) == CallbackAction::rearm) start(c);
      if (stopped_) return {};
    }

    // Results that are ready.
    bool had_results = !done_queue_.empty();
    for (int n = 0; n < kEvents && !done_queue_.empty(); ++n) {
      Completion& c = *done_queue_.pop();
      bool was_active = c.state == CompletionState::active;
      // Copied out and cleared first, because the callback may reuse the completion and a leftover
      // result would make stop_completion() ignore it.
      CompletionResult result = *c.result;
      c.result.reset();
      c.state = CompletionState::dead;
      if (c.callback(c.userdata, *this, c, result) == CallbackAction::disarm) {
        if (was_active) {
          unregister_fd(c);
          active_count_ -= 1;
        }
      } else if (was_active && c.registered_fd >= 0) {
        c.state = CompletionState::active;  // its registration stays
      } else {
        // Nothing registered (a failed registration, an always-ready file, a
        // cancel or a timer): start it again next tick.
        if (was_active) active_count_ -= 1;
        c.state = CompletionState::adding;
        submit_queue_.push(&c);
      }
      if (stopped_) return {};
    }
    if (had_results) remaining = false;

    int timeout = -1;
    // Once something has been delivered, or for a non-waiting tick, epoll is only polled and the
    // timerfd need not be set.
    if (had_results || !remaining) {
      timeout = 0;
    } else {
      arm_timerfd();
    }

    int count;
    do {
      count = epoll_wait(epoll_fd_, events, kEvents, timeout);
    } while (count < 0 && errno == EINTR);
    if (count < 0) return epoll_error(errno);

    for (int i = 0; i < count; ++i) {
      void* data = events[i].data.ptr;
      if (data == &wake_marker) {
        uint64_t drained;
        // The descriptor is non-blocking, so the loop ends with EAGAIN once the counter is empty;
        // left unread, it would end each later wait at once.
        while (::read(wake_fd_, &drained, sizeof(drained)) > 0) {
        }
        continue;
      }
      if (data == &timer_marker) {
        uint64_t ticks;
        while (::read(timer_fd_, &ticks, sizeof(ticks)) > 0) {
        }
        // An expired timerfd is disarmed, so the remembered value is cleared too; otherwise an
        // equal deadline would be taken as already set.
        armed_ns_ = 0;
        continue;
      }
      Completion& c = *static_cast<Completion*>(data);
      // A callback earlier in this batch may have disarmed it.
      if (c.state != CompletionState::active || c.registered_fd < 0) continue;
      CompletionResult result = perform(c);
      if (result.would_block) continue;  // still active and registered: wait again
      c.state = CompletionState::dead;
      remaining = false;
      if (c.callback(c.userdata, *this, c, result) == CallbackAction::rearm) {
        // The registration and the count are left as they were; only the state has to be restored.
        c.state = CompletionState::active;
      } else {
        unregister_fd(c);
        active_count_ -= 1;
      }
      if (stopped_) return {};
    }

    if (!wait) return {};
  }
}

Status Loop::run() {
  // The cancel queue needs no check of its own, since each queued cancel is already in
  // active_count_.
  while (!stopped_ && (active_count_ > 0 || !submit_queue_.empty() || !done_queue_.empty())) {
    if (Status status = tick(true); !status) return status;
  }
  return {};
}

// Counts from the time cached by the tick, not from the moment of the call. 1500 ms after {10,
// 200} is {10, 1500000200}, left unnormalised because deadline_ns() sums both parts.
Deadline Loop::deadline_after(uint64_t ms) const {
  Deadline deadline = now_;
  // Added to the nanoseconds only; an overflow means never.
  if (ms > static_cast<uint64_t>(INT64_MAX) / 1'000'000 ||
      deadline.nanoseconds > INT64_MAX - static_cast<int64_t>(ms * 1'000'000)) {
    return {INT64_MAX, INT64_MAX};
  }
  deadline.nanoseconds += static_cast<int64_t>(ms * 1'000'000);
  return deadline;
}

// Overwrites the whole operation, heap links included, so the completion must be neither queued
// nor in the timer heap.
void Loop::timer_run(Completion& c, uint64_t ms, void* userdata, Callback callback) {
  c.op = Operation{};
  c.op.type = OperationType::timer;
  c.op.timer.next = deadline_after(ms);
  c.userdata = userdata;
  c.callback = callback;
  c.result.reset();
  add(c);
}

// A running timer is not touched directly: the new deadline is parked in `reset` and a cancel is
// sent, and stop_completion() then moves the timer instead of ending it.
void Loop::timer_reset(Completion& c, Completion& cancel, uint64_t ms, void* userdata, Callback callback) {
  if (c.state == CompletionState::dead) {
    timer_run(c, ms, userdata, callback);
    return;
  }
  c.op.timer.reset = deadline_after(ms);
  c.userdata = userdata;
  c.callback = callback;
  // The cancel under way will find the deadline parked above when it runs.
  if (cancel.state != CompletionState::dead) return;  // already on its way
  cancel.op = Operation{};
  cancel.op.type = OperationType::cancel;
  cancel.op.cancel_target = &c;
  cancel.callback = noop_callback;
  cancel.result.reset();
  add(cancel);
}

void Loop::timer_cancel(Completion& c, Completion& cancel) {
  if (c.state == CompletionState::dead || cancel.state != CompletionState::dead) return;
  // With a parked deadline left in place, stop_completion() would move the timer rather than end
  // it.
  c.op.timer.reset.reset();
  cancel.op = Operation{};
  cancel.op.type = OperationType::cancel;
  cancel.op.cancel_target = &c;
  cancel.callback = noop_callback;
  cancel.result.reset();
  add(cancel);
}

}  // namespace halvane::backend
