#include "commands/sessions/agent_session.h"

namespace kavel {

void to_json(nlohmann::ordered_json& j, const AgentSession& r) {
  j = nlohmann::ordered_json::object();
  j["id"] = r.id;
  j["tool"] = r.tool;
  j["title"] = r.title;
  j["preview"] = r.preview;
  j["createdAt"] = r.created_at;
  j["updatedAt"] = r.updated_at;
  j["sourcePath"] = r.source_path;
}

void to_json(nlohmann::ordered_json& j, const AgentSessionSource& r) {
  j = nlohmann::ordered_json::object();
  j["tool"] = r.tool;
  j["status"] = r.status;
  j["count"] = r.count;
}

void to_json(nlohmann::ordered_json& j, const AgentSessionOverview& r) {
  j = nlohmann::ordered_json::object();
  j["sessions"] = r.sessions;
  j["sources"] = r.sources;
}

}  // namespace kavel
