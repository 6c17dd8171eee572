// The name of a file's type (from its stat mode) in messages and log lines.
#pragma once

#include <sys/types.h>

namespace halvane {

// "directory", "named_pipe", …; "unknown" for a regular file or anything else.
const char* file_kind_name(mode_t mode);

}  // namespace halvane
