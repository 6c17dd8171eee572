#pragma once
// The records of the agent session listing and their JSON forms.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "db/record_table_types.h"

namespace kavel {

// One chat session of one AI coding tool. Every field is text, never null.
struct AgentSession {
  std::string id;
  std::string tool;
  std::string title;
  std::string preview;
  std::string created_at;
  std::string updated_at;
  std::string source_path;
};

// The state of one requested tool: "unsupported", "empty", "available" or "error".
struct AgentSessionSource {
  std::string tool;
  std::string status;
  uint64_t count = 0;
};

struct AgentSessionOverview {
  std::vector<AgentSession> sessions;
  std::vector<AgentSessionSource> sources;
};

KAVEL_RECORD(AgentSession, field("id", &R::id), field("tool", &R::tool), field("title", &R::title),
             field("preview", &R::preview), field("createdAt", &R::created_at), field("updatedAt", &R::updated_at),
             field("sourcePath", &R::source_path));

KAVEL_RECORD(AgentSessionSource, field("tool", &R::tool), field("status", &R::status), field("count", &R::count));

KAVEL_RECORD(AgentSessionOverview, field("sessions", &R::sessions), field("sources", &R::sources));

void to_json(nlohmann::ordered_json& j, const AgentSession& r);
void to_json(nlohmann::ordered_json& j, const AgentSessionSource& r);
void to_json(nlohmann::ordered_json& j, const AgentSessionOverview& r);

}  // namespace kavel
