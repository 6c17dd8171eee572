// A surface's search: its thread, and the events it reports.
#include "surface/surface_search.h"

#include "platform/log.h"
#include "renderer/thread.h"
#include "surface/mailbox.h"
#include "surface/surface.h"
#include "surface/surface_search_events.h"
#include "termio/termio.h"

namespace halvane::surface {

Result<std::unique_ptr<Search>> Search::start(std::mutex& mutex, terminal::Terminal& terminal,
                                              terminal::search::Thread::EventCallback callback, void* owner) {
  std::unique_ptr<Search> search(new (std::nothrow) Search());
  if (!search) return Error::OutOfMemory;
  search->owner = owner;
  auto state = terminal::search::Thread::init({&mutex, &terminal, callback, search.get()});
  if (!state) return state.error();
  search->state = std::move(*state);
  terminal::search::Thread* thread = search->state.get();
  auto spawned = os::Thread::spawn("search", [thread] { thread->threadMain(); });
  if (!spawned) return spawned.error();
  search->thread = std::move(*spawned);
  return search;
}

Search::~Search() {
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

}  // namespace halvane::surface

namespace halvane {

void Surface::searchCallback(const terminal::search::Thread::Event& event, void* userdata) {
  auto& search = *static_cast<surface::Search*>(userdata);
  auto& self = *static_cast<Surface*>(search.owner);
  if (!self.renderer_thread) return;
  const apprt::surface::Mailbox mailbox(*self.rt_app, self.id);
  // The main thread joining this thread cannot make room in its mailbox.
  const auto wait = search.stopping.load() ? datastruct::PushTimeout::instant() : datastruct::PushTimeout::forever();
  surface::deliver_search_event(event, self.renderer_thread->mailbox(), mailbox, wait);
}

Result<bool> Surface::search_needle(std::string_view needle) {
  if (needle.empty()) return stop_search();
  if (!search) {
    auto started = surface::Search::start(*mutex, io->terminal, &Surface::searchCallback, this);
    if (!started) return started.error();
    search = std::move(*started);
  }
  if (Status changed = search->state->changeNeedle(needle); !changed) return changed.error();
  return true;
}

Result<bool> Surface::navigate_search(uint8_t direction) {
  if (!search) return false;
  if (Status selected = search->state->select(direction); !selected) return selected.error();
  return true;
}

bool Surface::stop_search() {
  if (!search) return false;
  search.reset();
  return true;
}

}  // namespace halvane
