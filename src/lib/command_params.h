#pragma once
// The parameters of a command and how each is built from a call: arguments
// read by key from the JSON object (by their value kind), the managed states,
// the application handle and the calling window.

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/json_input.h"
#include "db/json_text.h"
#include "framework/ipc.h"
#include "lib/app.h"

namespace kavel::dispatch {

// What one parameter is built from.
struct CallContext {
  const std::string& command;
  const framework::IpcBody& body;
  const std::string& window;
  App& app;
};

// The failure of one argument; becomes "invalid args `{key}` for command `{command}`: {message}".
struct ArgumentFailure {
  std::string key;
  std::string message;
};

// A JSON body that does not parse; answered as the bridge answers one.
struct InvalidBody {};
inline constexpr std::string_view kInvalidBodyText = "the arguments are not valid JSON";

namespace detail {
// The member under `key`, or nullptr when absent (a body that is not an
// object has no members). Raw-bytes bodies have no arguments at all.
inline const nlohmann::json* find_member(const CallContext& ctx, const char* key) {
  if (!ctx.body.is_json)
    throw ArgumentFailure{key, "command " + ctx.command + " expected a value for key " + key +
                                   " but the IPC call used a bytes payload"};
  if (!ctx.body.json.is_object()) return nullptr;
  auto it = ctx.body.json.find(key);
  return it == ctx.body.json.end() ? nullptr : &*it;
}

template <class T>
T read_member(const nlohmann::json& value, const char* key) {
  try {
    return read_value<T>(value);
  } catch (const InputError& e) {
    throw ArgumentFailure{key, e.message};
  }
}
}  // namespace detail

// A required argument of value kind T (std::string, int64_t, uint16_t,
// uint32_t, double, bool, std::vector<...>, or a record).
template <class T>
struct Arg {
  using type = T;
  const char* key;
  T build(const CallContext& ctx) const {
    const nlohmann::json* v = detail::find_member(ctx, key);
    if (v == nullptr)
      throw ArgumentFailure{key, "command " + ctx.command + " missing required key " + key};
    return detail::read_member<T>(*v, key);
  }
};

// An optional argument: absent or null gives no value.
template <class T>
struct Opt {
  using type = std::optional<T>;
  const char* key;
  std::optional<T> build(const CallContext& ctx) const {
    const nlohmann::json* v = detail::find_member(ctx, key);
    if (v == nullptr || v->is_null()) return std::nullopt;
    return detail::read_member<T>(*v, key);
  }
};

// A required argument taken as the JSON value itself, for a record whose
// reader is not built yet.
struct RawArg {
  using type = nlohmann::json;
  const char* key;
  nlohmann::json build(const CallContext& ctx) const {
    const nlohmann::json* v = detail::find_member(ctx, key);
    if (v == nullptr) throw ArgumentFailure{key, "command " + ctx.command + " missing required key " + key};
    return *v;
  }
};

// A required text argument read where it lies in the request body, for
// documents too large to copy: the body is read once, without building its
// JSON value, and the text is decoded only as the command consumes it. The
// view points into the body, which lives as long as the call (a pool
// command's work holds its call). Commands with this parameter read their
// body themselves: the bridge leaves it unparsed.
struct StreamedText {
  using type = JsonStringView;
  static constexpr size_t kMaxDepth = 512;
  const char* key;
  JsonStringView build(const CallContext& ctx) const {
    if (!ctx.body.is_json)
      throw ArgumentFailure{key, "command " + ctx.command + " expected a value for key " + key +
                                     " but the IPC call used a bytes payload"};
    const MemberLookup found = find_string_member(ctx.body.bytes, key, kMaxDepth);
    switch (found.status) {
      case MemberLookup::Status::found: return found.value;
      case MemberLookup::Status::not_string:
        // The text reader's refusal of a value that is no string (the
        // scanner has bounded its nesting).
        detail::read_member<std::string>(nlohmann::json::parse(found.value_text), key);
        throw ArgumentFailure{key, "expected a string"};
      case MemberLookup::Status::invalid:
        if (ctx.body.bytes.empty()) break;
        throw InvalidBody{};
      default: break;
    }
    throw ArgumentFailure{key, "command " + ctx.command + " missing required key " + key};
  }
};

struct DbParam {
  using type = Db&;
  Db& build(const CallContext& ctx) const { return ctx.app.db(); }
};
struct ProcsParam {
  using type = RunningProcesses&;
  RunningProcesses& build(const CallContext& ctx) const { return ctx.app.procs(); }
};
struct AppParam {
  using type = App&;
  App& build(const CallContext& ctx) const { return ctx.app; }
};
// The terminal host of desktop mode, null when headless.
struct TerminalsParam {
  using type = terminal::TerminalHost*;
  terminal::TerminalHost* build(const CallContext& ctx) const { return ctx.app.terminals(); }
};
// The calling window's label, "main" or "launcher".
struct WindowParam {
  using type = std::string;
  std::string build(const CallContext& ctx) const { return ctx.window; }
};

// The spellings used in the command table.
inline constexpr DbParam db{};
inline constexpr ProcsParam procs{};
inline constexpr AppParam app{};
inline constexpr WindowParam window{};
inline constexpr TerminalsParam terminals{};
inline Arg<std::string> text(const char* key) { return {key}; }
inline Arg<int64_t> i64(const char* key) { return {key}; }
inline Arg<uint16_t> u16(const char* key) { return {key}; }
inline Arg<double> f64(const char* key) { return {key}; }
inline Arg<bool> boolean(const char* key) { return {key}; }
template <class T>
Arg<std::vector<T>> list(const char* key) { return {key}; }
template <class T>
Arg<T> record(const char* key) { return {key}; }
inline Opt<std::string> opt_text(const char* key) { return {key}; }
inline Opt<int64_t> opt_i64(const char* key) { return {key}; }
inline Opt<uint32_t> opt_u32(const char* key) { return {key}; }
inline RawArg raw_json(const char* key) { return {key}; }
inline StreamedText streamed_text(const char* key) { return {key}; }

}  // namespace kavel::dispatch
