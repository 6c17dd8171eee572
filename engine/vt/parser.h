// DEC VT500-style escape-sequence state machine, fed one byte at a time.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "vt/osc.h"

namespace halvane::vt {

inline constexpr int kMaxIntermediates = 4;
inline constexpr int kMaxParams = 24;

// Bit i set when parameter i was ended by ':' rather than ';'.
struct ParamsSep {
  uint32_t mask = 0;  // low 24 bits
  bool test(unsigned i) const { return i < 24 && ((mask >> i) & 1u); }
  bool empty() const { return mask == 0; }
};

struct CsiRecord {
  std::span<const uint8_t> intermediates;
  std::span<const uint16_t> params;
  ParamsSep params_sep;
  uint8_t final = 0;
};

struct EscRecord {
  std::span<const uint8_t> intermediates;
  uint8_t final = 0;
};

struct DcsRecord {
  std::span<const uint8_t> intermediates;
  std::span<const uint16_t> params;
  uint8_t final = 0;
};

enum class State : uint8_t {
  ground,
  escape,
  escape_intermediate,
  csi_entry,
  csi_intermediate,
  csi_param,
  csi_ignore,
  dcs_entry,
  dcs_param,
  dcs_intermediate,
  dcs_passthrough,
  dcs_ignore,
  osc_string,
  sos_pm_apc_string,
};
inline constexpr int kStateCount = 14;

enum class TableAction : uint8_t {
  none,
  ignore,
  print,
  execute,
  collect,
  param,
  esc_dispatch,
  csi_dispatch,
  put,
  osc_put,
  apc_put,
};

// One parser output. Records borrow the parser's arrays: valid until the next byte.
struct ParserAction {
  enum class Tag : uint8_t {
    print,
    execute,
    csi_dispatch,
    esc_dispatch,
    osc_dispatch,
    dcs_hook,
    dcs_put,
    dcs_unhook,
    apc_start,
    apc_put,
    apc_end,
  };
  Tag tag = Tag::print;
  uint32_t value = 0;  // codepoint for print, byte for execute/dcs_put/apc_put
  // csi_dispatch; esc_dispatch and dcs_hook use the fields they have.
  CsiRecord csi;
  const osc::Command* osc = nullptr;

  EscRecord esc() const { return {csi.intermediates, csi.final}; }
  DcsRecord dcs() const { return {csi.intermediates, csi.params, csi.final}; }
};

// Up to three actions of one step: exit, transition, entry (in that order).
struct ParserStep {
  std::array<ParserAction, 3> actions;
  std::array<bool, 3> present{};
};

struct Transition {
  uint8_t next_state;
  uint8_t action;
};
using TransitionTable = std::array<std::array<Transition, kStateCount>, 256>;
extern const TransitionTable kTransitions;

class Parser {
 public:
  Parser() = default;

  ParserStep next(uint8_t byte);

  State state = State::ground;
  std::array<uint8_t, kMaxIntermediates> intermediates{};
  uint8_t intermediate_count = 0;
  std::array<uint16_t, kMaxParams> params{};
  uint8_t param_count = 0;
  ParamsSep params_sep;
  uint16_t current_param = 0;
  bool param_has_digits = false;
  osc::Parser osc_parser;

  // Used by the stream's short-cuts as well as by the table actions.
  void clear();
  // A parameter digit or separator (inline: the hottest byte of sequences).
  void param(uint8_t byte) {
    if (byte == ';' || byte == ':') {
      if (param_count >= kMaxParams) return;
      if (byte == ':') params_sep.mask |= 1u << param_count;
      params[param_count++] = current_param;
      current_param = 0;
      param_has_digits = false;
      return;
    }
    const uint32_t value = current_param * 10u + static_cast<uint32_t>(byte - '0');
    current_param = value > 65535 ? 65535 : static_cast<uint16_t>(value);
    param_has_digits = true;
  }
  void collect(uint8_t byte);
  // The csi_dispatch table action for final byte `final`: false when the
  // sequence is dropped.
  bool csi_dispatch(uint8_t final, ParserAction& out);
  // The same, filling only the CSI record.
  bool csi_record(uint8_t final, CsiRecord& out) {
    if (param_count >= kMaxParams) return false;
    if (param_has_digits) params[param_count++] = current_param;
    // Field by field: a braced temporary here is stored and reloaded in parts.
    out.intermediates = std::span<const uint8_t>(intermediates.data(), intermediate_count);
    out.params = std::span<const uint16_t>(params.data(), param_count);
    out.params_sep = params_sep;
    out.final = final;
    if (final != 'm' && !params_sep.empty()) return refuse_colons(out);
    return true;
  }

 private:
  // Logs a CSI other than SGR with colon separators; false.
  static bool refuse_colons(const CsiRecord& csi);
  bool transition_action(TableAction action, uint8_t byte, ParserAction& out);
};

}  // namespace halvane::vt
