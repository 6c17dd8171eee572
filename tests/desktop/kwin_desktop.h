#pragma once
// A headless KWin of the test's own: `kwin_wayland --virtual` with one
// output of the chosen mode, scale and keyboard layout, run as an
// unprivileged user in a private folder (its runtime folder, home and
// settings) with a session bus of its own. Keys, pixels and windows go
// through kwin_test_client, the tests' client of KWin that runs beside it as
// the same user: KWin grants its fake input and screenshot interfaces only to
// a program it can identify, through the desktop file that names it.

#include <sys/types.h>

#include <string>
#include <vector>

#include "layout_keys.h"
#include "wayland_desktop.h"

namespace desktop_test {

class KwinDesktop : public WaylandDesktop {
 public:
  explicit KwinDesktop(DesktopOptions options);
  ~KwinDesktop() override;
  KwinDesktop(const KwinDesktop&) = delete;
  KwinDesktop& operator=(const KwinDesktop&) = delete;

  std::string name() const override { return "KWin"; }
  const DesktopOptions& options() const override { return options_; }
  std::map<std::string, std::string> client_env() const override;
  bool type(const std::string& text) override;
  bool key(const std::string& keysym, unsigned modifiers = 0) override;
  bool click(int x, int y) const override;
  std::optional<Rect> window_rect(const std::string& title) const override;
  bool focused(const std::string& title) const override;
  std::optional<Image> pixels(const Rect& area) const override;

  // What KWin wrote to its standard output and error: for messages.
  std::string log() const;

 private:
  struct ManagedWindow {
    std::string caption;
    Rect rect;
    bool active = false;
  };
  // Every window KWin manages, as a script of its own lists them; nothing
  // when the script did not run.
  std::optional<std::vector<ManagedWindow>> windows() const;
  bool press(const LayoutKey& key);
  // Sends one command line to kwin_test_client and reads its answer line.
  std::string ask(const std::string& command) const;
  bool read_exactly(std::string& out, size_t size) const;
  void stop();

  DesktopOptions options_;
  std::string root_;  // KWin's HOME and XDG_RUNTIME_DIR
  std::string socket_;
  pid_t bus_ = -1, kwin_ = -1, client_ = -1;
  int client_fd_ = -1;                // kwin_test_client's standard input and output
  mutable std::string client_input_;  // read from it but not yet taken
  mutable int queries_ = 0;
};

}  // namespace desktop_test
