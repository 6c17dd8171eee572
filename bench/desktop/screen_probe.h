#pragma once
// Reads a fixed rectangle of the X screen as often as asked (MIT-SHM, so a
// read costs a round trip and no copy through the socket), and types keys
// through XTest as a keyboard would.

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <string>
#include <vector>

namespace desktop_bench {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;  // on the root window
};

class ScreenProbe {
 public:
  ScreenProbe(Display* display, Rect rect);
  ~ScreenProbe();
  ScreenProbe(const ScreenProbe&) = delete;
  ScreenProbe& operator=(const ScreenProbe&) = delete;

  // The rectangle's pixels now, 0xRRGGBB row by row.
  const std::vector<uint32_t>& grab();
  const Rect& rect() const { return rect_; }

 private:
  Display* display_;
  Rect rect_;
  XShmSegmentInfo shm_{};
  XImage* image_ = nullptr;
  std::vector<uint32_t> pixels_;
};

// Presses and releases the key of `keysym`, with Control held when asked.
void type_key(Display* display, KeySym keysym, bool control = false);

// The bounding box of the pixels that differ between two grabs of the same
// rectangle, in that rectangle's coordinates; width 0 when none do.
Rect changed_box(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width);

}  // namespace desktop_bench
