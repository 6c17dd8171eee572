// The Wayland desktop: a headless sway at scale 1 whose windows float, so
// that each keeps the size it asks for (tiled, each would fill the output),
// typed into and read by the tests' own keyboard client.
#include <X11/Xlib.h>

#include <stdexcept>

#include "bench/desktop/desk.h"
#include "sway_desktop.h"

namespace desktop_bench {

namespace {

using desktop_test::shell_quoted;

// Each read is a screen copy on the keyboard's own connection, answered once
// sway has drawn its next frame, with the time it showed that frame: a key
// is timed to the frame that first showed it, not to the read's answer.
class CopyProbe : public ScreenProbe {
 public:
  CopyProbe(desktop_test::SwayDesktop& sway, Rect rect) : ScreenProbe(rect), sway_(sway) {
    if (rect.width <= 0 || rect.height <= 0) throw std::runtime_error("an empty screen rectangle");
  }
  const std::vector<uint32_t>& grab() override {
    auto image = sway_.screen_copy({rect_.x, rect_.y, rect_.width, rect_.height});
    if (image && image->width == rect_.width && image->height == rect_.height) {
      pixels_ = std::move(image->pixels);
      shown_ns_ = image->shown_ns;
    } else {
      pixels_.assign(size_t(rect_.width) * size_t(rect_.height), 0);
      shown_ns_ = 0;
    }
    return pixels_;
  }

 protected:
  desktop_test::SwayDesktop& sway_;

 private:
  std::vector<uint32_t> pixels_;
};

// The output at 60 Hz, as a user's display runs, and at 240 Hz while keys
// are timed: at 60 Hz a read's wait of up to 16.7 ms would hide what the
// terminals take (about 4 ms here).
constexpr int kRefreshHz = 60, kKeyRefreshHz = 240;

std::string output_mode(int width, int height, int hz) {
  return "output HEADLESS-1 mode " + std::to_string(width) + "x" + std::to_string(height) + "@" + std::to_string(hz) +
         "Hz";
}

class KeyProbe final : public CopyProbe {
 public:
  KeyProbe(desktop_test::SwayDesktop& sway, Rect rect) : CopyProbe(sway, rect) {
    if (!refresh(kKeyRefreshHz)) throw std::runtime_error("sway refused the output's refresh");
  }
  ~KeyProbe() override { refresh(kRefreshHz); }

 private:
  bool refresh(int hz) {
    return sway_.display().swaymsg(shell_quoted(output_mode(sway_.options().width, sway_.options().height, hz)))
        .has_value();
  }
};

class WaylandDesk final : public Desk {
 public:
  WaylandDesk(int width, int height)
      : sway_(std::make_unique<desktop_test::SwayDesktop>(desktop_test::DesktopOptions{width, height, 1, "us"},
                                                          "for_window [title=\".*\"] floating enable\n" +
                                                              output_mode(width, height, kRefreshHz) + "\n")) {
    // The seat has no pointer of its own: without one, sway's cursor clicks
    // reach no window. Put on before any terminal starts, so each sees it.
    if (!sway_->add_pointer()) throw std::runtime_error("sway took no pointer");
  }
  std::map<std::string, std::string> client_env() const override { return sway_->client_env(); }
  std::optional<Rect> window(const std::string& title) const override {
    auto r = sway_->window_rect(title);
    if (!r || r->width <= 0) return std::nullopt;
    return Rect{r->x, r->y, r->width, r->height};
  }
  void focus(const std::string& title) const override { command(title, "focus"); }
  void click(int x, int y) const override {
    if (!sway_->click(x, y)) throw std::runtime_error("sway refused a click");
  }
  void move_to_corner(const std::string& title) const override { command(title, "move position 0 0"); }
  void resize(const std::string& title, int width, int height) const override {
    command(title, "resize set width " + std::to_string(width) + " px height " + std::to_string(height) + " px");
  }
  std::pair<int, int> screen_size() const override { return {sway_->options().width, sway_->options().height}; }
  pid_t compositor_pid() const override { return sway_->display().compositor_pid(); }
  std::unique_ptr<ScreenProbe> probe(const Rect& rect) const override {
    return std::make_unique<CopyProbe>(*sway_, rect);
  }
  std::unique_ptr<ScreenProbe> key_probe(const Rect& rect) const override {
    return std::make_unique<KeyProbe>(*sway_, rect);
  }
  // Timed by the caller from the keyboard's answer: the compositor has the key.
  void type_key(KeySym keysym, bool control) const override {
    const char* name = XKeysymToString(keysym);
    if (name == nullptr) throw std::runtime_error("a key without a name");
    if (!sway_->key(name, control ? desktop_test::kCtrl : 0u)) throw std::runtime_error("sway refused a key");
  }

 private:
  void swaymsg(const std::string& what) const { sway_->display().swaymsg(shell_quoted(what)); }
  void command(const std::string& title, const std::string& what) const {
    swaymsg("[title=\"^" + title + "$\"] " + what);
  }
  std::unique_ptr<desktop_test::SwayDesktop> sway_;
};

}  // namespace

std::unique_ptr<Desk> wayland_desk(int width, int height) { return std::make_unique<WaylandDesk>(width, height); }

}  // namespace desktop_bench
