#pragma once
// The real `dovrin --headless` for end-to-end tests: started with temporary
// HOME and XDG_DATA_HOME, its two window lines read, stopped with SIGTERM.

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <nlohmann/json.hpp>
#include <string>

#include "test_support.h"

namespace bridge_test {

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

class DovrinProcess {
 public:
  // `env` is added to the child's environment (an XDG_DATA_HOME there
  // replaces the one in the home folder); `open_files` (soft, hard),
  // when given, is the child's descriptor limit.
  explicit DovrinProcess(std::map<std::string, std::string> env = {},
                         std::optional<std::pair<rlim_t, rlim_t>> open_files = std::nullopt);
  // A start on the home and data folders of an earlier process (a restart).
  explicit DovrinProcess(std::shared_ptr<dovrin_test::TempDir> home, std::map<std::string, std::string> env = {});
  ~DovrinProcess();

  // Sends `signal` and waits; the exit status (-1 when killed by a signal).
  int stop(int signal = SIGTERM);

  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& main_token() const { return main_token_; }
  const std::string& launcher_token() const { return launcher_token_; }
  const std::string& main_line() const { return main_line_; }
  const std::string& launcher_line() const { return launcher_line_; }
  const std::filesystem::path& home() const { return home_->path(); }
  std::shared_ptr<dovrin_test::TempDir> shared_home() const { return home_; }
  std::filesystem::path data_dir() const { return home_->path() / "data/dev.dovrin.app"; }
  std::filesystem::path database() const { return data_dir() / "dovrin.sqlite3"; }
  // Everything the process wrote to standard error so far.
  std::string error_output() const;

  // POST /ipc/<command> with a token (empty: none) and extra header lines.
  HttpReply ipc(const std::string& command, const std::string& body, const std::string& token,
                const std::string& content_type = "application/json",
                const std::string& extra_headers = "") const;
  // The main window's call with JSON arguments.
  HttpReply call(const std::string& command, const std::string& json) const {
    return ipc(command, json, main_token_);
  }
  // The parsed answer of a call that must succeed; throws with the answer otherwise.
  nlohmann::json call_ok(const std::string& command, const nlohmann::json& args) const;
  // One raw HTTP/1.1 request; Host and Connection: close are added unless given.
  HttpReply request(const std::string& method, const std::string& target, const std::string& headers,
                    const std::string& body = "") const;

 private:
  void start(std::map<std::string, std::string> env, std::optional<std::pair<rlim_t, rlim_t>> open_files);

  std::shared_ptr<dovrin_test::TempDir> home_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::string main_line_, launcher_line_, main_token_, launcher_token_;
};

// One process shared by the tests of a suite: started before its first
// test, stopped after its last.
class SharedDovrinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { process_ = new DovrinProcess(); }
  static void TearDownTestSuite() {
    delete process_;
    process_ = nullptr;
  }
  const DovrinProcess& dovrin() { return *process_; }

 private:
  static inline DovrinProcess* process_ = nullptr;
};

// Stops the process and expects a clean exit: the sanitizers' reports and a
// failed exit are what a fault at shutdown, or before it, shows.
void expect_clean_stop(DovrinProcess& dovrin);

// The JSON string answer's text ("\"x\"" -> "x").
std::string json_text(const std::string& body);

// What the sqlite3 program prints for `sql` on the database file (rows on lines, columns split by "|").
std::string sqlite3_query(const std::filesystem::path& database, const std::string& sql);

}  // namespace bridge_test
