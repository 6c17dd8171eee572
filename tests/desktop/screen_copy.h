#pragma once
// A Wayland client's read of the output's pixels through wlroots' screen
// copy: a region of the first output, copied into a shared-memory buffer of
// the client's once the compositor has drawn its next frame. For the tests'
// keyboard, so that keys and reads share one connection.

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct zwlr_screencopy_manager_v1;

struct ScreenCopyGlobals {
  wl_shm* shm = nullptr;
  wl_output* output = nullptr;
  zwlr_screencopy_manager_v1* manager = nullptr;
  uint32_t version = 0;
  // The last copy's buffer, kept for the next copy of the same size.
  struct Buffer {
    wl_buffer* buffer = nullptr;
    void* data = nullptr;
    size_t size = 0;
    uint32_t format = 0, width = 0, height = 0, stride = 0;
  } buffer;

  // Binds the global when it is one of these.
  void bind(wl_registry* registry, uint32_t name, const char* interface, uint32_t offered);
};

struct CopiedPixels {
  int width = 0, height = 0;     // device pixels
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, row by row from the top
  int64_t shown_ns = 0;          // when the compositor showed the frame copied (CLOCK_MONOTONIC)
};

// The layout rectangle's pixels; nothing when the compositor has no screen
// copy or refused this one.
std::optional<CopiedPixels> copy_region(wl_display* display, ScreenCopyGlobals& globals, int x, int y, int width,
                                        int height);
