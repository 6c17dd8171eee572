// Node: package.json, its lock files and the Vite configuration files.

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/analyzer/analyzer_fs.h"
#include "commands/analyzer/pattern.h"
#include "commands/analyzer/rules.h"
#include "commands/analyzer/server_ports.h"
#include "commands/analyzer/text.h"

namespace kavel::analyzer {

namespace {

using nlohmann::json;

// One row per lock file. The runner ends in a blank because the script key is appended directly:
// "bun run " and "dev" give "bun run dev".
struct PackageManager {
  const char* lock_file;
  const char* name;
  const char* runner;  // prefix of a script key
  const char* install;
};

// The order is the priority: a folder holding both pnpm-lock.yaml and yarn.lock is taken as pnpm.
// Bun has two rows because its lock file goes by two names.
constexpr PackageManager kLockFiles[] = {
    {"pnpm-lock.yaml", "pnpm", "pnpm ", "pnpm install"},
    {"yarn.lock", "yarn", "yarn ", "yarn install"},
    {"bun.lockb", "bun", "bun run ", "bun install"},
    {"bun.lock", "bun", "bun run ", "bun install"},
};
// The fallback when no lock file above is present. It has a null lock_file, so it must stay out of
// kLockFiles, whose rows are each passed to exists().
constexpr PackageManager kNpm = {nullptr, "npm", "npm run ", "npm install"};

struct Framework {
  const char* package;
  const char* name;
};

// Tested from top to bottom, so frameworks built on a library come before it: Next.js and Remix
// before React, Nuxt before Vue, SvelteKit before Svelte.
constexpr Framework kFrameworks[] = {
    {"next", "Next.js"},        {"nuxt", "Nuxt"},
    {"astro", "Astro"},         {"@remix-run/react", "Remix"},
    {"@sveltejs/kit", "SvelteKit"}, {"svelte", "Svelte"},
    {"vue", "Vue"},             {"react", "React"},
    {"express", "Express"},     {"fastify", "Fastify"},
    {"hono", "Hono"},           {"@nestjs/core", "NestJS"},
    {"electron", "Electron"},   {"@tauri-apps/api", "Tauri"},
};

struct Script {
  const char* key;
  const char* name;
  const char* type;
};

constexpr Script kScripts[] = {
    {"dev", "Dev server", "dev"}, {"start", "Start", "dev"}, {"build", "Build", "build"},
    {"test", "Test", "test"},     {"lint", "Lint", "lint"},  {"format", "Format", "format"},
};

constexpr const char* kViteConfigs[] = {"vite.config.ts", "vite.config.js", "vite.config.mjs"};

// Only the top level and the members of its objects are looked at, so deeper
// values are dropped while parsing: a deeply nested file cannot blow up memory.
constexpr int kKeptDepth = 2;

std::optional<json> parse_package_json(const std::string& text) {
  const json::parser_callback_t shallow = [](int depth, json::parse_event_t event, json&) {
    const bool opens = event == json::parse_event_t::object_start ||
                       event == json::parse_event_t::array_start;
    // The root opens at depth 0. In {"a":{"b":{"c":{}}}} the object of "b" opens at depth 2 and
    // stays, while that of "c" opens at depth 3 and is dropped. Other events pass, so plain values
    // inside kept containers survive.
    return !(opens && depth > kKeptDepth);
  };
  // With exceptions off, malformed or empty text gives a discarded value, turned into nullopt
  // here. Valid JSON that is not an object, such as [], passes, which is why the helpers below
  // check is_object() themselves.
  json doc = json::parse(text, shallow, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

const PackageManager& choose_package_manager(const Folder& dir) {
  for (const PackageManager& pm : kLockFiles) {
    if (exists(dir, pm.lock_file)) return pm;
  }
  return kNpm;
}

// Package name to version; "devDependencies" wins over "dependencies".
std::map<std::string, std::string> dependency_map(const json& doc) {
  std::map<std::string, std::string> deps;
  if (!doc.is_object()) return deps;
  for (const char* member : {"dependencies", "devDependencies"}) {
    const auto it = doc.find(member);
    if (it == doc.end() || !it->is_object()) continue;
    for (const auto& [name, value] : it->items()) {
      // A version that is not a string becomes empty, but the package still counts as a
      // dependency.
      deps[name] = value.is_string() ? value.get<std::string>() : std::string();
    }
  }
  return deps;
}

void add_scripts(const json& doc, const PackageManager& pm, ProjectAnalysis& a) {
  if (!doc.is_object()) return;
  const auto scripts = doc.find("scripts");
  if (scripts == doc.end() || !scripts->is_object()) return;
  const bool has_dev = scripts->contains("dev");
  for (const Script& s : kScripts) {
    if (!scripts->contains(s.key)) continue;
    // "start" is offered only when there is no "dev" script. With yarn and the scripts dev, start
    // and build, the commands are "yarn dev" and "yarn build".
    if (std::string_view(s.key) == "start" && has_dev) continue;
    add_cmd(a, s.name, std::string(pm.runner) + s.key, s.type);
  }
}

void add_configured_ports(const Folder& dir, std::vector<uint16_t>& ports) {
  for (const char* config : kViteConfigs) {
    const std::optional<std::string> text = read(dir / config);
    if (!text) continue;
    // Only the first match in each configuration file is considered: "port: 3001" captures "3001".
    // If parse_port rejects it, the search does not go on to a later one.
    const auto match = port_re().find(*text);
    if (!match) continue;
    if (const auto port = parse_port(match->group)) ports.push_back(*port);
  }
}

// The port the script that starts the dev server names ("dev", else "start",
// the one the suggested dev command runs).
void add_script_ports(const json& doc, std::vector<uint16_t>& ports) {
  if (!doc.is_object()) return;
  const auto scripts = doc.find("scripts");
  if (scripts == doc.end() || !scripts->is_object()) return;
  for (const char* key : {"dev", "start"}) {
    const auto script = scripts->find(key);
    if (script == scripts->end()) continue;
    if (script->is_string()) add_command_ports(script->get<std::string>(), ports);
    // The first key present settles it, even if it names no port: with "dev": "vite" and "start":
    // "serve -p 4000", the 4000 is not taken, because the suggested command runs "dev".
    return;
  }
}

}  // namespace

// Leaves the analysis untouched when package.json is missing or does not parse. After that the
// language and package manager are assigned outright, replacing earlier values.
void analyze_node(const Folder& dir, ProjectAnalysis& a) {
  const std::optional<std::string> text = read(dir / "package.json");
  if (!text) return;
  const std::optional<json> doc = parse_package_json(*text);
  if (!doc) return;

  a.primary_language = "TypeScript/JavaScript";
  add_tech(a, "Node.js", "", "language");

  const PackageManager& pm = choose_package_manager(dir);
  a.package_manager = pm.name;
  add_tech(a, pm.name, "", "package_manager");

  const auto deps = dependency_map(*doc);
  // Nullopt means the package is not a dependency; an empty string means it is one without a
  // usable version.
  const auto version_of = [&](const char* package) -> std::optional<std::string> {
    const auto it = deps.find(package);
    if (it == deps.end()) return std::nullopt;
    return it->second;
  };

  for (const Framework& f : kFrameworks) {
    if (const auto version = version_of(f.package)) {
      fill(a.framework, f.name);
      add_tech(a, f.name, *version, "framework");
    }
  }

  if (const auto v = version_of("vite")) add_tech(a, "Vite", *v, "tool");
  if (const auto v = version_of("typescript")) add_tech(a, "TypeScript", *v, "language");
  if (const auto v = version_of("tailwindcss")) add_tech(a, "Tailwind CSS", *v, "tool");
  if (deps.count("prisma") || deps.count("@prisma/client")) {
    // The version is that of the "prisma" package; a project with only @prisma/client is listed
    // without one.
    add_tech(a, "Prisma", version_of("prisma").value_or(""), "tool");
  }

  add_scripts(*doc, pm, a);
  add_cmd(a, "Install dependencies", pm.install, "install");

  // A port the project declares is the one its server listens on; the
  // framework's default only stands in where none is declared.
  std::vector<uint16_t> declared;
  add_configured_ports(dir, declared);
  add_script_ports(*doc, declared);
  if (!declared.empty()) {
    a.ports.insert(a.ports.end(), declared.begin(), declared.end());
  } else if (deps.count("vite") && !deps.count("next")) {
    a.ports.push_back(5173);
  } else if (!a.framework.empty()) {
    a.ports.push_back(3000);
  }
}

}  // namespace kavel::analyzer
