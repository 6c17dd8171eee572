/*
 * Runs a headless GNOME Shell with a private session bus and system bus as child processes, and
 * drives it over D-Bus for the tests. The constructor lays out a runtime directory, starts the
 * buses, connects, writes the settings and only then starts the Shell, because each step needs the
 * one before it. Keys go to the remote desktop session whose path make_ready() stores, while
 * questions about windows, focus and devices are JavaScript sent through eval(). Everything
 * spawned shares one process group and the environment in env_, which lets the destructor end it
 * all together. Changes in the Shell are polled for with eventually(), since a reply does not show
 * that the change has taken effect.
 */
#include "gnome_desktop.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "desktop_session.h"
#include "wayland_session.h"

namespace desktop_test {

namespace {

// The tests' pointer: a virtual one of the Shell's own seat, made once and
// kept for the desktop's life, whose motion and presses go through the seat
// as a mouse's do.
constexpr const char* kPointer =
    "(global._dovrinTestPointer = global._dovrinTestPointer || imports.gi.Clutter.get_default_backend()"
    ".get_default_seat().create_virtual_device(imports.gi.Clutter.InputDeviceType.POINTER_DEVICE))";

// The machine's session bus configuration, with the test (root) let in: the
// test and the app it starts talk to the Shell on the user's bus.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default">
    <allow user="root"/>
  </policy>
</busconfig>
)";

// Owns one reference to a GVariant, or holds null when a call failed, which the bool conversion
// tells. Copying is deleted because two owners would drop the same reference twice. Strings
// fetched with an "&" format point into the value, so they last only as long as its owner.
struct Variant {
  GVariant* value;
  explicit Variant(GVariant* v) : value(v) {}
  ~Variant() {
    if (value != nullptr) g_variant_unref(value);
  }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  explicit operator bool() const { return value != nullptr; }
};

// GDBus takes its limit as an int of milliseconds, while the tests' hang limit is in seconds.
int timeout_ms() { return int(test_wait::kHangSeconds * 1000); }

// The processor time a process has used so far, in clock ticks; -1 when it
// cannot be read.
long long cpu_ticks(pid_t pid) {
  // The second field is the process name in parentheses, and the name may itself hold spaces or
  // parentheses. Counting therefore starts after the last ')': two characters on, past the space,
  // stands the state.
  const std::string stat = dovrin_test::read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return -1;
  std::istringstream fields(stat.substr(name_end + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int n = 3; n < 14 && fields >> field; ++n) {
  }
  // The loop has read eleven fields, 3 to 13, so the next two are the ones wanted. A line that
  // ends early fails here and gives -1.
  if (!(fields >> utime >> stime)) return -1;
  return utime + stime;
}

}  // namespace

GnomeDesktop::GnomeDesktop(DesktopOptions options)
    : options_(std::move(options)), keys_(std::make_unique<LayoutKeys>(options_.layout)) {
  const UnprivilegedUser user = unprivileged_user();
  char runtime[] = "/tmp/gnome-test-XXXXXX";
  if (mkdtemp(runtime) == nullptr) throw std::runtime_error("mkdtemp failed");
  runtime_ = runtime;
  // The buses and the Shell run as the unprivileged user and make their sockets here, so the
  // directory must be theirs, and closed to other users as a runtime directory has to be.
  if (chown(runtime_.c_str(), user.uid, user.gid) != 0 || chmod(runtime_.c_str(), 0700) != 0)
    throw std::runtime_error("cannot hand " + runtime_ + " to the desktop's user");
  const std::string config = runtime_ + "/bus.conf";
  // The temporary stream closes at the end of this statement, so the file is complete before a bus
  // daemon reads it.
  std::ofstream(config) << kBusConfig;
  const std::string session_bus = "unix:path=" + runtime_ + "/bus";
  // This is the whole environment of the desktop's processes, as spawn() clears the inherited one;
  // it has to be filled before the first spawn().
  env_ = {{"XDG_RUNTIME_DIR", runtime_},
          {"HOME", runtime_},
          {"PATH", "/usr/local/bin:/usr/bin:/bin"},
          {"DBUS_SESSION_BUS_ADDRESS", session_bus},
          {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + runtime_ + "/system_bus"},
          {"XDG_SESSION_TYPE", "wayland"}};
  // Both daemons read the same configuration and differ only in socket and log.
  for (const char* bus : {"bus", "system_bus"})
    spawn({"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config,
           "--address=unix:path=" + runtime_ + "/" + bus},
          runtime_ + "/" + bus + ".log");
  // A connection that succeeds proves the session bus is answering; for the system bus the
  // socket's presence is enough. Until the daemon listens, the attempt gives null and is made
  // again.
  auto connected = [&] {
    bus_ = g_dbus_connection_new_for_address_sync(session_bus.c_str(),
                                                  GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                  nullptr, nullptr, nullptr);
    return bus_ != nullptr && std::filesystem::is_socket(runtime_ + "/system_bus");
  };
  if (!eventually(connected)) throw std::runtime_error("the desktop's buses never came: " + log_text());

  // Written before the Shell starts, so that it comes up with them. For the layout "us" the value
  // is [('xkb', 'us')].
  gsettings("org.gnome.desktop.input-sources", "sources", "[('xkb', '" + options_.layout + "')]");
  // Windows show and the overview leaves at once.
  gsettings("org.gnome.desktop.interface", "enable-animations", "false");
  // Scales in logical pixels, as the other desktops lay windows out.
  gsettings("org.gnome.mutter", "experimental-features", "['scale-monitor-framebuffer']");

  // Its log says when it has started; asked over the bus meanwhile, it can
  // hang for good: its start forks (for ibus-daemon) and runs JavaScript in
  // the child, which deadlocks when the fork caught a type lock that the
  // thread answering the bus held. It can hang so on its own too, also just
  // after its start. A start that has stopped using the processor for longer
  // than any of its own waits (D-Bus gives up after 25 s), or whose first
  // calls go unanswered, is ended and made again.
  std::string failure;
  // The first start is a plain one and the two after it replace what may be left on the bus.
  // start_shell() stands outside the try, so an exception from it leaves the constructor at once,
  // while a return of -1 or a failed make_ready() leads to the next attempt. The last reason is
  // the one thrown.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const pid_t shell = start_shell(attempt > 0);
    if (shell < 0) {
      failure = "gnome-shell did not start: " + log_text();
      continue;
    }
    try {
      make_ready();
      return;
    } catch (const std::runtime_error& e) {
      failure = e.what();
      // The path belongs to the Shell that is about to be ended; the next one hands out its own.
      remote_session_.clear();
      end_shell(shell);
    }
  }
  throw std::runtime_error(failure);
}

