/*
 * Starts a private headless sway for a test and drives it by running command-line tools against
 * it. The constructor writes the configuration, forks and execs sway under an unprivileged user,
 * then polls until its Wayland socket exists and its IPC answers. Later calls build a shell
 * command from the same environment prefix, which carries the socket paths found at start, and
 * turn the output into rectangles, focus or pixels. Failures of these calls come back as empty
 * results or a nonzero status, while a failed start throws. The destructor ends sway before it
 * removes the folders.
 */
#include "wayland_session.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "desktop_session.h"

namespace desktop_test {

namespace {

// Reads raw bytes until end of file, so binary output such as a picture survives its zero bytes.
// Output is dropped when the command exits nonzero or dies by a signal, so callers never parse a
// partial answer.
std::optional<std::string> output_of(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buf[65536];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  int status = pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// Stream formatting keeps the scale short: 1.5 gives "1.5" and 2 gives "2", not "2.000000".
std::string number(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// Reads a binary PPM (P6, maxval 255) as grim writes it.
std::optional<Image> read_ppm(const std::string& data) {
  std::istringstream in(data);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  if (magic != "P6" || width <= 0 || height <= 0 || maxval != 255) return std::nullopt;
  in.get();  // the one whitespace before the samples
  const size_t start = size_t(in.tellg());
  if (data.size() < start + size_t(width) * size_t(height) * 3) return std::nullopt;
  Image image{width, height, {}};
  image.pixels.reserve(size_t(width) * size_t(height));
  // Each sample goes through uint8_t first: where char is signed, a byte of 0xFF would otherwise
  // widen to 0xFFFFFFFF and overwrite the other channels.
  for (size_t i = start; i < start + size_t(width) * size_t(height) * 3; i += 3)
    image.pixels.push_back(uint32_t(uint8_t(data[i])) << 16 | uint32_t(uint8_t(data[i + 1])) << 8 |
                           uint32_t(uint8_t(data[i + 2])));
  return image;
}

// Depth first, a node before its children and tiled children before floating ones, which settles
// what "first window" means. The pointer leads into the caller's tree and is valid only as long as
// that tree.
const nlohmann::json* find_node(const nlohmann::json& node, const std::function<bool(const nlohmann::json&)>& match) {
  if (match(node)) return &node;
  for (const char* list : {"nodes", "floating_nodes"}) {
    if (!node.contains(list)) continue;
    for (const auto& child : node[list])
      if (const auto* found = find_node(child, match)) return found;
  }
  return nullptr;
}

}  // namespace

UnprivilegedUser unprivileged_user() {
  if (geteuid() != 0) return {geteuid(), getegid()};
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) throw std::runtime_error("no user 'nobody' to run the compositor as");
  return {nobody->pw_uid, nobody->pw_gid};
}

// The order matters: once the user id is given up, the process may no longer change its groups or
// group id. Setting real, effective and saved ids together leaves no way back to root.
bool become(const UnprivilegedUser& user) {
  if (geteuid() != 0) return true;
  return setgroups(0, nullptr) == 0 && setresgid(user.gid, user.gid, user.gid) == 0 &&
         setresuid(user.uid, user.uid, user.uid) == 0;
}

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

WaylandDisplay::WaylandDisplay(WaylandOptions options) : options_(options) {
  const UnprivilegedUser user = unprivileged_user();
  // Under /tmp, not in a folder of root's: the compositor's user must reach it.
  char runtime[] = "/tmp/wayland-test-XXXXXX";
  // This folder stays with the test's own user, since the other one is handed to the compositor's.
  char client[] = "/tmp/wayland-client-XXXXXX";
  if (mkdtemp(runtime) == nullptr || mkdtemp(client) == nullptr) throw std::runtime_error("mkdtemp failed");
  runtime_ = runtime;
  client_runtime_ = client;
  const std::string config = runtime_ + "/config";
  // The resolution is in device pixels: 1350x960 at scale 1.5 gives a layout of 900x640. The
  // caller's lines come last, so they can override these.
  std::ofstream(config) << "output HEADLESS-1 resolution " << options_.width << "x" << options_.height << " scale "
                        << number(options_.scale) << "\n"
                        << "xwayland disable\n"
                        << "default_border none\n"
                        << "default_floating_border none\n"
                        << "focus_on_window_activation focus\n"
                        << options_.config;
  if (chown(runtime_.c_str(), user.uid, user.gid) != 0 || chown(config.c_str(), user.uid, user.gid) != 0 ||
      chmod(runtime_.c_str(), 0700) != 0)
    throw std::runtime_error("cannot hand " + runtime_ + " to the compositor's user");

  const std::string log = runtime_ + "/sway.log";
  sway_ = fork();
  if (sway_ == 0) {
    int null = open("/dev/null", O_RDWR);
    // Opened before the change of user; the descriptors stay writable after it.
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (!become(user)) _exit(126);
    // Nothing of the test's environment, such as a display or bus of the developer's desktop,
    // reaches sway.
    clearenv();
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    setenv("HOME", runtime_.c_str(), 1);
    setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
    setenv("WLR_BACKENDS", "headless", 1);
    setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
    setenv("WLR_RENDERER", "pixman", 1);
    execlp("sway", "sway", "-c", config.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The name holds sway's own process id, which is the forked child's because exec keeps it.
  ipc_ = runtime_ + "/sway-ipc." + std::to_string(user.uid) + "." + std::to_string(sway_) + ".sock";
  auto ready = [&] {
    if (socket_.empty()) {
      std::error_code ec;
      for (const auto& entry : std::filesystem::directory_iterator(runtime_, ec)) {
        const std::string name = entry.path().filename().string();
        // The type check passes over the lock file that lies beside the socket under a similar
        // name.
        if (name.starts_with("wayland-") && entry.is_socket()) socket_ = entry.path().string();
      }
      if (socket_.empty()) return false;
    }
    auto outputs = swaymsg("-t get_outputs");
    return outputs && outputs->find("HEADLESS-1") != std::string::npos;
  };
  if (!eventually(ready, 120)) {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    throw std::runtime_error("sway did not start: " + text.str());
  }
  if (!options_.wtype_keyboard) return;
  // The idle time is in milliseconds, so this keyboard lasts 50 minutes.
  keyboard_ = std::make_unique<Child>(std::vector<std::string>{"wtype", "-s", "3000000"},
                                      std::map<std::string, std::string>{{"WAYLAND_DISPLAY", socket_},
                                                                         {"XDG_RUNTIME_DIR", client_runtime_}});
  auto has_keyboard = [&] {
    auto inputs = swaymsg("-t get_inputs");
    return inputs && inputs->find("\"keyboard\"") != std::string::npos;
  };
  if (!eventually(has_keyboard, 120)) throw std::runtime_error("the session's keyboard never came");
}

WaylandDisplay::~WaylandDisplay() {
  keyboard_.reset();
  if (sway_ > 0) {
    kill(sway_, SIGTERM);
    // Polling with WNOHANG also reaps the process; after SIGKILL the blocking wait does.
    if (!eventually([&] { return waitpid(sway_, nullptr, WNOHANG) == sway_; }, 10)) {
      kill(sway_, SIGKILL);
      waitpid(sway_, nullptr, 0);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(runtime_, ec);
  std::filesystem::remove_all(client_runtime_, ec);
}

std::map<std::string, std::string> WaylandDisplay::client_env() const {
  return {{"WAYLAND_DISPLAY", socket_}, {"GDK_BACKEND", "wayland"}, {"SWAYSOCK", ipc_}};
}

std::string WaylandDisplay::run_env() const {
  return "env -u DISPLAY WAYLAND_DISPLAY=" + shell_quoted(socket_) + " XDG_RUNTIME_DIR=" +
         shell_quoted(client_runtime_) + " SWAYSOCK=" + shell_quoted(ipc_) + " ";
}

// Gives -1 when the shell could not be run or was ended by a signal.
int WaylandDisplay::wtype(const std::string& args) const {
  int status = std::system((run_env() + "wtype " + args + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The "--" keeps text that starts with a dash from being read as an option.
int WaylandDisplay::type(const std::string& text) const { return wtype("-d 15 -- " + shell_quoted(text)); }

std::optional<std::string> WaylandDisplay::swaymsg(const std::string& args) const {
  return output_of(run_env() + "swaymsg " + args + " 2>/dev/null");
}

std::optional<Rect> WaylandDisplay::window_rect(const std::string& title) const {
  auto tree = swaymsg("-t get_tree");
  if (!tree) return std::nullopt;
  auto json = nlohmann::json::parse(*tree, nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  // Outputs and workspaces have names too; requiring a pid leaves only windows. A name may be
  // null, hence the check for a string before comparing.
  const auto* node = find_node(json, [&](const nlohmann::json& n) {
    return n.contains("pid") && n.value("name", nlohmann::json()).is_string() && n["name"] == title;
  });
  if (node == nullptr || !node->contains("rect")) return std::nullopt;
  const auto& r = (*node)["rect"];
  return Rect{r.value("x", 0), r.value("y", 0), r.value("width", 0), r.value("height", 0)};
}

// Title and focus must match on the same node, so with two windows of one title either may satisfy
// this, while window_rect reports the first.
bool WaylandDisplay::focused(const std::string& title) const {
  auto tree = swaymsg("-t get_tree");
  if (!tree) return false;
  auto json = nlohmann::json::parse(*tree, nullptr, false);
  if (json.is_discarded()) return false;
  const auto* node = find_node(json, [&](const nlohmann::json& n) {
    return n.contains("pid") && n.value("focused", false) && n.value("name", nlohmann::json()).is_string() &&
           n["name"] == title;
  });
  return node != nullptr;
}

// The area is logical, the picture is not: 900x640 at scale 1.5 comes back as 1350x960 pixels.
std::optional<Image> WaylandDisplay::pixels(const Rect& area) const {
  const std::string geometry = std::to_string(area.x) + "," + std::to_string(area.y) + " " +
                               std::to_string(area.width) + "x" + std::to_string(area.height);
  auto data = output_of(run_env() + "grim -t ppm -g " + shell_quoted(geometry) + " - 2>/dev/null");
  if (!data) return std::nullopt;
  return read_ppm(*data);
}

}  // namespace desktop_test
