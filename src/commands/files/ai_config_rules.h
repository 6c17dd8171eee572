#pragma once
// Recognition of agent configuration files by path and name alone.

#include <optional>
#include <string>
#include <string_view>

namespace kavel::files {

// The category of a path relative to the project root ("Instructions",
// "Rules", "Skills", "Agents", "Commands", "MCP", "Settings"), or none.
std::optional<std::string> is_ai_config_file(std::string_view relative_path);

// The agent tool a recognised path belongs to ("General" when no rule holds).
std::string ai_config_tool(std::string_view relative_path);

// True when the file name's extension, ASCII lower-cased, is a text one.
bool has_text_config_extension(std::string_view path);

}  // namespace kavel::files
