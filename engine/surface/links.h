// Links in the terminal: text matched by a configured pattern, or cells a
// program tagged with an OSC 8 hyperlink; finding the one under the pointer
// and what opening it opens.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/bindings.h"
#include "config/keys.h"
#include "platform/regex.h"
#include "surface/mouse_encode.h"
#include "surface/url_open.h"
#include "terminal/screen.h"
#include "terminal/selection.h"

namespace halvane::surface {

struct ConfiguredLink {
  regex::Regex regex;
  config::Mods highlight_mods;
  bool mods_required = false;  // a link only while exactly these modifiers are held
};

// The configured link list compiled, in configuration order.
Result<std::vector<ConfiguredLink>> compile_links(std::span<const config::Link> links);

enum class LinkAction : uint8_t { open_text, open_osc8 };

struct FoundLink {
  terminal::Selection selection;  // untracked, never rectangular
  LinkAction action = LinkAction::open_text;
};

// The URI of the OSC 8 hyperlink on the pin's cell: page memory, valid while
// the terminal mutex is held and the page unchanged.
std::optional<std::string_view> osc8_uri(const terminal::PageList::Pin& pin);

// The configured link whose match covers the pin, searched over the pin's
// soft-wrapped line. With `check_mods` a link that wants modifiers applies
// only while exactly those are held. Caller holds the terminal mutex.
Result<std::optional<FoundLink>> link_at_pin(const terminal::Screen& screen, const terminal::PageList::Pin& pin,
                                             std::span<const ConfiguredLink> links, config::Mods mods, bool check_mods);

// The link at a viewport cell: with the link modifier alone held (linux_conventions.h) an OSC 8 hyperlink
// wins, otherwise the configured links decide. `mods` are the effective
// modifiers (shift left out when it only bypassed mouse tracking).
Result<std::optional<FoundLink>> link_at_cell(const terminal::Screen& screen, GridCell cell,
                                              std::span<const ConfiguredLink> links, config::Mods mods);

// What a click on the link opens: the OSC 8 URI, or the matched text, with
// a relative name that exists below `pwd` made absolute. None when an OSC 8
// cell has lost its URI.
Result<std::optional<std::string>> link_target(const terminal::Screen& screen, const FoundLink& link,
                                               std::string_view pwd);

// Opens a clicked link's target (kind 0); an OSC 8 cell without a URI
// opens nothing.
Status open_link(const terminal::Screen& screen, const FoundLink& link, std::string_view pwd, const HostOpenUrl& host,
                 const OpenerSpawn& spawn = spawn_opener);

}  // namespace halvane::surface
