#pragma once
// Where the native side sends events for the page ("command-output", ...).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace kavel {

// Consecutive output lines of one stream of one run, handed over at once.
// `messages` is their one wire element,
//   {"event":"command-output","runId":R,"stream":S,"lines":"L1\nL2…"},
// the lines joined by line feeds (no line holds one); the page's event client
// turns it into one event per line, with the payload {"runId","stream","line"}.
// It is empty when the lines were not written out because no window wanted
// them (see EventSink::output_lines_wanted), and `count` still tells how many
// there were.
inline constexpr std::size_t kAllOutputLines = std::numeric_limits<std::size_t>::max();

struct OutputBatch {
  std::string event;  // "command-output"
  std::int64_t run_id = 0;
  std::string stream;
  std::string messages;
  std::size_t count = 0;
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends one event to every window. Safe to call from any thread; the
  // implementation hands the event to the main loop.
  virtual void emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;
  // Sends one event to the window with this label ("main" or "launcher").
  virtual void emit_to(const std::string& window, const std::string& event,
                       const nlohmann::ordered_json& payload) = 0;

  // Sends a batch of output lines to every window, in order with the events
  // emitted before and after it. A sink may drop lines for a window that does
  // not keep up; it then tells that window how many.
  virtual void emit_output(OutputBatch batch) = 0;
  // How many of the newest lines of each piece of output read at once must
  // be written out: all of them (kAllOutputLines) while a window reads
  // output, only the few a stalled window keeps for when it catches up, none
  // when no window is open. The others are only counted (a batch with empty
  // `messages`). Safe to call from any thread.
  virtual std::size_t output_lines_wanted() const { return kAllOutputLines; }
};

}  // namespace kavel
