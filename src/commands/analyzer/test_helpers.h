#pragma once
// Views of an analysis that tests compare against expected lists.

#include <string>
#include <vector>

#include "db/records.h"

namespace kavel::analyzer::testing {

inline std::vector<std::string> command_texts(const ProjectAnalysis& a) {
  std::vector<std::string> out;
  for (const auto& c : a.suggested_commands) out.push_back(c.command);
  return out;
}

inline std::vector<std::string> tech_names(const ProjectAnalysis& a) {
  std::vector<std::string> out;
  for (const auto& t : a.tech_stacks) out.push_back(t.name);
  return out;
}

}  // namespace kavel::analyzer::testing
