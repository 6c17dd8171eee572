/*
 * Answers the page's plugin calls. Each call is checked against its window's grants, then its key
 * is split into module and command, and a chain of comparisons picks the handler. Short commands
 * fill in one answer that is sent at the end, while dialogs, permitted file transfers and opening
 * a URL keep a copy of the responder and answer from a callback or a worker thread. Paths picked
 * in a dialog join the file scope, which both file commands ask before they touch the disk.
 */
#include "framework/services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gio/gio.h>

#include "common/app_error.h"
#include "common/json_parse.h"
#include "common/whole_file.h"
#include "framework/worker_pool.h"

namespace kavel::framework {

namespace {

// A refusal of the service's own arguments.
struct BadArgument {
  std::string message;
};

// The result may refer into the call's body, so it must not outlive the call. A missing key, a
// body that is not JSON and a body that is not an object all give the same static null, so callers
// need only test for the type they want.
const nlohmann::json& member(const IpcCall& call, const char* key) {
  static const nlohmann::json null_value;
  if (!call.body.is_json || !call.body.json.is_object()) return null_value;
  auto it = call.body.json.find(key);
  return it == call.body.json.end() ? null_value : *it;
}

// Throws BadArgument for a missing or non-text member, so it belongs on paths that run inside the
// try block of Services::call. An empty text passes.
std::string text_member(const IpcCall& call, const char* key) {
  const auto& v = member(call, key);
  if (!v.is_string()) throw BadArgument{call.command + " needs the text argument " + key};
  return v.get<std::string>();
}

// A member of the wrong type counts as absent: a number given as the title leaves the title unset
// instead of failing the call.
std::optional<std::string> opt_text(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Whether a glass tint ("#RRGGBB" or "#RRGGBBAA") is a dark one: the page
// asks for a dark tint exactly when it shows its dark appearance.
std::optional<bool> dark_tint(const nlohmann::json& config) {
  auto tint = opt_text(config, "tintColor");
  // Checking the digits here keeps std::stoi below from throwing on text it cannot parse, which
  // the handler for BadArgument would not catch.
  if (!tint || (tint->size() != 7 && tint->size() != 9) || (*tint)[0] != '#' ||
      tint->find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
    return std::nullopt;
  auto channel = [&](size_t at) { return std::stoi(tint->substr(at, 2), nullptr, 16) / 255.0; };
  // The weights add up to 1, so luma runs from 0 to 1: #00FF00 gives 0.7152 and is light, #FF0000
  // gives 0.2126 and is dark. The alpha digits of a nine-character tint play no part.
  double luma = 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
  return luma < 0.5;
}

bool flag(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Malformed options never fail the call: what has the wrong type is skipped or keeps its default,
// and a filter without a name is kept with an empty one.
DialogOptions dialog_options(const IpcCall& call, bool save) {
  DialogOptions options;
  options.save = save;
  const auto& o = member(call, "options");
  if (!o.is_object()) return options;
  options.directory = flag(o, "directory");
  options.multiple = flag(o, "multiple");
  options.default_path = opt_text(o, "defaultPath");
  options.title = opt_text(o, "title");
  auto filters = o.find("filters");
  if (filters != o.end() && filters->is_array()) {
    for (const auto& f : *filters) {
      if (!f.is_object()) continue;
      DialogFilter filter{opt_text(f, "name").value_or(""), {}};
      auto exts = f.find("extensions");
      if (exts != f.end() && exts->is_array())
        for (const auto& e : *exts)
          if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
      options.filters.push_back(std::move(filter));
    }
  }
  return options;
}

std::string file_error(const char* verb, const std::string& path, int error_number) {
  return std::string("failed to ") + verb + " " + path + ": " + os_error_text(error_number);
}

}  // namespace

void Services::call(const IpcCall& call, const Responder& respond) {
  const std::string& key = call.command;
  if (!is_granted(call.window, key)) {
    respond(IpcAnswer::refused(key + " not allowed on window " + call.window));
    return;
  }
  std::string_view rest = std::string_view(key).substr(std::strlen("plugin:"));
  // "plugin:fs|read_text_file" gives the module "fs" and the command "read_text_file". Without a
  // bar, find returns npos and npos + 1 wraps to 0, so both views hold the whole rest.
  size_t bar = rest.find('|');
  std::string_view module = rest.substr(0, bar);
  std::string_view command = rest.substr(bar + 1);
  // This covers only what throws before the function returns. Work handed to the pool runs outside
  // it and has to answer its own failures.
  try {
    if (module == "dialog" && (command == "open" || command == "save")) {
      open_dialog(call, command == "save", respond);
      return;
    }
    if (module == "fs" && command == "read_text_file") {
      read_text_file(call, respond);
      return;
    }
    if (module == "fs" && command == "write_text_file") {
      write_text_file(call, respond);
      return;
    }
    // Stands unless a branch below replaces it, so a granted command that no branch knows still
    // gets an answer.
    IpcAnswer answer = IpcAnswer::error(key + " is not available on this platform");
    if (module == "event") {
      answer = event_call(call, command);
    } else if (module == "path" && command == "resolve_directory") {
      answer = resolve_directory(call);
    } else if (module == "app" && command == "version") {
      answer = IpcAnswer::json(kAppVersion);
    } else if (module == "app" && command == "name") {
      answer = IpcAnswer::json(kProductName);
    } else if (module == "app" && command == "identifier") {
      answer = IpcAnswer::json(kAppIdentifier);
    } else if (module == "window" && (command == "start_dragging" || command == "toggle_maximize" ||
                                      command == "internal_toggle_maximize" || command == "hide")) {
      auto failure = windows_.window_operation(call.window, command);
      answer = failure ? IpcAnswer::error(*failure) : IpcAnswer::json(nullptr);
    } else if (module == "global-shortcut" && command == "is_registered") {
      answer = IpcAnswer::json(windows_.shortcut_registered(text_member(call, "shortcut")));
    } else if (module == "liquid-glass" && command == "is_glass_supported") {
      answer = IpcAnswer::json(false);
    } else if (module == "liquid-glass" && command == "set_liquid_glass_effect") {
      // Linux windows have no glass material; the tint still tells whether
      // the page is dark, which the window's GTK pop-ups follow.
      const auto& config = member(call, "config");
      const auto& label = member(call, "label");
      // Without a readable tint the window's dark state is not touched, and the page gets null
      // either way.
      if (config.is_object() && label.is_string())
        if (auto dark = dark_tint(config)) windows_.set_page_dark(label.get<std::string>(), *dark);
      answer = IpcAnswer::json(nullptr);
    } else if (module == "opener" && command == "open_url") {
      std::string url = text_member(call, "url");
      if (!opener_allows(url)) {
        answer = IpcAnswer::refused("the opener may not open " + url);
      } else {
        // The job copies the URL and the responder because this function returns before it runs.
        // It turns an AppError into an answer itself, since nothing above it on the worker thread
        // would.
        run_on_worker([url, respond] {
          try {
            open_with_desktop_handler(url);
            respond(IpcAnswer::json(nullptr));
          } catch (const AppError& e) {
            respond(IpcAnswer::error(e.text()));
          }
        });
        // The job answers this call; going on to the shared respond below would answer it twice.
        return;
      }
    }
    respond(std::move(answer));
  } catch (const BadArgument& e) {
    respond(IpcAnswer::error(e.message));
  }
}

void open_with_desktop_handler(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return;
  // GLib sets the error only on failure and leaves it to the caller to free, so its message is
  // copied out first.
  std::string text = std::string("failed to open ") + url + ": " + error->message;
  g_error_free(error);
  throw AppError::other(text);
}

void Services::open_dialog(const IpcCall& call, bool save, const Responder& respond) {
  DialogOptions options = dialog_options(call, save);
  // The callback holds its own copies of the options and the responder, but also a bare this, so
  // the Services object must outlive an open dialog.
  dialogs_.show(call.window, options, [this, options, respond](DialogResult result) {
    if (result.error) {
      respond(IpcAnswer::error(*result.error));
      return;
    }
    // Picking a path is what lets the page use it. The scope learns of it before the answer goes
    // out, so a read or write sent right after the answer is already allowed.
    for (const auto& p : result.paths) fs_scope_.allow(p);
    if (result.paths.empty()) {
      respond(IpcAnswer::json(nullptr));
    } else if (!options.save && options.multiple) {
      // A multiple open gets an array even for a single file; a save or a single open gets a plain
      // string.
      respond(IpcAnswer::json(result.paths));
    } else {
      respond(IpcAnswer::json(result.paths.front()));
    }
  });
}

// The framework's numbering of base directories; the page asks only for the
// home folder (for example paths it shows as placeholders).
constexpr int kHomeDirectory = 21;

IpcAnswer Services::resolve_directory(const IpcCall& call) {
  const auto& directory = member(call, "directory");
  // The type is tested first because get<int> throws on a value that is not a number. A 21.0 is a
  // float in JSON and is refused too.
  if (!directory.is_number_integer() || directory.get<int>() != kHomeDirectory)
    return IpcAnswer::error(call.command + ": only the home directory (" + std::to_string(kHomeDirectory) +
                            ") is available on this platform");
  return IpcAnswer::json(g_get_home_dir());
}

// A file the page reads or writes may be a whole catalogue's backup, hundreds
// of megabytes: the bytes move on the worker pool, so that no other call
// waits for them. The scope is the main loop's and is asked there.
void Services::read_text_file(const IpcCall& call, const Responder& respond) {
  std::string path = text_member(call, "path");
  if (!fs_scope_.allows(path)) return respond(IpcAnswer::refused("forbidden path: " + path));
  run_on_worker([path = std::move(path), respond] {
    std::ifstream in(path, std::ios::binary);
    if (!in) return respond(IpcAnswer::error(file_error("read", path, errno)));
    std::ostringstream bytes;
    // An empty file inserts nothing, which sets the fail flag on bytes and not on in, so it is
    // still answered as an empty text.
    bytes << in.rdbuf();
    if (in.bad()) return respond(IpcAnswer::error(file_error("read", path, EIO)));
    respond(IpcAnswer::raw(std::move(bytes).str()));
  });
}

void Services::write_text_file(const IpcCall& call, const Responder& respond) {
  auto header = call.headers.find("x-dovrin-path");
  if (header == call.headers.end()) throw BadArgument{call.command + " needs the X-Dovrin-Path header"};
  // Gives a new string that must be freed, or null for a malformed escape or an encoded zero byte.
  // "/tmp/a%20b" becomes "/tmp/a b".
  char* decoded = g_uri_unescape_string(header->second.c_str(), nullptr);
  if (decoded == nullptr) throw BadArgument{call.command + ": the path is not percent-encoded correctly"};
  std::string path = decoded;
  g_free(decoded);
  // The scope is asked about the decoded path, the same one that is written.
  if (!fs_scope_.allows(path)) return respond(IpcAnswer::refused("forbidden path: " + path));
  // The bytes keep the body's buffer alive; the file is written whole or not at all.
  run_on_worker([path = std::move(path), bytes = call.body.bytes, respond] {
    if (const int error = replace_file_whole(path, bytes.view()))
      return respond(IpcAnswer::error(file_error("write", path, error)));
    respond(IpcAnswer::json(nullptr));
  });
}

IpcAnswer Services::event_call(const IpcCall& call, std::string_view command) {
  if (command == "listen") {
    // Every event for this window already reaches its /events connection;
    // the page routes it to its handlers by name.
    text_member(call, "event");
    // Ids count up from 1 and are not stored, which is why unlisten has nothing to remove.
    return IpcAnswer::json(next_listener_id_++);
  }
  if (command == "unlisten") {
    // Read only for its check: a missing event name throws and becomes an error answer.
    text_member(call, "event");
    return IpcAnswer::json(nullptr);
  }
  // Dumping and parsing again turns the value into the ordered type that the sink is given. A
  // missing payload is dumped as "null" and sent as null.
  nlohmann::ordered_json payload = parse_ordered_json_bounded(member(call, "payload").dump());
  if (command == "emit") {
    events_.emit(text_member(call, "event"), payload);
  } else {
    // Whatever command is not matched above is taken as emit_to, so a new event command needs its
    // own branch before this one.
    events_.emit_to(text_member(call, "target"), text_member(call, "event"), payload);
  }
  return IpcAnswer::json(nullptr);
}

}  // namespace kavel::framework
