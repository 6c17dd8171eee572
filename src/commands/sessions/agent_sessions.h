#pragma once
// list_agent_sessions: the chat sessions that AI coding tools keep for one
// project folder, newest first, with the state of each requested tool.

#include <string>
#include <vector>

#include "commands/sessions/agent_session.h"

namespace kavel {

// Blocking: reads other tools' stores, so the caller runs it on a worker
// thread. Reads HOME from the environment at each call. Throws AppError:
// "io error: ..." when root_path cannot be canonicalised, "home directory is
// unavailable" when HOME is unset, "agent session scan failed: ..." when the
// scan breaks down unexpectedly.
AgentSessionOverview list_agent_sessions(const std::string& root_path,
                                         const std::vector<std::string>& tools);

}  // namespace kavel
