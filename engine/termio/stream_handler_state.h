// What the stream handler keeps between actions; shared by its source files.
#pragma once

#include <array>
#include <string>

#include "kitty/apc_terminal.h"
#include "termio/stream_handler.h"
#include "termio/termio.h"
#include "vt/stream_terminal.h"
#include "tmux/control_mode.h"

namespace halvane::termio {

struct StreamHandler::State {
  explicit State(Termio& termio);

  Termio* io;
  vt::TerminalHandler inner;
  kitty::TerminalApc apc;
  vt::tmux::ControlMode tmux;

  enum class Dcs : uint8_t { inactive, ignore, xtgettcap, decrqss, tmux };
  Dcs dcs = Dcs::inactive;
  std::string dcs_bytes;  // xtgettcap: the request; decrqss: up to 2 selector bytes

  bool title_seen = false;
};

inline constexpr const char* kHandlerScope = "io_handler";

// The generic line of a failed action.
void warn_action(const char* action, const char* error);
inline void warn_action(vt::ActionTag tag, const char* error) { warn_action(vt::action_name(tag), error); }

}  // namespace halvane::termio
