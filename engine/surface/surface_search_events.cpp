#include "surface/surface_search_events.h"

#include <new>

#include "platform/log.h"

namespace halvane::surface {
namespace {

using Event = terminal::search::Thread::Event;
using terminal::highlight::Flattened;
using Tag = renderer::Message::Tag;

void pushSurface(const apprt::surface::Mailbox& surface, apprt::surface::MailboxMessage message) {
  surface.push(message, datastruct::PushTimeout::forever());
}

void sendSelected(renderer::Mailbox& renderer, Flattened* match) {
  renderer::Message m = renderer::Message::make(Tag::search_selected_match);
  m.selected_match = match;
  renderer.send(m);
}

void sendViewport(renderer::Mailbox& renderer, std::vector<Flattened>* matches) {
  renderer::Message m = renderer::Message::make(Tag::search_viewport_matches);
  m.viewport_matches = matches;
  renderer.send(m);
}

void outOfMemory() { log::warn("surface", "error in search callback err=error.OutOfMemory"); }

}  // namespace

void deliverSearchEvent(const Event& event, renderer::Mailbox& renderer, const apprt::surface::Mailbox& surface) {
  switch (event.tag) {
    case Event::Tag::quit: {
      sendSelected(renderer, nullptr);
      auto* none = new (std::nothrow) std::vector<Flattened>();
      if (none == nullptr) return outOfMemory();
      sendViewport(renderer, none);
      pushSurface(surface, apprt::surface::SearchTotal{});
      pushSurface(surface, apprt::surface::SearchSelected{});
      return;
    }
    case Event::Tag::complete:
      return;
    case Event::Tag::total_matches:
      pushSurface(surface, apprt::surface::SearchTotal{event.total});
      return;
    case Event::Tag::selected_match: {
      if (!event.selected || event.selected->match == nullptr) {
        sendSelected(renderer, nullptr);
        pushSurface(surface, apprt::surface::SearchSelected{});
        return;
      }
      Flattened* copy = nullptr;
      try {
        copy = new Flattened(*event.selected->match);
      } catch (const std::bad_alloc&) {
        return outOfMemory();
      }
      sendSelected(renderer, copy);
      pushSurface(surface, apprt::surface::SearchSelected{event.selected->index});
      return;
    }
    case Event::Tag::viewport_matches: {
      std::vector<Flattened>* copy = nullptr;
      try {
        copy = new std::vector<Flattened>(event.viewport.begin(), event.viewport.end());
      } catch (const std::bad_alloc&) {
        return outOfMemory();
      }
      sendViewport(renderer, copy);
      return;
    }
  }
}

}  // namespace halvane::surface
