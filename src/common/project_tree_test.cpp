/*
 * Checks path resolution against a real directory tree holding links, a pipe and folders with
 * restricted modes. The fixture builds the tree afresh for its tests, and one table of names is
 * put to both ProjectTree and ProjectFolder so that their answers must agree. Further tests pin
 * the errno of refused opens, the size limit, which roots open, and what an account without read
 * rights sees. The last test needs no files and compares path strings only.
 */
#include "common/project_tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "test_support.h"

namespace kavel {
namespace {

namespace fs = std::filesystem;
using dovrin_test::write_file;

// A project beside a folder outside it, reached from the project by every
// kind of link; the project itself is named through a link.
class ProjectTreeTest : public ::testing::Test {
 protected:
  // The targets come before the links only for readability, since a symlink may name something
  // missing, as "dangling" does. Nothing ever writes to the pipe, so a blocking open of it for
  // reading would hang the test.
  void SetUp() override {
    fs::create_directories(project / "sub" / "deeper");
    write_file(project / "file", "inside");
    write_file(project / "sub" / "deeper" / "note", "deep");
    write_file(outside / "secret", "outside text");
    ASSERT_EQ(::mkfifo((project / "pipe").c_str(), 0600), 0);
    fs::create_symlink("file", project / "relative-link");
    fs::create_symlink(project / "file", project / "absolute-link");
    fs::create_symlink("sub", project / "folder-link");
    fs::create_symlink(outside / "secret", project / "out-absolute");
    fs::create_symlink("../outside/secret", project / "out-relative");
    fs::create_symlink(outside, project / "out-folder");
    fs::create_symlink("/dev/zero", project / "device");
    fs::create_symlink("pipe", project / "pipe-link");
    fs::create_symlink("missing", project / "dangling");
    fs::create_symlink(project, named);
  }

