#pragma once
// sway as a WaylandDesktop: a headless WaylandDisplay whose keyboard layout
// is set in its configuration, typed into by the tests' own virtual keyboard
// (dovrin-test-keyboard), which uploads that layout's keymap and presses the
// keys a person on that layout would, and reads the output's pixels on the
// same connection when asked.

#include <sys/types.h>

#include <memory>

#include "layout_keys.h"
#include "wayland_desktop.h"
#include "wayland_session.h"

namespace desktop_test {

class SwayDesktop : public WaylandDesktop {
 public:
  // `more_config`: further lines for sway's configuration.
  explicit SwayDesktop(DesktopOptions options, const std::string& more_config = {});
  ~SwayDesktop() override;

  std::string name() const override { return "sway"; }
  const DesktopOptions& options() const override { return options_; }
  std::map<std::string, std::string> client_env() const override { return display_->client_env(); }
  bool type(const std::string& text) override;
  bool set_layout(const std::string& layout) override;
  bool set_scale(double scale) override;
  bool key(const std::string& keysym, unsigned modifiers = 0) override;
  std::optional<Rect> window_rect(const std::string& title) const override { return display_->window_rect(title); }
  bool focused(const std::string& title) const override { return display_->focused(title); }
  std::optional<Image> pixels(const Rect& area) const override { return display_->pixels(area); }
  // The pixels of a layout rectangle as the keyboard's own connection copies
  // them from the compositor's next frame: no process for each read.
  std::optional<Image> screen_copy(const Rect& area);
  // Gives the seat a pointer (the tests' keyboard's virtual one), which
  // clients started afterwards hear of; before it, clicks reach no client.
  bool add_pointer();
  // A click of the left button at a layout point, by sway's own seat cursor.
  bool click(int x, int y) const override;
  // The display beneath, for swaymsg.
  const WaylandDisplay& display() const { return *display_; }

 private:
  bool send(const std::vector<KeyEvent>& events);
  // The keyboard's next answer line; nothing when it ended or hung.
  std::optional<std::string> answer();
  // The keyboard's next `size` bytes past its answer lines.
  bool read_exactly(void* into, size_t size);
  DesktopOptions options_;
  std::unique_ptr<WaylandDisplay> display_;
  std::unique_ptr<LayoutKeys> keys_;
  pid_t keyboard_ = -1;
  int keyboard_socket_ = -1;  // its standard input and output
  std::string pending_;       // what the keyboard wrote past the last answer
};

}  // namespace desktop_test
