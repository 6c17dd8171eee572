#include "commands/analyzer/analysis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "commands/analyzer/path_name.h"
#include "commands/analyzer/test_helpers.h"
#include "common/app_error.h"
#include "test_support.h"

namespace kavel::analyzer {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using dovrin_test::TempDir;
using dovrin_test::write_file;
using testing::command_texts;

const SuggestedCommand* find_command(const ProjectAnalysis& a, const std::string& name) {
  const auto it = std::find_if(a.suggested_commands.begin(), a.suggested_commands.end(),
                               [&](const SuggestedCommand& c) { return c.name == name; });
  return it == a.suggested_commands.end() ? nullptr : &*it;
}

TEST(RunAnalysis, RefusesWhatIsNotADirectory) {
  TempDir tmp;
  write_file(tmp / "file.txt", "x");
  for (const fs::path& path : {tmp / "missing", tmp / "file.txt"}) {
    try {
      run_analysis(path);
      ADD_FAILURE() << path;
    } catch (const AppError& e) {
      EXPECT_EQ(e.kind(), AppError::Kind::Other);
      EXPECT_EQ(e.text(), "Directory does not exist: " + path.string());
    }
  }
}

// Every name the analysis reads, linked out of the project (a plain clone
// makes such links): what they lead to is not the project's and never shows.
TEST(RunAnalysis, NamesLinkedOutOfTheProjectCountAsAbsent) {
  TempDir tmp;
  const fs::path project = tmp / "code" / "linked";
  const auto made = dovrin_test::run_program(
      {"sh", dovrin_test::fixture("analyzer/links_out.sh").string(), project.string(), (tmp / "outside").string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  // The git remote too, through the repository's own config.
  fs::remove(project / ".git" / "config");
  fs::create_symlink(tmp / "outside" / "git" / "config", project / ".git" / "config");

  const ProjectAnalysis a = run_analysis(project);
  nlohmann::ordered_json answer;
  to_json(answer, a);
  EXPECT_EQ(answer.dump().find("outsidemark"), std::string::npos) << answer.dump();
  EXPECT_FALSE(a.has_readme);
  EXPECT_EQ(a.description, "");
  EXPECT_EQ(a.github_url, "");
  EXPECT_EQ(a.primary_language, "");
  EXPECT_THAT(a.tech_stacks, IsEmpty());
  EXPECT_THAT(a.suggested_commands, IsEmpty());
  EXPECT_THAT(a.env_vars, IsEmpty());
  EXPECT_THAT(a.ports, IsEmpty());
  EXPECT_THAT(a.databases, IsEmpty());
  EXPECT_FALSE(a.docker.compose_file);
  EXPECT_EQ(read_readme(project), std::nullopt);

  // The same names linked inside the project are read through their links.
  const fs::path inside = tmp / "inside";
  write_file(inside / "docs" / "README.md", "# Docs\n\nRead through a link.\n");
  write_file(inside / "real" / "go.mod", "module example.com/x\n");
  fs::create_symlink("docs/README.md", inside / "README.md");
  fs::create_symlink(inside / "real" / "go.mod", inside / "go.mod");  // absolute, still inside
  const ProjectAnalysis b = run_analysis(inside);
  EXPECT_EQ(b.description, "Read through a link.");
  EXPECT_EQ(b.primary_language, "Go");
}

TEST(RunAnalysis, FreshRecordKeepsThePathAsGiven) {
  TempDir tmp;
  fs::create_directory(tmp / "my-app");
  const std::string given = (tmp / "my-app").string() + "/";
  const ProjectAnalysis a = run_analysis(given);
  EXPECT_EQ(a.name, "my-app");
  EXPECT_EQ(a.local_path, given);
  EXPECT_FALSE(a.has_readme);
  EXPECT_FALSE(a.docker.compose_file.has_value());
}

TEST(LastComponent, IgnoresTrailingSlashesAndDots) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"/", std::nullopt},   {"", std::nullopt},       {"..", std::nullopt},
      {"a/..", std::nullopt}, {"a/b/", "b"},           {"a/b//", "b"},
      {"a/.", "a"},          {"name", "name"},         {"/x/y", "y"},
  };
  for (const auto& [path, expected] : cases) {
    const auto got = last_component(path);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, expected) << path;
  }
}

struct RemoteCase {
  std::string config;
  std::string expected;
};

