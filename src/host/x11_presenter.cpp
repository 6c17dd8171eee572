#include "host/x11_presenter.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace kavel::host {
namespace {

// A shared picture is kept for a smaller one that uses at least a quarter of it.
constexpr uint64_t kMostUnused = 4;

// Whether pixels of `depth` are four bytes, blue first (or the depth is not offered).
bool four_bytes_blue_first(const xcb_setup_t* setup, uint8_t depth) {
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it)) {
    if (it.data->depth == depth) return it.data->bits_per_pixel == 32;
  }
  return true;
}

}  // namespace

std::unique_ptr<X11Presenter> X11Presenter::connect(const char* display_name) {
  xcb_connection_t* connection = xcb_connect(display_name, nullptr);
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return nullptr;
  }
  const xcb_setup_t* setup = xcb_get_setup(connection);
  if (!four_bytes_blue_first(setup, 24) || !four_bytes_blue_first(setup, 32)) {
    xcb_disconnect(connection);
    return nullptr;
  }
  std::unique_ptr<X11Presenter> presenter(new X11Presenter(connection));
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
  presenter->has_shm_ = shm != nullptr && shm->present != 0;
  presenter->max_request_bytes_ = xcb_get_maximum_request_length(connection) * 4;
  return presenter;
}

X11Presenter::~X11Presenter() {
  {
    std::lock_guard lock(mutex_);
    if (gc_ != 0) xcb_free_gc(connection_, gc_);
    release_picture();
  }
  xcb_disconnect(connection_);
}

void X11Presenter::set_window(uint32_t window) {
  std::unique_lock lock(mutex_);
  wait_for_lend(lock);
  if (gc_ != 0) xcb_free_gc(connection_, gc_);
  gc_ = 0;
  window_ = 0;
  if (window == 0) {
    xcb_flush(connection_);
    return;
  }
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
  if (geometry == nullptr) return;
  depth_ = geometry->depth;
  free(geometry);
  if (depth_ != 24 && depth_ != 32) return;
  gc_ = xcb_generate_id(connection_);
  // No graphics exposures: a put copies from no drawable.
  const uint32_t no_exposures = 0;
  xcb_create_gc(connection_, gc_, window, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
  // Nothing goes up until the window is shown: its expose asks for a repaint.
  window_ = window;
  sync();
}

void X11Presenter::set_origin(uint32_t x, uint32_t y) {
  std::unique_lock lock(mutex_);
  wait_for_lend(lock);
  if (x == origin_x_ && y == origin_y_) return;
  origin_x_ = std::min<uint32_t>(x, 32767);
  origin_y_ = std::min<uint32_t>(y, 32767);
  put(0, height_);
}

uint8_t* X11Presenter::lend(uint32_t width, uint32_t height, uint32_t top, uint32_t rows, uintptr_t& stride) {
  std::lock_guard lock(mutex_);
  if (width != width_ || height != height_) resize(width, height);
  if (pixels_ == nullptr || top + rows > height_) return nullptr;
  lent_ = true;
  stride = row_bytes();
  return pixels_;
}

void X11Presenter::wait_for_lend(std::unique_lock<std::mutex>& lock) {
  lend_ended_.wait(lock, [this] { return !lent_; });
}

void X11Presenter::present(const halvane_frame& frame) {
  std::lock_guard lock(mutex_);
  if (std::exchange(lent_, false)) lend_ended_.notify_all();
  if (frame.width != width_ || frame.height != height_) resize(frame.width, frame.height);
  if (pixels_ == nullptr || frame.top + frame.rows > height_) return;
  halvane_frame_copy_rows(&frame, pixels_, row_bytes());
  if (std::exchange(held_, false)) {
    put(0, height_);
  } else {
    put(frame.top, frame.top + frame.rows);
  }
}

void X11Presenter::repaint() {
  std::unique_lock lock(mutex_);
  wait_for_lend(lock);
  if (!held_) put(0, height_);
}

void X11Presenter::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

bool X11Presenter::copy_picture(std::vector<uint8_t>& pixels, uint32_t& width, uint32_t& height) {
  std::unique_lock lock(mutex_);
  wait_for_lend(lock);
  if (pixels_ == nullptr) return false;
  pixels.resize(size_t(width_) * height_ * 4);
  for (uint32_t y = 0; y < height_; ++y)
    std::copy_n(pixels_ + size_t(y) * row_bytes(), size_t(width_) * 4, pixels.data() + size_t(y) * width_ * 4);
  width = width_;
  height = height_;
  return true;
}

void X11Presenter::put(uint32_t top, uint32_t bottom) {
  if (window_ == 0 || pixels_ == nullptr || top >= bottom) return;
  if (shmseg_ != 0) {
    // The segment's rows are as long as the widest picture it was made for.
    xcb_shm_put_image(connection_, window_, gc_, uint16_t(room_width_), uint16_t(room_height_), 0, uint16_t(top),
                      uint16_t(width_), uint16_t(bottom - top), int16_t(origin_x_), int16_t(origin_y_ + top), depth_,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shmseg_, 0);
  } else {
    // Each request carries as many whole rows as it may.
    const auto stride = uint32_t(row_bytes());
    const uint32_t per_request = std::max<uint32_t>(1, (max_request_bytes_ - 64) / stride);
    for (uint32_t y = top; y < bottom; y += per_request) {
      const uint32_t rows = std::min(per_request, bottom - y);
      xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, uint16_t(width_), uint16_t(rows),
                    int16_t(origin_x_), int16_t(origin_y_ + y), 0, depth_, rows * stride, pixels_ + size_t(y) * stride);
    }
  }
  // The shared picture may be written again only once the server has read it.
  sync();
}

