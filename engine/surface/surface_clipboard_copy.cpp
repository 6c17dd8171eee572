/*
 * Turns a terminal selection into clipboard contents labelled by MIME type, and picks the
 * clipboards for a copy or a middle-click paste. format_selection decides which forms are needed
 * and runs format_once for each, with the terminal's colours and the caller's CopySettings;
 * copy_codepoint_map prepares the replacements in those settings. No state is kept between calls
 * and no lock is taken, so the terminal must not change while a selection is being formatted. The
 * clipboard choices depend only on their arguments.
 */
#include "surface/surface_clipboard_copy.h"

#include "terminal/terminal.h"

namespace halvane::surface {

using terminal::formatter::CodepointMapEntry;
using terminal::formatter::Emit;

// Ranges and replacements are paired by index, and a surplus on either side is ignored: three
// ranges with two replacements give two entries.
std::vector<CodepointMapEntry> copy_codepoint_map(const config::RepeatableClipboardCodepointMap& map) {
  std::vector<CodepointMapEntry> out;
  const size_t n = std::min(map.ranges.size(), map.replacements.size());
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    CodepointMapEntry entry;
    entry.first = map.ranges[i].first;
    entry.last = map.ranges[i].last;
    const auto& r = map.replacements[i];
    if (r.tag == config::ClipboardReplacement::Tag::text) {
      entry.replacement = r.text;
    } else {
      entry.replacement = r.codepoint;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

namespace {

Result<std::string> format_once(const terminal::Terminal& terminal, const terminal::Selection& selection, Emit emit,
                                const CopySettings& settings, bool default_colors) {
  const terminal::Screen& screen = terminal.screen();
  terminal::formatter::Options options;
  options.emit = emit;
  options.unwrap = true;
  options.trim = settings.trim_trailing_spaces;
  options.codepoint_map = settings.codepoint_map;
  // A pointer into the terminal, not a copy, so the terminal has to outlive the formatter.
  options.palette = &terminal.colors.palette.current;
  // Without this the options carry no default foreground or background, which is how the HTML half
  // of a mixed copy is made.
  if (default_colors) {
    options.foreground = terminal.colors.foreground.get();
    options.background = terminal.colors.background.get();
  }
  terminal::formatter::ScreenFormatter formatter(screen, options);
  // A selection made backwards is copied top to bottom.
  formatter.selection =
      terminal::Selection::untracked(selection.top_left(screen), selection.bottom_right(screen), selection.rectangle);
  terminal::formatter::StringWriter out;
  if (terminal::Status st = formatter.format(out); !st) return Error::OutOfMemory;
  // out.out is a member, which return does not move by itself; without std::move the whole text
  // would be copied.
  return std::move(out.out);
}

}  // namespace

// All or nothing: if the HTML half of a mixed copy fails, the plain text already made is discarded
// and the error returned.
Result<std::vector<ClipboardContent>> format_selection(const terminal::Terminal& terminal,
                                                       const terminal::Selection& selection, CopyFormat format,
                                                       const CopySettings& settings) {
  std::vector<ClipboardContent> items;
  const auto add = [&](const char* mime, Emit emit, bool default_colors) -> Status {
    auto text = format_once(terminal, selection, emit, settings, default_colors);
    if (!text) return text.error();
    items.push_back({mime, std::move(*text)});
    return {};
  };
  Status st;
  switch (format) {
    case CopyFormat::plain: st = add("text/plain", Emit::plain, true); break;
    // Also labelled text/plain, so the MIME type alone does not tell this form from the plain one.
    case CopyFormat::vt: st = add("text/plain", Emit::vt, true); break;
    case CopyFormat::html: st = add("text/html", Emit::html, true); break;
    case CopyFormat::mixed:
      st = add("text/plain", Emit::plain, true);
      // Runs only if the plain text succeeded; otherwise the assignment would overwrite the first
      // error.
      if (st) st = add("text/html", Emit::html, false);
      break;
  }
  if (!st) return st.error();
  return items;
}

std::vector<halvane_clipboard_e> copy_on_select_targets(config::CopyOnSelect setting, bool has_selection_clipboard) {
  switch (setting) {
    case config::CopyOnSelect::false_: return {};
    case config::CopyOnSelect::true_:
      return {has_selection_clipboard ? HALVANE_CLIPBOARD_SELECTION : HALVANE_CLIPBOARD_STANDARD};
    // Names both clipboards even if the host has no selection clipboard; has_selection_clipboard
    // matters only for true_.
    case config::CopyOnSelect::clipboard: return {HALVANE_CLIPBOARD_STANDARD, HALVANE_CLIPBOARD_SELECTION};
  }
  return {};
}

halvane_clipboard_e middle_click_clipboard(config::CopyOnSelect setting, bool has_selection_clipboard) {
  // This setting wins even where a selection clipboard exists. With false_ the choice is the same
  // as with true_, so turning copy on select off does not change what a middle-click pastes.
  if (setting == config::CopyOnSelect::clipboard) return HALVANE_CLIPBOARD_STANDARD;
  return has_selection_clipboard ? HALVANE_CLIPBOARD_SELECTION : HALVANE_CLIPBOARD_STANDARD;
}

const char* clipboard_name(halvane_clipboard_e clipboard) {
  switch (clipboard) {
    case HALVANE_CLIPBOARD_STANDARD: return "standard";
    case HALVANE_CLIPBOARD_SELECTION: return "selection";
    case HALVANE_CLIPBOARD_PRIMARY: return "primary";
  }
  // Reached only by a value outside the enumerators, so callers that log the name never get null.
  return "standard";
}

}  // namespace halvane::surface
