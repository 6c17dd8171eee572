#pragma once
// Records written straight to compact JSON text, walking their field tables:
// the same text as their `to_json` form dumped, without building a JSON value
// first (long listings are answered this way).

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/json_input.h"
#include "db/json_text.h"
#include "db/record_fields.h"

namespace kavel {

// Records, lists of them, and the plain values their fields hold.
template <class T>
concept DirectJson = Record<T> || (detail::is_vector<T>::value && Record<typename T::value_type>);

template <class V>
void append_json_value(std::string& out, const V& value) {
  if constexpr (std::is_same_v<V, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_integral_v<V>) {
    out += std::to_string(value);
  } else if constexpr (std::is_same_v<V, std::string>) {
    append_json_string(out, value, InvalidUtf8::replace);
  } else if constexpr (requires { value.has_value(); }) {
    if (value) {
      append_json_value(out, *value);
    } else {
      out += "null";
    }
  } else if constexpr (detail::is_vector<V>::value) {
    out += '[';
    for (size_t i = 0; i < value.size(); ++i) {
      if (i) out += ',';
      append_json_value(out, value[i]);
    }
    out += ']';
  } else if constexpr (Record<V>) {
    out += '{';
    bool first = true;
    std::apply(
        [&](const auto&... f) {
          ((out += first ? "\"" : ",\"", first = false, out += f.key, out += "\":",
            append_json_value(out, value.*(f.member))),
           ...);
        },
        RecordInfo<V>::fields);
    out += '}';
  } else {
    // Numbers with a fraction and anything rarer: the JSON writer's own form.
    out += nlohmann::ordered_json(value).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  }
}

}  // namespace kavel
