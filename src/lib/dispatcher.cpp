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

// Builds the parameters (stopping at the first that fails) and runs the work.
IpcAnswer prepare_and_run(const dispatch::Command& command, const dispatch::CallContext& ctx,
                          std::string_view failure_prefix) {
  dispatch::Work work;
  try {
    work = command.prepare(ctx);
  } catch (const dispatch::ArgumentFailure& f) {
    return IpcAnswer::error("invalid args `" + f.key + "` for command `" + ctx.command + "`: " + f.message);
  } catch (const dispatch::InvalidBody&) {
    return IpcAnswer::error(std::string(dispatch::kInvalidBodyText));
  }
  return run_work(work, failure_prefix);
}
}  // namespace

bool Dispatcher::dispatch(framework::IpcCall call, const framework::Responder& respond) {
  auto found = by_name_.find(call.command);
  if (found == by_name_.end()) {
    respond(IpcAnswer::error("Command " + call.command + " not found"));
    return false;
  }
  const dispatch::Command& command = *found->second;
  if (!command.pool_failure_prefix) {
    respond(prepare_and_run(command, {call.command, call.body, call.window, app_}, ""));
    return true;
  }
  // Pool commands read their arguments on the worker too (a large body is
  // scanned there), so the work holds the call, whose body its parameters
  // may point into, and copies of what it needs: it may outlive this
  // dispatcher at exit.
  framework::run_on_worker([command, call = std::move(call), app = app_, respond]() mutable {
    respond(prepare_and_run(command, {call.command, call.body, call.window, app}, *command.pool_failure_prefix));
  });
  return true;
}

bool Dispatcher::reads_own_body(std::string_view name) const {
  auto found = by_name_.find(name);
  return found != by_name_.end() && found->second->reads_own_body;
}

}  // namespace kavel
