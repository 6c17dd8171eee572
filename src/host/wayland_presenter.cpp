#include "host/wayland_presenter.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace kavel::host {

// A shared-memory buffer of the surface's size, the picture in it at the
// place's corner, and the picture's rows it lacks.
struct WaylandPresenter::Buffer {
  wl_buffer* buffer = nullptr;
  uint8_t* pixels = nullptr;
  size_t size = 0;
  size_t stride = 0;
  uint32_t left = 0, top = 0;
  bool busy = false;     // the compositor holds it
  bool fresh = true;     // never shown: all of it is new, its margins too
  bool retired = false;  // laid out for an earlier place or surface: only read from
  uint32_t stale_top = 0, stale_bottom = 0;

  uint8_t* row(uint32_t y) const { return pixels + (top + y) * stride + size_t(left) * 4; }

  ~Buffer() {
    if (buffer != nullptr) wl_buffer_destroy(buffer);
    if (pixels != nullptr) munmap(pixels, size);
  }
};

namespace {

// The bytes of rows copied before a frame that stay allocated for the next.
constexpr size_t kKeptCopy = 256 * 1024;

struct Globals {
  wl_subcompositor* subcompositor = nullptr;
  wl_shm* shm = nullptr;
};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* g = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_subcompositor_interface.name) == 0 && g->subcompositor == nullptr)
    g->subcompositor = static_cast<wl_subcompositor*>(wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
  else if (std::strcmp(interface, wl_shm_interface.name) == 0 && g->shm == nullptr)
    g->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener{on_global, on_global_remove};

void widen(uint32_t& top, uint32_t& bottom, uint32_t t, uint32_t b) {
  if (t >= b) return;
  if (top >= bottom) {
    top = t;
    bottom = b;
  } else {
    top = std::min(top, t);
    bottom = std::max(bottom, b);
  }
}

}  // namespace

std::unique_ptr<WaylandPresenter> WaylandPresenter::connect(wl_display* display, wl_compositor* compositor,
                                                            std::function<void()> shown) {
  if (display == nullptr || compositor == nullptr) return nullptr;
  // The globals are asked for on a queue of this presenter's own, so that
  // GDK's queue sees none of it.
  wl_event_queue* queue = wl_display_create_queue(display);
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
  wl_registry* registry = wl_display_get_registry(wrapper);
  wl_proxy_wrapper_destroy(wrapper);
  Globals globals;
  wl_registry_add_listener(registry, &kRegistryListener, &globals);
  const bool answered = wl_display_roundtrip_queue(display, queue) >= 0;
  wl_registry_destroy(registry);
  // Buffer releases and frame callbacks come on GDK's queue, with its events.
  if (globals.subcompositor != nullptr) wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(globals.subcompositor), nullptr);
  if (globals.shm != nullptr) wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(globals.shm), nullptr);
  wl_event_queue_destroy(queue);
  if (!answered || globals.subcompositor == nullptr || globals.shm == nullptr) {
    if (globals.subcompositor != nullptr) wl_subcompositor_destroy(globals.subcompositor);
    if (globals.shm != nullptr) wl_shm_destroy(globals.shm);
    return nullptr;
  }
  std::unique_ptr<WaylandPresenter> presenter(new WaylandPresenter(display, compositor));
  presenter->subcompositor_ = globals.subcompositor;
  presenter->shm_ = globals.shm;
  presenter->shown_ = std::move(shown);
  return presenter;
}

WaylandPresenter::WaylandPresenter(wl_display* display, wl_compositor* compositor)
    : display_(display), compositor_(compositor) {}

WaylandPresenter::~WaylandPresenter() {
  shown_ = nullptr;  // whoever waited for it is going too
  hide();
  std::lock_guard lock(mutex_);
  newest_ = nullptr;
  buffers_.clear();
  wl_subcompositor_destroy(subcompositor_);
  wl_shm_destroy(shm_);
  wl_display_flush(display_);
}

