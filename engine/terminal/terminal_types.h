#pragma once
// The names of a terminal's two screens, for code that refers to them or to
// the terminal without needing the whole Terminal (terminal/terminal.h).

#include <array>
#include <cstddef>
#include <cstdint>

namespace halvane::terminal {

class Screen;
class Terminal;

enum class ScreenKey : uint8_t { primary = 0, alternate = 1 };

struct ScreenSet {
  Screen* active = nullptr;
  std::array<Screen*, 2> screens{};  // null while absent
  std::array<uint64_t, 2> replacement_counts{};
  ScreenKey active_key = ScreenKey::primary;

  Screen* get(ScreenKey key) const { return screens[static_cast<size_t>(key)]; }
  void deinit();
};

}  // namespace halvane::terminal
