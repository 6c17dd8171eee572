// Opens a URL or file with the desktop's default handler.
#pragma once

#include <string_view>

#include "platform/error.h"

namespace halvane::os {

// Starts `opener` (xdg-open) with the URL as its one argument, no shell in
// between; a waiter thread reaps it and logs a failure. A URL that starts
// with "-" would read as an option and is refused with InvalidArgument.
Status open_url(std::string_view url, const char* opener = "xdg-open");

}  // namespace halvane::os
