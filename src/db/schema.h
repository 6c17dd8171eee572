#pragma once
// The migration steps that bring any earlier schema to the current version.

#include <cstdint>
#include <span>
#include <string_view>

namespace kavel {

struct MigrationStep {
  int64_t version;       // stored in PRAGMA user_version once the step is done
  std::string_view sql;  // one batch
};

std::span<const MigrationStep> migration_steps();

constexpr int64_t kSchemaVersion = 5;

}  // namespace kavel
