/*
 * Turns a stream of terminal bytes into filtered, numbered events in a ring, and can copy the raw
 * bytes to a file as well. feed writes the byte, drives the parser and offers each resulting
 * action to handle_manually, which builds an event, tests it against the filter and stores it.
 * Only a stored event's action goes on to dispatch, where the sink drops all actions and just the
 * warnings remain. next_seq counts actions that left no event too, so gaps in the numbers show
 * what was skipped. Recording to a file runs independently of the events, between start_recording
 * and stop_recording.
 */
#include "vt/inspector/event_recorder.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/log.h"
#include "terminal/terminal.h"
#include "vt/dispatch.h"
#include "vt/format.h"
#include "vt/osc_command.h"
#include "vt/osc_dispatch.h"

namespace halvane::vt::inspector {
namespace {

using Tag = ParserAction::Tag;

// Actions dispatched only for the stream's own warnings.
struct DropSink final : ActionSink {
  // Discards the action, so dispatching here cannot change a terminal.
  void emit(const Action&) override {}
};

VTEvent::Kind kind_of(Tag tag) {
  switch (tag) {
    case Tag::print: return VTEvent::Kind::print;
    case Tag::execute: return VTEvent::Kind::execute;
    case Tag::csi_dispatch: return VTEvent::Kind::csi;
    case Tag::esc_dispatch: return VTEvent::Kind::esc;
    case Tag::osc_dispatch: return VTEvent::Kind::osc;
    case Tag::dcs_hook:
    case Tag::dcs_put:
    case Tag::dcs_unhook: return VTEvent::Kind::dcs;
    // Takes the three APC tags; a new tag would also be counted as APC unless it gets a case.
    default: return VTEvent::Kind::apc;
  }
}

void execute_text(std::string& out, uint8_t byte) {
  static constexpr const char* kNames[] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                           "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI"};
  // The table covers bytes 0 to 15; the test keeps the index inside it. 0x0A gives `LF (0xA)` and
  // 0x1A gives `? (0x1A)`.
  out += byte < 16 ? kNames[byte] : "?";
  char hex[16];
  std::snprintf(hex, sizeof hex, " (0x%X)", byte);
  out += hex;
}

// `CSI ? 25 h` becomes `? 25 h`: each intermediate brings a space after it, and one more space
// precedes the final byte if anything came before. A sequence with only a final byte is just that
// letter. Parameters are joined by `;` whatever separator was sent.
void csi_text(std::string& out, const CsiRecord& csi) {
  for (const uint8_t b : csi.intermediates) {
    out += static_cast<char>(b);
    out += ' ';
  }
  for (size_t i = 0; i < csi.params.size(); ++i) {
    if (i > 0) out += ';';
    out += std::to_string(csi.params[i]);
  }
  if (!csi.params.empty() || !csi.intermediates.empty()) out += ' ';
  out += static_cast<char>(csi.final);
}

// Tries the command types in turn and returns at the first match. A type not listed adds no
// metadata. Values are copied into strings, so the event does not depend on the command's
// lifetime.
void osc_metadata(const osc::Command& command, std::vector<std::pair<std::string, std::string>>& meta) {
  const auto add = [&meta](const char* key, std::string_view value) { meta.emplace_back(key, std::string(value)); };
  const auto terminator = [](osc::Terminator t) { return t == osc::Terminator::st ? "st" : "bel"; };
  if (const auto* c = command.get<osc::ChangeWindowTitle>()) return add("data", c->text);
  if (const auto* c = command.get<osc::ChangeWindowIcon>()) return add("data", c->text);
  if (const auto* c = command.get<osc::ConemuShowMessageBox>()) return add("data", c->text);
  if (const auto* c = command.get<osc::ConemuGuimacro>()) return add("data", c->text);
  if (const auto* c = command.get<osc::ConemuRunProcess>()) return add("data", c->text);
  if (const auto* c = command.get<osc::ConemuOutputEnvironmentVariable>()) return add("data", c->text);
  if (const auto* c = command.get<osc::ConemuComment>()) return add("data", c->text);
  if (const auto* c = command.get<osc::ReportPwd>()) return add("value", c->value);
  if (const auto* c = command.get<osc::MouseShape>()) return add("value", c->value);
  if (const auto* c = command.get<osc::ClipboardContents>()) {
    add("kind", std::to_string(c->kind));
    return add("data", c->data);
  }
  if (const auto* c = command.get<osc::HyperlinkStart>()) {
    // An absent id is spelled out, which keeps it apart from an id that is present but empty.
    add("id", c->id ? *c->id : std::string_view("(unset)"));
    return add("uri", c->uri);
  }
  if (const auto* c = command.get<osc::ShowDesktopNotification>()) {
    add("title", c->title);
    return add("body", c->body);
  }
  if (const auto* c = command.get<osc::ColorOperation>()) {
    // Indexed by the numeric value of the operation, so the order and number of names must follow
    // that enum exactly.
    static constexpr const char* kOps[] = {"osc_4",   "osc_5",   "osc_10",  "osc_11",  "osc_12",  "osc_13",
                                           "osc_14",  "osc_15",  "osc_16",  "osc_17",  "osc_18",  "osc_19",
                                           "osc_104", "osc_105", "osc_110", "osc_111", "osc_112", "osc_113",
                                           "osc_114", "osc_115", "osc_116", "osc_117", "osc_118", "osc_119"};
    add("op", kOps[static_cast<size_t>(c->op)]);
    // A fixed word stands for the list; the individual requests are not recorded.
    add("requests", "RequestList");
    return add("terminator", terminator(c->terminator));
  }
  if (const auto* c = command.get<osc::KittyColorProtocol>()) {
    add("list", "RequestList");
    return add("terminator", terminator(c->terminator));
  }
  if (const auto* c = command.get<osc::ConemuSleep>()) return add("duration_ms", std::to_string(c->duration_ms));
}

bool contains_folded(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  const auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(), [](char a, char b) {
    // tolower takes only values of unsigned char or EOF, so a negative char must be converted
    // first. Folding works byte by byte.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  return it != haystack.end();
}

}  // namespace

void TextFilter::set(std::string_view text) {
  // Replaces the former filter entirely; an empty text leaves no terms, and pass then accepts
  // everything. `foo, -bar` gives the terms `foo` and `-bar` with one include counted.
  terms_.clear();
  includes_ = 0;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    std::string_view term = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    while (!term.empty() && (term.front() == ' ' || term.front() == '\t')) term.remove_prefix(1);
    while (!term.empty() && (term.back() == ' ' || term.back() == '\t')) term.remove_suffix(1);
    // Skips the empty terms that doubled commas or blanks leave, so the calls to front here and in
    // pass always have a character.
    if (term.empty()) continue;
    if (term.front() != '-') ++includes_;
    terms_.emplace_back(term);
  }
}

