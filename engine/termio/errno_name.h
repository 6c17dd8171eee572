// The error name log lines show for a failed file or process call.
#pragma once

#include <cerrno>

namespace halvane::termio {

inline const char* errno_error_name(int code) {
  switch (code) {
    case ENOENT: return "FileNotFound";
    case EACCES: case EPERM: return "AccessDenied";
    case ENOTDIR: return "NotDir";
    case ENAMETOOLONG: return "NameTooLong";
    case EISDIR: return "IsDir";
    case EMFILE: return "ProcessFdQuotaExceeded";
    case ENFILE: return "SystemFdQuotaExceeded";
    case ENOMEM: case EAGAIN: case ENOBUFS: return "SystemResources";
    default: return "Unexpected";
  }
}

}  // namespace halvane::termio
