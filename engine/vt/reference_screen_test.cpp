// The screen against a reference on generated input: sequences of editing
// operations drawn from a small grammar go to the terminal and to libvterm,
// and the two screens are compared cell by cell with the cursor. Where the
// reference is known to part from xterm, the operation is listed below with
// the reason and left out of the grammar, or its outcome is not compared. A
// disagreement is reported with the shortest sequence that still shows it.
//
// HALVANE_REFERENCE_CASES and HALVANE_REFERENCE_SEED change the run's size
// and seed (`make test-long` runs many more cases).
#include <vterm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/utf8_append.h"
#include "platform/allocator.h"
#include "terminal/page_allocator.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"

namespace halvane::vt {
namespace {

constexpr uint16_t kCols = 10, kRows = 6;
constexpr char32_t kSpacer = 0xFFFF;  // the cell after a wide character

// One screen: each cell's codepoints (empty for blank, the spacer after a
// wide character marked as such), and the cursor.
struct Screen {
  std::vector<std::vector<std::u32string>> cells;
  int row = 0, col = 0;
};

bool same(const Screen& ours, const Screen& reference) {
  return ours.cells == reference.cells && ours.row == reference.row && ours.col == reference.col;
}

std::string show(const Screen& s) {
  std::string out;
  for (int y = 0; y < static_cast<int>(s.cells.size()); ++y) {
    out += "|";
    for (const std::u32string& cell : s.cells[y]) {
      if (cell.empty()) out += ' ';
      else if (cell[0] == kSpacer) out += "";
      else for (const char32_t cp : cell) append_utf8(out, cp);
    }
    out += "|\n";
  }
  return out + "cursor " + std::to_string(s.row + 1) + ";" + std::to_string(s.col + 1);
}

Screen ours(const std::string& bytes) {
  terminal::Terminal term;
  terminal::Terminal::Options options;
  options.cols = kCols;
  options.rows = kRows;
  EXPECT_TRUE(term.init(heap_allocator(), terminal::mmap_page_allocator(), options));
  Stream<TerminalHandler> stream{TerminalHandler(term, [](std::string_view) {})};
  stream.next_bytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  Screen s;
  for (uint16_t y = 0; y < kRows; ++y) {
    const auto pin = term.screen().page_list.pin(terminal::Point{terminal::Point::Tag::active, {0, y}});
    const terminal::Page& page = pin->node->page;
    const terminal::Cell* cells = page.get_cells(pin->row());
    auto& row = s.cells.emplace_back();
    for (uint16_t x = 0; x < kCols; ++x) {
      const terminal::Cell& c = cells[x];
      std::u32string cell;
      if (c.wide() == terminal::Cell::Wide::spacer_tail) {
        cell = kSpacer;
      } else if (c.holds_codepoint() && c.codepoint() != 0 && c.codepoint() != ' ') {
        cell = c.codepoint();
        if (const auto extra = page.lookup_grapheme(c))
          for (const uint32_t cp : *extra) cell += static_cast<char32_t>(cp);
        if (cell == U"e\u0301") cell = U"\u00e9";  // as libvterm is sent it
      }
      row.push_back(cell);
    }
  }
  s.row = term.screen().cursor.y;
  s.col = term.screen().cursor.x;
  return s;
}

// libvterm's line-drawing set has the slanted ≤ and ≥ (U+2A7D, U+2A7E)
// where xterm, and this terminal, have U+2264 and U+2265.
uint32_t xterm_drawing(uint32_t cp) { return cp == 0x2A7D ? 0x2264 : cp == 0x2A7E ? 0x2265 : cp; }

Screen reference(const std::string& bytes) {
  VTerm* vt = vterm_new(kRows, kCols);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, bytes.data(), bytes.size());
  Screen s;
  for (int y = 0; y < kRows; ++y) {
    auto& row = s.cells.emplace_back();
    std::vector<int> wide_at;
    for (int x = 0; x < kCols; ++x) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{y, x}, &cell);
      std::u32string text;
      if (cell.chars[0] == static_cast<uint32_t>(-1)) {
        text = kSpacer;
      } else {
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
          text += static_cast<char32_t>(xterm_drawing(cell.chars[i]));
        if (text == U" ") text.clear();
      }
      // libvterm keeps a cell's width after an overwrite: only the wide
      // character itself counts.
      if (cell.chars[0] == 0x4E00 && cell.width == 2 && x + 1 < kCols) wide_at.push_back(x);
      if (cell.chars[0] == 0x4E00 && cell.width != 2) text.clear();  // the half of one left by an overwrite
      row.push_back(text);
    }
    // Writing over one half of a wide character clears the other half in
    // xterm and here; libvterm keeps it. A half is read as blank.
    for (int x = 0; x < kCols; ++x) {
      const bool is_wide = std::find(wide_at.begin(), wide_at.end(), x) != wide_at.end();
      if (is_wide && row[x + 1] != std::u32string(1, kSpacer)) row[x].clear();
      const bool after_wide = x > 0 && std::find(wide_at.begin(), wide_at.end(), x - 1) != wide_at.end();
      const bool wide_before = after_wide && !row[x - 1].empty() && row[x - 1] != std::u32string(1, kSpacer);
      if (row[x] == std::u32string(1, kSpacer) && !wide_before) row[x].clear();
    }
  }
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &cursor);
  s.row = cursor.row;
  s.col = cursor.col;
  vterm_free(vt);
  return s;
}