// Waits for one of three ends: the Shell is up, it has gone idle without coming up, or it has
// exited by itself, which throws. In the idle case, or when the wait runs out, the process is
// ended here, so the caller has nothing to tidy up after -1.
pid_t GnomeDesktop::start_shell(bool again) {
  const std::string size = std::to_string(options_.width) + "x" + std::to_string(options_.height);
  // Again with --replace: a child the hung Shell forked may hold its name on the bus.
  std::vector<std::string> argv{"gnome-shell",   "--headless",        "--wayland", "--no-x11",
                                "--unsafe-mode", "--virtual-monitor", size};
  if (again) argv.push_back("--replace");
  const pid_t shell = spawn(argv, runtime_ + "/gnome-shell.log");
  // No real reading equals -1, so the first successful one counts as activity. Each change of the
  // tick count moves busy_at forward: if the count stays at 500 from second 10 on, the Shell
  // counts as hung once second 100 has passed.
  long long ticks = -1;
  auto busy_at = std::chrono::steady_clock::now();
  bool up = false, hung = false;
  auto settled = [&] {
    // With WNOHANG this returns 0 while the Shell lives, and its pid only when it has exited.
    if (waitpid(shell, nullptr, WNOHANG) == shell) throw std::runtime_error("gnome-shell ended: " + log_text());
    // Both signs are needed: the log line tells that the start is over, and the socket is what
    // clients connect to.
    up = dovrin_test::read_file(runtime_ + "/gnome-shell.log").find("GNOME Shell started at") != std::string::npos &&
         std::filesystem::is_socket(runtime_ + "/wayland-0");
    const long long now_ticks = cpu_ticks(shell);
    const auto now = std::chrono::steady_clock::now();
    if (now_ticks != ticks) ticks = now_ticks, busy_at = now;
    hung = now - busy_at > std::chrono::seconds(90);
    return up || hung;
  };
  // A hang ends the wait as well, so `up` has to be asked separately.
  if (eventually(settled) && up) return shell;
  end_shell(shell);
  return -1;
}

