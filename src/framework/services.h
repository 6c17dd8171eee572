#pragma once
// The framework services that the page calls through the IPC route under
// "plugin:<module>|<command>" names: dialogs, text files, events, windows,
// the application's identity, the glass effect and the opener. Every call is
// checked against the capability grants first.
//
// Arguments (JSON object bodies):
//   plugin:dialog|open        {"options": {directory, multiple, defaultPath, title,
//                               filters: [{name, extensions}]}} -> path, [paths] or null
//   plugin:dialog|save        {"options": {defaultPath, title, filters}} -> path or null
//   plugin:fs|read_text_file  {"path"} -> the file's bytes (raw answer)
//   plugin:fs|write_text_file raw body = the bytes; header X-Dovrin-Path = the
//                               percent-encoded path -> null
//   plugin:event|listen       {"event"} -> listener id;  plugin:event|unlisten {"event", "eventId"}
//   plugin:event|emit         {"event", "payload"};  plugin:event|emit_to {"target", "event", "payload"}
//   plugin:app|version|name|identifier -> text
//   plugin:path|resolve_directory {"directory": 21} -> the home folder
//   plugin:window|start_dragging|toggle_maximize|internal_toggle_maximize|hide -> null
//   plugin:global-shortcut|is_registered {"shortcut"} -> whether the shell registered it
//   plugin:liquid-glass|is_glass_supported -> false
//   plugin:liquid-glass|set_liquid_glass_effect {"label", "config": {tintColor, ...}} -> null;
//                               a dark tint marks the page in window `label` dark
//   plugin:opener|open_url    {"url"} -> null, only inside the opener's URL scope;
//                               answered from the worker pool once the handler started

#include <atomic>
#include <cstdint>
#include <string>

#include "common/event_sink.h"
#include "framework/capabilities.h"
#include "framework/hosts.h"
#include "framework/ipc.h"

namespace kavel::framework {

inline constexpr const char* kProductName = "Dovrin";
inline constexpr const char* kAppVersion = "0.1.0";
inline constexpr const char* kAppIdentifier = "dev.dovrin.app";

// Hands the URL to the desktop's handler for it (GIO); throws the failure.
// The handler is looked up and started before it returns: call it off the
// main loop.
void open_with_desktop_handler(const std::string& url);

class Services {
 public:
  Services(EventSink& events, DialogHost& dialogs, WindowHost& windows)
      : events_(events), dialogs_(dialogs), windows_(windows) {}

  // Serves one "plugin:..." call; answers on the main loop.
  void call(const IpcCall& call, const Responder& respond);

  FsScope& fs_scope() { return fs_scope_; }

 private:
  void open_dialog(const IpcCall& call, bool save, const Responder& respond);
  IpcAnswer resolve_directory(const IpcCall& call);
  void read_text_file(const IpcCall& call, const Responder& respond);
  void write_text_file(const IpcCall& call, const Responder& respond);
  IpcAnswer event_call(const IpcCall& call, std::string_view command);

  EventSink& events_;
  DialogHost& dialogs_;
  WindowHost& windows_;
  FsScope fs_scope_;
  std::atomic<int64_t> next_listener_id_{1};
};

}  // namespace kavel::framework
