/*
 * Turns parsed JSON into typed values and records, and throws InputError with a precise message
 * when the input does not fit. read_record accepts an object, matched by key, or an array, matched
 * by position, and both walk the field list in RecordInfo at compile time. Each field goes through
 * read_value for its member type. A wrong JSON type is reported as "invalid type", a number
 * outside its range as "invalid value", and both messages describe the offending value through
 * describe_value.
 */
#include "db/json_input.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "db/record_fields.h"

namespace kavel {
namespace {

using nlohmann::json;

// NaN and the infinities are handled first, because the suffix step below would turn "inf" into
// "inf.0". to_chars gives the shortest text that reads back as the same double: 2.0 comes out as
// "2" and gains ".0", while 1e+20 already contains an "e" and stays.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  // Keep a float recognisable as one: 2.0 is not the integer 2.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char hex[16];
          std::snprintf(hex, sizeof hex, "\\u{%x}", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

[[noreturn]] void throw_invalid_value(const json& value, std::string_view expected) {
  throw InputError("invalid value: " + describe_value(value) + ", expected " + std::string(expected));
}

// An unsigned integer no larger than `max`, for the u16 and u32 readers.
uint64_t read_unsigned(const json& value, uint64_t max, std::string_view expected) {
  // The unsigned test has to come first, since is_number_integer is also true for unsigned numbers
  // and reading a large one as int64_t would change its value. For read_u16, 70000 exceeds 65535
  // and gives "invalid value: integer `70000`, expected u16".
  if (value.is_number_unsigned()) {
    uint64_t n = value.get<uint64_t>();
    if (n > max) throw_invalid_value(value, expected);
    return n;
  }
  if (value.is_number_integer()) {
    int64_t n = value.get<int64_t>();
    // The sign is checked before the cast, which would turn -1 into the largest uint64_t.
    if (n < 0 || static_cast<uint64_t>(n) > max) throw_invalid_value(value, expected);
    return static_cast<uint64_t>(n);
  }
  // Floats end here too, even whole ones such as 2.0.
  throw_invalid_type(value, expected);
}

template <class T>
std::string record_name() {
  return "struct " + std::string(RecordInfo<T>::name);
}

template <class M>
constexpr bool is_required = !detail::is_optional<M>::value;

// Fills a record from an object. A field that is absent keeps the value T record{} gave it, which
// is accepted only when its member is optional.
template <class T>
T read_map(const json& object) {
  constexpr auto& fields = RecordInfo<T>::fields;
  constexpr size_t count = std::tuple_size_v<std::decay_t<decltype(fields)>>;
  T record{};
  bool seen[count] = {};
  // Members come sorted by key; those matching no field are skipped unread.
  for (const auto& item : object.items()) {
    // Plain names: clang 14 lambdas cannot capture structured bindings.
    const auto& key = item.key();
    const auto& value = item.value();
    // The fold over || tries the fields in order and stops at the first whose key matches. The
    // comma expression stores the value, then marks the field as seen and yields true.
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((std::get<I>(fields).key == key
            ? (record.*(std::get<I>(fields).member) =
                   read_value<std::decay_t<decltype(record.*(std::get<I>(fields).member))>>(value),
               seen[I] = true)
            : false) ||
       ...);
    }(std::make_index_sequence<count>{});
  }
  // Runs after all members are read, so a bad value is reported before a missing field. Among
  // several missing fields, the first in RecordInfo order is named.
  [&]<size_t... I>(std::index_sequence<I...>) {
    auto check = [&](const auto& f, bool present) {
      using M = std::decay_t<decltype(record.*(f.member))>;
      if (is_required<M> && !present) throw InputError("missing field `" + std::string(f.key) + "`");
    };
    (check(std::get<I>(fields), seen[I]), ...);
  }(std::make_index_sequence<count>{});
  return record;
}

// Fills a record by position, so the order of RecordInfo's fields is part of the input format.
// Optional fields need an element as well: two elements for three fields fail with "invalid length
// 2" and the expected count.
template <class T>
T read_array(const json& array) {
  constexpr auto& fields = RecordInfo<T>::fields;
  constexpr size_t count = std::tuple_size_v<std::decay_t<decltype(fields)>>;
  T record{};
  [&]<size_t... I>(std::index_sequence<I...>) {
    auto read_at = [&](size_t index, const auto& f) {
      if (index >= array.size()) {
        throw InputError("invalid length " + std::to_string(array.size()) + ", expected " +
                         record_name<T>() + " with " + std::to_string(count) + " elements");
      }
      using M = std::decay_t<decltype(record.*(f.member))>;
      record.*(f.member) = read_value<M>(array[index]);
    };
    (read_at(I, std::get<I>(fields)), ...);
  }(std::make_index_sequence<count>{});
  // Surplus elements are noticed only after the fields have been read, so an unreadable element is
  // reported first.
  if (array.size() > count) {
    throw InputError("invalid length " + std::to_string(array.size()) +
                     ", expected fewer elements in array");
  }
  return record;
}

}  // namespace

std::string describe_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer: return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case json::value_t::string: return "string " + quoted(value.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    case json::value_t::discarded: break;
  }
  return "unit value";
}

void throw_invalid_type(const json& value, std::string_view expected) {
  throw InputError("invalid type: " + describe_value(value) + ", expected " + std::string(expected));
}

std::string read_text(const json& value) {
  if (!value.is_string()) throw_invalid_type(value, "a string");
  return value.get<std::string>();
}

bool read_bool(const json& value) {
  if (!value.is_boolean()) throw_invalid_type(value, "a boolean");
  return value.get<bool>();
}

int64_t read_i64(const json& value) {
  // Signed values fit as they are. Non-negative numbers usually arrive from the parser as unsigned
  // and are checked below: 9223372036854775807 passes, one more is an invalid value.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    uint64_t n = value.get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) throw_invalid_value(value, "i64");
    return static_cast<int64_t>(n);
  }
  throw_invalid_type(value, "i64");
}

uint16_t read_u16(const json& value) {
  return static_cast<uint16_t>(read_unsigned(value, std::numeric_limits<uint16_t>::max(), "u16"));
}

uint32_t read_u32(const json& value) {
  return static_cast<uint32_t>(read_unsigned(value, std::numeric_limits<uint32_t>::max(), "u32"));
}

// Integers are accepted as well, but beyond 2^53 a double cannot hold each one exactly.
double read_f64(const json& value) {
  if (!value.is_number()) throw_invalid_type(value, "f64");
  return value.get<double>();
}

template <class T>
T read_record(const json& value) {
  if (value.is_object()) return read_map<T>(value);
  if (value.is_array()) return read_array<T>(value);
  throw_invalid_type(value, record_name<T>());
}

// The template is defined in this source file, so other files can link only against the types
// instantiated here. A new record type needs its own line.
template ProjectInput read_record<ProjectInput>(const json&);
template CommandInput read_record<CommandInput>(const json&);
template DeploymentInput read_record<DeploymentInput>(const json&);
template ProjectAnalysis read_record<ProjectAnalysis>(const json&);
template SuggestedCommand read_record<SuggestedCommand>(const json&);
template DetectedTech read_record<DetectedTech>(const json&);
template DetectedEnvVar read_record<DetectedEnvVar>(const json&);
template DockerConfig read_record<DockerConfig>(const json&);
template DockerService read_record<DockerService>(const json&);

}  // namespace kavel
