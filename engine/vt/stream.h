// Turns the bytes a program writes into handler actions. Generic over the
// handler: `void vt(const Action&)` receives every action. A handler that
// also has `void print_run(std::span<const uint32_t>)` gets the printable
// text of next_bytes as runs of codepoints instead, each the same as one
// `print` action per codepoint, in order; one that also has
// `void print_ascii(std::span<const uint8_t>)` gets runs of printable ASCII
// as the bytes themselves, with no widening, the same way.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <bit>
#include <span>
#include <utility>

#include "platform/log_budget.h"
#include "vt/action.h"
#include "vt/dispatch.h"
#include "vt/parser.h"
#include "vt/sgr.h"
#include "vt/string_runs.h"
#include "vt/utf8.h"

namespace halvane::vt {

template <typename Handler>
concept TakesPrintRuns = requires(Handler& h, std::span<const uint32_t> run) { h.print_run(run); };

template <typename Handler>
concept TakesAsciiRuns =
    TakesPrintRuns<Handler> && requires(Handler& h, std::span<const uint8_t> run) { h.print_ascii(run); };

// A handler with `void set_attributes(sgr::Parser&)` gets the attributes of an
// SGR sequence together, to take in order, in place of one `set_attribute`
// action each: it can apply them to the style at once.
template <typename Handler>
concept TakesAttributeLists = requires(Handler& h, sgr::Parser& attributes) { h.set_attributes(attributes); };

// A handler with `cursor_pos(row, col)`, `cursor_move(final, count)` and
// `carriage_return()` gets the cursor positions and moves of CSI H, f, A, B,
// C and D and the carriage returns as direct calls, each the same as the
// action it stands for: no action to build and switch on.
template <typename Handler>
concept TakesCursorCalls = requires(Handler& h, uint16_t n, uint8_t final) {
  h.cursor_pos(n, n);
  h.cursor_move(final, n);
  h.carriage_return();
};

// A handler with `void apc_put_run(std::span<const uint8_t>)` gets the data
// of an APC string as runs, each the same as one `apc_put` action per byte;
// one with `void dcs_put_run(std::span<const uint8_t>)` the same for
// `dcs_put`.
template <typename Handler>
concept TakesApcRuns = requires(Handler& h, std::span<const uint8_t> run) { h.apc_put_run(run); };

template <typename Handler>
concept TakesDcsRuns = requires(Handler& h, std::span<const uint8_t> run) { h.dcs_put_run(run); };

// --- Raw DCS strings (tmux control mode) ---------------------------------
// A handler may read the body of a DCS string it hooked itself: tmux control
// mode writes raw ESC and UTF-8 (whose 0x9C the DCS states take for ST).
// While `dcs_raw_active()` is true after a hook, the stream hands the bytes to
// `dcs_raw`, which says how many it used and whether they ended the string;
// bytes it left go on through the DCS states.
struct RawDcs {
  size_t used = 0;
  bool string_ended = false;
};

template <typename Handler>
concept ReadsRawDcs = requires(Handler& h, std::span<const uint8_t> bytes) {
  { h.dcs_raw_active() } -> std::same_as<bool>;
  { h.dcs_raw(bytes) } -> std::same_as<RawDcs>;
};
// ---------------------------------------------------------------------------

template <typename Handler>
class Stream {
 public:
  static constexpr size_t kChunk = 4096;

  explicit Stream(Handler h = Handler()) : handler(std::move(h)) {}
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  void next(uint8_t b) {
    const log::BudgetScope budget(log_budget_);
    if (utf8.state != kUtf8Accept) return utf8_step(b);
    if (parser.state != State::ground) {
      if (raw_dcs_active() && raw_dcs(&b, 1) == 1) return;
      return next_non_utf8(b);
    }
    if (b == 0x1B) return enter_escape();
    if (b < 0x80) return handle_codepoint(b);
    utf8_step(b);
  }

