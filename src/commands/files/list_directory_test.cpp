/*
 * Runs list_directory on real folders, links and pipes that each test builds in its own TempDir.
 * The tests cover the JSON shape, the path texts, the error texts, how links are classified, the
 * sort order, names that are not UTF-8 and the cap of 500 entries. Listings are mostly compared as
 * ordered lists of names, so a wrong order fails as surely as a missing entry. Failures are
 * compared by their full text, which is what tells one kind of refusal from another.
 */
#include "commands/files/list_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "commands/files/files.h"
#include "commands/files/files_test_util.h"
#include "commands/files/name_text.h"
#include "test_support.h"

namespace kavel::files {
namespace {

namespace fs = std::filesystem;
using dovrin_test::TempDir;
using dovrin_test::write_file;
using testing::error_text;
using testing::link;
using testing::make_dirs;

// Keeps the order of the listing, so comparing the result checks the sorting too.
std::vector<std::string> names(const std::vector<FileTreeEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// The reference points into `entries`, so the caller must keep that vector alive; a temporary
// would leave it dangling. A missing name throws, which ends the test as failed.
const FileTreeEntry& find(const std::vector<FileTreeEntry>& entries, const std::string& name) {
  for (const auto& e : entries) {
    if (e.name == name) return e;
  }
  throw std::runtime_error("no entry " + name);
}

TEST(ListDirectory, RootListingWithRecordShape) {
  TempDir dir;
  write_file(dir / "README.md", "x");
  make_dirs(dir / "src");
  const std::string canonical = fs::canonical(dir.path()).string();
  // No request and an empty one must both list the root, with no "./" or leading slash in
  // relativePath.
  for (const std::optional<std::string>& request : {std::optional<std::string>(), std::optional<std::string>("")}) {
    const auto entries = list_directory(dir.path().string(), request);
    // "readme.md" sorts before "src" by name, so src comes first only because it is a folder.
    ASSERT_EQ(names(entries), (std::vector<std::string>{"src", "README.md"}));
    // ordered_json keeps the keys in the order they were written, which lets the whole dump be
    // compared as one string.
    const nlohmann::ordered_json j = entries[0];
    EXPECT_EQ(j.dump(), R"({"name":"src","relativePath":"src","absolutePath":")" + canonical +
                            R"(/src","isDirectory":true,"isSymlink":false})");
  }
}

// The request is kept as it was sent, not normalized. One trailing slash serves as the separator,
// so "src/" gives "src/lib", while "src//" keeps both of its slashes and gives "src//lib".
TEST(ListDirectory, RelativePathIsTheRequestTextJoinedWithTheName) {
  TempDir dir;
  write_file(dir / "src/lib/a.ts", "");
  const struct {
    const char* request;
    const char* expected;
  } cases[] = {{"src", "src/lib"}, {"src/", "src/lib"}, {"./src", "./src/lib"}, {"src//", "src//lib"}};
  for (const auto& c : cases) {
    const auto entries = list_directory(dir.path().string(), std::string(c.request));
    ASSERT_EQ(entries.size(), 1u) << c.request;
    EXPECT_EQ(entries[0].relative_path, c.expected) << c.request;
  }
  EXPECT_EQ(list_directory(dir.path().string(), std::string("src/./lib"))[0].relative_path,
            "src/./lib/a.ts");
}

TEST(ListDirectory, Failures) {
  TempDir dir;
  write_file(dir / "file.txt", "x");
  make_dirs(dir / "src");
  const std::string root = dir.path().string();
  // "a/../b" would stay inside the root, and there is no folder "a", yet the answer is not a
  // missing file: the text of the request alone is refused.
  for (const char* bad : {"/etc", "..", "src/../..", "a/../b"}) {
    EXPECT_EQ(error_text([&] { list_directory(root, std::string(bad)); }), "invalid relative path")
        << bad;
  }
  EXPECT_EQ(error_text([&] { list_directory(root, std::string("file.txt")); }),
            "requested path is not a directory");
  // Here the root itself is at fault, so the text says "project path" where the case above says
  // "requested path".
  EXPECT_EQ(error_text([&] { list_directory((dir / "file.txt").string(), std::nullopt); }),
            "project path is not a directory");
  EXPECT_EQ(error_text([&] { list_directory((dir / "none").string(), std::nullopt); }),
            "io error: No such file or directory (os error 2)");
  EXPECT_EQ(error_text([&] { list_directory(root, std::string("missing")); }),
            "io error: No such file or directory (os error 2)");
}

// A link counts as a folder only when it leads to a folder inside the root. One that leads out, to
// nothing or to a pipe is still listed, but as a plain entry with is_symlink set.
TEST(ListDirectory, LinksAreClassifiedByTheirTargets) {
  TempDir dir;
  make_dirs(dir / "real/inner");
  link("/etc", dir / "etc");
  link("real", dir / "alias");
  link("nowhere", dir / "dangling");
  link("real", dir / "dist");  // an excluded name that resolves to a folder inside
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  link("pipe", dir / "pipe-link");
  const auto entries = list_directory(dir.path().string(), std::nullopt);
  // alias and real are the folders; the rest sort as files. dist is gone because it resolves to a
  // folder and its name is excluded, and "pipe" precedes "pipe-link" as its prefix.
  EXPECT_EQ(names(entries), (std::vector<std::string>{"alias", "real", "dangling", "etc", "pipe", "pipe-link"}));

  const auto& etc = find(entries, "etc");
  EXPECT_FALSE(etc.is_directory);
  EXPECT_TRUE(etc.is_symlink);
  const auto& alias = find(entries, "alias");
  EXPECT_TRUE(alias.is_directory);
  EXPECT_TRUE(alias.is_symlink);
  // Only the listed folder is resolved; the entry keeps the link's own name instead of its
  // target's.
  EXPECT_EQ(alias.absolute_path, fs::canonical(dir.path()).string() + "/alias");
  EXPECT_FALSE(find(entries, "dangling").is_directory);
  EXPECT_TRUE(find(entries, "dangling").is_symlink);
  EXPECT_FALSE(find(entries, "pipe").is_symlink);

  EXPECT_EQ(names(list_directory(dir.path().string(), std::string("alias"))),
            (std::vector<std::string>{"inner"}));
  // The folder listed through a link is named by where it is.
  EXPECT_EQ(list_directory(dir.path().string(), std::string("alias"))[0].absolute_path,
            fs::canonical(dir.path()).string() + "/real/inner");
}

// Nothing outside the root is listed, and a pipe, which is no folder, is
// never opened.
TEST(ListDirectory, RefusesLinksOutAndPipes) {
  // The relative link climbs one level and comes down into `outside`, so it relies on both
  // temporary folders having the same parent. Otherwise it would dangle and give another error.
  TempDir dir, outside;
  make_dirs(outside / "sub");
  link(outside.path(), dir / "out");
  link("../" + outside.path().filename().string(), dir / "relative-out");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  link("pipe", dir / "pipe-link");
  const struct {
    const char* path;
    const char* text;
  } cases[] = {
      {"out", "requested directory is outside the project root"},
      {"relative-out", "requested directory is outside the project root"},
      {"out/sub", "requested directory is outside the project root"},
      {"pipe", "requested path is not a directory"},
      {"pipe-link", "requested path is not a directory"},
  };
  for (const auto& c : cases) {
    // The call runs on another thread, so a listing that opened the pipe and waited shows up as an
    // empty result instead of hanging the test.
    const auto text = testing::error_without_blocking(
        dir / "pipe", [&] { list_directory(dir.path().string(), std::string(c.path)); });
    ASSERT_TRUE(text) << c.path << " waited on the pipe";
    EXPECT_EQ(*text, c.text) << c.path;
  }
}

// The match is by exact case and for folders only: "build" is left out, "Build" stays, and so does
// the file named vendor.
TEST(ListDirectory, LeavesOutExcludedFoldersOnly) {
  TempDir dir;
  for (const char* d : {"node_modules", ".git", "build", "Build", "Node_modules", ".github"}) make_dirs(dir / d);
  write_file(dir / "vendor", "a file with an excluded name");
  EXPECT_EQ(names(list_directory(dir.path().string(), std::nullopt)),
            (std::vector<std::string>{".github", "Build", "Node_modules", "vendor"}));
}

TEST(ListDirectory, OrderFoldersFirstThenLowerCaseThenBytes) {
  TempDir dir;
  make_dirs(dir / "beta");
  make_dirs(dir / "gamma");
  // The literals are split because a hex escape would otherwise take the following "b" or "a" as
  // another digit. "Readme" and "readme" share a lower-cased form, so their own bytes decide: R
  // (0x52) comes before r (0x72).
  for (const char* f : {"Alpha", "readme", "Readme", "\xC3\x84" "b", "\xC3\xA4" "a"}) write_file(dir / f, "");
  // "Äb" lower-cases to "äb", so it follows "äa" although its own bytes are smaller.
  EXPECT_EQ(names(list_directory(dir.path().string(), std::nullopt)),
            (std::vector<std::string>{"beta", "gamma", "Alpha", "Readme", "readme", "\xC3\xA4" "a",
                                      "\xC3\x84" "b"}));
  FileTreeEntry folder{"z", "", "", true, false}, file{"a", "", "", false, false};
  EXPECT_TRUE(entry_order(folder, file));
  EXPECT_FALSE(entry_order(file, folder));
}

// The lone byte E9 shows as U+FFFD in the name, but the path carries it as U+10FF00 + E9 =
// U+10FFE9, whose UTF-8 form is F4 8F BF A9.
TEST(ListDirectory, InvalidUtf8NamesAreReplaced) {
  TempDir dir;
  write_file(dir / "caf\xE9.txt", "");
  const auto entries = list_directory(dir.path().string(), std::nullopt);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "caf\xEF\xBF\xBD.txt");
  // The paths keep the name's bytes in their text form.
  EXPECT_EQ(entries[0].relative_path, "caf\xF4\x8F\xBF\xA9.txt");
}

