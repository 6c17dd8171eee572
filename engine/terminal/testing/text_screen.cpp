/*
 * Implements `TextScreen` by passing each call straight to a `Terminal` held on the heap. The
 * constructor starts that terminal, and the other calls rely on that start having succeeded, which
 * `started()` reports.
 */
#include "terminal/testing/text_screen.h"

#include "terminal/terminal.h"

namespace halvane::terminal::testing {

TextScreen::TextScreen(uint16_t cols, uint16_t rows, uint64_t scrollback, PageAllocator& pages)
    : terminal_(std::make_unique<Terminal>()) {
  Terminal::Options o;
  o.cols = cols;
  o.rows = rows;
  o.max_scrollback = scrollback;
  // A failed start is recorded as a test failure but does not stop the test, so the result is also
  // kept in `started_` for callers to check.
  const Status st = terminal_->init(heap_allocator(), pages, o);
  EXPECT_TRUE(st);
  started_ = static_cast<bool>(st);
}

// Defaulted here rather than in the header, because destroying the `unique_ptr` needs the complete
// `Terminal` type, which the header only forward-declares.
TextScreen::~TextScreen() = default;

// Refers to whichever screen is active now, so ask again after a switch.
Screen& TextScreen::screen() { return terminal_->screen(); }
ScreenSet& TextScreen::screens() { return terminal_->screens; }

Status TextScreen::print(uint32_t codepoint) { return terminal_->print(codepoint); }
Status TextScreen::print_string(std::string_view utf8) { return terminal_->print_string(utf8); }
Status TextScreen::set_attribute(const sgr::Attribute& attribute) { return terminal_->set_attribute(attribute); }
void TextScreen::set_cursor_pos(uint16_t row, uint16_t col) { terminal_->set_cursor_pos(row, col); }
void TextScreen::cursor_left(uint16_t n) { terminal_->cursor_left(n); }
Status TextScreen::index() { return terminal_->index(); }
void TextScreen::erase_chars(uint16_t n) { terminal_->erase_chars(n); }
Status TextScreen::semantic_prompt(const osc::SemanticPrompt& command) { return terminal_->semantic_prompt(command); }
Result<std::optional<Screen*>> TextScreen::switch_screen(ScreenKey key) { return terminal_->switch_screen(key); }
Status TextScreen::switch_screen_mode(modes::Mode mode, bool enabled) {
  return terminal_->switch_screen_mode(mode, enabled);
}
Status TextScreen::resize(uint16_t cols, uint16_t rows) { return terminal_->resize(cols, rows); }
void TextScreen::full_reset() { terminal_->full_reset(); }

}  // namespace halvane::terminal::testing
