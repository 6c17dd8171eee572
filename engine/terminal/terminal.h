#pragma once
// The emulator state of one surface: both screens, tab stops, title and
// working directory, colours, modes, flags, size and scrolling region. Every
// VT operation is a method here and acts on the active screen.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "terminal/color.h"
#include "terminal/error.h"
#include "terminal/glyph_glossary.h"
#include "terminal/modes.h"
#include "terminal/screen.h"
#include "terminal/semantic_prompt.h"
#include "terminal/sgr.h"
#include "terminal/terminal_types.h"

namespace halvane::terminal {

// Tab stop bits: 512 columns inline, the rest on the heap.
class Tabstops {
 public:
  static constexpr uint64_t kInline = 512;

  Status init(uint64_t cols);
  void reset(uint64_t interval);  // stops every `interval` columns, never at 0 or the last
  bool get(uint64_t col) const;
  void set(uint64_t col);
  void unset(uint64_t col);
  void clear();
  uint64_t cols() const { return cols_; }
  bool uses_heap() const { return !heap_.empty(); }

 private:
  uint8_t* byte_of(uint64_t col);
  const uint8_t* byte_of(uint64_t col) const;

  uint64_t cols_ = 0;
  std::vector<uint8_t> heap_;
  std::array<uint8_t, kInline / 8> inline_{};
};

struct Colors {
  color::DynamicPalette palette;
  color::DynamicRGB background;
  color::DynamicRGB foreground;
  color::DynamicRGB cursor;
};

class Terminal {
 public:
  struct Options {
    uint64_t max_scrollback = 10'000'000;
    Colors colors;
    uint64_t default_modes = modes::kDefaultSet;
    uint64_t image_storage_limit = ImageStorage::kDefaultLimit;
    uint16_t cols = 80;
    uint16_t rows = 24;
    uint8_t image_loading_limits = 0;
  };

  using StatusDisplay = terminal::StatusDisplay;
  using MouseShape = terminal::MouseShape;
  using ShellRedrawsPrompt = terminal::ShellRedrawsPrompt;
  using MouseEvent = terminal::MouseEvent;
  using MouseFormat = terminal::MouseFormat;
  using MouseShiftCapture = terminal::MouseShiftCapture;
  enum class EraseDisplay : uint8_t { below = 0, above = 1, complete = 2, scrollback = 3, scroll_complete = 4 };
  enum class EraseLine : uint8_t { right = 0, left = 1, complete = 2, right_unless_pending_wrap = 4 };

  // Bits of `flags`: 0-1 shell redraws prompt, 2 modifyOtherKeys level 2,
  // 3-5 mouse event, 6-8 mouse format, 9-10 mouse shift capture.
  static constexpr uint32_t kModifyOtherKeys2 = 1u << 2;
  static constexpr uint32_t kFocused = 1u << 11;
  static constexpr uint32_t kPasswordInput = 1u << 12;
  static constexpr uint32_t kSearchViewportDirty = 1u << 14;
  static constexpr uint32_t kDirtyPalette = 1u << 15;
  static constexpr uint32_t kDirtyReverseColors = 1u << 16;
  static constexpr uint32_t kDirtyClear = 1u << 17;
  static constexpr uint32_t kDirtyGlyphs = 1u << 19;
  static constexpr uint32_t kDirtyMask = 0x1Fu << 15;
  static constexpr uint32_t kInitialFlags = kFocused;

  ScreenSet screens;
  Tabstops tabstops;
  std::vector<char> pwd;
  std::vector<char> title;
  Colors colors;
  modes::ModeState modes;
  uint32_t width_px = 0;
  uint32_t height_px = 0;
  std::optional<uint32_t> previous_char;
  // Soft wraps printing has made: a repeat finds its period by them.
  uint64_t print_wraps = 0;
  MouseShape mouse_shape = MouseShape::text;
  uint32_t flags = kInitialFlags;
  uint64_t full_resets = 0;  // ESC c seen, for questions a program asked before one
  uint16_t rows = 0;
  uint16_t cols = 0;
  ScrollingRegion scrolling_region;
  StatusDisplay status_display = StatusDisplay::main;
  glyph::Glossary glossary;

  Terminal() = default;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() { deinit(); }

  Status init(Allocator& allocator, PageAllocator& page_allocator, const Options& options);
  void deinit();

