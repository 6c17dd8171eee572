#pragma once
// The bridge between the terminal commands and the terminal views: one view
// per project id, kept from its first successful show until a reset, and the
// engine started by the first show. Main loop only.
//
// The engine and the views are reached through BridgeEngine and BridgeView,
// so that the bookkeeping can be exercised without a display.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace kavel::host {

// A view's place in its parent overlay, in the overlay's pixels from its
// top-left corner: the box's edges at their nearest pixel, and the box as it
// is, for a view that places itself at the finer device pixels.
struct ViewFrame {
  int x = 0, y = 0, width = 1, height = 1;
  double box_x = 0, box_y = 0, box_width = 1, box_height = 1;
  bool operator==(const ViewFrame&) const = default;
};

// The size of a view's parent, in its pixels; 0 on an axis it has not been
// given yet. `page_zoom`: its pixels per CSS pixel of the page it holds.
struct ParentSize {
  int width = 0, height = 0;
  double page_zoom = 1;
};

// The frame for the page's box (in CSS pixels): in the parent's pixels, its
// edges at the nearest pixel, at least 1 x 1 and no larger than the parent,
// which it may overlap by at most its own size; a box that is not a number
// is brought into range. The box fields hold the same box unrounded.
ViewFrame view_frame(double x, double y, double width, double height, ParentSize parent);

// One project's terminal view as the bridge uses it.
class BridgeView {
 public:
  virtual ~BridgeView() = default;  // frees the view's surface and ends its shell
  virtual void* parent() const = 0;
  virtual const ViewFrame& frame() const = 0;
  // Moves the view into `parent` above its other children when it is not
  // there yet, and sets its frame.
  virtual void place(void* parent, const ViewFrame& frame) = 0;
  virtual void remove_from_parent() = 0;
  virtual void set_hidden(bool hidden) = 0;
  virtual void set_surface_focus(bool focused) = 0;
  virtual void set_surface_visible(bool visible) = 0;
  virtual void sync_surface_size() = 0;
  // Moves the keyboard focus into the view, which gives its surface the focus.
  virtual void take_keyboard_focus() = 0;
  // Ends the view's shell as closing a terminal does; its exit is reported
  // as any other, and the view stays with it. Keys typed from now on wait
  // for the next shell.
  virtual void hang_up() = 0;
  // The view's shell has ended: a key typed there (or waiting since the
  // close) asks for the next one (TerminalBridge::next_shell_wanted).
  // False for a shell that ended before any key reached it (one that cannot
  // run, as an account's nologin): keys then start none.
  virtual bool shell_ended() = 0;
  // The next shell in the view's place, in `working_directory`, given the
  // keys that waited for it; false (the ended one stays) when it cannot start.
  virtual bool start_next_shell(const char* working_directory) = 0;
};

// The engine as the bridge starts and uses it.
class BridgeEngine {
 public:
  virtual ~BridgeEngine() = default;
  virtual bool on_main_thread() = 0;
  // Runs the whole engine start; false when a step failed (nothing is kept).
  virtual bool start() = 0;
  // Tells the engine whether one of the application's windows is active.
  virtual void update_app_focus() = 0;
  virtual ParentSize parent_size(void* parent) = 0;
  // A new view in `parent` at `frame`, with its surface; null when the
  // surface cannot be created.
  virtual std::unique_ptr<BridgeView> create_view(void* parent, const ViewFrame& frame,
                                                  const char* working_directory) = 0;
};

// How a project's shell ended: its exit status as a shell shows it (128
// plus the signal for one that was killed), whether the user closed it, and
// whether it ended before taking any key (only a new session follows it).
struct ShellExit {
  int status = 0;
  bool closed = false;
  bool at_once = false;
  bool operator==(const ShellExit&) const = default;
};

class TerminalBridge {
 public:
  explicit TerminalBridge(BridgeEngine& engine) : engine_(engine) {}

  // Told when a project's shell ends, and when a new one took its place.
  std::function<void(int64_t project_id, const ShellExit&)> on_shell_exited;
  std::function<void(int64_t project_id)> on_shell_restarted;

  bool show(void* parent, int64_t project_id, const char* working_directory, double x, double y, double width,
            double height);
  void hide(int64_t project_id);
  void destroy(int64_t project_id);
  void hide_all();
  // Ends every view, before the windows go.
  void destroy_all();

  // The engine reports that the shell of `view` ended.
  void shell_exited(BridgeView* view, uint32_t exit_status);
  // The engine asks to close `view`: a running shell is hung up on, and its
  // exit leaves the view in the ended state, told as a close; an ended one
  // gets the next shell. Nothing for a view that is gone.
  void close_requested(BridgeView* view);
  // A key in the ended view asks for the next shell, in the view's place.
  void next_shell_wanted(BridgeView* view);
  std::optional<ShellExit> shell_exit(int64_t project_id) const;

  bool started() const { return started_; }
  BridgeView* view(int64_t project_id) const;
  const std::map<int64_t, std::unique_ptr<BridgeView>>& views() const { return views_; }

 private:
  static void hide_view(BridgeView& view);
  // Unhides the view in front of the page and gives it the keyboard.
  void present(BridgeView& view);
  std::optional<int64_t> project_of(const BridgeView* view) const;
  bool restart(int64_t project_id);

  BridgeEngine& engine_;
  bool started_ = false;
  std::map<int64_t, std::unique_ptr<BridgeView>> views_;
  std::map<int64_t, std::string> working_directories_;
  std::map<int64_t, ShellExit> exits_;
  std::set<int64_t> closing_;  // hung up on by a close, not ended yet
};

}  // namespace kavel::host
