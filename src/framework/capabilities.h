#pragma once
// The capability grants: which framework services a window may call, and the
// scopes of the file-system and opener services. The application's own
// commands are not subject to grants.

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kavel::framework {

// "plugin:window|close" -> true when `key` names a framework service.
bool is_service_key(std::string_view key);

// Whether `window` may call the framework service `key` from the page's own
// origin (the bridge has already refused every other origin).
bool is_granted(std::string_view window, std::string_view key);

// Every granted service key, sorted.
const std::vector<std::string>& granted_keys();

// Paths the user picked in an open or save dialog: the only paths the page's
// file service may touch. Shared by both windows; empty at start.
class FsScope {
 public:
  void allow(const std::filesystem::path& path);
  // True when `path`, made absolute and lexically normal, was picked.
  bool allows(const std::filesystem::path& path) const;

 private:
  static std::string normal(const std::filesystem::path& path);
  mutable std::mutex mutex_;
  std::set<std::string> paths_;
};

// The opener's URL scope: "mailto:*", "tel:*", "http://*", "https://*".
bool opener_allows(std::string_view url);

// Matches `text` against a pattern in which '*' stands for any run of characters.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace kavel::framework
