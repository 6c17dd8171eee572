#pragma once
// A keyboard and pointer of the test's own on KWin: a Wayland client that
// binds KWin's org_kde_kwin_fake_input, authenticates and presses evdev keys,
// which KWin turns into keys of its own keyboard layout, and moves and
// clicks KWin's pointer.

#include <cstdint>
#include <string>

struct wl_display;
struct wl_registry;
struct org_kde_kwin_fake_input;

namespace desktop_test {

class FakeInput {
 public:
  // Connects to the compositor's socket (a path); throws when it cannot, or
  // when the compositor offers no fake input of version 4 (keys).
  explicit FakeInput(const std::string& socket);
  ~FakeInput();
  FakeInput(const FakeInput&) = delete;
  FakeInput& operator=(const FakeInput&) = delete;

  // Sends a key press or release; nothing waits for it.
  void send(uint32_t evdev_code, bool pressed);
  // Moves the pointer to a layout point, and presses or releases an evdev
  // button there; nothing waits for them.
  void move_to(double x, double y);
  void button(uint32_t evdev_code, bool pressed);
  // Waits until the compositor has handled everything sent; false when the
  // connection broke.
  bool sync();

 private:
  void close();
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  org_kde_kwin_fake_input* input_ = nullptr;
};

}  // namespace desktop_test
