// Shared pieces of the tmux control-mode tests.
#pragma once

#include <cstdio>
#include <span>
#include <string>

#include "vt/stream.h"
#include "vt/stream_terminal.h"
#include "tmux/control_mode.h"
#include "tmux/layout.h"

namespace halvane::vt::tmux::testing {

// An outer terminal's handler: control mode at its hook, everything else to the terminal.
struct OuterHandler {
  TerminalHandler term;
  ControlMode* control;

  void vt(const Action& a) {
    if (a.tag == ActionTag::dcs_hook && ControlMode::is_hook(a.dcs)) return control->enter();
    term.vt(a);
  }
  void print_run(std::span<const uint32_t> run) { term.print_run(run); }
  bool dcs_raw_active() { return control->active(); }
  RawDcs dcs_raw(std::span<const uint8_t> bytes) { return control->feed(bytes); }
};

// A layout body with the checksum tmux would write before it.
inline std::string with_checksum(const std::string& body) {
  char sum[8];
  std::snprintf(sum, sizeof sum, "%04x", layout::checksum(body));
  return std::string(sum) + "," + body;
}

}  // namespace halvane::vt::tmux::testing
