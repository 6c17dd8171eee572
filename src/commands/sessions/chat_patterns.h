#pragma once
// The three patterns that pick a chat's title and dates out of the head of
// a VS Code chat file without parsing it.

#include <optional>
#include <string>
#include <string_view>

namespace kavel::sessions {

enum class ChatPattern { title, creation_date, update_date };

// Group 1 of the leftmost match in `text` (valid UTF-8), or nothing.
std::optional<std::string> find_chat_field(ChatPattern pattern, std::string_view text);

}  // namespace kavel::sessions