TEST(RunAnalysis, RemoteUrlFromGitConfig) {
  const std::vector<RemoteCase> cases = {
      {"[remote \"origin\"]\n\turl = git@github.com:owner/repo.git\n", "https://github.com/owner/repo"},
      {"[remote \"origin\"]\n\turl = https://gitlab.com/o/r.git.git  \r\n", "https://gitlab.com/o/r"},
      {"[remote \"up\"]\n\turl=ssh://git@example.org/x\n[remote \"origin\"]\n\turl = https://a/b\n",
       "ssh://example.org/x"},
      // The user-info of a remote never reaches the record.
      {"[remote \"origin\"]\n\turl = https://alice:ghp_SECRETTOKEN123@github.com/alice/app.git\n",
       "https://github.com/alice/app"},
      {"[remote \"origin\"]\n\turl = https://ghp_SECRETTOKEN123@example.com:8443/alice/app@v2.git\n",
       "https://example.com:8443/alice/app@v2"},
      {"[remote \"origin\"]\n\turl = deploy@example.com:alice/app.git\n", "example.com:alice/app"},
      {"[core]\n\tbare = false\n", ""},
  };
  for (const RemoteCase& c : cases) {
    TempDir tmp;
    write_file(tmp / ".git" / "config", c.config);
    EXPECT_EQ(run_analysis(tmp.path()).github_url, c.expected) << c.config;
  }
}

TEST(RunAnalysis, ReadmeDescriptionSkipsHeadingsBadgesAndAdmonitions) {
  TempDir tmp;
  std::string long_line;
  for (int i = 0; i < 250; ++i) long_line += "\xC3\xA9";  // "é", two bytes each
  write_file(tmp / "README.md", "# Title\n\n![badge](x.svg)\n[!NOTE]\n  " + long_line + "  \nmore\n");
  write_file(tmp / "README", "other");
  const ProjectAnalysis a = run_analysis(tmp.path());
  EXPECT_TRUE(a.has_readme);
  EXPECT_EQ(a.description, long_line.substr(0, 400));  // 200 characters
  EXPECT_EQ(read_readme(tmp.path()), "# Title\n\n![badge](x.svg)\n[!NOTE]\n  " + long_line + "  \nmore\n");
}

TEST(RunAnalysis, ReadmeDescriptionIsItsFirstParagraphOfProse) {
  TempDir tmp;
  write_file(tmp / "README.md",
             "<p align=\"center\"><img src=\"logo.svg\"></p>\n[![CI](https://x/ci.svg)](https://x/ci)\n\n"
             "A **storefront** for [shops](https://x).\n\n[ci]: https://x/ci?token=abc\n");
  EXPECT_EQ(run_analysis(tmp.path()).description, "A storefront for shops.");
}

TEST(RunAnalysis, OnlyCapitalisedReadmeIsLeftToTheReader) {
  TempDir tmp;
  write_file(tmp / "Readme.md", "Hello\n");
  const ProjectAnalysis a = run_analysis(tmp.path());
  EXPECT_FALSE(a.has_readme);
  EXPECT_EQ(a.description, "");
  EXPECT_EQ(read_readme(tmp.path()), "Hello\n");
  EXPECT_EQ(read_readme(tmp / "missing"), std::nullopt);
}

TEST(RunAnalysis, ReadmeWithoutPlainLineHasNoDescription) {
  TempDir tmp;
  write_file(tmp / "readme.md", "# Only a heading\n\n");
  const ProjectAnalysis a = run_analysis(tmp.path());
  EXPECT_TRUE(a.has_readme);
  EXPECT_EQ(a.description, "");
}

TEST(RunAnalysis, MergesSubProjectsWithPrefixedCommands) {
  TempDir tmp;
  write_file(tmp / "apps/web/package.json", R"({"scripts": {"dev": "vite"}, "dependencies": {"vite": "5"}})");
  write_file(tmp / "apps/web/.env.example", "SHARED=\nWEB_ONLY=\n");
  write_file(tmp / "apps/web/Dockerfile", "FROM node\n");
  write_file(tmp / "apps/api/go.mod", "module api\nrequire github.com/gin-gonic/gin v1\n");
  write_file(tmp / "apps/api/compose.yml", "services:\n  db:\n    image: postgres\n");
  write_file(tmp / ".env.example", "SHARED=\n");
  write_file(tmp / "prisma/schema.prisma", "datasource db {\n  provider = \"postgresql\"\n}\n");

  const ProjectAnalysis a = run_analysis(tmp.path());
  const SuggestedCommand* dev = find_command(a, "Dev server (apps/web)");
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->command, "cd apps/web && npm run dev");
  EXPECT_EQ(dev->command_type, "dev");
  ASSERT_NE(find_command(a, "Run (apps/api)"), nullptr);
  EXPECT_EQ(find_command(a, "Run (apps/api)")->command, "cd apps/api && go run .");
  ASSERT_NE(find_command(a, "Docker up (apps/api)"), nullptr);

  // Folders are taken by name: apps/api before apps/web gives the language.
  EXPECT_EQ(a.primary_language, "Go");
  EXPECT_THAT(a.ports, ElementsAre(5173, 5432, 8080));  // sorted, repeats removed
  EXPECT_THAT(a.databases, ElementsAre("PostgreSQL"));  // Prisma and Compose, once
  EXPECT_TRUE(a.docker.has_dockerfile);
  EXPECT_EQ(a.docker.compose_file, "compose.yml");
  ASSERT_EQ(a.docker.services.size(), 1u);
  EXPECT_THAT(a.docker.db_services, ElementsAre("db"));

  std::vector<std::string> env;
  for (const auto& v : a.env_vars) env.push_back(v.key + " " + v.source);
  EXPECT_THAT(env, ElementsAre("SHARED .env.example", "WEB_ONLY apps/web/.env.example"));
}

