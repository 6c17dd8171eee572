#include "commands/tray/tray_actions.h"

#include <functional>
#include <limits>
#include <optional>

#include "commands/external/external.h"
#include "commands/ports/web_port.h"
#include "commands/projects/project_items.h"
#include "commands/projects/projects.h"
#include "commands/tray/desktop.h"
#include "commands/tray/launcher.h"
#include "common/app_error.h"
#include "framework/worker_pool.h"

namespace kavel {

namespace {

AppAction navigate(const char* route) { return {"navigate", std::nullopt, route}; }

// The program takes its time to start, or to fail: not on the main loop,
// where the menu's handler runs.
void open_off_the_loop(std::function<void()> open) {
  framework::run_on_worker_logged(std::move(open), "tray menu error");
}

// The "terminalApp" setting; "Terminal" when it is absent, NULL or unreadable.
std::string terminal_app(Db& db) {
  try {
    auto conn = db.lock();
    auto stmt = conn->prepare("SELECT value FROM app_settings WHERE key='terminalApp'");
    if (stmt.step()) return stmt.get_text(0);
  } catch (const AppError&) {
  }
  return "Terminal";
}

// The address of the port the project's pages are served on; its declared URL,
// else "http://localhost:PORT". A project without one answers as a project
// without ports always has.
std::string web_port_url(Db& db, int64_t project_id) {
  const std::optional<ProjectPort> port = web_port(list_project_ports(db, project_id));
  if (!port) throw AppError::db("Query returned no rows");
  return port->url.empty() ? "http://localhost:" + std::to_string(port->port) : port->url;
}

}  // namespace

int64_t parse_i64(std::string_view text) {
  if (text.empty()) throw AppError::other("cannot parse integer from empty string");
  bool negative = false;
  std::string_view digits = text;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
    if (digits.empty()) throw AppError::other("invalid digit found in string");
  }
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') throw AppError::other("invalid digit found in string");
    int digit = c - '0';
    // Accumulate toward the sign so that the minimum value fits.
    if (negative) {
      if (value < (std::numeric_limits<int64_t>::min() + digit) / 10)
        throw AppError::other("number too small to fit in target type");
      value = value * 10 - digit;
    } else {
      if (value > (std::numeric_limits<int64_t>::max() - digit) / 10)
        throw AppError::other("number too large to fit in target type");
      value = value * 10 + digit;
    }
  }
  return value;
}

void handle_menu_event(App& app, const std::string& id) {
  constexpr std::string_view kProjectPrefix = "project:";
  if (id.rfind(kProjectPrefix, 0) == 0) {
    handle_project_action(app, std::string_view(id).substr(kProjectPrefix.size()));
  } else if (id == "quit") {
    if (app.desktop() != nullptr) app.desktop()->exit(0);
  } else if (id == "settings") {
    dispatch_action(app, navigate("/settings"));
  } else if (id == "open-app") {
    // Back on the view the user left, as a second start of the program does.
    show_main(app);
  } else if (id == "new-project") {
    dispatch_action(app, navigate("/projects?add=manual"));
  } else if (id == "project-search") {
    show_launcher(app);
  }
}

void handle_project_action(App& app, std::string_view rest) {
  size_t colon = rest.find(':');
  int64_t id = parse_i64(rest.substr(0, colon));
  if (colon == std::string_view::npos) throw AppError::other("missing project action");
  std::string_view action = rest.substr(colon + 1);
  action = action.substr(0, action.find(':'));  // the category is not needed

  Project project = [&] {
    auto conn = app.db().lock();
    return read_project_row(*conn, id);
  }();

  if (action == "resume") {
    dispatch_action(app, AppAction{"resume", id, std::nullopt});
  } else if (action == "zed" || action == "cursor" || action == "vscode") {
    open_off_the_loop([path = project.local_path, editor = std::string(action)] { open_in_editor(path, editor); });
  } else if (action == "terminal") {
    // The setting is read first and the lock released: the terminal may take long to start.
    open_off_the_loop(
        [path = project.local_path, terminal = terminal_app(app.db())] { open_in_terminal(path, terminal); });
  } else if (action == "localhost") {
    open_off_the_loop([url = web_port_url(app.db(), id)] { open_url(url); });
  } else if (action == "github") {
    open_off_the_loop([url = project.github_url] { open_url(url); });
  }
}

}  // namespace kavel
