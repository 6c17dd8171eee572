#include "commands/analyzer/analyze_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/analyzer/analyzer_fs.h"
#include "commands/analyzer/test_helpers.h"
#include "test_support.h"

namespace kavel::analyzer {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::command_texts;
using testing::tech_names;

// The analysis names the programs the user's login shell finds; every test
// of this binary meets the same shell: one whose profile's search path holds
// python3 and pip3 and no python or pip, as Debian has them.
class Python3OnlyShell : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char* tool : {"python3", "pip3"}) {
      dovrin_test::write_file(home_ / "bin" / tool, "#!/bin/sh\n");
      std::filesystem::permissions(home_ / "bin" / tool, std::filesystem::perms::owner_all);
    }
    dovrin_test::write_file(home_ / ".profile", "PATH=\"$HOME/bin\"; export PATH\n");
    setenv("HOME", home_.path().c_str(), 1);
    setenv("SHELL", "/bin/sh", 1);
  }

 private:
  dovrin_test::TempDir home_;
};
[[maybe_unused]] const ::testing::Environment* const kShell = ::testing::AddGlobalTestEnvironment(new Python3OnlyShell);

// The folder taken as a project of its own.
void analyze_folder(const std::filesystem::path& dir, ProjectAnalysis& a) {
  const auto tree = ProjectTree::open(dir);
  ASSERT_TRUE(tree) << dir;
  analyze_dir(Folder(*tree, ""), a);
}

ProjectAnalysis analyze_fixture(const std::string& name) {
  ProjectAnalysis a;
  analyze_folder(dovrin_test::fixture("analyzer/" + name), a);
  return a;
}

struct EcosystemCase {
  std::string fixture;
  std::string language;
  std::string framework;
  std::string package_manager;
  std::vector<std::string> techs;
  std::vector<std::string> commands;
  std::vector<uint16_t> ports;
};

void PrintTo(const EcosystemCase& c, std::ostream* os) { *os << c.fixture; }

class Ecosystem : public ::testing::TestWithParam<EcosystemCase> {};