void GnomeDesktop::end_shell(pid_t shell) {
  // A hung Shell's child, stuck between its fork and its exec, bears the
  // Shell's name and would outlive it.
  for (pid_t child : children_named(shell, "gnome-shell")) kill(child, SIGKILL);
  // Killed after its children have been looked up, because orphans get a new parent and could no
  // longer be found through this pid.
  kill(shell, SIGKILL);
  waitpid(shell, nullptr, 0);
  // The pid has been reaped and may be given to another process, so the destructor must not wait
  // for it.
  std::erase(children_, shell);
}

// Brings a started Shell to the state the tests expect. Each failure is thrown as a runtime_error,
// which the constructor takes as a reason to end this Shell and try another.
void GnomeDesktop::make_ready() {
  // The Shell starts in the overview, whose search field has the keyboard.
  auto overview_left = [&] {
    // The result is ignored, as the next question decides. An unanswered eval() equals no JSON
    // value, so it counts as "still visible" and both are sent again.
    eval("Main.overview.hide()");
    return eval("Main.overview.visible") == nlohmann::json(false);
  };
  if (!eventually(overview_left)) throw std::runtime_error("the overview never left: " + log_text());
  if (options_.scale != 1) apply_scale();

  std::string error;
  Variant session(call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                       "org.gnome.Mutter.RemoteDesktop", "CreateSession", nullptr, "(o)", &error));
  if (!session) throw std::runtime_error("no remote desktop session: " + error);
  const char* path = nullptr;
  // "&o" only lends the string from the reply; the assignment below makes the copy that outlives
  // it.
  g_variant_get(session.value, "(&o)", &path);
  remote_session_ = path;
  Variant start(call("org.gnome.Mutter.RemoteDesktop", remote_session_.c_str(),
                     "org.gnome.Mutter.RemoteDesktop.Session", "Start", nullptr, "()", &error));
  if (!start) throw std::runtime_error("the remote desktop session did not start: " + error);
  // The seat has no keyboard until the session's first key, and clients
  // never see that key (it comes before their keyboard): a Shift press brings
  // the keyboard before the app starts.
  auto shift = keys_->keysym("Shift_L");
  if (!shift || !send(keys_->events({{shift->code, 0}})))
    throw std::runtime_error("the remote desktop session took no key: " + log_text());
  if (!eventually([&] { return seat_has("KEYBOARD_DEVICE"); }))
    throw std::runtime_error("the seat never had the session's keyboard: " + log_text());
}

// `type` is pasted into the script as a member name, so it must be spelled as Clutter spells it.
// An eval() that fails compares unequal to true and reads as "no such device".
bool GnomeDesktop::seat_has(const std::string& type) const {
  return eval(
             "(() => { const Clutter = imports.gi.Clutter; return Clutter.get_default_backend().get_default_seat()"
             ".list_devices().some(d => d.get_device_type() === Clutter.InputDeviceType." +
             type + "); })()") == nlohmann::json(true);
}

// May be called more than once, since the script keeps the device in a global and reuses it. The
// closing "true" gives eval() a plain value to test in place of the device object.
bool GnomeDesktop::add_pointer() {
  return eval(std::string(kPointer) + "; true") == nlohmann::json(true) &&
         eventually([&] { return seat_has("POINTER_DEVICE"); });
}

