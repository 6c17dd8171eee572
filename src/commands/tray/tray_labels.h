#pragma once
// The tray menu's words in the interface language the user picked on the
// page (the "language" setting): English, or Japanese for "ja".

#include <string>

#include "db/db.h"

namespace kavel {

// The "language" setting; "en" when it is absent or unreadable.
std::string interface_language(Db& db);

// `english`, one of the menu's labels, in `language`; the English label for
// a language without its own words.
std::string tray_label(const std::string& language, const std::string& english);

}  // namespace kavel
