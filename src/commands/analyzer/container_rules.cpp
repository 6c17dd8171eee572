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

// The word is looked for anywhere in the image text, so "postgres:16-alpine" matches "postgres".
// The port is the fallback for a service that publishes none.
struct ImageDatabase {
  const char* word;
  const char* database;
  uint16_t port;
};

constexpr ImageDatabase kImageDatabases[] = {
    {"postgres", "PostgreSQL", 5432}, {"mysql", "MySQL", 3306},    {"mariadb", "MySQL", 3306},
    {"redis", "Redis", 6379},         {"mongo", "MongoDB", 27017},
};

// Unlike the image words, a provider must equal the quoted schema value as a whole to select its
// database.
struct ProviderDatabase {
  const char* provider;
  const char* database;
};

constexpr ProviderDatabase kProviderDatabases[] = {
    {"postgresql", "PostgreSQL"}, {"mysql", "MySQL"}, {"sqlite", "SQLite"}, {"mongodb", "MongoDB"}};

// Tried in this order; the first one that can be read supplies all template keys and the rest are
// ignored.
constexpr const char* kEnvTemplates[] = {".env.example", ".env.sample", ".env.template"};

// The databases list gets an entry on every call, while add_tech keeps a single technology per
// name.
void add_database(ProjectAnalysis& a, const char* database) {
  a.databases.push_back(database);
  add_tech(a, database, "", "database");
}

// An indentation-based reading of a Compose file: services at the indent of
// the first line under "services:" (two, four, any), their image line and their
// ports list. Not a YAML parser.
class ComposeReader {
 public:
  // The reader writes straight into the given analysis, which must outlive it.
  explicit ComposeReader(ProjectAnalysis& a) : a_(a) {}

  // A service is stored only when something after it closes it, so the last one in the text needs
  // the extra call after the loop.
  void run(std::string_view text) {
    for (const std::string_view line : split_lines(text)) read_line(line);
    close_service();
  }

 private:
  void read_line(std::string_view line) {
    // A blank line gives npos, which min turns into the line length.
    const std::size_t indent = std::min(line.find_first_not_of(kAsciiSpace), line.size());
    const std::string_view t = trim_ascii_space(line);
    // Blank lines and comments leave before the indent is looked at, so a comment at the left
    // margin does not end the services block.
    if (t.empty() || t.front() == '#') return;
    if (indent == 0) {
      if (t == "services:") {
        in_services_ = true;
        // Zero makes the next indented line set the service indent afresh.
        service_indent_ = 0;
      } else {
        // Another top-level line, such as "volumes:", ends the block; the open service is stored
        // now, before its state can be lost.
        close_service();
        in_services_ = false;
      }
      return;
    }
    if (!in_services_) return;
    if (service_indent_ == 0) service_indent_ = indent;
    // With a service indent of 2, "  db:" opens a service, while "    ports:" at indent 4 falls
    // through to the keys below.
    if (indent == service_indent_ && t.back() == ':') {
      close_service();
      service_ = DockerService{std::string(trim_end_colons(t)), "", {}};
      in_ports_ = false;
      return;
    }
    // Indented lines ahead of the first service header have no service to belong to.
    if (!service_) return;
    if (t.starts_with("image:")) {
      set_image(t.substr(6));
    } else if (t == "ports:") {
      in_ports_ = true;
    } else if (t.front() == '-' && in_ports_) {
      // The flag keeps items of other lists, such as volumes, from being taken for ports.
      add_port_entry(t);
    } else if (t.back() == ':' || contains(t, ": ")) {
      // The next key, such as "environment:" or "restart: always", ends the ports list.
      in_ports_ = false;
    }
  }

  static std::string_view trim_end_colons(std::string_view t) {
    while (!t.empty() && t.back() == ':') t.remove_suffix(1);
    return t;
  }

  // Replaces the fallback ports of any earlier image line, then applies each matching row rather
  // than stopping at the first.
  void set_image(std::string_view rest) {
    const std::string_view image = trim_char(trim_ascii_space(rest), '"');
    service_->image = image;
    image_ports_.clear();
    for (const ImageDatabase& row : kImageDatabases) {
      if (!contains(image, row.word)) continue;
      add_database(a_, row.database);
      a_.docker.db_services.push_back(service_->name);
      image_ports_.push_back(row.port);
    }
  }

  // The entry text is kept even when no port can be parsed from it. For - "8080:80" the service
  // lists 8080:80 and parse_port is given 8080.
  void add_port_entry(std::string_view t) {
    while (!t.empty() && t.front() == '-') t.remove_prefix(1);
    const std::string_view entry = trim_char(trim_char(trim_ascii_space(t), '"'), '\'');
    service_->ports.emplace_back(entry);
    if (const auto port = parse_port(host_port_of(entry))) published_.push_back(*port);
  }