GnomeDesktop::~GnomeDesktop() {
  // Needs the bus connection, so it comes before the close below; whether the call succeeds makes
  // no difference to the shutdown.
  if (!remote_session_.empty())
    Variant(call("org.gnome.Mutter.RemoteDesktop", remote_session_.c_str(), "org.gnome.Mutter.RemoteDesktop.Session",
                 "Stop", nullptr, "()"));
  if (bus_ != nullptr) {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  // A negative pid addresses the whole group. Without this check an unset group_ of -1 would turn
  // into kill(1, ...), a signal to process 1.
  if (group_ > 0) {
    kill(-group_, SIGTERM);
    auto ended = [&] {
      // A reaped child is marked -1 so that neither a later round nor the SIGKILL branch waits for
      // it again. With no children left, all_of is true at once.
      for (pid_t& child : children_)
        if (child > 0 && waitpid(child, nullptr, WNOHANG) == child) child = -1;
      return std::all_of(children_.begin(), children_.end(), [](pid_t c) { return c < 0; });
    };
    if (!eventually(ended, 10)) {
      kill(-group_, SIGKILL);
      for (pid_t child : children_)
        if (child > 0) waitpid(child, nullptr, 0);
    }
    // What the buses started for the desktop (dconf, the accessibility bus).
    kill(-group_, SIGKILL);
  }
  // The error_code overload does not throw on a file system error, which in a destructor would end
  // the test program.
  std::error_code ec;
  std::filesystem::remove_all(runtime_, ec);
}

pid_t GnomeDesktop::spawn(const std::vector<std::string>& argv, const std::string& log) {
  const UnprivilegedUser user = unprivileged_user();
  const pid_t pid = fork();
  if (pid == 0) {
    // The first child becomes the leader of a new group and later ones join it: if the first has
    // pid 500, group_ becomes 500 and a child 510 is put into group 500.
    setpgid(0, group_ > 0 ? group_ : 0);
    int null = open("/dev/null", O_RDWR);
    // Opened before become(), with the test's own rights; the descriptors stay usable after the
    // change of user. O_TRUNC drops what an earlier process wrote to the same log.
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (!become(user)) _exit(126);
    // Gone with the test, even one that crashed (after become(), which clears it).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Nothing of the test's own environment, such as its DISPLAY or bus address, reaches the
    // desktop. PATH is set from env_ before execvp() searches it.
    clearenv();
    for (const auto& [k, v] : env_) setenv(k.c_str(), v.c_str(), 1);
    if (chdir(runtime_.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when the program could not be executed. _exit() skips the exit handlers and
    // stream flushes that the child copied from the test.
    _exit(127);
  }
  if (pid < 0) throw std::runtime_error("fork failed");
  // Parent and child both set the group, so it is in place whichever of them runs first, before
  // the parent can signal it or start another member.
  setpgid(pid, group_ > 0 ? group_ : pid);
  if (group_ <= 0) group_ = pid;
  children_.push_back(pid);
  return pid;
}

// Runs the gsettings tool as the desktop's user on the session bus and waits for it, so the value
// is set on return. It throws when the tool fails, which includes the 126 and 127 that spawn()'s
// child exits with.
void GnomeDesktop::gsettings(const std::string& schema, const std::string& key, const std::string& value) {
  const std::string log = runtime_ + "/gsettings.log";
  const pid_t pid = spawn({"gsettings", "set", schema, key, value}, log);
  int status = 0;
  // `status` holds a result only once waitpid() has returned the pid, so that test has to come
  // first.
  if (!eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }) || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    throw std::runtime_error("gsettings set " + schema + " " + key + " failed: " + dovrin_test::read_file(log));
  std::erase(children_, pid);
}

bool GnomeDesktop::set_scale(double scale) {
  // apply_scale() reads options_.scale, so the new value goes in first and the old one comes back
  // if it throws.
  const double before = options_.scale;
  options_.scale = scale;
  try {
    apply_scale();
  } catch (const std::exception&) {
    options_.scale = before;
    return false;
  }
  return true;
}

// Reads the current monitor state, then asks for a layout of one logical monitor: the first
// monitor in its first listed mode, placed at 0, 0 with the wanted scale.
void GnomeDesktop::apply_scale() {
  std::string error;
  Variant state(call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                     "org.gnome.Mutter.DisplayConfig", "GetCurrentState", nullptr,
                     "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})", &error));
  if (!state) throw std::runtime_error("no monitor state: " + error);
  guint32 serial = 0;
  // The serial identifies the state just read and goes back with the request that is based on it.
  g_variant_get_child(state.value, 0, "u", &serial);
  Variant monitors(g_variant_get_child_value(state.value, 1));
  if (g_variant_n_children(monitors.value) == 0) throw std::runtime_error("the Shell has no monitor");
  // Each child value is a reference of its own, hence a Variant for each. A monitor is a tuple of
  // its spec, its modes and its properties; the connector is the spec's first string and the id is
  // the mode's.
  Variant monitor(g_variant_get_child_value(monitors.value, 0));
  Variant spec(g_variant_get_child_value(monitor.value, 0));
  Variant modes(g_variant_get_child_value(monitor.value, 1));
  if (g_variant_n_children(modes.value) == 0) throw std::runtime_error("the monitor has no mode");
  Variant mode(g_variant_get_child_value(modes.value, 0));
  const char *connector = nullptr, *mode_id = nullptr;
  // Both strings are borrowed from `spec` and `mode`, which must still be alive when the arguments
  // are built.
  g_variant_get_child(spec.value, 0, "&s", &connector);
  g_variant_get_child(mode.value, 0, "&s", &mode_id);
  // These are GVariant formats, not printf's: %d takes a double, so 1.5 is passed as it is. The
  // result is a floating value that the D-Bus call takes over, so no Variant owns it.
  GVariant* args =
      g_variant_new_parsed("(%u, uint32 1, [(0, 0, %d, uint32 0, true, [(%s, %s, @a{sv} {})])], @a{sv} {})", serial,
                           options_.scale, connector, mode_id);
  Variant applied(call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                       "org.gnome.Mutter.DisplayConfig", "ApplyMonitorsConfig", args, "()", &error));
  if (!applied) throw std::runtime_error("the scale was refused: " + error);
  // The comparison is exact: a scale that the Shell changed to a neighbouring value counts as not
  // taken, and the wait ends in the exception below.
  auto scaled = [&] {
    auto scale = eval("global.display.get_monitor_scale(0)");
    return scale && scale->is_number() && scale->get<double>() == options_.scale;
  };
  if (!eventually(scaled)) throw std::runtime_error("the monitor never took scale " + std::to_string(options_.scale));
}

