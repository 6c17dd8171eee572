#pragma once
// One call of the page into the native side, and its one answer.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kavel::framework {

// The request body: JSON arguments, or raw bytes when the content type is
// not JSON. Objects keep their members sorted by key; of two equal keys in
// the text the later one wins.
// The body's bytes, held once: the HTTP layer's buffer (kept alive by
// `owner`) or a text of our own.
class BodyBytes {
 public:
  BodyBytes() = default;
  BodyBytes(std::string_view view, std::shared_ptr<const void> owner) : view_(view), owner_(std::move(owner)) {}
  BodyBytes& operator=(std::string text) {
    auto owned = std::make_shared<const std::string>(std::move(text));
    view_ = *owned;
    owner_ = std::move(owned);
    return *this;
  }
  operator std::string_view() const { return view_; }
  std::string_view view() const { return view_; }
  bool empty() const { return view_.empty(); }
  size_t size() const { return view_.size(); }

 private:
  std::string_view view_;
  std::shared_ptr<const void> owner_;
};

struct IpcBody {
  bool is_json = true;
  nlohmann::json json;  // the parsed arguments, when is_json
  BodyBytes bytes;      // the body as received, in both cases
};

struct IpcCall {
  std::string command;                         // as sent, e.g. "list_projects", "plugin:dialog|open"
  IpcBody body;
  std::string window;                          // "main" or "launcher", from the token
  std::map<std::string, std::string> headers;  // names lower-cased
};

struct IpcAnswer {
  enum class Kind {
    json,     // 200, application/json
    bytes,    // 200, application/octet-stream
    error,    // 400, the message as one JSON string
    refused,  // 403, the message as one JSON string
  };
  Kind kind = Kind::json;
  std::string data;  // JSON text, raw bytes or the message

  // Invalid UTF-8 in a text is replaced rather than failing the answer.
  static IpcAnswer json(const nlohmann::ordered_json& value) {
    return {Kind::json, value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)};
  }
  static IpcAnswer raw(std::string bytes) { return {Kind::bytes, std::move(bytes)}; }
  static IpcAnswer error(std::string message) { return {Kind::error, std::move(message)}; }
  static IpcAnswer refused(std::string message) { return {Kind::refused, std::move(message)}; }
};

// Delivers the answer of one call, exactly once. Callable from any thread:
// the answer is written on the main loop.
using Responder = std::function<void(IpcAnswer)>;

// Serves one call. May answer before returning or later, from any thread.
using IpcHandler = std::function<void(IpcCall call, Responder respond)>;

}  // namespace kavel::framework
