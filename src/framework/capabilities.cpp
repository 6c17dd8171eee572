/*
 * Decides what a page may ask of the framework: service calls by window and key, file paths by
 * what was allowed earlier, and URLs by their beginning. The grant table is flattened once into
 * sorted strings, which is_granted searches after matching the window label. File paths take one
 * normal form both when stored and when asked about, so they compare as plain strings, with a
 * mutex around the shared set. Window labels and URLs go through the same wildcard matcher.
 */
#include "framework/capabilities.h"

#include <algorithm>

namespace kavel::framework {

namespace {

// The resolved grant table: every key has the same rule (windows "main" and
// "launcher", the local origin, no command scope).
struct ModuleGrants {
  std::string_view module;
  std::vector<std::string_view> commands;
};

// Built on the first call. The views point at string literals, so they stay valid for the whole
// run.
const std::vector<ModuleGrants>& grant_table() {
  static const std::vector<ModuleGrants> table = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", "framework_version"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"global-shortcut", {"is_registered"}},
      {"fs",
       {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
        "read_text_file_lines_next", "write_text_file"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"liquid-glass", {"is_glass_supported", "set_liquid_glass_effect"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
        "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
        "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
        "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"shell", {"open"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
        "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name", "available_monitors", "current_monitor", "cursor_position",
        "get_all_windows", "hide", "inner_position", "inner_size", "internal_toggle_maximize",
        "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
        "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
        "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
        "primary_monitor", "scale_factor", "scene_identifier", "start_dragging", "theme", "title",
        "toggle_maximize"}},
  };
  return table;
}

constexpr std::string_view kGrantedWindows[] = {"launcher", "main"};

}  // namespace

bool is_service_key(std::string_view key) { return key.starts_with("plugin:"); }

const std::vector<std::string>& granted_keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (const auto& m : grant_table())
      for (auto c : m.commands) out.push_back("plugin:" + std::string(m.module) + "|" + std::string(c));
    // The table is not in alphabetical order ("global-shortcut" stands before "fs"), and the
    // binary search in is_granted needs sorted keys.
    std::sort(out.begin(), out.end());
    return out;
  }();
  return keys;
}

// The key must equal a table entry in full: "plugin:window|close" is refused for both windows,
// because the window module lists no "close".
bool is_granted(std::string_view window, std::string_view key) {
  bool window_matches = std::any_of(std::begin(kGrantedWindows), std::end(kGrantedWindows),
                                    [&](std::string_view p) { return glob_match(p, window); });
  if (!window_matches) return false;
  const auto& keys = granted_keys();
  return std::binary_search(keys.begin(), keys.end(), key);
}

// Works on the text of the path without following symbolic links: "/a/b/../c" becomes "/a/c". A
// relative path is first joined to the current directory.
std::string FsScope::normal(const std::filesystem::path& path) {
  return std::filesystem::absolute(path).lexically_normal().string();
}

void FsScope::allow(const std::filesystem::path& path) {
  std::string p = normal(path);
  std::lock_guard lock(mutex_);
  paths_.insert(std::move(p));
}

bool FsScope::allows(const std::filesystem::path& path) const {
  // Relative paths would resolve against wherever the process happens to run.
  if (path.empty() || !path.is_absolute()) return false;
  std::string p = normal(path);
  std::lock_guard lock(mutex_);
  // Only the exact path counts, so allowing a folder does not allow the files inside it.
  return paths_.count(p) != 0;
}

// Letters are compared exactly, so a scheme written in capitals matches none of the patterns.
bool opener_allows(std::string_view url) {
  constexpr std::string_view kPatterns[] = {"mailto:*", "tel:*", "http://*", "https://*"};
  return std::any_of(std::begin(kPatterns), std::end(kPatterns),
                     [&](std::string_view p) { return glob_match(p, url); });
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point for the last '*'.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star first stands for nothing; mark remembers where its run begins in the text.
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more character and matching resumes after it. With
      // "*ab" and "aab", the "b" fails against the second "a", the star takes the first "a", and
      // "ab" then matches.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up here, so anything left in the pattern besides stars means no match.
  return p == pattern.size();
}

}  // namespace kavel::framework
