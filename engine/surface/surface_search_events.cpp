/*
 * Translates one search event into messages on two queues, one read by the renderer and one by the
 * host. The event's matches are borrowed from the search, so what the renderer gets is a heap copy
 * whose ownership travels with the message. A cleared selection is sent as a null pointer, while
 * cleared viewport matches are sent as an empty list. Host messages carry plain values, and one
 * without a value means none.
 */
#include "surface/surface_search_events.h"

#include <new>

#include "platform/log.h"

namespace halvane::surface {
namespace {

using Event = terminal::search::Thread::Event;
using terminal::highlight::Flattened;
using Tag = renderer::Message::Tag;

// The push result is dropped: with an instant wait and a full mailbox the message is lost and the
// search thread carries on.
void push_surface(const apprt::surface::Mailbox& surface, apprt::surface::MailboxMessage message,
                  datastruct::PushTimeout wait) {
  surface.push(message, wait);
}

void send_selected(renderer::Mailbox& renderer, Flattened* match) {
  renderer::Message m = renderer::Message::make(Tag::search_selected_match);
  m.selected_match = match;
  renderer.send(m);
}

void send_viewport(renderer::Mailbox& renderer, std::vector<Flattened>* matches) {
  renderer::Message m = renderer::Message::make(Tag::search_viewport_matches);
  m.viewport_matches = matches;
  renderer.send(m);
}

void out_of_memory() { log::warn("surface", "error in search callback err=error.OutOfMemory"); }

}  // namespace

void deliver_search_event(const Event& event, renderer::Mailbox& renderer, const apprt::surface::Mailbox& surface,
                          datastruct::PushTimeout wait) {
  switch (event.tag) {
    case Event::Tag::quit: {
      send_selected(renderer, nullptr);
      auto* none = new (std::nothrow) std::vector<Flattened>();
      if (none == nullptr) return out_of_memory();
      send_viewport(renderer, none);
      push_surface(surface, apprt::surface::SearchTotal{}, wait);
      push_surface(surface, apprt::surface::SearchSelected{}, wait);
      return;
    }
    case Event::Tag::complete:
      return;
    case Event::Tag::total_matches: push_surface(surface, apprt::surface::SearchTotal{event.total}, wait); return;
    case Event::Tag::selected_match: {
      // An event without a selection and one whose match is null are treated alike: highlight and
      // index are both cleared.
      if (!event.selected || event.selected->match == nullptr) {
        send_selected(renderer, nullptr);
        push_surface(surface, apprt::surface::SearchSelected{}, wait);
        return;
      }
      Flattened* copy = nullptr;
      try {
        copy = new Flattened(*event.selected->match);
      } catch (const std::bad_alloc&) {
        // Returning before either push keeps highlight and host index in step: both stay at the
        // previous match.
        return out_of_memory();
      }
      send_selected(renderer, copy);
      push_surface(surface, apprt::surface::SearchSelected{event.selected->index}, wait);
      return;
    }
    case Event::Tag::viewport_matches: {
      std::vector<Flattened>* copy = nullptr;
      try {
        copy = new std::vector<Flattened>(event.viewport.begin(), event.viewport.end());
      } catch (const std::bad_alloc&) {
        // The renderer keeps the viewport highlights it already has when the copy cannot be made.
        return out_of_memory();
      }
      send_viewport(renderer, copy);
      return;
    }
  }
}

}  // namespace halvane::surface
