#pragma once
// The one way to parse JSON that comes from outside (request bodies, event
// payloads, backup documents, other tools' files, project files). Nesting is
// bounded: a value nested thousands of levels deep parses without trouble but
// overflows the stack of every recursive walk over it later (dump, copy,
// comparison), so such a text is refused as the reader's error instead.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace kavel {

// Deepest nesting of objects and arrays accepted; real files stay far below.
inline constexpr int kMaxJsonDepth = 512;

// The parsed value, or a discarded value when `text` is not JSON or nests
// deeper than kMaxJsonDepth; then `*error` (when given) holds the reader's
// description, which names the line and column where it can.
nlohmann::json parse_json_bounded(std::string_view text, std::string* error = nullptr);
nlohmann::ordered_json parse_ordered_json_bounded(std::string_view text, std::string* error = nullptr);

}  // namespace kavel
