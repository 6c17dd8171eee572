/*
 * Collects the chat sessions of the requested tools for one project folder. The folder is made
 * canonical and HOME is read first; then the scan runs one reader after another, notes a state for
 * each requested tool and sorts the merged sessions. An AppError from one reader becomes that
 * tool's "error" state and the others still run.
 */
#include "commands/sessions/agent_sessions.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "commands/sessions/readers.h"
#include "commands/sessions/session_io.h"
#include "common/app_error.h"

namespace kavel {

namespace {

using sessions::fs::path;
using Reader = std::function<sessions::Sessions(const path& home, const path& project)>;

// The tool names the page may ask for, exactly as written.
const Reader* reader_for(const std::string& tool) {
  // Built once and not changed afterwards, so the returned pointers stay valid.
  static const std::vector<std::pair<std::string, Reader>> readers = {
      {"Claude", sessions::list_claude_sessions},
      {"Codex", sessions::list_codex_sessions},
      {"Gemini", sessions::list_gemini_sessions},
      {"Cursor",
       [](const path& home, const path& project) {
         return sessions::list_vscode_sessions(home, project, "Cursor", "Cursor");
       }},
      {"Copilot", sessions::list_copilot_sessions},
      {"OpenCode", sessions::list_opencode_sessions},
  };
  for (const auto& [name, reader] : readers) {
    if (name == tool) return &reader;
  }
  return nullptr;
}

AgentSessionOverview scan(const path& home, const path& project,
                          const std::vector<std::string>& tools) {
  AgentSessionOverview overview;
  for (const auto& tool : tools) {
    const Reader* reader = reader_for(tool);
    if (!reader) {
      overview.sources.push_back({tool, "unsupported", 0});
      continue;
    }
    try {
      auto found = (*reader)(home, project);
      // The count is taken before the sessions are moved out. A tool requested twice is read and
      // listed twice.
      overview.sources.push_back({tool, found.empty() ? "empty" : "available", found.size()});
      std::move(found.begin(), found.end(), std::back_inserter(overview.sessions));
    } catch (const AppError&) {
      overview.sources.push_back({tool, "error", 0});
    }
  }
  std::stable_sort(overview.sessions.begin(), overview.sessions.end(),
                   [](const AgentSession& a, const AgentSession& b) {
                     // Compares text, larger first; the stable sort keeps equal times in the order
                     // the tools were requested.
                     return a.updated_at > b.updated_at;
                   });
  return overview;
}

}  // namespace

AgentSessionOverview list_agent_sessions(const std::string& root_path,
                                         const std::vector<std::string>& tools) {
  int error = 0;
  const auto project = sessions::canonical_path(root_path, error);
  if (!project) throw AppError::io(error);
  const char* home = std::getenv("HOME");
  if (!home) throw AppError::other("home directory is unavailable");
  try {
    return scan(path(home), *project, tools);
  } catch (const AppError&) {
    // Passed on unchanged, without the scan prefix added below.
    throw;
  } catch (const std::exception& e) {
    throw AppError::other(std::string("agent session scan failed: ") + e.what());
  }
}

}  // namespace kavel