TEST(RunAnalysis, SubProjectSearchSkipsDependencyHiddenAndNestedFolders) {
  TempDir tmp;
  for (const char* skipped : {"node_modules/x", "vendor", "target", ".hidden", "dist/app"}) {
    write_file(tmp / skipped / "package.json", "{}");
  }
  write_file(tmp / "one/two/three/package.json", "{}");      // three levels down: found
  write_file(tmp / "a/b/c/d/package.json", "{}");            // four levels down: not found
  write_file(tmp / "svc/Cargo.toml", "[package]\n");
  write_file(tmp / "svc/inner/package.json", "{}");          // inside a sub-project
  const ProjectAnalysis a = run_analysis(tmp.path());
  auto commands = command_texts(a);
  std::sort(commands.begin(), commands.end());
  EXPECT_THAT(commands, ElementsAre("cd one/two/three && npm install", "cd svc && cargo build",
                                    "cd svc && cargo run", "cd svc && cargo test"));
}

TEST(RunAnalysis, MergesAtMostTwentyFiveSubProjects) {
  TempDir tmp;
  for (int i = 0; i < 30; ++i) write_file(tmp / ("p" + std::to_string(i)) / "package.json", "{}");
  EXPECT_EQ(run_analysis(tmp.path()).suggested_commands.size(), kMaxSubprojects);
}

TEST(RunAnalysis, TheFirstTwentyFiveSubProjectsAreTheFirstByName) {
  TempDir tmp;
  // Created in reverse, so that creation order cannot stand in for the sort.
  for (int i = 29; i >= 0; --i) {
    char name[8];
    std::snprintf(name, sizeof name, "p%02d", i);
    write_file(tmp / name / "package.json", "{}");
  }
  const ProjectAnalysis a = run_analysis(tmp.path());
  ASSERT_EQ(a.suggested_commands.size(), kMaxSubprojects);
  EXPECT_EQ(a.suggested_commands.front().command, "cd p00 && npm install");
  EXPECT_EQ(a.suggested_commands.back().command, "cd p24 && npm install");
}

// The merged commands are meant for a shell: each must change into exactly its
// folder, whatever the folder is called, and run nothing else.
TEST(RunAnalysis, SubProjectCommandsChangeIntoTheirFolderInARealShell) {
  TempDir tmp;
  const fs::path project = tmp / "project";
  const std::vector<std::string> folders = {"it's", "two words", "-P", "$(touch pwned)", "a\\b",
                                            "x;y"};
  for (const auto& folder : folders) {
    write_file(project / folder / "package.json", R"({"scripts": {"dev": "x"}})");
  }
  // A stand-in npm that reports where it was started.
  write_file(tmp / "bin" / "npm", "#!/bin/sh\npwd -P\n");
  fs::permissions(tmp / "bin" / "npm", fs::perms::owner_all);

  const ProjectAnalysis a = run_analysis(project);
  for (const char* shell : {"/bin/sh", "/bin/bash", "/bin/zsh"}) {
    if (!fs::exists(shell)) continue;
    for (const auto& folder : folders) {
      const SuggestedCommand* dev = find_command(a, "Dev server (" + folder + ")");
      ASSERT_NE(dev, nullptr) << folder;
      const auto result = dovrin_test::run_program(
          {shell, "-c", "cd \"$1\" && PATH=\"$2:$PATH\" && eval \"$3\"", "sh", project.string(),
           (tmp / "bin").string(), dev->command});
      EXPECT_EQ(result.exit_code, 0) << shell << " " << dev->command;
      EXPECT_EQ(result.output, fs::canonical(project / folder).string() + "\n")
          << shell << " " << dev->command;
    }
  }
  EXPECT_FALSE(fs::exists(project / "pwned"));
  EXPECT_EQ(find_command(a, "Dev server (it's)")->command, "cd 'it'\\''s' && npm run dev");
}

}  // namespace
}  // namespace kavel::analyzer
