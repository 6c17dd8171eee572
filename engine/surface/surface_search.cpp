// A surface's search: its thread, and the events it reports.
#include "surface/surface_search.h"

#include <atomic>

#include "platform/log.h"
#include "platform/thread.h"
#include "renderer/thread.h"
#include "surface/mailbox.h"
#include "surface/surface.h"
#include "surface/surface_search_events.h"
#include "terminal/search_thread.h"
#include "termio/termio.h"

namespace halvane::surface {

// The search thread "search" over the terminal; destroying it stops and
// joins the thread.
struct Search::Run {
  static Result<std::unique_ptr<Run>> start(Surface& surface);
  ~Run();

  Surface* owner = nullptr;
  // Set while the owner joins the thread: events then never wait for the
  // owner's mailbox, which the joining owner does not drain.
  std::atomic<bool> stopping{false};
  std::unique_ptr<terminal::search::Thread> state;
  os::Thread thread;
};

namespace {

// On the search thread, with the run as its user data.
void on_event(const terminal::search::Thread::Event& event, void* userdata) {
  auto& run = *static_cast<Search::Run*>(userdata);
  Surface& self = *run.owner;
  if (!self.renderer_thread) return;
  const apprt::surface::Mailbox mailbox(*self.rt_app, self.id);
  // The main thread joining this thread cannot make room in its mailbox.
  const auto wait = run.stopping.load() ? datastruct::PushTimeout::instant() : datastruct::PushTimeout::forever();
  deliver_search_event(event, self.renderer_thread->mailbox(), mailbox, wait);
}

}  // namespace

Result<std::unique_ptr<Search::Run>> Search::Run::start(Surface& surface) {
  std::unique_ptr<Run> run(new (std::nothrow) Run());
  if (!run) return Error::OutOfMemory;
  run->owner = &surface;
  auto state = terminal::search::Thread::init({surface.mutex.get(), &surface.io->terminal, &on_event, run.get()});
  if (!state) return state.error();
  run->state = std::move(*state);
  terminal::search::Thread* thread = run->state.get();
  auto spawned = os::Thread::spawn("search", [thread] { thread->thread_main(); });
  if (!spawned) return spawned.error();
  run->thread = std::move(*spawned);
  return run;
}

Search::Run::~Run() {
  stopping.store(true);
  if (thread.joinable()) {
    if (Status stopped = state->stop(); !stopped) {
      log::err("surface", "error notifying search thread to stop, may stall err=error.%s",
               error_name(stopped.error()));
    }
    thread.join();
  }
  state.reset();
}

Search::Search(Surface& surface) : SurfacePart(surface) {}

Search::~Search() = default;

Result<bool> Search::needle(std::string_view needle) {
  if (needle.empty()) return stop();
  if (!run_) {
    auto started = Run::start(s_);
    if (!started) return started.error();
    run_ = std::move(*started);
  }
  if (Status changed = run_->state->change_needle(needle); !changed) return changed.error();
  return true;
}

Result<bool> Search::navigate(uint8_t direction) {
  if (!run_) return false;
  if (Status selected = run_->state->select(direction); !selected) return selected.error();
  return true;
}

bool Search::stop() {
  if (!run_) return false;
  run_.reset();
  return true;
}

}  // namespace halvane::surface
