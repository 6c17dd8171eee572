// The scratch folder of a test or a benchmark, the engine's and the
// application's alike: a private folder below the temporary folder, made as
// the engine makes its own (os::TempDir) and removed with all it holds.
#pragma once

#include <filesystem>
#include <string>

namespace halvane::testing {

class ScratchDir {
 public:
  // Throws std::runtime_error when no folder can be made.
  ScratchDir();
  // Removes the folder, entries a test made unreadable or unwritable too.
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }
  // Writes a file below the folder, making its parent folders.
  void write(const std::string& relative, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

}  // namespace halvane::testing