TEST(ListDirectory, AnEntryWhoseNameIsNotUtf8IsReadByTheNameTheFileSystemHas) {
  TempDir dir;
  // Beside it, the name its replacement shows, holding something else.
  write_file(dir / "d\xE9j\xE0/caf\xE9.txt", "the real one");
  write_file(dir / "d\xE9j\xE0/caf\xEF\xBF\xBD.txt", "the other one");
  const auto top = list_directory(dir.path().string(), std::nullopt);
  ASSERT_EQ(top.size(), 1u);
  // Through the page's JSON and back, as a click on the listing sends it.
  const auto round_trip = [](const std::string& text) {
    // dump() throws on ill-formed UTF-8 by default, so the round trip also proves that the path is
    // valid text.
    nlohmann::ordered_json j = text;
    return nlohmann::json::parse(j.dump()).get<std::string>();
  };
  const auto inside = list_directory(dir.path().string(), round_trip(top[0].relative_path));
  ASSERT_EQ(inside.size(), 2u);
  // Both entries have the same shown name, so the sort leaves them in whatever order the folder
  // gave them; a set makes the check independent of it.
  std::set<std::string> contents;
  for (const auto& entry : inside) {
    EXPECT_EQ(entry.name, "caf\xEF\xBF\xBD.txt");
    const auto preview = read_project_file(dir.path().string(), round_trip(entry.relative_path));
    ASSERT_TRUE(preview.content.has_value());
    contents.insert(*preview.content);
    // The absolute path is in text form as well and must be turned back into bytes before the file
    // system can find it.
    EXPECT_TRUE(fs::exists(fs::path(text_to_name(entry.absolute_path)))) << entry.absolute_path;
  }
  EXPECT_EQ(contents, (std::set<std::string>{"the real one", "the other one"}));
}