void WaylandPresenter::show(wl_surface* parent, const Place& to) {
  bool unblock = false;
  {
    std::unique_lock lock(mutex_);
    wait_for_lend(lock);
    Place place = to;
    place.scale = std::max(place.scale, 1);
    if (parent == parent_ && place == place_) return;
    if (parent != parent_ && subsurface_ != nullptr) {
      if (frame_callback_ != nullptr) {
        // Its frame will not be shown: the renderer need not wait for it.
        wl_callback_destroy(frame_callback_);
        frame_callback_ = nullptr;
        unblock = true;
      }
      wl_subsurface_destroy(subsurface_);
      wl_surface_destroy(surface_);
      subsurface_ = nullptr;
      surface_ = nullptr;
      // The compositor gives back no buffer of a destroyed surface.
      retire_buffers();
    }
    // Buffers of another size, or with the picture elsewhere, are not used again.
    if (place.width != place_.width || place.height != place_.height || place.left != place_.left ||
        place.top != place_.top)
      retire_buffers();
    parent_ = parent;
    place_ = place;
    if (parent_ != nullptr) {
      if (surface_ == nullptr) {
        surface_ = wl_compositor_create_surface(compositor_);
        subsurface_ = wl_subcompositor_get_subsurface(subcompositor_, surface_, parent_);
        // Its frames go up as they come, not with the window's.
        wl_subsurface_set_desync(subsurface_);
        // Pointer events go to the window underneath, which GDK knows.
        wl_region* none = wl_compositor_create_region(compositor_);
        wl_surface_set_input_region(surface_, none);
        wl_region_destroy(none);
      }
      wl_subsurface_set_position(subsurface_, place_.x, place_.y);
      add_damage(0, height_);
      if (frame_callback_ == nullptr) draw();
    }
    wl_display_flush(display_);
  }
  if (unblock && shown_) shown_();
}

void WaylandPresenter::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

uint8_t* WaylandPresenter::lend(uint32_t width, uint32_t height, uint32_t top, uint32_t rows, uintptr_t& stride) {
  std::lock_guard lock(mutex_);
  Buffer* b = buffer_for(width, height, top, top + rows, true);
  if (b == nullptr) return nullptr;
  lent_ = b;
  stride = b->stride;
  return b->row(0);
}

void WaylandPresenter::wait_for_lend(std::unique_lock<std::mutex>& lock) {
  lend_ended_.wait(lock, [this] { return lent_ == nullptr; });
}

bool WaylandPresenter::present(const halvane_frame& frame) {
  std::lock_guard lock(mutex_);
  held_ = false;
  Buffer* b = std::exchange(lent_, nullptr);
  if (b != nullptr) lend_ended_.notify_all();
  if (b == nullptr) b = buffer_for(frame.width, frame.height, frame.top, frame.top + frame.rows, false);
  if (b == nullptr) return false;  // no memory for a buffer: nothing to show
  const uint32_t top = std::min(frame.top, height_), bottom = std::min(frame.top + frame.rows, height_);
  const auto frame_row = [&](uint32_t y) { return frame.pixels + intptr_t(y - frame.top) * frame.stride; };
  const auto compare = [&](const auto& before, const auto& after) {
    for (uint32_t y = top; y < bottom; ++y) damage_.compare_row(y, before(y), after(y), width_);
    damage_.end_pass();
  };
  if (before_ == Before::in_place) {
    // The buffer holds the rows before the frame until they are copied.
    compare([&](uint32_t y) { return b->row(y); }, frame_row);
    halvane_frame_copy_rows(&frame, b->row(0), b->stride);
  } else {
    halvane_frame_copy_rows(&frame, b->row(0), b->stride);
    if (before_ == Before::unknown) add_damage(top, bottom);
    else compare([&](uint32_t y) { return before_row(y); }, [&](uint32_t y) { return b->row(y); });
  }
  // A copy of many rows is not kept for the next: it is rarely needed.
  if (before_ == Before::copy && before_rows_.capacity() > kKeptCopy) before_rows_ = {};
  before_ = Before::unknown;
  before_buffer_ = nullptr;
  if (!damage_.empty()) pending_ = true;
  for (auto& other : buffers_)
    if (other.get() != b) widen(other->stale_top, other->stale_bottom, top, bottom);
  if (surface_ == nullptr) return false;
  // The frame waits for the one on screen; the compositor's answer draws it.
  if (frame_callback_ != nullptr) return true;
  // A frame that changed no pixel has nothing to show.
  const bool drawn = draw();
  wl_display_flush(display_);
  // Without a free buffer the next release draws it.
  return drawn || (pending_ && std::any_of(buffers_.begin(), buffers_.end(), [](const auto& b) { return b->busy; }));
}

bool WaylandPresenter::copy_picture(std::vector<uint8_t>& pixels, uint32_t& width, uint32_t& height) {
  std::unique_lock lock(mutex_);
  wait_for_lend(lock);
  if (newest_ == nullptr) return false;
  const size_t stride = size_t(width_) * 4;
  pixels.resize(stride * height_);
  for (uint32_t y = 0; y < height_; ++y) std::memcpy(pixels.data() + y * stride, newest_->row(y), stride);
  width = width_;
  height = height_;
  return true;
}

