/*
 * Answers key questions for a surface from the keyboard state, the binding sets and the event
 * alone, with no other part of the surface involved. A lookup asks the pending sequence first,
 * then the key tables, then the root set, while the binding hash and the last-key record tie later
 * events to an earlier press. Queued writes may own heap bytes, so discarding them goes through
 * drop_queue, and take_queue passes the duty to release them to its caller.
 */
#include "surface/surface_keyboard.h"

#include <algorithm>

#include "terminal/wyhash.h"

namespace halvane::surface {

using config::ActionTag;
using config::BindingSet;
using config::BindingValue;
using config::Key;
using config::KeyAction;
using config::KeyInput;

void Keyboard::drop_queue() {
  for (auto& message : sequence_queue) termio::release(message);
  sequence_queue.clear();
}

Keyboard& Keyboard::operator=(Keyboard&& other) noexcept {
  // Without this check a self-move would free the queued messages and then take the emptied queue
  // back.
  if (this == &other) return *this;
  drop_queue();
  sequence_set = other.sequence_set;
  sequence_queue = other.take_queue();
  table_stack = std::move(other.table_stack);
  consumed_trigger = other.consumed_trigger;
  last_key = std::move(other.last_key);
  other.sequence_set = nullptr;
  return *this;
}

std::vector<termio::Message> Keyboard::take_queue() {
  std::vector<termio::Message> out;
  // Swapping leaves one owner for each payload; if the queue kept its messages too, both sides
  // would release the same bytes.
  out.swap(sequence_queue);
  return out;
}

// last_key stays, because it describes a key that is still held and not anything in the old
// configuration.
void Keyboard::reset() {
  sequence_set = nullptr;
  drop_queue();
  table_stack.clear();
  consumed_trigger.reset();
}

uint64_t binding_hash(const KeyInput& event) {
  uint32_t key = uint32_t(event.key);
  // The mask keeps 21 bits, enough for the highest code point 0x10FFFF, so three bytes hold the
  // value without loss.
  uint32_t cp = event.unshifted_codepoint & 0x1FFFFF;
  uint16_t mods = event.mods.binding().bits;
  uint8_t bytes[9] = {
      uint8_t(key), uint8_t(key >> 8), uint8_t(key >> 16), uint8_t(key >> 24),
      uint8_t(cp),  uint8_t(cp >> 8),  uint8_t(cp >> 16),  uint8_t(mods),
      uint8_t(mods >> 8),
  };
  return terminal::wyhash(0, bytes, sizeof bytes);
}

bool is_modifier_key(Key key) {
  switch (key) {
    case Key::alt_left:
    case Key::alt_right:
    case Key::control_left:
    case Key::control_right:
    case Key::meta_left:
    case Key::meta_right:
    case Key::shift_left:
    case Key::shift_right:
      return true;
    default:
      return false;
  }
}

bool is_shape_key(Key key) {
  return is_modifier_key(key) && key != Key::control_left && key != Key::control_right;
}

// Only the key of the old record matters. With a recorded, releasing a while shift is down gives
// an unidentified key with shift; releasing a with no modifiers gives no record.
std::optional<KeyInput> next_last_key(const std::optional<KeyInput>& last, const KeyInput& event) {
  KeyInput record = event;
  record.utf8 = {};
  if (event.action != KeyAction::release) {
    if (event.key == Key::unidentified && event.mods.bits == 0) return std::nullopt;
    return record;
  }
  if (!last) return std::nullopt;
  if (event.key == last->key || event.key == Key::unidentified) {
    if (event.mods.bits == 0) return std::nullopt;
    record.key = Key::unidentified;
    return record;
  }
  return record;
}

bool shift_captured(config::MouseShiftCapture setting, std::optional<bool> program_request) {
  using config::MouseShiftCapture;
  switch (setting) {
    case MouseShiftCapture::always:
      return true;
    case MouseShiftCapture::never:
      return false;
    case MouseShiftCapture::true_:
      return program_request.value_or(true);
    case MouseShiftCapture::false_:
      return program_request.value_or(false);
  }
  return false;
}

std::optional<BindingHit> find_binding(const Keyboard& keyboard, const BindingSet& root, const KeyInput& event) {
  if (keyboard.sequence_set) {
    // A miss ends the lookup here, so a root binding cannot fire in the middle of a sequence.
    if (auto entry = keyboard.sequence_set->get_event(event)) return BindingHit{entry, false};
    return std::nullopt;
  }
  const auto& stack = keyboard.table_stack;
  // The test runs before the decrement, so the body sees size - 1 down to 0 and an empty stack
  // never wraps the unsigned index.
  for (size_t i = stack.size(); i-- > 0;) {
    if (!stack[i].set) continue;
    // With two tables, a hit at index 0 gives 0 + 1 != 2, so a once table below the top is not
    // popped.
    if (auto entry = stack[i].set->get_event(event)) return BindingHit{entry, i + 1 == stack.size() && stack[i].once};
  }
  if (auto entry = root.get_event(event)) return BindingHit{entry, false};
  return std::nullopt;
}

bool sequence_miss_ignored(const Keyboard& keyboard, const BindingSet& root) {
  const config::Trigger catch_all{{config::TriggerKey::Kind::catch_all, 0}, {}};
  const BindingSet::Entry* found = nullptr;
  const auto& stack = keyboard.table_stack;
  for (size_t i = stack.size(); i-- > 0 && !found;)
    if (stack[i].set) found = stack[i].set->get(catch_all);
  if (!found) found = root.get(catch_all);
  return found && holds_action(found->value, ActionTag::ignore);
}

bool holds_action(const BindingValue& value, ActionTag tag) {
  switch (value.kind) {
    case BindingValue::Kind::leader:
      return false;
    case BindingValue::Kind::leaf:
      return value.action.tag == tag;
    case BindingValue::Kind::chain:
      return std::any_of(value.chain.begin(), value.chain.end(), [&](const config::Action& a) { return a.tag == tag; });
  }
  return false;
}

// The pointers lead into the value, so they last only as long as it stays unchanged. A leader
// gives an empty list.
std::vector<const config::Action*> actions_of(const BindingValue& value) {
  std::vector<const config::Action*> out;
  if (value.kind == BindingValue::Kind::leaf) out.push_back(&value.action);
  if (value.kind == BindingValue::Kind::chain)
    for (const auto& a : value.chain) out.push_back(&a);
  return out;
}

namespace {
// A negative delta becomes 0, so neither step function can move the size the wrong way.
float clamp_delta(float delta) { return std::clamp(delta, 0.0f, 255.0f); }
}  // namespace

float increased_font_size(float current, float delta) { return std::min(current + clamp_delta(delta), 255.0f); }
float decreased_font_size(float current, float delta) { return std::max(current - clamp_delta(delta), 1.0f); }
float clamped_font_size(float size) { return std::clamp(size, 1.0f, 255.0f); }

Result<std::optional<termio::Message>> write_request(std::string_view bytes) {
  // No bytes is a success without a message, which callers can tell from a failed allocation of
  // the write.
  if (bytes.empty()) return std::optional<termio::Message>{};
  auto message = termio::write_req(bytes);
  if (!message) return message.error();
  return std::optional<termio::Message>{*message};
}

}  // namespace halvane::surface
