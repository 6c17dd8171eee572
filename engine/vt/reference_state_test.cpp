// Reset, save and restore, protection, tab stops, margins and resizes as a
// peer does them: generated sequences go to the terminal and to libvterm,
// and after every step the two agree on the cursor, the tab stops, the DEC
// modes libvterm reports (DECRQM), what selective erase keeps, and (from the
// model below) what EL and ECH keep and the scrolling region. Each is
// read by a probe sent to a fresh copy of both, replayed to that step, so a
// probe never changes what the next step sees.
//
// Where libvterm has no answer, xterm's documented behaviour is the fixed
// expectation, modelled below:
// - SPA and EPA (ESC V, ESC W): libvterm ignores them. In xterm a character
//   written in a guarded area survives ED, EL and ECH (EL and ECH are
//   probed), as well as selective
//   erase; a later DECSCA 1 makes erase protection DEC's again. SPA, EPA and
//   DECSCA set and clear one protected attribute (EPA ends DECSCA's too);
//   which erases it guards against is the screen's, from the last SPA or
//   DECSCA 1, and DECSC and DECRC leave that alone.
// - A resize: libvterm 0.1 keeps a saved cursor and the scrolling region
//   past the new edges; xterm puts DECRC on the screen and makes the region
//   the whole screen. The steps after a resize are judged by the
//   model for the cursor and the tab stops, by libvterm for the modes.
// - Tab stops after a change of the column count: xterm and libvterm keep
//   the program's stops; this terminal sets them every 8 columns again, by
//   design (a program that set stops sets them again on SIGWINCH).
// - DECRC with nothing saved: libvterm restores a blank record (the cursor
//   hidden among it); it is sent what xterm does instead: origin mode off,
//   the cursor home. DECRC also restores the cursor's visibility in libvterm
//   and not in xterm: libvterm is sent DECTCEM again after it. DECRC is not
//   generated where origin mode is or was saved on (libvterm 0.1 restores no
//   origin mode).
// - Mouse tracking modes 1000, 1002 and 1003: xterm and libvterm keep one
//   of them, the last set; this terminal records each as set until it is
//   reset, by design, while only the last one set decides the reports. A
//   sequence uses one of them.
// - RIS: libvterm 0.1 keeps reverse video, the mouse modes and bracketed paste; xterm
//   turns them off, and libvterm is told to.
// - DECSC saves, and DECRC restores, the protected attribute (DEC's
//   manuals and xterm); libvterm 0.1 keeps the current one.
// - DECAWM with a wrap pending: libvterm keeps the wrap, xterm forgets it;
//   DECAWM comes after a CHA.
//
// HALVANE_STATE_CASES and HALVANE_STATE_SEED change the run's size and seed.
#include <vterm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/allocator.h"
#include "terminal/page_allocator.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"

