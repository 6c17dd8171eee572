/*
 * Picks the stream's action for a parsed OSC command with one switch on its tag. Most handled tags
 * map straight to an action; titles, icons and pointer shapes have their payload read first.
 * Nothing is stored or changed, and text payloads stay in the command.
 */
#include "vt/osc_dispatch.h"

#include "platform/log.h"
#include "vt/osc_rules.h"

namespace halvane::vt {

OscRoute route_osc_command(const osc::Command& command) {
  using osc::Tag;
  constexpr const char* kScope = "stream";
  switch (command.tag()) {
    case Tag::invalid:
      log::warn(kScope, "invalid OSC, should never happen");
      return {};
    case Tag::change_window_title:
      // The tag match makes the unchecked get valid. Passing false leaves control characters
      // alone, so a title with a tab still passes.
      if (!osc::rules::valid_utf8(command.get<osc::ChangeWindowTitle>()->text, false)) {
        log::warn(kScope, "change title request: invalid utf-8, ignoring request");
        return {};
      }
      return {OscAction::window_title};
    case Tag::change_window_icon: {
      const std::string_view icon = command.get<osc::ChangeWindowIcon>()->text;
      // A string_view may lack a closing zero, so its length goes along as the %.*s precision,
      // which must be an int.
      log::info(kScope, "OSC 1 (change icon) received and ignored icon=%.*s", static_cast<int>(icon.size()),
                icon.data());
      return {};
    }
    case Tag::semantic_prompt: return {OscAction::semantic_prompt};
    case Tag::clipboard_contents: return {OscAction::clipboard_contents};
    case Tag::report_pwd: return {OscAction::report_pwd};
    case Tag::mouse_shape: {
      const std::string_view name = command.get<osc::MouseShape>()->value;
      if (const auto shape = mouse::from_string(name)) return {OscAction::mouse_shape, *shape};
      log::warn(kScope, "unknown cursor shape: %.*s", static_cast<int>(name.size()), name.data());
      return {};
    }
    case Tag::color_operation: return {OscAction::color_operation};
    case Tag::kitty_color_protocol: return {OscAction::kitty_color_report};
    case Tag::show_desktop_notification: return {OscAction::show_desktop_notification};
    case Tag::hyperlink_start: return {OscAction::start_hyperlink};
    case Tag::hyperlink_end: return {OscAction::end_hyperlink};
    case Tag::conemu_progress_report: return {OscAction::progress_report};
    // Parsed commands such as the ConEmu sleep end here. A newly added tag does too, without a
    // compiler warning.
    default: return {};
  }
}

}  // namespace halvane::vt
