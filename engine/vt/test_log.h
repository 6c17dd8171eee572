// Captures the engine's log lines in-process for the module's tests.
#pragma once

#include <string>
#include <vector>

namespace halvane::vt::testing {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  // Lines as "scope: text", in order.
  std::vector<std::string> lines() const;
  void clear();
};

}  // namespace halvane::vt::testing
