#pragma once
// Where the native side sends events for the page ("command-output", ...).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kavel {

// A run's output reaches the page in one shape only: consecutive lines of
// one stream of one run as one wire element,
//   {"event":"command-output","runId":R,"stream":S,"first":N,"lines":"L1\nL2…"},
// the lines joined by line feeds (no line holds one), each JSON-escaped.
// `first` is the stream's index of the first line: how many lines of the
// stream came before it, those only counted included. A page that read the
// run's output back knows by it which lines it already holds.
inline constexpr std::string_view kOutputEvent = "command-output";

// The one writer of that element: opened with its first line, grown a line
// at a time, then closed. The stream is the program's own name ("stdout",
// "stderr"), which needs no escaping.
void open_output_element(std::string& out, std::int64_t run_id, std::string_view stream, std::size_t first,
                         std::string_view first_line);
void add_output_line(std::string& out, std::string_view line);
void close_output_element(std::string& out);

inline constexpr std::size_t kAllOutputLines = std::numeric_limits<std::size_t>::max();

// The lines of one such element, handed over at once. `messages` is the
// element; it is empty when the lines were not written out because no
// window wanted them (see EventSink::output_lines_wanted), and `count`
// still tells how many there were.
struct OutputBatch {
  std::int64_t run_id = 0;
  std::string stream;
  std::string messages;
  std::size_t count = 0;
  std::size_t first = 0;  // the stream's index of the batch's first line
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
  // output, only as many as a stalled window's page keeps of a run for when
  // it catches up, none when no window is open or none keeps any. The others are
  // only counted (a batch with empty `messages`). Safe to call from any thread.
  virtual std::size_t output_lines_wanted() const { return kAllOutputLines; }
};

}  // namespace kavel
