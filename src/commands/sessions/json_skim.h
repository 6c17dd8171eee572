#pragma once
// A fast check of one JSON text that keeps only the top-level text members.
// Transcripts are read to their end for two small members of each line;
// building a whole document for every line of many megabytes is the cost
// this avoids.

#include <functional>
#include <string>
#include <string_view>

namespace kavel::sessions {

// True when `text` (valid UTF-8) is one JSON value, by the same rules as the
// full parser. For each member of a top-level object whose value is text,
// in document order, `on_text` receives the decoded key and value.
bool skim_json(std::string_view text,
               const std::function<void(const std::string& key, const std::string& value)>& on_text);

}  // namespace kavel::sessions
