/*
 * Runs scan_directory on real folder trees and checks which folders come back, in what order and
 * with which flags. The fixture gives each test its own database and base folder. A test builds
 * its tree and registers its paths first and scans afterwards, because the scan reads both when it
 * is called. Results are mostly compared as paths relative to the base, so the temporary folder's
 * name does not matter.
 */
#include "commands/analyzer/scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/app_error.h"
#include "common/utf8.h"
#include "test_support.h"

namespace kavel::analyzer {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using dovrin_test::TempDir;
using dovrin_test::write_file;

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = init_db(data_ / "data"); }

  // Stores the path exactly as given, without normalizing it. The connection is a local, so it is
  // gone before a test calls scan_directory, which locks the database itself.
  void register_path(const std::string& path) {
    auto conn = db_->lock();
    conn->prepare("INSERT INTO projects (name, local_path) VALUES ('p', ?1)").bind_all(path).run();
  }

  // Cuts the base off by length, so it suits only results at or below base_: with base "/tmp/t",
  // "/tmp/t/web" becomes "/web". The order is kept, which lets ElementsAre check the sorting too.
  std::vector<std::string> paths(const std::vector<ScanCandidate>& found) {
    std::vector<std::string> out;
    for (const auto& c : found) out.push_back(c.path.substr(base_.path().string().size()));
    return out;
  }

  // Separate from base_, so the database files are not part of the scanned tree.
  TempDir data_;
  TempDir base_;
  // Declared after data_ and therefore destroyed before it, so the database object goes before the
  // folder it was opened in.
  std::unique_ptr<Db> db_;
};

TEST_F(ScanTest, ListsProjectFoldersWithHintsAndRegistration) {
  // An empty folder is enough: markers are found by name and their content is not read.
  fs::create_directories(base_ / "repo/.git");
  write_file(base_ / "web/package.json", "{}");
  write_file(base_ / "web/docker-compose.yml", "services:\n");
  write_file(base_ / "web/README.md", "x");
  write_file(base_ / "plain/notes.txt", "x");
  write_file(base_ / "site/index.html", "<p>");
  write_file(base_ / "svc/Cargo.toml", "");
  write_file(base_ / "svc/go.mod", "");
  write_file(base_ / "svc/requirements.txt", "");
  write_file(base_ / "svc/Gemfile", "");
  write_file(base_ / "svc/composer.json", "");
  write_file(base_ / "svc/build.gradle", "");
  write_file(base_ / "svc/compose.yml", "");
  write_file(base_ / "svc/index.htm", "");
  write_file(base_ / "image/Dockerfile", "");
  // This makes the folder a project; a Dockerfile sets has_docker but is not a marker.
  write_file(base_ / "image/pom.xml", "");
  register_path((base_ / "repo").string());
  register_path((base_ / "web").string() + "/");  // a trailing slash does not match

  const auto found = scan_directory(*db_, base_.path());
  // ASSERT, because the indexes below need all five entries.
  ASSERT_THAT(paths(found), ElementsAre("/image", "/repo", "/site", "/svc", "/web"));
  const ScanCandidate& image = found[0];
  EXPECT_TRUE(image.has_docker);
  EXPECT_EQ(image.hint, "Java");  // a Dockerfile alone is no "Docker" label
  const ScanCandidate& repo = found[1];
  EXPECT_EQ(repo.name, "repo");
  EXPECT_TRUE(repo.has_git);
  EXPECT_TRUE(repo.already_registered);
  // ".git" makes a folder a project but has no label of its own.
  EXPECT_EQ(repo.hint, "");
  EXPECT_EQ(found[2].hint, "Web");
  // The labels follow the order of the table in hint_of, not the order of the files.
  EXPECT_EQ(found[3].hint, "Rust / Go / Python / Ruby / PHP / Java / Docker / Web");
  const ScanCandidate& web = found[4];
  EXPECT_TRUE(web.has_package_json);
  EXPECT_TRUE(web.has_docker);
  EXPECT_TRUE(web.has_readme);
  EXPECT_FALSE(web.has_git);
  EXPECT_FALSE(web.already_registered);
  EXPECT_EQ(web.hint, "Node.js / Docker");
}

TEST_F(ScanTest, AllFourComposeNamesMarkADockerProject) {
  int n = 0;
  for (const char* name : {"docker-compose.yml", "docker-compose.yaml", "compose.yml", "compose.yaml"}) {
    // One folder per name, p1 to p4, so each name has to work alone.
    write_file(base_ / ("p" + std::to_string(++n)) / name, "services:\n");
  }
  const auto found = scan_directory(*db_, base_.path());
  ASSERT_EQ(found.size(), 4u);
  for (const ScanCandidate& c : found) {
    EXPECT_TRUE(c.has_docker) << c.path;
    EXPECT_EQ(c.hint, "Docker") << c.path;
  }
}