void WaylandPresenter::add_damage(uint32_t top, uint32_t bottom) {
  if (top >= bottom) return;
  damage_.add({0, int32_t(top), int32_t(width_), int32_t(bottom - top)});
  pending_ = true;
}

WaylandPresenter::Buffer* WaylandPresenter::buffer_for(uint32_t width, uint32_t height, uint32_t top, uint32_t bottom,
                                                       bool lending) {
  if (width != width_ || height != height_) {
    width_ = width;
    height_ = height;
    // A buffer the compositor holds may go: it has the pixels it needs.
    // The frame has every row.
    newest_ = nullptr;
    buffers_.clear();
  }
  top = std::min(top, height_);
  bottom = std::min(bottom, height_);
  // The latest picture, unless it was laid out for another place (and
  // goes once copied): then every buffer from now on is new to the screen.
  Buffer* old = newest_ != nullptr && !newest_->retired ? newest_ : nullptr;
  // The rows need a buffer the compositor does not hold, if need be one
  // beyond its usual pace.
  Buffer* b = writable(top, bottom, true, lending);
  if (b != nullptr) keep_before(old, b, top, bottom, lending);
  return b;
}

void WaylandPresenter::keep_before(Buffer* old, Buffer* written, uint32_t top, uint32_t bottom, bool lending) {
  before_buffer_ = nullptr;
  if (old == nullptr) {
    before_ = Before::unknown;
  } else if (old != written) {
    // Held by the compositor or free, nothing writes it until the present.
    before_ = Before::buffer;
    before_buffer_ = old;
  } else if (!lending) {
    before_ = Before::in_place;
  } else {
    // The only free buffer, and the renderer writes over the rows: keep them.
    before_ = Before::copy;
    before_top_ = top;
    const size_t row_bytes = size_t(width_) * 4;
    before_rows_.resize(row_bytes * (bottom - top));
    for (uint32_t y = top; y < bottom; ++y) std::memcpy(before_rows_.data() + (y - top) * row_bytes, old->row(y), row_bytes);
  }
}

const uint8_t* WaylandPresenter::before_row(uint32_t y) const {
  if (before_ == Before::buffer) return before_buffer_->row(y);
  return before_rows_.data() + size_t(y - before_top_) * width_ * 4;
}

void WaylandPresenter::retire_buffers() {
  // Only the latest picture is kept, to be copied into the next buffer.
  std::erase_if(buffers_, [this](const auto& b) { return b.get() != newest_; });
  if (newest_ != nullptr) newest_->retired = true;
}

WaylandPresenter::Buffer* WaylandPresenter::writable(uint32_t next_top, uint32_t next_bottom, bool beyond_pace,
                                                     bool keep_latest) {
  Buffer* b = nullptr;
  if (newest_ != nullptr && !newest_->busy && !newest_->retired) {
    if (!keep_latest) return newest_;
    const auto other = std::find_if(buffers_.begin(), buffers_.end(), [this](const auto& o) {
      return o.get() != newest_ && !o->busy && !o->retired;
    });
    if (other == buffers_.end()) return newest_;
    b = other->get();
  } else {
    b = free_buffer(beyond_pace);
  }
  if (b == nullptr) return nullptr;
  if (newest_ != nullptr) {
    const size_t row_bytes = size_t(width_) * 4;
    for (uint32_t y = b->stale_top; y < b->stale_bottom; ++y) {
      if (y >= next_top && y < next_bottom) y = next_bottom - 1;
      else std::memcpy(b->row(y), newest_->row(y), row_bytes);
    }
    if (newest_->retired) std::erase_if(buffers_, [this](const auto& old) { return old.get() == newest_; });
  }
  b->stale_top = b->stale_bottom = 0;
  newest_ = b;
  return b;
}

size_t WaylandPresenter::held_buffers() const {
  return size_t(std::count_if(buffers_.begin(), buffers_.end(), [](const auto& b) { return b->busy && !b->retired; }));
}

