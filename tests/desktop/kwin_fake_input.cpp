/*
 * Requests for fake keys and pointer moves go out over one Wayland connection that the constructor
 * opens and binds. The sending methods only queue requests in libwayland's buffer, so a caller
 * ends a batch with sync(), which flushes them and waits for the compositor's reply.
 */
#include "kwin_fake_input.h"

#include <wayland-client.h>

#include <cstring>
#include <stdexcept>

#include "fake-input-client-protocol.h"

namespace desktop_test {

namespace {

// keyboard_key came with version 4, pointer_motion_absolute with 3.
constexpr uint32_t kKeysVersion = 4;
// wl_keyboard's key states and wl_pointer's button states, which
// keyboard_key and button take.
constexpr uint32_t kReleased = 0, kPressed = 1;

const wl_registry_listener kRegistry = {
    .global =
        [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
          auto** input = static_cast<org_kde_kwin_fake_input**>(data);
          // The first match is kept. An offer of version 3 is passed over, one of 5 is bound as 4.
          if (*input != nullptr || std::strcmp(interface, org_kde_kwin_fake_input_interface.name) != 0 ||
              version < kKeysVersion)
            return;
          *input = static_cast<org_kde_kwin_fake_input*>(
              wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, kKeysVersion));
        },
    .global_remove = [](void*, wl_registry*, uint32_t) {},
};

}  // namespace

FakeInput::FakeInput(const std::string& socket) {
  display_ = wl_display_connect(socket.c_str());
  if (display_ == nullptr) throw std::runtime_error("cannot connect to " + socket);
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistry, &input_);
  // The registry's globals arrive during this round trip, so the listener must be added before it;
  // input_ is still null if none matched.
  if (wl_display_roundtrip(display_) < 0 || input_ == nullptr) {
    // A constructor that throws gets no destructor call, so the connection is released here.
    close();
    throw std::runtime_error("the compositor offers no org_kde_kwin_fake_input of version 4");
  }
  org_kde_kwin_fake_input_authenticate(input_, "dovrin tests", "typing as a person would");
}

FakeInput::~FakeInput() { close(); }

void FakeInput::close() {
  // Proxies go before the display they belong to.
  if (input_ != nullptr) org_kde_kwin_fake_input_destroy(input_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  if (display_ != nullptr) wl_display_disconnect(display_);
  input_ = nullptr;
  registry_ = nullptr;
  display_ = nullptr;
}

void FakeInput::send(uint32_t evdev_code, bool pressed) {
  org_kde_kwin_fake_input_keyboard_key(input_, evdev_code, pressed ? kPressed : kReleased);
}

void FakeInput::move_to(double x, double y) {
  // Wayland's fixed point has steps of 1/256: 10.5 is sent as 2688.
  org_kde_kwin_fake_input_pointer_motion_absolute(input_, wl_fixed_from_double(x), wl_fixed_from_double(y));
}

void FakeInput::button(uint32_t evdev_code, bool pressed) {
  org_kde_kwin_fake_input_button(input_, evdev_code, pressed ? kPressed : kReleased);
}

bool FakeInput::sync() { return wl_display_roundtrip(display_) >= 0; }

}  // namespace desktop_test
