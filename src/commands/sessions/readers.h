#pragma once
// One reader per tool. Each takes the home directory and the canonical
// project folder and answers that tool's sessions of the project in its own
// order; a reader that can fail throws AppError of the input/output kind.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/sessions/agent_session.h"

namespace kavel::sessions {

using Sessions = std::vector<AgentSession>;
namespace fs = std::filesystem;

Sessions list_claude_sessions(const fs::path& home, const fs::path& project);
Sessions list_codex_sessions(const fs::path& home, const fs::path& project);
Sessions list_gemini_sessions(const fs::path& home, const fs::path& project);
// The VS Code family: `app` is the editor's folder name ("Code", "Cursor"),
// `tool` the name every record carries.
Sessions list_vscode_sessions(const fs::path& home, const fs::path& project,
                              const std::string& app, const std::string& tool);
Sessions list_copilot_sessions(const fs::path& home, const fs::path& project);
Sessions list_opencode_sessions(const fs::path& home, const fs::path& project);

// The value of the first line "key: value" of a YAML text, quotes removed.
std::optional<std::string> yaml_scalar(std::string_view text, std::string_view key);

}  // namespace kavel::sessions
