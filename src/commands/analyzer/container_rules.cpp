// Docker and Compose, environment files and the Prisma schema.

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "commands/analyzer/analyzer_fs.h"
#include "commands/analyzer/pattern.h"
#include "commands/analyzer/rules.h"
#include "commands/analyzer/text.h"

namespace kavel::analyzer {

namespace {

constexpr const char* kComposeFiles[] = {"docker-compose.yml", "docker-compose.yaml",
                                         "compose.yml", "compose.yaml"};

struct ImageDatabase {
  const char* word;
  const char* database;
  uint16_t port;
};

constexpr ImageDatabase kImageDatabases[] = {
    {"postgres", "PostgreSQL", 5432}, {"mysql", "MySQL", 3306},    {"mariadb", "MySQL", 3306},
    {"redis", "Redis", 6379},         {"mongo", "MongoDB", 27017},
};

struct ProviderDatabase {
  const char* provider;
  const char* database;
};

constexpr ProviderDatabase kProviderDatabases[] = {
    {"postgresql", "PostgreSQL"}, {"mysql", "MySQL"}, {"sqlite", "SQLite"}, {"mongodb", "MongoDB"}};

constexpr const char* kEnvTemplates[] = {".env.example", ".env.sample", ".env.template"};

void add_database(ProjectAnalysis& a, const char* database) {
  a.databases.push_back(database);
  add_tech(a, database, "", "database");
}

// An indentation-based reading of a Compose file: services at an indent of
// exactly two, their image line and their ports list. Not a YAML parser.
class ComposeReader {
 public:
  explicit ComposeReader(ProjectAnalysis& a) : a_(a) {}

  void run(std::string_view text) {
    for (const std::string_view line : split_lines(text)) read_line(line);
    close_service();
  }

 private:
  void read_line(std::string_view line) {
    const std::size_t indent = std::min(line.find_first_not_of(kAsciiSpace), line.size());
    const std::string_view t = trim_ascii_space(line);
    if (t.empty() || t.front() == '#') return;
    if (indent == 0) {
      if (t == "services:") {
        in_services_ = true;
      } else {
        close_service();
        in_services_ = false;
      }
      return;
    }
    if (!in_services_) return;
    if (indent == 2 && t.back() == ':') {
      close_service();
      service_ = DockerService{std::string(trim_end_colons(t)), "", {}};
      in_ports_ = false;
      return;
    }
    if (!service_) return;
    if (t.starts_with("image:")) {
      set_image(t.substr(6));
    } else if (t == "ports:") {
      in_ports_ = true;
    } else if (t.front() == '-' && in_ports_) {
      add_port_entry(t);
    } else if (t.back() == ':' || contains(t, ": ")) {
      in_ports_ = false;
    }
  }

  static std::string_view trim_end_colons(std::string_view t) {
    while (!t.empty() && t.back() == ':') t.remove_suffix(1);
    return t;
  }

  void set_image(std::string_view rest) {
    const std::string_view image = trim_char(trim_ascii_space(rest), '"');
    service_->image = image;
    for (const ImageDatabase& row : kImageDatabases) {
      if (!contains(image, row.word)) continue;
      add_database(a_, row.database);
      a_.docker.db_services.push_back(service_->name);
      a_.ports.push_back(row.port);
    }
  }

  void add_port_entry(std::string_view t) {
    while (!t.empty() && t.front() == '-') t.remove_prefix(1);
    const std::string_view entry = trim_char(trim_char(trim_ascii_space(t), '"'), '\'');
    service_->ports.emplace_back(entry);
    if (const auto port = parse_port(entry.substr(0, entry.find(':')))) a_.ports.push_back(*port);
  }

  void close_service() {
    if (service_) a_.docker.services.push_back(std::move(*service_));
    service_.reset();
  }

  ProjectAnalysis& a_;
  bool in_services_ = false;
  bool in_ports_ = false;
  std::optional<DockerService> service_;
};

// The variable names of an env file, in file order; values are never kept.
std::vector<std::string> env_keys(std::string_view text) {
  std::vector<std::string> keys;
  for (const std::string_view line : split_lines(text)) {
    if (const auto match = env_line_re().find(trim_ascii_space(line))) keys.emplace_back(match->group);
  }
  return keys;
}


}  // namespace

void analyze_docker(const std::filesystem::path& dir, ProjectAnalysis& a) {
  a.docker.has_dockerfile = exists(dir, "Dockerfile");
  const auto compose = std::find_if(std::begin(kComposeFiles), std::end(kComposeFiles),
                                    [&](const char* name) { return exists(dir, name); });
  if (compose != std::end(kComposeFiles)) {
    a.docker.compose_file = *compose;
    add_cmd(a, "Docker up", "docker compose up -d", "docker_up");
    add_cmd(a, "Docker down", "docker compose down", "docker_down");
    if (const auto text = read(dir / *compose)) {
      add_tech(a, "Docker Compose", "", "infra");
      ComposeReader(a).run(*text);
    }
  }
  if (a.docker.has_dockerfile) add_tech(a, "Docker", "", "infra");
}

void analyze_env(const std::filesystem::path& dir, ProjectAnalysis& a) {
  std::vector<std::string> template_keys;
  for (const char* name : kEnvTemplates) {
    if (const auto text = read(dir / name)) {
      template_keys = env_keys(*text);
      break;
    }
  }
  auto values = read(dir / ".env");
  if (!values) values = read(dir / ".env.local");
  const std::vector<std::string> value_keys = values ? env_keys(*values) : std::vector<std::string>{};

  // Sets, so that an env file with very many keys stays linear.
  const std::unordered_set<std::string_view> set_keys(value_keys.begin(), value_keys.end());
  const std::unordered_set<std::string_view> template_set(template_keys.begin(), template_keys.end());
  for (const std::string& key : template_keys) {
    a.env_vars.push_back({key, true, ".env.example", set_keys.count(key) > 0});
  }
  for (const std::string& key : value_keys) {
    if (!template_set.count(key)) a.env_vars.push_back({key, false, ".env", true});
  }
}

void analyze_prisma(const std::filesystem::path& dir, ProjectAnalysis& a) {
  const auto text = read(dir / "prisma" / "schema.prisma");
  if (!text) return;
  add_cmd(a, "DB migrate", "npx prisma migrate dev", "db_migrate");
  add_cmd(a, "Prisma Studio", "npx prisma studio", "db_studio");
  std::size_t offset = 0;
  while (const auto match = provider_re().find(*text, offset)) {
    offset = match->end;
    for (const ProviderDatabase& row : kProviderDatabases) {
      if (match->group == row.provider) add_database(a, row.database);
    }
  }
}

}  // namespace kavel::analyzer
