#pragma once
// Reads a fixed rectangle of the screen as often as asked: on X11 through
// MIT-SHM (a read costs a round trip and no copy through the socket), on
// Wayland through the compositor's screen copy (its next frame each read).

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <string>
#include <vector>

namespace desktop_bench {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;  // on the screen
};

class ScreenProbe {
 public:
  explicit ScreenProbe(Rect rect) : rect_(rect) {}
  virtual ~ScreenProbe() = default;
  ScreenProbe(const ScreenProbe&) = delete;
  ScreenProbe& operator=(const ScreenProbe&) = delete;

  // The rectangle's pixels now, 0xRRGGBB row by row.
  virtual const std::vector<uint32_t>& grab() = 0;
  const Rect& rect() const { return rect_; }
  // When the display showed the pixels of the last grab (CLOCK_MONOTONIC
  // nanoseconds, the steady clock's), where it says so; 0 otherwise, and the
  // grab's return is the nearest time known.
  int64_t shown_ns() const { return shown_ns_; }

 protected:
  Rect rect_;
  int64_t shown_ns_ = 0;
};

// The X screen's pixels through shared memory.
class ShmProbe final : public ScreenProbe {
 public:
  ShmProbe(Display* display, Rect rect);
  ~ShmProbe() override;
  const std::vector<uint32_t>& grab() override;

 private:
  Display* display_;
  XShmSegmentInfo shm_{};
  XImage* image_ = nullptr;
  std::vector<uint32_t> pixels_;
};

// Presses and releases the key of `keysym` through XTest, with Control held when asked.
void xtest_key(Display* display, KeySym keysym, bool control = false);

// The bounding box of the pixels that differ between two grabs of the same
// rectangle, in that rectangle's coordinates; width 0 when none do.
Rect changed_box(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width);

}  // namespace desktop_bench