bool TextFilter::pass(std::string_view text) const {
  if (terms_.empty()) return true;
  // The first term that matches decides, so order matters. With `foo,-bar` the text `foo bar`
  // passes, with `-bar,foo` it does not. A lone `-` has an empty needle and rejects any text that
  // gets as far as that term.
  for (const std::string& term : terms_) {
    if (term.front() == '-') {
      if (contains_folded(text, std::string_view(term).substr(1))) return false;
    } else if (contains_folded(text, term)) {
      return true;
    }
  }
  // With nothing matched, a filter made only of exclusions accepts the text, while one with an
  // include rejects it.
  return includes_ == 0;
}

void VTHandler::feed(uint8_t byte) {
  // Every byte is offered to the file before the parser's state is looked at, so plain text is
  // recorded although it makes no event. After one failed write no more are tried, and
  // stop_recording reports the loss.
  if (file_ && !write_failed_ && std::fputc(byte, file_) == EOF) write_failed_ = true;
  // Ground-state text and controls never reach the stream's parser, so they
  // make no event; only ESC leaves the ground state.
  if (parser_.state == State::ground) {
    // ESC is not passed to the parser's next; its state is moved by hand, and next sees the bytes
    // that follow.
    if (byte == 0x1B) {
      parser_.clear();
      parser_.state = State::escape;
    }
    return;
  }
  const ParserStep step = parser_.next(byte);
  // One byte can yield up to three actions, in slots that may be empty; they are handled in slot
  // order.
  for (int i = 0; i < 3; ++i) {
    if (!step.present[i]) continue;
    const ParserAction& action = step.actions[i];
    switch (handle_manually(action)) {
      case Answer::handled: break;
      // not_handled means the event was stored. Filtered, paused or excluded actions answer
      // handled and so cause no warnings from dispatch either.
      case Answer::not_handled: dispatch(action); break;
      case Answer::failed: {
        // A long action is cut to fit the buffer, so the result of format_action is ignored.
        FixedSink<512> form;
        format_action(form, action);
        log::warn("stream", "error handling action manually err=error.OutOfMemory action=%s", form.c_str());
        break;
      }
    }
  }
}

void VTHandler::dispatch(const ParserAction& action) {
  DropSink sink;
  switch (action.tag) {
    case Tag::execute: return dispatch_execute(static_cast<uint8_t>(action.value), sink);
    case Tag::csi_dispatch: return dispatch_csi(action.csi, sink);
    case Tag::esc_dispatch: return dispatch_esc(action.esc(), sink);
    case Tag::osc_dispatch:
      // Only the routing itself is wanted here, so its result is dropped; an action without a
      // command is passed over.
      if (action.osc) (void)route_osc_command(*action.osc);
      return;
    default: return;
  }
}

