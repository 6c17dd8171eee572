#include "commands/runner/run_events.h"

#include <nlohmann/json.hpp>

#include "db/record_table.h"

namespace kavel {

using nlohmann::ordered_json;

void to_json(ordered_json& j, const FinishedEvent& e) { write_record(j, e); }
void to_json(ordered_json& j, const RunningInfo& r) { write_record(j, r); }
void to_json(ordered_json& j, const RunOutputText& o) { write_record(j, o); }

void emit_finished(EventSink& events, const FinishedEvent& finished) {
  try {
    events.emit("command-finished", finished);
  } catch (...) {
    // A page that cannot be reached must not stop the run.
  }
}

}  // namespace kavel
