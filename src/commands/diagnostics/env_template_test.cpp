/*
 * Runs generate_env_example on real files in a temporary folder and compares the returned text,
 * the thrown error and what is left on disk. Most tests follow one path: write the environment
 * files and perhaps an old template, make the call, then read .env.example back. The later tests
 * turn to file modes, the umask and a run under another account, so the order of chmod, umask and
 * call matters there.
 */
#include "commands/diagnostics/env_template.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app_error_support.h"
#include "common/app_error.h"
#include "test_support.h"

namespace kavel {
namespace {

namespace fs = std::filesystem;
using dovrin_test::read_file;
using dovrin_test::write_file;

// The generated text is dropped, so callers look at the kind and text of the error alone.
AppError error_of(const std::string& folder) {
  return dovrin_test::thrown_error([&] { generate_env_example(folder); });
}

class EnvTemplateTest : public ::testing::Test {
 protected:
  std::string folder() const { return tmp.path().string(); }
  dovrin_test::TempDir tmp;
};

TEST_F(EnvTemplateTest, NamesOfBothFilesInFirstSeenOrderWithoutValues) {
  write_file(tmp / ".env", "A=1\nB=2\n");
  // .env is read first, so B is already in the seen set here: its second value adds nothing and C
  // comes third.
  write_file(tmp / ".env.local", "B=3\nC=4\n");
  EXPECT_EQ(generate_env_example(folder()), "A=\nB=\nC=\n");
  EXPECT_EQ(read_file(tmp / ".env.example"), "A=\nB=\nC=\n");
}

TEST_F(EnvTemplateTest, OnlyAssignmentLinesGiveNames) {
  // The name must start the trimmed line and be followed by "=", with just white space between.
  // "export EXPORTED=1" fails because after "export" and the space comes E, not "=". "1BAD" fails
  // on its leading digit. The carriage returns come after the "=" and never reach a name.
  write_file(tmp / ".env",
             "# COMMENTED=1\r\n"
             "export EXPORTED=1\r\n"
             "\r\n"
             "   SPACED = value\r\n"
             "1BAD=x\n"
             "_UNDER_9=x\n"
             "no equals sign\n");
  EXPECT_EQ(generate_env_example(folder()), "SPACED=\n_UNDER_9=\n");
}

TEST_F(EnvTemplateTest, OnlyEnvLocalAndTheOldTemplatesKeysStayWithoutItsText) {
  write_file(tmp / ".env.local", "TOKEN=abc\n");
  // The comment line matches no name, and the new text is built from names alone, so it is lost
  // while OLD stays ahead of TOKEN.
  write_file(tmp / ".env.example", "# Documentation that goes away\nOLD=\n");
  EXPECT_EQ(generate_env_example(folder()), "OLD=\nTOKEN=\n");
  EXPECT_EQ(read_file(tmp / ".env.example"), "OLD=\nTOKEN=\n");
}

TEST_F(EnvTemplateTest, EveryKeyOfTheOldTemplateSurvivesAndTheNewOnesFollow) {
  write_file(tmp / ".env", "API_URL=http://localhost\nNEW_FLAG=1\n");
  write_file(tmp / ".env.local", "LOCAL_ONLY=1\nAPI_URL=x\n");
  // API_KEY and SENTRY_DSN are in no environment file and still stay. API_URL keeps its place from
  // here, so just NEW_FLAG and LOCAL_ONLY are appended. The second call reads its own output as
  // the old template and finds nothing to add.
  write_file(tmp / ".env.example", "API_URL=\nAPI_KEY=\nSENTRY_DSN=\n");
  EXPECT_EQ(generate_env_example(folder()), "API_URL=\nAPI_KEY=\nSENTRY_DSN=\nNEW_FLAG=\nLOCAL_ONLY=\n");
  // Run again, nothing moves.
  EXPECT_EQ(generate_env_example(folder()), "API_URL=\nAPI_KEY=\nSENTRY_DSN=\nNEW_FLAG=\nLOCAL_ONLY=\n");
}

// Files linked from outside the project: their names are not the project's,
// and a link planted under the template's name gives its target's mode to nothing.
TEST_F(EnvTemplateTest, OnlyFilesInsideTheProjectCountAndTheNewFileHasAnOrdinaryMode) {
  const fs::path project = tmp / "project";
  const fs::path outside = tmp / "outside";
  write_file(project / ".env", "APP_PORT=1\n");
  write_file(outside / "credentials", "AWS_SECRET_ACCESS_KEY=abc\n");
  write_file(outside / "template", "OUTSIDE_TEMPLATE_KEY=\n");
  write_file(outside / "program", "#!/bin/sh\n");
  // Set-id and executable bits differ from 0644, so a mode taken through the link would show in
  // the check below.
  ASSERT_EQ(::chmod((outside / "program").c_str(), 06755), 0);
  fs::create_symlink(outside / "credentials", project / ".env.local");
  fs::create_symlink(outside / "program", project / ".env.example");

  // umask(2) returns the old mask only by setting a new one, so it is put back at once.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(generate_env_example(project.string()), "APP_PORT=\n");
  EXPECT_FALSE(fs::is_symlink(project / ".env.example"));
  struct stat st {};
  // lstat describes the name itself; stat would follow a link if one were still there.
  ASSERT_EQ(::lstat((project / ".env.example").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // 07777 keeps the set-id and sticky bits in the comparison, which 0777 would hide.
  EXPECT_EQ(st.st_mode & 07777, 0644 & ~mask);
  // The link's target is left as it was.
  EXPECT_EQ(read_file(outside / "program"), "#!/bin/sh\n");
  ASSERT_EQ(::stat((outside / "program").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 06755u);

  // A template linked from outside gives no keys either.
  fs::remove(project / ".env.example");
  // The first call left a regular file under this name, and a link cannot be made over it, hence
  // the removal before.
  fs::create_symlink(outside / "template", project / ".env.example");
  EXPECT_EQ(generate_env_example(project.string()), "APP_PORT=\n");
  EXPECT_EQ(read_file(outside / "template"), "OUTSIDE_TEMPLATE_KEY=\n");
}

TEST_F(EnvTemplateTest, AReadOnlyTemplateIsRefusedAndKept) {
  write_file(tmp / ".env", "A=1\n");
  write_file(tmp / ".env.example", "# Mine\nKEPT=\n");
  // 0444 lacks the owner's write bit, which the function tests in the mode itself, so the refusal
  // holds for root too.
  ASSERT_EQ(::chmod((tmp / ".env.example").c_str(), 0444), 0);
  const AppError e = error_of(folder());
  EXPECT_EQ(e.kind(), AppError::Kind::Other);
  EXPECT_EQ(e.text(), ".env.example is read-only: make it writable to regenerate it");
  EXPECT_EQ(read_file(tmp / ".env.example"), "# Mine\nKEPT=\n");
}

TEST_F(EnvTemplateTest, NoNameIsAnErrorAndWritesNothing) {
  for (const std::string env : {"", "# only a comment\n\n"}) {
    // A file is written just when env has text; otherwise the round stands for a project without
    // .env.
    if (!env.empty()) write_file(tmp / ".env", env);
    const AppError e = error_of(folder());
    EXPECT_EQ(e.kind(), AppError::Kind::Other);
    EXPECT_EQ(e.text(), "No .env found or it has no variables");
    EXPECT_FALSE(fs::exists(tmp / ".env.example"));
  }
  // With no folder to open, no name is found, and that error is thrown before the project tree is
  // used for writing.
  EXPECT_EQ(error_of((tmp / "missing").string()).text(), "No .env found or it has no variables");
}

TEST_F(EnvTemplateTest, AFailedWriteIsAnInputOutputErrorAndLeavesNoTemporaryFile) {
  write_file(tmp / ".env", "A=1\n");
  // The read-only check looks at regular files alone, so a folder passes it and the failure comes
  // from the replacement.
  fs::create_directories(tmp / ".env.example");  // cannot be replaced by a file
  const AppError e = error_of(folder());
  EXPECT_EQ(e.kind(), AppError::Kind::Io);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tmp.path())) names.push_back(entry.path().filename());
  // Directory iteration has no fixed order, so the names are sorted; a leftover temporary file
  // would make a third one.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".env", ".env.example"}));
}

// A new template gets 0644 less the umask, and so does one that replaces an
// old template of another mode: never more than the umask lets through, never
// the executable or group-writable bits of what was there.
TEST_F(EnvTemplateTest, TheTemplatesModeIsOrdinaryUnderEveryUmask) {
  write_file(tmp / ".env", "A=1\n");
  // Each mode is 0644 & ~umask: 027 takes the read bit from others and gives 0640, while 0277 also
  // takes the owner's write bit and gives 0400.
  const struct {
    mode_t umask;
    mode_t mode;
  } cases[] = {{0, 0644}, {002, 0644}, {022, 0644}, {027, 0640}, {077, 0600}, {0277, 0400}};
  for (const auto& c : cases) {
    for (const bool replaces : {false, true}) {
      // The round before left a template, which under 0277 has mode 0400 and would be refused as
      // read-only.
      fs::remove(tmp / ".env.example");
      if (replaces) {
        write_file(tmp / ".env.example", "OLD=\n");
        ASSERT_EQ(::chmod((tmp / ".env.example").c_str(), 0775), 0);
      }
      {
        // The inner block limits the mask to this call, so the next round's files are not written
        // under it.
        dovrin_test::ScopedUmask mask(c.umask);
        generate_env_example(folder());
      }
      EXPECT_EQ(dovrin_test::mode_of(tmp / ".env.example"), c.mode)
          << "umask " << std::oct << c.umask << (replaces ? ", replacing" : "");
    }
  }
}

// As an account the modes apply to (root reads and writes everything).
TEST_F(EnvTemplateTest, FilesTheAccountMayNotReadOrWrite) {
  const fs::path unreadable = tmp / "unreadable";
  write_file(unreadable / ".env", "HIDDEN=1\n");
  write_file(unreadable / ".env.local", "SHOWN=1\n");
  const fs::path only_unreadable = tmp / "only-unreadable";
  write_file(only_unreadable / ".env", "HIDDEN=1\n");
  const fs::path read_only = tmp / "read-only";
  write_file(read_only / ".env", "A=1\n");
  for (const auto& file : {unreadable / ".env", only_unreadable / ".env"}) ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  // The folders the account writes in.
  for (const auto& folder : {unreadable, only_unreadable}) ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  // Without write permission on the folder no file can be created or renamed in it, though .env
  // stays readable.
  ASSERT_EQ(::chmod(read_only.c_str(), 0555), 0);
  const auto seen = dovrin_test::unprivileged(tmp.path(), [&] {
    std::string text;
    for (const auto& folder : {unreadable, only_unreadable, read_only}) {
      try {
        text += folder.filename().string() + ": " + generate_env_example(folder.string());
      } catch (const AppError& e) {
        // An error text has no line feed of its own, while generated text ends with one.
        text += folder.filename().string() + ": " + e.text() + "\n";
      }
    }
    return text;
  });
  if (!seen.ran) GTEST_SKIP() << seen.why_not;
  EXPECT_EQ(seen.answer,
            "unreadable: SHOWN=\n"
            "only-unreadable: No .env found or it has no variables\n"
            "read-only: io error: Permission denied (os error 13)\n");
  EXPECT_EQ(dovrin_test::file_names(read_only), ".env\n");
}

}  // namespace
}  // namespace kavel
