#pragma once
// The terminals under measurement, each on the benchmark's desktop running
// the shell driver at 120x40 cells in JetBrains Mono 11 pt, each with its
// defaults otherwise (the cursor blinks where that is the default): the real
// dovrin with one project's terminal view, and the peers xterm, kitty and
// alacritty on X11, foot on Wayland.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/desktop/desk.h"
#include "bench/desktop/shell_driver.h"
#include "desktop_session.h"

namespace desktop_bench {

constexpr int kColumns = 120, kRows = 40;
constexpr double kFontPoints = 11;

class Terminal {
 public:
  Terminal(const Desk& desk, const std::filesystem::path& folder) : desk_(desk), driver_(folder / "driver") {}
  virtual ~Terminal() = default;
  virtual pid_t pid() const = 0;
  // The terminal's pixels on the screen.
  virtual Rect area() const = 0;
  // Gives the terminal the keyboard.
  virtual void focus() const = 0;
  const ShellDriver& driver() const { return driver_; }
  // "rows x columns" as the shell sees them, or nothing when it does not answer.
  std::optional<std::pair<int, int>> grid() const;

 protected:
  const Desk& desk_;
  ShellDriver driver_;
};

bool peer_installed(const std::string& name);
// Starts the peer and waits for its window and its shell; throws with the reason.
std::unique_ptr<Terminal> start_peer(const Desk& desk, const std::string& name, const std::filesystem::path& folder);

// dovrin in desktop mode: the app first, the terminal view when asked.
class Dovrin final : public Terminal {
 public:
  // Starts the app and waits for its main window; throws with the reason.
  // The GL driver keeps the shaders it compiled in `shader_cache`, as it
  // does in the user's cache from one launch to the next.
  Dovrin(const Desk& desk, const std::filesystem::path& folder, const std::filesystem::path& shader_cache);
  pid_t pid() const override { return app_.pid(); }
  Rect area() const override;
  void focus() const override;
  // Opens project 1's terminal view, sized to 120x40 cells as closely as the
  // window allows; throws when it does not show.
  void open_terminal_view();
  // A call of the page that the main thread answers (the project list).
  desktop_test::Reply idle_call() const { return app_.call(app_.main_token(), "list_projects", "{}"); }

 private:
  bool show_box(int width, int height);
  desktop_test::DovrinDesktop app_;
  std::filesystem::path project_;
  int box_width_ = 0, box_height_ = 0;
};

}  // namespace desktop_bench
