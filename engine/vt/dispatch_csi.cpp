// CSI sequences: cursor, erase, edit, scroll, tab stops, margins and SGR;
// modes, reports and keyboard protocols are in dispatch_csi_modes.cpp.
#include "platform/log.h"
#include "vt/dispatch.h"
#include "vt/dispatch_csi_support.h"
#include "vt/format.h"
#include "vt/sgr.h"

namespace halvane::vt {
namespace csi {

// Formats the whole sequence after the text, so the log shows the parameters that were refused and
// not just the reason.
void warn_csi(const char* text, const CsiRecord& csi) {
  FixedSink<256> form;
  format_csi(form, csi);
  log::write_as(text, log::Level::warning, kScope, "%s%s", text, form.c_str());
}

// `letter` is given by the caller and may differ from csi.final: a refused CSI k is reported as A,
// because both share a branch.
void warn_intermediates(char letter, const CsiRecord& csi) {
  // The view carries its own length and %.*s prints just that many bytes, so the intermediates
  // need no terminating zero.
  std::string_view bytes(reinterpret_cast<const char*>(csi.intermediates.data()), csi.intermediates.size());
  log::warn(kScope, "ignoring unimplemented CSI %c with intermediates: %.*s", letter, static_cast<int>(bytes.size()),
            bytes.data());
}

// The general form for actions with one number and one flag. What the flag means depends on the
// tag: carriage return for vertical cursor moves, protection for erases.
void emit(ActionSink& sink, ActionTag tag, uint32_t value, bool flag) {
  Action a = kBlankAction;
  a.tag = tag;
  a.value = value;
  a.flag = flag;
  sink.emit(a);
}

}  // namespace csi

namespace {

using csi::emit;
using csi::kScope;
using csi::warn_csi;
using csi::warn_intermediates;

// No parameter gives 1; one passes unchanged; more are refused (false).
bool count_of(const CsiRecord& csi, uint16_t& n) {
  // An explicit 0 stays 0 here; count_branch decides whether it becomes 1. On false n is left
  // unset, so the caller must return without reading it.
  if (csi.params.empty()) n = 1;
  else if (csi.params.size() == 1) n = csi.params[0];
  else return false;
  return true;
}

// Keeps the order of the sequence: row then column for cursor_pos, and the two margins as written.
// Zeros pass through unchanged.
void emit_pair(ActionSink& sink, ActionTag tag, uint16_t first, uint16_t second) {
  Action a = kBlankAction;
  a.tag = tag;
  a.a = first;
  a.b = second;
  sink.emit(a);
}

// The branches that take a plain count and no intermediates.
struct CountRow {
  // Not always the final that arrived: CSI ` is reported as G.
  char letter;          // the branch's first final, for the intermediates warning
  ActionTag tag;
  bool carriage_return; // cursor_up / cursor_down only
  const char* refusal;
  // An explicit 0 is the default 1, as ECMA-48 and xterm read it: a program
  // that writes the default out gets what it would get without it.
  bool zero_is_one = false;
};

// Checks run from general to specific: intermediates, number of parameters, then the zero rule.
// CSI 5 E emits cursor_down with value 5 and the flag set; CSI 0 L emits insert_lines with 1; CSI
// 0 A emits cursor_up with 0 and leaves its meaning to the sink.
void count_branch(const CsiRecord& csi, ActionSink& sink, const CountRow& row) {
  if (!csi.intermediates.empty()) return warn_intermediates(row.letter, csi);
  uint16_t n;
  if (!count_of(csi, n)) return warn_csi(row.refusal, csi);
  if (n == 0 && row.zero_is_one) n = 1;
  emit(sink, row.tag, n, row.carriage_return);
}

// Shared by CSI J and CSI K, which differ in their selectors and refusal text. A lone '?' asks for
// the protected variant, so CSI ? 1 J emits erase_display_above with the flag true. Other
// intermediates, a second parameter or an unknown selector erase nothing.
void erase(const CsiRecord& csi, ActionSink& sink, bool display) {
  const char* refusal = display ? "invalid erase display command: " : "invalid erase line command: ";
  bool protect = false;
  if (csi.intermediates.size() == 1 && csi.intermediates[0] == '?') protect = true;
  else if (!csi.intermediates.empty()) return warn_csi(refusal, csi);
  if (csi.params.size() > 1) return warn_csi(refusal, csi);
  // A missing parameter reads as 0, so CSI J erases below and CSI K erases to the right.
  const uint16_t v = csi.params.empty() ? 0 : csi.params[0];
  // Left unset on purpose of the switches: a case must either set the tag or return, or emit would
  // read an uninitialised value.
  ActionTag tag;
  if (display) {
    switch (v) {
      case 0: tag = ActionTag::erase_display_below; break;
      case 1: tag = ActionTag::erase_display_above; break;
      case 2: tag = ActionTag::erase_display_complete; break;
      case 3: tag = ActionTag::erase_display_scrollback; break;
      case 22: tag = ActionTag::erase_display_scroll_clear; break;
      default: return warn_csi(refusal, csi);
    }
  } else {
    switch (v) {
      case 0: tag = ActionTag::erase_line_right; break;
      case 1: tag = ActionTag::erase_line_left; break;
      case 2: tag = ActionTag::erase_line_complete; break;
      default: return warn_csi(refusal, csi);
    }
  }
  emit(sink, tag, 0, protect);
}

// One final covers two families. CSI ? 5 W resets the tab stops, while the plain form takes 0, 2
// or 5. The 5 therefore means reset with '?' and clear all without it, which is why the
// intermediate is examined first.
void tabulation_control(const CsiRecord& csi, ActionSink& sink) {
  constexpr const char* kRefusal = "invalid cursor tabulation control: ";
  if (csi.intermediates.size() >= 2) return warn_intermediates('W', csi);
  if (csi.intermediates.size() == 1) {
    if (csi.intermediates[0] == '?' && csi.params.size() == 1 && csi.params[0] == 5)
      return emit(sink, ActionTag::tab_reset);
    return warn_csi(kRefusal, csi);
  }
  if (csi.params.size() > 1) return warn_csi(kRefusal, csi);
  // CSI W without a parameter acts as CSI 0 W and sets a tab stop.
  switch (csi.params.empty() ? 0 : csi.params[0]) {
    case 0: return emit(sink, ActionTag::tab_set);
    case 2: return emit(sink, ActionTag::tab_clear_current);
    case 5: return emit(sink, ActionTag::tab_clear_all);
    default: return warn_csi(kRefusal, csi);
  }
}

void tab_clear(const CsiRecord& csi, ActionSink& sink) {
  if (!csi.intermediates.empty()) return warn_intermediates('g', csi);
  if (csi.params.size() != 1) return warn_csi("invalid tab clear command: ", csi);
  const uint16_t v = csi.params[0];
  // Larger values are logged as plain numbers because the formatter below gets a single byte: 259
  // would be cut to 3 and reported as a known mode.
  if (v > 255) return log::warn(kScope, "invalid tab clear mode: %u", v);
  if (v == 0) return emit(sink, ActionTag::tab_clear_current);
  if (v == 3) return emit(sink, ActionTag::tab_clear_all);
  FixedSink<32> form;
  format_tab_clear(form, static_cast<uint8_t>(v));
  log::warn(kScope, "unknown tab clear mode: %s", form.c_str());
}

// One sequence can hold several attributes, and each goes out as its own action in the order
// written. The separators are passed along because they change the meaning: 4:3 is a curly
// underline, 4;3 is underline and italic.
void graphic_rendition(const CsiRecord& csi, ActionSink& sink) {
  sgr::Parser parser(csi.params, csi.params_sep);
  // One action is reused: the parser overwrites its attribute on each step, so a sink that keeps
  // the attribute must copy it during emit.
  Action a = kBlankAction;
  a.tag = ActionTag::set_attribute;
  while (parser.next(a.attribute)) sink.emit(a);
}

}  // namespace

// The final byte picks the branch. Plain counts go through count_branch, so adding such a command
// takes one row; commands with selectors or pairs have their own code. Sequences with
// intermediates under m, r, s and u, and several finals entirely, are handed to
// dispatch_modes_and_reports. Refused sequences emit nothing.
void dispatch_csi(const CsiRecord& csi, ActionSink& sink) {
  const bool bare = csi.intermediates.empty();
  switch (csi.final) {
    case 'A':
    case 'k':
      return count_branch(csi, sink, {'A', ActionTag::cursor_up, false, "invalid cursor up command: "});
    case 'B': return count_branch(csi, sink, {'B', ActionTag::cursor_down, false, "invalid cursor down command: "});
    case 'C': return count_branch(csi, sink, {'C', ActionTag::cursor_right, false, "invalid cursor right command: "});
    case 'D':
    case 'j':
      return count_branch(csi, sink, {'D', ActionTag::cursor_left, false, "invalid cursor left command: "});
    // E and F are the moves of B and A with the carriage return flag set, so they need no tags of
    // their own.
    case 'E': return count_branch(csi, sink, {'E', ActionTag::cursor_down, true, "invalid cursor down command: "});
    case 'F': return count_branch(csi, sink, {'F', ActionTag::cursor_up, true, "invalid cursor up command: "});
    case 'G':
    case '`':
      return count_branch(csi, sink, {'G', ActionTag::cursor_col, false, "invalid HPA command: "});
    case 'H':
    case 'f': {
      if (!bare) return warn_intermediates('H', csi);
      if (csi.params.size() > 2) return warn_csi("invalid CUP command: ", csi);
      // Missing parts default to 1: CSI H goes to 1, 1 and CSI 5 H to row 5, column 1. An explicit
      // 0 is passed on as 0.
      const uint16_t row = csi.params.empty() ? 1 : csi.params[0];
      const uint16_t col = csi.params.size() < 2 ? 1 : csi.params[1];
      return emit_pair(sink, ActionTag::cursor_pos, row, col);
    }
    case 'I':
      return count_branch(csi, sink, {'I', ActionTag::horizontal_tab, false, "invalid horizontal tab command: ", true});
    case 'J': return erase(csi, sink, true);
    case 'K': return erase(csi, sink, false);
    case 'L': return count_branch(csi, sink, {'L', ActionTag::insert_lines, false, "invalid IL command: ", true});
    case 'M': return count_branch(csi, sink, {'M', ActionTag::delete_lines, false, "invalid DL command: ", true});
    case 'P':
      return count_branch(csi, sink,
                          {'P', ActionTag::delete_chars, false, "invalid delete characters command: ", true});
    case 'S': return count_branch(csi, sink, {'S', ActionTag::scroll_up, false, "invalid scroll up command: ", true});
    case 'T': return count_branch(csi, sink, {'T', ActionTag::scroll_down, false, "invalid scroll down command: "});
    case 'W': return tabulation_control(csi, sink);
    case 'X':
      return count_branch(csi, sink, {'X', ActionTag::erase_chars, false, "invalid erase characters command: "});
    case 'Z':
      return count_branch(csi, sink,
                          {'Z', ActionTag::horizontal_tab_back, false, "invalid horizontal tab back command: ", true});
    case '@': {
      if (!bare) return warn_csi("ignoring unimplemented CSI @: ", csi);
      if (csi.params.size() > 1) return warn_csi("invalid ICH command: ", csi);
      // Missing and 0 both mean 1, the same result zero_is_one gives. The branch stays separate
      // because its intermediates warning prints the whole sequence.
      const uint16_t n = csi.params.empty() || csi.params[0] == 0 ? 1 : csi.params[0];
      return emit(sink, ActionTag::insert_blanks, n);
    }
    case 'a':
      return count_branch(csi, sink, {'a', ActionTag::cursor_col_relative, false, "invalid HPR command: ", true});
    case 'b':
      return count_branch(csi, sink, {'b', ActionTag::print_repeat, false, "invalid print repeat command: "});
    case 'd': return count_branch(csi, sink, {'d', ActionTag::cursor_row, false, "invalid VPA command: "});
    case 'e':
      return count_branch(csi, sink, {'e', ActionTag::cursor_row_relative, false, "invalid VPR command: ", true});
    case 'g': return tab_clear(csi, sink);
    // The final alone does not identify the command: only the bare form sets text attributes. The
    // same split applies to r, s and u below.
    case 'm':
      if (bare) return graphic_rendition(csi, sink);
      return csi::dispatch_modes_and_reports(csi, sink);
    case 'r':
      if (!bare) return csi::dispatch_modes_and_reports(csi, sink);
      if (csi.params.size() > 2) return warn_csi("invalid DECSTBM command: ", csi);
      // A missing margin is sent as 0, so CSI r gives 0, 0 and CSI 5 r gives 5, 0. The sink cannot
      // tell a missing value from a written 0.
      return emit_pair(sink, ActionTag::top_and_bottom_margin, csi.params.empty() ? 0 : csi.params[0],
                       csi.params.size() < 2 ? 0 : csi.params[1]);
    case 's':
      if (!bare) return csi::dispatch_modes_and_reports(csi, sink);
      if (csi.params.size() > 2) return warn_csi("invalid DECSLRM command: ", csi);
      // Without parameters the sequence has two readings, and choosing needs terminal state this
      // function does not have. A combined action leaves the choice to the sink.
      if (csi.params.empty()) return emit(sink, ActionTag::save_cursor_or_reset_margins);
      return emit_pair(sink, ActionTag::left_and_right_margin, csi.params[0],
                       csi.params.size() < 2 ? 0 : csi.params[1]);
    case 'u':
      if (!bare) return csi::dispatch_modes_and_reports(csi, sink);
      // Emits the same action as ESC 8, so both spellings restore the cursor alike.
      return emit(sink, ActionTag::restore_cursor);
    // These finals are handed over with or without intermediates, so their checks belong to the
    // function called here.
    case 'h':
    case 'l':
    case 'c':
    case 'n':
    case 'p':
    case 'q':
    case 't':
    case '}':
      return csi::dispatch_modes_and_reports(csi, sink);
    default:
      return warn_csi("unimplemented CSI action: ", csi);
  }
}

}  // namespace halvane::vt
