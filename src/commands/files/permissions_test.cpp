// The file commands as an account the file permissions apply to: the suites
// run as root, for whom a folder of mode 711 lists and a file of mode 000 reads.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "commands/files/files.h"
#include "commands/files/files_test_util.h"
#include "test_support.h"

namespace kavel::files {
namespace {

namespace fs = std::filesystem;
using dovrin_test::TempDir;
using dovrin_test::write_file;
using testing::link;
using testing::make_dirs;

// One line per call: its label, then what it answered or its error.
struct Call {
  const char* label;
  std::function<std::string()> run;
  const char* expected;
};

std::string outcomes(const std::vector<Call>& calls, bool expected) {
  std::string text;
  for (const auto& c : calls) {
    std::string got;
    if (expected) {
      got = c.expected;
    } else {
      try {
        got = c.run();
      } catch (const AppError& e) {
        got = "error: " + e.text();
      }
    }
    text += std::string(c.label) + " -> " + got + "\n";
  }
  return text;
}

std::string listed(const std::vector<FileTreeEntry>& entries) {
  std::string text;
  for (const auto& e : entries) text += e.name + (e.is_directory ? "/ " : " ");
  return text;
}

const char* const kDenied = "error: io error: Permission denied (os error 13)";

// Modes give the owner what they give others, so that the answers are the
// same whether the account is the fixture's owner or not.
TEST(FilePermissions, ListingAndPreviewsOfWhatTheAccountMayNotRead) {
  TempDir dir;
  const fs::path root = dir / "p";
  write_file(root / "search-only/file.txt", "inside");
  write_file(root / "search-only/CLAUDE.md", "token: abc\n");
  write_file(root / "search-only/sub/deep.txt", "deep");
  write_file(root / "closed/file.txt", "closed");
  make_dirs(root / "closed/sub");
  write_file(root / "secret.txt", "secret");
  link("closed/sub", root / "to-closed-sub");
  link("search-only/sub", root / "to-search-only-sub");
  ASSERT_EQ(::chmod((root / "search-only").c_str(), 0111), 0);
  ASSERT_EQ(::chmod((root / "closed").c_str(), 0), 0);
  ASSERT_EQ(::chmod((root / "secret.txt").c_str(), 0), 0);
  const std::string r = root.string();
  const auto preview = [r](const char* path) { return *read_project_file(r, path).content; };

  const std::vector<Call> calls = {
      // A link whose target cannot be reached is no folder; one through a
      // folder that may only be searched is.
      {"list root", [r] { return listed(list_directory(r, std::nullopt)); },
       "closed/ search-only/ to-search-only-sub/ secret.txt to-closed-sub "},
      {"list search-only", [r] { return listed(list_directory(r, "search-only")); }, kDenied},
      {"list search-only/sub", [r] { return listed(list_directory(r, "search-only/sub")); }, "deep.txt "},
      {"list to-search-only-sub", [r] { return listed(list_directory(r, "to-search-only-sub")); }, "deep.txt "},
      {"list closed", [r] { return listed(list_directory(r, "closed")); }, kDenied},
      {"list to-closed-sub", [r] { return listed(list_directory(r, "to-closed-sub")); }, kDenied},
      {"preview secret.txt", [=] { return preview("secret.txt"); }, kDenied},
      {"bytes secret.txt", [r] { return read_project_file_bytes(r, "secret.txt"); }, kDenied},
      {"preview search-only/file.txt", [=] { return preview("search-only/file.txt"); }, "inside"},
      {"bytes search-only/file.txt", [r] { return read_project_file_bytes(r, "search-only/file.txt"); }, "inside"},
      {"agent config search-only/CLAUDE.md", [r] { return *read_ai_config_file(r, "search-only/CLAUDE.md").content; },
       "token: \"[MASKED]\""},
      {"preview closed/file.txt", [=] { return preview("closed/file.txt"); }, kDenied},
  };
  const auto seen = testing::unprivileged(dir.path(), [&] { return outcomes(calls, false); });
  if (!seen.ran) GTEST_SKIP() << seen.why_not;
  EXPECT_EQ(seen.answer, outcomes(calls, true));
}

TEST(FilePermissions, AgentConfigurationScanAndCreation) {
  TempDir dir;
  write_file(dir / "scanned/CLAUDE.md", "");
  write_file(dir / "scanned/node_modules/CLAUDE.md", "");
  write_file(dir / "unreadable-sub/AGENTS.md", "");
  make_dirs(dir / "unreadable-sub/docs");
  make_dirs(dir / "writable-only/.claude");
  make_dirs(dir / "read-only/.claude");
  ASSERT_EQ(::chmod((dir / "scanned/node_modules").c_str(), 0), 0);
  ASSERT_EQ(::chmod((dir / "unreadable-sub/docs").c_str(), 0111), 0);
  // Writable and searchable, not readable: a file is made in it all the same.
  ASSERT_EQ(::chmod((dir / "writable-only/.claude").c_str(), 0333), 0);
  ASSERT_EQ(::chmod((dir / "read-only/.claude").c_str(), 0555), 0);
  const auto scan = [&dir](const char* project) {
    std::string text;
    for (const auto& e : list_ai_config_files((dir / project).string())) text += e.relative_path + " ";
    return text;
  };
  const auto create = [&dir](const char* project, const char* path) {
    create_ai_config_file((dir / project).string(), path, "x");
    return std::string("made");
  };

  const std::vector<Call> calls = {
      // An excluded folder is never opened, so its rights do not matter.
      {"scan", [=] { return scan("scanned"); }, "CLAUDE.md "},
      // A subfolder that may be searched but not read fails the whole scan.
      {"scan with a folder it cannot read", [=] { return scan("unreadable-sub"); }, kDenied},
      {"create in a folder it cannot read", [=] { return create("writable-only", ".claude/agents/a.md"); }, "made"},
      {"create in a read-only folder", [=] { return create("read-only", ".claude/agents/a.md"); }, kDenied},
  };
  const auto seen = testing::unprivileged(dir.path(), [&] { return outcomes(calls, false); });
  if (!seen.ran) GTEST_SKIP() << seen.why_not;
  EXPECT_EQ(seen.answer, outcomes(calls, true));
}

}  // namespace
}  // namespace kavel::files
