#include "platform/path_join.h"

namespace halvane {

// Builds the path from left to right: "/cfg/" and "halvane" give "/cfg/halvane", with no second
// slash added.
std::string join_path(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (!out.empty() && out.back() != '/' && part.front() != '/') out.push_back('/');
    out.append(part);
  }
  return out;
}

}  // namespace halvane
