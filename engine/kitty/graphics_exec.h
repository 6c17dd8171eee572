#pragma once
// Executes kitty graphics commands on a terminal. The images and placements
// of each screen live here, beside the terminal: the screen state keeps only
// the limit, the loading permissions and the dirty flag, and this module
// follows what the terminal did to its screens (erase, full reset, a new
// alternate screen) each time it is reached.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "kitty/graphics_command.h"
#include "kitty/graphics_storage.h"
#include "terminal/terminal_types.h"

namespace halvane::kitty {

// Runs work that needs no terminal state with the terminal mutex let go, and
// takes it again before returning, so that drawing and the host's calls are
// not held up by reading and decoding images. Empty: the work runs in place.
using RunUnlocked = std::function<void(const std::function<void()>& work)>;
inline void run_unlocked(const RunUnlocked& unlocked, const std::function<void()>& work) {
  if (unlocked) {
    unlocked(work);
  } else {
    work();
  }
}

class Graphics {
 public:
  Graphics() = default;
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;

  // The storage of one screen, up to date with the terminal. Call with the
  // terminal mutex held, as every function here.
  ImageStorage& storage(terminal::Terminal& t, terminal::ScreenKey key);
  ImageStorage& active(terminal::Terminal& t);

  // One command; the response to send, if any (it may still encode to nothing).
  // Files are read and images inflated and decoded through `unlocked`; the
  // terminal is looked at afresh afterwards.
  std::optional<Response> execute(terminal::Terminal& t, const Command& command, const RunUnlocked& unlocked = {});

  // A configuration change of `image-storage-limit`: both screens, and the
  // limit a full reset returns to.
  Status set_limit(terminal::Terminal& t, uint64_t limit);

  // Releases everything while the terminal's screens are still alive.
  void deinit(terminal::Terminal& t);

 private:
  struct Binding {
    terminal::Screen* screen = nullptr;
    uint64_t replacement_count = 0;
    uint64_t seen_clears = 0;
    uint64_t applied_limit = 0;
    ImageStorage storage;
  };

  Response transmit(terminal::Terminal& t, const Command& command, const RunUnlocked& unlocked);
  Response display(terminal::Terminal& t, const Display& d, uint8_t quiet);
  struct Loaded {
    Image* image = nullptr;
    std::optional<Display> display;
    bool more_chunks = false;
  };
  Result<Loaded> load_and_add_image(terminal::Terminal& t, const Command& command, const RunUnlocked& unlocked);
  Status gather(terminal::Terminal& t, std::span<const uint8_t> bytes, const RunUnlocked& unlocked);
  Result<Loaded> finish(terminal::Terminal& t, std::unique_ptr<LoadingImage> img, const RunUnlocked& unlocked);

  std::array<Binding, 2> bindings_;
  // Storages replaced so far (a reset, a new screen): an image taken out
  // while the lock was let go goes back only where none was replaced.
  uint64_t replaced_ = 0;
};

}  // namespace halvane::kitty
