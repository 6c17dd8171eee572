/*
 * Finds the link at a cell and opens its target. A viewport cell is resolved to a pin and tested
 * for an OSC 8 hyperlink when the link modifier is held; otherwise the text of its line is
 * searched with the compiled patterns and matched bytes are mapped back to cells. The link found
 * carries a selection and an action, and the action later decides whether the target is the page's
 * URI or the selected text. Selections are untracked, so a link has to be used before the screen
 * changes.
 */
#include "surface/links.h"

#include <unistd.h>

#include <algorithm>

#include "config/linux_conventions.h"
#include "platform/log.h"

namespace halvane::surface {
namespace {

using terminal::PageList;
using terminal::Point;
using terminal::Screen;
using terminal::Selection;

// Backtracking budget of one search of one line: a hostile line costs a
// missed link, never a hung main thread.
constexpr unsigned long kLinkSearchRetryLimit = 100'000;

// Highlight kinds of the configuration whose link needs its modifiers held.
constexpr uint8_t kHighlightAlwaysMods = 1;
constexpr uint8_t kHighlightHoverMods = 3;

// The screen's errors are all allocation failures but one.
Error from_terminal(terminal::Error error) {
  return error == terminal::Error::InvalidUtf8 ? Error::InvalidArgument : Error::OutOfMemory;
}

// These errors end the search for one link and the next one is tried; other errors fail the whole
// lookup.
bool search_gave_up(Error error) {
  return error == Error::Mismatch || error == Error::MatchStackLimitOver || error == Error::RetryLimitInMatchOver ||
         error == Error::RetryLimitInSearchOver || error == Error::SubexpCallLimitInSearchOver;
}

}  // namespace

// One pattern that does not compile fails the whole list.
Result<std::vector<ConfiguredLink>> compile_links(std::span<const config::Link> links) {
  std::vector<ConfiguredLink> compiled;
  for (const config::Link& link : links) {
    auto regex = regex::Regex::compile(link.regex);
    if (!regex) return regex.error();
    ConfiguredLink entry;
    entry.regex = std::move(*regex);
    entry.highlight_mods = link.highlight_mods;
    entry.mods_required = link.highlight_tag == kHighlightAlwaysMods || link.highlight_tag == kHighlightHoverMods;
    compiled.push_back(std::move(entry));
  }
  return compiled;
}

std::optional<std::string_view> osc8_uri(const PageList::Pin& pin) {
  if (!pin.node) return std::nullopt;
  const terminal::Page& page = pin.node->page;
  const auto id = page.lookup_hyperlink(pin.cell());
  if (!id) return std::nullopt;
  return page.hyperlink_entry(*id).uri_text(page);
}

Result<std::optional<FoundLink>> link_at_pin(const Screen& screen, const PageList::Pin& pin,
                                             std::span<const ConfiguredLink> links, config::Mods mods,
                                             bool check_mods) {
  if (links.empty()) return std::optional<FoundLink>{};
  // A match can't cross the bounds of this line, however the pattern is written.
  const auto line = screen.select_line({.origin = pin, .trim_chars = std::nullopt, .content_boundary = false});
  if (!line) return std::optional<FoundLink>{};
  terminal::StringMap map;
  auto text = screen.selection_string({.selection = *line, .trim = false, .map = &map});
  if (!text) return from_terminal(text.error());
  const std::string_view line_text = *text;
  // Match offsets index both the text and its cell map, so the search stays within the shorter of
  // the two.
  const size_t mapped = std::min(line_text.size(), map.map.size());

  for (const ConfiguredLink& link : links) {
    // The comparison is exact: an extra binding modifier rules the link out just as a missing one
    // does.
    if (check_mods && link.mods_required && mods.binding() != link.highlight_mods.binding()) continue;
    size_t offset = 0;
    while (offset < mapped) {
      auto region = link.regex.search(line_text, offset, kLinkSearchRetryLimit);
      if (!region) {
        if (search_gave_up(region.error())) break;
        return region.error();
      }
      const auto begin = static_cast<size_t>(region->begin(0));
      const auto end = static_cast<size_t>(region->end(0));
      // An empty match covers no cell.
      if (end > begin && end <= mapped) {
        // `end` is exclusive: a match with begin 0 and end 19 runs from map entry 0 to entry 18.
        const Selection found = Selection::untracked(map.map[begin], map.map[end - 1]);
        // The first covering match wins, so the configuration order is also the priority.
        if (found.contains(screen, pin)) return std::optional<FoundLink>{FoundLink{found, LinkAction::open_text}};
      }
      // Moves at least one byte on, or an empty match would repeat forever. From offset 4, a match
      // ending at 9 continues at 9; an empty match at 4 continues at 5.
      offset = std::max(end, offset + 1);
    }
  }
  return std::optional<FoundLink>{};
}

Result<std::optional<FoundLink>> link_at_cell(const Screen& screen, GridCell cell,
                                              std::span<const ConfiguredLink> links, config::Mods mods) {
  const auto pin = screen.page_list.pin(Point{Point::Tag::viewport, {cell.column, cell.row}});
  if (!pin) {
    log::warn("surface", "failed to get pin for clicked point");
    return std::optional<FoundLink>{};
  }
  // With another binding modifier held as well, the hyperlink is passed over and the configured
  // links are tried. The selection is this one cell, which is enough for osc8_uri to read the URI
  // from its start.
  if (mods.binding().bits == config::linux_conventions::kLinkMods && pin->cell().hyperlink()) {
    return std::optional<FoundLink>{FoundLink{Selection::untracked(*pin, *pin), LinkAction::open_osc8}};
  }
  return link_at_pin(screen, *pin, links, mods, true);
}

Result<std::optional<std::string>> link_target(const Screen& screen, const FoundLink& link, std::string_view pwd) {
  if (link.action == LinkAction::open_osc8) {
    const auto uri = osc8_uri(link.selection.start());
    if (!uri) {
      log::warn("surface", "failed to get URI for OSC8 hyperlink");
      return std::optional<std::string>{};
    }
    // Copied into a string, because the view points into page memory.
    return std::optional<std::string>{std::string(*uri)};
  }
  auto text = screen.selection_string({.selection = link.selection, .trim = false, .map = nullptr});
  if (!text) return from_terminal(text.error());
  std::string target = std::move(*text);
  // Empty text, an absolute path, or an unknown `pwd` leaves nothing to resolve.
  if (target.empty() || target.front() == '/' || pwd.empty()) return std::optional<std::string>{target};
  // A relative name the shell could see: open the file when it is there.
  std::string absolute(pwd);
  // Both "/srv" and "/srv/" with "docs.md" give "/srv/docs.md".
  if (absolute.back() != '/') absolute += '/';
  absolute += target;
  if (access(absolute.c_str(), F_OK) == 0) return std::optional<std::string>{absolute};
  return std::optional<std::string>{target};
}

Status open_link(const Screen& screen, const FoundLink& link, std::string_view pwd, const HostOpenUrl& host,
                 const OpenerSpawn& spawn) {
  auto target = link_target(screen, link, pwd);
  if (!target) return target.error();
  if (!*target) return {};
  // A configured link's path is a file the desktop opens by its URL; an
  // OSC 8 target is the program's URI as it stands.
  const std::string& found = **target;
  // A relative name that was not found below `pwd` has no leading slash, so it is passed on as it
  // stands, like a URL.
  const bool path = link.action == LinkAction::open_text && found.starts_with('/');
  return open_url({path ? file_url(found) : found, 0}, host, spawn);
}

}  // namespace halvane::surface
