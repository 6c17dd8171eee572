#pragma once
// The one handler of the page's command calls: finds the command by its exact
// name, builds its parameters from the call, runs it and answers once.

#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/ipc.h"
#include "lib/app.h"
#include "lib/command.h"

namespace kavel {

class Dispatcher {
 public:
  Dispatcher(App& app, std::vector<dispatch::Command> commands);

  // Answers the call through `respond`: before returning, except for pool
  // commands, which answer from the worker pool when their work ends.
  // Returns false when no command has this name; the call is then answered
  // "Command {name} not found".
  bool dispatch(framework::IpcCall call, const framework::Responder& respond);

  // The command reads its JSON body itself, so the bridge need not parse it.
  bool reads_own_body(std::string_view name) const;

 private:
  App& app_;
  std::vector<dispatch::Command> commands_;
  std::unordered_map<std::string_view, const dispatch::Command*> by_name_;
};

}  // namespace kavel
