// The handler's answers to the program: each is built whole, then written in
// one call; without a writer it is dropped.
#include <cstdio>

#include "platform/log.h"
#include "vt/stream_terminal.h"

namespace halvane::vt {
namespace {

namespace tm = terminal::modes;

constexpr const char* kScope = "stream_terminal";

}  // namespace

void TerminalHandler::send_mode_report(const tm::Report& report) {
  char buffer[13];
  const size_t n = report.encode(buffer, sizeof buffer);
  if (n == 0) return log::warn(kScope, "error encoding mode report err=error.WriteFailed");
  reply({buffer, n});
}

void TerminalHandler::device_status(uint32_t request, bool question) {
  char buffer[64];
  int n = 0;
  if (request == 6 && !question) {
    const auto& cur = term->screen().cursor;
    uint32_t row = cur.y + 1u, col = cur.x + 1u;
    if (term->modes.get(tm::mode::origin)) {
      // Counted from the margins; a cursor above or left of one is on it.
      row = cur.y > term->scrolling_region.top ? cur.y - term->scrolling_region.top + 1u : 1u;
      col = cur.x > term->scrolling_region.left ? cur.x - term->scrolling_region.left + 1u : 1u;
    }
    n = std::snprintf(buffer, sizeof buffer, "\x1b[%u;%uR", row, col);
  } else if (request == 996 && question) {
    return;  // the owner's colour scheme
  } else {
    n = std::snprintf(buffer, sizeof buffer, "\x1b[0n");
  }
  reply({buffer, static_cast<size_t>(n)});
}

void TerminalHandler::xtversion() {
  std::string name = callbacks.xtversion ? callbacks.xtversion(*this) : std::string();
  if (name.empty()) name = "libhalvane";
  char buffer[288];
  constexpr size_t kFraming = 6;  // ESC P > | and ST
  if (name.size() + kFraming + 1 > sizeof buffer) return;
  const int n = std::snprintf(buffer, sizeof buffer, "\x1bP>|%s\x1b\\", name.c_str());
  reply({buffer, static_cast<size_t>(n)});
}

void TerminalHandler::kitty_keyboard_query() {
  const auto& s = term->screen();
  char buffer[32];
  const int n = std::snprintf(buffer, sizeof buffer, "\x1b[?%uu",
                              static_cast<unsigned>(s.keyboard_flag_stack[s.keyboard_flag_index] & 31));
  reply({buffer, static_cast<size_t>(n)});
}

}  // namespace halvane::vt
