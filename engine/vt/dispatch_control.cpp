// Control characters and ESC sequences.
#include "platform/log.h"
#include "vt/dispatch.h"
#include "vt/format.h"

namespace halvane::vt {
namespace {

constexpr const char* kScope = "stream";

void emit_tag(ActionSink& sink, ActionTag tag) {
  Action a = kBlankAction;
  a.tag = tag;
  sink.emit(a);
}

void invoke(ActionSink& sink, Bank bank, CharsetSlot charset, bool single) {
  Action a = kBlankAction;
  a.tag = ActionTag::invoke_charset;
  a.bank = bank;
  a.slot = charset;
  a.flag = single;
  sink.emit(a);
}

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
  log::warn(kScope, "%s%s", text, form.c_str());
}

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
  a.charset = esc.final == 'B' ? Charset::ascii : esc.final == 'A' ? Charset::british : Charset::dec_special;
  sink.emit(a);
}

// One row of the plain ESC table: no intermediates gives `tag`, any gives `refusal`.
void plain(const EscRecord& esc, ActionSink& sink, ActionTag tag, const char* refusal) {
  if (esc.intermediates.empty()) emit_tag(sink, tag);
  else warn_esc(refusal, esc);
}

}  // namespace

namespace {

constexpr Action tag_action(ActionTag tag, uint32_t value = 0) {
  Action a;
  a.tag = tag;
  a.value = value;
  return a;
}

constexpr Action shift_in_out(CharsetSlot slot) {
  Action a;
  a.tag = ActionTag::invoke_charset;
  a.bank = Bank::GL;
  a.slot = slot;
  a.flag = false;
  return a;
}

constexpr Action kEnquiry = tag_action(ActionTag::enquiry);
constexpr Action kBell = tag_action(ActionTag::bell);
constexpr Action kBackspace = tag_action(ActionTag::backspace);
constexpr Action kTab = tag_action(ActionTag::horizontal_tab, 1);
constexpr Action kLinefeed = tag_action(ActionTag::linefeed);
constexpr Action kCarriageReturn = tag_action(ActionTag::carriage_return);
constexpr Action kShiftOut = shift_in_out(CharsetSlot::G1);
constexpr Action kShiftIn = shift_in_out(CharsetSlot::G0);

}  // namespace

const Action* c0_action(uint8_t byte) {
  switch (byte) {
    case 0x05: return &kEnquiry;
    case 0x07: return &kBell;
    case 0x08: return &kBackspace;
    case 0x09: return &kTab;
    case 0x0A:
    case 0x0B:
    case 0x0C:
      return &kLinefeed;
    case 0x0D: return &kCarriageReturn;
    case 0x0E: return &kShiftOut;
    case 0x0F: return &kShiftIn;
    default: return nullptr;
  }
}

void dispatch_execute(uint8_t byte, ActionSink& sink) {
  if (byte >= 0x80) {
    const uint8_t final = static_cast<uint8_t>(byte - 0x40);
    log::info(kScope, "executing C1 0x%x as ESC %c", byte, final);
    dispatch_esc(EscRecord{{}, final}, sink);
    return;
  }
  if (const Action* action = c0_action(byte)) return sink.emit(*action);
  if (byte <= 0x02) return;
  log::warn(kScope, "invalid C0 character, ignoring: 0x%x", byte);
}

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
      if (bare) {
        Action a = kBlankAction;
        a.tag = ActionTag::device_attributes;
        a.device_attributes = DeviceAttributeReq::primary;
        return sink.emit(a);
      }
      return warn_esc("unimplemented ESC callback: ", esc);
    case '\\': return;
    case 'c': return plain(esc, sink, ActionTag::full_reset, "invalid full reset command: ");
    case 'n':
      if (bare) return invoke(sink, Bank::GL, CharsetSlot::G2, false);
      return warn_esc("invalid locking shift 2 command: ", esc);
    case 'o':
      if (bare) return invoke(sink, Bank::GL, CharsetSlot::G3, false);
      return warn_esc("invalid locking shift 3 command: ", esc);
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
