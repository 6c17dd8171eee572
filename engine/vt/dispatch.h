// Maps executed control bytes and finished ESC and CSI sequences to handler
// actions; what cannot be used is logged and dropped.
#pragma once

#include <cstdint>

#include "vt/action.h"
#include "vt/parser.h"

namespace halvane::vt {

namespace c0 {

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

inline constexpr Action kEnquiry = tag_action(ActionTag::enquiry);
inline constexpr Action kBell = tag_action(ActionTag::bell);
inline constexpr Action kBackspace = tag_action(ActionTag::backspace);
inline constexpr Action kTab = tag_action(ActionTag::horizontal_tab, 1);
inline constexpr Action kLinefeed = tag_action(ActionTag::linefeed);
inline constexpr Action kCarriageReturn = tag_action(ActionTag::carriage_return);
inline constexpr Action kShiftOut = shift_in_out(CharsetSlot::G1);
inline constexpr Action kShiftIn = shift_in_out(CharsetSlot::G0);

}  // namespace c0

// The one fixed action of a C0 control byte, or null for the others (which
// do nothing or are logged): lets the stream skip the dispatch for them.
// Inline: line ends are among the most frequent bytes.
inline const Action* c0_action(uint8_t byte) {
  switch (byte) {
    case 0x05: return &c0::kEnquiry;
    case 0x07: return &c0::kBell;
    case 0x08: return &c0::kBackspace;
    case 0x09: return &c0::kTab;
    case 0x0A:
    case 0x0B:
    case 0x0C:
      return &c0::kLinefeed;
    case 0x0D: return &c0::kCarriageReturn;
    case 0x0E: return &c0::kShiftOut;
    case 0x0F: return &c0::kShiftIn;
    default: return nullptr;
  }
}
// A C0 (below 0x80) or C1 (0x80-0x9F) control byte.
void dispatch_execute(uint8_t byte, ActionSink& sink);
void dispatch_esc(const EscRecord& esc, ActionSink& sink);
void dispatch_csi(const CsiRecord& csi, ActionSink& sink);

}  // namespace halvane::vt
