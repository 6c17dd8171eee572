/*
 * Builds a project's checklist in a fixed order from its database row, its folder and a few
 * outside programs. The row is read first, and a folder that cannot be opened ends the list at
 * once, because the later checks look inside it. The git, port and Docker checks turn an AppError
 * into an item of their own, so one failure does not hide the others, while database errors reach
 * the caller. Dependencies and package manager are looked at only when there is a package.json.
 */
#include "commands/diagnostics/diagnostics.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/analyzer/analyzer_fs.h"
#include "commands/docker/docker.h"
#include "commands/git/git_status.h"
#include "commands/git/tool_run.h"
#include "commands/ports/ports.h"
#include "commands/runner/subprocess.h"
#include "common/app_error.h"

namespace kavel {
namespace fs = std::filesystem;
namespace {

using analyzer::exists;
using analyzer::Folder;

// A copy of what the checks need from the database, so that they can run after the lock is
// released.
struct ProjectFacts {
  std::string path;
  std::string package_manager;
  std::vector<uint16_t> ports;
};

// The lock lasts until the return, so the project and its ports come from one hold of the
// connection.
ProjectFacts read_project(Db& db, int64_t project_id) {
  auto conn = db.lock();
  ProjectFacts facts;
  auto project = conn->prepare("SELECT local_path, package_manager FROM projects WHERE id=?1");
  project.bind_all(project_id);
  // No row means an unknown project id, which is an error for the caller and not a checklist item.
  if (!project.step()) throw AppError::db("Query returned no rows");
  facts.path = project.get_text(0);
  facts.package_manager = project.get_text(1);
  auto ports = conn->prepare("SELECT port FROM project_ports WHERE project_id=?1");
  ports.bind_all(project_id);
  while (ports.step()) facts.ports.push_back(ports.get_u16(0));
  return facts;
}

// Takes the lock for itself, so the caller must not be holding it.
std::vector<std::string> missing_required_keys(Db& db, int64_t project_id) {
  auto conn = db.lock();
  auto query = conn->prepare(
      "SELECT key FROM project_env_vars WHERE project_id=?1 AND required=1 AND is_set=0");
  query.bind_all(project_id);
  std::vector<std::string> keys;
  while (query.step()) keys.push_back(query.get_text(0));
  return keys;
}

// Lines of program output; a final line feed does not start another one.
std::size_t line_count(std::string_view text) {
  // "a\nb\n" counts 2: after the second line feed is cut off the text is empty and the loop ends.
  // "a\nb" also counts 2, through the break, and an empty text counts 0.
  std::size_t lines = 0;
  while (!text.empty()) {
    ++lines;
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

DiagnosticItem git_item(const Folder& p, const std::string& path) {
  DiagnosticItem item{"git", "Git status", "", ""};
  if (!exists(p, ".git")) {
    item.level = "skip";
    item.detail = "Not a git repository";
    return item;
  }
  std::size_t n = 0;
  try {
    // One line of the listing is one changed path, so the count is the number of changes.
    n = line_count(ProjectGit(path).status_listing());
  } catch (const AppError& e) {
    // The reason the Git tab gives: refused, not started, or too slow.
    item.level = "warn";
    item.detail = e.text();
    return item;
  }
  item.level = n > 0 ? "warn" : "ok";
  item.detail = n > 0 ? std::to_string(n) + " uncommitted change(s)" : "Clean working tree";
  return item;
}

DiagnosticItem env_item(Db& db, int64_t project_id, const Folder& p) {
  DiagnosticItem item{"env", ".env", "", ""};
  // Either file counts as an environment in use, and that is decided before the templates: a
  // project with both .env.local and .env.example is judged by its variables, not reported as
  // lacking .env.
  const bool in_use = exists(p, ".env") || exists(p, ".env.local");
  const bool template_present = exists(p, ".env.example") || exists(p, ".env.sample");
  if (in_use) {
    const auto keys = missing_required_keys(db, project_id);
    if (keys.empty()) {
      item.level = "ok";
      item.detail = "All set";
    } else {
      item.level = "warn";
      item.detail = "Missing required variables: ";
      // The separator goes before every key but the first: "API_KEY, DB_URL".
      for (std::size_t i = 0; i < keys.size(); ++i) item.detail += (i ? ", " : "") + keys[i];
    }
  } else if (template_present) {
    item.level = "error";
    item.detail = ".env.example exists but .env is missing";
  } else {
    item.level = "skip";
    item.detail = "No .env in use";
  }
  return item;
}

// One item per declared port, in their order, from one reading of the
// system's socket tables; a reading that fails says so instead of "Available".
std::vector<DiagnosticItem> port_items(const std::vector<uint16_t>& ports) {
  std::vector<DiagnosticItem> items;
  // With no ports declared the socket tables are not read at all.
  if (ports.empty()) return items;
  std::vector<PortUsage> usage;
  std::string failure;
  try {
    // The loop below pairs usage[i] with ports[i], so it relies on one result per requested port,
    // in the same order, repeated ports included.
    usage = list_used_ports(ports);
  } catch (const AppError& e) {
    failure = e.text();
  }
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const std::string number = std::to_string(ports[i]);
    // Looked at before usage, which is still empty when the reading threw.
    if (!failure.empty()) {
      items.push_back({"port_" + number, "Port " + number, "warn", "Could not check: " + failure});
    } else if (usage[i].in_use) {
      items.push_back({"port_" + number, "Port " + number, "warn", "In use (possible conflict)"});
    } else {
      items.push_back({"port_" + number, "Port " + number, "ok", "Available"});
    }
  }
  return items;
}

DiagnosticItem docker_item(const Folder& p) {
  bool compose_file = false;
  for (const char* name : {"docker-compose.yml", "compose.yml", "docker-compose.yaml", "compose.yaml"}) {
    compose_file = compose_file || exists(p, name);
  }
  // Docker is asked only when one of the four compose files is there; a Dockerfile alone leaves
  // the check skipped.
  if (!compose_file) return {"docker", "Docker", "skip", "No Docker configuration"};
  try {
    // False means the daemon is not running; other troubles arrive as an AppError with their own
    // text.
    if (check_docker_status()) return {"docker", "Docker", "ok", "Docker daemon running"};
    return {"docker", "Docker", "error", std::string(kDockerNotRunning)};
  } catch (const AppError& e) {
    // Refused this account, or stopped at its deadline: as the Docker tab says it.
    return {"docker", "Docker", "error", e.text()};
  }
}

// Falls back to npm for an empty or unknown manager, so "pip" with a package.json is still told
// "npm install".
std::string install_command(const std::string& manager) {
  if (manager == "pnpm" || manager == "yarn" || manager == "bun") return manager + " install";
  return "npm install";
}

// Decides whether the manager is looked up at all: just these four names reach the login shell.
bool known_manager(const std::string& manager) {
  return manager == "pnpm" || manager == "yarn" || manager == "bun" || manager == "npm";
}

}  // namespace

std::vector<DiagnosticItem> run_diagnostics(Db& db, int64_t project_id) {
  const ProjectFacts facts = read_project(db, project_id);
  std::error_code ec;
  // The error_code form makes an unreadable or missing path count as no directory instead of
  // throwing.
  const auto tree = fs::is_directory(facts.path, ec) ? ProjectTree::open(facts.path) : std::nullopt;
  // Covers both a path that is no directory and a folder that could not be opened.
  if (!tree) return {{"folder", "Folder", "error", facts.path + " not found"}};
  // Every look below stays inside the project: a name whose link leads out is absent.
  const Folder p(*tree, "");

  std::vector<DiagnosticItem> items;
  items.push_back({"folder", "Folder", "ok", facts.path});
  items.push_back(git_item(p, facts.path));
  items.push_back(env_item(db, project_id, p));
  // Items are moved out of the temporary list, which lives until the loop ends.
  for (DiagnosticItem& item : port_items(facts.ports)) items.push_back(std::move(item));
  items.push_back(docker_item(p));

  if (!exists(p, "package.json")) return items;
  const std::string& manager = facts.package_manager;
  if (exists(p, "node_modules")) {
    items.push_back({"deps", "Dependencies", "ok", "node_modules present"});
  } else {
    items.push_back({"deps", "Dependencies", "warn", "node_modules missing. Run " + install_command(manager)});
  }
  // Another manager, or none, gets no "pm" item, neither good nor bad.
  if (known_manager(manager)) {
    // As runs find it: the user's login shell, whose profile sets the search path.
    const ShellLookup lookup = login_shell_lookup(manager);
    if (lookup.found) {
      items.push_back({"pm", "Package manager", "ok", manager + " available"});
    } else if (lookup.overran) {
      // A lookup stopped at its deadline proves nothing about the manager, so it is told apart
      // from "not found".
      items.push_back({"pm", "Package manager", "error",
                       tools::overran_text("the login shell's command -v " + manager, kToolDeadline)});
    } else {
      items.push_back({"pm", "Package manager", "error", manager + " not found"});
    }
  }
  return items;
}

}  // namespace kavel