TEST_F(ScanTest, WebLabelOnlyWithoutPackageJson) {
  write_file(base_ / "app/index.html", "");
  write_file(base_ / "app/package.json", "{}");
  const auto found = scan_directory(*db_, base_.path());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].hint, "Node.js");
}

TEST_F(ScanTest, StopsAtProjectsSkippedFoldersAndDepth) {
  write_file(base_ / "outer/package.json", "{}");
  write_file(base_ / "outer/inner/package.json", "{}");      // inside a project
  write_file(base_ / "node_modules/lib/package.json", "{}");
  write_file(base_ / ".hidden/app/package.json", "{}");
  write_file(base_ / "group/build/app/package.json", "{}");
  write_file(base_ / "group/two/package.json", "{}");        // two levels down: examined
  write_file(base_ / "group/deep/three/package.json", "{}"); // three levels down: not
  // The base uses up one level itself: it is walked with depth 3, "group" with 2, "group/two" with
  // 1, and "group/deep/three" would get 0, where the walk returns.
  EXPECT_THAT(paths(scan_directory(*db_, base_.path())), ElementsAre("/group/two", "/outer"));
  EXPECT_THAT(paths(scan_directory(*db_, base_.path(), 4)),
              ElementsAre("/group/deep/three", "/group/two", "/outer"));
  EXPECT_THAT(paths(scan_directory(*db_, base_.path(), 2)), ElementsAre("/outer"));
  // Depth 1 looks at the base alone, which has no marker; depth 0 does not even open it.
  EXPECT_THAT(scan_directory(*db_, base_.path(), 1), IsEmpty());
  EXPECT_THAT(scan_directory(*db_, base_.path(), 0), IsEmpty());
}

TEST_F(ScanTest, BaseFolderThatIsAProjectOrSkipped) {
  fs::create_directories(base_ / "proj/.git");
  write_file(base_ / "proj/sub/package.json", "{}");
  // The walk stops at a project, so "proj/sub" is not listed even though it has a marker.
  EXPECT_THAT(paths(scan_directory(*db_, base_ / "proj")), ElementsAre("/proj"));
  write_file(base_ / "build/app/package.json", "{}");
  EXPECT_THAT(scan_directory(*db_, base_ / "build"), IsEmpty());
  // std::filesystem gives an empty filename after a trailing slash, yet the folder must still be
  // recognized as "build".
  EXPECT_THAT(scan_directory(*db_, (base_ / "build").string() + "/"), IsEmpty());
}

TEST_F(ScanTest, SortsByteWise) {
  write_file(base_ / "alpha/go.mod", "");
  write_file(base_ / "Beta/go.mod", "");
  write_file(base_ / "beta/go.mod", "");
  // 'B' is 0x42 and 'a' is 0x61, so capitals come first. The file system must tell "Beta" from
  // "beta".
  EXPECT_THAT(paths(scan_directory(*db_, base_.path())), ElementsAre("/Beta", "/alpha", "/beta"));
}

TEST_F(ScanTest, FollowsLinkedFolders) {
  write_file(base_ / "real/go.mod", "");
  TempDir elsewhere;
  write_file(elsewhere / "linked/go.mod", "");
  fs::create_directory_symlink(elsewhere / "linked", base_ / "link");
  // The project lies outside the base and is listed under the link's path, not the path it leads
  // to.
  EXPECT_THAT(paths(scan_directory(*db_, base_.path())), ElementsAre("/link", "/real"));
}

TEST_F(ScanTest, LinkLoopsEndAtOnceAndListEachProjectOnce) {
  write_file(base_ / "proj/go.mod", "");
  fs::create_directories(base_ / "group/inner");
  write_file(base_ / "group/inner/app/package.json", "{}");
  // Leads back to the base, whose device and inode are already in the visited set, so the walk
  // returns at once.
  fs::create_directory_symlink(".", base_ / "a");
  fs::create_directory_symlink(".", base_ / "b");
  fs::create_directory_symlink("..", base_ / "group/up");
  // A second way to "proj". Links wait until all folders reachable without one are walked, so the
  // project is listed as "/proj" and the link finds it visited.
  fs::create_directory_symlink(base_ / "proj", base_ / "group/inner/same");
  // Without loop detection this depth never ends.
  EXPECT_THAT(paths(scan_directory(*db_, base_.path(), 64)), ElementsAre("/group/inner/app", "/proj"));
}

