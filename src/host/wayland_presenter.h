#pragma once
// Shows a terminal's frames on Wayland in a subsurface of the view's window,
// straight from the thread that finished them: the changed rows go straight
// into a shared-memory buffer of the subsurface's own, which holds the whole
// picture (a buffer taken anew first gets the rows it lacks from the last);
// the renderer may read them back into that buffer itself (lend). The rows
// are compared with the picture before them: the compositor is told only the
// rectangles of pixels that changed, and a frame that changes none goes
// nowhere.
// The window itself is not painted again for a frame (GTK would redraw the
// page under the view and copy its whole buffer), and a frame goes up at most
// once a compositor frame: the next is asked for when the compositor says it
// showed the last.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "halvane.h"
#include "host/changed_rects.h"

struct wl_buffer;
struct wl_callback;
struct wl_compositor;
struct wl_display;
struct wl_shm;
struct wl_subcompositor;
struct wl_subsurface;
struct wl_surface;

namespace kavel::host {

class WaylandPresenter {
 public:
  // Null when the display offers no subsurfaces or shared-memory buffers.
  // `shown` runs on the thread that dispatches the display's events (GDK's
  // main loop) each time the compositor has shown a frame.
  static std::unique_ptr<WaylandPresenter> connect(wl_display* display, wl_compositor* compositor,
                                                   std::function<void()> shown);
  ~WaylandPresenter();
  WaylandPresenter(const WaylandPresenter&) = delete;
  WaylandPresenter& operator=(const WaylandPresenter&) = delete;

  // Where frames go over the parent: at (x, y) in its coordinates, drawn at
  // `scale` device pixels a point, on a surface of `width` x `height` device
  // pixels that holds the picture at (left, top) and shows the parent
  // around it.
  struct Place {
    int x = 0, y = 0, scale = 1;
    uint32_t width = 0, height = 0, left = 0, top = 0;
    bool operator==(const Place&) const = default;
  };
  // Main loop. Frames go over `parent` at `place`; the picture goes up again
  // when either is new. A null parent takes the frames off the screen.
  void show(wl_surface* parent, const Place& place);
  void hide() { show(nullptr, {}); }
  // The picture is older than the terminal's screen at the view's new
  // size: nothing goes up until the next frame.
  void hold();

  // Any thread, before a frame of `width` x `height` that gives rows
  // [top, top + rows): the buffer for them, which holds the latest picture
  // in its other rows (row 0 of the picture, `stride` bytes a row); null
  // when none can be had. The caller writes the rows and presents them from
  // there; until then nothing else reads or shows the buffer.
  uint8_t* lend(uint32_t width, uint32_t height, uint32_t top, uint32_t rows, uintptr_t& stride);
  // Any thread: the frame's rows into a buffer (none to copy when they are
  // in the one lent) and onto the screen. Returns whether `shown` follows
  // for it; false when nothing is on screen to wait for (the caller goes on
  // at once).
  bool present(const halvane_frame& frame);

  // A copy of the picture (BGRA, top row first); false when there is none.
  bool copy_picture(std::vector<uint8_t>& pixels, uint32_t& width, uint32_t& height);

 private:
  struct Buffer;
  WaylandPresenter(wl_display* display, wl_compositor* compositor);

  // Under the mutex. The surface's size in device pixels: the place's, or
  // the picture's where a frame of another size came first.
  uint32_t surface_width() const;
  uint32_t surface_height() const;
  bool draw();
  // A buffer for rows [top, bottom) of a frame of that size (see writable):
  // a frame of a new size lets go of the buffers of the old. `lending`: the
  // rows are written before present sees them.
  Buffer* buffer_for(uint32_t width, uint32_t height, uint32_t top, uint32_t bottom, bool lending);
  // Until the buffer lent is presented, only its borrower touches the
  // buffers: a new place and a copy wait, and nothing goes up.
  void wait_for_lend(std::unique_lock<std::mutex>& lock);
  // Two buffers in the compositor's hands and one being drawn cover its
  // usual pace; beyond that a frame waits for a release to be shown, in one
  // buffer more.
  static constexpr size_t kPace = 3;
  size_t held_buffers() const;
  // A buffer the compositor does not hold; null when `kPace` are held
  // (unless `beyond_pace`) or no memory is left.
  Buffer* free_buffer(bool beyond_pace);
  // A buffer the compositor does not hold, laid out for the place, with the
  // latest picture but for rows [next_top, next_bottom), which the caller
  // writes; null when none can be had. `keep_latest`: another than the one
  // with the latest picture where one is free, so that it keeps the rows
  // the caller writes over.
  Buffer* writable(uint32_t next_top = 0, uint32_t next_bottom = 0, bool beyond_pace = false,
                   bool keep_latest = false);
  void retire_buffers();
  // Rows [top, bottom) changed whole.
  void add_damage(uint32_t top, uint32_t bottom);
  // Where the rows a frame writes were before it (see buffer_for), kept
  // until its present compares them.
  enum class Before : uint8_t { unknown, in_place, buffer, copy };
  void keep_before(Buffer* old, Buffer* written, uint32_t top, uint32_t bottom, bool lending);
  const uint8_t* before_row(uint32_t y) const;

  static void on_release(void* data, wl_buffer* buffer);
  static void on_done(void* data, wl_callback* callback, uint32_t time);

  std::mutex mutex_;
  std::condition_variable lend_ended_;
  wl_display* display_;
  wl_compositor* compositor_;
  wl_subcompositor* subcompositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  std::function<void()> shown_;

  wl_surface* parent_ = nullptr;
  wl_surface* surface_ = nullptr;
  wl_subsurface* subsurface_ = nullptr;
  Place place_;
  wl_callback* frame_callback_ = nullptr;
  bool pending_ = false;  // the picture has rows the screen lacks
  bool held_ = false;     // see hold()

  uint32_t width_ = 0, height_ = 0;  // the picture's
  // The picture's pixels changed since the last commit.
  ChangedRects damage_;
  Before before_ = Before::unknown;
  const Buffer* before_buffer_ = nullptr;  // Before::buffer
  std::vector<uint8_t> before_rows_;       // Before::copy, from row before_top_
  uint32_t before_top_ = 0;
  std::vector<std::unique_ptr<Buffer>> buffers_;
  Buffer* newest_ = nullptr;  // the one with the whole latest picture; null before a frame
  Buffer* lent_ = nullptr;    // newest_ while the renderer writes its rows
};

}  // namespace kavel::host
