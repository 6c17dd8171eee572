// Turns the bytes a program writes into handler actions. Generic over the
// handler: `void vt(const Action&)` receives every action.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "vt/action.h"
#include "vt/dispatch.h"
#include "vt/parser.h"
#include "vt/utf8.h"

namespace halvane::vt {

template <typename Handler>
class Stream {
 public:
  static constexpr size_t kChunk = 4096;

  explicit Stream(Handler h = Handler()) : handler(std::move(h)) {}
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  void next(uint8_t b) {
    if (utf8.state != kUtf8Accept) return utf8_step(b);
    if (parser.state != State::ground) return next_non_utf8(b);
    if (b == 0x1B) return enter_escape();
    if (b < 0x80) return handle_codepoint(b);
    utf8_step(b);
  }

  void next_bytes(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
      const size_t n = bytes.size() < kChunk ? bytes.size() : kChunk;
      next_chunk(bytes.data(), n);
      bytes = bytes.subspan(n);
    }
  }

  void next_non_utf8(uint8_t b) {
    if (parser.state == State::escape && b == '[') {
      parser.state = State::csi_entry;
      return;
    }
    if (parser.state == State::csi_entry && ((b >= '0' && b <= '9') || b == ';')) {
      parser.state = State::csi_param;
      return parser.param(b);
    }
    if ((parser.state == State::csi_param || parser.state == State::csi_entry) && b >= 0x40 && b <= 0x7E) {
      // The table's csi_dispatch, without the table.
      parser.state = State::ground;
      ParserAction action;
      if (parser.csi_dispatch(b, action)) dispatch_csi(action.csi, sink_);
      return;
    }
    if (parser.state == State::csi_param) {
      if ((b >= '0' && b <= '9') || b == ';' || b == ':') return parser.param(b);
      if (b == 0x7F) return;
      if (b == 0x18 || b == 0x1A) {
        parser.state = State::ground;
        return;
      }
      if ((b >= 0x10 && b <= 0x17) || b == 0x19 || (b >= 0x1C && b <= 0x1F)) return;
      if (b <= 0x0F) return dispatch_execute(b, sink_);
    }
    const ParserStep step = parser.next(b);
    for (int i = 0; i < 3; ++i)
      if (step.present[i]) dispatch(step.actions[i]);
  }

  Handler handler;
  Parser parser;
  Utf8Decoder utf8;

 private:
  struct Sink final : ActionSink {
    explicit Sink(Stream& s) : stream(s) {}
    void emit(const Action& action) override { stream.handler.vt(action); }
    Stream& stream;
  };

  void enter_escape() {
    parser.clear();
    parser.state = State::escape;
  }

  void print(uint32_t cp) {
    print_.value = cp;
    handler.vt(print_);
  }

  // Ground-state text. Control codes that mean nothing, DEL and C1 codepoints
  // are never printed: they would land in cells as invisible garbage.
  void handle_codepoint(uint32_t cp) {
    if (cp >= 0x20 && cp != 0x7F && !(cp >= 0x80 && cp <= 0x9F)) return print(cp);
    if (cp == 0x1B) return enter_escape();
    if (cp < 0x20) return dispatch_execute(static_cast<uint8_t>(cp), sink_);
  }

  void utf8_step(uint8_t b) {
    const uint8_t before = utf8.state;
    const uint8_t c = kUtf8Class[b];
    utf8.codepoint = before == kUtf8Accept ? (0xFFu >> c) & b : (utf8.codepoint << 6) | (b & 0x3Fu);
    utf8.state = kUtf8Transition[utf8.state + c];
    if (utf8.state == kUtf8Accept) {
      const uint32_t cp = utf8.codepoint;
      utf8.codepoint = 0;
      return handle_codepoint(cp);
    }
    if (utf8.state == kUtf8Reject) {
      utf8 = {};
      handle_codepoint(kReplacement);
      if (before != kUtf8Accept) next(b);
    }
  }

  void dispatch(const ParserAction& action) {
    using Tag = ParserAction::Tag;
    Action a;
    switch (action.tag) {
      case Tag::print:
        return print(action.value);
      case Tag::execute:
        return dispatch_execute(static_cast<uint8_t>(action.value), sink_);
      case Tag::csi_dispatch:
        return dispatch_csi(action.csi, sink_);
      case Tag::esc_dispatch:
        return dispatch_esc(action.esc(), sink_);
      case Tag::osc_dispatch:
        a.tag = ActionTag::osc_dispatch;
        a.osc = action.osc;
        break;
      case Tag::dcs_hook:
        a.tag = ActionTag::dcs_hook;
        a.dcs = action.dcs();
        break;
      case Tag::dcs_put:
        a.tag = ActionTag::dcs_put;
        a.value = action.value;
        break;
      case Tag::dcs_unhook:
        a.tag = ActionTag::dcs_unhook;
        break;
      case Tag::apc_start:
        a.tag = ActionTag::apc_start;
        break;
      case Tag::apc_put:
        a.tag = ActionTag::apc_put;
        a.value = action.value;
        break;
      case Tag::apc_end:
        a.tag = ActionTag::apc_end;
        break;
    }
    handler.vt(a);
  }

  void next_chunk(const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i < n && utf8.state != kUtf8Accept) utf8_step(p[i++]);
    while (i < n) {
      if (parser.state != State::ground) {
        next_non_utf8(p[i++]);
        continue;
      }
      if (p[i] == 0x1B) {
        enter_escape();
        ++i;
        continue;
      }
      size_t count = 0;
      const size_t used = halvane_simd_decode_utf8_until_control_seq(p + i, n - i, codepoints_, &count);
      for (size_t k = 0; k < count; ++k) handle_codepoint(codepoints_[k]);
      i += used;
      if (i < n && p[i] != 0x1B) {
        // An incomplete sequence at the end of the chunk: the decoder keeps it.
        while (i < n) utf8_step(p[i++]);
      }
    }
  }

  Sink sink_{*this};
  Action print_;  // tag print; reused so text costs no action set-up
  uint32_t codepoints_[kChunk];
};

}  // namespace halvane::vt