// Gathers the logs for exception messages. A log that does not exist yet is left out, so this can
// be used before the Shell has started.
std::string GnomeDesktop::log_text() const {
  std::string text;
  for (const char* name : {"gnome-shell.log", "bus.log", "system_bus.log"}) {
    std::ifstream in(runtime_ + "/" + name);
    if (!in) continue;
    std::stringstream body;
    body << in.rdbuf();
    text += std::string("\n--- ") + name + "\n" + body.str();
  }
  return text;
}

// The caller owns the reply, and floating `args` are used up by the call. A method that returns
// nothing still gives an empty tuple, so null always means failure; a reply of another type than
// `reply_type` is a failure too. `error` is written only then.
GVariant* GnomeDesktop::call(const char* destination, const char* path, const char* interface, const char* method,
                             GVariant* args, const char* reply_type, std::string* error) const {
  GError* failure = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus_, destination, path, interface, method, args, G_VARIANT_TYPE(reply_type),
                                  G_DBUS_CALL_FLAGS_NONE, timeout_ms(), nullptr, &failure);
  if (failure != nullptr) {
    // Copied out before the GError that holds the text is freed.
    if (error != nullptr) *error = failure->message;
    g_error_free(failure);
  }
  return reply;
}

// Keeps two kinds of "nothing" apart: an empty optional when the call failed, the script threw or
// its value was not JSON, and a JSON null when the script ran but gave null or undefined.
std::optional<nlohmann::json> GnomeDesktop::eval(const std::string& code) const {
  Variant reply(call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                     g_variant_new("(s)", code.c_str()), "(bs)"));
  if (!reply) return std::nullopt;
  gboolean ok = FALSE;
  const char* value = nullptr;
  g_variant_get(reply.value, "(b&s)", &ok, &value);
  if (!ok) return std::nullopt;
  if (*value == '\0') return nlohmann::json();  // undefined
  // The last argument turns parse exceptions off, so malformed text comes back as a discarded
  // value.
  auto json = nlohmann::json::parse(value, nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  return json;
}

