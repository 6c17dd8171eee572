// The X11 desktop: an Xvfb with openbox, fonts at 96 dpi.
#include <X11/Xatom.h>

#include <stdexcept>

#include "bench/desktop/desk.h"
#include "desktop_session.h"

namespace desktop_bench {

namespace {

// Window titles are looked up afresh on every call, so no window id is kept here. Focus, move and
// resize do nothing when no window has the title.
class X11Desk final : public Desk {
 public:
  X11Desk(int width, int height) : display_(width, height) {
    // Fonts in points at 96 dpi, as a desktop sets it.
    const char resources[] = "Xft.dpi:\t96\n";
    // The length leaves out the array's closing NUL, so the property holds only the resource text.
    XChangeProperty(display_.x(), DefaultRootWindow(display_.x()), XA_RESOURCE_MANAGER, XA_STRING, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(resources), sizeof resources - 1);
    // Xlib buffers requests. This round trip makes sure the server has the property before
    // openbox, a separate client, starts.
    XSync(display_.x(), False);
    openbox_.emplace(desktop_test::start_openbox(display_));
  }
  std::map<std::string, std::string> client_env() const override { return {{"DISPLAY", display_.name()}}; }
  std::optional<Rect> window(const std::string& title) const override {
    auto found = display_.find_window(title);
    // A window that exists but is not yet viewable counts as absent, so its geometry is never
    // reported early.
    if (!found || !display_.is_viewable(*found)) return std::nullopt;
    auto [x, y] = display_.position_of(*found);
    auto [width, height] = display_.size_of(*found);
    return Rect{x, y, width, height};
  }
  void focus(const std::string& title) const override {
    if (auto w = display_.find_window(title)) {
      // Activation goes through the window manager, while windowfocus sets the X input focus
      // directly. With --sync each waits for its effect before the next step.
      display_.xdotool("windowactivate --sync " + std::to_string(*w));
      display_.xdotool("windowfocus --sync " + std::to_string(*w));
    }
  }
  void click(int x, int y) const override {
    display_.xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }
  void move_to_corner(const std::string& title) const override {
    // The frame is moved, not the client window, so the decoration's corner lands at 0,0. resize()
    // addresses the client window itself.
    if (auto w = display_.find_window(title))
      display_.xdotool("windowmove --sync " + std::to_string(display_.frame_of(*w)) + " 0 0");
  }
  void resize(const std::string& title, int width, int height) const override {
    if (auto w = display_.find_window(title))
      display_.xdotool("windowsize --sync " + std::to_string(*w) + " " + std::to_string(width) + " " +
                       std::to_string(height));
  }
  std::pair<int, int> screen_size() const override {
    const int screen = DefaultScreen(display_.x());
    return {DisplayWidth(display_.x(), screen), DisplayHeight(display_.x(), screen)};
  }
  // Xvfb draws what a compositor would (openbox only manages the windows).
  pid_t compositor_pid() const override { return display_.server_pid(); }
  std::unique_ptr<ScreenProbe> probe(const Rect& rect) const override {
    return std::make_unique<ShmProbe>(display_.x(), rect);
  }
  void type_key(KeySym keysym, bool control) const override { xtest_key(display_.x(), keysym, control); }

 private:
  desktop_test::XDisplay display_;
  // Optional because openbox can start only after the constructor body has set the resources.
  // Declared after display_, it is destroyed first, while the display still exists.
  std::optional<desktop_test::Child> openbox_;
};

}  // namespace

std::unique_ptr<Desk> x11_desk(int width, int height) { return std::make_unique<X11Desk>(width, height); }

}  // namespace desktop_bench
