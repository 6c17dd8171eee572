#pragma once
// Reading command arguments out of JSON values. Every refusal throws
// `InputError`, whose `message` is the text the dispatcher puts after
// "invalid args `{key}` for command `{name}`: ".
//
// Objects are read from `nlohmann::json`, whose members are kept sorted by
// key in byte order and whose parser keeps the later of two equal keys.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/records.h"

namespace kavel {

// A command argument that does not fit; `message` is the refusal text.
struct InputError : std::runtime_error {
  explicit InputError(std::string text) : std::runtime_error(text), message(std::move(text)) {}
  std::string message;
};

// "null", "boolean `true`", "integer `-5`", "floating point `2.0`", "string \"a\"", "sequence", "map".
std::string describe_value(const nlohmann::json& value);
// Throws "invalid type: {describe_value(value)}, expected {expected}".
[[noreturn]] void throw_invalid_type(const nlohmann::json& value, std::string_view expected);

// A string ("a string").
std::string read_text(const nlohmann::json& value);
// true or false, never 0 or 1 ("a boolean").
bool read_bool(const nlohmann::json& value);
// An integer without fraction or exponent in the signed 64-bit range ("i64").
int64_t read_i64(const nlohmann::json& value);
// An integer from 0 to 65535 ("u16").
uint16_t read_u16(const nlohmann::json& value);
// An integer from 0 to 4294967295 ("u32").
uint32_t read_u32(const nlohmann::json& value);
// Any number, integers converted ("f64").
double read_f64(const nlohmann::json& value);

// A record of the store's input or analysis kinds, from an object (by key)
// or an array (by position); defined for ProjectInput, CommandInput,
// DeploymentInput, ProjectAnalysis, SuggestedCommand, DetectedTech,
// DetectedEnvVar, DockerConfig and DockerService.
template <class T>
T read_record(const nlohmann::json& value);

// Reads any supported type: the scalars above, std::optional<T> (null gives
// no value), std::vector<T> (an array, "a sequence") and the records.
template <class T>
T read_value(const nlohmann::json& value);

template <class T>
std::vector<T> read_list(const nlohmann::json& value) {
  if (!value.is_array()) throw_invalid_type(value, "a sequence");
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto& element : value) out.push_back(read_value<T>(element));
  return out;
}

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
}  // namespace detail

template <class T>
T read_value(const nlohmann::json& value) {
  if constexpr (detail::is_optional<T>::value) {
    if (value.is_null()) return std::nullopt;
    return read_value<typename T::value_type>(value);
  } else if constexpr (detail::is_vector<T>::value) {
    return read_list<typename T::value_type>(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return read_text(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_bool(value);
  } else if constexpr (std::is_same_v<T, int64_t>) {
    return read_i64(value);
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    return read_u16(value);
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    return read_u32(value);
  } else if constexpr (std::is_same_v<T, double>) {
    return read_f64(value);
  } else {
    return read_record<T>(value);
  }
}

// The eight structured arguments, by name.
inline ProjectInput read_project_input(const nlohmann::json& v) { return read_record<ProjectInput>(v); }
inline CommandInput read_command_input(const nlohmann::json& v) { return read_record<CommandInput>(v); }
inline DeploymentInput read_deployment_input(const nlohmann::json& v) { return read_record<DeploymentInput>(v); }
inline ProjectAnalysis read_project_analysis(const nlohmann::json& v) { return read_record<ProjectAnalysis>(v); }
inline std::vector<DetectedEnvVar> read_env_var_list(const nlohmann::json& v) { return read_list<DetectedEnvVar>(v); }

}  // namespace kavel
