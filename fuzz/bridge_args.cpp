// A command's arguments as the page sends them: the JSON text is parsed as a
// request body is (nesting bounded), then read as one of the argument kinds
// the commands take, chosen by the first byte. A refusal is an InputError and
// nothing else. A record that reads writes back as JSON, both ways (the
// writer and the direct text form) giving the same text, and that text
// reads back to the same record.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_parse.h"
#include "db/json_input.h"
#include "db/record_json.h"
#include "db/records.h"

namespace {

using namespace kavel;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

template <class T>
void read_only(const nlohmann::json& value) {
  try {
    (void)read_value<T>(value);
  } catch (const InputError&) {
  }
}

template <class T>
void read_and_write_back(const nlohmann::json& value) {
  std::optional<T> record;
  try {
    record = read_value<T>(value);
  } catch (const InputError&) {
    return;
  }
  const std::string dumped = nlohmann::ordered_json(*record).dump();
  std::string direct;
  append_json_value(direct, *record);
  check(direct == dumped, "the direct text form differs from the writer's");
  const T again = read_value<T>(parse_json_bounded(dumped));
  check(nlohmann::ordered_json(again).dump() == dumped, "a written record reads back differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t kind = data[0];
  const nlohmann::json value = parse_json_bounded(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (value.is_discarded()) return 0;
  (void)describe_value(value);
  switch (kind % 16) {
    case 0: read_only<ProjectInput>(value); break;
    case 1: read_only<CommandInput>(value); break;
    case 2: read_only<DeploymentInput>(value); break;
    case 3: read_and_write_back<ProjectAnalysis>(value); break;
    case 4: read_and_write_back<SuggestedCommand>(value); break;
    case 5: read_and_write_back<DetectedTech>(value); break;
    case 6: read_and_write_back<DetectedEnvVar>(value); break;
    case 7: read_and_write_back<DockerConfig>(value); break;
    case 8: read_and_write_back<DockerService>(value); break;
    case 9: read_and_write_back<std::vector<DetectedEnvVar>>(value); break;
    case 10: read_only<std::optional<std::string>>(value); break;
    case 11: read_only<std::vector<std::string>>(value); break;
    case 12: read_only<std::optional<int64_t>>(value); break;
    case 13: read_only<std::optional<uint32_t>>(value); break;
    case 14: read_only<uint16_t>(value); break;
    case 15:
      read_only<bool>(value);
      read_only<double>(value);
      break;
  }
  return 0;
}
