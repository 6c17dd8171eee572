#pragma once
// Folders and files that only their owner may read or enter, whatever the
// umask: the catalogue and what is kept beside it are no other user's.

#include <sys/types.h>

#include <filesystem>

namespace kavel {

inline constexpr mode_t kPrivateDirMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Creates `dir` and each missing parent with mode 0700. `dir` itself, when it
// is already there and the user's, is narrowed to 0700 where the file system
// keeps modes; parents that exist are left as they are. Returns 0 or the errno of the step that failed.
int make_private_dir(const std::filesystem::path& dir);

// Creates `file` empty with mode 0600 when it is missing (`create`); an
// existing one of the user's is narrowed to 0600. A missing file that is not
// to be created is no failure. Returns 0 or the errno.
int make_private_file(const std::filesystem::path& file, bool create = true);

}  // namespace kavel