TEST_P(Ecosystem, DetectsLanguageManagerCommandsAndPorts) {
  const EcosystemCase& c = GetParam();
  const ProjectAnalysis a = analyze_fixture(c.fixture);
  EXPECT_EQ(a.primary_language, c.language);
  EXPECT_EQ(a.framework, c.framework);
  EXPECT_EQ(a.package_manager, c.package_manager);
  EXPECT_EQ(tech_names(a), c.techs);
  EXPECT_EQ(command_texts(a), c.commands);
  EXPECT_EQ(a.ports, c.ports);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Ecosystem,
    ::testing::Values(
        // pnpm wins over yarn; "start" is dropped beside "dev"; "preview" is no known script.
        EcosystemCase{"node_next_pnpm",
                      "TypeScript/JavaScript",
                      "Next.js",
                      "pnpm",
                      {"Node.js", "pnpm", "Next.js", "React"},
                      {"pnpm dev", "pnpm build", "pnpm install"},
                      {3000}},
        // The first config's port in place of Vite's default; 123456 and 99999 add nothing.
        EcosystemCase{"node_vite_react",
                      "TypeScript/JavaScript",
                      "React",
                      "npm",
                      {"Node.js", "npm", "React", "Vite", "TypeScript", "Tailwind CSS", "Prisma"},
                      {"npm run start", "npm run test", "npm run lint", "npm run format", "npm install"},
                      {4173}},
        EcosystemCase{"node_bun_plain",
                      "TypeScript/JavaScript",
                      "",
                      "bun",
                      {"Node.js", "bun"},
                      {"bun run build", "bun install"},
                      {}},
        // bun.lockb names bun; only the .js and .mjs configs hold a port, and both count.
        EcosystemCase{"node_bun_lockb",
                      "TypeScript/JavaScript",
                      "",
                      "bun",
                      {"Node.js", "bun", "Vite"},
                      {"bun run dev", "bun install"},
                      {4000, 4001}},
        // yarn runs a script without "run"; vite beside next gives 3000, not 5173.
        EcosystemCase{"node_next_vite_yarn",
                      "TypeScript/JavaScript",
                      "Next.js",
                      "yarn",
                      {"Node.js", "yarn", "Next.js", "React", "Vite"},
                      {"yarn dev", "yarn install"},
                      {3000}},
        EcosystemCase{"node_malformed", "", "", "", {}, {}, {}},
        EcosystemCase{"node_and_rust",
                      "TypeScript/JavaScript",
                      "",
                      "npm",
                      {"Node.js", "npm", "Rust"},
                      {"npm run dev", "npm install", "cargo build", "cargo run", "cargo test"},
                      {}},
        // Words after "#" of TOML and requirements files are comments: no Actix, no Django, no FastAPI.
        EcosystemCase{
            "rust_axum", "Rust", "", "", {"Rust", "Axum"}, {"cargo build", "cargo run", "cargo test"}, {3000}},
        EcosystemCase{
            "rust_actix", "Rust", "", "", {"Rust", "Actix Web"}, {"cargo build", "cargo run", "cargo test"}, {8080}},
        EcosystemCase{"go_gin", "Go", "", "", {"Go", "Gin"}, {"go run .", "go build ./...", "go test ./..."}, {8080}},
        EcosystemCase{"go_echo", "Go", "", "", {"Go", "Echo"}, {"go run .", "go build ./...", "go test ./..."}, {1323}},
        EcosystemCase{"python_django_poetry",
                      "Python",
                      "Django",
                      "poetry",
                      {"Python", "Django"},
                      {"python3 manage.py runserver", "python3 manage.py migrate"},
                      {8000}},
        EcosystemCase{"python_flask_pip",
                      "Python",
                      "Flask",
                      "pip",
                      {"Python", "Flask"},
                      {"flask run", "pip3 install -r requirements.txt"},
                      {5000}},
        EcosystemCase{"python_fastapi_pipenv",
                      "Python",
                      "FastAPI",
                      "pipenv",
                      {"Python", "FastAPI"},
                      {"uvicorn main:app --reload"},
                      {8000}},
        EcosystemCase{"python_uv", "Python", "", "uv", {"Python"}, {}, {}},
        // The FastAPI rule looks for the lower-case word only.
        EcosystemCase{
            "python_fastapi_capital", "Python", "", "pip", {"Python"}, {"pip3 install -r requirements.txt"}, {}},
        EcosystemCase{"ruby_rails",
                      "Ruby",
                      "Ruby on Rails",
                      "bundler",
                      {"Ruby", "Ruby on Rails"},
                      {"bin/rails server", "bin/rails db:migrate", "bundle install"},
                      {3000}},
        EcosystemCase{"php_laravel",
                      "PHP",
                      "Laravel",
                      "composer",
                      {"PHP", "Laravel"},
                      {"php artisan serve", "php artisan migrate", "composer install"},
                      {8000}},
        EcosystemCase{"java_spring_maven",
                      "Java",
                      "Spring Boot",
                      "maven",
                      {"Java", "Spring Boot"},
                      {"mvn package", "mvn test", "mvn spring-boot:run"},
                      {8080}},
        EcosystemCase{"java_gradle_kts", "Java", "", "gradle", {"Java"}, {"./gradlew build", "./gradlew test"}, {}},
        EcosystemCase{"java_maven_and_gradle",
                      "Java",
                      "",
                      "maven",
                      {"Java"},
                      {"mvn package", "mvn test", "./gradlew build", "./gradlew test"},
                      {}}),
    [](const auto& info) { return info.param.fixture; });

struct DeclaredPortCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<uint16_t> ports;
  std::string dev_server;  // the suggested "dev" command, which serves on the first port
};

void PrintTo(const DeclaredPortCase& c, std::ostream* os) { *os << c.name; }

class DeclaredPort : public ::testing::TestWithParam<DeclaredPortCase> {};

