// What a surface does with the events of its search thread: the highlights
// go to the renderer, the match count and the selected index to the host.
// Runs on the search thread; it never takes the terminal mutex.
#pragma once

#include "renderer/mailbox.h"
#include "surface/mailbox.h"
#include "terminal/search_thread.h"

namespace halvane::surface {

// Each renderer message waits for room; the renderer sees a highlight change
// before the host hears the count or index of the same event. Host messages
// wait for room as `host_wait` says.
void deliver_search_event(const terminal::search::Thread::Event& event, renderer::Mailbox& renderer,
                          const apprt::surface::Mailbox& surface,
                          datastruct::PushTimeout host_wait = datastruct::PushTimeout::forever());

}  // namespace halvane::surface
