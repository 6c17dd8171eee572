// OSC 133 semantic prompt marks: the cursor's semantic content, the rows'
// prompt marks and the options a shell announces.

#include <optional>

#include "terminal/terminal.h"

namespace halvane::terminal {

namespace {

// The value of the first "key=value" item with this key; items without '='
// are skipped.
std::optional<std::string_view> option(std::string_view options, std::string_view key) {
  while (!options.empty()) {
    // For the last item end is npos and substr takes all that remains. The rest must then be
    // emptied by hand: npos + 1 wraps to 0, and the loop would read the same item forever.
    const size_t end = options.find(';');
    const std::string_view item = options.substr(0, end);
    options = end == std::string_view::npos ? std::string_view{} : options.substr(end + 1);
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    // The first match wins, so "redraw=0;redraw=1" gives "0". An item "k=" gives an empty value,
    // not nullopt.
    if (item.substr(0, eq) == key) return item.substr(eq + 1);
  }
  return std::nullopt;
}

}  // namespace

Status Terminal::fresh_line() {
  Screen& s = screen();
  // A cursor left of the scrolling region starts at column 0, any other at the left margin: with
  // the margin at 5, x = 7 gives 5 and x = 3 gives 0.
  const uint16_t start = s.cursor.x >= scrolling_region.left ? scrolling_region.left : 0;
  if (s.cursor.x == start) return {};
  carriage_return();
  return index();
}

void Terminal::prompt_mark(std::string_view options) {
  Screen& s = screen();
  s.cursor.semantic_content = Cell::SemanticContent::prompt;
  s.cursor.terminate_input_at_eol = false;
  s.prompt_marks_seen = true;
  const auto k = option(options, "k");
  // A missing k, or a value other than c and s, gives a plain prompt mark.
  const bool continuation = k && (*k == "c" || *k == "s");
  s.cursor.cached_row->set_semantic_prompt(continuation ? Row::SemanticPrompt::prompt_continuation
                                                        : Row::SemanticPrompt::prompt);
}

Status Terminal::semantic_prompt(const osc::SemanticPrompt& command) {
  using Kind = osc::SemanticPrompt::Kind;
  Screen& s = screen();
  auto& c = s.cursor;
  switch (command.kind) {
    case Kind::fresh_line: return fresh_line();
    case Kind::fresh_line_new_prompt:
    case Kind::new_command: {
      // The move comes before the mark, so the mark lands on the new row. If the move fails, no
      // mark or option is applied.
      if (const Status st = fresh_line(); !st) return st;
      prompt_mark(command.options_unvalidated);
      const std::string_view opts = command.options_unvalidated;
      if (const auto redraw = option(opts, "redraw")) {
        if (*redraw == "1") set_shell_redraws_prompt(ShellRedrawsPrompt::true_);
        if (*redraw == "0") set_shell_redraws_prompt(ShellRedrawsPrompt::false_);
        if (*redraw == "last") set_shell_redraws_prompt(ShellRedrawsPrompt::last);
      }
      if (const auto click = option(opts, "click_events")) {
        // A valid click_events returns before cl is read; another value, such as 9, falls through
        // to cl.
        if (*click == "1" || *click == "2") {
          s.prompt_click_mode = Screen::PromptClickMode::click_events;
          s.prompt_click_value = *click == "1" ? 0 : 1;
          return {};
        }
      }
      if (const auto cl = option(opts, "cl")) {
        const std::string_view values[] = {"line", "m", "v", "w"};
        // The stored value is the index in the list, so cl=m gives 1. An unknown value keeps the
        // former mode.
        for (uint8_t i = 0; i < 4; ++i) {
          if (*cl == values[i]) {
            s.prompt_click_mode = Screen::PromptClickMode::cl;
            s.prompt_click_value = i;
          }
        }
      }
      return {};
    }
    case Kind::prompt_start: prompt_mark(command.options_unvalidated); return {};
    case Kind::end_prompt_start_input:
      c.semantic_content = Cell::SemanticContent::input;
      c.terminate_input_at_eol = false;
      return {};
    case Kind::end_prompt_start_input_terminate_eol:
      c.semantic_content = Cell::SemanticContent::input;
      c.terminate_input_at_eol = true;
      return {};
    case Kind::end_input_start_output:
      c.semantic_content = Cell::SemanticContent::output;
      c.terminate_input_at_eol = false;
      // Column 0 is taken to mean that nothing was printed after the mark, so the row loses it.
      // After "$ " the cursor is at 2 and the mark stays.
      if (c.x == 0 && c.cached_row->semantic_prompt() != Row::SemanticPrompt::none) {
        c.cached_row->set_semantic_prompt(Row::SemanticPrompt::none);
      }
      return {};
    case Kind::end_command:
      c.semantic_content = Cell::SemanticContent::output;
      c.terminate_input_at_eol = false;
      return {};
  }
  return {};
}

}  // namespace halvane::terminal