namespace halvane::vt {
namespace {

constexpr int kCols = 20, kRows = 6;

// One step: bytes, or a resize to `cols` x `rows`.
struct Step {
  std::string bytes;
  int cols = 0, rows = 0;
  std::string reference;  // what libvterm gets instead, where it needs help to do what xterm does
  bool resize() const { return cols > 0; }
  const std::string& for_reference() const { return reference.empty() ? bytes : reference; }
};

// The DEC private modes both report: cursor keys, reverse video, origin,
// autowrap, cursor visible, the mouse modes and bracketed paste.
constexpr int kModes[] = {1, 5, 6, 7, 25, 1000, 1002, 1003, 1004, 1006, 2004};

// What a probe reads from one terminal.
struct State {
  int row = 0, col = 0;
  std::vector<int> tab_stops;  // the columns HT stops at from column 0
  std::string modes;           // the DECRQM replies, in kModes' order
  bool pen_protected = false;  // a character written now survives selective erase
  bool pen_guarded = false;    // ... and EL (fixed expectation only)
  bool pen_guarded_ech = false;  // ... and ECH (fixed expectation only)
  int region_top = 0, region_bottom = 0;  // the scrolling region (fixed expectation only)
  bool operator==(const State&) const = default;
};

std::string show(const State& s) {
  std::string out = "cursor " + std::to_string(s.row) + "," + std::to_string(s.col) + " tabs";
  for (const int t : s.tab_stops) out += " " + std::to_string(t);
  std::string modes;
  for (const char c : s.modes) modes += c == 0x1b ? std::string("\\e") : std::string(1, c);
  return out + " modes " + modes + " protected " + std::to_string(s.pen_protected) + " guarded " +
         std::to_string(s.pen_guarded) + "/" + std::to_string(s.pen_guarded_ech) + " region " +
         std::to_string(s.region_top) + "-" + std::to_string(s.region_bottom);
}

std::string modes_request() {
  std::string out;
  for (const int m : kModes) out += "\x1b[?" + std::to_string(m) + "$p";
  return out;
}

class Ours {
 public:
  Ours() {
    terminal::Terminal::Options options;
    options.cols = kCols;
    options.rows = kRows;
    EXPECT_TRUE(term_.init(heap_allocator(), terminal::mmap_page_allocator(), options));
  }
  void feed(const std::string& b) {
    stream_.next_bytes(std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
  }
  void step(const Step& s) {
    if (s.resize()) EXPECT_TRUE(term_.resize(static_cast<uint16_t>(s.cols), static_cast<uint16_t>(s.rows)));
    else feed(s.bytes);
  }
  int row() const { return term_.screen().cursor.y; }
  int col() const { return term_.screen().cursor.x; }
  int cols() const { return term_.cols; }
  int rows() const { return term_.rows; }
  char32_t cell(int y, int x) const {
    const auto pin = term_.screen().page_list.pin(
        terminal::Point{terminal::Point::Tag::active, {static_cast<uint16_t>(x), static_cast<uint16_t>(y)}});
    const terminal::Cell& c = pin->node->page.get_cells(pin->row())[x];
    return c.holds_codepoint() && c.codepoint() != 0 ? c.codepoint() : U' ';
  }
  std::string take_replies() { return std::exchange(replies_, {}); }

 private:
  terminal::Terminal term_;
  std::string replies_;
  Stream<TerminalHandler> stream_{TerminalHandler(term_, [this](std::string_view r) { replies_ += r; })};
};

class Reference {
 public:
  Reference() {
    vt_ = vterm_new(kRows, kCols);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(
        vt_, [](const char* s, size_t n, void* self) { static_cast<Reference*>(self)->replies_.append(s, n); }, this);
    vterm_screen_reset(vterm_obtain_screen(vt_), 1);
  }
  ~Reference() { vterm_free(vt_); }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;
  void feed(const std::string& b) { vterm_input_write(vt_, b.data(), b.size()); }
  void step(const Step& s) {
    if (s.resize()) {
      // xterm makes the scrolling region the whole screen; libvterm 0.1
      // keeps the old one, past the new edges (and later scrolls out of its
      // rows): it is told to.
      vterm_set_size(vt_, s.rows, s.cols);
      feed("\x1b[r");
    } else {
      feed(s.for_reference());
    }
  }
  int row() const {
    VTermPos p{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p.row;
  }
  int col() const {
    VTermPos p{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p.col;
  }
  int cols() const {
    int rows = 0, cols = 0;
    vterm_get_size(vt_, &rows, &cols);
    return cols;
  }
  char32_t cell(int y, int x) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(vterm_obtain_screen(vt_), VTermPos{y, x}, &c);
    return c.chars[0] ? static_cast<char32_t>(c.chars[0]) : U' ';
  }
  std::string take_replies() { return std::exchange(replies_, {}); }

 private:
  VTerm* vt_ = nullptr;
  std::string replies_;
};

// The probes, on a terminal replayed to the step.
template <typename T>
State probe_cursor_and_tabs(T& t) {
  State s;
  s.row = t.row();
  s.col = t.col();
  t.feed("\x1b[1G");
  for (int last = 0, i = 0; i < t.cols(); ++i) {
    t.feed("\t");
    if (t.col() == last) break;
    last = t.col();
    s.tab_stops.push_back(last);
  }
  return s;
}

template <typename T>
void probe_modes(T& t, State& s) {
  t.take_replies();
  t.feed(modes_request());
  s.modes = t.take_replies();
}

// Writes a "Q" where the cursor is (its pending wrap dropped first), erases
// the line selectively and reads the cell; then again with EL.
template <typename T>
void probe_protection(T& t, State& s, bool guarded_too) {
  const int row = t.row(), col = t.col();
  const std::string at = "\x1b[" + std::to_string(col + 1) + "G";
  t.feed(at + "\x1b[4lQ\x1b[?2K");
  s.pen_protected = t.cell(row, col) == U'Q';
  if (!guarded_too) return;
  t.feed(at + "Q\x1b[2K");
  s.pen_guarded = t.cell(row, col) == U'Q';
  t.feed(at + "Q" + at + "\x1b[X");
  s.pen_guarded_ech = t.cell(row, col) == U'Q';
}

// The scrolling region, as CUD and CUU stop at its edges (xterm; libvterm
// 0.1 moves past them, so theirs is the model's): down from the top row to
// the bottom margin, up from the last row to the top margin.
void probe_region(Ours& t, State& s) {
  t.feed("\x1b[?6l\x1b[1;1H\x1b[999B");
  s.region_bottom = t.row();
  t.feed("\x1b[" + std::to_string(t.rows()) + ";1H\x1b[999A");
  s.region_top = t.row();
}

// xterm's protection and resize answers that libvterm lacks.
struct Model {
  // One protected attribute, which SPA and DECSCA 1 set and EPA and DECSCA
  // 0 or 2 clear, and the screen's kind of protection, which SPA makes ISO's
  // and DECSCA 1 DEC's: the attribute keeps a character from selective
  // erase, and from ED and EL too while the kind is ISO's.
  bool attribute = false;
  bool iso = false;
  bool saved_attribute = false;
  bool by_model = false;  // SPA, EPA or DECRC came since the last RIS: libvterm's protection is not xterm's
  bool resized = false;   // a resize came: libvterm's cursor and tab stops are not comparable
  int cols = kCols, rows = kRows;
  int top = 0, bottom = kRows - 1;  // the scrolling region
  std::vector<bool> stops = every_eight(kCols);
  bool visible = true, origin = false, saved_origin = false, saved = false;

