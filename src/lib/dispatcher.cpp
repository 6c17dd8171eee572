#include "lib/dispatcher.h"

#include "framework/worker_pool.h"

namespace kavel {

using framework::IpcAnswer;

Dispatcher::Dispatcher(App& app, std::vector<dispatch::Command> commands)
    : app_(app), commands_(std::move(commands)) {
  for (const auto& c : commands_) by_name_.emplace(c.name, &c);
}

namespace {
// The answer of work that failed: an AppError's text; anything else is
// described by its own text (under the pool's prefix for pool work).
IpcAnswer run_work(const dispatch::Work& work, std::string_view failure_prefix) {
  try {
    return work();
  } catch (const AppError& e) {
    return IpcAnswer::error(e.text());
  } catch (const std::exception& e) {
    return IpcAnswer::error(std::string(failure_prefix) + e.what());
  } catch (...) {
    return IpcAnswer::error(std::string(failure_prefix) + "the work ended abnormally");
  }
}
}  // namespace

bool Dispatcher::dispatch(framework::IpcCall call, const framework::Responder& respond) {
  auto found = by_name_.find(call.command);
  if (found == by_name_.end()) {
    respond(IpcAnswer::error("Command " + call.command + " not found"));
    return false;
  }
  const dispatch::Command& command = *found->second;
  dispatch::CallContext ctx{call.command, call.body, call.window, app_};
  dispatch::Work work;
  try {
    work = command.prepare(ctx);
  } catch (const dispatch::ArgumentFailure& f) {
    respond(IpcAnswer::error("invalid args `" + f.key + "` for command `" + call.command + "`: " + f.message));
    return true;
  } catch (const dispatch::InvalidBody&) {
    respond(IpcAnswer::error(std::string(dispatch::kInvalidBodyText)));
    return true;
  }
  if (!command.pool_failure_prefix) {
    respond(run_work(work, ""));
    return true;
  }
  std::string_view prefix = *command.pool_failure_prefix;
  framework::run_on_worker([work = std::move(work), prefix, respond] { respond(run_work(work, prefix)); });
  return true;
}

bool Dispatcher::reads_own_body(std::string_view name) const {
  auto found = by_name_.find(name);
  return found != by_name_.end() && found->second->reads_own_body;
}

}  // namespace kavel