// The grammar: each operation is one piece of output a program could send.
//
// Left out, where libvterm parts from xterm (the reference for both):
// - DECSLRM and DECLRMM: libvterm 0.1 keeps the cursor where it was on
//   DECSLRM, xterm homes it; its ICH/DCH/IL/DL with left and right margins
//   also differ. Margins are covered by the edit cases checked against tmux.
// - DECSTR (CSI ! p): libvterm 0.1 also clears the screen and homes the cursor
//   and xterm does neither.
// - REP (CSI b): libvterm 0.1 has no REP.
// - DECSTBM with a top at or below its bottom: xterm ignores it, libvterm
//   homes the cursor. Only real regions are generated.
// - IL and DL: xterm puts the cursor at the left margin, libvterm leaves its
//   column; each IL or DL is followed by a CHA.
// - DECALN: xterm and this terminal also reset the margins and origin mode
//   and home the cursor, libvterm 0.1 does none of it; libvterm is told to.
// - SD 0: xterm leaves it alone, libvterm scrolls one line (SU 0 scrolls one
//   in both). SD is generated with a count from 1.
// - A character past U+00FF while the line-drawing set is in use: this
//   terminal prints a blank, as the set has no such character; libvterm
//   prints it unchanged. Only ASCII is generated under line drawing.
// - ICH and DCH on a line outside the scrolling region: xterm edits the line,
//   libvterm 0.1 leaves it. Neither is generated while a region is set.
// - ≤ and ≥ in the line-drawing set: libvterm has the slanted forms; mapped
//   to xterm's before comparing.
// - A wide character that ends on the last column: xterm leaves the cursor
//   there, libvterm on the character's first cell. Wide characters are
//   generated at columns where they fit with room or must wrap.
// - ICH or DCH through a wide character: libvterm keeps one half of it or
//   shifts it whole, xterm and this terminal clear it. Neither is generated
//   once a wide character was printed.
// - A wide character at the last column with autowrap off: xterm and this
//   terminal drop it, libvterm wraps it. Not generated with autowrap off.
// - A combining mark after a letter on the last column: libvterm wraps
//   before it (autowrap on) or joins it to the letter before (off). libvterm
//   is sent the precomposed letter, and a cell here holding the letter and
//   its mark reads as that letter.
// - CUU, CUD, CNL and CPL with a scrolling region: libvterm 0.1 moves past
//   the region's edge where xterm stops at it. Not generated while a region
//   is set.
// - DECRC with nothing saved (from the start or since RIS): xterm resets
//   origin mode, the character set and the cursor, libvterm keeps them or
//   restores what was saved before RIS; libvterm is sent the reset instead.
// - A wide character in insert mode: libvterm makes room for one column,
//   xterm and this terminal for two. Not generated in insert mode.
// - ICH, DCH, ECH, EL, ED and DECAWM with a wrap pending: xterm and this terminal forget
//   the wrap, libvterm keeps it; CBT and CHT: xterm and this terminal keep
//   it, libvterm forgets it; LF, IND and RI: xterm and this terminal forget
//   it, libvterm keeps it. Each of them comes after a CHA (or, for LF, a CR).
// - A wide character that wraps from the last column: the cell it leaves is
//   blanked here (it marks the wrap); xterm and libvterm leave what was there.
//   libvterm is sent an EL of that cell first.
// - A bare CSI g: here it clears nothing, as designed; xterm and libvterm
//   clear the stop at the cursor. TBC is generated with its parameter.
// - Writing over one half of a wide character: see reference().
// - DECSC and DECRC save and restore the character set and origin mode in
//   xterm and here, not in libvterm 0.1; libvterm is sent the designation
//   after DECRC, and DECRC is not generated where origin mode is or was on
//   (libvterm also restores the position within the region then).
// - A wrap pending at DECSC: xterm and DEC terminals restore it with DECRC
//   (DECSC saves the wrap flag), libvterm forgets it; and DECRC sets the
//   flag to the saved one, where libvterm keeps the current one. DECSC comes
//   after a CHA, and libvterm is sent that CHA again after DECRC.
struct Op {
  Op(std::string ours, std::string ref = {}) : bytes(std::move(ours)), reference(std::move(ref)) {}
  Op(const char* ours) : bytes(ours) {}
  std::string bytes;      // what the terminal gets
  std::string reference;  // what libvterm gets, when it needs help to do what xterm does
  const std::string& for_reference() const { return reference.empty() ? bytes : reference; }
};

