#pragma once
// The escapes of text inside a JSON string, as the JSON writer makes them:
// the one escaper of the JSON text written without a JSON value in between
// (answers, backups, the events socket's output lines).

#include <string>
#include <string_view>

namespace kavel {

// Appends `text` with the escapes it needs inside a JSON string, no quotes.
void append_json_escaped(std::string& out, std::string_view text);

}  // namespace kavel