// A port the project's own files declare is the one recorded, and the one
// the suggested server is started on; a framework's default only where
// nothing is declared.
TEST_P(DeclaredPort, IsPreferredOverTheFrameworksDefault) {
  dovrin_test::TempDir dir;
  for (const auto& [name, text] : GetParam().files) dovrin_test::write_file(dir / name, text);
  ProjectAnalysis a;
  analyze_folder(dir.path(), a);
  EXPECT_EQ(a.ports, GetParam().ports);
  std::vector<std::string> dev;
  for (const auto& c : a.suggested_commands) {
    if (c.command_type == "dev") dev.push_back(c.command);
  }
  EXPECT_EQ(dev, std::vector<std::string>{GetParam().dev_server});
}

const std::string kVitePackage = R"({"scripts": {"dev": "vite"}, "dependencies": {"vite": "5"}})";

INSTANTIATE_TEST_SUITE_P(
    Projects, DeclaredPort,
    ::testing::Values(
        DeclaredPortCase{"vite_default", {{"package.json", kVitePackage}}, {5173}, "npm run dev"},
        DeclaredPortCase{
            "vite_config",
            {{"package.json", kVitePackage}, {"vite.config.js", "export default { server: { port: 5833 } };\n"}},
            {5833},
            "npm run dev"},
        DeclaredPortCase{
            "vite_dev_script",
            {{"package.json", R"({"scripts": {"dev": "vite --port 5834"}, "dependencies": {"vite": "5"}})"}},
            {5834},
            "npm run dev"},
        DeclaredPortCase{
            "next_dev_script",
            {{"package.json", R"({"scripts": {"dev": "next dev -p 4000"}, "dependencies": {"next": "14"}})"}},
            {4000},
            "npm run dev"},
        // "start" is read only where there is no "dev", as the suggested command runs.
        DeclaredPortCase{"express_start_script",
                         {{"package.json",
                           R"({"scripts": {"start": "PORT=4100 node server.js"}, "dependencies": {"express": "4"}})"}},
                         {4100},
                         "npm run start"},
        DeclaredPortCase{
            "start_beside_dev",
            {{"package.json",
              R"({"scripts": {"dev": "node dev.js", "start": "PORT=4100 node server.js"}, "dependencies": {"express": "4"}})"}},
            {3000},
            "npm run dev"},
        DeclaredPortCase{
            "fastapi_default", {{"requirements.txt", "fastapi\nuvicorn\n"}}, {8000}, "uvicorn main:app --reload"},
        DeclaredPortCase{
            "fastapi_procfile",
            {{"requirements.txt", "fastapi\nuvicorn\n"}, {"Procfile", "web: uvicorn main:app --port 8823\n"}},
            {8823},
            "uvicorn main:app --reload --port 8823"},
        DeclaredPortCase{"django_pyproject_script",
                         {{"pyproject.toml",
                           "[project]\ndependencies = [\"django\"]\n[tool.pdm.scripts]\ndev = \"python manage.py "
                           "runserver 8824\"\n"}},
                         {8824},
                         "python3 manage.py runserver 8824"},
        DeclaredPortCase{
            "django_procfile",
            {{"requirements.txt", "Django\n"}, {"Procfile", "web: python manage.py runserver 0.0.0.0:8123\n"}},
            {8123},
            "python3 manage.py runserver 8123"},
        DeclaredPortCase{"django_default", {{"requirements.txt", "Django\n"}}, {8000}, "python3 manage.py runserver"},
        DeclaredPortCase{"flask_procfile",
                         {{"requirements.txt", "flask\n"}, {"Procfile", "web: flask run --port=5050\n"}},
                         {5050},
                         "flask run --port 5050"},
        // A port in a comment declares nothing.
        DeclaredPortCase{"flask_commented",
                         {{"requirements.txt", "flask\n"}, {"Procfile", "# web: flask run --port 8825\n"}},
                         {5000},
                         "flask run"}),
    [](const auto& info) { return info.param.name; });

TEST(AnalyzeDir, EmptyFolderLeavesTheRecordUnchanged) {
  dovrin_test::TempDir tmp;
  ProjectAnalysis a;
  analyze_folder(tmp.path(), a);
  EXPECT_EQ(nlohmann::ordered_json(a), nlohmann::ordered_json(ProjectAnalysis{}));
}