// The state an operation's output leaves that decides which operations may
// follow and what libvterm is sent for them (see above). Replayed over a
// sequence, so that a shortened one is judged and sent the same way.
struct Context {
  bool region = false;        // a scrolling region other than the whole screen
  bool line_drawing = false;  // G0 is the line-drawing set
  bool saved_line_drawing = false;
  bool saved = false;         // a DECSC since the start or the last RIS
  bool origin = false, saved_origin = false;
  int saved_col = 1;
  bool autowrap = true;
  bool insert = false;
  bool wide_seen = false;     // a wide character was printed

  bool allows(const Op& op) const;
  // Updates the state and, where it depends on it, what libvterm is sent.
  void apply(Op& op);
};

bool is_wide(const std::string& b) { return b.ends_with("\xe4\xb8\x80"); }

bool Context::allows(const Op& op) const {
  const std::string& b = op.bytes;
  const bool non_ascii = static_cast<unsigned char>(b.back()) >= 0x80;
  const bool edits_chars = b.back() == '@' || b.back() == 'P';
  const bool vertical_move = b.starts_with("\x1b[") && std::string_view("ABEF").find(b.back()) != std::string_view::npos;
  const bool at_last_column = b.starts_with("\x1b[" + std::to_string(kCols) + "G");
  return !(non_ascii && line_drawing) && !(is_wide(b) && (insert || (!autowrap && at_last_column))) &&
         !(edits_chars && (region || wide_seen)) && !(vertical_move && region) &&
         !(b == "\x1b" "8" && saved && (origin || saved_origin));
}

