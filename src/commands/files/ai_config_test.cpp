/*
 * Tests the recognition rules on tables of paths, then listing and creating on real folder trees
 * built in temporary directories. The file system tests use links, pipes, missing roots and very
 * deep chains, and compare exact error texts where the wording is part of the behaviour. Some
 * create a file and then read it back or list it, so that both halves are held to the same paths.
 * Where a refusal matters, the tests also look at the disk for what must not have been made or
 * changed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "commands/files/ai_config_rules.h"
#include "commands/files/files.h"
#include "commands/files/files_test_util.h"
#include "test_support.h"

namespace kavel::files {
namespace {

namespace fs = std::filesystem;
using dovrin_test::read_file;
using dovrin_test::TempDir;
using dovrin_test::write_file;
using testing::error_text;
using testing::link;
using testing::make_dirs;

// Covers the rules with mixed case, nested folders and near misses, such as a script in a commands
// folder or a settings path that is not at the root.
TEST(AiConfigRules, CategoryAndTool) {
  const struct {
    const char* path;
    const char* category;  // "" when not recognised
    const char* tool;
  } cases[] = {
      {"CLAUDE.md", "Instructions", "Claude"},
      {"Claude.md", "Instructions", "Claude"},
      {"docs/claude.md", "Instructions", "Claude"},
      {"AGENTS.md", "Instructions", "Codex"},
      {"GEMINI.md", "Instructions", "Gemini"},
      {"CONVENTIONS.md", "Instructions", "Aider"},
      {".github/copilot-instructions.md", "Instructions", "Copilot"},
      {".mcp.json", "MCP", "MCP"},
      {"deep/dir/mcp.json", "MCP", "MCP"},
      {".cursor/mcp.json", "MCP", "MCP"},
      {".claude/commands/deploy.md", "Commands", "Claude"},
      {".claude/commands/run.sh", "", ""},
      {".claude/commands", "", ""},
      {".opencode/commands/x.md", "Commands", "OpenCode"},
      {".claude/agents/reviewer.md", "Agents", "Claude"},
      {".opencode/agents/a.md", "Agents", "OpenCode"},
      {".claude/skills/review/SKILL.md", "Skills", "Claude"},
      {"skills/deploy/notes.md", "Skills", "General"},
      {"Skills/x.txt", "Skills", "General"},
      {"skills/run.sh", "", ""},
      {".cursorrules", "Rules", "Cursor"},
      {".windsurfrules", "Rules", "Windsurf"},
      {".clinerules", "Rules", "Cline"},
      {".clinerules/style.md", "Rules", "Cline"},
      {".Cursor/Rules/Style.mdc", "Rules", "Cursor"},
      {".github/instructions/api.instructions.md", "Rules", "Copilot"},
      {".github/instructions/api.md", "", ""},
      {".windsurf/rules/a.md", "Rules", "Windsurf"},
      {".continue/rules/a.md", "Rules", "Continue"},
      {".roo/rules/a.md", "Rules", "Roo"},
      {".claude/settings.json", "Settings", "Claude"},
      {".claude/settings.local.json", "Settings", "Claude"},
      {".agents/settings.json", "Settings", "General"},
      {".codex/config.toml", "Settings", "Codex"},
      {"sub/.codex/config.toml", "", ""},
      {".continue/config.yaml", "Settings", "Continue"},
      {".opencode/plugins/x.ts", "Settings", "OpenCode"},
      {".opencode/tools/t.js", "Settings", "OpenCode"},
      {"opencode.json", "Settings", "OpenCode"},
      {"tui.json", "Settings", "OpenCode"},
      {".aider.conf.yml", "Settings", "Aider"},
      {"notes/plan.txt", "", ""},
      {"", "", ""},
      {"docs/..", "", ""},
      {".github", "", ""},
  };
  for (const auto& c : cases) {
    const auto category = is_ai_config_file(c.path);
    EXPECT_EQ(category.value_or(""), c.category) << c.path;
    // The tool is compared only for recognised paths, so the empty tool in the other rows is not
    // an expectation.
    if (category) {
      EXPECT_EQ(ai_config_tool(c.path), c.tool) << c.path;
    }
  }
}

// The accepted names include dots that must not confuse the search, in a folder name and at the
// start of ".mcp.json". The refused ones include a lone leading dot, an empty extension and a text
// extension that is not the last.
TEST(AiConfigRules, TextExtensions) {
  for (const char* yes : {"a.md", "a.MDC", "x/y.jsonc", "b.Tsx", ".mcp.json", "dir.d/a.toml"}) {
    EXPECT_TRUE(has_text_config_extension(yes)) << yes;
  }
  for (const char* no : {".md", "a", "a.sh", "a.md.bak", "a.", "dir/", ".."}) {
    EXPECT_FALSE(has_text_config_extension(no)) << no;
  }
}

// Keeps the order of the entries, so that comparing with a list checks the sorting as well.
std::vector<std::string> paths(const std::vector<AiConfigEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.relative_path);
  return out;
}

// Of the eight files written, five are expected: two lie in excluded folders and "src/notes.txt"
// matches no rule. The links and the pipe have to be passed over too.
TEST(ListAiConfigFiles, FindsSortsAndSkips) {
  TempDir dir, outside;
  const auto root = dir / "p";
  for (const char* f : {"CLAUDE.md", ".cursor/rules/y.mdc", ".claude/agents/alpha.md",
                        ".claude/agents/Beta.md", "node_modules/pkg/CLAUDE.md", ".git/CLAUDE.md",
                        "src/notes.txt", "docs/AGENTS.md"}) {
    write_file(root / f, "x");
  }
  write_file(outside / "rules/a.md", "x");
  link(root / "CLAUDE.md", root / "docs/CLAUDE.md");  // a link named like a config file
  link(outside / "rules", root / ".roo");             // a link to a folder full of rules
  // The name alone would be recognised as Instructions, so only the check for a regular file keeps
  // it out.
  ASSERT_EQ(::mkfifo((root / "GEMINI.md").c_str(), 0644), 0);  // a pipe named like one

  const auto entries = list_ai_config_files(root.string());
  // Agents, Instructions, Rules is the order of the category texts. "Beta.md" precedes "alpha.md"
  // because capitals sort before small letters bytewise.
  EXPECT_EQ(paths(entries),
            (std::vector<std::string>{".claude/agents/Beta.md", ".claude/agents/alpha.md",
                                      "CLAUDE.md", "docs/AGENTS.md", ".cursor/rules/y.mdc"}));
  // An ordered_json keeps the fields in the order they were added, so the dump checks their order
  // along with their names.
  const nlohmann::ordered_json j = entries[0];
  EXPECT_EQ(j.dump(),
            R"({"name":"Beta.md","relativePath":".claude/agents/Beta.md","category":"Agents","tool":"Claude"})");
}

// Eight folders put the first file in a folder at depth 8, which is still read. The ninth folder
// of the other chain is at depth 9, where the scan returns before opening it.
TEST(ListAiConfigFiles, DepthLimit) {
  TempDir dir;
  write_file(dir / "1/2/3/4/5/6/7/8/CLAUDE.md", "nine components");
  write_file(dir / "a/2/3/4/5/6/7/8/9/CLAUDE.md", "ten components");
  EXPECT_EQ(paths(list_ai_config_files(dir.path().string())),
            (std::vector<std::string>{"1/2/3/4/5/6/7/8/CLAUDE.md"}));
}

// All 400 files match and lie in one folder, so the limit has to stop the reading loop itself.
// Only the number is compared, because the folder's read order decides which files are kept.
TEST(ListAiConfigFiles, StopsAtThreeHundred) {
  TempDir dir;
  for (int i = 0; i < 400; ++i) write_file(dir / ".cursor/rules" / ("r" + std::to_string(i) + ".md"), "");
  EXPECT_EQ(list_ai_config_files(dir.path().string()).size(), 300u);
}

// A root that is a file and a root that is missing must give different messages.
TEST(ListAiConfigFiles, RootFailures) {
  TempDir dir;
  write_file(dir / "file", "");
  EXPECT_EQ(error_text([&] { list_ai_config_files((dir / "file").string()); }),
            "project path is not a directory");
  EXPECT_EQ(error_text([&] { list_ai_config_files((dir / "none").string()); }),
            "io error: No such file or directory (os error 2)");
}

// The second call passes other content, so the unchanged text afterwards shows that the refusal
// came before anything was written.
TEST(CreateAiConfigFile, CreatesParentsThenRefusesASecondTime) {
  TempDir dir;
  create_ai_config_file(dir.path().string(), ".claude/agents/reviewer.md", "# Reviewer\n");
  EXPECT_EQ(read_file(dir / ".claude/agents/reviewer.md"), "# Reviewer\n");
  EXPECT_EQ(error_text([&] {
              create_ai_config_file(dir.path().string(), ".claude/agents/reviewer.md", "other");
            }),
            "config file already exists");
  EXPECT_EQ(read_file(dir / ".claude/agents/reviewer.md"), "# Reviewer\n");
  // Listing must give back the very path that was passed for creating.
  EXPECT_EQ(paths(list_ai_config_files(dir.path().string())),
            (std::vector<std::string>{".claude/agents/reviewer.md"}));
}

// The rows fail at different stages: the path check, then recognition, then opening the root. The
// rows with a bad root use a valid path so that they get that far.
TEST(CreateAiConfigFile, RefusedPaths) {
  TempDir dir;
  write_file(dir / "file", "");
  const std::string root = dir.path().string();
  const struct {
    std::string root;
    const char* path;
    const char* text;
  } cases[] = {
      {root, "notes/plan.txt", "unsupported config path: not a recognized agent config file"},
      {root, "../CLAUDE.md", "invalid relative path"},
      {root, "/tmp/CLAUDE.md", "invalid relative path"},
      {root, "/tmp/plan.txt", "invalid relative path"},  // checked before recognition
      {(dir / "file").string(), "CLAUDE.md", "project path is not a directory"},
      {(dir / "none").string(), "CLAUDE.md", "io error: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_text([&] { create_ai_config_file(c.root, c.path, "x"); }), c.text) << c.path;
  }
}

// Covers a link among the parents, with and without the next folder behind it, and a link or a
// pipe at the target name.
TEST(CreateAiConfigFile, NeverWritesThroughALinkOut) {
  TempDir dir, outside;
  const auto root = dir / "p";
  make_dirs(root);
  make_dirs(outside / "cursor/rules");
  // The rules folder exists behind this link, so following it would put the file outside without
  // making any folder.
  link(outside / "cursor", root / ".cursor");
  link(outside.path(), root / ".windsurf");     // ".windsurf/rules" does not exist outside
  link(outside / "gone.md", root / "CLAUDE.md");  // dangling link at the target itself
  ASSERT_EQ(::mkfifo((root / "AGENTS.md").c_str(), 0644), 0);

  const std::string escape = "invalid config path: escapes the project directory";
  EXPECT_EQ(error_text([&] { create_ai_config_file(root.string(), ".cursor/rules/a.mdc", "x"); }), escape);
  EXPECT_EQ(error_text([&] { create_ai_config_file(root.string(), ".windsurf/rules/a.md", "x"); }), escape);
  // The name itself is taken by the link, so this reports an existing file and not an escape.
  EXPECT_EQ(error_text([&] { create_ai_config_file(root.string(), "CLAUDE.md", "x"); }),
            "config file already exists");
  // Opening a pipe for writing can block until a reader appears, so this call goes through a
  // helper that tells when it was held up.
  const auto onto_a_pipe = testing::error_without_blocking(
      root / "AGENTS.md", [&] { create_ai_config_file(root.string(), "AGENTS.md", "x"); });
  // Has to end the test on failure, since the next line reads the result.
  ASSERT_TRUE(onto_a_pipe) << "waited on the pipe";
  EXPECT_EQ(*onto_a_pipe, "config file already exists");
  // The error texts alone would not show that nothing was made outside before the refusal.
  EXPECT_FALSE(fs::exists(outside / "cursor/rules/a.mdc"));
  EXPECT_FALSE(fs::exists(outside / "rules"));
  EXPECT_FALSE(fs::exists(outside / "gone.md"));
}

// The relative target is resolved from ".claude", so it leads to "shared/agents" inside the root.
// The file must then turn up in the linked folder.
TEST(CreateAiConfigFile, LinkToAFolderInsideIsAllowed) {
  TempDir dir;
  make_dirs(dir / "shared/agents");
  make_dirs(dir / ".claude");
  link("../shared/agents", dir / ".claude/agents");
  create_ai_config_file(dir.path().string(), ".claude/agents/a.md", "inside");
  EXPECT_EQ(read_file(dir / "shared/agents/a.md"), "inside");
}

// A thousand nested folders, far beyond the depth that listing reaches, show that creating has no
// such limit and does not run out of descriptors on the way down.
TEST(CreateAiConfigFile, DeepPathsAreCreatedAndThenFound) {
  TempDir dir;
  std::string deep;
  for (int i = 0; i < 1000; ++i) deep += "x/";
  create_ai_config_file(dir.path().string(), deep + "CLAUDE.md", "deep");
  EXPECT_EQ(read_file(dir / (deep + "CLAUDE.md")), "deep");
  // This time all the parents exist, so the lookup has to walk the whole chain before it finds the
  // file.
  EXPECT_EQ(error_text([&] { create_ai_config_file(dir.path().string(), deep + "CLAUDE.md", "again"); }),
            "config file already exists");
  // Half of the chain there already: the rest is created below it.
  create_ai_config_file(dir.path().string(), deep.substr(0, 1000) + "y/z/AGENTS.md", "half");
  EXPECT_EQ(read_file(dir / (deep.substr(0, 1000) + "y/z/AGENTS.md")), "half");
}

// The lookup finds ".claude" but it is no folder, so creation stops there. Only the ten characters
// of "io error: " are compared, leaving the system's own wording open.
TEST(CreateAiConfigFile, ParentThatIsAFileIsAnIoError) {
  TempDir dir;
  write_file(dir / ".claude", "not a folder");
  EXPECT_EQ(error_text([&] { create_ai_config_file(dir.path().string(), ".claude/agents/a.md", "x"); })
                .substr(0, 10),
            "io error: ");
}

}  // namespace
}  // namespace kavel::files
