// Turning a selection into clipboard contents, and which clipboards a copy
// or a paste uses. The host owns every clipboard; these only decide.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/enums.h"
#include "config/font_values.h"
#include "halvane.h"
#include "platform/error.h"
#include "terminal/formatter.h"
#include "terminal/terminal_types.h"

namespace halvane::surface {

enum class CopyFormat : uint8_t { plain = 0, vt = 1, html = 2, mixed = 3 };

struct ClipboardContent {
  std::string mime;  // "text/plain" or "text/html"
  std::string data;
};

struct CopySettings {
  bool trim_trailing_spaces = true;  // clipboard-trim-trailing-spaces
  std::vector<terminal::formatter::CodepointMapEntry> codepoint_map;
};

// The formatter's form of clipboard-codepoint-map.
std::vector<terminal::formatter::CodepointMapEntry> copy_codepoint_map(
    const config::RepeatableClipboardCodepointMap& map);

// The contents a copy of the selection writes, in order; mixed gives plain
// text and then HTML without the default colours. Caller holds the
// terminal mutex.
Result<std::vector<ClipboardContent>> format_selection(const terminal::Terminal& terminal,
                                                       const terminal::Selection& selection, CopyFormat format,
                                                       const CopySettings& settings);

// Where a new selection is copied: none, the selection clipboard (the
// standard one on hosts without it), or both.
std::vector<halvane_clipboard_e> copy_on_select_targets(config::CopyOnSelect setting, bool has_selection_clipboard);

// The clipboard a middle-click pastes from.
halvane_clipboard_e middle_click_clipboard(config::CopyOnSelect setting, bool has_selection_clipboard);

const char* clipboard_name(halvane_clipboard_e clipboard);

}  // namespace halvane::surface
