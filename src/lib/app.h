#pragma once
// The application handle that commands receive: the event sink, the managed
// states and the mode the program runs in.

#include "commands/runner/running_processes.h"
#include "common/event_sink.h"
#include "db/db.h"

namespace kavel {

class Desktop;  // commands/tray/desktop.h
namespace terminal {
class TerminalHost;  // commands/terminal/terminal_host.h
}

class App {
 public:
  App(EventSink& events, Db& db, RunningProcesses& procs, bool headless)
      : events_(events), db_(db), procs_(procs), headless_(headless) {}

  EventSink& events() { return events_; }
  Db& db() { return db_; }
  RunningProcesses& procs() { return procs_; }
  // No windows exist: commands that need one fail.
  bool headless() const { return headless_; }
  // The windows, tray and exit of desktop mode; null when headless.
  Desktop* desktop() const { return desktop_; }
  void attach_desktop(Desktop* desktop) { desktop_ = desktop; }
  // The embedded terminals of desktop mode; null when headless.
  terminal::TerminalHost* terminals() const { return terminals_; }
  void attach_terminals(terminal::TerminalHost* terminals) { terminals_ = terminals; }

 private:
  EventSink& events_;
  Db& db_;
  RunningProcesses& procs_;
  bool headless_;
  Desktop* desktop_ = nullptr;
  terminal::TerminalHost* terminals_ = nullptr;
};

}  // namespace kavel
