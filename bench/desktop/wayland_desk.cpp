// The Wayland desktop: a headless sway at scale 1 whose windows float, so
// that each keeps the size it asks for (tiled, each would fill the output).
#include <X11/Xlib.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "bench/desktop/desk.h"
#include "wayland_session.h"

namespace desktop_bench {

namespace {

using desktop_test::shell_quoted;

// Each read is a run of grim: its start and the compositor's copy are part
// of what a read costs.
class GrimProbe final : public ScreenProbe {
 public:
  GrimProbe(const desktop_test::WaylandDisplay& display, Rect rect) : ScreenProbe(rect), display_(display) {
    if (rect.width <= 0 || rect.height <= 0) throw std::runtime_error("an empty screen rectangle");
  }
  const std::vector<uint32_t>& grab() override {
    auto image = display_.pixels({rect_.x, rect_.y, rect_.width, rect_.height});
    if (image && image->width == rect_.width && image->height == rect_.height)
      pixels_ = std::move(image->pixels);
    else
      pixels_.assign(size_t(rect_.width) * size_t(rect_.height), 0);
    return pixels_;
  }

 private:
  const desktop_test::WaylandDisplay& display_;
  std::vector<uint32_t> pixels_;
};

class WaylandDesk final : public Desk {
 public:
  WaylandDesk(int width, int height)
      : display_(desktop_test::WaylandOptions{width, height, 1, "for_window [title=\".*\"] floating enable\n"}) {}
  std::map<std::string, std::string> client_env() const override { return display_.client_env(); }
  std::optional<Rect> window(const std::string& title) const override {
    auto r = display_.window_rect(title);
    if (!r || r->width <= 0) return std::nullopt;
    return Rect{r->x, r->y, r->width, r->height};
  }
  void focus(const std::string& title) const override { command(title, "focus"); }
  void click(int x, int y) const override {
    display_.swaymsg(shell_quoted("seat - cursor set " + std::to_string(x) + " " + std::to_string(y)));
    display_.swaymsg(shell_quoted("seat - cursor press button1"));
    display_.swaymsg(shell_quoted("seat - cursor release button1"));
  }
  void move_to_corner(const std::string& title) const override { command(title, "move position 0 0"); }
  void resize(const std::string& title, int width, int height) const override {
    command(title, "resize set width " + std::to_string(width) + " px height " + std::to_string(height) + " px");
  }
  std::pair<int, int> screen_size() const override { return {display_.options().width, display_.options().height}; }
  std::unique_ptr<ScreenProbe> probe(const Rect& rect) const override {
    return std::make_unique<GrimProbe>(display_, rect);
  }
  void type_key(KeySym keysym, bool control) const override {
    const char* name = XKeysymToString(keysym);
    if (name == nullptr) throw std::runtime_error("a key without a name");
    const std::string key = "-k " + shell_quoted(name);
    display_.wtype(control ? "-M ctrl " + key + " -m ctrl" : key);
  }

 private:
  void command(const std::string& title, const std::string& what) const {
    display_.swaymsg(shell_quoted("[title=\"^" + title + "$\"] " + what));
  }
  desktop_test::WaylandDisplay display_;
};

}  // namespace

std::unique_ptr<Desk> wayland_desk(int width, int height) { return std::make_unique<WaylandDesk>(width, height); }

}  // namespace desktop_bench
