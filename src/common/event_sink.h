#pragma once
// Where the native side sends events for the page ("command-output", ...).

#include <string>

#include <nlohmann/json.hpp>

namespace kavel {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends one event to every window. Safe to call from any thread; the
  // implementation hands the event to the main loop.
  virtual void emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;
  // Sends one event to the window with this label ("main" or "launcher").
  virtual void emit_to(const std::string& window, const std::string& event,
                       const nlohmann::ordered_json& payload) = 0;
};

}  // namespace kavel