TEST(AnalyzeDir, NodeVersionsAndCommandDetails) {
  const ProjectAnalysis a = analyze_fixture("node_vite_react");
  ASSERT_EQ(a.tech_stacks.size(), 7u);
  // devDependencies win; leading range characters are dropped; a non-string version is empty.
  EXPECT_EQ(a.tech_stacks[2].version, "18.3.1");
  EXPECT_EQ(a.tech_stacks[3].version, "5.2.0");
  EXPECT_EQ(a.tech_stacks[4].version, "5.0");
  EXPECT_EQ(a.tech_stacks[5].version, "");
  EXPECT_EQ(a.tech_stacks[6].version, "");  // only @prisma/client is listed
  EXPECT_EQ(a.tech_stacks[3].category, "tool");
  const SuggestedCommand& start = a.suggested_commands[0];
  EXPECT_EQ(start.name, "Start");
  EXPECT_EQ(start.command_type, "dev");
  EXPECT_EQ(a.suggested_commands.back().command_type, "install");
}

TEST(AnalyzeDir, ComposeServicesImagesAndPorts) {
  const ProjectAnalysis a = analyze_fixture("compose_postgres");
  EXPECT_TRUE(a.docker.has_dockerfile);
  EXPECT_EQ(a.docker.compose_file, "docker-compose.yml");  // wins over compose.yml
  ASSERT_EQ(a.docker.services.size(), 3u);
  EXPECT_EQ(a.docker.services[0].name, "db");
  EXPECT_EQ(a.docker.services[0].image, "postgres:16-alpine");
  EXPECT_THAT(a.docker.services[0].ports, ElementsAre("5432:5432"));
  EXPECT_EQ(a.docker.services[1].name, "web");
  EXPECT_EQ(a.docker.services[1].image, "");
  // Quotes are dropped; the environment list after the ports list is not read as ports.
  EXPECT_THAT(a.docker.services[1].ports, ElementsAre("3000:3000", "8080", "127.0.0.1:8080:80"));
  EXPECT_EQ(a.docker.services[2].name, "cache");
  EXPECT_THAT(a.docker.services[2].ports, IsEmpty());  // a one-line list is not read
  EXPECT_THAT(a.docker.db_services, ElementsAre("db", "cache"));
  EXPECT_THAT(a.databases, ElementsAre("PostgreSQL", "Redis"));
  // Published host ports; the image's default port only for "cache", which publishes none.
  EXPECT_THAT(a.ports, ElementsAre(5432, 3000, 8080, 8080, 6379));
  EXPECT_THAT(tech_names(a), ElementsAre("Docker Compose", "PostgreSQL", "Redis", "Docker"));
  EXPECT_EQ(a.tech_stacks[1].category, "database");
  EXPECT_THAT(command_texts(a), ElementsAre("docker compose up -d", "docker compose down"));
  EXPECT_EQ(a.suggested_commands[0].command_type, "docker_up");
}

TEST(AnalyzeDir, ComposeServicesAtFourSpacesAndTheirHostPorts) {
  const ProjectAnalysis a = analyze_fixture("compose_indented4");
  EXPECT_EQ(a.docker.compose_file, "compose.yaml");
  ASSERT_EQ(a.docker.services.size(), 4u);
  EXPECT_EQ(a.docker.services[0].name, "db");
  EXPECT_EQ(a.docker.services[0].image, "postgres:16");
  EXPECT_THAT(a.docker.services[2].ports,
              ElementsAre("127.0.0.1:8081:8081", "[::1]:9000:9000", "3000-3005:3000-3005"));
  EXPECT_THAT(a.docker.db_services, ElementsAre("db", "mysql", "cache"));
  // 5433:5432 is 5433 only, an address before the host port is skipped, a
  // range is no port; the image's default port only where none is published.
  EXPECT_THAT(a.ports, ElementsAre(5433, 3307, 8081, 9000, 6379));
  EXPECT_THAT(tech_names(a), ElementsAre("Docker Compose", "PostgreSQL", "MySQL", "Redis"));
  EXPECT_THAT(command_texts(a), ElementsAre("docker compose up -d", "docker compose down"));
}