// Marker names are looked at as a stat sees them: a link counts for what it
// leads to, and a link that leads nowhere does not count.
TEST_F(ScanTest, MarkersThatAreLinksCountWhenTheyLeadSomewhere) {
  TempDir elsewhere;
  write_file(elsewhere / "package.json", "{}");
  fs::create_directories(elsewhere / "repo.git");
  fs::create_directories(base_ / "linked");
  fs::create_symlink(elsewhere / "package.json", base_ / "linked/package.json");
  fs::create_directory_symlink(elsewhere / "repo.git", base_ / "linked/.git");
  fs::create_directories(base_ / "dangling");
  fs::create_symlink(elsewhere / "missing.json", base_ / "dangling/package.json");
  // The stat of a link without a target fails, so "dangling" has no marker and is not listed.
  fs::create_symlink(elsewhere / "missing", base_ / "dangling/.git");
  const auto found = scan_directory(*db_, base_.path());
  ASSERT_THAT(paths(found), ElementsAre("/linked"));
  EXPECT_TRUE(found[0].has_git);
  EXPECT_TRUE(found[0].has_package_json);
  EXPECT_EQ(found[0].hint, "Node.js");
}

// The catalogue keeps paths as text: a folder whose path is not UTF-8 is
// listed as it reads with replacement characters and marked so, never
// as one that could be registered, while its UTF-8 neighbours are as ever.
TEST_F(ScanTest, AFolderWhosePathIsNotUtf8IsListedAndMarkedAsOneThatCannotBeRegistered) {
  // 0xE9 opens a three-byte UTF-8 sequence that the slash breaks off. The file system must accept
  // such names.
  write_file(base_ / "caf\xe9/package.json", "{}");
  write_file(base_ / "group\xff/app/go.mod", "");  // a folder below one
  write_file(base_ / "caf\xc3\xa9/package.json", "{}");
  // Equals the text shown for "caf\xe9", so a comparison of texts alone would wrongly mark that
  // folder as registered.
  register_path((base_ / "caf\xef\xbf\xbd").string());  // a registered path that reads the same

  const auto found = scan_directory(*db_, base_.path());
  // Byte order again: 0xC3 sorts before 0xEF, the first byte of the replacement character.
  ASSERT_THAT(paths(found), ElementsAre("/caf\xc3\xa9", "/caf\xef\xbf\xbd", "/group\xef\xbf\xbd/app"));
  EXPECT_EQ(found[0].name, "caf\xc3\xa9");
  EXPECT_FALSE(found[0].path_not_utf8);
  EXPECT_EQ(found[1].name, "caf\xef\xbf\xbd");
  EXPECT_TRUE(found[1].path_not_utf8);
  EXPECT_FALSE(found[1].already_registered);
  EXPECT_TRUE(found[1].has_package_json);
  EXPECT_EQ(found[2].name, "app");
  // The name "app" is valid, but the flag covers the whole path, including the parent folder.
  EXPECT_TRUE(found[2].path_not_utf8);
  // With its default settings dump() throws on invalid UTF-8, so a raw byte left in any text field
  // would fail here.
  for (const ScanCandidate& c : found) EXPECT_TRUE(is_valid_utf8(nlohmann::ordered_json(c).dump())) << c.path;
}

// The placeholder shows a home path, and people type it as a shell reads it.
TEST_F(ScanTest, AFolderTypedWithATildeIsFoundBelowTheHomeFolder) {
  fs::create_directories(base_ / "code/repo/.git");
  // With the home folder set to base_, the expanded paths still start with the prefix that paths()
  // cuts off.
  dovrin_test::ScopedEnv home{"HOME", base_.path().string()};
  EXPECT_THAT(paths(scan_directory(*db_, "~/code")), ElementsAre("/code/repo"));
  EXPECT_THAT(paths(scan_directory(*db_, "~")), ElementsAre("/code/repo"));
}

TEST_F(ScanTest, Errors) {
  try {
    scan_directory(*db_, base_ / "missing");
    // Reached only when nothing was thrown; without it a missing exception would pass unnoticed.
    ADD_FAILURE();
  } catch (const AppError& e) {
    EXPECT_EQ(e.text(), "Directory does not exist: " + (base_ / "missing").string());
  }
  // The base folder exists in this half, because that check comes before the query and would throw
  // first.
  db_->lock()->prepare("DROP TABLE projects").run();
  try {
    scan_directory(*db_, base_.path());
    ADD_FAILURE();
  } catch (const AppError& e) {
    EXPECT_EQ(e.kind(), AppError::Kind::Db);
    EXPECT_THAT(e.text(), ::testing::HasSubstr("no such table"));
  }
}

}  // namespace
}  // namespace kavel::analyzer
