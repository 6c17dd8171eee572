#pragma once
// An application action for the page in "main": the "app-action" payload and
// the argument of `dispatch_app_action`.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "db/json_input.h"
#include "db/record_table_types.h"

namespace kavel {

struct AppAction {
  std::string action;                 // "resume", "navigate", or whatever the page sent
  std::optional<int64_t> project_id;  // the project of "resume"
  std::optional<std::string> route;   // the route of "navigate"
};

KAVEL_RECORD(AppAction, field("action", &R::action), field("projectId", &R::project_id), field("route", &R::route));

// {"action":..,"projectId":..,"route":..}, every key always written.
void to_json(nlohmann::ordered_json& j, const AppAction& action);

// From an object (by key; "action" required) or an array of exactly three
// elements (action, projectId, route).
template <>
AppAction read_record<AppAction>(const nlohmann::json& value);

}  // namespace kavel
