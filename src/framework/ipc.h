#pragma once
// One call of the page into the native side, and its one answer.

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace kavel::framework {

// The request body: JSON arguments, or raw bytes when the content type is
// not JSON. Objects keep their members sorted by key; of two equal keys in
// the text the later one wins.
struct IpcBody {
  bool is_json = true;
  nlohmann::json json;  // the parsed arguments, when is_json
  std::string bytes;    // the body as received, in both cases
};

struct IpcCall {
  std::string command;                         // as sent, e.g. "list_projects", "plugin:dialog|open"
  IpcBody body;
  std::string window;                          // "main" or "launcher", from the token
  std::map<std::string, std::string> headers;  // names lower-cased
};

struct IpcAnswer {
  enum class Kind {
    Json,     // 200, application/json
    Bytes,    // 200, application/octet-stream
    Error,    // 400, the message as one JSON string
    Refused,  // 403, the message as one JSON string
  };
  Kind kind = Kind::Json;
  std::string data;  // JSON text, raw bytes or the message

  // Invalid UTF-8 in a text is replaced rather than failing the answer.
  static IpcAnswer json(const nlohmann::ordered_json& value) {
    return {Kind::Json, value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
  }
  static IpcAnswer raw(std::string bytes) { return {Kind::Bytes, std::move(bytes)}; }
  static IpcAnswer error(std::string message) { return {Kind::Error, std::move(message)}; }
  static IpcAnswer refused(std::string message) { return {Kind::Refused, std::move(message)}; }
};

// Delivers the answer of one call, exactly once. Callable from any thread:
// the answer is written on the main loop.
using Responder = std::function<void(IpcAnswer)>;

// Serves one call. May answer before returning or later, from any thread.
using IpcHandler = std::function<void(IpcCall call, Responder respond)>;

}  // namespace kavel::framework
