// Binding actions on the selection, the clipboard, search and screen files.
// An action with nothing to act on (no selection, no link under the
// pointer) reports "not performed", so a `performable` binding lets its key
// through.
#include <mutex>

#include "platform/log.h"
#include "surface/action.h"
#include "surface/embedded_app.h"
#include "surface/surface.h"
#include "terminal/terminal.h"
#include "termio/termio.h"

namespace halvane {

using config::ActionTag;
using terminal::Selection;

namespace {

// The index picks a step by its place in the table, so 4 gives page_up; anything past the ten
// entries, such as 10, falls back to left instead of reading beyond the array.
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

// Returns true for performed, false for not performed, and an error when a step failed; tags
// without a case here give false. The mutex is taken case by case: the cases that touch the
// terminal directly hold it, while the paste, search and file cases call out without it.
Result<bool> Surface::perform_selection_binding_action(const config::Action& a) {
  switch (a.tag) {
    case ActionTag::adjust_selection: {
      std::lock_guard lock(*mutex);
      auto& screen = io->terminal.screen();
      if (!screen.selection) return false;
      screen.selection->adjust(screen, adjustment_of(a.first));
      auto& pages = screen.page_list;
      // Has to be read after adjust, which changes the selection in place; the old end would
      // scroll to the wrong row.
      const auto end = screen.selection->end();
      const auto top = pages.get_top_left(terminal::Point::Tag::viewport);
      const auto bottom = pages.get_bottom_right(terminal::Point::Tag::viewport);
      // An end that is still visible leaves the viewport alone, and so does a viewport with no
      // bottom right pin.
      if (bottom && !end.is_between(top, *bottom)) {
        // Scroll just enough that the end is the top or the bottom row.
        const bool above = end.is_between(pages.get_top_left(terminal::Point::Tag::screen), top);
        auto target = end;
        // Below the viewport the target is rows - 1 above the end: with 24 rows and the end on row
        // 100, row 77 becomes the top and row 100 the bottom. If there are not that many rows
        // above, the end itself becomes the target. The check for zero rows keeps rows - 1 from
        // turning into a huge uint64_t.
        if (!above) {
          if (auto up = end.up(uint64_t(io->terminal.rows > 0 ? io->terminal.rows - 1 : 0))) target = *up;
        }
        pages.scroll(terminal::PageList::Scroll::to_pin(target));
      }
      // A failed wake is reported as an error, but the adjusted selection and the scroll stay.
      if (Status woken = wake_renderer(); !woken) return woken.error();
      return true;
    }

    case ActionTag::copy_to_clipboard: {
      std::lock_guard lock(*mutex);
      // The copy reads through this pointer into the screen, so it has to come before the clear
      // below.
      const Selection* selection = io->terminal.screen().current_selection();
      if (!selection) return false;
      static constexpr halvane_clipboard_e kStandard[] = {HALVANE_CLIPBOARD_STANDARD};
      if (Status copied = clipboard.copy_selection_to_clipboards(*selection, kStandard, surface::CopyFormat(a.first));
          !copied)
        return copied.error();
      // By now the text has been handed over, so a failure to clear or to redraw is only logged
      // and the action still counts as performed.
      if (config.selection_clear_on_copy) {
        if (Status cleared = selection_control.set(std::nullopt); !cleared) {
          log::warn("surface", "failed to clear selection after copy err=error.%s", error_name(cleared.error()));
        } else if (Status woken = wake_renderer(); !woken) {
          log::warn("surface", "failed to queue render after clear selection err=error.%s", error_name(woken.error()));
        }
      }
      return true;
    }
    case ActionTag::paste_from_clipboard:
    case ActionTag::paste_from_selection: {
      surface::ClipboardRequest request;
      request.kind = HALVANE_CLIPBOARD_REQUEST_PASTE;
      // This local hides the member of the same name, hence the this-> in the call below.
      const auto clipboard =
          a.tag == ActionTag::paste_from_clipboard ? HALVANE_CLIPBOARD_STANDARD : HALVANE_CLIPBOARD_SELECTION;
      return this->clipboard.start_clipboard_request(clipboard, request);
    }
    case ActionTag::select_all: {
      std::lock_guard lock(*mutex);
      // With nothing to select, both the copy and the wake are skipped, yet the action still
      // reports performed, unlike copy_to_clipboard without a selection.
      if (auto all = io->terminal.screen().select_all()) {
        if (Status selected = selection_control.set_and_copy(*all); !selected) return selected.error();
        if (Status woken = wake_renderer(); !woken) return woken.error();
      }
      return true;
    }

    case ActionTag::search:
      // An empty needle counts as nothing to do only while no search runs; during a search it is
      // passed on.
      if (a.str.empty() && !search.running()) return false;
      return search.needle(a.str);
    case ActionTag::search_selection: {
      // Two layers to check: a failed Result is an error, while an empty optional inside a good
      // one means there is no selection.
      auto text = selection_control.text();
      if (!text) return text.error();
      if (!*text) return false;
      // The app is asked to start the search; search itself is not touched here. The C string
      // belongs to text and is gone once this returns.
      return rt_app->perform_action(this, apprt::action::start_search((*text)->c_str()));
    }
    // Index 0 becomes 1 and every other index becomes 0.
    case ActionTag::navigate_search:
      // The binding names previous first; the search thread takes 0 for next.
      return search.navigate(a.first == 0 ? 1 : 0);

    case ActionTag::copy_url_to_clipboard: return copy_url_to_clipboard();
    case ActionTag::write_scrollback_file:
    case ActionTag::write_screen_file:
    case ActionTag::write_selection_file: {
      // The parser keeps both indexes within their three names.
      if (a.first > 2 || a.second > 2) return Error::InvalidArgument;
      const auto location = a.tag == ActionTag::write_screen_file       ? surface::ScreenFileLocation::screen
                            : a.tag == ActionTag::write_scrollback_file ? surface::ScreenFileLocation::history
                                                                        : surface::ScreenFileLocation::selection;
      // The enum casts accept any number, which is why the range check comes first: an index of 3
      // ends in InvalidArgument before a file is written.
      if (Status written =
              write_screen_file(location, surface::ScreenFileAction(a.first), surface::ScreenFileFormat(a.second));
          !written) {
        return written.error();
      }
      return true;
    }

    default:
      return false;
  }
}

}  // namespace halvane