  static std::vector<bool> every_eight(int cols) {
    std::vector<bool> out(static_cast<size_t>(cols));
    for (int c = 8; c + 1 < cols; c += 8) out[static_cast<size_t>(c)] = true;
    return out;
  }
  // Where HT stops from column 0: each stop, then the last column.
  std::vector<int> tab_stops() const {
    std::vector<int> out;
    for (int c = 1; c < cols; ++c)
      if (stops[static_cast<size_t>(c)] || c == cols - 1) out.push_back(c);
    return out;
  }
  bool allows(const Step& s) const { return s.bytes != "\x1b" "8" || !(saved && (origin || saved_origin)); }

  void apply(Step& s) {
    const std::string& b = s.bytes;
    const int cha = b.starts_with("\x1b[") && b.find('G') != std::string::npos ? std::atoi(b.c_str() + 2) : 0;
    const size_t at = static_cast<size_t>(std::clamp(cha, 1, cols) - 1);
    if (s.resize()) {
      resized = true;
      if (s.cols != cols) stops = every_eight(s.cols);
      cols = s.cols, rows = s.rows;
      top = 0, bottom = rows - 1;
    } else if (b == "\x1b" "c") {
      s.reference = b + "\x1b[?5l\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1004l\x1b[?1006l\x1b[?2004l";
      *this = Model{.resized = resized, .cols = cols, .rows = rows, .bottom = rows - 1, .stops = every_eight(cols)};
    } else if (b == "\x1b[r") {
      top = 0, bottom = rows - 1;
    } else if (b.starts_with("\x1b[") && b.ends_with("r") && b.find(';') != std::string::npos) {
      top = std::atoi(b.c_str() + 2) - 1;
      bottom = std::atoi(b.c_str() + b.find(';') + 1) - 1;
    } else if (b.ends_with("\x1bH")) {
      stops[at] = true;
    } else if (b.ends_with("\x1b[0g")) {
      stops[at] = false;
    } else if (b.ends_with("\x1b[3g")) {
      stops.assign(stops.size(), false);
    } else if (b == "\x1b[?25h" || b == "\x1b[?25l") {
      visible = b == "\x1b[?25h";
    } else if (b == "\x1b[?6h" || b == "\x1b[?6l") {
      origin = b == "\x1b[?6h";
    } else if (b == "\x1bV") {
      attribute = iso = by_model = true;
    } else if (b == "\x1bW") {
      attribute = false;
      by_model = true;
    } else if (b.ends_with("\"q")) {
      attribute = b == "\x1b[1\"q";
      if (attribute) iso = false;
    } else if (b.ends_with("\x1b" "7")) {
      saved_attribute = attribute, saved_origin = origin, saved = true;
    } else if (b == "\x1b" "8") {
      by_model = true;
      attribute = saved && saved_attribute;
      origin = saved && saved_origin;
      // After a resize libvterm would restore a cursor past the new edges
      // (and then write out of its rows): it is sent the origin mode DECRC
      // leaves instead, as its cursor is no longer compared.
      if (resized) s.reference = origin ? "\x1b[?6h" : "\x1b[?6l";
      else s.reference = (saved ? std::string("\x1b" "8") : std::string("\x1b[?6l\x1b[H\x1b[0\"q")) + (visible ? "\x1b[?25h" : "\x1b[?25l");
    }
  }
  // A character written now: kept by selective erase, kept by EL.
  bool kept_by_selective() const { return attribute; }
  bool kept_by_el() const { return attribute && iso; }
};

std::vector<Step> generate(std::mt19937& rng) {
  Model model;
  auto n = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // One mouse tracking mode per sequence: see above.
  const int tracking = kModes[n(5, 7)];
  auto mode = [&] {
    const int m = kModes[n(0, 10)];
    return m >= 1000 && m <= 1003 ? tracking : m;
  };
  auto csi = [](const std::string& body) { return "\x1b[" + body; };
  auto num = [](int v) { return std::to_string(v); };
  std::vector<Step> steps;
  int cols = kCols, rows = kRows;
  for (int k = n(1, 16); k > 0; --k) {
    Step s;
    switch (n(0, 17)) {
      case 0: s.bytes = "\x1b" "c"; break;                                     // RIS
      case 1: s.bytes = csi(num(n(1, cols)) + "G") + "\x1b" "7"; break;        // DECSC, without a wrap pending
      case 2: s.bytes = "\x1b" "8"; break;                                     // DECRC
      case 3: s.bytes = csi(num(n(0, 2)) + "\"q"); break;                      // DECSCA
      case 4: s.bytes = n(0, 1) ? "\x1bV" : "\x1bW"; break;                    // SPA, EPA
      case 5: s.bytes = csi(num(n(1, cols)) + "G") + "\x1bH"; break;           // HTS
      case 6: s.bytes = csi(num(n(1, cols)) + "G") + csi(n(0, 2) ? "0g" : "3g"); break;  // TBC
      case 7: {                                                                // DECSTBM
        const int top = n(1, rows - 1);
        s.bytes = n(0, 3) ? csi(num(top) + ";" + num(n(top + 1, rows)) + "r") : csi("r");
        break;
      }
      case 8: s.bytes = csi(n(0, 1) ? "?6h" : "?6l"); break;
      case 9: s.bytes = csi(num(n(1, cols)) + "G") + csi(n(0, 1) ? "?7h" : "?7l"); break;  // DECAWM, no wrap pending
      case 10: s.bytes = csi(std::string("?") + num(mode()) + (n(0, 1) ? "h" : "l")); break;
      case 11: s.bytes = csi(num(n(1, rows)) + ";" + num(n(1, cols)) + "H"); break;
      case 12: s.bytes = std::string(static_cast<size_t>(n(1, 8)), static_cast<char>('a' + n(0, 25))); break;
      case 13: s.bytes = "\t"; break;
      case 14: s.bytes = csi(num(n(1, cols)) + "G") + csi(num(n(0, 2)) + "K"); break;
      case 15: s.bytes = "\r\n"; break;
      default:  // a resize, larger and smaller
        s.cols = n(4, 40), s.rows = n(2, 10);
        if (s.cols == cols && s.rows == rows) continue;  // no resize at all
        cols = s.cols, rows = s.rows;
        break;
    }
    if (!model.allows(s)) continue;
    model.apply(s);
    steps.push_back(s);
  }
  return steps;
}

std::string describe(const std::vector<Step>& steps, size_t upto) {
  std::string out;
  for (size_t i = 0; i <= upto && i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (s.resize()) {
      out += " <resize " + std::to_string(s.cols) + "x" + std::to_string(s.rows) + ">";
      continue;
    }
    out += " ";
    for (const unsigned char c : s.bytes) out += c == 0x1b ? std::string("\\e") : c == '\r' ? std::string("\\r") :
                                                 c == '\n' ? std::string("\\n") : c == '\t' ? std::string("\\t") :
                                                 std::string(1, static_cast<char>(c));
  }
  return out;
}

int setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

template <typename T>
void replay(T& t, const std::vector<Step>& steps, size_t upto) {
  for (size_t i = 0; i <= upto; ++i) t.step(steps[i]);
}

TEST(ReferenceState, CursorTabStopsModesAndProtectionAfterEveryStepAreThePeers) {
  const int cases = setting("HALVANE_STATE_CASES", 300);
  std::mt19937 rng(static_cast<unsigned>(setting("HALVANE_STATE_SEED", 3)));
  int failures = 0;
  for (int c = 0; c < cases && failures < 3; ++c) {
    const std::vector<Step> steps = generate(rng);
    Model model;
    for (size_t i = 0; i < steps.size(); ++i) {
      Step step = steps[i];
      model.apply(step);
      Ours a;
      Reference b;
      replay(a, steps, i);
      replay(b, steps, i);
      State ours = probe_cursor_and_tabs(a), theirs = probe_cursor_and_tabs(b);
      if (model.resized) {  // judged by the model
        theirs.row = ours.row, theirs.col = ours.col;
        theirs.tab_stops = model.tab_stops();
      }
      {
        Ours a2;
        Reference b2;
        replay(a2, steps, i);
        replay(b2, steps, i);
        probe_modes(a2, ours);
        probe_modes(b2, theirs);
        probe_protection(a2, ours, true);
        probe_protection(b2, theirs, false);
      }
      {
        Ours a3;
        replay(a3, steps, i);
        probe_region(a3, ours);
      }
      theirs.pen_guarded = theirs.pen_guarded_ech = model.kept_by_el();
      theirs.region_top = model.top, theirs.region_bottom = model.bottom;
      if (model.by_model) theirs.pen_protected = model.kept_by_selective();
      if (model.resized) {
        // xterm: the cursor is on the screen.
        EXPECT_LT(ours.row, model.rows) << describe(steps, i);
        EXPECT_LT(ours.col, model.cols) << describe(steps, i);
      }
      if (ours != theirs) {
        ADD_FAILURE() << "after" << describe(steps, i) << "\n  ours:      " << show(ours)
                      << "\n  reference: " << show(theirs);
        ++failures;
        break;
      }
    }
  }
}

}  // namespace
}  // namespace halvane::vt
