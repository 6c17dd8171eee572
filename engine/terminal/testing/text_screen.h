#pragma once
// A screen filled by printing through a real terminal, for the tests of what
// reads a screen (formatter, selections, search, reflow). The terminal stays
// behind this header, in text_screen.cpp, so those tests are not compiled
// again when terminal/terminal.h changes; tests of the terminal itself use
// terminal/testing/test_terminal.h.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/allocator.h"
#include "terminal/error.h"
#include "terminal/modes.h"
#include "terminal/page_allocator.h"
#include "terminal/screen.h"
#include "terminal/semantic_prompt.h"
#include "terminal/sgr.h"
#include "terminal/terminal_types.h"
#include "terminal/testing/screen_text.h"

namespace halvane::terminal::testing {

class TextScreen {
 public:
  explicit TextScreen(uint16_t cols = 10, uint16_t rows = 5, uint64_t scrollback = 10'000'000,
                      PageAllocator& pages = mmap_page_allocator());
  ~TextScreen();
  TextScreen(const TextScreen&) = delete;
  TextScreen& operator=(const TextScreen&) = delete;

  // The active screen, both screens, and the terminal for code that takes one.
  Screen& screen();
  ScreenSet& screens();
  Terminal& terminal() { return *terminal_; }
  // False when the terminal could not start (the constructor said why).
  bool started() const { return started_; }

  // The terminal's own operations, as its stream handler calls them.
  Status print(uint32_t codepoint);
  Status print_string(std::string_view utf8);
  Status set_attribute(const sgr::Attribute& attribute);
  void set_cursor_pos(uint16_t row, uint16_t col);
  void cursor_left(uint16_t n);
  Status index();
  void erase_chars(uint16_t n);
  Status semantic_prompt(const osc::SemanticPrompt& command);
  Result<std::optional<Screen*>> switch_screen(ScreenKey key);
  Status switch_screen_mode(modes::Mode mode, bool enabled);
  Status resize(uint16_t cols, uint16_t rows);
  void full_reset();

 private:
  std::unique_ptr<Terminal> terminal_;
  bool started_ = false;
};

inline std::string screen_text(TextScreen& t) { return frame_text(t.screen()); }

// Prints lines of text from the top-left; the cursor ends after the text.
inline void load(TextScreen& t, std::string_view text) {
  t.set_cursor_pos(1, 1);
  ASSERT_TRUE(t.print_string(text));
}

}  // namespace halvane::terminal::testing
