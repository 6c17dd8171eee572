// A surface's keyboard state (the pending key sequence, the active key
// tables, the last consumed press and the last pressed key, which focus loss
// releases) and the decisions key input makes that need nothing else of the
// surface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/binding_set.h"
#include "config/bindings.h"
#include "config/enums.h"
#include "config/keys.h"
#include "termio/message.h"

namespace halvane::surface {

struct KeyTableEntry {
  const config::BindingSet* set = nullptr;  // a named table of the configuration
  std::string name;
  bool once = false;
};

class Keyboard {
 public:
  static constexpr size_t kMaxTables = 8;

  Keyboard() = default;
  ~Keyboard() { drop_queue(); }
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;
  // Moving hands the queued writes over; this side's own are freed first.
  Keyboard& operator=(Keyboard&& other) noexcept;

  // The nested set of the leader last pressed; set exactly while a sequence is pending.
  const config::BindingSet* sequence_set = nullptr;
  // Encodings of the keys typed so far in the pending sequence, in order;
  // write_alloc messages own their bytes.
  std::vector<termio::Message> sequence_queue;
  // The active key tables; the last one is the top.
  std::vector<KeyTableEntry> table_stack;
  // The binding hash of the last press a binding consumed.
  std::optional<uint64_t> consumed_trigger;

  // The last key press still held, with its own copy of the text.
  struct LastKey {
    config::KeyInput event;
    std::string utf8;
  };
  std::optional<LastKey> last_key;

  // Frees owned payloads and empties the queue (its storage is kept).
  void drop_queue();
  // Takes the queued writes out, in typing order, leaving the queue empty.
  std::vector<termio::Message> take_queue();
  // Forgets everything that points into a configuration, for a new one.
  void reset();
};

// Wyhash (seed 0) over the key (4 bytes), the unshifted codepoint (3 bytes)
// and the binding modifiers (2 bytes), little-endian: a press, its repeats
// and its release hash alike.
uint64_t binding_hash(const config::KeyInput& event);

// Shift, control, alt and super keys of either side; caps lock is not one.
bool is_modifier_key(config::Key key);
// The modifier keys that change the mouse shape: all but the control keys.
bool is_shape_key(config::Key key);

// The record kept of the last key for focus loss, given the event; text is
// always empty.
std::optional<config::KeyInput> next_last_key(const std::optional<config::KeyInput>& last,
                                              const config::KeyInput& event);

// Whether shift held while a program tracks the mouse goes to the program:
// `always` and `never` decide alone; otherwise the program's own request
// decides when it made one, else the setting.
bool shift_captured(config::MouseShiftCapture setting, std::optional<bool> program_request);

// Where a binding lookup found its entry.
struct BindingHit {
  const config::BindingSet::Entry* entry = nullptr;
  // The hit came from the top key table and that table is a once table.
  bool pops_once_table = false;
};

// The lookup of a press or repeat: the pending sequence alone while one is
// pending, else the key tables from the top down, then the root set.
std::optional<BindingHit> find_binding(const Keyboard& keyboard, const config::BindingSet& root,
                                       const config::KeyInput& event);

// A key missed the pending sequence: whether the first catch-all without
// modifiers (key tables top down, then the root set) says to ignore it.
bool sequence_miss_ignored(const Keyboard& keyboard, const config::BindingSet& root);

// Whether the value is, or is a chain holding, the `ignore` action.
bool holds_action(const config::BindingValue& value, config::ActionTag tag);
// The actions of a leaf or chain, in order.
std::vector<const config::Action*> actions_of(const config::BindingValue& value);

// Font sizes the size actions give, in points.
float increased_font_size(float current, float delta);
float decreased_font_size(float current, float delta);
float clamped_font_size(float size);

// The write of an encoding: none for no bytes, inline up to 38, else owned.
Result<std::optional<termio::Message>> write_request(std::string_view bytes);

}  // namespace halvane::surface