  // The port on the host of an entry [address:]host:container, or the whole
  // entry when it has no ":" (an address may be [bracketed], with colons).
  static std::string_view host_port_of(std::string_view entry) {
    // The colons inside the brackets must not be counted as separators, so the address is cut off
    // first: "[a:b]:8080:80" becomes "8080:80" and yields "8080". Without a closing bracket
    // followed by ":" the result is empty.
    if (entry.starts_with('[')) {
      const std::size_t close = entry.find(']');
      if (close == std::string_view::npos || close + 1 >= entry.size() || entry[close + 1] != ':') return {};
      entry.remove_prefix(close + 2);
      return entry.substr(0, entry.find(':'));
    }
    // "80" is returned whole, "8080:80" gives the part before its only colon, and "host:5433:5432"
    // gives "5433", the part between the first two.
    const std::size_t first = entry.find(':');
    if (first == std::string_view::npos) return entry;
    const std::size_t second = entry.find(':', first + 1);
    if (second == std::string_view::npos) return entry.substr(0, first);
    return entry.substr(first + 1, second - first - 1);
  }

  // A service's published ports are the ones the project uses on the host;
  // the database image's default port only counts when it publishes none.
  void close_service() {
    // A postgres service publishing "5433:5432" adds 5433 and not 5432; without a ports list it
    // adds 5432. When no service is open, only the resets below take effect.
    if (service_) {
      const std::vector<uint16_t>& ports = published_.empty() ? image_ports_ : published_;
      a_.ports.insert(a_.ports.end(), ports.begin(), ports.end());
      a_.docker.services.push_back(std::move(*service_));
    }
    // Needed after the move, since a moved-from optional still holds a value and would be stored
    // again at the next close.
    service_.reset();
    published_.clear();
    image_ports_.clear();
  }

  ProjectAnalysis& a_;
  bool in_services_ = false;
  bool in_ports_ = false;
  std::size_t service_indent_ = 0;  // 0 until the first line under "services:"
  std::optional<DockerService> service_;
  std::vector<uint16_t> published_;    // host ports of the current service
  std::vector<uint16_t> image_ports_;  // default ports of its database image
};

// The variable names of an env file, in file order; values are never kept.
std::vector<std::string> env_keys(std::string_view text) {
  std::vector<std::string> keys;
  for (const std::string_view line : split_lines(text)) {
    // Lines that env_line_re does not match are skipped, and repeated names stay repeated.
    if (const auto match = env_line_re().find(trim_ascii_space(line))) keys.emplace_back(match->group);
  }
  return keys;
}


}  // namespace

// The commands need only the Compose file's presence, whereas the "Docker Compose" technology and
// the services need its text. A file that is present but unreadable therefore still suggests up
// and down.
void analyze_docker(const Folder& dir, ProjectAnalysis& a) {
  a.docker.has_dockerfile = exists(dir, "Dockerfile");
  // The first name present wins, even if several Compose files lie side by side.
  const auto compose = std::find_if(std::begin(kComposeFileNames), std::end(kComposeFileNames),
                                    [&](const char* name) { return exists(dir, name); });
  if (compose != std::end(kComposeFileNames)) {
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

// Merges the keys of one template with those of one value file; ".env.local" is consulted only
// when ".env" cannot be read.
void analyze_env(const Folder& dir, ProjectAnalysis& a) {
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
  // Both sets hold views into the key vectors, so those must stay unchanged while the sets are in
  // use.
  const std::unordered_set<std::string_view> template_set(template_keys.begin(), template_keys.end());
  // Template keys come first, in file order. With A and B in the template and B and C in the value
  // file, A is recorded as not set, B as set, and C follows from the second loop as a key the
  // template lacks.
  for (const std::string& key : template_keys) {
    a.env_vars.push_back({key, true, ".env.example", set_keys.count(key) > 0});
  }
  for (const std::string& key : value_keys) {
    if (!template_set.count(key)) a.env_vars.push_back({key, false, ".env", true});
  }
}

// A readable schema is enough for both commands; databases are added only for providers listed in
// the table.
void analyze_prisma(const Folder& dir, ProjectAnalysis& a) {
  const auto text = read(dir / "prisma" / "schema.prisma");
  if (!text) return;
  add_cmd(a, "DB migrate", "npx prisma migrate dev", "db_migrate");
  add_cmd(a, "Prisma Studio", "npx prisma studio", "db_studio");
  std::size_t offset = 0;
  while (const auto match = provider_re().find(*text, offset)) {
    // Continuing behind the match lets the loop reach later providers; without it the same one
    // would be found forever.
    offset = match->end;
    for (const ProviderDatabase& row : kProviderDatabases) {
      if (match->group == row.provider) add_database(a, row.database);
    }
  }
}

}  // namespace kavel::analyzer
