/*
 * Runs the escape-sequence state machine from a table indexed by byte and state, worked out at
 * compile time. Each byte yields up to three actions in a fixed order: leaving the old state, the
 * transition itself, entering the new one. Intermediates and parameters gather in the parser
 * across bytes until a final byte hands them out as spans into those arrays, while OSC text goes
 * to osc_parser, whose finished command comes out when the string state is left. Entering a new
 * sequence clears what the last one gathered.
 */
#include "vt/parser.h"

#include "platform/log.h"
#include "vt/format.h"

namespace halvane::vt {
namespace {

constexpr Transition cell(State s, TableAction a) {
  return {static_cast<uint8_t>(s), static_cast<uint8_t>(a)};
}

// Leaves out 0x18, 0x1A and 0x1B: they cancel or begin a sequence, and c0() would otherwise
// overwrite the transitions already set for them.
constexpr bool is_c0(int b) { return (b <= 0x17) || b == 0x19 || (b >= 0x1C && b <= 0x1F); }

// Later writes replace earlier ones, so the order counts: the default, then the anywhere
// transitions, then each state's own ranges. Within a state a wide range comes before the single
// bytes cut out of it.
constexpr TransitionTable build_table() {
  TransitionTable t{};
  using S = State;
  using A = TableAction;
  auto set = [&t](int from, int to, S state, S next, A action) {
    for (int b = from; b <= to; ++b) t[b][static_cast<int>(state)] = cell(next, action);
  };
  for (int si = 0; si < kStateCount; ++si) {
    const S s = static_cast<S>(si);
    // Default: stay, no action.
    for (int b = 0; b < 256; ++b) t[b][si] = cell(s, A::none);
    // Bytes from 0x80 are text inside an OSC string, not C1 controls: U+00DC in UTF-8 is C3 9C,
    // and the anywhere rule for 0x9C would end the string in the middle of it.
    if (s == S::osc_string) continue;
    // Anywhere transitions.
    set(0x18, 0x18, s, S::ground, A::execute);
    set(0x1A, 0x1A, s, S::ground, A::execute);
    set(0x1B, 0x1B, s, S::escape, A::none);
    set(0x80, 0x8F, s, S::ground, A::execute);
    set(0x91, 0x97, s, S::ground, A::execute);
    set(0x99, 0x9A, s, S::ground, A::execute);
    set(0x90, 0x90, s, S::dcs_entry, A::none);
    set(0x9B, 0x9B, s, S::csi_entry, A::none);
    set(0x9D, 0x9D, s, S::osc_string, A::none);
    set(0x98, 0x98, s, S::sos_pm_apc_string, A::none);
    set(0x9E, 0x9F, s, S::sos_pm_apc_string, A::none);
    set(0x9C, 0x9C, s, S::ground, A::none);
  }
  auto c0 = [&](S s, S next, A action) {
    for (int b = 0; b < 0x20; ++b)
      if (is_c0(b)) t[b][static_cast<int>(s)] = cell(next, action);
  };

  c0(S::ground, S::ground, A::execute);
  set(0x20, 0x7F, S::ground, S::ground, A::print);

  // The final range 0x30-0x7E covers P, X, [, ], ^ and _ as well, so the lines that send those to
  // their own states must follow it. The backslash that completes ST stays an ordinary
  // esc_dispatch.
  c0(S::escape, S::escape, A::execute);
  set(0x20, 0x2F, S::escape, S::escape_intermediate, A::collect);
  set(0x30, 0x7E, S::escape, S::ground, A::esc_dispatch);
  set(0x50, 0x50, S::escape, S::dcs_entry, A::none);
  set(0x58, 0x58, S::escape, S::sos_pm_apc_string, A::none);
  set(0x5E, 0x5F, S::escape, S::sos_pm_apc_string, A::none);
  set(0x5B, 0x5B, S::escape, S::csi_entry, A::none);
  set(0x5D, 0x5D, S::escape, S::osc_string, A::none);
  set(0x7F, 0x7F, S::escape, S::escape, A::ignore);

  c0(S::escape_intermediate, S::escape_intermediate, A::execute);
  set(0x20, 0x2F, S::escape_intermediate, S::escape_intermediate, A::collect);
  set(0x30, 0x7E, S::escape_intermediate, S::ground, A::esc_dispatch);
  set(0x7F, 0x7F, S::escape_intermediate, S::escape_intermediate, A::ignore);

  // The bytes 0x3C-0x3F are collected only before any parameter; in csi_param they spoil the
  // sequence. A leading ':' spoils it too, though after a digit it is a separator, as in 38:2.
  c0(S::csi_entry, S::csi_entry, A::execute);
  set(0x20, 0x2F, S::csi_entry, S::csi_intermediate, A::collect);
  set(0x30, 0x39, S::csi_entry, S::csi_param, A::param);
  set(0x3B, 0x3B, S::csi_entry, S::csi_param, A::param);
  set(0x3A, 0x3A, S::csi_entry, S::csi_ignore, A::none);
  set(0x3C, 0x3F, S::csi_entry, S::csi_param, A::collect);
  set(0x40, 0x7E, S::csi_entry, S::ground, A::csi_dispatch);
  set(0x7F, 0x7F, S::csi_entry, S::csi_entry, A::ignore);

  c0(S::csi_param, S::csi_param, A::execute);
  set(0x30, 0x3B, S::csi_param, S::csi_param, A::param);
  set(0x3C, 0x3F, S::csi_param, S::csi_ignore, A::none);
  set(0x20, 0x2F, S::csi_param, S::csi_intermediate, A::collect);
  set(0x40, 0x7E, S::csi_param, S::ground, A::csi_dispatch);
  set(0x7F, 0x7F, S::csi_param, S::csi_param, A::ignore);

  c0(S::csi_intermediate, S::csi_intermediate, A::execute);
  set(0x20, 0x2F, S::csi_intermediate, S::csi_intermediate, A::collect);
  set(0x30, 0x3F, S::csi_intermediate, S::csi_ignore, A::none);
  set(0x40, 0x7E, S::csi_intermediate, S::ground, A::csi_dispatch);
  set(0x7F, 0x7F, S::csi_intermediate, S::csi_intermediate, A::ignore);

  c0(S::csi_ignore, S::csi_ignore, A::execute);
  set(0x20, 0x3F, S::csi_ignore, S::csi_ignore, A::ignore);
  set(0x7F, 0x7F, S::csi_ignore, S::csi_ignore, A::ignore);
  set(0x40, 0x7E, S::csi_ignore, S::ground, A::none);

  // Unlike in a CSI, C0 controls are ignored here and ':' never counts as a separator. The final
  // byte has no table action; next() makes the hook from it on entering dcs_passthrough.
  c0(S::dcs_entry, S::dcs_entry, A::ignore);
  set(0x20, 0x2F, S::dcs_entry, S::dcs_intermediate, A::collect);
  set(0x30, 0x39, S::dcs_entry, S::dcs_param, A::param);
  set(0x3B, 0x3B, S::dcs_entry, S::dcs_param, A::param);
  set(0x3A, 0x3A, S::dcs_entry, S::dcs_ignore, A::none);
  set(0x3C, 0x3F, S::dcs_entry, S::dcs_param, A::collect);
  set(0x40, 0x7E, S::dcs_entry, S::dcs_passthrough, A::none);
  set(0x7F, 0x7F, S::dcs_entry, S::dcs_entry, A::ignore);

  c0(S::dcs_param, S::dcs_param, A::ignore);
  set(0x30, 0x39, S::dcs_param, S::dcs_param, A::param);
  set(0x3B, 0x3B, S::dcs_param, S::dcs_param, A::param);
  set(0x3A, 0x3A, S::dcs_param, S::dcs_ignore, A::none);
  set(0x3C, 0x3F, S::dcs_param, S::dcs_ignore, A::none);
  set(0x20, 0x2F, S::dcs_param, S::dcs_intermediate, A::collect);
  set(0x40, 0x7E, S::dcs_param, S::dcs_passthrough, A::none);
  set(0x7F, 0x7F, S::dcs_param, S::dcs_param, A::ignore);

  c0(S::dcs_intermediate, S::dcs_intermediate, A::ignore);
  set(0x20, 0x2F, S::dcs_intermediate, S::dcs_intermediate, A::collect);
  set(0x30, 0x3F, S::dcs_intermediate, S::dcs_ignore, A::none);
  set(0x40, 0x7E, S::dcs_intermediate, S::dcs_passthrough, A::none);
  set(0x7F, 0x7F, S::dcs_intermediate, S::dcs_intermediate, A::ignore);

  c0(S::dcs_passthrough, S::dcs_passthrough, A::put);
  set(0x20, 0x7E, S::dcs_passthrough, S::dcs_passthrough, A::put);
  set(0x7F, 0x7F, S::dcs_passthrough, S::dcs_passthrough, A::ignore);

  // dcs_ignore: everything but the anywhere transitions stays (the default).

  c0(S::sos_pm_apc_string, S::sos_pm_apc_string, A::apc_put);
  set(0x20, 0x7F, S::sos_pm_apc_string, S::sos_pm_apc_string, A::apc_put);
  set(0x98, 0x98, S::sos_pm_apc_string, S::sos_pm_apc_string, A::none);
  set(0x9E, 0xFF, S::sos_pm_apc_string, S::sos_pm_apc_string, A::none);

  // Fills the row for all 256 bytes. BEL carries no action of its own, as next() passes it to
  // osc_parser.end() on leaving the state.
  for (int b = 0; b < 256; ++b) {
    auto& c = t[b][static_cast<int>(S::osc_string)];
    if (b == 0x07) c = cell(S::ground, A::none);
    else if (b == 0x18 || b == 0x1A) c = cell(S::ground, A::execute);
    else if (b == 0x1B) c = cell(S::escape, A::none);
    else if (b >= 0x20) c = cell(S::osc_string, A::osc_put);
    else c = cell(S::osc_string, A::ignore);
  }
  return t;
}

}  // namespace

constinit const TransitionTable kTransitions = build_table();

// A fifth intermediate is logged and dropped; the sequence goes on and can still be dispatched
// with the first four.
void Parser::collect(uint8_t byte) {
  if (intermediate_count >= kMaxIntermediates) {
    log::warn("parser", "invalid intermediates count");
    return;
  }
  intermediates[intermediate_count++] = byte;
}

// Returns whether `out` holds an action to pass on. Collect, param and osc_put only change parser
// state, so their false means nothing to report yet, not a failure.
bool Parser::transition_action(TableAction action, uint8_t byte, ParserAction& out) {
  using Tag = ParserAction::Tag;
  switch (action) {
    case TableAction::none:
    case TableAction::ignore:
      return false;
    case TableAction::print:
      out.tag = Tag::print;
      out.value = byte;
      return true;
    case TableAction::execute:
      out.tag = Tag::execute;
      out.value = byte;
      return true;
    case TableAction::collect:
      collect(byte);
      return false;
    case TableAction::param:
      param(byte);
      return false;
    case TableAction::esc_dispatch:
      out.tag = Tag::esc_dispatch;
      out.csi = {std::span(intermediates.data(), intermediate_count), {}, {}, byte};
      return true;
    case TableAction::csi_dispatch:
      return csi_dispatch(byte, out);
    case TableAction::put:
      out.tag = Tag::dcs_put;
      out.value = byte;
      return true;
    case TableAction::osc_put:
      osc_parser.next(byte);
      return false;
    case TableAction::apc_put:
      out.tag = Tag::apc_put;
      out.value = byte;
      return true;
  }
  return false;
}

namespace {

[[gnu::noinline, gnu::cold]] void warn_colon_outside_sgr(const ParserAction& action) {
  FixedSink<256> text;
  format_action(text, action);
  log::warn("parser", "CSI colon or mixed separators only allowed for 'm' command, got: %s", text.c_str());
}

}  // namespace

bool Parser::refuse_colons(const CsiRecord& csi) {
  ParserAction action;
  action.tag = ParserAction::Tag::csi_dispatch;
  action.csi = csi;
  warn_colon_outside_sgr(action);
  return false;
}

// The tag is set even when the sequence is dropped, so only the return value tells whether `out`
// counts.
bool Parser::csi_dispatch(uint8_t final, ParserAction& out) {
  out.tag = ParserAction::Tag::csi_dispatch;
  return csi_record(final, out.csi);
}

ParserStep Parser::next(uint8_t byte) {
  using Tag = ParserAction::Tag;
  ParserStep step;
  const Transition t = kTransitions[byte][static_cast<int>(state)];
  const State next_state = static_cast<State>(t.next_state & 0x0F);
  // A byte that keeps the state runs no exit or entry work. ESC ESC therefore does not clear, and
  // need not: a byte that collects or adds a parameter also moves on out of escape, csi_entry or
  // dcs_entry, so nothing has gathered there yet.
  const bool leaving = next_state != state;

  if (leaving) {
    switch (state) {
      case State::osc_string:
        // Called with whatever byte leaves the string, CAN and SUB included; a cancelled or
        // rejected string gives null, and slot 0 then stays empty.
        if (const osc::Command* command = osc_parser.end(byte)) {
          step.actions[0].tag = Tag::osc_dispatch;
          step.actions[0].osc = command;
          step.present[0] = true;
        }
        break;
      case State::dcs_passthrough:
        step.actions[0].tag = Tag::dcs_unhook;
        step.present[0] = true;
        break;
      case State::sos_pm_apc_string:
        step.actions[0].tag = Tag::apc_end;
        step.present[0] = true;
        break;
      default:
        break;
    }
  }

  step.present[1] = transition_action(static_cast<TableAction>(t.action & 0x0F), byte, step.actions[1]);

  if (leaving) {
    switch (next_state) {
      case State::escape:
      case State::csi_entry:
      case State::dcs_entry:
        // csi_entry and dcs_entry clear for themselves because 0x9B and 0x90 reach them directly,
        // without passing through escape.
        clear();
        break;
      case State::osc_string:
        osc_parser.reset();
        break;
      case State::dcs_passthrough:
        // The last number has no ';' after it, so it is still being built and must be ended before
        // the spans are made: for 1;2q the count goes from 1 to 2. The check guarantees
        // end_param() its free slot.
        if (param_count < kMaxParams) {
          if (param_has_digits) end_param();
          step.actions[2].tag = Tag::dcs_hook;
          step.actions[2].csi = {std::span(intermediates.data(), intermediate_count),
                                 std::span(params.data(), param_count), {}, byte};
          step.present[2] = true;
        }
        break;
      case State::sos_pm_apc_string:
        step.actions[2].tag = Tag::apc_start;
        step.present[2] = true;
        break;
      default:
        break;
    }
  }
  state = next_state;
  return step;
}

}  // namespace halvane::vt
