/*
 * Exchanges two files with a test through the folder that the environment names: one receives the
 * windows' URLs, the other supplies a dialog's picks. Both functions look the folder up on each
 * call and do nothing without it.
 */
#include "framework/test_seam.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kavel::framework::test_seam {

namespace {
std::optional<std::filesystem::path> folder() {
  const char* named = std::getenv("DOVRIN_TEST_SEAM");
  if (named == nullptr || *named == '\0') return std::nullopt;
  return std::filesystem::path(named);
}
}  // namespace

void write_window_urls(const std::string& main_url, const std::string& launcher_url) {
  const auto seam = folder();
  if (!seam) return;
  // The part file lies in the same folder so that the rename stays on one file system and replaces
  // the old file in one step.
  const std::filesystem::path file = *seam / "windows", part = *seam / "windows.part";
  // The URLs carry the windows' tokens: the file is the user's alone.
  const std::string text = "main " + main_url + "\nlauncher " + launcher_url + "\n";
  const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const bool written = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
  if (fd >= 0) close(fd);
  std::error_code error;
  if (written) std::filesystem::rename(part, file, error);
  // A failure is only reported, and an earlier windows file stays as it was.
  if (!written || error)
    std::fprintf(stderr, "test seam: cannot write %s: %s\n", file.c_str(),
                 written ? error.message().c_str() : "write failed");
}

std::optional<std::vector<std::string>> dialog_pick() {
  const auto seam = folder();
  if (!seam) return std::nullopt;
  std::ifstream in(*seam / "dialog", std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> paths;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) paths.push_back(line);
  return paths;
}

}  // namespace kavel::framework::test_seam
