// A temporary folder the engine writes screen contents into.
#pragma once

#include <string>

#include "platform/error.h"

namespace halvane::os {

struct TempDir {
  int dir_fd = -1;
  int parent_fd = -1;
  std::string name;  // below the parent

  // A new, private folder below the temporary folder.
  static Result<TempDir> create();
  // The folder's path (parent's path and name).
  std::string path() const { return parent_path + "/" + name; }

  // Closes the handles and deletes the tree; a failure is logged, not returned.
  void deinit();

  std::string parent_path;
};

// Deletes `name` below `parent_fd` and everything in it; links are removed,
// never followed.
Status remove_tree_at(int parent_fd, const char* name);

}  // namespace halvane::os