std::map<std::string, std::string> GnomeDesktop::client_env() const {
  // An absolute path is used as it stands, so the client can find the socket without sharing the
  // desktop's XDG_RUNTIME_DIR.
  return {{"WAYLAND_DISPLAY", runtime_ + "/wayland-0"},
          {"GDK_BACKEND", "wayland"},
          {"XDG_CURRENT_DESKTOP", "GNOME"},
          {"DBUS_SESSION_BUS_ADDRESS", env_.at("DBUS_SESSION_BUS_ADDRESS")}};
}

// Each event waits for its reply before the next is sent, which keeps presses and releases in
// order. An empty list is a failure, so a key that produced no events is not reported as pressed.
// Needs the session started by make_ready().
bool GnomeDesktop::send(const std::vector<KeyEvent>& events) {
  if (events.empty()) return false;
  for (const KeyEvent& event : events) {
    Variant done(call("org.gnome.Mutter.RemoteDesktop", remote_session_.c_str(),
                      "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeycode",
                      g_variant_new("(ub)", event.code, gboolean(event.pressed)), "()"));
    if (!done) return false;
  }
  return true;
}

bool GnomeDesktop::type(const std::string& text) {
  // Codes come from the current layout's keymap; when it yields no keys for the text, nothing is
  // sent.
  auto keys = keys_->text(text);
  return keys && send(keys_->events(*keys));
}

// The new keymap is built before the setting changes, so a layout that LayoutKeys rejects leaves
// the Shell as it was. keys_ is exchanged only after the Shell reports the new source, because
// codes looked up in one layout would type other characters in another.
bool GnomeDesktop::set_layout(const std::string& layout) {
  std::unique_ptr<LayoutKeys> keys;
  try {
    keys = std::make_unique<LayoutKeys>(layout);
    gsettings("org.gnome.desktop.input-sources", "sources", "[('xkb', '" + layout + "')]");
  } catch (const std::exception&) {
    return false;
  }
  // The Shell follows the setting: its current source becomes the new one.
  auto switched = [&] {
    return eval("imports.ui.status.keyboard.getInputSourceManager().currentSource?.id") == nlohmann::json(layout);
  };
  if (!eventually(switched)) return false;
  keys_ = std::move(keys);
  options_.layout = layout;
  return true;
}

bool GnomeDesktop::key(const std::string& keysym, unsigned modifiers) {
  auto key = keys_->keysym(keysym, modifiers);
  return key && send(keys_->events({*key}));
}

namespace {

// `text` as a JavaScript string literal.
std::string js_string(const std::string& text) { return nlohmann::json(text).dump(); }

}  // namespace