  Screen& screen() const { return *screens.active; }
  Status set_title(std::string_view bytes);
  Status set_pwd(std::string_view bytes);
  ShellRedrawsPrompt shell_redraws_prompt() const { return static_cast<ShellRedrawsPrompt>(flags & 3); }
  void set_shell_redraws_prompt(ShellRedrawsPrompt v) { flags = (flags & ~3u) | static_cast<uint32_t>(v); }
  MouseEvent mouse_event() const { return static_cast<MouseEvent>((flags >> 3) & 7); }
  void set_mouse_event(MouseEvent v) { flags = (flags & ~(7u << 3)) | (static_cast<uint32_t>(v) << 3); }
  MouseFormat mouse_format() const { return static_cast<MouseFormat>((flags >> 6) & 7); }
  void set_mouse_format(MouseFormat v) { flags = (flags & ~(7u << 6)) | (static_cast<uint32_t>(v) << 6); }
  MouseShiftCapture mouse_shift_capture() const { return static_cast<MouseShiftCapture>((flags >> 9) & 3); }
  void set_mouse_shift_capture(MouseShiftCapture v) { flags = (flags & ~(3u << 9)) | (static_cast<uint32_t>(v) << 9); }

  // Saved cursor, screens and reset.
  void save_cursor();
  void restore_cursor();
  Result<std::optional<Screen*>> switch_screen(ScreenKey key);
  Status switch_screen_mode(modes::Mode mode, bool enabled);
  void full_reset();
  // DECCOLM, when mode 40 allows it: the screen erased, the margins full,
  // the cursor home, 132 columns or 80; an owner whose window decides the
  // width gives `columns`, which it keeps. DEC 3 reads set only while the
  // terminal has the 132 columns asked for.
  Status deccolm(bool enabled, std::optional<uint16_t> columns = std::nullopt);

  // Both screens to a new size; the primary reflows while wraparound is on.
  Status resize(uint16_t cols, uint16_t rows);

  // Printing.
  Status print(uint32_t codepoint);
  // The same as print for each codepoint in turn, with printable ASCII that
  // lands on plain narrow cells written a row segment at a time.
  Status print_run(const uint32_t* codepoints, size_t count);
  // The same as print for each byte in turn, as a codepoint below 256; made
  // for the runs of printable ASCII between sequences, which need no widening.
  Status print_ascii(const uint8_t* bytes, size_t count);
  // print_ascii for bytes that are all printable ASCII (0x20-0x7E), as the
  // stream's text runs are: they are not checked again.
  Status print_printable_ascii(const uint8_t* bytes, size_t count);
  // The short runs between sequences, when nothing but their cells, their
  // style references and the cursor's column change: no pending wrap,
  // hyperlink, insert mode, status line or translating charset, the run
  // ending before the last column, every target a narrow cell without
  // grapheme or hyperlink. The same as print_printable_ascii then; false, with
  // nothing changed, otherwise.
  bool print_ascii_in_place(const uint8_t* bytes, size_t count);
  void print_cell(uint32_t codepoint, Cell::Wide wide);
  Status print_wrap();
  Status print_string(std::string_view utf8);
  Status set_attribute(const sgr::Attribute& attribute);
  // Interns the cursor's style after several attributes were applied to it
  // at once (sgr::apply), not at all when it ends as `before`. False when
  // there was no room: the style is `before` again, for the caller to set
  // the attributes one at a time, each keeping what it can.
  bool intern_style(const Style& before);

