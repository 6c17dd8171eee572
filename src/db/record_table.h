#pragma once
// One field table per record: JSON key and member, in the record's order.
// A record of any module gets its table here with KAVEL_RECORD (beside the
// record, in namespace kavel) and its JSON form from write_record; the
// answers of commands are then written straight from the table too
// (db/record_json.h).

#include <string>
#include <tuple>

#include <nlohmann/json.hpp>

#include "db/record_table_types.h"

namespace kavel {

namespace detail {
template <class V>
nlohmann::ordered_json field_json(const V& value) {
  if constexpr (requires { value.has_value(); }) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
  } else {
    return nlohmann::ordered_json(value);
  }
}
}  // namespace detail

// The record as a compact object, its keys in table order, a field without
// a value as null.
template <Record T>
void write_record(nlohmann::ordered_json& j, const T& record) {
  j = nlohmann::ordered_json::object();
  std::apply([&](const auto&... f) { (j.emplace(std::string(f.key), detail::field_json(record.*(f.member))), ...); },
             RecordInfo<T>::fields);
}

}  // namespace kavel