// Moves, waits until the Shell reports the pointer at exactly this point, then presses and
// releases. A point that the pointer cannot reach gives false without a press.
bool GnomeDesktop::click(int x, int y) const {
  const std::string pointer = kPointer;
  // This is script text, not a value: the Shell evaluates it anew in each call, so motion, press
  // and release each carry their own time.
  const std::string now = "imports.gi.GLib.get_monotonic_time()";
  const std::string at = std::to_string(x) + ", " + std::to_string(y);
  if (eval(pointer + ".notify_absolute_motion(" + now + ", " + at + "); true") != nlohmann::json(true)) return false;
  // Pressed once the seat has the pointer there: the window under it has
  // the pointer's focus by then.
  const auto there = [&] {
    return eval("(() => { const [px, py] = global.get_pointer(); return px === " + std::to_string(x) +
                " && py === " + std::to_string(y) + "; })()") == nlohmann::json(true);
  };
  if (!eventually(there)) return false;
  constexpr int kLeftButton = 1;  // the primary button, in Clutter's numbering
  for (const char* state : {"PRESSED", "RELEASED"}) {
    if (eval(pointer + ".notify_button(" + now + ", " + std::to_string(kLeftButton) +
             ", imports.gi.Clutter.ButtonState." + state + "); true") != nlohmann::json(true))
      return false;
  }
  return true;
}

// Takes the first window whose title matches exactly. js_string() quotes the title, so one such as
// a"b cannot end the literal early. With no match the script gives null, which fails the array
// test below.
std::optional<Rect> GnomeDesktop::window_rect(const std::string& title) const {
  auto rect =
      eval("(() => { const w = global.get_window_actors().map(a => a.meta_window).find(w => w.get_title() === " +
           js_string(title) +
           "); if (!w) return null; const r = w.get_frame_rect(); return [r.x, r.y, r.width, r.height]; })()");
  if (!rect || !rect->is_array() || rect->size() != 4) return std::nullopt;
  return Rect{(*rect)[0].get<int>(), (*rect)[1].get<int>(), (*rect)[2].get<int>(), (*rect)[3].get<int>()};
}

// With no focused window the script gives null, which is not a string, so the answer is false for
// any title.
bool GnomeDesktop::focused(const std::string& title) const {
  auto focus = eval("global.display.focus_window ? global.display.focus_window.get_title() : null");
  return focus && focus->is_string() && *focus == title;
}

// The Shell writes the picture to a file in the shared runtime directory, and the test loads it
// from there and deletes it. The static counter gives each shot its own name, so an old picture is
// not read for a new one.
std::optional<Image> GnomeDesktop::pixels(const Rect& area) const {
  static int count = 0;
  const std::string file = runtime_ + "/screenshot-" + std::to_string(++count) + ".png";
  std::string error;
  Variant shot(call("org.gnome.Shell", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot", "ScreenshotArea",
                    g_variant_new("(iiiibs)", area.x, area.y, area.width, area.height, FALSE, file.c_str()), "(bs)",
                    &error));
  if (!shot) {
    // Said once for each new refusal: a test that retries would repeat it.
    static std::string said;
    if (error != said) std::cerr << "GNOME Shell refused a screenshot: " << (said = error) << "\n";
    return std::nullopt;
  }
  gboolean ok = FALSE;
  g_variant_get(shot.value, "(b&s)", &ok, nullptr);
  GdkPixbuf* picture = ok ? gdk_pixbuf_new_from_file(file.c_str(), nullptr) : nullptr;
  std::error_code ec;
  // The loaded picture is held in memory, so the file can go, whether or not loading worked.
  std::filesystem::remove(file, ec);
  if (picture == nullptr) return std::nullopt;
  Image image{gdk_pixbuf_get_width(picture), gdk_pixbuf_get_height(picture), {}};
  // Rows may be padded, so they are stepped by stride and not by width times channels. With 3
  // channels and a stride of 12, the pixel at x 1, y 2 starts at byte 2 * 12 + 1 * 3 = 27.
  const int channels = gdk_pixbuf_get_n_channels(picture), stride = gdk_pixbuf_get_rowstride(picture);
  const guchar* data = gdk_pixbuf_read_pixels(picture);
  image.pixels.reserve(size_t(image.width) * size_t(image.height));
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const guchar* p = data + size_t(y) * size_t(stride) + size_t(x) * size_t(channels);
      // Packed as 0xRRGGBB: the bytes 0x12, 0x34, 0x56 become 0x123456. A fourth channel, if there
      // is one, is left out.
      image.pixels.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]));
    }
  g_object_unref(picture);
  return image;
}

}  // namespace desktop_test
