#pragma once
// A command called as the page calls it: through the dispatcher, with the
// body the bridge hands over and the answer's JSON text as the result.

#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "lib/command_table.h"
#include "lib/dispatcher.h"

namespace bench {

struct NoEvents : kavel::EventSink {
  void emit(const std::string&, const nlohmann::ordered_json&) override {}
  void emit_to(const std::string&, const std::string&, const nlohmann::ordered_json&) override {}
  void emit_output(kavel::OutputBatch) override {}
};

class UserCalls {
 public:
  explicit UserCalls(kavel::Db& db) : app_(events_, db, procs_, true), dispatcher_(app_, kavel::command_table()) {}

  // The answer's text; throws with the error text when the call fails.
  std::string call(const std::string& command, std::string body) {
    kavel::framework::IpcCall call;
    call.command = command;
    call.window = "main";
    call.body.bytes = std::move(body);
    // As the bridge does: parsed unless the command reads its body itself.
    if (!dispatcher_.reads_own_body(command) && !call.body.bytes.empty())
      call.body.json = nlohmann::json::parse(call.body.bytes.view());
    auto promise = std::make_shared<std::promise<kavel::framework::IpcAnswer>>();
    auto future = promise->get_future();
    dispatcher_.dispatch(std::move(call), [promise](kavel::framework::IpcAnswer a) { promise->set_value(std::move(a)); });
    kavel::framework::IpcAnswer answer = future.get();
    if (answer.kind != kavel::framework::IpcAnswer::Kind::json) throw std::runtime_error(command + ": " + answer.data);
    return std::move(answer.data);
  }

 private:
  NoEvents events_;
  kavel::RunningProcesses procs_;
  kavel::App app_;
  kavel::Dispatcher dispatcher_;
};

}  // namespace bench
