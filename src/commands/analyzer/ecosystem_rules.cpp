// Rust, Go, Python, Ruby, PHP and Java: marker files searched as plain text.

#include <string>
#include <vector>

#include "commands/analyzer/analyzer_fs.h"
#include "commands/analyzer/installed_name.h"
#include "commands/analyzer/rules.h"
#include "commands/analyzer/server_ports.h"
#include "commands/analyzer/text.h"

namespace kavel::analyzer {

// Cuts each line at its first "#", quoted or not, and ends it with a newline, so a dependency
// named in a comment is not taken for one in use. A line like axum = "0.7" # was actix-web keeps
// only its axum part; a line without "#" stays whole, because substr accepts npos as "to the end".
std::string without_hash_comments(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (const std::string_view line : split_lines(text)) {
    kept += line.substr(0, line.find('#'));
    kept += '\n';
  }
  return kept;
}

void analyze_rust(const Folder& dir, ProjectAnalysis& a) {
  auto text = read(dir / "Cargo.toml");
  if (!text) return;
  // Stripped before the crate searches below, which match plain substrings and would otherwise
  // count a commented-out crate. The two frameworks are tested independently, so a manifest naming
  // both records both ports, 8080 and 3000.
  text = without_hash_comments(*text);
  add_tech(a, "Rust", "", "language");
  fill(a.primary_language, "Rust");
  add_cmd(a, "Build", "cargo build", "build");
  add_cmd(a, "Run", "cargo run", "dev");
  add_cmd(a, "Test", "cargo test", "test");
  if (contains(*text, "actix-web")) {
    add_tech(a, "Actix Web", "", "framework");
    a.ports.push_back(8080);
  }
  if (contains(*text, "axum")) {
    add_tech(a, "Axum", "", "framework");
    a.ports.push_back(3000);
  }
}

void analyze_go(const Folder& dir, ProjectAnalysis& a) {
  const auto text = read(dir / "go.mod");
  if (!text) return;
  add_tech(a, "Go", "", "language");
  fill(a.primary_language, "Go");
  add_cmd(a, "Run", "go run .", "dev");
  add_cmd(a, "Build", "go build ./...", "build");
  add_cmd(a, "Test", "go test ./...", "test");
  // The owner is part of the search, so the bare word "gin" elsewhere in go.mod does not match,
  // while a versioned path such as github.com/labstack/echo/v4 still does.
  if (contains(*text, "gin-gonic/gin")) {
    add_tech(a, "Gin", "", "framework");
    a.ports.push_back(8080);
  }
  if (contains(*text, "labstack/echo")) {
    add_tech(a, "Echo", "", "framework");
    a.ports.push_back(1323);
  }
}

void analyze_python(const Folder& dir, ProjectAnalysis& a) {
  const auto pyproject = read(dir / "pyproject.toml");
  const auto requirements = read(dir / "requirements.txt");
  const auto pipfile = read(dir / "Pipfile");
  // One of the three files is enough. A Procfile alone does not make a Python project: it is read
  // only after this check, for its ports.
  if (!pyproject && !requirements && !pipfile) return;
  // The newlines between the files keep the last word of one from running into the first word of
  // the next.
  const std::string text = without_hash_comments(pyproject.value_or("") + "\n" + requirements.value_or("") +
                                                 "\n" + pipfile.value_or(""));
  // The server's arguments in the project's own scripts (pyproject's and
  // Pipfile's script tables, a Procfile) name the port it listens on: the
  // suggested server is started on it, and the frameworks' defaults stand in
  // only where none is named, so that the port recorded is the one served.
  std::vector<uint16_t> declared;
  add_command_ports(without_hash_comments(pyproject.value_or("") + "\n" + pipfile.value_or("") + "\n" +
                                          read(dir / "Procfile").value_or("")),
                    declared);
  // Only the first declared port goes into the suggested commands, though all declared ones are
  // recorded further down.
  const std::string port = declared.empty() ? "" : std::to_string(declared.front());
  // The option carries its own blanks. With port 8001, Flask gives "flask run --port 8001", while
  // Django, whose runserver takes the port as a bare argument, gives "manage.py runserver 8001".
  // Without a declared port the command stays as it is.
  const auto serving = [&](std::string command, const char* option) {
    return port.empty() ? command : command + option + port;
  };

  add_tech(a, "Python", "", "language");
  fill(a.primary_language, "Python");
  std::vector<uint16_t> defaults;
  if (contains(text, "django") || contains(text, "Django")) {
    // Asked only once Django is found, since the answer may need a login shell to be started.
    const std::string python = installed_name("python", "python3");
    add_tech(a, "Django", "", "framework");
    fill(a.framework, "Django");
    add_cmd(a, "Dev server", serving(python + " manage.py runserver", " "), "dev");
    add_cmd(a, "Migrate", python + " manage.py migrate", "db_migrate");
    defaults.push_back(8000);
  }
  if (contains(text, "fastapi")) {
    add_tech(a, "FastAPI", "", "framework");
    fill(a.framework, "FastAPI");
    add_cmd(a, "Dev server", serving("uvicorn main:app --reload", " --port "), "dev");
    defaults.push_back(8000);
  }
  if (contains(text, "flask") || contains(text, "Flask")) {
    add_tech(a, "Flask", "", "framework");
    fill(a.framework, "Flask");
    add_cmd(a, "Dev server", serving("flask run", " --port "), "dev");
    defaults.push_back(5000);
  }
  // Either the declared ports or the defaults are recorded, not a mix. With Django and FastAPI
  // both found and no port declared, 8000 is appended twice.
  const std::vector<uint16_t>& ports = declared.empty() ? defaults : declared;
  a.ports.insert(a.ports.end(), ports.begin(), ports.end());
  if (exists(dir, "requirements.txt")) {
    add_cmd(a, "Install dependencies", installed_name("pip", "pip3") + " install -r requirements.txt", "install");
  }
  // A package manager that is already set stays. Otherwise lock files decide before the Pipfile
  // does: a folder with both poetry.lock and a Pipfile gives poetry, and one with only
  // requirements.txt gives pip.
  if (a.package_manager.empty()) {
    if (exists(dir, "poetry.lock")) {
      a.package_manager = "poetry";
    } else if (exists(dir, "uv.lock")) {
      a.package_manager = "uv";
    } else if (pipfile) {
      a.package_manager = "pipenv";
    } else {
      a.package_manager = "pip";
    }
  }
}

void analyze_ruby(const Folder& dir, ProjectAnalysis& a) {
  const auto text = read(dir / "Gemfile");
  if (!text) return;
  add_tech(a, "Ruby", "", "language");
  fill(a.primary_language, "Ruby");
  // A substring search over the whole Gemfile. Bundler and its install command below do not depend
  // on it: a Gemfile is enough for them.
  if (contains(*text, "rails")) {
    add_tech(a, "Ruby on Rails", "", "framework");
    fill(a.framework, "Ruby on Rails");
    add_cmd(a, "Dev server", "bin/rails server", "dev");
    add_cmd(a, "Migrate", "bin/rails db:migrate", "db_migrate");
    a.ports.push_back(3000);
  }
  fill(a.package_manager, "bundler");
  add_cmd(a, "Install dependencies", "bundle install", "install");
}

void analyze_php(const Folder& dir, ProjectAnalysis& a) {
  const auto text = read(dir / "composer.json");
  if (!text) return;
  add_tech(a, "PHP", "", "language");
  fill(a.primary_language, "PHP");
  // The full package name is needed, so other packages of the same vendor, such as laravel/pint,
  // do not mark the project as a Laravel application.
  if (contains(*text, "laravel/framework")) {
    add_tech(a, "Laravel", "", "framework");
    fill(a.framework, "Laravel");
    add_cmd(a, "Dev server", "php artisan serve", "dev");
    add_cmd(a, "Migrate", "php artisan migrate", "db_migrate");
    a.ports.push_back(8000);
  }
  fill(a.package_manager, "composer");
  add_cmd(a, "Install dependencies", "composer install", "install");
}

void analyze_java(const Folder& dir, ProjectAnalysis& a) {
  const bool has_pom = exists(dir, "pom.xml");
  // Gradle scripts come in Groovy or Kotlin form, and either one counts. A folder may have a
  // pom.xml as well; then both branches below run, Maven first.
  const bool has_gradle = exists(dir, "build.gradle") || exists(dir, "build.gradle.kts");
  if (!has_pom && !has_gradle) return;
  add_tech(a, "Java", "", "language");
  fill(a.primary_language, "Java");
  if (has_pom) {
    add_cmd(a, "Build", "mvn package", "build");
    add_cmd(a, "Test", "mvn test", "test");
    const auto pom = read(dir / "pom.xml");
    // The pom.xml was only known to exist, so the read may still give nothing; the Maven commands
    // stand either way. Spring Boot is looked for here alone, not in Gradle scripts.
    if (pom && contains(*pom, "spring-boot")) {
      add_tech(a, "Spring Boot", "", "framework");
      fill(a.framework, "Spring Boot");
      add_cmd(a, "Dev server", "mvn spring-boot:run", "dev");
      a.ports.push_back(8080);
    }
    fill(a.package_manager, "maven");
  }
  if (has_gradle) {
    fill(a.package_manager, "gradle");
    add_cmd(a, "Build", "./gradlew build", "build");
    add_cmd(a, "Test", "./gradlew test", "test");
  }
}

}  // namespace kavel::analyzer
