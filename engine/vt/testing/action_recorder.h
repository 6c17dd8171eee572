// A handler that keeps every action as a line of text, for the module's tests.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "terminal/sgr.h"
#include "vt/action.h"
#include "vt/dispatch.h"
#include "vt/format.h"
#include "vt/osc_format.h"

namespace halvane::vt::testing {

// Builds the action's name followed by its operands, each after one space, so a test can compare
// whole actions as strings. The tag decides which fields are read: a cursor_up with value 3 gives
// "cursor_up 3". Everything is turned into text at once, so a recorded line does not depend on the
// action or on what it points to.
inline std::string describe(const Action& a) {
  std::string s = action_name(a.tag);
  auto add = [&s](const std::string& part) { s += " " + part; };
  switch (a.tag) {
    case ActionTag::print: {
      StringSink sink;
      // Gives the character and its codepoint, as in "print 'A' (U+41)".
      format_codepoint(sink, a.value);
      add(sink.str());
      break;
    }
    case ActionTag::invoke_charset:
      // The target bank comes first and the source slot second, as in "GL<-G1"; " single" is added
      // when the flag is set.
      add(std::string(a.bank == Bank::GL ? "GL" : "GR") + "<-G" + std::to_string(static_cast<int>(a.slot)) +
          (a.flag ? " single" : ""));
      break;
    case ActionTag::configure_charset: {
      // Indexed by the numeric value of the charset, so the order here must follow the enum, and a
      // new enumerator needs an entry or the lookup runs past the array.
      static const char* names[] = {"ascii", "british", "dec_special"};
      add("G" + std::to_string(static_cast<int>(a.slot)) + "=" + names[static_cast<int>(a.charset)]);
      break;
    }
    case ActionTag::set_mode:
    case ActionTag::reset_mode:
    case ActionTag::save_mode:
    case ActionTag::restore_mode:
    case ActionTag::request_mode:
    case ActionTag::request_unknown_mode:
      // A mode that is not ANSI gets a leading "?", which keeps equal numbers of the two kinds
      // apart in the expected lines.
      add(std::string(a.mode_ansi ? "" : "?") + std::to_string(a.mode));
      break;
    case ActionTag::device_attributes: {
      static const char* names[] = {"primary", "secondary", "tertiary"};
      add(names[static_cast<int>(a.device_attributes)]);
      break;
    }
    case ActionTag::device_status:
      add(std::string(a.flag ? "?" : "") + std::to_string(a.value));
      break;
    case ActionTag::modify_key_format:
    case ActionTag::mouse_shift_capture:
      add(std::to_string(a.value) + (a.flag ? " true" : ""));
      break;
    // These tags share the empty break: the name alone is the line, and without a case here they
    // would reach the default and gain a number.
    case ActionTag::kitty_keyboard_query:
    case ActionTag::xtversion:
    case ActionTag::protected_mode_dec:
      break;
    case ActionTag::cursor_pos:
    case ActionTag::top_and_bottom_margin:
    case ActionTag::left_and_right_margin:
      add(std::to_string(a.a) + "," + std::to_string(a.b));
      break;
    case ActionTag::set_attribute: {
      const terminal::sgr::Attribute& at = a.attribute;
      add(terminal::sgr::tag_name(at.tag));
      // The attribute has a tag of its own, and only the member that belongs to that tag is read.
      // Tags without a case below give their name alone.
      switch (at.tag) {
        case terminal::sgr::Attribute::Tag::underline:
          add(std::to_string(static_cast<int>(at.underline)));
          break;
        case terminal::sgr::Attribute::Tag::direct_color_fg:
        case terminal::sgr::Attribute::Tag::direct_color_bg:
        case terminal::sgr::Attribute::Tag::underline_color:
          add(std::to_string(at.rgb.r) + "," + std::to_string(at.rgb.g) + "," + std::to_string(at.rgb.b));
          break;
        case terminal::sgr::Attribute::Tag::fg_8:
        case terminal::sgr::Attribute::Tag::bg_8:
        case terminal::sgr::Attribute::Tag::bright_fg_8:
        case terminal::sgr::Attribute::Tag::bright_bg_8:
        case terminal::sgr::Attribute::Tag::fg_256:
        case terminal::sgr::Attribute::Tag::bg_256:
        case terminal::sgr::Attribute::Tag::underline_color_256:
          add(std::to_string(at.index));
          break;
        case terminal::sgr::Attribute::Tag::unknown: {
          StringSink sink;
          // Prints the parameters of an attribute that was not recognised, so a parameter of 10
          // gives "set_attribute unknown { 10 }".
          format_number_list(sink, at.partial);
          add(sink.str());
          break;
        }
        default:
          break;
      }
      break;
    }
    case ActionTag::osc_dispatch:
    {
      StringSink sink;
      // The pointer is followed without a check, so an osc_dispatch action must carry a command
      // that is still alive during this call.
      format_osc_command(sink, *a.osc);
      add(sink.str());
      break;
    }
    case ActionTag::dcs_hook: {
      StringSink sink;
      format_dcs(sink, a.dcs);
      add(sink.str());
      break;
    }
    case ActionTag::bell:
    case ActionTag::backspace:
    case ActionTag::linefeed:
    case ActionTag::carriage_return:
    case ActionTag::enquiry:
    case ActionTag::index:
    case ActionTag::next_line:
    case ActionTag::reverse_index:
    case ActionTag::tab_set:
    case ActionTag::tab_clear_current:
    case ActionTag::tab_clear_all:
    case ActionTag::tab_reset:
    case ActionTag::save_cursor:
    case ActionTag::restore_cursor:
    case ActionTag::decaln:
    case ActionTag::full_reset:
    case ActionTag::protected_mode_off:
    case ActionTag::protected_mode_iso:
    case ActionTag::save_cursor_or_reset_margins:
    case ActionTag::dcs_unhook:
    case ActionTag::apc_start:
    case ActionTag::apc_end:
      break;
    case ActionTag::cursor_up:
    case ActionTag::cursor_down:
      add(std::to_string(a.value) + (a.flag ? " cr" : ""));
      break;
    case ActionTag::erase_display_below:
    case ActionTag::erase_display_above:
    case ActionTag::erase_display_complete:
    case ActionTag::erase_display_scrollback:
    case ActionTag::erase_display_scroll_clear:
    case ActionTag::erase_line_right:
    case ActionTag::erase_line_left:
    case ActionTag::erase_line_complete:
      if (a.flag) add("protected");
      break;
    // Tags whose one operand is the value end here, among them dcs_put: the byte 'd' gives
    // "dcs_put 100". A tag added later lands here too and shows only its value until it gets a
    // case.
    default:
      add(std::to_string(a.value));
      break;
  }
  return s;
}

// The smallest handler: every action arrives through vt. The vector is borrowed and must outlive
// the handler; because the pointer is what gets copied, a Recorder moved or copied into a stream
// still fills the caller's vector.
struct Recorder {
  std::vector<std::string>* lines;
  void vt(const Action& a) { lines->push_back(describe(a)); }
};

// The same lines, with printable text taken in runs: each codepoint of a run
// is recorded as the `print` it stands for.
struct RunRecorder {
  std::vector<std::string>* lines;
  void vt(const Action& a) { lines->push_back(describe(a)); }
  void print_run(std::span<const uint32_t> run) { prints(run); }

