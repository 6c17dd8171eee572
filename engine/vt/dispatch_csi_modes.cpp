// CSI modes, reports and keyboard protocols: the sequences that set, save and
// query modes, ask for attributes, status, version and sizes, pick the cursor
// style and protection, and drive modifyOtherKeys and the kitty keyboard flags.
#include "platform/log.h"
#include "terminal/modes.h"
#include "vt/dispatch_csi_support.h"
#include "vt/format.h"

#include <cstdio>

namespace halvane::vt::csi {
namespace {

namespace tm = terminal::modes;

// True for exactly one intermediate equal to byte. A pair such as `?` then `$` fails the test for
// either byte, so callers that accept a pair must check for it themselves.
bool only(const CsiRecord& csi, uint8_t byte) { return csi.intermediates.size() == 1 && csi.intermediates[0] == byte; }

// Starts from kBlankAction, so the fields not set here keep their blank values. The ANSI flag
// travels with the number because the lookup that produced the mode depends on both.
void emit_mode(ActionSink& sink, ActionTag tag, tm::Mode mode) {
  Action a = kBlankAction;
  a.tag = tag;
  a.mode = mode.number();
  a.mode_ansi = mode.is_ansi();
  sink.emit(a);
}

// SM/RM (no intermediates: ANSI) and DECSET/DECRST (?): every listed mode in
// order; a number that names no mode is logged and skipped.
void set_reset(const CsiRecord& csi, ActionSink& sink, bool enable) {
  // The absence of intermediates selects the ANSI numbering and a lone `?` the DEC private one.
  // Any other intermediate refuses the whole sequence before an action is emitted, whereas a bad
  // number inside the list costs only that number.
  const bool ansi = csi.intermediates.empty();
  if (!ansi && !only(csi, '?')) return warn_csi("invalid set mode command: ", csi);
  for (const uint16_t n : csi.params) {
    if (const auto mode = tm::mode_from_int(n, ansi)) {
      emit_mode(sink, enable ? ActionTag::set_mode : ActionTag::reset_mode, *mode);
    } else {
      log::warn(kScope, "unimplemented mode: %u", n);
    }
  }
}

// XTSAVE and XTRESTORE.
void save_restore(const CsiRecord& csi, ActionSink& sink, bool save) {
  // The lookup is fixed to the DEC private numbering, since both callers get here only after
  // seeing a lone `?`. An empty list emits and logs nothing.
  for (const uint16_t n : csi.params) {
    if (const auto mode = tm::mode_from_int(n, false)) {
      emit_mode(sink, save ? ActionTag::save_mode : ActionTag::restore_mode, *mode);
    } else {
      log::warn(kScope, "unimplemented %s mode: %u", save ? "save" : "restore", n);
    }
  }
}

// XTSHIFTESCAPE.
void shift_escape(const CsiRecord& csi, ActionSink& sink) {
  // The size is tested before the index, so an empty list is never read. No parameter and 0 both
  // give a false flag, 1 gives true, and a larger value or a second parameter is refused.
  if (csi.params.size() > 1 || (csi.params.size() == 1 && csi.params[0] > 1))
    return warn_csi("invalid XTSHIFTESCAPE command: ", csi);
  emit(sink, ActionTag::mouse_shift_capture, 0, csi.params.size() == 1 && csi.params[0] == 1);
}

void s_with_intermediates(const CsiRecord& csi, ActionSink& sink) {
  // Sorts the marked forms of `s`: `?` saves modes and `>` sets shift capture. Two or more
  // intermediates are turned away first, with a warning of their own.
  if (csi.intermediates.size() >= 2) return warn_csi("ignoring unimplemented CSI s with intermediates: ", csi);
  if (only(csi, '?')) return save_restore(csi, sink, true);
  if (only(csi, '>')) return shift_escape(csi, sink);
  warn_csi("unknown CSI s with intermediate: ", csi);
}

void r_with_intermediates(const CsiRecord& csi, ActionSink& sink) {
  // Mirror of the `s` form: a lone `?` restores what save_restore asked to save, and everything
  // else is only logged.
  if (only(csi, '?')) return save_restore(csi, sink, false);
  warn_csi("ignoring unimplemented CSI r with intermediates: ", csi);
}

// DECRQM, for DEC private modes (`?` then `$`) and ANSI modes (a lone `$`),
// answered as xterm answers both. A number past 16 bits gets no answer: a
// reply would name a mode other than the one asked for.
void request_mode(const CsiRecord& csi, ActionSink& sink) {
  const bool dec = csi.intermediates.size() == 2 && csi.intermediates[0] == '?' && csi.intermediates[1] == '$';
  // A lone `$` asks about an ANSI mode and the pair `?$` about a DEC one, so the order of the two
  // bytes matters: `$?` is refused.
  if (!dec && !only(csi, '$')) return warn_intermediates('p', csi);
  if (csi.params.size() != 1) return warn_csi("invalid DECRQM command: ", csi);
  if (csi.params_overflow != 0) return warn_csi("ignoring DECRQM for a mode number past 65535: ", csi);
  const uint16_t n = csi.params[0];
  // A number that names no mode is still passed on, as request_unknown_mode with the number and
  // numbering as asked, so the handler can answer it too. Setting such a mode, by contrast, is
  // only logged.
  if (const auto mode = tm::mode_from_int(n, !dec)) return emit_mode(sink, ActionTag::request_mode, *mode);
  Action a = kBlankAction;
  a.tag = ActionTag::request_unknown_mode;
  a.mode = n;
  a.mode_ansi = !dec;
  sink.emit(a);
}

// The intermediate alone picks the kind of request; parameters are neither read nor checked. The
// action is emitted after the choice, so a refused form leaves nothing behind.
void device_attributes(const CsiRecord& csi, ActionSink& sink) {
  Action a = kBlankAction;
  a.tag = ActionTag::device_attributes;
  if (csi.intermediates.empty()) a.device_attributes = DeviceAttributeReq::primary;
  else if (only(csi, '>')) a.device_attributes = DeviceAttributeReq::secondary;
  else if (only(csi, '=')) a.device_attributes = DeviceAttributeReq::tertiary;
  else return warn_csi("invalid device attributes command: ", csi);
  sink.emit(a);
}

void device_status(const CsiRecord& csi, ActionSink& sink) {
  constexpr const char* kRefusal = "invalid device status report command: ";
  if (csi.intermediates.empty()) {
    // Exactly one parameter, 5 or 6, is accepted without intermediates. It becomes the action's
    // value, with a false flag to tell it from the `?` form below.
    if (csi.params.size() != 1 || (csi.params[0] != 5 && csi.params[0] != 6)) return warn_csi(kRefusal, csi);
    return emit(sink, ActionTag::device_status, csi.params[0], false);
  }
  // Looks at the first byte before the count, so `?` followed by a second intermediate is logged
  // as an invalid report and not as an unknown intermediate.
  if (csi.intermediates[0] == '?') {
    if (csi.params.size() != 1 || csi.intermediates.size() != 1 || csi.params[0] != 996)
      return warn_csi(kRefusal, csi);
    return emit(sink, ActionTag::device_status, 996, true);
  }
  if (csi.intermediates.size() == 1) {
    // Emits the same action as modify_keys does without parameters, value 0, whatever parameters
    // the sequence carries.
    if (csi.intermediates[0] == '>') return emit(sink, ActionTag::modify_key_format, 0);
    return log::warn(kScope, "unknown CSI n with intermediate: %u", csi.intermediates[0]);
  }
  warn_intermediates('n', csi);
}

// XTMODKEYS.
void modify_keys(const CsiRecord& csi, ActionSink& sink) {
  if (csi.intermediates.size() >= 2) return warn_intermediates('m', csi);
  // Needs at least one intermediate, because the warning reads the first one. The dispatcher's
  // contract keeps a plain `m` away from here.
  if (!only(csi, '>')) return log::warn(kScope, "unknown CSI m with intermediate: %u", csi.intermediates[0]);
  if (csi.params.empty()) return emit(sink, ActionTag::modify_key_format, 0);
  const uint16_t resource = csi.params[0];
  // Resources 0, 1, 2 and 4 get through, with at most one parameter after them. The list is known
  // to be non-empty here, which makes the read of the first entry valid.
  if (csi.params.size() > 2 || resource == 3 || resource > 4) return warn_csi("invalid setModifyKeyFormat: ", csi);
  // Resources 0 to 2 are passed on as their own number and a second parameter is dropped: `CSI > 1
  // ; 5 m` emits value 1.
  if (resource < 3) return emit(sink, ActionTag::modify_key_format, resource);
  // Only resource 4 is left. The flag is true for `4 ; 2` alone; a bare 4 or `4 ; 1` selects the
  // same format with the flag false.
  const bool numeric = csi.params.size() == 2 && csi.params[1] == 2;
  emit(sink, ActionTag::modify_key_format, static_cast<uint32_t>(KeyFormat::other_keys), numeric);
}

void q_forms(const CsiRecord& csi, ActionSink& sink) {
  if (csi.intermediates.size() != 1) return warn_intermediates('q', csi);
  switch (csi.intermediates[0]) {
    case ' ':
      if (csi.params.size() > 1) return warn_csi("invalid set cursor style command: ", csi);
      // A missing style counts as 0. Values 0 to 6 are passed through unchanged, and 7 and up are
      // logged and dropped.
      if (csi.params.empty()) return emit(sink, ActionTag::cursor_style, 0);
      if (csi.params[0] >= 7) return log::warn(kScope, "invalid cursor style value: %u", csi.params[0]);
      return emit(sink, ActionTag::cursor_style, csi.params[0]);
    case '"': {
      // A missing parameter reads as 0. Both 0 and 2 turn protection off, 1 turns it on, and
      // anything above 2 is refused.
      const uint16_t v = csi.params.empty() ? 0 : csi.params[0];
      if (csi.params.size() > 1 || v > 2) return warn_csi("invalid set protected mode command: ", csi);
      return emit(sink, v == 1 ? ActionTag::protected_mode_dec : ActionTag::protected_mode_off);
    }
    case '>': return emit(sink, ActionTag::xtversion);
    default: return warn_intermediates('q', csi);
  }
}

// XTWINOPS: only the size and title reports; the title stack is accepted
// and does nothing.
void window_ops(const CsiRecord& csi, ActionSink& sink) {
  if (!csi.intermediates.empty()) return warn_csi("ignoring unimplemented CSI t with intermediates: ", csi);
  if (csi.params.empty()) {
    // Logged as an error, not through warn_csi. The buffer cuts off a longer form but keeps it
    // terminated, so the result of format_csi can be ignored.
    FixedSink<256> form;
    format_csi(form, csi);
    return log::err(kScope, "ignoring CSI t with no parameters: %s", form.c_str());
  }
  const uint16_t op = csi.params[0];
  switch (op) {
    case 14:
    case 16:
    case 18:
    case 21: {
      // The operation number itself is the value of the report, so the handler tells the four
      // requests apart by it.
      if (csi.params.size() == 1) return emit(sink, ActionTag::size_report, op);
      // op has two digits in these cases, so the text takes 41 characters and fits with its 0
      // byte.
      char text[64];
      std::snprintf(text, sizeof text, "ignoring CSI %u t with extra parameters: ", op);
      return warn_csi(text, csi);
    }
    case 22:
    case 23:
      // `22 ; 0` and `23 ; 2`, with or without a third parameter, return silently. Other forms,
      // including a bare 22, are logged.
      if ((csi.params.size() == 2 || csi.params.size() == 3) && (csi.params[1] == 0 || csi.params[1] == 2)) return;
      return warn_csi("ignoring CSI 22/23 t with extra parameters: ", csi);
    default: return warn_csi("ignoring CSI t with unimplemented parameter: ", csi);
  }
}

// The kitty keyboard protocol.
void u_forms(const CsiRecord& csi, ActionSink& sink) {
  constexpr const char* kUnimplemented = "ignoring unimplemented CSI u: ";
  if (csi.intermediates.size() != 1) return warn_csi(kUnimplemented, csi);
  const size_t count = csi.params.size();
  switch (csi.intermediates[0]) {
    case '?': return emit(sink, ActionTag::kitty_keyboard_query);
    case '>':
      // Any count other than one pushes 0, so `CSI > 5 ; 1 u` pushes 0 and not 5. A single value
      // must fit in five bits, 31 at most.
      if (count != 1) return emit(sink, ActionTag::kitty_keyboard_push, 0);
      if (csi.params[0] > 31) return warn_csi("invalid pushKittyKeyboard command: ", csi);
      return emit(sink, ActionTag::kitty_keyboard_push, csi.params[0]);
    // Pops one entry unless exactly one parameter gives the number. An explicit 0 is passed on as
    // 0.
    case '<': return emit(sink, ActionTag::kitty_keyboard_pop, count == 1 ? csi.params[0] : 1);
    case '=': {
      if (count == 0) return emit(sink, ActionTag::kitty_keyboard_set, 0);
      constexpr const char* kInvalid = "invalid setKittyKeyboard command: ";
      if (csi.params[0] > 31) return warn_csi(kInvalid, csi);
      ActionTag tag = ActionTag::kitty_keyboard_set;
      // The second parameter picks how the flags apply: 1 or none replaces them, 2 sets bits, 3
      // clears bits. `CSI = 5 ; 2 u` emits kitty_keyboard_set_bits with value 5. Parameters after
      // the second are ignored.
      if (count >= 2) {
        switch (csi.params[1]) {
          case 1: break;
          case 2: tag = ActionTag::kitty_keyboard_set_bits; break;
          case 3: tag = ActionTag::kitty_keyboard_clear_bits; break;
          default: return warn_csi(kInvalid, csi);
        }
      }
      return emit(sink, tag, csi.params[0]);
    }
    default: return warn_csi(kUnimplemented, csi);
  }
}

// DECSASD.
void status_display(const CsiRecord& csi, ActionSink& sink) {
  // Needs a lone `$` and one parameter, 0 or 1; the size test comes before the index.
  if (!only(csi, '$') || csi.params.size() != 1 || csi.params[0] > 1)
    return warn_csi("unimplemented CSI callback: ", csi);
  emit(sink, ActionTag::select_status_display, csi.params[0]);
}

}  // namespace

// Chooses by the final byte alone; each handler then checks intermediates and parameters. No state
// is kept between calls, so a refused sequence has no effect on the next. A new final needs a case
// here, or it ends in the default warning.
void dispatch_modes_and_reports(const CsiRecord& csi, ActionSink& sink) {
  switch (csi.final) {
    case 'h': return set_reset(csi, sink, true);
    case 'l': return set_reset(csi, sink, false);
    case 's': return s_with_intermediates(csi, sink);
    case 'r': return r_with_intermediates(csi, sink);
    case 'p': return request_mode(csi, sink);
    case 'c': return device_attributes(csi, sink);
    case 'n': return device_status(csi, sink);
    case 'm': return modify_keys(csi, sink);
    case 'q': return q_forms(csi, sink);
    case 't': return window_ops(csi, sink);
    case 'u': return u_forms(csi, sink);
    case '}': return status_display(csi, sink);
    default: return warn_csi("unimplemented CSI action: ", csi);
  }
}

}  // namespace halvane::vt::csi
