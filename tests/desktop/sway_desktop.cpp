/*
 * Runs sway through a WaylandDisplay and a child process that acts as keyboard, pointer and pixel
 * reader. Requests go to the child as text lines over one socket, and each is answered before the
 * next is sent; a copy's answer line is followed by raw pixel bytes. answer and read_exactly share
 * pending_, which holds bytes read too early, so they must be called in the order the child
 * writes. Failures after construction come back as false or an empty result, while the constructor
 * throws.
 */
#include "sway_desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "desktop_session.h"

namespace desktop_test {

namespace {

WaylandOptions sway_options(const DesktopOptions& options, const std::string& more_config) {
  WaylandOptions sway;
  sway.width = options.width;
  sway.height = options.height;
  sway.scale = options.scale;
  // The layout line comes first, so the caller's further lines follow it in the configuration.
  sway.config = "input type:keyboard xkb_layout " + options.layout + "\n" + more_config;
  sway.wtype_keyboard = false;
  return sway;
}

}  // namespace

// The parameter is moved from at once, so the later initialisers read options_. That works because
// options_ is declared before display_ and keys_ in the class.
SwayDesktop::SwayDesktop(DesktopOptions options, const std::string& more_config)
    : options_(std::move(options)),
      display_(std::make_unique<WaylandDisplay>(sway_options(options_, more_config))),
      keys_(std::make_unique<LayoutKeys>(options_.layout)) {
  // A socket, not pipes: a write to a keyboard that died fails instead of
  // raising SIGPIPE in the test.
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("socketpair failed");
  keyboard_ = fork();
  if (keyboard_ == 0) {
    // The copies on 0 and 1 survive the exec, while the original pair is closed by its
    // close-on-exec flag.
    dup2(pair[1], 0);
    dup2(pair[1], 1);
    setenv("WAYLAND_DISPLAY", display_->socket().c_str(), 1);
    execl(DOVRIN_TEST_KEYBOARD, DOVRIN_TEST_KEYBOARD, options_.layout.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // With this end closed here, a keyboard that dies gives an end of input, and answer returns at
  // once instead of waiting out its limit.
  close(pair[1]);
  keyboard_socket_ = pair[0];
  if (answer() != "ready") throw std::runtime_error("the virtual keyboard did not start");
  // The keyboard's own "ready" does not show that sway has taken the device, so sway's input list
  // is asked as well.
  auto has_keyboard = [&] {
    auto inputs = display_->swaymsg("-t get_inputs");
    return inputs && inputs->find("\"keyboard\"") != std::string::npos;
  };
  if (!eventually(has_keyboard)) throw std::runtime_error("sway never had the virtual keyboard");
}

SwayDesktop::~SwayDesktop() {
  // Only the writing half is shut. The child gets time to leave by itself and is killed if it does
  // not; either way it is waited for, so no zombie stays. The display is a member and goes after
  // this body, so sway is still there while the keyboard leaves.
  if (keyboard_socket_ >= 0) shutdown(keyboard_socket_, SHUT_WR);  // its end of input: it leaves
  if (keyboard_ > 0 && !eventually([&] { return waitpid(keyboard_, nullptr, WNOHANG) == keyboard_; }, 10)) {
    kill(keyboard_, SIGKILL);
    waitpid(keyboard_, nullptr, 0);
  }
  if (keyboard_socket_ >= 0) close(keyboard_socket_);
}

std::optional<std::string> SwayDesktop::answer() {
  // One deadline for the whole line, not a fresh one for each read.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(test_wait::kHangSeconds);
  for (;;) {
    // Looked at before the socket, since one read can bring more than a line. If "pixels 2 1 5"
    // and its newline arrive together with 8 pixel bytes, the line is returned and the 8 bytes
    // stay for read_exactly.
    if (auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
    pollfd fd{keyboard_socket_, POLLIN, 0};
    if (left.count() <= 0 || poll(&fd, 1, int(left.count())) <= 0) return std::nullopt;
    char buf[256];
    const ssize_t n = read(keyboard_socket_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    pending_.append(buf, size_t(n));
  }
}

bool SwayDesktop::read_exactly(void* into, size_t size) {
  auto* out = static_cast<char*>(into);
  // Bytes that answer already read come first: with 8 wanted and 3 pending, 5 are read from the
  // socket. Those go straight to the target and never past size, so a following answer line is
  // left unread.
  const size_t kept = std::min(size, pending_.size());
  std::memcpy(out, pending_.data(), kept);
  pending_.erase(0, kept);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(test_wait::kHangSeconds);
  for (size_t done = kept; done < size;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
    pollfd fd{keyboard_socket_, POLLIN, 0};
    if (left.count() <= 0 || poll(&fd, 1, int(left.count())) <= 0) return false;
    const ssize_t n = read(keyboard_socket_, out + done, size - done);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

std::optional<Image> SwayDesktop::screen_copy(const Rect& area) {
  const std::string line = "copy " + std::to_string(area.x) + " " + std::to_string(area.y) + " " +
                           std::to_string(area.width) + " " + std::to_string(area.height) + "\n";
  if (::send(keyboard_socket_, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) return std::nullopt;
  const auto header = answer();
  Image image;
  long long shown_ns = 0;
  // Any other answer, such as an error line, fails to match and gives no image. The sizes are
  // checked before they are used to size the pixels.
  if (!header || std::sscanf(header->c_str(), "pixels %d %d %lld", &image.width, &image.height, &shown_ns) != 3 ||
      image.width <= 0 || image.height <= 0)
    return std::nullopt;
  image.shown_ns = shown_ns;
  image.pixels.resize(size_t(image.width) * size_t(image.height));
  // The pixels cross as raw 32-bit values in the machine's own byte order, both ends being on one
  // machine: a 2 by 3 image is 24 bytes.
  if (!read_exactly(image.pixels.data(), image.pixels.size() * sizeof(uint32_t))) return std::nullopt;
  return image;
}

bool SwayDesktop::add_pointer() {
  const std::string line = "pointer\n";
  if (::send(keyboard_socket_, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size()) || answer() != "ok")
    return false;
  // The keyboard's "ok" is not enough; sway must list the pointer too.
  return eventually([&] {
    auto inputs = display_->swaymsg("-t get_inputs");
    return inputs && inputs->find("\"pointer\"") != std::string::npos;
  });
}

bool SwayDesktop::click(int x, int y) const {
  // Each step runs only if the one before it succeeded, so nothing is pressed when the cursor
  // could not be placed.
  return display_->swaymsg(shell_quoted("seat - cursor set " + std::to_string(x) + " " + std::to_string(y))) &&
         display_->swaymsg(shell_quoted("seat - cursor press button1")) &&
         display_->swaymsg(shell_quoted("seat - cursor release button1"));
}

bool SwayDesktop::send(const std::vector<KeyEvent>& events) {
  if (events.empty()) return false;
  for (const KeyEvent& event : events) {
    // Code 30 pressed is sent as "30 1" and released as "30 0". Waiting for each "ok" keeps the
    // events in step; a failure stops the rest, but the earlier ones have already been sent.
    const std::string line = std::to_string(event.code) + (event.pressed ? " 1\n" : " 0\n");
    if (::send(keyboard_socket_, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size()) || answer() != "ok")
      return false;
  }
  return true;
}

bool SwayDesktop::type(const std::string& text) {
  // Text that gives no keys on this layout returns false before any key is sent.
  auto keys = keys_->text(text);
  return keys && send(keys_->events(*keys));
}

bool SwayDesktop::key(const std::string& keysym, unsigned modifiers) {
  auto key = keys_->keysym(keysym, modifiers);
  return key && send(keys_->events({*key}));
}

bool SwayDesktop::set_layout(const std::string& layout) {
  std::unique_ptr<LayoutKeys> keys;
  try {
    // Built first, so a layout that LayoutKeys rejects changes nothing in sway or the keyboard.
    keys = std::make_unique<LayoutKeys>(layout);
  } catch (const std::exception&) {
    return false;
  }
  // sway's own setting for keyboards, and the keymap of ours, which sway
  // takes as it comes.
  if (!display_->swaymsg("input type:keyboard xkb_layout " + shell_quoted(layout))) return false;
  const std::string line = "layout " + layout + "\n";
  if (::send(keyboard_socket_, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size()) || answer() != "ok")
    return false;
  // Replaced only after sway and the keyboard have both accepted, because the key codes sent must
  // suit the keymap in force.
  keys_ = std::move(keys);
  options_.layout = layout;
  return true;
}

bool SwayDesktop::set_scale(double scale) {
  std::ostringstream value;
  // The stream writes 1.5 as "1.5" and 2.0 as "2", without the trailing zeros of std::to_string.
  value << scale;
  if (!display_->swaymsg("output HEADLESS-1 scale " + value.str())) return false;
  options_.scale = scale;
  return true;
}

}  // namespace desktop_test
