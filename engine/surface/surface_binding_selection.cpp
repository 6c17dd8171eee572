// Binding actions on the selection, the clipboard, search and screen files.
// The clipboard, link, search and screen-file operations they stand on belong
// to the pointer and clipboard code; until it provides them these actions
// report "not performed", so a `performable` binding lets its key through.
#include <mutex>

#include "platform/log.h"
#include "surface/surface.h"
#include "termio/termio.h"

namespace halvane {

using config::ActionTag;
using terminal::Selection;

namespace {

Selection::Adjustment adjustment_of(uint8_t index) {
  // The binding names the steps in a different order from the selection.
  static constexpr Selection::Adjustment kOrder[] = {
      Selection::Adjustment::left,    Selection::Adjustment::right,    Selection::Adjustment::up,
      Selection::Adjustment::down,    Selection::Adjustment::page_up,  Selection::Adjustment::page_down,
      Selection::Adjustment::home,    Selection::Adjustment::end,      Selection::Adjustment::beginning_of_line,
      Selection::Adjustment::end_of_line,
  };
  return index < std::size(kOrder) ? kOrder[index] : Selection::Adjustment::left;
}

}  // namespace

Result<bool> Surface::performSelectionBindingAction(const config::Action& a) {
  switch (a.tag) {
    case ActionTag::adjust_selection: {
      std::lock_guard lock(*mutex);
      auto& screen = io->terminal.screen();
      if (!screen.selection) return false;
      screen.selection->adjust(screen, adjustment_of(a.first));
      auto& pages = screen.page_list;
      const auto end = screen.selection->end();
      const auto top = pages.getTopLeft(terminal::Point::Tag::viewport);
      const auto bottom = pages.getBottomRight(terminal::Point::Tag::viewport);
      if (bottom && !end.isBetween(top, *bottom)) {
        // Scroll just enough that the end is the top or the bottom row.
        const bool above = end.isBetween(pages.getTopLeft(terminal::Point::Tag::screen), top);
        auto target = end;
        if (!above) {
          if (auto up = end.up(uint64_t(io->terminal.rows > 0 ? io->terminal.rows - 1 : 0))) target = *up;
        }
        pages.scroll(terminal::PageList::Scroll::toPin(target));
      }
      if (Status woken = wakeRenderer(); !woken) return woken.error();
      return true;
    }

    case ActionTag::copy_to_clipboard:
    case ActionTag::paste_from_clipboard:
    case ActionTag::paste_from_selection:
    case ActionTag::copy_url_to_clipboard:
    case ActionTag::search:
    case ActionTag::search_selection:
    case ActionTag::navigate_search:
    case ActionTag::select_all:
    case ActionTag::write_scrollback_file:
    case ActionTag::write_screen_file:
    case ActionTag::write_selection_file:
      log::info("surface", "binding action not available on this surface action=%s",
                std::string(config::action_name(a.tag)).c_str());
      return false;

    default:
      return false;
  }
}

}  // namespace halvane
