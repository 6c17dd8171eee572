#pragma once
// Test doubles for the tray module: a desktop that records its window steps,
// an event sink that records its events, and a real catalogue around them.

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "commands/projects/store_fixture.h"
#include "commands/tray/desktop.h"
#include "common/event_sink.h"
#include "lib/app.h"

namespace kavel {

class RecordingDesktop : public Desktop {
 public:
  bool has_window(const std::string& label) override { return windows.count(label) != 0; }
  std::optional<std::string> window_step(const std::string& label, WindowStep step) override {
    static const char* const kNames[] = {"center", "show", "focus", "hide", "hold keys", "give keys"};
    std::string name = std::string(kNames[static_cast<int>(step)]) + " " + label;
    if (name == failing_step) return "window step failed";
    steps.push_back(name);
    return std::nullopt;
  }
  void exit(int code) override { exit_codes.push_back(code); }

  std::set<std::string> windows{"main", "launcher"};
  std::string failing_step;  // e.g. "focus main"
  std::vector<std::string> steps;
  std::vector<int> exit_codes;
};

class RecordingEvents : public EventSink {
 public:
  void emit(const std::string& event, const nlohmann::ordered_json& payload) override {
    record("*", event, payload);
  }
  void emit_to(const std::string& window, const std::string& event,
               const nlohmann::ordered_json& payload) override {
    record(window, event, payload);
  }
  // The tray tests run no command, so no output comes.
  void emit_output(OutputBatch) override {}
  // "window event payload" lines.
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  void record(const std::string& window, const std::string& event, const nlohmann::ordered_json& payload) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(window + " " + event + " " + payload.dump());
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class TrayTest : public StoreTest {
 protected:
  TrayTest() : app(events, db, procs, false) { app.attach_desktop(&desktop); }

  // A project row with the given status, last work time and GitHub URL (SQL expressions).
  int64_t add_project(const std::string& name, const std::string& status = "active",
                      const std::string& last_worked_sql = "datetime('now')",
                      const std::string& github_url = "") {
    auto conn = db.lock();
    auto stmt = conn->prepare(
        "INSERT INTO projects (name, local_path, status, github_url, last_worked_at) VALUES (?1, ?2, ?3, ?4, " +
        last_worked_sql + ")");
    stmt.bind_all(name, (tmp / name).string(), status, github_url);
    stmt.run();
    return conn->last_insert_rowid();
  }

  void add_port(int64_t project_id, int port, const std::string& url = "") {
    exec("INSERT INTO project_ports (project_id, port, url) VALUES (" + std::to_string(project_id) + ", " +
         std::to_string(port) + ", '" + url + "')");
  }

  RecordingEvents events;
  RecordingDesktop desktop;
  RunningProcesses procs;
  App app;
};

}  // namespace kavel
