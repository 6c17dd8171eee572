#include "commands/tray/launcher.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

#include "commands/tray/accelerator.h"
#include "commands/tray/desktop.h"
#include "common/app_error.h"

namespace kavel {

namespace {

constexpr const char* kLauncher = "launcher";
constexpr const char* kMain = "main";

// The number of the launcher's latest show; 0 before the first.
std::atomic<int64_t> shows{0};

// The desktop's window, or the given refusal when there is none (headless).
Desktop& desktop_with(App& app, const std::string& label, const std::string& missing) {
  Desktop* desktop = app.desktop();
  if (desktop == nullptr || !desktop->has_window(label)) throw AppError::other(missing);
  return *desktop;
}

void step(Desktop& desktop, const std::string& label, Desktop::WindowStep s) {
  if (auto failure = desktop.window_step(label, s)) throw AppError::other(*failure);
}

}  // namespace

void show_launcher(App& app) {
  Desktop& desktop = desktop_with(app, kLauncher, "launcher window not found");
  // From the first key after the shortcut: the page may draw only later.
  step(desktop, kLauncher, Desktop::WindowStep::hold_keys);
  step(desktop, kLauncher, Desktop::WindowStep::center);
  step(desktop, kLauncher, Desktop::WindowStep::show);
  step(desktop, kLauncher, Desktop::WindowStep::focus);
  app.events().emit_to(kLauncher, "launcher-opened", {{"show", ++shows}});
}

int64_t launcher_ready(App& app, std::optional<int64_t> show) {
  const int64_t latest = shows;
  if (show == latest && latest != 0) {
    Desktop& desktop = desktop_with(app, kLauncher, "launcher window not found");
    step(desktop, kLauncher, Desktop::WindowStep::give_keys);
  }
  return latest;
}

std::string desktop_name(const char* current_desktop, const char* sway_socket) {
  // A list such as "ubuntu:GNOME", the most specific first.
  std::string_view names = current_desktop != nullptr ? current_desktop : "";
  while (!names.empty()) {
    const size_t colon = names.find(':');
    const std::string_view name = names.substr(0, colon);
    if (name == "GNOME") return "gnome";
    if (name == "KDE") return "kde";
    if (name == "sway") return "sway";
    names.remove_prefix(colon == std::string_view::npos ? names.size() : colon + 1);
  }
  // sway names itself to its programs by its socket.
  return sway_socket != nullptr && *sway_socket != '\0' ? "sway" : "";
}

nlohmann::ordered_json launcher_shortcuts(App& app) {
  std::vector<LauncherShortcut> shortcuts;
  Desktop* desktop = app.desktop();
  if (desktop != nullptr) shortcuts = desktop->launcher_shortcuts();
  if (shortcuts.empty())
    for (const char* shortcut : kLauncherShortcuts)
      shortcuts.push_back({shortcut, global_key_label(shortcut).value_or(shortcut),
                           LauncherShortcut::State::unavailable, "there is no desktop session"});
  static const char* const kStatus[] = {"registered", "taken", "unavailable", "waiting", "unconfirmed"};
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& s : shortcuts)
    list.push_back({{"shortcut", s.shortcut},
                    {"label", s.label},
                    {"status", kStatus[static_cast<int>(s.status)]},
                    {"problem", s.problem}});
  return {{"shortcuts", std::move(list)},
          {"desktop", desktop_name(std::getenv("XDG_CURRENT_DESKTOP"), std::getenv("SWAYSOCK"))},
          {"tray", desktop != nullptr && desktop->tray_shown()}};
}

void close_launcher(App& app) {
  Desktop& desktop = desktop_with(app, kLauncher, "launcher window not found");
  step(desktop, kLauncher, Desktop::WindowStep::hide);
}

void show_main(App& app) {
  if (app.headless()) return;
  Desktop& desktop = desktop_with(app, kMain, std::string("window not found: ") + kMain);
  step(desktop, kMain, Desktop::WindowStep::show);
  step(desktop, kMain, Desktop::WindowStep::focus);
}

void dispatch_action(App& app, AppAction action) {
  // Headless, "main" is the page holding the main window's token: there is no
  // window to show, but the action still reaches that page.
  if (app.headless()) {
    app.events().emit_to(kMain, "app-action", nlohmann::ordered_json(action));
    return;
  }
  Desktop& desktop = desktop_with(app, kMain, std::string("window not found: ") + kMain);
  step(desktop, kMain, Desktop::WindowStep::show);
  step(desktop, kMain, Desktop::WindowStep::focus);
  app.events().emit_to(kMain, "app-action", nlohmann::ordered_json(action));
}

}  // namespace kavel