TEST(AnalyzeDir, ImageWordsMatchAnywhere) {
  const ProjectAnalysis a = analyze_fixture("compose_mongo_mariadb");
  EXPECT_THAT(a.databases, ElementsAre("MongoDB", "MySQL"));
  EXPECT_THAT(a.ports, ElementsAre(27017, 3306));
  EXPECT_THAT(a.docker.db_services, ElementsAre("store", "sql"));
}

TEST(AnalyzeDir, DockerfileWithoutCompose) {
  const ProjectAnalysis a = analyze_fixture("dockerfile_only");
  EXPECT_TRUE(a.docker.has_dockerfile);
  EXPECT_FALSE(a.docker.compose_file.has_value());
  EXPECT_THAT(tech_names(a), ElementsAre("Docker"));
  EXPECT_THAT(a.suggested_commands, IsEmpty());
}

std::vector<std::string> env_rows(const ProjectAnalysis& a) {
  std::vector<std::string> rows;
  for (const auto& v : a.env_vars) {
    rows.push_back(v.key + (v.required ? " required " : " optional ") + (v.is_set ? "set " : "unset ") +
                   v.source);
  }
  return rows;
}

TEST(AnalyzeDir, EnvTemplateAndValues) {
  // Only ".env" is read when ".env.local" exists too; "export X=1" is no key.
  EXPECT_THAT(env_rows(analyze_fixture("env_template")),
              ElementsAre("A required unset .env.example", "B required set .env.example",
                          "C optional set .env"));
  // Any template counts as ".env.example"; ".env.local" stands in for a missing ".env".
  EXPECT_THAT(env_rows(analyze_fixture("env_sample_local")),
              ElementsAre("A required set .env.example", "LOCAL_ONLY optional set .env"));
}

TEST(AnalyzeDir, PrismaProvidersAndCommands) {
  const ProjectAnalysis a = analyze_fixture("prisma_postgres");
  // Compose and Prisma both name PostgreSQL; the run later reduces it to one.
  EXPECT_THAT(a.databases, ElementsAre("PostgreSQL", "PostgreSQL"));
  EXPECT_THAT(tech_names(a), ElementsAre("Docker Compose", "PostgreSQL"));
  EXPECT_THAT(command_texts(a), ElementsAre("docker compose up -d", "docker compose down",
                                            "npx prisma migrate dev", "npx prisma studio"));
  EXPECT_EQ(a.suggested_commands[3].command_type, "db_studio");
  EXPECT_THAT(a.ports, ElementsAre(5432));  // from the image only
}

// Each way a marker file can be unusable; none may fail the analysis.
// `sound` is the control: the same marker written normally does change the result.
// `link_out` is a sound marker outside the project, reached through a link.
enum class Damage { sound, not_utf8, too_large, directory, fifo, dangling_link, no_permission, link_out };

// Text that makes the marker's rule fire when it is read.
std::string firing_text(const std::string& marker) {
  if (marker == "package.json") return "{\"dependencies\": {\"next\": \"1\"}}\n";
  return "A=1\nport: 4000\nprovider = \"postgresql\"\naxum django laravel/framework\n";
}

void make_marker(const std::filesystem::path& file, const std::string& text, Damage how,
                 const std::filesystem::path& outside) {
  std::filesystem::create_directories(file.parent_path());
  switch (how) {
    case Damage::sound: dovrin_test::write_file(file, text); break;
    case Damage::not_utf8: dovrin_test::write_file(file, text + " \xff\n"); break;
    case Damage::too_large: dovrin_test::write_file(file, text + std::string(kMaxReadBytes, ' ')); break;
    case Damage::directory: std::filesystem::create_directory(file); break;
    case Damage::fifo: ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); break;
    case Damage::dangling_link: std::filesystem::create_symlink(file.parent_path() / "missing-target", file); break;
    case Damage::no_permission:
      dovrin_test::write_file(file, text);
      std::filesystem::permissions(file, std::filesystem::perms::none);
      break;
    case Damage::link_out:
      dovrin_test::write_file(outside / file.filename(), text);
      std::filesystem::create_symlink(outside / file.filename(), file);
      break;
  }
}

struct DamageCase {
  std::string marker;
  Damage how;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.marker; }