VTHandler::Answer VTHandler::handle_manually(const ParserAction& action) {
  // While detached, nothing is counted, stored or dispatched. Past this point each path raises
  // next_seq exactly once.
  if (!attached) return Answer::handled;
  // One bit per tag in a 16-bit mask, so tag values must stay below 16 or their bit is lost in the
  // cast.
  const uint16_t bit = static_cast<uint16_t>(1u << static_cast<unsigned>(action.tag));
  // The put actions carry a single byte each and would flood the ring, so they are counted but
  // never stored.
  if (paused || action.tag == Tag::dcs_put || action.tag == Tag::apc_put || (excluded_actions & bit)) {
    ++next_seq;
    return Answer::handled;
  }
  VTEvent event;
  if (!build(action, event)) {
    ++next_seq;
    return Answer::failed;
  }
  if (!passes(event)) {
    ++next_seq;
    return Answer::handled;
  }
  if (!store(std::move(event))) {
    ++next_seq;
    return Answer::failed;
  }
  ++next_seq;
  return Answer::not_handled;
}

// Catches bad_alloc and returns false, so a lack of memory costs one event and does not unwind
// through feed. It reads next_seq but leaves raising it to the caller.
bool VTHandler::build(const ParserAction& action, VTEvent& event) const {
  try {
    event.seq = next_seq;
    event.event_kind = kind_of(action.tag);
    std::string& text = event.event_text;
    switch (action.tag) {
      case Tag::print: {
        StringSink sink;
        format_codepoint(sink, action.value);
        text = sink.str();
        break;
      }
      case Tag::execute: execute_text(text, static_cast<uint8_t>(action.value)); break;
      case Tag::csi_dispatch: csi_text(text, action.csi); break;
      case Tag::esc_dispatch:
        for (const uint8_t b : action.csi.intermediates) {
          text += static_cast<char>(b);
          text += ' ';
        }
        text += static_cast<char>(action.csi.final);
        break;
      case Tag::osc_dispatch:
        // An action without a command is recorded as `invalid`. The space after the name is part
        // of the text in both cases.
        text = action.osc ? osc::tag_name(action.osc->tag()) : "invalid";
        text += ' ';
        if (action.osc) osc_metadata(*action.osc, event.event_metadata);
        break;
      // DCS and APC actions have no short form, so they get the full text of format_action.
      default: {
        StringSink sink;
        format_action(sink, action);
        text = sink.str();
        break;
      }
    }
    // Reads the terminal as it is now. For the values to be the state before the sequence, the
    // bytes must be fed here before the terminal applies them.
    if (source_terminal) {
      const auto& cur = source_terminal->screen().cursor;
      event.cursor_before = {cur.x, cur.y, cur.pending_wrap, cur.protected_, cur.visual_style, cur.style_id};
      event.scroll_region_before = source_terminal->scrolling_region;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// One accepted text, key or value is enough. An exclusion therefore hides an event only if none of
// them passes: with `-bar`, an event whose value is `bar` still shows if its text lacks that word.
bool VTHandler::passes(const VTEvent& event) const {
  if (text_filter.pass(event.event_text)) return true;
  for (const auto& [key, value] : event.event_metadata) {
    if (key.size() >= 256) continue;  // the key must fit the match buffer with its 0 byte
    if (text_filter.pass(key) || text_filter.pass(value)) return true;
  }
  return false;
}

bool VTHandler::store(VTEvent&& event) {
  if (!event_ring) return false;
  EventRing& ring = *event_ring;
  // A full ring doubles its capacity up to kMaxEvents; from then on each new event pushes out the
  // oldest one.
  if (ring.len() == ring.capacity()) {
    if (ring.capacity() < kMaxEvents) {
      if (!ring.resize(std::min(ring.capacity() * 2, kMaxEvents))) return false;
    } else {
      ring.delete_oldest(1);
    }
  }
  // Doubling a capacity of 0 leaves 0, so there may still be no room. The append below does not
  // check for itself, hence this test.
  if (ring.len() == ring.capacity()) return false;
  try {
    ring.append_assume_capacity(event);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool VTHandler::start_recording(const std::string& path) {
  // Finishes a running recording first. If that fails no new one starts, but the old file is
  // closed by then, so a second call can go ahead.
  if (!stop_recording()) return false;
  const std::string partial = path + ".partial";
  file_ = std::fopen(partial.c_str(), "wb");
  if (!file_) {
    log::warn("stream", "cannot record to %s: %s", path.c_str(), std::strerror(errno));
    return false;
  }
  path_ = path;
  // Clears the failure left by an earlier recording; otherwise feed would write nothing to the new
  // file.
  write_failed_ = false;
  return true;
}

// The file appears under its name only when every byte reached the disk.
bool VTHandler::stop_recording() {
  // Nothing open counts as success, which lets start_recording call this unconditionally.
  if (!file_) return true;
  const std::string partial = path_ + ".partial";
  // fflush must come before fsync, which sees only what has left the stdio buffer. A failure at
  // any step skips the rest.
  bool ok = !write_failed_ && std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
  // fclose stands first in the expression so that it runs even when ok is already false; the other
  // order would leak the file.
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  // Renames only after a successful close. On failure the partial file is removed, and a file
  // already present under the final name stays as it was.
  if (ok && std::rename(partial.c_str(), path_.c_str()) != 0) ok = false;
  if (!ok) {
    log::warn("stream", "recording to %s failed: %s", path_.c_str(), std::strerror(errno));
    std::remove(partial.c_str());
  }
  return ok;
}

}  // namespace halvane::vt::inspector
