// The I/O side's own copy of the configuration values it needs; replaced as
// a whole when the configuration changes.
#pragma once

#include <optional>
#include <string>

#include "config/config.h"
#include "terminal/screen.h"
#include "terminal/style.h"

namespace halvane::termio {

struct DerivedConfig {
  uint64_t image_storage_limit = 0;
  std::string enquiry_response;
  terminal::Palette palette{};
  config::CursorStyle cursor_style = config::CursorStyle::block;
  std::optional<bool> cursor_blink;
  std::optional<config::TerminalColor> cursor_color;
  terminal::RGB foreground;
  terminal::RGB background;
  config::OscColorReportFormat osc_color_report_format = config::OscColorReportFormat::bits16;
  config::ClipboardAccess clipboard_write = config::ClipboardAccess::allow;
  config::ConditionalState conditional_state;
  bool scroll_to_bottom_output = false;

  static DerivedConfig from(const config::Config& config);
};

// The configured palette, with the cube and grey ramp generated from the
// base colours when `palette-generate` is on and some entry was set.
terminal::Palette derive_palette(const config::Config& config);

// The screen's cursor shape for a `cursor-style` value.
terminal::Screen::VisualStyle cursor_visual_style(config::CursorStyle style);

}  // namespace halvane::termio
