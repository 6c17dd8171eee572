#pragma once
// The names of a terminal's screens, modes of its mouse and prompt, and its
// scrolling region, for code that refers to them or to the terminal without
// needing the whole Terminal (terminal/terminal.h).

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

// `Terminal` names these as its own (Terminal::MouseEvent, …).
enum class StatusDisplay : uint8_t { main = 0, status_line = 1 };
// The pointer shapes of OSC 22, numbered as the stream's shape names.
enum class MouseShape : uint32_t { default_ = 0, text = 8 };
enum class ShellRedrawsPrompt : uint8_t { true_ = 0, false_ = 1, last = 2 };
enum class MouseEvent : uint8_t { none = 0, x10 = 1, normal = 2, button = 3, any = 4 };
enum class MouseFormat : uint8_t { x10 = 0, utf8 = 1, sgr = 2, urxvt = 3, sgr_pixels = 4 };
enum class MouseShiftCapture : uint8_t { unset = 0, false_ = 1, true_ = 2 };

struct ScrollingRegion {
  uint16_t top = 0;
  uint16_t bottom = 0;
  uint16_t left = 0;
  uint16_t right = 0;
};

}  // namespace halvane::terminal