void X11Presenter::sync() {
  free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  // Errors of a window gone meanwhile come as events: none is wanted.
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) free(event);
}

void X11Presenter::resize(uint32_t width, uint32_t height) {
  // A smaller picture fits the shared one: no detach and attach, each a
  // round trip the frame of a shrink would wait for. Unless it would keep
  // most of the segment unused.
  if (shmseg_ != 0 && width <= room_width_ && height <= room_height_ &&
      uint64_t(width) * height * kMostUnused >= uint64_t(room_width_) * room_height_) {
    width_ = width;
    height_ = height;
    return;
  }
  release_picture();
  width_ = width;
  height_ = height;
  const size_t bytes = size_t(width) * height * 4;
  if (bytes == 0) return;
  // X's coordinates are 16-bit.
  if (width > 32767 || height > 32767) return;
  if (has_shm_) {
    shmid_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    void* address = shmid_ >= 0 ? shmat(shmid_, nullptr, 0) : reinterpret_cast<void*>(-1);
    if (address != reinterpret_cast<void*>(-1)) {
      const uint32_t segment = xcb_generate_id(connection_);
      xcb_generic_error_t* error =
          xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment, uint32_t(shmid_), 0));
      if (error == nullptr) {
        shmseg_ = segment;
        pixels_ = static_cast<uint8_t*>(address);
        room_width_ = width;
        room_height_ = height;
      } else {
        free(error);
        shmdt(address);
      }
    }
    // Gone once both sides let go of it, also when this process ends.
    if (shmid_ >= 0) shmctl(shmid_, IPC_RMID, nullptr);
    shmid_ = -1;
    if (pixels_ != nullptr) return;
  }
  plain_.assign(bytes, 0);
  pixels_ = plain_.data();
}

void X11Presenter::release_picture() {
  if (shmseg_ != 0) {
    xcb_shm_detach(connection_, shmseg_);
    // The next picture goes up whole with its first frame.
    sync();
    shmdt(pixels_);
    shmseg_ = 0;
  }
  pixels_ = nullptr;
  plain_ = {};
  width_ = height_ = room_width_ = room_height_ = 0;
}

}  // namespace kavel::host
