#include "kwin_desktop.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "desktop_session.h"

namespace desktop_test {

namespace fs = std::filesystem;

namespace {

// The user KWin runs as: ourselves, or `nobody` when we are root.
struct User {
  uid_t uid;
  gid_t gid;
};
User compositor_user() {
  if (geteuid() != 0) return {geteuid(), getegid()};
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) throw std::runtime_error("no user 'nobody' to run KWin as");
  return {nobody->pw_uid, nobody->pw_gid};
}

// evdev codes of the keys a person holds for each modifier.
constexpr uint32_t kLeftShift = 42, kLeftCtrl = 29, kLeftAlt = 56, kLeftMeta = 125, kRightAlt = 100;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string program_path(const std::string& name) {
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"})
    if (access((std::string(dir) + "/" + name).c_str(), F_OK) == 0) return std::string(dir) + "/" + name;
  throw std::runtime_error(name + " is not installed (scripts/setup installs it)");
}

struct Spawned {
  pid_t pid = -1;
  int exec_errno = 0;  // why execve failed, 0 when it did not
};

// Runs `argv` as `user` with exactly `env`, in a process group of its own,
// its output appended to `log` and its standard input and output on
// `channel` when that is open. Waits only for the exec.
Spawned spawn(const User& user, const std::vector<std::string>& argv, const std::vector<std::string>& env,
              const std::string& log, int channel = -1) {
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const bool as_root = geteuid() == 0;
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(channel >= 0 ? channel : null, 0);
    dup2(channel >= 0 ? channel : out, 1);
    dup2(out, 2);
    int error = 0;
    if (as_root && (setgroups(0, nullptr) != 0 || setresgid(user.gid, user.gid, user.gid) != 0 ||
                    setresuid(user.uid, user.uid, user.uid) != 0))
      error = errno;
    if (error == 0) {
      execve(args[0], args.data(), envp.data());
      error = errno;
    }
    [[maybe_unused]] ssize_t written = write(report[1], &error, sizeof error);
    _exit(127);
  }
  close(report[1]);
  Spawned spawned{pid, 0};
  ssize_t n;
  while ((n = read(report[0], &spawned.exec_errno, sizeof spawned.exec_errno)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n <= 0) spawned.exec_errno = 0;
  if (spawned.exec_errno != 0) {
    waitpid(pid, nullptr, 0);
    spawned.pid = -1;
  }
  return spawned;
}

// Ends a process group we started: SIGTERM, then SIGKILL if it lingers.
void end_group(pid_t& pid) {
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  if (!eventually([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 10)) {
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  pid = -1;
}

// Whether `condition` came while the process `pid` ran; an ended process is
// reaped (and `pid` cleared) at once instead of waited on to the hang limit.
bool came_while_running(pid_t& pid, const std::function<bool()>& condition) {
  bool ended = false;
  const bool came = eventually([&] {
    if (condition()) return true;
    ended = waitpid(pid, nullptr, WNOHANG) == pid;
    return ended;
  });
  if (ended) pid = -1;
  return came && !ended;
}

void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

KwinDesktop::KwinDesktop(DesktopOptions options) : options_(std::move(options)) {
  const User user = compositor_user();
  // Under /tmp, not in a folder of root's: KWin's user must reach it.
  char root[] = "/tmp/kwin-test-XXXXXX";
  if (mkdtemp(root) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = root;
  socket_ = root_ + "/wayland-0";
  try {
    const fs::path dir = root_;
    // The keyboard layout, on the model the tests' keys are looked up on.
    write_text(dir / "config/kxkbrc", "[Layout]\nUse=true\nModel=pc105\nLayoutList=" + options_.layout + "\n");
    // KWin 5 gives a virtual output the scale of its kscreen configuration
    // (1 without one), whatever --scale says. The file is named by the hash
    // of the connected outputs' ids, an output without EDID is known by its
    // name; rotation 1 is none.
    {
      std::ostringstream scale;
      scale << options_.scale;
      write_text(dir / "data/kscreen/36f8d068f39d26df82751b9d028c4786",  // md5 of "Virtual-0"
                 R"([{"id":"Virtual-0","enabled":true,"pos":{"x":0,"y":0},"rotation":1,"scale":)" + scale.str() +
                     R"(,"metadata":{"name":"Virtual-0"}}])");
    }
    // kwin_test_client, copied where KWin's user can run it, and the desktop
    // file through which KWin grants it the interfaces it restricts.
    const fs::path client_source = fs::read_symlink("/proc/self/exe").parent_path() / "kwin_test_client";
    const fs::path client = dir / "kwin_test_client";
    fs::copy_file(client_source, client);
    write_text(
        dir / "data/applications/dovrin-kwin-test-client.desktop",
        "[Desktop Entry]\nType=Application\nName=Dovrin tests' KWin client\nNoDisplay=true\nExec=" + client.string() +
            "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n"
            "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n");
    fs::create_directories(dir / "cache");
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      if (lchown(entry.path().c_str(), user.uid, user.gid) != 0) throw std::runtime_error("chown failed");
    if (chown(root_.c_str(), user.uid, user.gid) != 0 || chmod(root_.c_str(), 0700) != 0)
      throw std::runtime_error("cannot hand " + root_ + " to KWin's user");
    fs::permissions(client, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

    const std::string bus = "unix:path=" + root_ + "/bus";
    const std::vector<std::string> env = {"HOME=" + root_, "XDG_RUNTIME_DIR=" + root_,
                                          "XDG_CONFIG_HOME=" + root_ + "/config", "XDG_DATA_HOME=" + root_ + "/data",
                                          "XDG_CACHE_HOME=" + root_ + "/cache", "PATH=/usr/local/bin:/usr/bin:/bin",
                                          "DBUS_SESSION_BUS_ADDRESS=" + bus,
                                          // The screenshot interface needs OpenGL compositing: Mesa's llvmpipe.
                                          "KWIN_COMPOSE=O2", "LIBGL_ALWAYS_SOFTWARE=1",
                                          // kwin_test_client has the tests' sanitizers; what it leaks is GLib's.
                                          "ASAN_OPTIONS=detect_leaks=0"};
    const std::string log = root_ + "/kwin.log";

    bus_ = spawn(user, {program_path("dbus-daemon"), "--session", "--nofork", "--address=" + bus}, env, log).pid;
    if (bus_ < 0 || !came_while_running(bus_, [&] { return fs::exists(root_ + "/bus"); }))
      throw std::runtime_error("the session bus did not start: " + this->log());

    const std::vector<std::string> kwin_args = {"--virtual",
                                                "--no-lockscreen",
                                                "--no-global-shortcuts",
                                                "--no-kactivities",
                                                "--width",
                                                std::to_string(options_.width),
                                                "--height",
                                                std::to_string(options_.height),
                                                "--socket",
                                                "wayland-0"};
    auto start_kwin = [&](const std::string& binary) {
      std::vector<std::string> argv = {binary};
      argv.insert(argv.end(), kwin_args.begin(), kwin_args.end());
      return spawn(user, argv, env, log);
    };
    Spawned kwin = start_kwin(program_path("kwin_wayland"));
    if (kwin.exec_errno == EPERM) {
      // Debian's binary carries a file capability (CAP_SYS_RESOURCE) that a
      // container's bounding set may lack, so the kernel refuses its exec. A
      // copy has none. KWin's platform plugin loads only in a program named
      // kwin_wayland.
      const fs::path copy = dir / "bin/kwin_wayland";
      fs::create_directories(copy.parent_path());
      fs::copy_file(program_path("kwin_wayland"), copy);
      fs::permissions(dir / "bin", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
      kwin = start_kwin(copy.string());
    }
    if (kwin.exec_errno != 0)
      throw std::runtime_error(std::string("cannot run kwin_wayland: ") + std::strerror(kwin.exec_errno));
    kwin_ = kwin.pid;
    if (!came_while_running(kwin_, [&] { return fs::exists(socket_); }))
      throw std::runtime_error("KWin did not start: " + this->log());

    int channel[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) throw std::runtime_error("socketpair failed");
    const Spawned started = spawn(user, {client.string(), socket_}, env, root_ + "/client.log", channel[1]);
    close(channel[1]);
    client_fd_ = channel[0];
    client_ = started.pid;
    if (started.exec_errno != 0)
      throw std::runtime_error(std::string("cannot run kwin_test_client: ") + std::strerror(started.exec_errno));
    const std::string ready = ask("");
    if (ready != "ready")
      throw std::runtime_error("kwin_test_client: " + ready + "\n" + read_text(root_ + "/client.log") + this->log());
    // KWin's scripting is on the bus once a script of ours runs.
    if (!eventually([&] { return windows().has_value(); }))
      throw std::runtime_error("KWin never ran a script: " + this->log());
  } catch (...) {
    stop();
    throw;
  }
}

KwinDesktop::~KwinDesktop() { stop(); }

void KwinDesktop::stop() {
  if (client_fd_ >= 0) close(client_fd_);  // the client ends at the end of its input
  client_fd_ = -1;
  end_group(client_);
  end_group(kwin_);
  end_group(bus_);
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string KwinDesktop::log() const { return read_text(root_ + "/kwin.log"); }

std::map<std::string, std::string> KwinDesktop::client_env() const {
  return {{"WAYLAND_DISPLAY", socket_}, {"GDK_BACKEND", "wayland"}, {"XDG_CURRENT_DESKTOP", "KDE"}};
}

std::string KwinDesktop::ask(const std::string& command) const {
  if (client_fd_ < 0) return "error no kwin_test_client";
  if (!command.empty()) {
    const std::string line = command + "\n";
    if (send(client_fd_, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size()))
      return "error kwin_test_client is gone";
  }
  size_t end;
  const auto deadline = std::chrono::steady_clock::now() + test_wait::kHangLimit;
  while ((end = client_input_.find('\n')) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return "error no answer from kwin_test_client";
    pollfd p{client_fd_, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(client_fd_, buf, sizeof buf);
    if (n <= 0) return "error kwin_test_client is gone: " + read_text(root_ + "/client.log");
    client_input_.append(buf, size_t(n));
  }
  std::string answer = client_input_.substr(0, end);
  client_input_.erase(0, end + 1);
  return answer;
}

bool KwinDesktop::read_exactly(std::string& out, size_t size) const {
  const auto deadline = std::chrono::steady_clock::now() + test_wait::kHangLimit;
  while (client_input_.size() < size) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pollfd p{client_fd_, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[65536];
    const ssize_t n = read(client_fd_, buf, sizeof buf);
    if (n <= 0) return false;
    client_input_.append(buf, size_t(n));
  }
  out = client_input_.substr(0, size);
  client_input_.erase(0, size);
  return true;
}

bool KwinDesktop::press(const LayoutKey& stroke) {
  std::vector<uint32_t> held;
  for (auto [flag, code] :
       {std::pair{unsigned(kCtrl), kLeftCtrl}, std::pair{unsigned(kAlt), kLeftAlt},
        std::pair{unsigned(kSuper), kLeftMeta}, std::pair{unsigned(kShift), kLeftShift}, std::pair{kLevel3, kRightAlt}})
    if (stroke.modifiers & flag) held.push_back(code);
  std::string lines;
  for (uint32_t code : held) lines += "key " + std::to_string(code) + " 1\n";
  lines += "key " + std::to_string(stroke.code) + " 1\nkey " + std::to_string(stroke.code) + " 0\n";
  for (auto it = held.rbegin(); it != held.rend(); ++it) lines += "key " + std::to_string(*it) + " 0\n";
  // One stroke, then a round trip: each reaches the window as one batch.
  return ask(lines + "sync") == "ok";
}

bool KwinDesktop::type(const std::string& text) {
  const auto strokes = LayoutKeys(options_.layout).text(text);
  if (!strokes) return false;
  for (const auto& stroke : *strokes)
    if (!press(stroke)) return false;
  return true;
}

bool KwinDesktop::key(const std::string& keysym, unsigned modifiers) {
  const auto stroke = LayoutKeys(options_.layout).keysym(keysym, modifiers);
  return stroke && press(*stroke);
}

std::optional<std::vector<KwinDesktop::ManagedWindow>> KwinDesktop::windows() const {
  // print() of a KWin script goes to KWin's standard error as "js: ..."; a
  // tag of its own tells this query's lines from the others'.
  const std::string tag = "dovrin-windows-" + std::to_string(++queries_);
  const std::string path = root_ + "/" + tag + ".js";
  std::ofstream(path) << "const tag = '" << tag << "';\n"
                      << "for (const w of workspace.clientList()) {\n"
                         "  const g = w.frameGeometry;\n"
                         "  print(tag, JSON.stringify({caption: w.caption, x: g.x, y: g.y, width: g.width,\n"
                         "                             height: g.height, active: w.active}));\n"
                         "}\n"
                         "print(tag, 'end');\n";
  fs::permissions(path, fs::perms::others_read, fs::perm_options::add);  // KWin's user reads it
  const std::string begin = "js: " + tag + " ", end = begin + "end\n";
  if (ask("script " + path + " " + tag) != "ok") return std::nullopt;
  std::string text;
  // A script that fails is named in KWin's error line.
  eventually([&] {
    text = log();
    return text.find(end) != std::string::npos || text.find(path + ":") != std::string::npos;
  });
  ask("unload " + tag);
  fs::remove(path);
  if (text.find(end) == std::string::npos) return std::nullopt;
  std::vector<ManagedWindow> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(begin) || line == begin + "end") continue;
    const auto json = nlohmann::json::parse(line.substr(begin.size()), nullptr, false);
    if (json.is_discarded() || !json.is_object()) continue;
    auto number = [&](const char* key) { return int(std::lround(json.value(key, 0.0))); };
    found.push_back({json.value("caption", std::string()),
                     Rect{number("x"), number("y"), number("width"), number("height")}, json.value("active", false)});
  }
  return found;
}

std::optional<Rect> KwinDesktop::window_rect(const std::string& title) const {
  const auto all = windows();
  if (!all) return std::nullopt;
  for (const auto& w : *all)
    if (w.caption == title) return w.rect;
  return std::nullopt;
}

bool KwinDesktop::focused(const std::string& title) const {
  const auto all = windows();
  if (!all) return false;
  for (const auto& w : *all)
    if (w.caption == title && w.active) return true;
  return false;
}

bool KwinDesktop::click(int x, int y) const { return ask("click " + std::to_string(x) + " " + std::to_string(y)) == "ok"; }

std::optional<Image> KwinDesktop::pixels(const Rect& area) const {
  const std::string answer = ask("capture " + std::to_string(area.x) + " " + std::to_string(area.y) + " " +
                                 std::to_string(area.width) + " " + std::to_string(area.height));
  std::istringstream in(answer);
  std::string word;
  Image image;
  if (!(in >> word >> image.width >> image.height) || word != "image" || image.width <= 0 || image.height <= 0)
    return std::nullopt;
  std::string rgb;
  if (!read_exactly(rgb, size_t(image.width) * size_t(image.height) * 3)) return std::nullopt;
  image.pixels.reserve(size_t(image.width) * size_t(image.height));
  for (size_t i = 0; i < rgb.size(); i += 3)
    image.pixels.push_back(uint32_t(uint8_t(rgb[i])) << 16 | uint32_t(uint8_t(rgb[i + 1])) << 8 |
                           uint32_t(uint8_t(rgb[i + 2])));
  return image;
}

}  // namespace desktop_test
