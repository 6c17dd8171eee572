// The surface's selection: set, copied on select, read as text.
#include "surface/selection.h"

#include <mutex>

#include "surface/action.h"
#include "surface/embedded_app.h"
#include "surface/surface.h"
#include "terminal/terminal.h"
#include "termio/termio.h"

namespace halvane::surface {

using terminal::Selection;

// Clearing when nothing is selected returns early, so the host gets no message for it.
Status SelectionControl::set(const std::optional<Selection>& selection) {
  terminal::Screen& screen = s_.io->terminal.screen();
  const Selection* current = screen.current_selection();
  if (!selection && current == nullptr) return {};
  // Compared before select(), because `current` points at the screen's own selection, which the
  // call replaces. Setting an equal selection again still stores it but sends no action.
  const bool changed = !selection || current == nullptr || !Selection::eql(*selection, *current);
  if (!screen.select(selection)) return Error::OutOfMemory;  // the old selection stays
  if (changed) s_.rt_app->perform_action(&s_, apprt::action::make(HALVANE_ACTION_SELECTION_CHANGED));
  return {};
}

Status SelectionControl::set_and_copy(const Selection& selection) {
  // When the selection cannot be stored, nothing is copied either.
  if (Status st = set(selection); !st) return st;
  const auto targets = copy_on_select_targets(s_.config.copy_on_select, s_.rt_app->callbacks().has_selection_clipboard);
  if (targets.empty()) return {};
  return s_.clipboard.copy_selection_to_clipboards(selection, targets, CopyFormat::mixed);
}

Result<std::optional<std::string>> SelectionControl::text() {
  // Held until the string is built, since `current` points into the screen that the I/O side
  // changes under this mutex.
  std::lock_guard lock(*s_.mutex);
  terminal::Screen& screen = s_.io->terminal.screen();
  const Selection* current = screen.current_selection();
  // No selection is a success holding an empty optional, which callers can tell from running out
  // of memory.
  if (current == nullptr) return std::optional<std::string>();
  auto text = screen.selection_string({.selection = *current, .trim = false, .map = nullptr});
  if (!text) return Error::OutOfMemory;
  return std::optional<std::string>(std::move(*text));
}

}  // namespace halvane::surface
