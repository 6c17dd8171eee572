// Which handler action the stream makes of a parsed OSC command. The
// action's payload is read from the command itself.
#pragma once

#include <cstdint>

#include "vt/osc_command.h"

namespace halvane::vt {

enum class OscAction : uint8_t {
  none,
  window_title,
  semantic_prompt,
  clipboard_contents,
  report_pwd,
  mouse_shape,
  color_operation,
  kitty_color_report,
  show_desktop_notification,
  start_hyperlink,
  end_hyperlink,
  progress_report,
};

struct OscRoute {
  OscAction action = OscAction::none;
  mouse::Shape shape = mouse::Shape::default_;  // mouse_shape: the shape looked up
};

// Titles that are not UTF-8, icons and unknown pointer shapes are dropped
// with a line in scope "stream"; commands no handler uses are dropped quietly.
OscRoute route_osc_command(const osc::Command& command);

}  // namespace halvane::vt
