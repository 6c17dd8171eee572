/*
 * Lets nlohmann::json convert the three session records, whose to_json overloads it finds by
 * argument-dependent lookup, through write_record.
 */
#include "commands/sessions/agent_session.h"

#include <nlohmann/json.hpp>

#include "db/record_table.h"

namespace kavel {

void to_json(nlohmann::ordered_json& j, const AgentSession& r) { write_record(j, r); }
void to_json(nlohmann::ordered_json& j, const AgentSessionSource& r) { write_record(j, r); }
void to_json(nlohmann::ordered_json& j, const AgentSessionOverview& r) { write_record(j, r); }

}  // namespace kavel
