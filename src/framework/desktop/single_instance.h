#pragma once
// One running instance per user and data folder: the first start owns the
// application's name on the session bus; a later start asks it to show its
// main window and exits.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <string>

namespace kavel::desktop {

// The name, window class and Wayland application id of the desktop windows,
// and the base name of the desktop entry.
inline constexpr const char* kApplicationId = "dev.dovrin.app";

// The bus name for `data_dir`: kApplicationId for the default folder
// (`default_dir`), with a hash of the folder's path added for any other, so
// that instances on different catalogues stay apart.
std::string application_id(const std::filesystem::path& data_dir, const std::filesystem::path& default_dir);

class SingleInstance {
 public:
  enum class Claim {
    Primary,    // this process runs; `on_activate` is called on each later start
    HandedOver, // another instance runs and was asked to show itself
    Off,        // no session bus: this process runs without the check (printed)
  };

  // After gtk_init. `startup_id` is the launcher's startup notification id
  // (or activation token) as the environment held it before gtk_init; the
  // running instance gets it, so that its window may take the focus.
  // `on_activate` runs on the main loop.
  Claim claim(const std::string& id, const std::string& startup_id, std::function<void()> on_activate);

 private:
  // Never freed: GApplication leaves the bus only from g_application_run,
  // and warns when it goes while registered. It lasts until the process ends.
  GtkApplication* application_ = nullptr;
  std::function<void()> on_activate_;
};

}  // namespace kavel::desktop