  // Declared first because members are initialised in order and the three paths below are built
  // from it.
  dovrin_test::TempDir tmp;
  const fs::path project = tmp / "project";
  const fs::path outside = tmp / "outside";
  const fs::path named = tmp / "named";  // a link to the project
};

// `text` is what read_file must give with a limit of 100; nullopt stands for every name that is
// not a readable regular file.
struct Case {
  const char* below;
  EntryKind kind;
  std::optional<std::string> text;
};

// Each refusal fails in its own way. "/etc/passwd" is absolute, so openat2 refuses it; the
// fallback joins it to the root, finds no such file inside, and it ends as absent.
// "file/below-a-file" fails because a regular file cannot be walked through. "device" counts as
// absent and not as other, since its link leaves the root before the type matters.
const Case kCases[] = {
    {"file", EntryKind::file, "inside"},
    {"relative-link", EntryKind::file, "inside"},
    {"absolute-link", EntryKind::file, "inside"},  // absolute, but inside
    {"sub/deeper/note", EntryKind::file, "deep"},
    {"folder-link/deeper/note", EntryKind::file, "deep"},
    {"sub/../file", EntryKind::file, "inside"},
    {"sub", EntryKind::folder, std::nullopt},
    {"folder-link", EntryKind::folder, std::nullopt},
    {"", EntryKind::folder, std::nullopt},
    {"pipe", EntryKind::other, std::nullopt},  // looked at, never opened for reading
    {"pipe-link", EntryKind::other, std::nullopt},
    {"out-absolute", EntryKind::absent, std::nullopt},
    {"out-relative", EntryKind::absent, std::nullopt},
    {"out-folder", EntryKind::absent, std::nullopt},
    {"out-folder/secret", EntryKind::absent, std::nullopt},
    {"sub/../../outside/secret", EntryKind::absent, std::nullopt},
    {"/etc/passwd", EntryKind::absent, std::nullopt},
    {"device", EntryKind::absent, std::nullopt},
    {"dangling", EntryKind::absent, std::nullopt},
    {"missing", EntryKind::absent, std::nullopt},
    {"file/below-a-file", EntryKind::absent, std::nullopt},
};

TEST_F(ProjectTreeTest, LinksAreFollowedOnlyWhileTheyStayInsideAndOnlyRegularFilesAreRead) {
  const auto tree = ProjectTree::open(named);
  ASSERT_TRUE(tree);
  // The tree was opened through the link `named`, yet its root is the path with links resolved;
  // the inside check compares against that form.
  EXPECT_EQ(tree->root(), fs::canonical(project).string());
  const ProjectFolder root(*tree, "");
  for (const Case& c : kCases) {
    EXPECT_EQ(tree->kind(c.below), c.kind) << c.below;
    EXPECT_EQ(tree->read_file(c.below, 100), c.text) << c.below;
    // The listed folder answers as the tree does, for names in it and below it.
    if (std::string_view(c.below).starts_with('/')) continue;
    EXPECT_EQ(root.kind(c.below), c.kind) << c.below;
    EXPECT_EQ(root.read_file(c.below, 100), c.text) << c.below;
  }
  // "folder-link" counts because its target is inside, while "out-folder" is a link to a folder
  // too and must be left out. The order is alphabetical.
  EXPECT_EQ(root.subfolders(), (std::vector<std::string>{"folder-link", "sub"}));
  const ProjectFolder sub(*tree, "folder-link");
  EXPECT_EQ(sub.read_file("deeper/note", 100), "deep");
  EXPECT_EQ(sub.subfolders(), (std::vector<std::string>{"deeper"}));
  // Opening this folder fails with EXDEV, so it counts as listed and empty, and the name is
  // answered without asking the tree.
  EXPECT_FALSE(ProjectFolder(*tree, "out-folder").exists("secret"));
}

TEST_F(ProjectTreeTest, OpenFileSaysWhyAndALimitIsKept) {
  const auto tree = ProjectTree::open(project);
  ASSERT_TRUE(tree);
  const struct {
    const char* below;
    int error;
  } refusals[] = {
      {"out-absolute", EXDEV}, {"out-relative", EXDEV}, {"sub", EISDIR}, {"pipe", ENODEV}, {"missing", ENOENT}};
  for (const auto& r : refusals) {
    // Cleared so that a value left by the previous case cannot satisfy the check below.
    errno = 0;
    EXPECT_EQ(tree->open_file(r.below), -1) << r.below;
    EXPECT_EQ(errno, r.error) << r.below;
  }
  std::uint64_t size = 0;
  const int fd = tree->open_file("relative-link", &size);
  ASSERT_GE(fd, 0);
  // "inside" is 6 bytes: the size is that of the link's target, not of the link.
  EXPECT_EQ(size, 6u);
  ::close(fd);
  // The limit is inclusive: 6 bytes are refused at 5 and read whole at 6, never cut short.
  EXPECT_EQ(tree->read_file("file", 5), std::nullopt);
  EXPECT_EQ(tree->read_file("file", 6), "inside");
}

// A file fails the O_DIRECTORY open and a missing path fails in realpath, while a link to a folder
// is resolved first and opens.
TEST_F(ProjectTreeTest, OnlyFoldersOpen) {
  EXPECT_FALSE(ProjectTree::open(project / "file"));
  EXPECT_FALSE(ProjectTree::open(project / "missing"));
  EXPECT_TRUE(ProjectTree::open(project / "folder-link"));
}

// As an account the modes apply to (root reads everything): a folder that
// may be searched but not read is asked name by name, and what may not be
// read is absent to a read but keeps its kind.
TEST_F(ProjectTreeTest, WhatTheAccountMayNotRead) {
  write_file(project / "search-only" / "file", "searched");
  fs::create_directories(project / "search-only" / "inner");
  write_file(project / "closed" / "file", "closed");
  write_file(project / "unreadable", "unreadable");
  // The modes are set only after the contents exist, since 0111 and 0 would keep an ordinary
  // account from creating them. Search without read makes listing fail with EACCES, which is what
  // switches ProjectFolder to asking by name.
  ASSERT_EQ(::chmod((project / "search-only").c_str(), 0111), 0);
  ASSERT_EQ(::chmod((project / "closed").c_str(), 0), 0);
  ASSERT_EQ(::chmod((project / "unreadable").c_str(), 0), 0);
  const auto seen = dovrin_test::unprivileged(tmp.path(), [&] {
    const auto tree = ProjectTree::open(project);
    if (!tree) return std::string("the project did not open");
    const auto kind_names = [](EntryKind k) {
      return std::string(k == EntryKind::file     ? "file"
                         : k == EntryKind::folder ? "folder"
                         : k == EntryKind::other  ? "other"
                                                  : "absent");
    };
    // Results are gathered into one string and compared outside the callback, so a mismatch shows
    // all three situations together.
    std::string text;
    const ProjectFolder searched(*tree, "search-only");
    text += "search-only: " + kind_names(searched.kind("file")) + " " + kind_names(searched.kind("inner")) + " " +
            searched.read_file("file", 100).value_or("-") + " " + std::to_string(searched.subfolders().size()) + "\n";
    const ProjectFolder closed(*tree, "closed");
    text += "closed: " + kind_names(closed.kind("file")) + " " + closed.read_file("file", 100).value_or("-") + "\n";
    const ProjectFolder root(*tree, "");
    text += "unreadable: " + kind_names(root.kind("unreadable")) + " " +
            root.read_file("unreadable", 100).value_or("-") + " " + tree->read_file("unreadable", 100).value_or("-") +
            "\n";
    return text;
  });
  if (!seen.ran) GTEST_SKIP() << seen.why_not;
  // "inner" is found by name, yet the subfolder count is 0 because the names could not be listed.
  // "closed" may not be searched either, so its file is absent. "unreadable" keeps its kind from
  // the root's listing, but both ways of reading it give nothing.
  EXPECT_EQ(seen.answer,
            "search-only: file folder searched 0\n"
            "closed: absent -\n"
            "unreadable: file - -\n");
}

TEST(InsideRoot, ComparesWholeComponents) {
  EXPECT_TRUE(is_inside_root("/a/b", "/a/b"));
  EXPECT_TRUE(is_inside_root("/a/b/c", "/a/b"));
  EXPECT_FALSE(is_inside_root("/a/bc", "/a/b"));
  EXPECT_FALSE(is_inside_root("/a", "/a/b"));
  EXPECT_TRUE(is_inside_root("/anything", "/"));
}

}  // namespace
}  // namespace kavel
