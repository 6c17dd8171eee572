#pragma once
// A git remote's address as the catalogue keeps it: without its user-info
// (the user name, password or token before the host), which is never
// stored, shown, opened or written to a backup.

#include <string>
#include <string_view>

namespace kavel {

// "scheme://user:token@host:port/path" gives "scheme://host:port/path";
// git's short form "user@host:path" gives "host:path". Only the part before
// the host is dropped, so an "@" in the path stays; an address without
// user-info comes back unchanged.
std::string without_user_info(std::string_view address);

// The backed-up column that holds such an address.
bool holds_remote_address(std::string_view table, std::string_view column);

}  // namespace kavel
