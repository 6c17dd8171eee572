/*
 * Pins down the promises of the four helpers against real temporary folders and plain
 * ProjectAnalysis values. The file tests build their entries on disk first, then open a
 * ProjectTree and ask through a Folder; the add tests check what is stored when names, versions or
 * commands repeat.
 */
#include "commands/analyzer/analyzer_fs.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace kavel::analyzer {
namespace {

namespace fs = std::filesystem;
using dovrin_test::TempDir;
using dovrin_test::write_file;

TEST(Read, GivesWholeTextOrNothing) {
  TempDir tmp;
  write_file(tmp / "ok", "line\r\nzwei \xC3\xBC\n");
  write_file(tmp / "bad", "ab\xC0\xAF");  // overlong encoding
  // The pair marks the border of the size limit: exactly kMaxReadBytes is still read whole, one
  // byte more gives nothing rather than a shortened text.
  write_file(tmp / "limit", std::string(kMaxReadBytes, 'x'));
  write_file(tmp / "over", std::string(kMaxReadBytes + 1, 'x'));
  fs::create_symlink(tmp / "ok", tmp / "link");
  fs::create_directory(tmp / "dir");
  // A device reached by a link has no end, so a read that did not check the file type first could
  // run on without finishing.
  fs::create_symlink("/dev/zero", tmp / "zero");
  const auto tree = ProjectTree::open(tmp.path());
  ASSERT_TRUE(tree);
  const Folder dir(*tree, "");
  EXPECT_EQ(read(dir / "ok"), "line\r\nzwei \xC3\xBC\n");
  EXPECT_EQ(read(dir / "link"), "line\r\nzwei \xC3\xBC\n");
  EXPECT_EQ(read(dir / "bad"), std::nullopt);
  EXPECT_EQ(read(dir / "limit")->size(), kMaxReadBytes);
  EXPECT_EQ(read(dir / "over"), std::nullopt);
  EXPECT_EQ(read(dir / "missing"), std::nullopt);
  EXPECT_EQ(read(dir / "dir"), std::nullopt);
  EXPECT_EQ(read(dir / "zero"), std::nullopt);  // leads out, and is no regular file: never read endlessly
}

TEST(Exists, FollowsLinksInsideAndCountsFoldersAndFiles) {
  TempDir tmp;
  // The project is a subfolder here so that its parent can serve as a target outside the tree.
  // This file comes first because create_directory makes only the last folder of a path and needs
  // "project" to be there.
  write_file(tmp / "project" / "file", "");
  fs::create_directory(tmp / "project" / "dir");
  fs::create_symlink(tmp / "project" / "dir", tmp / "project" / "good-link");
  // The target "nowhere" is never created, so the link itself is present but leads to nothing and
  // must count as absent.
  fs::create_symlink(tmp / "project" / "nowhere", tmp / "project" / "dangling");
  fs::create_symlink(tmp.path(), tmp / "project" / "out-link");
  const auto tree = ProjectTree::open(tmp / "project");
  ASSERT_TRUE(tree);
  const Folder dir(*tree, "");
  EXPECT_TRUE(exists(dir, "file"));
  EXPECT_TRUE(exists(dir, "dir"));
  EXPECT_TRUE(exists(dir, "good-link"));
  EXPECT_FALSE(exists(dir, "dangling"));
  EXPECT_FALSE(exists(dir, "missing"));
  EXPECT_FALSE(exists(dir, "out-link"));
  EXPECT_FALSE(exists(dir, "file/below-a-file"));
}

TEST(AddTech, StripsRangeCharactersAndKeepsTheFirstEntry) {
  // Pairs of given and stored version. "<3" keeps its sign because "<" is not among the stripped
  // characters, and "^~ " shrinks to an empty version but still adds the entry.
  const std::vector<std::pair<std::string, std::string>> versions = {
      {"^14.2.1", "14.2.1"}, {">= 2.0", "2.0"}, {"~=1", "1"}, {"<3", "<3"},
      {"v1.2", "v1.2"},      {"^~ ", ""},        {"", ""},    {"1.0 ^", "1.0 ^"},
  };
  for (const auto& [given, stored] : versions) {
    ProjectAnalysis a;
    add_tech(a, "X", given, "tool");
    ASSERT_EQ(a.tech_stacks.size(), 1u);
    EXPECT_EQ(a.tech_stacks[0].version, stored) << given;
  }
  ProjectAnalysis a;
  add_tech(a, "React", "18", "framework");
  add_tech(a, "React", "19", "tool");
  add_tech(a, "react", "19", "tool");  // names compare case-sensitively
  ASSERT_EQ(a.tech_stacks.size(), 2u);
  EXPECT_EQ(a.tech_stacks[0].version, "18");
  EXPECT_EQ(a.tech_stacks[0].category, "framework");
}

// The second call repeats "make" under another name and type and is dropped; the third repeats the
// name "Build" with a new command and is kept.
TEST(AddCmd, ComparesOnlyTheCommandText) {
  ProjectAnalysis a;
  add_cmd(a, "Build", "make", "build");
  add_cmd(a, "Other", "make", "dev");
  add_cmd(a, "Build", "make all", "build");
  ASSERT_EQ(a.suggested_commands.size(), 2u);
  EXPECT_EQ(a.suggested_commands[0].name, "Build");
  EXPECT_EQ(a.suggested_commands[1].command, "make all");
}

}  // namespace
}  // namespace kavel::analyzer
