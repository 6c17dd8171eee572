/*
 * Writes an AppAction as JSON through its record's field list, and reads one back from an object
 * or an array. Both forms store their values through read_field, so the indices there, in
 * field_index and in an array's element order must agree.
 */
#include "commands/tray/app_action.h"

#include <nlohmann/json.hpp>

#include "db/record_table.h"

namespace kavel {

void to_json(nlohmann::ordered_json& j, const AppAction& action) { write_record(j, action); }

namespace {
// Also what field_index answers for an unknown key, so it must stay one past the last real index.
constexpr size_t kFieldCount = 3;

void read_field(AppAction& a, size_t index, const nlohmann::json& value) {
  switch (index) {
    case 0: a.action = read_value<std::string>(value); break;
    case 1: a.project_id = read_value<std::optional<int64_t>>(value); break;
    default: a.route = read_value<std::optional<std::string>>(value); break;
  }
}

size_t field_index(std::string_view key) {
  if (key == "action") return 0;
  if (key == "projectId") return 1;
  if (key == "route") return 2;
  return kFieldCount;
}
}  // namespace

template <>
AppAction read_record<AppAction>(const nlohmann::json& value) {
  AppAction a;
  if (value.is_object()) {
    bool has_action = false;
    // Members come sorted by key, so the fields are read in their order.
    for (const auto& [key, member] : value.items()) {
      size_t index = field_index(key);
      // The value of an unknown key is not looked at, so "extra":[1] passes.
      if (index == kFieldCount) continue;
      read_field(a, index, member);
      if (index == 0) has_action = true;
    }
    if (!has_action) throw InputError("missing field `action`");
    return a;
  }
  if (value.is_array()) {
    for (size_t i = 0; i < kFieldCount; ++i) {
      // Checked as the elements run out, not up front: [1] is refused for the type of its first
      // element, ["resume"] for its length 1.
      if (i >= value.size())
        throw InputError("invalid length " + std::to_string(value.size()) +
                         ", expected struct AppAction with 3 elements");
      read_field(a, i, value[i]);
    }
    if (value.size() > kFieldCount)
      throw InputError("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    return a;
  }
  throw_invalid_type(value, "struct AppAction");
}

}  // namespace kavel
