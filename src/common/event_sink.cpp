/*
 * Writes the element as text in a caller's buffer: opening leaves the "lines" string unclosed,
 * added lines go inside it, and closing ends both string and object, so the calls must keep that
 * order.
 */
#include "common/event_sink.h"

#include "common/json_escape.h"

namespace kavel {

void open_output_element(std::string& out, std::int64_t run_id, std::string_view stream, std::size_t first,
                         std::string_view first_line) {
  out.append(R"({"event":")").append(kOutputEvent).append(R"(","runId":)").append(std::to_string(run_id));
  out.append(R"(,"stream":")").append(stream).append(R"(","first":)").append(std::to_string(first));
  out.append(R"(,"lines":")");
  append_json_escaped(out, first_line);
}

void add_output_line(std::string& out, std::string_view line) {
  // Two characters, backslash and n, since a raw line feed is not allowed in a JSON string.
  out.append("\\n");
  append_json_escaped(out, line);
}

void close_output_element(std::string& out) { out.append("\"}"); }

}  // namespace kavel
