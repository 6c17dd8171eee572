/*
 * Makes a private temporary folder that is known only by its path, writes files below it, and at
 * the end opens up the permissions inside it so that the whole tree can be removed.
 */
#include "platform/testing/scratch_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "platform/temp_dir.h"

namespace halvane::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  auto made = os::TempDir::create();
  if (!made) throw std::runtime_error(std::string("no scratch folder: error.") + error_name(made.error()));
  path_ = made->path();
  // Only the path is kept: a test counting its process's descriptors sees none of these.
  close(made->dir_fd);
  close(made->parent_fd);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_symlink(ec)) continue;  // never a file outside the folder
    // Done before the iterator moves on, because the increment is what opens a subfolder: one that
    // a test left without read or search permission can be entered once its owner has them back.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  (void)os::remove_tree_at(AT_FDCWD, path_.c_str());
}

void ScratchDir::write(const std::string& relative, const std::string& content) const {
  const fs::path file = path_ / relative;
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

}  // namespace halvane::testing
