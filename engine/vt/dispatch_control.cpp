// Control characters and ESC sequences.
#include "platform/log.h"
#include "vt/dispatch.h"
#include "vt/format.h"

namespace halvane::vt {
namespace {

constexpr const char* kScope = "stream";

// For actions that need nothing but a tag; the other fields keep their values from kBlankAction.
void emit_tag(ActionSink& sink, ActionTag tag) {
  Action a = kBlankAction;
  a.tag = tag;
  sink.emit(a);
}

// The flag carries `single`: true for the single shifts (ESC N, ESC O), false for the locking
// ones. The shift in and shift out constants in dispatch.h have the same shape with the flag
// false.
void invoke(ActionSink& sink, Bank bank, CharsetSlot charset, bool single) {
  Action a = kBlankAction;
  a.tag = ActionTag::invoke_charset;
  a.bank = bank;
  a.slot = charset;
  a.flag = single;
  sink.emit(a);
}

// ESC = and ESC > go out as ordinary set and reset actions for mode 66, marked as not an ANSI
// mode, so they need no tags of their own.
void mode_66(ActionSink& sink, ActionTag tag) {
  Action a = kBlankAction;
  a.tag = tag;
  a.mode = 66;
  a.mode_ansi = false;
  sink.emit(a);
}

void warn_esc(const char* text, const EscRecord& esc) {
  FixedSink<128> form;
  format_esc(form, esc);
  log::write_as(text, log::Level::warning, kScope, "%s%s", text, form.c_str());
}

// The single intermediate picks the slot and the final picks the set: ESC ( 0 puts dec_special in
// G0, ESC ) A puts british in G1. None, several or an unknown intermediate changes nothing and is
// logged.
void configure_charset(const EscRecord& esc, ActionSink& sink) {
  CharsetSlot slot = CharsetSlot::G0;
  bool valid = esc.intermediates.size() == 1;
  if (valid) {
    switch (esc.intermediates[0]) {
      case '(': slot = CharsetSlot::G0; break;
      case ')': slot = CharsetSlot::G1; break;
      case '*': slot = CharsetSlot::G2; break;
      case '+': slot = CharsetSlot::G3; break;
      default: valid = false;
    }
  }
  if (!valid) {
    FixedSink<64> list;
    format_number_list(list, esc.intermediates);
    log::warn(kScope, "invalid charset intermediate: %s", list.c_str());
    return;
  }
  Action a = kBlankAction;
  a.tag = ActionTag::configure_charset;
  a.slot = slot;
  // dispatch_esc calls this for '0', 'A' and 'B' only, so the last branch means '0'. A new final
  // added there needs its own test here.
  a.charset = esc.final == 'B' ? Charset::ascii : esc.final == 'A' ? Charset::british : Charset::dec_special;
  sink.emit(a);
}

// One row of the plain ESC table: no intermediates gives `tag`, any gives `refusal`.
void plain(const EscRecord& esc, ActionSink& sink, ActionTag tag, const char* refusal) {
  if (esc.intermediates.empty()) emit_tag(sink, tag);
  else warn_esc(refusal, esc);
}

}  // namespace

// A C1 byte is the one-byte spelling of an ESC sequence, so it is rewritten and sent through
// dispatch_esc. C0 bytes use the same table, c0_action, that the stream can consult directly,
// which keeps both routes in agreement.
void dispatch_execute(uint8_t byte, ActionSink& sink) {
  if (byte >= 0x80) {
    // The final is 0x40 lower: 0x84 becomes 0x44, 'D', and so an index.
    const uint8_t final = static_cast<uint8_t>(byte - 0x40);
    log::info(kScope, "executing C1 0x%x as ESC %c", byte, final);
    dispatch_esc(EscRecord{{}, final}, sink);
    return;
  }
  if (const Action* action = c0_action(byte)) return sink.emit(*action);
  // 0x00 to 0x02 are dropped without a log line; other bytes with no action, such as 0x03, are
  // logged.
  if (byte <= 0x02) return;
  log::warn(kScope, "invalid C0 character, ignoring: 0x%x", byte);
}

// The final byte selects the command, and intermediates are checked per case, since most finals
// are valid only without them. A refused sequence emits nothing and logs a warning.
void dispatch_esc(const EscRecord& esc, ActionSink& sink) {
  const bool bare = esc.intermediates.empty();
  switch (esc.final) {
    case '0':
    case 'A':
    case 'B':
      return configure_charset(esc, sink);
    case '7': return plain(esc, sink, ActionTag::save_cursor, "invalid command: ");
    case '8':
      if (bare) return emit_tag(sink, ActionTag::restore_cursor);
      // The same final with one '#' is a different command, so ESC # 8 must not restore the
      // cursor.
      if (esc.intermediates.size() == 1 && esc.intermediates[0] == '#') return emit_tag(sink, ActionTag::decaln);
      return warn_esc("unimplemented ESC action: ", esc);
    case '=':
      if (bare) return mode_66(sink, ActionTag::set_mode);
      return warn_esc("unimplemented setMode: ", esc);
    case '>':
      if (bare) return mode_66(sink, ActionTag::reset_mode);
      return warn_esc("unimplemented setMode: ", esc);
    case 'D': return plain(esc, sink, ActionTag::index, "invalid index command: ");
    case 'E': return plain(esc, sink, ActionTag::next_line, "invalid next line command: ");
    case 'H': return plain(esc, sink, ActionTag::tab_set, "invalid tab set command: ");
    case 'M': return plain(esc, sink, ActionTag::reverse_index, "invalid reverse index command: ");
    case 'N':
      if (bare) return invoke(sink, Bank::GL, CharsetSlot::G2, true);
      return warn_esc("invalid single shift 2 command: ", esc);
    case 'O':
      if (bare) return invoke(sink, Bank::GL, CharsetSlot::G3, true);
      return warn_esc("invalid single shift 3 command: ", esc);
    case 'V': return plain(esc, sink, ActionTag::protected_mode_iso, "unimplemented ESC callback: ");
    case 'W': return plain(esc, sink, ActionTag::protected_mode_off, "unimplemented ESC callback: ");
    case 'Z':
      // ESC Z asks the same question as a primary device attributes request, so it shares that
      // action.
      if (bare) {
        Action a = kBlankAction;
        a.tag = ActionTag::device_attributes;
        a.device_attributes = DeviceAttributeReq::primary;
        return sink.emit(a);
      }
      return warn_esc("unimplemented ESC callback: ", esc);
    // The string terminator has nothing left to do here. Returning quietly keeps it, and its C1
    // form 0x9C, out of the default warning.
    case '\\': return;
    case 'c': return plain(esc, sink, ActionTag::full_reset, "invalid full reset command: ");
    case 'n':
      if (bare) return invoke(sink, Bank::GL, CharsetSlot::G2, false);
      return warn_esc("invalid locking shift 2 command: ", esc);
    case 'o':
      if (bare) return invoke(sink, Bank::GL, CharsetSlot::G3, false);
      return warn_esc("invalid locking shift 3 command: ", esc);
    // These three map into GR, unlike the shifts above, which map into GL.
    case '~':
      if (bare) return invoke(sink, Bank::GR, CharsetSlot::G1, false);
      return warn_esc("invalid locking shift 1 right command: ", esc);
    case '}':
      if (bare) return invoke(sink, Bank::GR, CharsetSlot::G2, false);
      return warn_esc("invalid locking shift 2 right command: ", esc);
    case '|':
      if (bare) return invoke(sink, Bank::GR, CharsetSlot::G3, false);
      return warn_esc("invalid locking shift 3 right command: ", esc);
    default:
      return warn_esc("unimplemented ESC action: ", esc);
  }
}

}  // namespace halvane::vt