// The walk ends at the cap: a larger folder answers the first 500 entries it
// gives, in the listing's order. A walk of the whole folder would answer its
// first 500 folders instead, since folders come first.
TEST(ListDirectory, StopsWalkingAtFiveHundred) {
  TempDir dir;
  // Files among the folders all along, so that any order the folder gives
  // them in has files among its first 500.
  for (int i = 0; i < 600; ++i) {
    const fs::path path = dir / ("e" + std::to_string(i));
    // Makes 50 files and 550 folders. With more than 500 folders, a walk of everything followed by
    // a cut would answer no file at all.
    if (i % 12 == 0) {
      std::ofstream{path};
    } else {
      make_dirs(path);
    }
  }
  // The expected answer comes from a second walk of the same unchanged folder, relying on both
  // walks giving the same order. "." and ".." count toward the 500 in neither.
  std::vector<FileTreeEntry> first;
  for (const auto& item : fs::directory_iterator(dir.path())) {
    if (first.size() == 500) break;
    const std::string name = item.path().filename();
    first.push_back({name, name, "", item.is_directory(), false});
  }
  // The 100 entries left over could in principle hold all 50 files; then both ways of capping
  // would answer only folders and the comparison would prove nothing.
  ASSERT_TRUE(std::any_of(first.begin(), first.end(), [](const FileTreeEntry& e) { return !e.is_directory; }))
      << "the folder gave no file among its first 500 entries, so this shows nothing";
  std::stable_sort(first.begin(), first.end(), entry_order);

  EXPECT_EQ(names(list_directory(dir.path().string(), std::nullopt)), names(first));
}

// The cap holds without folders too: 600 files answer exactly 500 entries.
TEST(ListDirectory, CapsPlainFilesToo) {
  TempDir dir;
  for (int i = 0; i < 600; ++i) std::ofstream(dir / ("f" + std::to_string(i)));
  EXPECT_EQ(list_directory(dir.path().string(), std::nullopt).size(), 500u);
}

}  // namespace
}  // namespace kavel::files
