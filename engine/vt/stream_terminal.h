// Applies every stream action to one terminal. Replies the terminal's own
// state answers go through an optional writer; what needs an owner's values,
// its window or its settings (device attributes, sizes, the title report, the
// colour scheme, the answerback, the bell) is the owner's to answer before it
// hands an action on, and is dropped here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/modes.h"
#include "terminal/terminal.h"
#include "vt/action.h"
#include "vt/osc_command.h"
#include "vt/sgr.h"

namespace halvane::vt {

class TerminalHandler {
 public:
  // Every callback gets the handler first. write_pty's bytes are followed by
  // a 0 byte that the view does not count, and live only during the call.
  struct Callbacks {
    std::function<void(TerminalHandler&, std::string_view)> write_pty;
    std::function<std::string(TerminalHandler&)> xtversion;
    // An SGR attribute of a list that no style has; it is skipped.
    std::function<void(TerminalHandler&, const terminal::sgr::Attribute&)> unknown_attribute;
  };

  // Where APC strings go; the kitty module provides one. Absent: dropped.
  class ApcSink {
   public:
    virtual ~ApcSink() = default;
    virtual void start() = 0;
    virtual void put(uint8_t byte) = 0;
    // The same as put for each byte in turn.
    virtual void put(std::span<const uint8_t> bytes) {
      for (const uint8_t b : bytes) put(b);
    }
    // Returns the response to write back, if any.
    virtual std::optional<std::string> end(terminal::Terminal& terminal) = 0;
  };

  using Writer = std::function<void(std::string_view)>;

  static constexpr size_t kMaxTitle = 1024;
  static constexpr size_t kMaxPwd = 4096;
  // Runs up to this long try the in-place print first.
  static constexpr size_t kShortAscii = 16;

  // Only replies, through `write`.
  explicit TerminalHandler(terminal::Terminal& t, Writer write = nullptr);
  TerminalHandler(terminal::Terminal& t, Callbacks callbacks);

  void vt(const Action& action);
  void print_run(std::span<const uint32_t> run);
  // APC data: the apc_put action for each byte in turn.
  void apc_put_run(std::span<const uint8_t> run) {
    if (apc) apc->put(run);
  }
  void set_attributes(sgr::Parser& attributes);
  // CSI H and f: the cursor_pos action.
  void cursor_pos(uint16_t row, uint16_t col) { term->set_cursor_pos(row, col); }
  // CSI A, B, C and D: the cursor_up, _down, _right and _left actions.
  void cursor_move(uint8_t final, uint16_t count) {
    switch (final) {
      case 'A': return term->cursor_up(count);
      case 'B': return cursor_down(count);
      case 'C': return cursor_right(count);
      default: return term->cursor_left(count < 1 ? 1 : count);
    }
  }
  // CR: the carriage_return action.
  void carriage_return() { term->carriage_return(); }
  void print_ascii(std::span<const uint8_t> run) {
    if (run.size() <= kShortAscii && term->print_ascii_in_place(run.data(), run.size())) return;
    if (const terminal::Status st = term->print_printable_ascii(run.data(), run.size()); !st) print_failed(st);
  }

  // Encodes a DECRPM answer and writes it.
  void send_mode_report(const terminal::modes::Report& report);

  // The terminal side of a mode change: the stored value, then what the
  // mode does to the terminal at once.
  terminal::Status set_mode(terminal::modes::Mode mode, bool enabled);
  // One set or reset of an OSC colour command, on the terminal's colours;
  // queries are left to the caller.
  void apply_color_request(const osc::parsers::color::Request& request);
  // One set or reset of a kitty colour command; false for a key the
  // terminal does not keep.
  bool apply_kitty_color_request(const kitty_color::Request& request);

  terminal::Terminal* term;
  Callbacks callbacks;
  ApcSink* apc = nullptr;  // borrowed
  bool default_cursor = true;
  terminal::Screen::VisualStyle default_cursor_style = terminal::Screen::VisualStyle::block;
  bool default_cursor_blink = false;
  // Where failed actions are logged; an owner that delegates to this
  // handler logs them under its own name.
  const char* log_scope = "stream_terminal";

 private:
  void print_failed(const terminal::Status& st);
  void mode_action(const Action& a);
  void horizontal_tab(uint32_t count, bool back);
  void cursor_down(uint32_t count);
  void cursor_right(uint32_t count);
  void cursor_to(const Action& a);
  void reverse_index();
  void scroll_down(uint32_t count);
  void cursor_style(uint32_t value);
  void kitty_keyboard(const Action& a);
  void osc(const Action& a);
  void color_operation(const osc::ColorOperation& op);
  void kitty_color(const osc::KittyColorProtocol& command);
  terminal::color::DynamicRGB* dynamic_color(uint8_t which);
  void apc_end();
  void reply(std::string_view bytes);

  // Replies to the program.
  void device_status(uint32_t request, bool question);
  void xtversion();
  void kitty_keyboard_query();
};

}  // namespace halvane::vt
