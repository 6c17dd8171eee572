#pragma once
// Desktop mode as start-up sees it: windows, dialogs and tray behind one
// interface, so that the program people start needs none of the desktop
// libraries (GTK, WebKitGTK, appindicator, X11) until a display is used.

#include <glib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/tray/desktop.h"
#include "db/catalogue_problem.h"
#include "framework/hosts.h"
#include "lib/app.h"

namespace kavel::desktop {

class DesktopMode : public Desktop, public framework::WindowHost {
 public:
  virtual framework::DialogHost& dialogs() = 0;
  // Before anything touches `data_dir`. The status this process exits with
  // when it must not run: 0 when an instance already runs on it and was asked
  // to show itself; a failure when that instance did not answer (said on
  // standard error and in a window). Nothing when this process runs.
  virtual std::optional<int> claim_instance(const std::filesystem::path& data_dir) = 0;
  // Creates the windows loading `url_of(label)`, the tray and the shortcuts.
  // Main loop only. Throws AppError.
  virtual void setup(App& app, GMainLoop* loop, const std::function<std::string(std::string_view)>& url_of) = 0;
  // Before `app` is destroyed.
  virtual void shutdown() = 0;
  // Tells the user what is wrong with the catalogue. Fatal: returns once
  // they close the window; else it stays beside the app's windows.
  virtual void show_problem(const CatalogueProblem& problem, bool fatal) = 0;
};

// Opens desktop mode; null when it cannot be had (no display): run headless.
// `launcher`: the command line asks for the launcher (`--launcher`).
// The program without the desktop libraries hands the whole process over to
// the one with them (same arguments) and does not return unless that fails.
std::unique_ptr<DesktopMode> open_desktop(int& argc, char**& argv, bool launcher);

}  // namespace kavel::desktop
