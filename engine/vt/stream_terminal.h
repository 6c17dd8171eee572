// Applies every stream action to one terminal. Replies to the program go
// through an optional writer; without one they are dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "terminal/terminal.h"
#include "vt/action.h"

namespace halvane::vt {

class TerminalHandler {
 public:
  using Writer = std::function<void(std::string_view)>;

  explicit TerminalHandler(terminal::Terminal& t, Writer write = nullptr) : term(&t), write_(std::move(write)) {}

  void vt(const Action& action);
  void print_run(std::span<const uint32_t> run);

  terminal::Terminal* term;

 private:
  void set_mode(uint16_t number, bool ansi, bool enabled);
  void horizontal_tab(uint32_t count, bool back);
  void cursor_down(uint32_t count);
  void cursor_right(uint32_t count);
  void reverse_index();
  void scroll_down(uint32_t count);
  void reply(std::string_view bytes);
  Writer write_;
};

}  // namespace halvane::vt
