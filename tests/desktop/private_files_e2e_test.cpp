// What the real binary leaves for another local account, under Xvfb with a
// home, folders and umask as Debian sets them up (0755, 022): after a session
// that opened every route of both windows, no file holds a window's token,
// every folder the app or its web view made is its user's alone, the pty, the
// catalogue and the bridge-port file are closed to "nobody", and no process
// of the app carries a token on its command line or in its environment.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>

#include "desktop_session.h"

namespace desktop_test {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether "nobody", with no supplementary group, can open `path` for
// reading (a folder: list it), or (`write`) for reading and writing.
bool nobody_opens(const fs::path& path, bool write = false) {
  const std::string open = fs::is_directory(path) ? "ls -- \"$1\" >/dev/null" : write ? ": <> \"$1\"" : ": < \"$1\"";
  return dovrin_test::run_program({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", "sh",
                                   "-c", "exec 2>/dev/null; " + open, "sh", path.string()})
             .exit_code == 0;
}

// The processes that descend from `root`, and `root` itself.
std::vector<pid_t> process_tree(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // pid, parent
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_all(entry.path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    pid_t parent = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2)
      parents.emplace_back(std::stoi(name), parent);
  }
  std::vector<pid_t> tree{root};
  for (size_t i = 0; i < tree.size(); ++i)
    for (auto [pid, parent] : parents)
      if (parent == tree[i]) tree.push_back(pid);
  return tree;
}

std::vector<uint32_t> window_pixels(const XDisplay& display, Window w) {
  auto [x, y] = display.position_of(w);
  auto [width, height] = display.size_of(w);
  return display.screen_pixels(x, y, width, height);
}

