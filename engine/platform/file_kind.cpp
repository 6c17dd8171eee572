/*
 * Tests the type bits of a mode in turn; a symbolic link shows up just for a mode taken with
 * lstat, as stat follows links.
 */
#include "platform/file_kind.h"

#include <sys/stat.h>

namespace halvane {

const char* file_kind_name(mode_t mode) {
  if (S_ISBLK(mode)) return "block_device";
  if (S_ISCHR(mode)) return "character_device";
  if (S_ISDIR(mode)) return "directory";
  if (S_ISFIFO(mode)) return "named_pipe";
  if (S_ISLNK(mode)) return "sym_link";
  if (S_ISSOCK(mode)) return "unix_domain_socket";
  return "unknown";
}

}  // namespace halvane
