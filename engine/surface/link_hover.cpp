/*
 * Turns a pointer position into what changed about the hovered link. The link lookup runs first,
 * the preview is then chosen by the link's kind, and last the result is weighed against whether a
 * link was hovered before. The host is not called here; the caller acts on the returned change.
 */
#include "surface/link_hover.h"

#include "platform/log.h"

namespace halvane::surface {

Result<LinkHover> refresh_link_hover(terminal::Screen& screen, std::span<const ConfiguredLink> links,
                                     const LinkHoverInput& input) {
  LinkHover hover;
  if (input.x < 0 || input.y < 0) return hover;
  hover.checked = true;
  hover.cell = input.cell;

  std::optional<FoundLink> found;
  // A drag skips the lookup, so it ends the same way as a cell without a link.
  if (!input.dragging) {
    auto at = link_at_cell(screen, input.cell, links, input.mods);
    if (!at) return at.error();
    found = std::move(*at);
  }

  std::optional<std::string> preview;
  bool over = false;
  if (found && found->action == LinkAction::open_text) {
    over = true;
    if (input.previews == config::LinkPreviews::true_) {
      auto text = screen.selection_string({.selection = found->selection, .trim = false, .map = nullptr});
      if (!text) return Error::OutOfMemory;
      preview = std::move(*text);
    }
  } else if (found) {
    const auto uri = osc8_uri(found->selection.start());
    if (!uri) {
      log::warn("surface", "failed to get URI for OSC8 hyperlink");
    } else {
      over = true;
      // An OSC 8 preview is held back by `false_` alone, while matched text needs `true_`.
      if (input.previews != config::LinkPreviews::false_) preview = std::string(*uri);
    }
  }

  // An OSC 8 cell without a URI lands here too.
  if (!over) {
    if (input.was_over_link) hover.change = LinkHover::Change::left_link;
    return hover;
  }
  screen.dirty |= terminal::Screen::kDirtyHoveredLink;
  hover.change = LinkHover::Change::over_link;
  hover.preview = std::move(preview);
  return hover;
}

}  // namespace halvane::surface
