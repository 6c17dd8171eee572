/*
 * Captures a rectangle of the X root window, sends synthetic key presses and finds where two
 * captures differ. The constructor sets up a segment that this process and the X server both
 * attach; each grab has the server fill it, then copies it row by row into the probe's own buffer.
 * Every grab returns that same buffer, so a caller comparing two grabs must copy the first before
 * taking the second.
 */
#include "screen_probe.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <stdexcept>

namespace desktop_bench {

ShmProbe::ShmProbe(Display* display, Rect rect) : ScreenProbe(rect), display_(display) {
  if (rect.width <= 0 || rect.height <= 0) throw std::runtime_error("an empty screen rectangle");
  if (!XShmQueryExtension(display)) throw std::runtime_error("the X server has no MIT-SHM");
  const int screen = DefaultScreen(display);
  image_ = XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)), ZPixmap,
                           nullptr, &shm_, unsigned(rect.width), unsigned(rect.height));
  if (image_ == nullptr) throw std::runtime_error("XShmCreateImage failed");
  // Sized by the image's own row length, which may include padding beyond the visible pixels.
  shm_.shmid = shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * size_t(rect.height), IPC_CREAT | 0600);
  if (shm_.shmid < 0) {
    XDestroyImage(image_);
    throw std::runtime_error("shmget failed");
  }
  shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
  // Marked for removal at once: it goes when the last of us detaches, even after a crash.
  shmctl(shm_.shmid, IPC_RMID, nullptr);
  shm_.readOnly = False;
  if (shm_.shmaddr == reinterpret_cast<char*>(-1) || !XShmAttach(display, &shm_)) {
    // XDestroyImage would free the data pointer, but this one never came from malloc.
    image_->data = nullptr;
    XDestroyImage(image_);
    throw std::runtime_error("cannot share memory with the X server");
  }
  XSync(display, False);
  pixels_.resize(size_t(rect.width) * size_t(rect.height));
}

ShmProbe::~ShmProbe() {
  // The server lets go first, and the sync waits until it has, before the memory is unmapped here.
  XShmDetach(display_, &shm_);
  XSync(display_, False);
  shmdt(shm_.shmaddr);
  image_->data = nullptr;
  XDestroyImage(image_);
}

const std::vector<uint32_t>& ShmProbe::grab() {
  if (!XShmGetImage(display_, DefaultRootWindow(display_), image_, rect_.x, rect_.y, AllPlanes)) {
    // A failed read gives an all-black picture of the usual size, not the previous one.
    std::fill(pixels_.begin(), pixels_.end(), 0);
    return pixels_;
  }
  // A 24-bit TrueColor screen keeps 32 bits a pixel, 0x00RRGGBB.
  for (int row = 0; row < rect_.height; ++row) {
    const auto* line = reinterpret_cast<const uint32_t*>(image_->data + size_t(row) * size_t(image_->bytes_per_line));
    std::transform(line, line + rect_.width, pixels_.begin() + ptrdiff_t(row) * rect_.width,
                   [](uint32_t p) { return p & 0xFFFFFF; });
  }
  return pixels_;
}

void xtest_key(Display* display, KeySym keysym, bool control) {
  const KeyCode code = XKeysymToKeycode(display, keysym);
  const KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L);
  if (control) XTestFakeKeyEvent(display, ctrl, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (control) XTestFakeKeyEvent(display, ctrl, False, CurrentTime);
  XFlush(display);
}

// Indexes run row by row, so the first difference sets the top and the last one the bottom. With
// width 10, differences at 23 and 41 are (3,2) and (1,4), giving x 1, y 2, width 3, height 3.
Rect changed_box(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width) {
  int left = width, right = -1, top = -1, bottom = -1;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    const int x = int(i % size_t(width)), y = int(i / size_t(width));
    left = std::min(left, x);
    right = std::max(right, x);
    if (top < 0) top = y;
    bottom = y;
  }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace desktop_bench