  // A template because codepoints come as 32-bit values and ASCII as bytes; both widen into the
  // same value field. One Action is reused, since only the value differs between the lines.
  template <class Run>
  void prints(const Run& run) {
    Action a;
    a.tag = ActionTag::print;
    for (auto cp : run) {
      a.value = cp;
      lines->push_back(describe(a));
    }
  }
};

// The same again, with printable ASCII taken as byte runs besides.
struct AsciiRunRecorder : RunRecorder {
  // Inheriting keeps print_run beside this call, so text delivered either way ends up as the same
  // print lines.
  void print_ascii(std::span<const uint8_t> run) { prints(run); }
};

// The same again, with cursor positions and moves and carriage returns taken
// as calls: each recorded as the action it stands for.
struct CursorCallRecorder : AsciiRunRecorder {
  // Fills the same two fields that describe reads for cursor_pos, so row 12 and column 4 give
  // "cursor_pos 12,4" by either route.
  void cursor_pos(uint16_t row, uint16_t col) {
    Action a;
    a.tag = ActionTag::cursor_pos;
    a.a = row;
    a.b = col;
    lines->push_back(describe(a));
  }
  void cursor_move(uint8_t final, uint16_t count) {
    // In the order of the final bytes 'A' to 'D', because the final byte picks the entry: 'C' -
    // 'A' is 2, which is cursor_right. The caller must pass no other final byte, as the index is
    // not checked.
    constexpr ActionTag kTags[] = {ActionTag::cursor_up, ActionTag::cursor_down, ActionTag::cursor_right,
                                   ActionTag::cursor_left};
    Action a;
    a.tag = kTags[final - 'A'];
    a.value = count;
    lines->push_back(describe(a));
  }
  void carriage_return() { lines->push_back(describe(c0::kCarriageReturn)); }
};

// The same lines, with the data of APC and DCS strings taken in runs: each
// byte recorded as the `apc_put` or `dcs_put` it stands for.
struct StringRunRecorder : Recorder {
  void apc_put_run(std::span<const uint8_t> run) { puts(ActionTag::apc_put, run); }
  void dcs_put_run(std::span<const uint8_t> run) { puts(ActionTag::dcs_put, run); }
  // Splits a run back into one line for each byte, so how the stream cuts its runs cannot show in
  // the result. An empty run adds nothing.
  void puts(ActionTag tag, std::span<const uint8_t> run) {
    Action a;
    a.tag = tag;
    for (const uint8_t b : run) {
      a.value = b;
      lines->push_back(describe(a));
    }
  }
};

}  // namespace halvane::vt::testing
