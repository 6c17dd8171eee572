#pragma once
// What the framework services need from the desktop: file dialogs and window
// operations. Desktop mode supplies GTK implementations; headless mode has no
// windows and answers with clear errors.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>

namespace kavel::framework {

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "json"
};

struct DialogOptions {
  bool save = false;       // a save dialog, else an open dialog
  bool directory = false;  // open: pick folders
  bool multiple = false;   // open: several entries
  std::optional<std::string> default_path;
  std::optional<std::string> title;
  std::vector<DialogFilter> filters;
};

struct DialogResult {
  std::optional<std::string> error;  // the dialog could not be shown
  std::vector<std::string> paths;    // empty when the user cancelled
};

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // Shows a dialog for `window`; `done` runs once, on the main loop.
  virtual void show(const std::string& window, const DialogOptions& options,
                    std::function<void(DialogResult)> done) = 0;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // "hide", "start_dragging", "toggle_maximize", ... on the window `window`.
  // Returns an error text, or nothing on success.
  virtual std::optional<std::string> window_operation(const std::string& window,
                                                      std::string_view operation) = 0;
  // Whether the global shortcut `shortcut` ("Alt+Space") is registered.
  virtual bool shortcut_registered(std::string_view shortcut) const = 0;
  // Tells whether the page in `window` now shows its dark appearance.
  virtual void set_page_dark(const std::string& window, bool dark) = 0;
};

// The message of every window or dialog service when no window exists.
inline constexpr const char* kHeadlessMessage = "dovrin is running headless: there is no native window";

// Headless: no dialogs; a test answers them through the test seam
// (`framework/test_seam.h`).
class HeadlessDialogHost : public DialogHost {
 public:
  void show(const std::string& window, const DialogOptions& options,
            std::function<void(DialogResult)> done) override;
};

class HeadlessWindowHost : public WindowHost {
 public:
  std::optional<std::string> window_operation(const std::string&, std::string_view) override {
    return kHeadlessMessage;
  }
  bool shortcut_registered(std::string_view) const override { return false; }
  void set_page_dark(const std::string&, bool) override {}
};

// GtkFileChooserNative, parented to the window that `parent_of` names.
class GtkDialogHost : public DialogHost {
 public:
  explicit GtkDialogHost(std::function<GtkWindow*(const std::string&)> parent_of)
      : parent_of_(std::move(parent_of)) {}
  void show(const std::string& window, const DialogOptions& options,
            std::function<void(DialogResult)> done) override;

 private:
  std::function<GtkWindow*(const std::string&)> parent_of_;
};

}  // namespace kavel::framework