class DamagedMarker : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedMarker, OnlyStopsItsOwnRule) {
  const DamageCase& c = GetParam();
  // A sound marker of another ecosystem, which must fire either way; a Vite
  // configuration is only looked at beside a package.json.
  const auto write_companions = [&](const dovrin_test::TempDir& dir) {
    dovrin_test::write_file(dir / "Gemfile", "gem 'rails'\n");
    if (c.marker == "vite.config.ts") dovrin_test::write_file(dir / "package.json", "{}");
  };
  dovrin_test::TempDir base_dir;
  write_companions(base_dir);
  ProjectAnalysis baseline;
  analyze_folder(base_dir.path(), baseline);

  dovrin_test::TempDir tmp;
  dovrin_test::TempDir outside;
  write_companions(tmp);
  make_marker(tmp / c.marker, firing_text(c.marker), c.how, outside.path());
  if (c.how == Damage::no_permission) {
    // Root reads any file: the unreadable marker is analysed without root's rights.
    const auto seen = dovrin_test::unprivileged(tmp.path(), [&] {
      ProjectAnalysis a;
      analyze_folder(tmp.path(), a);
      return nlohmann::ordered_json(a).dump();
    });
    if (!seen.ran) GTEST_SKIP() << seen.why_not;
    EXPECT_EQ(seen.answer, nlohmann::ordered_json(baseline).dump());
    return;
  }
  ProjectAnalysis a;
  analyze_folder(tmp.path(), a);
  if (c.how == Damage::sound) {
    EXPECT_NE(nlohmann::ordered_json(a), nlohmann::ordered_json(baseline));
  } else {
    EXPECT_EQ(nlohmann::ordered_json(a), nlohmann::ordered_json(baseline));
  }
}

std::vector<DamageCase> damage_cases() {
  std::vector<DamageCase> cases;
  for (const char* marker : {"package.json", "Cargo.toml", "go.mod", "pyproject.toml", "Pipfile",
                             "composer.json", "vite.config.ts", ".env", ".env.example",
                             "prisma/schema.prisma"}) {
    for (Damage how : {Damage::sound, Damage::not_utf8, Damage::too_large, Damage::directory, Damage::fifo,
                       Damage::dangling_link, Damage::no_permission, Damage::link_out}) {
      cases.push_back({marker, how});
    }
  }
  return cases;
}

constexpr const char* kDamageNames[] = {"Sound", "NotUtf8",      "TooLarge",     "Directory",
                                        "Fifo",  "DanglingLink", "NoPermission", "LinkOut"};

INSTANTIATE_TEST_SUITE_P(AllMarkers, DamagedMarker, ::testing::ValuesIn(damage_cases()),
                         [](const auto& info) {
                           std::string name = info.param.marker + "_" +
                                              kDamageNames[static_cast<int>(info.param.how)];
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(AnalyzeDir, UnreadableComposeFileStillGivesItsCommands) {
  dovrin_test::TempDir tmp;
  dovrin_test::write_file(tmp / "compose.yml", "services:\n  db:\n    image: \xff postgres\n");
  ProjectAnalysis a;
  analyze_folder(tmp.path(), a);
  EXPECT_EQ(a.docker.compose_file, "compose.yml");
  EXPECT_THAT(command_texts(a), ElementsAre("docker compose up -d", "docker compose down"));
  EXPECT_THAT(tech_names(a), IsEmpty());
  EXPECT_THAT(a.docker.services, IsEmpty());
}

TEST(AnalyzeDir, DeeplyNestedPackageJsonIsReadWithoutBlowingUp) {
  dovrin_test::TempDir tmp;
  const std::size_t depth = 1'000'000;
  dovrin_test::write_file(tmp / "package.json", "{\"dependencies\": {\"next\": " + std::string(depth, '[') +
                                                    std::string(depth, ']') + "}}");
  ProjectAnalysis a;
  analyze_folder(tmp.path(), a);
  EXPECT_EQ(a.framework, "Next.js");
  ASSERT_EQ(a.tech_stacks.size(), 3u);
  EXPECT_EQ(a.tech_stacks[2].version, "");
}

}  // namespace
}  // namespace kavel::analyzer
