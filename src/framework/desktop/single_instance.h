#pragma once
// One running instance per user and data folder: the first start owns the
// application's name on the session bus; a later start asks it to show its
// main window (or, for `dovrin --launcher`, its launcher) and exits. An
// instance that is quitting says so, and the later start waits until it has
// gone and runs in its place. When the name's owner does not answer, the
// later start says so and what to do.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <string>

namespace kavel::desktop {

// The name, window class and Wayland application id of the desktop windows,
// and the base name of the desktop entry.
inline constexpr const char* kApplicationId = "dev.dovrin.app";

// How long a later start waits for the running instance to answer.
inline constexpr int kHandOverTimeoutMs = 5000;
// How long a later start waits for a quitting instance to end: it stops its
// commands first, a grace of 5 seconds and the kill after it.
inline constexpr int kQuitWaitMs = 30000;

// The bus name for `data_dir`: kApplicationId for the default folder
// (`default_dir`), with a hash of the folder's path added for any other, so
// that instances on different catalogues stay apart.
std::string application_id(const std::filesystem::path& data_dir, const std::filesystem::path& default_dir);

// The object path GApplication exports for `id` ("/dev/dovrin/app").
std::string application_object_path(const std::string& id);

class SingleInstance {
 public:
  enum class Claim {
    primary,      // this process runs; `on_activate` is called on each later start
    handed_over,  // another instance runs and was asked to show itself
    unanswered,   // the name's owner did not answer: `problem()` says what to do
    off,          // no session bus: this process runs without the check (printed)
  };
  // What a later start asks of the running instance.
  enum class Ask { main_window, launcher };

  // After gtk_init. `startup_id` is the launcher's startup notification id
  // (or activation token) as the environment held it before gtk_init; the
  // running instance gets it, so that its window may take the focus.
  // `on_activate` and `on_launcher` run on the main loop.
  Claim claim(const std::string& id, const std::string& startup_id, Ask ask, std::function<void()> on_activate,
              std::function<void()> on_launcher);
  // After `unanswered`: what went wrong and what to do, in a few sentences,
  // and the heading that sums it up.
  const std::string& problem() const { return problem_; }
  const std::string& problem_heading() const { return heading_; }

  // The instance quits: a later start is told so (and waits for it to end)
  // instead of being answered by windows that are gone. Main loop only.
  void stop_answering();

 private:
  // What the running instance said to a later start's ask.
  enum class Answer { shown, quitting, gone, refused };
  bool become_primary(const std::string& id, GError** error);
  Answer hand_over(GDBusConnection* bus, const std::string& id, const std::string& startup_id, Ask ask);
  // Waits until `id` has no owner, kQuitWaitMs at most; whether it has none.
  static bool released(GDBusConnection* bus, const std::string& id);

  // Never freed: GApplication leaves the bus only from g_application_run,
  // and warns when it goes while registered. It lasts until the process ends.
  GtkApplication* application_ = nullptr;
  std::function<void()> on_activate_, on_launcher_;
  std::string problem_, heading_;
};

}  // namespace kavel::desktop
