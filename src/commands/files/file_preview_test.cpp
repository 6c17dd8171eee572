#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "commands/files/files.h"
#include "commands/files/files_test_util.h"
#include "test_support.h"

namespace kavel::files {
namespace {

using dovrin_test::TempDir;
using dovrin_test::write_file;
using testing::error_text;
using testing::link;
using testing::make_dirs;

constexpr size_t kLimit = 524'288;

void make_sparse_file(const std::filesystem::path& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

TEST(ReadProjectFile, EmptyFileAndRecordShape) {
  TempDir dir;
  write_file(dir / "empty", "");
  const nlohmann::ordered_json j = read_project_file(dir.path().string(), "empty");
  EXPECT_EQ(j.dump(), R"({"content":"","size":0,"truncated":false,"binary":false,"secretsMasked":false})");
}

TEST(ReadProjectFile, PreviewLimit) {
  TempDir dir;
  write_file(dir / "exact", std::string(kLimit, 'a'));
  write_file(dir / "over", std::string(kLimit, 'b') + "c");
  write_file(dir / "late_zero", std::string(kLimit, 'd') + std::string(1, '\0'));

  const auto exact = read_project_file(dir.path().string(), "exact");
  EXPECT_FALSE(exact.truncated);
  EXPECT_EQ(exact.size, kLimit);

  const auto over = read_project_file(dir.path().string(), "over");
  EXPECT_TRUE(over.truncated);
  EXPECT_EQ(over.size, kLimit + 1);
  EXPECT_EQ(*over.content, std::string(kLimit, 'b'));

  const auto late = read_project_file(dir.path().string(), "late_zero");
  EXPECT_FALSE(late.binary);  // the zero byte lies beyond what is read
  EXPECT_TRUE(late.truncated);
}

TEST(ReadProjectFile, CharacterCutByTheLimitBecomesOneReplacement) {
  TempDir dir;
  write_file(dir / "cut", std::string(kLimit - 1, 'a') + "\xC3\xA9");
  const auto preview = read_project_file(dir.path().string(), "cut");
  EXPECT_EQ(*preview.content, std::string(kLimit - 1, 'a') + "\xEF\xBF\xBD");
}

TEST(ReadProjectFile, BinaryAndInvalidUtf8) {
  TempDir dir;
  write_file(dir / "zero", std::string("password=x\0y", 12));
  write_file(dir / "latin1", "caf\xE9");
  for (bool mask : {false, true}) {
    const nlohmann::ordered_json j = read_file_preview(dir.path().string(), "zero", mask);
    EXPECT_EQ(j.dump(), R"({"content":null,"size":12,"truncated":false,"binary":true,"secretsMasked":false})");
  }
  EXPECT_EQ(*read_project_file(dir.path().string(), "latin1").content, "caf\xEF\xBF\xBD");
}

// Each read command, with the same refusals: nothing outside the root, and
// nothing but a regular file, which a pipe is not (it is never opened).
TEST(ReadProjectFile, Failures) {
  TempDir dir, outside;
  make_dirs(dir / "folder");
  write_file(outside / "secret", "s");
  link(outside / "secret", dir / "leak");
  link("../" + outside.path().filename().string() + "/secret", dir / "relative-leak");
  link(outside.path(), dir / "out");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  link("pipe", dir / "pipe-link");
  const std::string root = dir.path().string();

  const struct {
    const char* path;
    const char* text;
  } cases[] = {
      {"folder", "requested path is not a file"},
      {"", "requested path is not a file"},
      {"pipe", "requested path is not a file"},
      {"pipe-link", "requested path is not a file"},
      {"missing", "io error: No such file or directory (os error 2)"},
      {"leak", "requested file is outside the project root"},
      {"relative-leak", "requested file is outside the project root"},
      {"out/secret", "requested file is outside the project root"},
      {"../x", "invalid relative path"},
      {"/etc/passwd", "invalid relative path"},
  };
  const std::function<void(const char*)> commands[] = {
      [&](const char* path) { read_project_file(root, path); },
      [&](const char* path) { read_ai_config_file(root, path); },
      [&](const char* path) { read_project_file_bytes(root, path); },
  };
  for (const auto& command : commands) {
    for (const auto& c : cases) {
      const auto text = testing::error_without_blocking(dir / "pipe", [&] { command(c.path); });
      ASSERT_TRUE(text) << c.path << " waited on the pipe";
      EXPECT_EQ(*text, c.text) << c.path;
    }
  }
}

TEST(ReadProjectFile, LinkInsideTheProjectIsFollowed) {
  TempDir dir;
  write_file(dir / "docs/real.md", "hello");
  link("docs", dir / "alias");
  EXPECT_EQ(*read_project_file(dir.path().string(), "alias/real.md").content, "hello");
}

TEST(ReadProjectFile, NeverMasks) {
  TempDir dir;
  write_file(dir / ".env", "DB_PASSWORD=hunter2\n");
  const auto preview = read_project_file(dir.path().string(), ".env");
  EXPECT_EQ(*preview.content, "DB_PASSWORD=hunter2\n");
  EXPECT_FALSE(preview.secrets_masked);
}

TEST(ReadAiConfigFile, MasksSecrets) {
  TempDir dir;
  write_file(dir / "config.yaml", "name: demo\r\napi_key: abc\r\n");
  const auto preview = read_ai_config_file(dir.path().string(), "config.yaml");
  EXPECT_EQ(*preview.content, "name: demo\napi_key: \"[MASKED]\"");
  EXPECT_TRUE(preview.secrets_masked);
}

// The badge follows the content: on exactly when a value was hidden, for the
// settings file however it is laid out.
TEST(ReadAiConfigFile, SecretsMaskedSaysWhetherAValueWasHidden) {
  TempDir dir;
  const struct {
    const char* content;
    const char* shown;
    bool masked;
  } cases[] = {
      {R"({"env":{"ANTHROPIC_API_KEY":"sk-ant-1","API_TOKEN":"tok-2"}})" "\n",
       R"({"env":{"ANTHROPIC_API_KEY":"[MASKED]","API_TOKEN":"[MASKED]"}})", true},
      {"{\n  \"env\": {\n    \"API_TOKEN\": \"tok-2\"\n  }\n}\n", "{\n  \"env\": {\n    \"API_TOKEN\": \"[MASKED]\"\n  }\n}",
       true},
      {R"j({"permissions":{"allow":["Bash(npm test)"],"deny":[]}})j", R"j({"permissions":{"allow":["Bash(npm test)"],"deny":[]}})j",
       false},
      {"DATABASE_URL=postgres://app:s3cret@localhost/app\n", "DATABASE_URL=postgres://app:[MASKED]@localhost/app", true},
  };
  for (const auto& c : cases) {
    write_file(dir / ".claude/settings.json", c.content);
    const auto preview = read_ai_config_file(dir.path().string(), ".claude/settings.json");
    EXPECT_EQ(*preview.content, c.shown) << c.content;
    EXPECT_EQ(preview.secrets_masked, c.masked) << c.content;
  }
}

TEST(ReadProjectFileBytes, AnswersTheExactBytes) {
  TempDir dir;
  const std::string bytes("%PDF-1.7\0\xFF\r\n\x01", 14);
  write_file(dir / "doc.pdf", bytes);
  EXPECT_EQ(read_project_file_bytes(dir.path().string(), "doc.pdf"), bytes);
}

TEST(ReadProjectFileBytes, SixtyFourMebibyteLimit) {
  TempDir dir;
  constexpr off_t kRawLimit = 67'108'864;
  make_sparse_file(dir / "exact.bin", kRawLimit);
  make_sparse_file(dir / "over.bin", kRawLimit + 1);
  EXPECT_EQ(read_project_file_bytes(dir.path().string(), "exact.bin").size(), size_t(kRawLimit));
  EXPECT_EQ(error_text([&] { read_project_file_bytes(dir.path().string(), "over.bin"); }),
            "file is too large to preview in the app");
}

}  // namespace
}  // namespace kavel::files
