#pragma once
// One entry of the command table: a name, its parameter list and its body.
//
//   call("get_project", &get_project, db, i64("id"))
//
// builds the parameters in list order (stopping at the first that fails),
// then runs the plain function with them and answers its result as JSON
// (nothing -> null; RawBytes or std::vector<uint8_t> -> raw bytes).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/app_error.h"
#include "db/record_json.h"
#include "framework/ipc.h"
#include "lib/command_params.h"

namespace kavel::dispatch {

// A raw-bytes answer (application/octet-stream).
struct RawBytes {
  std::string bytes;
};

// An answer already written as JSON text (large answers written once).
struct JsonText {
  std::string json;
};

// The command's work once its parameters are built.
using Work = std::function<framework::IpcAnswer()>;

struct Command {
  std::string_view name;
  // Pool commands run their work on the worker pool; work that ends with
  // anything but an AppError is answered as this prefix plus its description.
  std::optional<std::string_view> pool_failure_prefix;
  // Builds the parameters (throws ArgumentFailure) and binds the body to them.
  std::function<Work(const CallContext&)> prepare;
  // The command reads its JSON body itself (a StreamedText parameter).
  bool reads_own_body = false;
};

namespace detail {
template <class R>
framework::IpcAnswer to_answer(R&& result) {
  using T = std::decay_t<R>;
  if constexpr (std::is_same_v<T, RawBytes>) {
    return framework::IpcAnswer::raw(std::move(result.bytes));
  } else if constexpr (std::is_same_v<T, JsonText>) {
    return framework::IpcAnswer{framework::IpcAnswer::Kind::json, std::move(result.json)};
  } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
    return framework::IpcAnswer::raw(std::string(result.begin(), result.end()));
  } else if constexpr (DirectJson<T>) {
    std::string text;
    append_json_value(text, result);
    return framework::IpcAnswer{framework::IpcAnswer::Kind::json, std::move(text)};
  } else if constexpr (kavel::detail::is_optional<T>::value) {
    if (!result) return framework::IpcAnswer::json(nullptr);
    return to_answer(std::move(*result));
  } else {
    nlohmann::ordered_json json = std::forward<R>(result);
    return framework::IpcAnswer::json(json);
  }
}

template <class Fn, class Args>
framework::IpcAnswer run(Fn& fn, Args& args) {
  using R = decltype(std::apply(fn, std::move(args)));
  if constexpr (std::is_void_v<R>) {
    std::apply(fn, std::move(args));
    return framework::IpcAnswer::json(nullptr);
  } else {
    return to_answer(std::apply(fn, std::move(args)));
  }
}

template <class Fn, class... P>
std::function<Work(const CallContext&)> binder(Fn fn, P... params) {
  return [fn, params...](const CallContext& ctx) -> Work {
    // Braced initialisation builds the parameters left to right.
    std::tuple<typename P::type...> args{params.build(ctx)...};
    return [fn, args = std::move(args)]() mutable { return run(fn, args); };
  };
}
}  // namespace detail

// A command run in the dispatcher's call on the main loop.
template <class Fn, class... P>
Command call(std::string_view name, Fn fn, P... params) {
  return {name, std::nullopt, detail::binder(std::move(fn), params...), (std::is_same_v<P, StreamedText> || ...)};
}

// A command whose parameters are built and whose work runs on the worker pool.
template <class Fn, class... P>
Command pool(std::string_view name, std::string_view failure_prefix, Fn fn, P... params) {
  return {name, failure_prefix, detail::binder(std::move(fn), params...), (std::is_same_v<P, StreamedText> || ...)};
}

// A command whose body is answered with a fixed failure text once its
// parameters are read.
template <class... P>
Command failing(std::string_view name, std::string message, P... params) {
  return call(name, [message](const typename P::type&...) -> void { throw AppError::other(message); }, params...);
}

}  // namespace kavel::dispatch