  void next_bytes(std::span<const uint8_t> bytes) {
    const log::BudgetScope budget(log_budget_);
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

  bool raw_dcs_active() {
    if constexpr (ReadsRawDcs<Handler>) {
      return parser.state == State::dcs_passthrough && handler.dcs_raw_active();
    } else {
      return false;
    }
  }

  // Returns the bytes used; when they ended the string, the parser is back in ground.
  size_t raw_dcs(const uint8_t* p, size_t n) {
    if constexpr (ReadsRawDcs<Handler>) {
      const RawDcs r = handler.dcs_raw(std::span<const uint8_t>(p, n));
      if (r.string_ended) {
        parser.clear();
        parser.state = State::ground;
      }
      return r.used;
    } else {
      return n;
    }
  }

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
    if (cp == '\r') return carriage_return();
    if (cp < 0x20) {
      if (const Action* action = c0_action(static_cast<uint8_t>(cp))) return handler.vt(*action);
      return dispatch_execute(static_cast<uint8_t>(cp), sink_);
    }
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
    Action a = kBlankAction;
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

  void print_text(const uint32_t* cps, size_t count) {
    if (count == 0) return;
    if constexpr (TakesPrintRuns<Handler>) {
      handler.print_run(std::span<const uint32_t>(cps, count));
    } else {
      for (size_t k = 0; k < count; ++k) print(cps[k]);
    }
  }

  void next_chunk(const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i < n && utf8.state != kUtf8Accept) utf8_step(p[i++]);
    while (i < n) {
      if (parser.state != State::ground) {
        if (raw_dcs_active()) {
          i += raw_dcs(p + i, n - i);
          continue;
        }
        if (parser.state == State::csi_entry || parser.state == State::csi_param) {
          i += csi_run(p + i, n - i);
          continue;
        }
        if (const size_t used = string_run(p + i, n - i); used != 0) {
          i += used;
          continue;
        }
        next_non_utf8(p[i++]);
        continue;
      }
      const uint8_t b = p[i];
      if (!is_text_byte(b)) {
        if (b == 0x1B && i + 1 < n && p[i + 1] == '[') {
          if constexpr (TakesCursorCalls<Handler>) {
            // Positions and moves with their numbers in registers, for a
            // handler that takes them as calls (others gain nothing here).
            if (const ShortCsi csi = short_csi(p + i + 2, n - i - 2); csi.used != 0) {
              i += 2 + csi.used;
              dispatch_short_csi(csi);
              continue;
            }
          }
          // A plain CSI needs nothing of the parser's fields; the states do.
          if (const PlainCsi plain = plain_csi(p + i + 2, n - i - 2); plain.used != 0) {
            i += 2 + plain.used;
            if constexpr (TakesAsciiRuns<Handler>) {
              if (plain.text != 0) {
                // The text after it, as the way round the loop would find
                // it, without a load of those bytes before the next step.
                handler.print_ascii(std::span<const uint8_t>(p + i, plain.text));
                i = line_end(p, i + plain.text, n);
              }
            }
            continue;
          }
          parser.clear();
          parser.state = State::csi_entry;
          i += 2;
          continue;
        }
        handle_codepoint(b);
        ++i;
        continue;
      }
      if constexpr (TakesAsciiRuns<Handler>) {
        if (b < 0x80) {
          // Most runs between sequences are short: a word test before the vector scan.
          size_t k = i + 8 <= n ? printable_ascii_prefix8(p + i) : 8;
          // A few letters before a UTF-8 sequence go into its run.
          if (k == 8 || p[i + k] < 0x80) {
            if (k == 8) k = printable_ascii_run(p + i, n - i);
            handler.print_ascii(std::span<const uint8_t>(p + i, k));
            i = line_end(p, i + k, n);
            if (i == n || p[i] < 0x80) continue;
          }
        }
      }
      // Short ASCII runs between sequences cost less without the vector call
      // (a handler of ASCII runs got them above).
      if (!TakesAsciiRuns<Handler> && i + 8 <= n) {
        const size_t k = printable_ascii_prefix8(p + i);
        if (k < 8 && p[i + k] < 0x80) {
          for (size_t j = 0; j < k; ++j) codepoints_[j] = p[i + j];
          print_text(codepoints_, k);
          i += k;
          continue;
        }
      }
      size_t count = 0, ends = 0;
      i += decode_lines(p + i, n - i, codepoints_, &count, line_ends_, &ends);
      uint32_t from = 0;
      for (size_t k = 0; k < ends; ++k) {
        print_text(codepoints_ + from, line_ends_[k].at - from);
        from = line_ends_[k].at + (line_ends_[k].crlf ? 2 : 1);
        if (line_ends_[k].crlf) carriage_return();
        handler.vt(c0::kLinefeed);
      }
      print_text(codepoints_ + from, count - from);
      if (i < n && p[i] >= 0x80) {
        // An incomplete sequence at the end of the chunk: the decoder keeps it.
        while (i < n) utf8_step(p[i++]);
      } else {
        i = line_end(p, i, n);
      }
    }
  }