void Context::apply(Op& op) {
  const std::string& b = op.bytes;
  if (is_wide(b)) wide_seen = true;
  if (b == "\x1b[4h") insert = true;
  else if (b == "\x1b[4l") insert = false;
  else if (b.ends_with("\x1b[?7h")) autowrap = true;
  else if (b.ends_with("\x1b[?7l")) autowrap = false;
  else if (b == "\x1b(0") line_drawing = true;
  else if (b == "\x1b(B") line_drawing = false;
  else if (b == "\x1b[?6h" || b == "\x1b[?6l") origin = b == "\x1b[?6h";
  else if (b.ends_with("\x1b" "7")) {
    saved_line_drawing = line_drawing, saved_origin = origin, saved = true;
    saved_col = std::atoi(b.c_str() + 2);  // after its CHA
  }
  else if (b == "\x1b" "8") {
    line_drawing = saved_line_drawing;
    origin = saved && saved_origin;
    op.reference = saved ? std::string("\x1b" "8") + (line_drawing ? "\x1b(0" : "\x1b(B") + "\x1b[" +
                               std::to_string(saved_col) + "G"
                         : "\x1b[?6l\x1b(B\x1b[H";
  } else if (b == "\x1b" "c") *this = Context{.wide_seen = wide_seen};
  else if (b == "\x1b#8") region = origin = false;
  else if (b == "\x1b[r") region = false;
  else if (b.starts_with("\x1b[") && b.back() == 'r') region = b != "\x1b[1;" + std::to_string(kRows) + "r";
}

struct Grammar {
  std::mt19937 rng;
  Context context;

  Op operation() {
    for (;;) {
      Op op = pick();
      if (!context.allows(op)) continue;
      context.apply(op);
      return op;
    }
  }
  Op pick();
};

Op Grammar::pick() {
  auto n = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto csi = [](const std::string& body) { return "\x1b[" + body; };
  auto num = [](int v) { return std::to_string(v); };
  switch (n(0, 33)) {
    case 0: case 1: case 2: {  // text, the commonest output
      std::string text;
      for (int i = n(1, 6); i > 0; --i) text += static_cast<char>('a' + n(0, 25));
      return text;
    }
    case 3: {  // a wide character, anywhere but ending on the last column: see above
      const int col = n(1, kCols - 1);
      if (col < kCols - 1) return csi(num(col) + "G") + "\xe4\xb8\x80";
      return Op(csi(num(kCols) + "G") + "\xe4\xb8\x80", csi(num(kCols) + "G") + csi("K") + "\xe4\xb8\x80");
    }
    case 4: return {"e\xcc\x81", "\xc3\xa9"};  // a letter and a combining mark: see above
    case 5: return "\r";
    case 6: return n(0, 1) ? "\r\n" : csi(num(n(1, kCols)) + "G") + "\n";  // LF: see above
    case 7: return "\b";
    case 8: return "\t";
    case 9: return csi(num(n(0, kRows + 1)) + ";" + num(n(0, kCols + 1)) + "H");
    case 10: return csi(num(n(0, 4)) + "ABCD"[n(0, 3)]);
    case 11: return csi(num(n(0, kCols + 1)) + "G");
    case 12: return csi(num(n(0, kRows + 1)) + "d");
    case 13: return csi(num(n(1, kCols)) + "G") + csi(num(n(0, 2)) + "J");  // ED: see above
    case 14:  // EL or ECH, after a column: see above
    case 15: return csi(num(n(1, kCols)) + "G") + (n(0, 1) ? csi(num(n(0, 2)) + "K") : csi(num(n(0, 4)) + "X"));
    case 16:  // ICH or DCH, after a column: see above
    case 17: return csi(num(n(1, kCols)) + "G") + csi(num(n(0, 4)) + "@P"[n(0, 1)]);
    case 18:  // IL or DL, then a column: see above
    case 19: return csi(num(n(0, 3)) + "LM"[n(0, 1)]) + csi(num(n(1, kCols)) + "G");
    case 20: return n(0, 1) ? csi(num(n(0, 3)) + "S") : csi(num(n(1, 3)) + "T");  // SU, SD: see above
    case 21: return csi(num(n(1, kCols)) + "G") + "\x1b" + "DME"[n(0, 2)];  // IND, RI, NEL: see above
    case 22: {                                              // DECSTBM, sometimes reset
      if (n(0, 3) == 0) return csi("r");
      const int top = n(1, kRows - 1);
      return csi(num(top) + ";" + num(n(top + 1, kRows)) + "r");
    }
    case 23: return csi(n(0, 1) ? "?6h" : "?6l");  // origin mode
    case 24: return csi(num(n(1, kCols)) + "G") + csi(n(0, 2) ? "?7h" : "?7l");  // autowrap: see above
    case 25: return csi(num(n(1, kCols)) + "G") + "\x1b" "7";  // DECSC: see above
    case 26: return "\x1b" "8";
    case 27: return "\x1b" "c";
    case 28: return {"\x1b#8", "\x1b#8\x1b[?6l\x1b[r\x1b[H"};  // DECALN: see above
    case 29: return n(0, 1) ? "\x1b(0" : "\x1b(B";  // line drawing on G0
    case 30: return csi(n(0, 1) ? "4h" : "4l");     // insert mode
    case 31: return n(0, 1) ? "\x1bH" : csi(n(0, 1) ? "3g" : "0g");  // HTS, TBC: see above
    case 32: return csi(num(n(1, kCols)) + "G") + csi(num(n(0, 3)) + "ZI"[n(0, 1)]);  // CBT, CHT: see above
    default: return csi(num(n(0, 2)) + "EF"[n(0, 1)]);  // CNL, CPL
  }
}

