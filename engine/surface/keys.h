// A surface's key input: what one key event of the host does. Bindings come
// first (the pending key sequence, else the active key tables and the
// configured set); otherwise the key is encoded and its bytes go to the I/O
// thread. An unbound key takes the terminal mutex once for everything it
// reads and changes there.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "config/keys.h"
#include "platform/error.h"
#include "surface/surface_keyboard.h"
#include "surface/surface_part.h"
#include "termio/message.h"

namespace halvane::terminal {
class Terminal;
}

namespace halvane::surface {

enum class KeyResult : uint8_t { ignored = 0, consumed = 1, closed = 2 };
enum class SequenceEnd : uint8_t { flush, drop };
enum class SequenceMemory : uint8_t { retain, free };

class Keys : SurfacePart {
 public:
  explicit Keys(Surface& surface) : SurfacePart(surface) {}

  // One key event of the host: bindings first, else encoded and written.
  Result<KeyResult> key_callback(const config::KeyInput& event);
  // The bytes of one key for the child, or none when it encodes to nothing.
  // Takes the terminal mutex for the encoder's settings.
  Result<std::optional<termio::Message>> encode_key(const config::KeyInput& event);
  // Ends a pending key sequence, writing or dropping the keys it queued.
  void end_key_sequence(SequenceEnd mode, SequenceMemory memory);
  // Whether any key table was active.
  bool deactivate_all_key_tables();
  // New modifiers from the keyboard or the pointer; takes the terminal mutex.
  void mods_changed(config::Mods mods);
  // Focus went away: the last key and the modifiers it held are released.
  void release_keys_on_focus_loss();

  // The pending sequence, the key tables and the last key.
  Keyboard keyboard;

 private:
  // The part of a key event past the bindings, under the one hold of `lock`.
  Result<KeyResult> type(const config::KeyInput& event, std::unique_lock<std::mutex>& lock);
  // The new modifiers for the renderer; the caller holds the terminal mutex.
  // Whether they differed from the stored ones.
  bool store_mods(config::Mods mods, terminal::Terminal& t);
  // Encodes with the terminal's settings; the caller holds the terminal mutex.
  Result<std::optional<termio::Message>> encode(const config::KeyInput& event, const terminal::Terminal& t);
};

}  // namespace halvane::surface
