// Makes sure the C library's locale is usable before any shell starts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace halvane::locale {

// Files that hold the system's locale settings as LANG= and LANGUAGE= lines,
// first found first (systemd's /etc/locale.conf, Debian's /etc/default/locale).
struct SystemSources {
  std::vector<std::string> files;
};
SystemSources default_system_sources();

// The system's locale as read from the first source file that names one.
struct SystemLocale {
  bool found = false;        // a source file was readable
  std::string name;          // LANG as the file names it: "de_CH.UTF-8", "C.UTF-8"
  std::string language;      // "de" of LANG=de_CH.UTF-8; empty when missing
  std::string country;       // "CH"; empty when missing
  std::vector<std::string> preferred;  // LANGUAGE entries, most preferred first
};
SystemLocale read_system_locale(const SystemSources& sources);

// Derives LANG (when unset or empty) and LANGUAGE from the system, then sets
// the C library's locale, falling back when the environment's is rejected.
// Never fails; every problem is logged in scope os_locale.
void ensure_locale();
void ensure_locale(const SystemSources& sources);

// A language tag (en-US, zh-Hans, sr-Latn-RS) in POSIX form (en_US, zh_CN,
// sr_RS@latin).
std::string canonicalize(std::string_view tag);

// The LANGUAGE value for preferred language tags; empty when nothing was
// written; NoSpaceLeft when it would not fit 1,024 bytes.
Result<std::string> language_list(const std::vector<std::string>& tags);

}  // namespace halvane::locale
