#pragma once
// A keyboard of the test's own on KWin: a Wayland client that binds KWin's
// org_kde_kwin_fake_input, authenticates and presses evdev keys, which KWin
// turns into keys of its own keyboard layout.

#include <cstdint>
#include <string>

struct wl_display;
struct wl_registry;
struct org_kde_kwin_fake_input;

namespace desktop_test {

class FakeKeyboard {
 public:
  // Connects to the compositor's socket (a path); throws when it cannot, or
  // when the compositor offers no fake input of version 4 (keys).
  explicit FakeKeyboard(const std::string& socket);
  ~FakeKeyboard();
  FakeKeyboard(const FakeKeyboard&) = delete;
  FakeKeyboard& operator=(const FakeKeyboard&) = delete;

  // Sends a key press or release; nothing waits for it.
  void send(uint32_t evdev_code, bool pressed);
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
