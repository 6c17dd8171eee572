/*
 * Starts the programs a desktop test needs as child processes and lets the test watch and drive
 * them: an X server, a window manager, a message bus, a tray host and the application itself.
 * Constructing DovrinDesktop just forks the binary; wait_started must succeed before call, the
 * tokens or the port are of use, because it reads them from a file the application writes. After
 * that, windows are looked up by title over the test's own X connection, input goes through
 * xdotool and commands go over HTTP. Since these programs run on their own time, effects are
 * awaited by polling, mostly through eventually. The destructors stop processes with stop_child,
 * and a pid of -1 marks one that has already been reaped.
 */
#include "desktop_session.h"
#include "test_paths.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <libsoup/soup.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace desktop_test {

namespace {

using Clock = std::chrono::steady_clock;

// Fractions are kept to the millisecond, so 0.25 gives a deadline 250 ms ahead. The clock is
// steady: setting the system time neither shortens nor prolongs a wait.
Clock::time_point after(double seconds) {
  return Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

// The token runs from behind "?token=", which is 7 characters long, up to a '#'.
// "/?token=ab12#main" gives "ab12"; without a '#' the find yields npos and the rest of the line is
// taken. A line without the marker gives "".
std::string token_of(const std::string& line) {
  auto at = line.find("?token=");
  if (at == std::string::npos) return "";
  std::string token = line.substr(at + 7);
  return token.substr(0, token.find('#'));
}

// Asks with SIGTERM, looks 100 times at 50 ms intervals (about 5 seconds), then kills. The pid is
// taken by reference and set to -1, so a second call returns at once. The guard at the top
// matters: kill with 0 or -1 would signal a whole group of processes, the test among them.
void stop_child(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // SIGKILL cannot be caught or ignored, so the blocking wait that follows comes to an end and
  // leaves no zombie.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// Starts `argv` with descriptor 3 open for writing, no other output, and
// waits for the first line it writes there (a display number, an address).
// The child's pid goes to `pid`; throws when no line comes.
std::string start_and_read_line(const std::vector<std::string>& argv, pid_t& pid) {
  int fds[2];
  // Both ends close by themselves at exec. The copy that dup2 puts on descriptor 3 does not
  // inherit the flag, so it is what the started program keeps.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid = fork();
  if (pid == 0) {
    dup2(fds[1], 3);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached when exec fails. _exit skips the exit handlers and the unflushed stdio buffers that
    // the fork copied from the test; 127 is the shell's code for a command that was not found.
    _exit(127);
  }
  // While the parent held a writing end itself, read could not report the end of the pipe. With it
  // closed, a child that dies early makes read return 0, and the loop stops before the deadline.
  close(fds[1]);
  std::string line;
  pollfd p{fds[0], POLLIN, 0};
  auto deadline = after(test_wait::kHangSeconds);
  while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
    // Waits at most 200 ms at a time, so that the deadline is looked at again even when the child
    // stays silent.
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[256];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (line.find('\n') == std::string::npos) throw std::runtime_error(argv[0] + " did not start");
  return line.substr(0, line.find('\n'));
}

}  // namespace

// Returns as soon as the fork is done. A program that cannot be executed shows up later, as a
// child that ended with 127, so callers wait for a sign that it is ready. The pairs in env are
// added to the inherited environment and replace variables of the same name.
Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  pid_ = fork();
  if (pid_ == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
}

Child::~Child() { stop_child(pid_); }

// With WNOHANG, waitpid returns 0 while the child has not ended, and something else once it has or
// when there is no such child.
bool Child::running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

XDisplay::XDisplay(int width, int height, const std::vector<std::string>& extra) {
  // The screen is given as width, height and depth: 1280 and 800 become "1280x800x24". The 24-bit
  // depth is what lets the pixel readers below treat a pixel as 0xRRGGBB.
  xvfb_ = std::make_unique<dovrin_test::Xvfb>(std::to_string(width) + "x" + std::to_string(height) + "x24", extra);
  name_ = xvfb_->display();
  if (name_.empty()) throw std::runtime_error("Xvfb did not start");
  display_ = XOpenDisplay(name_.c_str());
  if (display_ == nullptr) throw std::runtime_error("cannot connect to " + name_);
  // Windows come and go while the test looks at them (a window listed by
  // XQueryTree may be gone by the next request): such errors only mean
  // "not there", never the end of the test process.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

XDisplay::~XDisplay() {
  // A destructor's body runs before the members are destroyed, so the connection is closed while
  // the server held by xvfb_ is still there.
  if (display_ != nullptr) XCloseDisplay(display_);
}

namespace {
// The windows titled `title` among `parent`'s children, then one level
// further down (a window manager puts each client inside a frame of its own).
void find_titled(Display* display, Window parent, const std::string& title, int depth, std::vector<Window>& found) {
  Window root = 0, up = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return;
  // A whole level is searched before the next one, so a match among the direct children comes
  // ahead of one inside a frame. The caller's depth of 1 covers the root's children and their
  // children.
  for (unsigned int i = 0; i < count; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
      // The whole title must match: a search for "Dovrin" passes over "Dovrin Launcher".
      if (title == name) found.push_back(children[i]);
      XFree(name);
    }
  }
  for (unsigned int i = 0; i < count && depth > 0; ++i) find_titled(display, children[i], title, depth - 1, found);
  if (children != nullptr) XFree(children);
}
}  // namespace

std::optional<Window> XDisplay::find_window(const std::string& title) const {
  std::vector<Window> found;
  find_titled(display_, DefaultRootWindow(display_), title, 1, found);
  // Another window may share the title and never show: the tray's X11
  // status icon is titled as the main window and stays unmapped without a
  // tray to take it. A shown window is the one looked for.
  for (Window w : found)
    if (is_viewable(w)) return w;
  // With no viewable match, a hidden window is still returned. shown_windows needs this to find
  // the launcher before it has been opened, so callers that want a visible window check
  // is_viewable themselves.
  if (found.empty()) return std::nullopt;
  return found.front();
}

Window XDisplay::frame_of(Window w) const {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  // Climbs until the parent is the root. Without a window manager that is true at once and w
  // itself comes back; under one, the result is the outermost frame, title bar included. If a
  // window vanishes on the way, the last one reached is returned.
  while (XQueryTree(display_, w, &root, &parent, &children, &count) != 0) {
    if (children != nullptr) XFree(children);
    children = nullptr;
    if (parent == root || parent == 0) break;
    w = parent;
  }
  return w;
}

// IsViewable requires the window and its ancestors to be mapped, so a client inside an unmapped
// frame does not count. It says nothing about being covered by another window. A window that no
// longer exists gives false.
bool XDisplay::is_viewable(Window w) const {
  XWindowAttributes a;
  return XGetWindowAttributes(display_, w, &a) != 0 && a.map_state == IsViewable;
}

std::pair<int, int> XDisplay::size_of(Window w) const {
  // Zeroed first, so a window that has gone is reported as 0 by 0 and not as stack contents. The
  // size leaves out the window's border and a window manager's frame.
  XWindowAttributes a{};
  XGetWindowAttributes(display_, w, &a);
  return {a.width, a.height};
}

std::pair<int, int> XDisplay::position_of(Window w) const {
  int x = 0, y = 0;
  Window child = 0;
  // Translates the window's own corner into root coordinates. The x and y among its attributes
  // would not do: they are relative to the parent, which is a frame under a window manager.
  XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return {x, y};
}

bool XDisplay::selection_owned(const char* name) const {
  // A selection without an owner reads as 0. A compositor announces itself by owning such a
  // selection, so this serves as its sign of being ready.
  return XGetSelectionOwner(display_, XInternAtom(display_, name, False)) != 0;
}

std::vector<uint32_t> XDisplay::screen_pixels(int x, int y, int width, int height) const {
  std::vector<uint32_t> pixels;
  // Reading from the root window gives what the screen shows, other windows on top included. A
  // rectangle that reaches beyond the screen is refused by the server, and the result is then
  // empty.
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  uint32_t* out = pixels.data();
  // Only when these conditions hold together does a 32-bit word in the image's memory already read
  // as 0xRRGGBB on this machine. Other layouts go through XGetPixel, which handles byte order and
  // pixel size.
  if (std::endian::native == std::endian::little && image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
      image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF) {
    // Xvfb's 24-bit screen: each row copied as it lies. A call a pixel costs
    // seconds a large screen's look in the sanitizers' build.
    for (int row = 0; row < height; ++row, out += width) {
      // Rows start bytes_per_line apart, which may be more than the pixels need, so they are
      // copied one by one: a row 216 pixels wide takes 864 bytes.
      std::memcpy(out, image->data + static_cast<ptrdiff_t>(row) * image->bytes_per_line, size_t(width) * 4);
      // The fourth byte of a pixel is padding without a defined value. Cleared, equal colours
      // compare equal.
      std::transform(out, out + width, out, [](uint32_t p) { return p & 0xFFFFFF; });
    }
  } else {
    for (int row = 0; row < height; ++row)
      for (int col = 0; col < width; ++col) *out++ = static_cast<uint32_t>(XGetPixel(image, col, row) & 0xFFFFFF);
  }
  XDestroyImage(image);
  return pixels;
}

int XDisplay::colour_count(Window w) const {
  auto [width, height] = size_of(w);
  XImage* image = XGetImage(display_, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  std::set<unsigned long> colours;
  // Looks at every second pixel in both directions, a quarter of the window, which is enough to
  // tell a painted page from a blank one.
  for (int y = 0; y < height; y += 2)
    for (int x = 0; x < width; x += 2) colours.insert(XGetPixel(image, x, y));
  // A black pixel in the middle makes the answer 0 whatever the rest holds, so a test waiting for
  // the page to paint goes on waiting.
  bool black_centre = XGetPixel(image, width / 2, height / 2) == 0;
  XDestroyImage(image);
  return black_centre ? 0 : static_cast<int>(colours.size());
}

// Sends the message a window manager sends when its close button is pressed, so the application
// decides what closing means. It goes straight to the window and therefore works without a window
// manager too.
void XDisplay::request_close(Window w) const {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  // Xlib buffers requests, hence the flush behind it.
  XSendEvent(display_, w, False, NoEventMask, &e);
  XFlush(display_);
}

// The arguments pass through a shell, which splits them at spaces and interprets special
// characters, so callers quote where needed. It blocks until xdotool ends and returns its exit
// code, or -1 when it did not exit normally.
int XDisplay::xdotool(const std::string& args) const {
  std::string command = "DISPLAY=" + name_ + " xdotool " + args + " >/dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Child start_openbox(const XDisplay& display) {
  // Its --startup command runs when the start-up is done.
  dovrin_test::TempDir dir;
  const std::filesystem::path ready = dir.path() / "ready";
  // The path becomes part of a command line that is split into words again, so it is quoted to
  // stay one word.
  gchar* quoted = g_shell_quote(ready.c_str());
  const std::string touch = std::string("touch ") + quoted;
  g_free(quoted);
  Child openbox({"openbox", "--startup", touch}, {{"DISPLAY", display.name()}});
  // The folder is removed when this function returns, so the file has to be seen before that.
  if (!eventually([&] { return std::filesystem::exists(ready); })) throw std::runtime_error("openbox did not come up");
  return openbox;
}

SessionBus::SessionBus() {
  // The socket lies in this object's own folder, so two buses do not meet. As the address is
  // settled beforehand, the line the daemon prints on descriptor 3 serves purely as the sign that
  // it is ready. --nofork keeps pid_ the daemon's own, for the destructor to stop.
  address_ = "unix:path=" + (dir_ / "bus").string();
  // The daemon prints its address once it listens.
  start_and_read_line({"dbus-daemon", "--session", "--nofork", "--address=" + address_, "--print-address=3"}, pid_);
}

SessionBus::~SessionBus() { stop_child(pid_); }

// Returns what gdbus printed, or nothing when it could not be run or reported a failure, for
// instance because nobody answers at that name. An empty string is therefore a success without
// output.
std::optional<std::string> SessionBus::gdbus(const std::string& args) const {
  std::string command = "DBUS_SESSION_BUS_ADDRESS='" + address_ + "' gdbus " + args + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buf[4096];
  size_t n = 0;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  int status = pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// The context is private to the tray host, so its D-Bus calls are served by the thread below and
// do not depend on the test running a main loop. It is declared before loop because loop's
// initializer uses it.
struct TrayHost::Impl {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GDBusConnection* connection = nullptr;
  std::thread thread;
};

// Stands in for a desktop panel: it owns the name under which applications look for a tray and
// answers that one is present. The order is connect, register the object, take the name, then
// start the thread that serves calls.
TrayHost::TrayHost(const SessionBus& bus) : impl_(std::make_unique<Impl>()) {
  static const char* const kXml =
      "<node><interface name='org.kde.StatusNotifierWatcher'>"
      "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
      "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
      "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
      "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
      "<property name='ProtocolVersion' type='i' access='read'/>"
      "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
      "<signal name='StatusNotifierHostRegistered'/>"
      "</interface></node>";
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, &error);
  if (node == nullptr) throw std::runtime_error(error->message);
  // GDBus delivers an object's calls to the context that was the thread's default when the object
  // was registered. Without this push they would go to the global context, which the thread below
  // does not run.
  g_main_context_push_thread_default(impl_->context);
  impl_->connection =
      g_dbus_connection_new_for_address_sync(bus.address().c_str(),
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, &error);
  if (impl_->connection == nullptr) {
    g_main_context_pop_thread_default(impl_->context);
    throw std::runtime_error(std::string("no tray host: ") + error->message);
  }
  // Methods get an empty reply and nothing is recorded, so the list of registered items stays
  // empty. What an application acts on is IsStatusNotifierHostRegistered, which answers true.
  static const GDBusInterfaceVTable kVtable = {
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
         GDBusMethodInvocation* invocation, gpointer) { g_dbus_method_invocation_return_value(invocation, nullptr); },
      [](GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
         gpointer) -> GVariant* {
        const std::string name = property;
        if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (name == "ProtocolVersion") return g_variant_new_int32(0);
        return g_variant_new_strv(nullptr, 0);
      },
      nullptr,
      {}};
  g_dbus_connection_register_object(impl_->connection, "/StatusNotifierWatcher", node->interfaces[0], &kVtable, nullptr,
                                    nullptr, &error);
  g_dbus_node_info_unref(node);
  // The name is requested after the object is registered, so a program that sees the name appear
  // finds the object behind it.
  GVariant* owned = g_dbus_connection_call_sync(impl_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  // A context can be owned by one thread at a time, so it is given back here before the new thread
  // pushes it.
  g_main_context_pop_thread_default(impl_->context);
  if (owned == nullptr) throw std::runtime_error(std::string("no tray host: ") + error->message);
  g_variant_unref(owned);
  // Captures the Impl, which stays at its heap address, and not the TrayHost around it.
  impl_->thread = std::thread([impl = impl_.get()] {
    g_main_context_push_thread_default(impl->context);
    g_main_loop_run(impl->loop);
    g_main_context_pop_thread_default(impl->context);
  });
}

TrayHost::~TrayHost() {
  // The quit is queued to run inside the loop. Called directly, it would be lost if the thread had
  // not yet entered g_main_loop_run, and the join would then wait forever.
  g_main_context_invoke(
      impl_->context,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      impl_->loop);
  // The thread uses the loop and the context until it ends, so it is joined before anything is
  // released.
  impl_->thread.join();
  g_dbus_connection_close_sync(impl_->connection, nullptr, nullptr);
  g_object_unref(impl_->connection);
  g_main_loop_unref(impl_->loop);
  g_main_context_unref(impl_->context);
}

namespace {
constexpr const char* kMenuPath = "/org/ayatana/NotificationItem/dovrin_tray/Menu";

// The names that gdbus prints in a list of strings: ['a', ':1.4', ...].
std::vector<std::string> quoted_names(const std::string& text) {
  std::vector<std::string> out;
  // Takes the quotes in pairs and goes on behind the closing one, so that it is not mistaken for
  // the next opening. In ['a', ':1.4'] the pairs at 1 and 3, then 6 and 11, give "a" and ":1.4".
  // An unpaired quote ends the search.
  for (size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at)) {
    size_t end = text.find('\'', at + 1);
    if (end == std::string::npos) break;
    out.push_back(text.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return out;
}
}  // namespace

// Looks once and remembers the owner of the menu in owner_, which item and click need. The
// application may not have published its menu yet, so callers repeat this until it succeeds.
bool TrayMenuClient::find() {
  auto names = bus_.gdbus("call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                          "--method org.freedesktop.DBus.ListNames");
  if (!names) return false;
  for (const auto& name : quoted_names(*names)) {
    // Each connection has one unique name, which starts with ':'. Skipping the well-known names
    // avoids asking the same connection twice.
    if (name.empty() || name[0] != ':') continue;
    auto found = bus_.gdbus("introspect --session --dest " + name + " --object-path " + kMenuPath);
    if (found && found->find("com.canonical.dbusmenu") != std::string::npos) {
      owner_ = name;
      return true;
    }
  }
  return false;
}

std::optional<std::string> TrayMenuClient::layout() const {
  // Asks for the layout from the root item 0, to any depth (-1), with an empty list standing for
  // all properties. The "--" keeps gdbus from reading -1 as an option.
  return bus_.gdbus("call --session --dest " + owner_ + " --object-path " + kMenuPath +
                    " --method com.canonical.dbusmenu.GetLayout -- 0 -1 '@as []'");
}

// An item prints as "(ID, {'key': <value>, ..., 'label': <'LABEL'>, ...}, [...])".
std::optional<std::string> TrayMenuClient::item(const std::string& label) const {
  auto text = layout();
  if (!text) return std::nullopt;
  size_t at = text->find("'label': <'" + label + "'>");
  if (at == std::string::npos) return std::nullopt;
  // From the label, the nearest '(' to the left starts the item and the first '}' to the right
  // ends its properties. The result looks like "(7, {'enabled': <true>, 'label': <'Quit
  // Dovrin'>}", without the submenu.
  size_t open = text->rfind('(', at);
  size_t close = text->find('}', at);
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  return text->substr(open, close - open + 1);
}

// True means that the application answered the event, not that the action has taken effect, so a
// test still waits for what it expects to see.
bool TrayMenuClient::click(const std::string& label) const {
  auto properties = item(label);
  if (!properties) return false;
  // The id stands between the opening bracket and the first comma: in "(7, {" the comma is at 2,
  // so one character from position 1 gives "7".
  std::string id = properties->substr(1, properties->find(',') - 1);
  return bus_
      .gdbus("call --session --dest " + owner_ + " --object-path " + kMenuPath +
             " --method com.canonical.dbusmenu.Event -- " + id + " clicked '<int32 0>' 0")
      .has_value();
}

DovrinDesktop::DovrinDesktop(const XDisplay& display, std::map<std::string, std::string> env)
    : DovrinDesktop([&] {
        // emplace does not overwrite, so a DISPLAY already given in env wins over this display's
        // name.
        env.emplace("DISPLAY", display.name());
        return env;
      }()) {}

DovrinDesktop::DovrinDesktop(std::map<std::string, std::string> env) {
  const auto& home = home_.path();
  std::map<std::string, std::string> full = {
      {"HOME", home.string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()},
      {"XDG_RUNTIME_DIR", (home / "run").string()},
      // No session bus: no tray host, no accessibility bus.
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()},
      {"NO_AT_BRIDGE", "1"},
      // Test-only: WebKit as root in a container, software GL.
      {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"},
      {"LIBGL_ALWAYS_SOFTWARE", "1"},
      // The windows' URLs, for talking to the bridge as they do.
      {"DOVRIN_TEST_SEAM", (home / "seam").string()},
      // A program that quits must exit 0: fontconfig's and JavaScriptCore's
      // caches are theirs to keep until the end, not our leaks.
      {"LSAN_OPTIONS", "suppressions=" + (home / "leaks.supp").string()},
  };
  // The caller's values come last and replace the defaults above, as when a test points
  // XDG_DATA_HOME at a plain file. The merged set is kept in env_ so that start_again runs with
  // the same folders and bus.
  for (auto& [k, v] : env) full[k] = v;
  env_ = full;
  std::filesystem::create_directories(home / "run");
  // The XDG rules want the runtime folder open to its owner alone.
  std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(home / "seam");
  std::ofstream(home / "leaks.supp") << "leak:libfontconfig.so\nleak:libjavascriptcoregtk\n";
  std::string binary = std::string(DOVRIN_BINARY_DIR) + "/dovrin";
  std::string err_path = (home / "stderr.txt").string();
  pid_ = fork();
  if (pid_ == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    // Standard error goes to a file, so error_output can read it while the program runs and after
    // it has ended.
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    // Removed before the loop sets the prepared values; the other way round, the test's own
    // DISPLAY would be lost. Without one in env, the program gets no display at all and cannot
    // land on the developer's screen.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
    for (const auto& [k, v] : full) setenv(k.c_str(), v.c_str(), 1);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
}

DovrinDesktop::~DovrinDesktop() { stop_child(pid_); }

bool DovrinDesktop::wait_started(double seconds) {
  const std::filesystem::path windows = home_.path() / "seam" / "windows";
  // Whether the process ended; it stays a zombie, for wait_exit to reap.
  const auto ended = [&] {
    siginfo_t info{};
    // info starts as zeros, and si_pid stays 0 while the process runs. A failing waitid counts as
    // ended too, so the wait does not go on for a process that is not there.
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
  };
  bool written = false;
  // Stops at whichever comes first, so a start-up that fails is reported without sitting out the
  // whole time. The file is checked first: an application that wrote it and then ended still
  // counts as started here.
  eventually([&] { return (written = std::filesystem::exists(windows)) || ended(); }, seconds);
  if (!written) return false;
  const std::string output = dovrin_test::read_file(windows);
  auto nl = output.find('\n');
  if (nl == std::string::npos || output.find('\n', nl + 1) == std::string::npos) return false;
  std::string main_line = output.substr(0, nl);
  main_token_ = token_of(main_line);
  launcher_token_ = token_of(output.substr(nl + 1));
  // Searching from the host onwards skips the colon of the URL's scheme. stoi stops at the first
  // character that is no digit, so ":4100/" gives 4100.
  auto colon = main_line.find(':', main_line.find("127.0.0.1"));
  port_ = static_cast<uint16_t>(std::stoi(main_line.substr(colon + 1)));
  return true;
}

// Nothing means the process was still running at the deadline; -1 means it ended without exiting,
// by a signal for example. Once reaped, pid_ becomes -1, so the destructor does not signal a pid
// the system may have given to another process.
std::optional<int> DovrinDesktop::wait_exit(double seconds) {
  auto deadline = after(seconds);
  while (Clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

// Starts a second instance with the first one's environment, while the first may still run. Its
// standard error has a file of its own, so neither overwrites the other's. The returned pid
// belongs to the caller, who has to reap it as launch_again does.
pid_t DovrinDesktop::start_again(const std::vector<std::string>& args) const {
  std::string binary = std::string(DOVRIN_BINARY_DIR) + "/dovrin";
  std::string err_path = (home_.path() / "stderr-again.txt").string();
  std::vector<char*> argv{binary.data()};
  std::vector<std::string> copies = args;
  // exec wants writable pointers, so they point into copies. They are taken once the vector is
  // complete, as growing it later could move the strings.
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
    for (const auto& [k, v] : env_) setenv(k.c_str(), v.c_str(), 1);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Unlike wait_exit, gives nothing both for an instance that did not end in time, which is then
// stopped, and for one ended by a signal.
std::optional<int> DovrinDesktop::launch_again(const std::vector<std::string>& args) const {
  pid_t pid = start_again(args);
  int status = 0;
  if (!test_wait::until([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
    stop_child(pid);
    return std::nullopt;
  }
  return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

std::string DovrinDesktop::again_error_output() const {
  std::error_code ec;
  if (!std::filesystem::exists(home_.path() / "stderr-again.txt", ec)) return "";
  return dovrin_test::read_file(home_.path() / "stderr-again.txt");
}

bool DovrinDesktop::running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

// Creates the folder but not the file; writing that is left to the caller.
std::filesystem::path DovrinDesktop::engine_config() const {
  const std::filesystem::path folder = home_.path() / "config" / "halvane";
  std::filesystem::create_directories(folder);
  return folder / "config";
}

std::string DovrinDesktop::error_output() const {
  std::error_code ec;
  // The child creates this file after the fork, so right after construction it may not exist yet;
  // that reads as no output.
  if (!std::filesystem::exists(home_.path() / "stderr.txt", ec)) return "";
  return dovrin_test::read_file(home_.path() / "stderr.txt");
}

// Posts one command and blocks until the answer is in. The command goes into the URL as it stands,
// so callers escape it: "plugin%3Awindow%7Chide". If no HTTP answer comes, the status is 0 and the
// body empty, which a comparison with 200 catches.
Reply DovrinDesktop::call(const std::string& token, const std::string& command, const std::string& json) const {
  SoupSession* session = soup_session_new();
  std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/ipc/" + command;
  SoupMessage* msg = soup_message_new("POST", url.c_str());
  soup_message_headers_append(soup_message_get_request_headers(msg), "X-Dovrin-Token", token.c_str());
  GBytes* body = g_bytes_new(json.data(), json.size());
  soup_message_set_request_body_from_bytes(msg, "application/json", body);
  g_bytes_unref(body);
  Reply reply;
  GBytes* answer = soup_session_send_and_read(session, msg, nullptr, nullptr);
  reply.status = static_cast<int>(soup_message_get_status(msg));
  if (answer != nullptr) {
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(answer, &size));
    reply.body.assign(data, size);
    g_bytes_unref(answer);
  }
  g_object_unref(msg);
  g_object_unref(session);
  return reply;
}

// A refused or failed call also gives false, so false alone does not prove that the shortcut is
// free or taken.
bool DovrinDesktop::shortcut_registered(const std::string& shortcut) const {
  Reply reply = call(launcher_token_, "plugin%3Aglobal-shortcut%7Cis_registered", "{\"shortcut\":\"" + shortcut + "\"}");
  return reply.status == 200 && reply.body == "true";
}

// Each channel may differ by up to 23, which allows for blending and rounding. Against 0x8a52b5,
// whose red is 138, reds from 115 to 161 pass if green and blue are near as well.
bool near_colour(uint32_t a, uint32_t b) {
  auto d = [](uint32_t x, uint32_t y, int shift) { return std::abs(int((x >> shift) & 0xFF) - int((y >> shift) & 0xFF)); };
  return d(a, b, 16) < 24 && d(a, b, 8) < 24 && d(a, b, 0) < 24;
}

// A focus ring of the highlight's colour is only two rows tall.
std::optional<int> highlight_row(const XDisplay& display, Window main) {
  auto [x, y] = display.position_of(main);
  const int width = 216, height = display.size_of(main).second;
  auto pixels = display.screen_pixels(x + 4, y, width, height);
  int best_start = 0, best_length = 0, start = 0, length = 0;
  for (int row = 0; row < height; ++row) {
    int filled = 0;
    for (int col = 0; col < width; ++col) filled += near_colour(pixels[row * width + col], 0x8a52b5);
    // A row counts when more than 108 of its 216 pixels have the colour, so text on top of the
    // highlight does not break the run.
    if (filled > width / 2) {
      if (length++ == 0) start = row;
      // The comparison is strict, so of two equally long runs the upper one is kept.
      if (length > best_length) best_start = start, best_length = length;
    } else {
      length = 0;
    }
  }
  // Runs under 16 rows are too thin for a sidebar item. Otherwise the middle is returned, counted
  // from the window's top: rows 320 to 351 are 32 long and give 336.
  if (best_length < 16) return std::nullopt;
  return best_start + best_length / 2;
}

// Polls about every 100 ms. The condition is tried once more after the deadline, so a change
// during the last sleep still counts, and 0 seconds means one try. When conditions nest, that last
// try can run for the inner wait's full length beyond the outer deadline.
bool eventually(const std::function<bool()>& condition, double seconds) {
  auto deadline = after(seconds);
  while (Clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return condition();
}

Window started_main_window(const XDisplay& display, DovrinDesktop& dovrin) {
  if (!dovrin.wait_started()) throw std::runtime_error("dovrin did not start: " + dovrin.error_output());
  std::optional<Window> found;
  if (!eventually([&] { return (found = display.find_window("Dovrin")) && display.is_viewable(*found); }))
    throw std::runtime_error("the main window never showed: " + dovrin.error_output());
  return *found;
}

AppWindows shown_windows(const XDisplay& display, const DovrinDesktop& dovrin, double seconds) {
  std::optional<Window> main, launcher;
  bool shown = eventually(
      [&] {
        main = display.find_window("Dovrin");
        launcher = display.find_window("Dovrin Launcher");
        // The main window has to be visible, while the launcher merely has to exist, as it starts
        // out hidden.
        return main && launcher && display.is_viewable(*main);
      },
      seconds);
  if (!shown) throw std::runtime_error("the windows never showed: " + dovrin.error_output());
  return {*main, *launcher};
}

// Each press is followed by up to 10 seconds of looking before the next, so a slow launcher is not
// sent a second press too soon. The keys are pressed at least once, even if the launcher is
// already visible.
bool press_until_shown(const XDisplay& display, Window launcher, const std::string& keys) {
  return eventually([&] {
    display.xdotool("key " + keys);
    return eventually([&] { return display.is_viewable(launcher); }, 10);
  });
}

// Sets up a terminal whose picture does not change by itself, for tests that compare pixels. env
// has to carry DISPLAY, because this constructor of DovrinDesktop does not add one. The returned
// id is that of the new project.
std::pair<std::unique_ptr<DovrinDesktop>, int64_t> start_with_still_terminal(std::map<std::string, std::string> env,
                                                                           const std::filesystem::path& project,
                                                                           const std::string& name) {
  std::filesystem::create_directories(project);
  env["SHELL"] = "/bin/sh";
  auto dovrin = std::make_unique<DovrinDesktop>(env);
  // The cursor has the background's colour and does not blink, so an idle terminal leaves its
  // pixels alone. std::hex makes the colour come out as hexadecimal digits.
  std::ofstream(dovrin->engine_config()) << std::hex << "command = /bin/sh\nbackground = " << kStillBackground
                                         << "\nfont-size = 11\ncursor-color = " << kStillBackground
                                         << "\ncursor-style-blink = false\n";
  if (!dovrin->wait_started()) throw std::runtime_error("dovrin did not start: " + dovrin->error_output());
  const Reply created = dovrin->call(dovrin->main_token(), "create_project",
                                     nlohmann::json{{"input", {{"name", name}, {"localPath", project}}}}.dump());
  if (created.status != 200) throw std::runtime_error("create_project: " + created.body);
  const int64_t id = nlohmann::json::parse(created.body).at("id").get<int64_t>();
  return {std::move(dovrin), id};
}

std::string terminal_screen(const DovrinDesktop& dovrin, int64_t project_id) {
  Reply reply =
      dovrin.call(dovrin.main_token(), "embedded_terminal_text", "{\"projectId\":" + std::to_string(project_id) + "}");
  if (reply.status != 200) return "";
  // The false turns parse errors into a discarded value instead of an exception. It is no string,
  // so it reads as an empty screen, just like a refused call.
  const auto text = nlohmann::json::parse(reply.body, nullptr, false);
  return text.is_string() ? text.get<std::string>() : "";
}

// Earlier reports stay on the screen, so the last one counts: "size 24 80" followed by "size 30
// 100" gives 30 and 100, in the order printed.
std::optional<std::pair<int, int>> last_size(const std::string& screen) {
  const std::regex size("size ([0-9]+) ([0-9]+)");
  std::optional<std::pair<int, int>> last;
  for (auto it = std::sregex_iterator(screen.begin(), screen.end(), size); it != std::sregex_iterator(); ++it)
    last = std::make_pair(std::stoi((*it)[1]), std::stoi((*it)[2]));
  return last;
}

std::set<pid_t> children_named(pid_t parent, const std::string& name) {
  std::set<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* e = readdir(proc)) {
    // Entries that are not processes, such as "self", turn into 0 and are skipped.
    pid_t pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    // A process can end between the listing and this read; it is then passed over.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...
    auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    // The name may itself contain spaces and brackets, so it is cut from the first '(' to the last
    // ')' and the fields are read behind that. "42 (sh) S 7" gives sh, state S and parent 7. Linux
    // keeps 15 characters of the name, so a longer one asked for finds nothing.
    std::string comm = line.substr(open + 1, close - open - 1);
    char state = 0;
    pid_t ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    // A zombie has ended and is just waiting to be reaped, so it does not count as a running
    // child.
    if (ppid == parent && comm == name && state != 'Z') found.insert(pid);
  }
  closedir(proc);
  return found;
}

}  // namespace desktop_test