WaylandPresenter::Buffer* WaylandPresenter::free_buffer(bool beyond_pace) {
  for (auto& b : buffers_)
    if (!b->retired && !b->busy) return b.get();
  if (held_buffers() >= kPace && !beyond_pace) return nullptr;
  const uint32_t width = surface_width(), height = surface_height();
  const uint32_t stride = width * 4;
  const size_t size = size_t(stride) * height;
  if (size == 0 || size > size_t(INT32_MAX)) return nullptr;
  int fd = memfd_create("dovrin-terminal", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, off_t(size)) != 0) {
    close(fd);
    return nullptr;
  }
  void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  auto b = std::make_unique<Buffer>();
  b->pixels = static_cast<uint8_t*>(pixels);
  b->size = size;
  b->stride = stride;
  b->left = place_.left;
  b->top = place_.top;
  wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, int32_t(size));
  // Its pixels start transparent: the parent shows around the picture.
  b->buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(width), int32_t(height), int32_t(stride),
                                        WL_SHM_FORMAT_ARGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  static const wl_buffer_listener listener{&WaylandPresenter::on_release};
  wl_buffer_add_listener(b->buffer, &listener, this);
  b->stale_top = 0;
  b->stale_bottom = height_;
  buffers_.push_back(std::move(b));
  return buffers_.back().get();
}

uint32_t WaylandPresenter::surface_width() const { return std::max(place_.width, place_.left + width_); }
uint32_t WaylandPresenter::surface_height() const { return std::max(place_.height, place_.top + height_); }

bool WaylandPresenter::draw() {
  if (surface_ == nullptr || !pending_ || newest_ == nullptr || held_) return false;
  // A buffer lent is being written; its frame's present draws it. The
  // compositor's answers so never wait for a read-back.
  if (lent_ != nullptr) return false;
  const uint32_t width = surface_width(), height = surface_height();
  // A buffer scale came with version 3 of the surface, damage in buffer
  // pixels with version 4; GDK may bind an older one, where asking for
  // either is a protocol error that ends the connection.
  const uint32_t version = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_));
  // A size the scale does not divide would be a protocol error.
  const uint32_t scale = uint32_t(place_.scale);
  const bool scalable = version >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION && width % scale == 0 && height % scale == 0;
  const int buffer_scale = scalable ? int(scale) : 1;
  // Beyond the compositor's pace a release draws it.
  if (held_buffers() >= kPace) return false;
  Buffer* b = writable();
  if (b == nullptr) return false;
  b->busy = true;
  if (version >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION) wl_surface_set_buffer_scale(surface_, buffer_scale);
  wl_surface_attach(surface_, b->buffer, 0, 0);
  // A buffer new to the screen is damaged whole; others by what changed.
  std::vector<PixelRect> rects = damage_.take();
  if (b->fresh) rects = {{-int32_t(place_.left), -int32_t(place_.top), int32_t(width), int32_t(height)}};
  b->fresh = false;
  const bool in_buffer = version >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION;
  for (const PixelRect& r : rects) {
    const int32_t x = int32_t(place_.left) + r.x, y = int32_t(place_.top) + r.y;
    if (in_buffer) {
      wl_surface_damage_buffer(surface_, x, y, r.width, r.height);
    } else {
      const int32_t s = buffer_scale, left = x / s, top = y / s;
      wl_surface_damage(surface_, left, top, (x + r.width + s - 1) / s - left, (y + r.height + s - 1) / s - top);
    }
  }
  pending_ = false;
  frame_callback_ = wl_surface_frame(surface_);
  static const wl_callback_listener listener{&WaylandPresenter::on_done};
  wl_callback_add_listener(frame_callback_, &listener, this);
  wl_surface_commit(surface_);
  return true;
}

void WaylandPresenter::on_release(void* data, wl_buffer* buffer) {
  auto& self = *static_cast<WaylandPresenter*>(data);
  std::lock_guard lock(self.mutex_);
  // The renderer thread may have let it go meanwhile (a new size).
  for (auto& b : self.buffers_)
    if (b->buffer == buffer) b->busy = false;
  if (self.pending_ && self.frame_callback_ == nullptr && self.draw()) wl_display_flush(self.display_);
}

void WaylandPresenter::on_done(void* data, wl_callback* callback, uint32_t) {
  auto& self = *static_cast<WaylandPresenter*>(data);
  {
    std::lock_guard lock(self.mutex_);
    wl_callback_destroy(callback);
    if (callback == self.frame_callback_) self.frame_callback_ = nullptr;
    // A frame that came meanwhile goes up now.
    if (self.draw()) wl_display_flush(self.display_);
  }
  if (self.shown_) self.shown_();
}

}  // namespace kavel::host