  // Editing.
  Status index();
  // A line feed (LF, VT, FF): index, then in new line mode (ANSI 20) a
  // carriage return too. Every parser's handler takes this one path.
  Status linefeed();
  Status scroll_up(uint16_t n);
  void delete_lines(uint16_t n);
  void insert_lines(uint16_t n);
  void insert_blanks(uint16_t n);
  void delete_chars(uint16_t n);
  void erase_chars(uint16_t n);
  void erase_line(EraseLine mode, bool protected_);
  void erase_display(EraseDisplay mode, bool protected_);
  void cursor_up(uint16_t n);
  void cursor_left(uint16_t n);
  // Inline, as the most frequent moves of full-screen programs.
  void set_cursor_pos(uint16_t row, uint16_t col) {
    Screen& s = screen();
    const bool o = modes.get(modes::mode::origin);
    const uint16_t off_y = o ? scrolling_region.top : 0;
    const uint16_t off_x = o ? scrolling_region.left : 0;
    const uint32_t lim_y = o ? scrolling_region.bottom + 1u : rows;
    const uint32_t lim_x = o ? scrolling_region.right + 1u : cols;
    s.cursor.pending_wrap = false;
    const auto y = static_cast<uint16_t>(std::min<uint32_t>(lim_y, std::max<uint32_t>(row, 1) + off_y) - 1);
    const auto x = static_cast<uint16_t>(std::min<uint32_t>(lim_x, std::max<uint32_t>(col, 1) + off_x) - 1);
    if (y == s.cursor.y) {
      s.cursor_horizontal(x);
    } else {
      s.cursor_absolute(x, y);
    }
  }
  void set_top_and_bottom_margin(uint16_t top, uint16_t bottom);
  void set_left_and_right_margin(uint16_t left, uint16_t right);
  Status decaln();
  void row_will_be_shifted(Page& page, Row& row);
  void carriage_return() {
    Screen& s = screen();
    s.cursor.pending_wrap = false;
    const uint16_t left = scrolling_region.left;
    const uint16_t x = modes.get(modes::mode::origin) || s.cursor.x >= left ? left : 0;
    s.cursor_horizontal(x);
  }

  // Semantic prompt marks (OSC 133).
  Status semantic_prompt(const osc::SemanticPrompt& command);

 private:
  // For print_ascii_in_place: when every cell is plain, moves their style
  // references to the cursor's style and returns true; else false.
  bool restyle_cells(const Cell* cells, size_t count);
  void line_ops(uint16_t n, bool insert);
  Status fresh_line();
  void prompt_mark(std::string_view options);
  void blank_cells(uint16_t from, uint16_t to, bool only_unprotected);
  void copy_cursor_from(Screen& from, Screen& to);
  Status resize_screen(Screen& s, uint16_t cols, uint16_t rows, bool reflow, std::optional<ShellRedrawsPrompt> prompt);
  Allocator* allocator_ = nullptr;
  PageAllocator* page_allocator_ = nullptr;
  uint64_t primary_max_scrollback_ = 0;
};

inline bool Terminal::print_ascii_in_place(const uint8_t* bytes, size_t count) {
  Screen& s = screen();
  Screen::Cursor& cur = s.cursor;
  const charsets::State& cs = s.charset_state;
  if (status_display != StatusDisplay::main || cur.pending_wrap || cur.hyperlink_id != 0 ||
      modes.get(modes::mode::insert) || cs.single_shift || charsets::translates(cs.g[static_cast<size_t>(cs.gl)])) {
    return false;
  }
  const uint32_t last = cur.x <= scrolling_region.right ? scrolling_region.right : cols - 1u;
  if (cur.x + count > last) return false;
  Cell mask;  // what makes a cell need more than a new codepoint
  mask.set_content_tag(Cell::ContentTag::codepoint_grapheme);
  mask.set_wide(Cell::Wide::spacer_head);
  mask.set_hyperlink(true);
  mask.set_style_id(0xFFFF);
  Cell fresh;
  fresh.set_style_id(cur.style_id);
  Cell* cells = cur.cached_cell;
  uint64_t differs = 0, held = 0;
  for (size_t i = 0; i < count; ++i) {
    held |= cells[i].raw & mask.raw;
    differs |= (cells[i].raw & mask.raw) ^ fresh.raw;
  }
  if (held == 0 && differs != 0) {
    // Plain unstyled cells, as a new row has: only the cursor's style gains references.
    s.cursor_page().styles.use(s.cursor_page().base(), cur.style_id, static_cast<uint16_t>(count));
  } else if (differs != 0 && !restyle_cells(cells, count)) {
    return false;
  }
  fresh.set_protected(cur.protected_);
  fresh.set_semantic_content(cur.semantic_content);
  for (size_t i = 0; i < count; ++i) cells[i].raw = fresh.raw | (uint64_t{bytes[i]} << 2);
  Row& row = *cur.cached_row;
  if (cur.style_id != 0) row.set_styled(true);
  row.set_dirty(true);
  previous_char = bytes[count - 1];
  s.cursor_along_marked_row(static_cast<uint16_t>(cur.x + count));
  return true;
}

}  // namespace halvane::terminal