  // The data of a control string up to the next byte the table must see,
  // handed on as the table would hand it on byte by byte; 0 when the parser
  // is in no string state or that byte comes first.
  size_t string_run(const uint8_t* p, size_t n) {
    switch (parser.state) {
      case State::osc_string: {
        const size_t k = string_runs::osc(p, n);
        if (k != 0) parser.osc_parser.next_run(p, k);
        return k;
      }
      case State::sos_pm_apc_string:
        return hand_on<TakesApcRuns<Handler>>(p, string_runs::apc(p, n), [](auto& h, auto run) { h.apc_put_run(run); });
      case State::dcs_passthrough:
        return hand_on<TakesDcsRuns<Handler>>(p, string_runs::dcs(p, n), [](auto& h, auto run) { h.dcs_put_run(run); });
      case State::dcs_ignore:
        return string_runs::apc(p, n);  // the same bytes stay in the state, unseen
      default:
        return 0;
    }
  }

  // k bytes of string data to a handler that takes them as a run, else one
  // table step each.
  template <bool kTakesRuns, class Put>
  size_t hand_on(const uint8_t* p, size_t k, Put put) {
    if constexpr (kTakesRuns) {
      if (k != 0) put(handler, std::span<const uint8_t>(p, k));
    } else {
      for (size_t j = 0; j < k; ++j) next_non_utf8(p[j]);
    }
    return k;
  }

  // Past a line end or a carriage return right after text, the most
  // frequent controls, without the way round the loop; returns where the
  // bytes go on.
  size_t line_end(const uint8_t* p, size_t i, size_t n) {
    if (i >= n) return i;
    if (p[i] == '\n') {
      handler.vt(c0::kLinefeed);
      return i + 1;
    }
    if (p[i] != '\r') return i;
    carriage_return();
    if (i + 1 < n && p[i + 1] == '\n') {
      handler.vt(c0::kLinefeed);
      return i + 2;
    }
    return i + 1;
  }

  // Parameter bytes and the final of a CSI in the entry or parameter state,
  // as next_non_utf8 would take them one by one (the number being built stays
  // in a register); stops at the first other byte, which goes through
  // next_non_utf8. Returns the bytes used (>= 1).
  size_t csi_run(const uint8_t* p, size_t n) {
    uint32_t value = parser.current_param;
    bool digits = parser.param_has_digits;
    bool in_param = parser.state == State::csi_param;
    const auto write_back = [&] {
      parser.current_param = value;
      parser.param_has_digits = digits;
      if (in_param) parser.state = State::csi_param;
    };
    size_t i = 0;
    for (; i < n; ++i) {
      const uint8_t b = p[i];
      const uint32_t digit = static_cast<uint32_t>(b) - '0';
      if (digit <= 9) {
        value = value * 10 + digit;
        if (value > kParamOverflow) value = kParamOverflow;
        digits = true;
        in_param = true;
        continue;
      }
      if (b == ';' || (b == ':' && in_param)) {
        write_back();
        parser.param(b);
        value = parser.current_param;  // unchanged when the parameters are full
        digits = parser.param_has_digits;
        in_param = true;
        continue;
      }
      if (b >= 0x40 && b <= 0x7E) {
        write_back();
        parser.state = State::ground;
        CsiRecord csi;
        if (parser.csi_record(b, csi)) dispatch_csi_common(csi);
        return i + 1;
      }
      break;
    }
    write_back();
    if (i == 0) next_non_utf8(p[i++]);
    return i;
  }

  // A whole plain CSI after its ESC [ dispatched, and what was read of it
  // returned; used 0 when it is anything else, for the states to take.
  PlainCsi plain_csi(const uint8_t* p, size_t n) {
    uint16_t* params = parser.params.data();
    const PlainCsi plain = kPlainCsiAvx512 ? plain_csi_avx512(p, n, params) : plain_csi_scalar(p, n, params);
    if (plain.used == 0) return plain;
    parser.param_count = static_cast<uint8_t>(plain.count);
    CsiRecord csi;
    csi.params = std::span<const uint16_t>(params, plain.count);
    csi.final = p[plain.used - 1];
    dispatch_csi_common(csi);
    return plain;
  }