std::string join(const std::vector<Op>& ops, bool for_reference = false) {
  std::string bytes;
  for (const Op& op : ops) bytes += for_reference ? op.for_reference() : op.bytes;
  return bytes;
}

// Whether the sequence keeps to the grammar's rules; its ops then carry
// what libvterm is sent in their context.
bool replay(std::vector<Op>& ops) {
  Context context;
  for (Op& op : ops) {
    if (!context.allows(op)) return false;
    context.apply(op);
  }
  return true;
}

bool agree(const std::vector<Op>& ops) { return same(ours(join(ops)), reference(join(ops, true))); }

// The shortest sequence still in disagreement: drop operations one at a
// time, keeping each drop that leaves the disagreement.
std::vector<Op> shortest(std::vector<Op> ops) {
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (size_t i = 0; i < ops.size(); ++i) {
      std::vector<Op> fewer = ops;
      fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
      if (replay(fewer) && !agree(fewer)) {
        ops = std::move(fewer);
        dropped = true;
        --i;
      }
    }
  }
  return ops;
}

std::string escaped(const std::string& bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    if (c == 0x1b) out += "\\e";
    else if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\b') out += "\\b";
    else if (c == '\t') out += "\\t";
    else out += static_cast<char>(c);
  }
  return out;
}

int setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

TEST(ReferenceScreen, GeneratedEditingAgreesWithTheReferenceCellByCell) {
  const int cases = setting("HALVANE_REFERENCE_CASES", 5000);
  std::mt19937 rng(static_cast<unsigned>(setting("HALVANE_REFERENCE_SEED", 1)));
  int failures = 0;
  for (int i = 0; i < cases && failures < 3; ++i) {
    Grammar grammar{std::mt19937(rng()), {}};
    std::vector<Op> ops;
    for (int k = std::uniform_int_distribution<int>(1, 24)(rng); k > 0; --k) ops.push_back(grammar.operation());
    if (agree(ops)) continue;
    ++failures;
    const std::vector<Op> few = shortest(ops);
    ADD_FAILURE() << "case " << i << " disagrees; shortest: " << escaped(join(few)) << "\nours:\n"
                  << show(ours(join(few))) << "\nreference:\n" << show(reference(join(few, true)));
  }
}

}  // namespace
}  // namespace halvane::vt
