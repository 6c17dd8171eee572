// A real surface for tests: the engine application with recording host
// callbacks, one surface whose child runs a shell command on a real pty,
// and the last frame the renderer drew.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "config/keys.h"
#include "halvane.h"
#include "platform/testing/scratch_dir.h"
#include "surface/embedded_surface.h"

namespace halvane::testing {

class PtySurface {
 public:
  struct ClipboardWrite {
    halvane_clipboard_e clipboard;
    std::vector<std::pair<std::string, std::string>> items;  // mime, data
    bool confirm;
  };
  struct ClipboardRead {
    halvane_clipboard_e clipboard;
    void* request;
  };
  struct Confirm {
    std::string text;
    void* request;
    halvane_clipboard_request_e kind;
  };
  struct Action {
    halvane_action_e kind;
    int64_t value = 0;  // search_total, search_selected, mouse_shape
    std::string text{};  // mouse_over_link, open_url
  };

  // Starts `command` (through the shell) in a new surface; the host has a
  // selection clipboard beside the standard one when so told, as on Linux.
  explicit PtySurface(const char* command, bool selection_clipboard = false);
  ~PtySurface();

  halvane::Surface& core() { return apprt::embedded::Surface::from(surface)->core; }

  // Ticks the application until the condition holds or 30 seconds pass.
  bool eventually(const std::function<bool()>& condition);
  std::string screen();
  bool screen_contains(const std::string& text);

  // The pixel position of the middle of a viewport cell.
  double cell_x(uint16_t column) const;
  double cell_y(uint16_t row) const;
  void move_to(uint16_t column, uint16_t row, int32_t mods = 0);
  void click(uint16_t column, uint16_t row, int32_t button = HALVANE_MOUSE_LEFT, int32_t mods = 0);
  // A key pressed and let go, as the desktop view sends it: its evdev code,
  // the text it types and its unshifted character. Whether the press was
  // handled.
  bool press(config::Key key, int32_t mods = 0, const char* text = nullptr, uint32_t base = 0);

  // The colour (r, g, b) near the top-left corner of a cell in the last frame.
  uint32_t cell_color(uint16_t column, uint16_t row);
  std::vector<Action> actions_of(halvane_action_e kind);
  // The host's answer to a clipboard read or confirmation, NUL bytes included.
  void answer(std::string_view text, void* request, bool confirmed) {
    halvane_surface_complete_clipboard_request(surface, text.data(), text.size(), request, confirmed);
  }

  halvane_app_t app = nullptr;
  halvane_surface_t surface = nullptr;
  bool read_answer = true;  // what read_clipboard returns
  std::vector<ClipboardWrite> writes;
  std::vector<ClipboardRead> reads;
  std::vector<Confirm> confirms;

 private:
  static bool on_action(halvane_app_t, halvane_target, halvane_action action);
  static bool on_read(void* userdata, halvane_clipboard_e clipboard, void* request);
  static void on_confirm(void* userdata, const char* text, uintptr_t len, void* request,
                         halvane_clipboard_request_e kind);
  static void on_write(void* userdata, halvane_clipboard_e clipboard, const halvane_clipboard_item* items, size_t count,
                       bool confirm);
  static void on_frame(void* userdata, const halvane_frame* frame);

  std::string script_;
  std::vector<Action> actions_;
  std::mutex frame_mutex_;
  std::vector<uint8_t> frame_;
  uint32_t frame_width_ = 0, frame_height_ = 0, frame_stride_ = 0;
};

// A child that keeps every byte the surface writes to it in a file of its
// own. What it read between two marks the test types is taken once the
// later mark has arrived, so a wrong answer is seen at once.
class ChildReads {
 public:
  // The surface's command: `before` runs first (it may print; the terminal
  // is raw by then), then READY shows and the child reads.
  std::string command(const std::string& before = "") const;
  // What the child read since the last mark, once a new mark typed now has come.
  std::string next(PtySurface& s);

 private:
  ScratchDir dir_;
  size_t taken_ = 0;
  int marks_ = 0;
};

inline constexpr uint32_t rgb(uint8_t r, uint8_t g, uint8_t b) { return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b; }

}  // namespace halvane::testing
