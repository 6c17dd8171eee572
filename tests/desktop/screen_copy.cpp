/*
 * Reads pixels back from the compositor in two phases. bind gathers the globals; copy_region then
 * asks for a frame and dispatches events until the frame's buffer shape is known, has buffer_for
 * supply a matching shared-memory buffer, and dispatches again until the copy is ready or failed.
 * The listener functions pass what they hear through one FrameState. The mapped buffer stays in
 * ScreenCopyGlobals between calls, so the next copy may overwrite it; the caller gets its own
 * pixels.
 */
#include "screen_copy.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "wlr-screencopy-unstable-v1-client-protocol.h"

void ScreenCopyGlobals::bind(wl_registry* registry, uint32_t name, const char* interface, uint32_t offered) {
  // The first shm and output win; later outputs are ignored.
  if (std::strcmp(interface, wl_shm_interface.name) == 0 && shm == nullptr) {
    shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, wl_output_interface.name) == 0 && output == nullptr) {
    output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
  } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
    // Binding above the offered version is a protocol error, and the listener has handlers up to
    // version 3: an offer of 1 binds 1, an offer of 5 binds 3. copy_region later reads the version
    // to know which event ends the description.
    version = std::min<uint32_t>(offered, 3);
    manager = static_cast<zwlr_screencopy_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, version));
  }
}

namespace {

// Lives on copy_region's stack, with the listener holding a pointer to it, so the frame must be
// destroyed before that function returns.
struct FrameState {
  bool offered = false;  // an shm buffer's shape came
  bool described = false;  // every buffer shape came (version 3), or the one (before it)
  bool ready = false, failed = false, y_invert = false;
  uint32_t format = 0, width = 0, height = 0, stride = 0;
  int64_t shown_ns = 0;
};

void on_buffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height,
               uint32_t stride) {
  auto* s = static_cast<FrameState*>(data);
  // 32-bit pixels with the colour in the low 24 bits, as sway offers them.
  if (format != WL_SHM_FORMAT_ARGB8888 && format != WL_SHM_FORMAT_XRGB8888) return;
  s->offered = true;
  s->format = format;
  s->width = width;
  s->height = height;
  s->stride = stride;
}
void on_flags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
  static_cast<FrameState*>(data)->y_invert = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}
void on_ready(void* data, zwlr_screencopy_frame_v1*, uint32_t sec_hi, uint32_t sec_lo, uint32_t nsec) {
  auto* s = static_cast<FrameState*>(data);
  s->ready = true;
  // The seconds come in two 32-bit halves, and the high one must be widened before the shift. With
  // halves 0 and 5 and 250 nanoseconds, the result is 5000000250.
  s->shown_ns = int64_t((uint64_t(sec_hi) << 32 | sec_lo) * 1000000000ull + nsec);
}
void on_failed(void* data, zwlr_screencopy_frame_v1*) { static_cast<FrameState*>(data)->failed = true; }
// Empty, but needed: libwayland aborts when an event arrives for a null handler.
void on_damage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void on_dmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {}
void on_buffer_done(void* data, zwlr_screencopy_frame_v1*) { static_cast<FrameState*>(data)->described = true; }

const zwlr_screencopy_frame_v1_listener frame_listener{on_buffer, on_flags,  on_ready,      on_failed,
                                                       on_damage, on_dmabuf, on_buffer_done};

// Also takes an empty buffer. The reset makes a second call harmless and keeps buffer_for from
// reusing a destroyed one.
void release(ScreenCopyGlobals::Buffer& b) {
  if (b.buffer != nullptr) wl_buffer_destroy(b.buffer);
  if (b.data != nullptr) munmap(b.data, b.size);
  b = {};
}

// A buffer of the frame's shape: the kept one, or a new one in its place.
bool buffer_for(ScreenCopyGlobals& g, const FrameState& s) {
  ScreenCopyGlobals::Buffer& b = g.buffer;
  if (b.buffer != nullptr && b.format == s.format && b.width == s.width && b.height == s.height &&
      b.stride == s.stride)
    return true;
  // Released before anything can fail, so a failure below leaves the buffer empty and the next
  // call starts afresh.
  release(b);
  const size_t size = size_t(s.stride) * s.height;
  const int fd = memfd_create("screen-copy", MFD_CLOEXEC);
  if (fd < 0) return false;
  void* data = ftruncate(fd, off_t(size)) == 0 ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                               : MAP_FAILED;
  // A failed ftruncate ends up here too, as MAP_FAILED.
  if (data == MAP_FAILED) {
    close(fd);
    return false;
  }
  wl_shm_pool* pool = wl_shm_create_pool(g.shm, fd, int32_t(size));
  b.buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(s.width), int32_t(s.height), int32_t(s.stride), s.format);
  // The buffer keeps the pool's memory alive and the mapping outlives the descriptor, so both can
  // go now.
  wl_shm_pool_destroy(pool);
  close(fd);
  b.data = data;
  b.size = size;
  b.format = s.format;
  b.width = s.width;
  b.height = s.height;
  b.stride = s.stride;
  return true;
}

}  // namespace

std::optional<CopiedPixels> copy_region(wl_display* display, ScreenCopyGlobals& g, int x, int y, int width,
                                        int height) {
  if (g.manager == nullptr || g.shm == nullptr || g.output == nullptr) return std::nullopt;
  FrameState state;
  zwlr_screencopy_frame_v1* frame =
      zwlr_screencopy_manager_v1_capture_output_region(g.manager, 0, g.output, x, y, width, height);
  zwlr_screencopy_frame_v1_add_listener(frame, &frame_listener, &state);
  // Before version 3 the one buffer event is the whole description.
  auto described = [&] { return state.failed || (g.version >= 3 ? state.described : state.offered); };
  // Dispatching also sends the queued requests. If the connection is lost, ready stays false and
  // the result is empty.
  while (!described())
    if (wl_display_dispatch(display) < 0) break;
  bool copied = !state.failed && state.offered && buffer_for(g, state);
  if (copied) {
    zwlr_screencopy_frame_v1_copy(frame, g.buffer.buffer);
    while (!state.ready && !state.failed)
      if (wl_display_dispatch(display) < 0) break;
    copied = state.ready;
  }
  // Done on success and failure alike; after it no event can write into state.
  zwlr_screencopy_frame_v1_destroy(frame);
  if (!copied) return std::nullopt;

  CopiedPixels out;
  out.width = int(state.width);
  out.height = int(state.height);
  out.shown_ns = state.shown_ns;
  out.pixels.resize(size_t(state.width) * state.height);
  for (uint32_t row = 0; row < state.height; ++row) {
    // For an inverted frame of height 4, row 0 is read from row 3. The stride counts bytes and may
    // include padding, so source rows are found by stride and target rows by width.
    const uint32_t from = state.y_invert ? state.height - 1 - row : row;
    const auto* src = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(g.buffer.data) +
                                                        size_t(from) * state.stride);
    uint32_t* dst = out.pixels.data() + size_t(row) * state.width;
    for (uint32_t col = 0; col < state.width; ++col) dst[col] = src[col] & 0xFFFFFF;
  }
  return out;
}