  // Cursor positions and moves straight from their numbers; the rest
  // through the record, as from the other readers.
  void dispatch_short_csi(const ShortCsi& csi) {
    if (cursor_csi(csi.final, csi.count, csi.first, csi.second)) return;
    uint16_t* params = parser.params.data();
    params[0] = csi.first;
    params[1] = csi.second;
    parser.param_count = csi.count;
    CsiRecord record;
    record.params = std::span<const uint16_t>(params, csi.count);
    record.final = csi.final;
    dispatch_csi_common(record);
  }

  // CSI H and f with at most two numbers, A to D with at most one, as calls
  // or actions (a missing number is 1); false for any other.
  bool cursor_csi(uint8_t final, size_t count, uint16_t first, uint16_t second) {
    switch (final) {
      case 'H':
      case 'f':
        if (count > 2) return false;
        cursor_pos(count >= 1 ? first : 1, count >= 2 ? second : 1);
        return true;
      case 'A':
      case 'B':
      case 'C':
      case 'D':
        if (count > 1) return false;
        cursor_move(final, count == 1 ? first : 1);
        return true;
      default:
        return false;
    }
  }

  void cursor_pos(uint16_t row, uint16_t col) {
    if constexpr (TakesCursorCalls<Handler>) {
      handler.cursor_pos(row, col);
    } else {
      cursor_pos_.a = row;
      cursor_pos_.b = col;
      handler.vt(cursor_pos_);
    }
  }

  void carriage_return() {
    if constexpr (TakesCursorCalls<Handler>) {
      handler.carriage_return();
    } else {
      handler.vt(c0::kCarriageReturn);
    }
  }

  // `final` is one of A, B, C and D.
  void cursor_move(uint8_t final, uint16_t count) {
    if constexpr (TakesCursorCalls<Handler>) {
      handler.cursor_move(final, count);
    } else {
      constexpr ActionTag kTags[] = {ActionTag::cursor_up, ActionTag::cursor_down, ActionTag::cursor_right,
                                     ActionTag::cursor_left};
      cursor_move_.tag = kTags[final - 'A'];
      cursor_move_.value = count;
      handler.vt(cursor_move_);
    }
  }

  // The most frequent sequences, built in place for the handler; the rest,
  // and every form of these that is refused or logged, through the dispatch.
  // Inline in the loop even where the compiler would not: a call of its own
  // for every SGR list cost more than the code it adds.
  [[gnu::always_inline]] void dispatch_csi_common(const CsiRecord& csi) {
    if (csi.intermediates.empty()) {
      const size_t count = csi.params.size();
      switch (csi.final) {
        case 'H':
        case 'f':
        case 'A':
        case 'B':
        case 'C':
        case 'D':
          if (cursor_csi(csi.final, count, count >= 1 ? csi.params[0] : 0, count >= 2 ? csi.params[1] : 0)) return;
          break;
        case 'm': {
          sgr::Parser attributes(csi.params, csi.params_sep);
          if constexpr (TakesAttributeLists<Handler>) {
            handler.set_attributes(attributes);
          } else {
            terminal::sgr::Attribute& attribute = set_attribute_.attribute;
            while (attributes.next_common(attribute) || attributes.next(attribute)) handler.vt(set_attribute_);
          }
          return;
        }
        default:
          break;
      }
    }
    dispatch_csi(csi, sink_);
  }

  Sink sink_{*this};
  // Reused so the frequent actions cost no set-up: each changes only the
  // fields its tag uses.
  Action print_;  // tag print
  Action cursor_pos_ = c0::tag_action(ActionTag::cursor_pos);
  Action cursor_move_ = c0::tag_action(ActionTag::cursor_up);
  Action set_attribute_ = c0::tag_action(ActionTag::set_attribute);
  uint32_t codepoints_[kChunk];
  LineEnd line_ends_[kMaxLineEnds];
  // What the program's output makes the engine log while this stream runs,
  // the handler's and the terminal's lines included, is bounded here (last:
  // the fields above are the hot ones).
  log::Budget log_budget_;
};

}  // namespace halvane::vt
