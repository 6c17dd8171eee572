#pragma once
// The runner's JSON: its records' forms and the event that ends a run, kept
// apart so that the runner itself compiles without the JSON library.

#include "commands/runner/runner.h"
#include "common/event_sink.h"

namespace kavel {

// Sends "command-finished" to every window. A page that cannot be reached
// must not stop the run: a failure to send is dropped.
void emit_finished(EventSink& events, const FinishedEvent& finished);

}  // namespace kavel