TEST(PrivateFiles, ASessionOverEveryRouteLeavesNothingForAnotherAccount) {
  const dovrin_test::ScopedUmask debian_umask(022);
  const dovrin_test::TempDir user;
  // The user's own folders, as they are before the app first runs.
  const fs::path home = user.path(), cache = home / ".cache", data = home / ".local" / "share",
                 config = home / ".config", tmp = home / "tmp";
  for (const fs::path& folder : {cache, data, config, tmp}) fs::create_directories(folder);
  fs::permissions(home, fs::perms(0755));
  fs::permissions(tmp, fs::perms(01777));
  std::set<fs::path> before;
  for (const auto& entry : fs::recursive_directory_iterator(home)) before.insert(entry.path());
  before.insert(home);

  const dovrin_test::TempDir project;
  std::ofstream(project.path() / "README.md") << "# Read me\n\n[a link](https://example.invalid/readme)\n";

  XDisplay display;
  DovrinDesktop dovrin(display, {{"HOME", home.string()},
                                 {"XDG_CACHE_HOME", cache.string()},
                                 {"XDG_DATA_HOME", data.string()},
                                 {"XDG_CONFIG_HOME", config.string()},
                                 {"TMPDIR", tmp.string()},
                                 {"SHELL", "/bin/sh"}});
  const auto [main, launcher] = [&] {
    started_main_window(display, dovrin);
    return shown_windows(display, dovrin);
  }();
  const std::vector<std::string> tokens = {dovrin.main_token(), dovrin.launcher_token()};
  ASSERT_FALSE(tokens[0].empty() || tokens[1].empty());

  Reply created = dovrin.call(dovrin.main_token(), "create_project",
                              R"({"input":{"name":"Readme","localPath":")" + project.path().string() + R"("}})");
  ASSERT_EQ(created.status, 200) << created.body;
  Reply note = dovrin.call(dovrin.main_token(), "create_project_note",
                           R"j({"projectId":1,"title":"Links","body":"[x](https://example.invalid/note)","noteType":"memo"})j");
  ASSERT_EQ(note.status, 200) << note.body;

  // Every route, each one drawn before the next: consecutive routes look
  // different, if only by the highlighted tab or sidebar item.
  std::vector<std::string> routes = {"/dashboard", "/notes", "/scan", "/ports", "/ai-config", "/settings", "/projects"};
  for (const char* tab : {"overview", "files", "readme", "terminal", "launch", "commands", "docker", "deploy", "git",
                          "sessions", "env", "ai-config", "agent-sessions", "notes"})
    routes.push_back(std::string("/projects/1?tab=") + tab);
  ASSERT_TRUE(eventually([&] { return display.colour_count(main) > 8; })) << "the page never painted";
  for (const std::string& route : routes) {
    const std::vector<uint32_t> shown = window_pixels(display, main);
    Reply sent = dovrin.call(dovrin.launcher_token(), "dispatch_app_action",
                             R"({"action":{"action":"navigate","route":")" + route + R"("}})");
    ASSERT_EQ(sent.status, 200) << sent.body;
    ASSERT_TRUE(eventually([&] { return window_pixels(display, main) != shown; })) << route << " never showed";
    // The terminal tab starts its shell once the page has placed the box,
    // which may come after the tab shows on a loaded machine.
    if (route.ends_with("tab=terminal")) {
      ASSERT_TRUE(eventually([&] { return !terminal_screen(dovrin, 1).empty(); })) << "the terminal never started";
    }
  }
  ASSERT_TRUE(press_until_shown(display, launcher, "alt+space")) << dovrin.error_output();
  ASSERT_TRUE(eventually([&] { return display.colour_count(launcher) > 8; })) << "the launcher stayed blank";

  // The terminal tab's shell holds the pty: its owner's alone.
  const std::vector<pid_t> processes = process_tree(dovrin.pid());
  std::optional<fs::path> pty;
  ASSERT_TRUE(eventually([&] {
    for (pid_t pid : process_tree(dovrin.pid())) {
      std::error_code ec;
      const fs::path in = fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/0", ec);
      if (!ec && in.string().starts_with("/dev/pts/")) pty = in;
    }
    return pty.has_value();
  })) << "no shell on a pty";
  struct stat pty_stat {};
  ASSERT_EQ(::stat(pty->c_str(), &pty_stat), 0);
  EXPECT_EQ(pty_stat.st_uid, ::getuid());
  EXPECT_TRUE((pty_stat.st_mode & 0777) == 0620 || (pty_stat.st_mode & 0777) == 0600) << std::oct << pty_stat.st_mode;

  // No process of the app tells a token to another account through /proc.
  ASSERT_GT(processes.size(), 2u) << "the web view's processes are missing";
  for (pid_t pid : process_tree(dovrin.pid())) {
    const fs::path proc = "/proc/" + std::to_string(pid);
    for (const char* part : {"cmdline", "environ"})
      for (const std::string& token : tokens)
        EXPECT_EQ(read_all(proc / part).find(token), std::string::npos) << part << " of " << read_all(proc / "comm");
  }

  // Another account reaches none of the app's own files.
  const bool can_be_nobody = dovrin_test::run_program({"setpriv", "--reuid=nobody", "--regid=nogroup",
                                                       "--clear-groups", "--", "true"}).exit_code == 0;
  const fs::path app_data = data / "dev.dovrin.app";
  const fs::path closed[] = {app_data, app_data / "dovrin.sqlite3", app_data / "dovrin.sqlite3-wal",
                             app_data / "bridge-port"};
  for (const fs::path& path : closed) {
    ASSERT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(dovrin_test::mode_of(path), fs::is_directory(path) ? 0700u : 0600u) << path;
  }
  if (can_be_nobody) {
    ASSERT_TRUE(nobody_opens(home)) << "the check itself cannot open what is open to all";
    for (const fs::path& path : closed) EXPECT_FALSE(nobody_opens(path)) << path;
    EXPECT_FALSE(nobody_opens(*pty, true)) << *pty;
  }

  // The end of the session: whatever WebKit keeps is written by now.
  ::kill(dovrin.pid(), SIGTERM);
  ASSERT_TRUE(dovrin.wait_exit().has_value());

  // The GPU driver's shader cache is every GL program's, not the app's; it
  // holds compiled shaders, and is scanned for tokens all the same.
  const fs::path shader_cache = cache / "mesa_shader_cache";
  std::vector<fs::path> made;
  for (auto it = fs::recursive_directory_iterator(home); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    for (const std::string& token : tokens)
      EXPECT_EQ(path.string().find(token), std::string::npos) << "a name holds a token: " << path;
    if (it->is_regular_file()) {
      const std::string content = read_all(path);
      for (const std::string& token : tokens)
        EXPECT_EQ(content.find(token), std::string::npos) << path << " holds a token";
    }
    if (before.count(path) || path == shader_cache || path.string().starts_with(shader_cache.string() + "/"))
      continue;
    if (it->is_directory()) {
      made.push_back(path);
      EXPECT_EQ(dovrin_test::mode_of(path), 0700u) << path;
    }
  }
  EXPECT_FALSE(made.empty()) << "the app made no folder at all: the scan looked in the wrong place";
  if (can_be_nobody) {
    for (const fs::path& folder : made) EXPECT_FALSE(nobody_opens(folder)) << folder;
  }
}

}  // namespace
}  // namespace desktop_test
