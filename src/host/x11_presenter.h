#pragma once
// Shows a terminal's frames in an X window straight from the thread that
// finished them: the changed rows go into a picture in shared memory and from
// there onto the window (MIT-SHM), over a connection of the presenter's own.
// A frame so reaches the screen without waiting for the GTK main loop and its
// frame clock, and without a copy through cairo; the renderer may read the
// rows back into the picture itself (lend). Without shared memory (a remote
// display) the rows travel in the requests themselves.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "halvane.h"

struct xcb_connection_t;

namespace kavel::host {

class X11Presenter {
 public:
  // Null when the display cannot be reached or keeps its 24- and 32-bit
  // pixels in a form other than four bytes, blue first.
  static std::unique_ptr<X11Presenter> connect(const char* display_name);
  ~X11Presenter();
  X11Presenter(const X11Presenter&) = delete;
  X11Presenter& operator=(const X11Presenter&) = delete;

  // The window frames go to; 0 for none (frames still update the picture).
  void set_window(uint32_t window);
  // Where the picture's top-left corner goes in the window, in its pixels.
  void set_origin(uint32_t x, uint32_t y);
  // Any thread, before a frame of `width` x `height` that gives rows
  // [top, top + rows): the picture for them, which holds the frames before
  // (`stride` bytes a row); null when there is none. The caller writes the
  // rows and presents them from there; until then nothing else reads it.
  uint8_t* lend(uint32_t width, uint32_t height, uint32_t top, uint32_t rows, uintptr_t& stride);
  // Any thread: the frame's rows into the picture (none to copy when they
  // are there already) and onto the window. Returns once the server has
  // taken them.
  void present(const halvane_frame& frame);
  // Main thread: the window lost its pixels (an expose): the picture goes up
  // whole again, unless held.
  void repaint();
  // The picture is as old as its view's hiding, while the terminal went on:
  // repaints put nothing until the next frame, which puts it whole.
  void hold();

  // A copy of the picture (BGRA, top row first); false when there is none.
  bool copy_picture(std::vector<uint8_t>& pixels, uint32_t& width, uint32_t& height);

  // Whether the picture lives in memory shared with the server.
  bool shared_memory() const { return shmseg_ != 0; }

 private:
  explicit X11Presenter(xcb_connection_t* connection) : connection_(connection) {}
  // Under the mutex: a picture of the frame's size, shared when possible.
  // A shared one is kept for a smaller size, its rows as long as before.
  void resize(uint32_t width, uint32_t height);
  // Bytes from one row of the picture to the next.
  uintptr_t row_bytes() const { return uintptr_t(shmseg_ != 0 ? room_width_ : width_) * 4; }
  void release_picture();
  // The rows onto the window.
  void put(uint32_t top, uint32_t bottom);
  // Waits until the server has handled every request so far, dropping the
  // errors of a window that went away meanwhile.
  void sync();
  // Until the picture lent is presented, only its borrower touches it.
  void wait_for_lend(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable lend_ended_;
  bool lent_ = false;
  xcb_connection_t* connection_;
  bool has_shm_ = false;
  uint32_t max_request_bytes_ = 0;
  uint32_t window_ = 0;
  uint32_t origin_x_ = 0, origin_y_ = 0;
  uint32_t gc_ = 0;
  uint8_t depth_ = 0;
  uint32_t width_ = 0, height_ = 0;
  uint32_t room_width_ = 0, room_height_ = 0;  // the shared segment's picture size
  bool held_ = false;
  uint8_t* pixels_ = nullptr;  // width_ x height_ BGRA, top row first, row_bytes() apart
  uint32_t shmseg_ = 0;        // 0: the picture is `plain_`
  int shmid_ = -1;
  std::vector<uint8_t> plain_;
};

}  // namespace kavel::host
