#pragma once
// GNOME Shell as a WaylandDesktop: `gnome-shell --headless --wayland` with
// one virtual monitor, run as an unprivileged user with a session bus and a
// system bus of its own (without a system bus the Shell's start throws; no
// service answers on this one). The keyboard layout is its input source in
// GSettings; keys go through mutter's remote desktop (evdev codes from the
// layout's keymap); pixels come from the Shell's screenshot interface;
// windows and focus from the Shell's Eval, which --unsafe-mode opens: GNOME
// shows its window list to no other caller, and an extension of our own
// would have to be installed and enabled before the Shell starts.

#include <sys/types.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "layout_keys.h"
#include "wayland_desktop.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GVariant GVariant;

namespace desktop_test {

class GnomeDesktop : public WaylandDesktop {
 public:
  explicit GnomeDesktop(DesktopOptions options);
  ~GnomeDesktop() override;

  std::string name() const override { return "GNOME Shell"; }
  const DesktopOptions& options() const override { return options_; }
  // The socket, GDK_BACKEND=wayland and the session bus: a GNOME
  // application shares the Shell's session bus.
  std::map<std::string, std::string> client_env() const override;
  bool type(const std::string& text) override;
  bool set_layout(const std::string& layout) override;
  bool set_scale(double scale) override;
  bool key(const std::string& keysym, unsigned modifiers = 0) override;
  // Puts the tests' pointer on the seat, which clients started afterwards
  // hear of as they start; one started before may miss its first click.
  bool add_pointer();
  // A left click at a layout point, by that pointer.
  bool click(int x, int y) const override;
  std::optional<Rect> window_rect(const std::string& title) const override;
  bool focused(const std::string& title) const override;
  std::optional<Image> pixels(const Rect& area) const override;

  // Runs JavaScript in the Shell; its value as JSON, or nothing when it threw.
  std::optional<nlohmann::json> eval(const std::string& code) const;

 private:
  // Starts `argv` as the desktop's user in its process group; its output to `log`.
  pid_t spawn(const std::vector<std::string>& argv, const std::string& log);
  void gsettings(const std::string& schema, const std::string& key, const std::string& value);
  // Applies options_.scale to the monitor; throws when the Shell refuses it.
  // The Shell's process once it says it has started; -1 when it never did.
  pid_t start_shell(bool again);
  // The overview left, the scale set, the remote desktop's keyboard on the seat.
  void make_ready();
  // Whether the seat has a device of the Clutter type ("KEYBOARD_DEVICE", "POINTER_DEVICE").
  bool seat_has(const std::string& type) const;
  // The Shell and a child of its stuck in its fork, ended.
  void end_shell(pid_t shell);
  void apply_scale();
  bool send(const std::vector<KeyEvent>& events);
  std::string log_text() const;
  // A method call on the session bus: its reply, or nothing on an error.
  GVariant* call(const char* destination, const char* path, const char* interface, const char* method, GVariant* args,
                 const char* reply_type, std::string* error = nullptr) const;

  DesktopOptions options_;
  std::unique_ptr<LayoutKeys> keys_;
  std::string runtime_;  // the user's XDG_RUNTIME_DIR and HOME
  std::map<std::string, std::string> env_;
  pid_t group_ = -1;  // every process of the desktop's
  std::vector<pid_t> children_;
  GDBusConnection* bus_ = nullptr;
  std::string remote_session_;  // the remote desktop session's object path
};

}  // namespace desktop_test
