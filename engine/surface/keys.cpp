// What a surface does with one key event: bindings first (the pending key
// sequence, else the active key tables and the configured set), else the key
// is encoded and its bytes go to the I/O thread.
#include "surface/keys.h"

#include <mutex>

#include "config/key_encode.h"
#include "config/linux_conventions.h"
#include "platform/log.h"
#include "renderer/thread.h"
#include "surface/action.h"
#include "surface/embedded_app.h"
#include "surface/embedded_surface.h"
#include "surface/surface.h"
#include "terminal/terminal.h"
#include "termio/termio.h"

namespace halvane::surface {

using config::Key;
using config::KeyAction;
using config::KeyInput;
using config::Mods;

namespace {

namespace act = apprt::action;

bool shift_held(Mods mods) { return mods.bits & Mods::shift; }

// An empty result means the program never said what it wants done with shift; shift_captured()
// then has only the configuration to go by.
std::optional<bool> program_shift_request(const terminal::Terminal& t) {
  switch (t.mouse_shift_capture()) {
    case terminal::Terminal::MouseShiftCapture::unset: return std::nullopt;
    case terminal::Terminal::MouseShiftCapture::false_: return false;
    case terminal::Terminal::MouseShiftCapture::true_: return true;
  }
  return std::nullopt;
}

void send_sequence_ended(Surface& s) { s.rt_app->perform_action(&s, act::key_sequence(std::nullopt)); }

// A leaf or chain matched: run its actions and say what becomes of the key.
Result<std::optional<KeyResult>> handle_actions(Surface& s, const config::BindingValue& value, const KeyInput& event) {
  auto& kb = s.keys.keyboard;
  // The sequence is over as soon as a leaf matches, so its state is cleared before the actions
  // run. The queued keys stay until the paths below either flush or drop them.
  kb.consumed_trigger.reset();
  kb.sequence_set = nullptr;
  const auto& flags = value.flags;
  const bool consumed = flags.global || flags.all || flags.consumed;
  const auto actions = actions_of(value);

  bool performed = false;
  // Only actions the host cannot perform: the key is the program's.
  bool host_declines = !(flags.all || flags.global) && !actions.empty();
  // These bindings act on the whole application: the actions are copied into a list for the core
  // application and count as performed, without a look at single results.
  if (flags.all || flags.global) {
    std::vector<config::Action> list;
    for (const auto* a : actions) list.push_back(*a);
    s.app->perform_all_chained_action(*s.rt_app, list);
    performed = true;
  } else {
    for (const auto* a : actions) {
      if (!s.host_performs(*a)) continue;
      host_declines = false;
      auto done = s.perform_binding_action(*a);
      // A failed action is logged and the chain goes on; it does not count as performed.
      if (!done) {
        log::info("surface", "key binding action failed action=%s err=error.%s",
                  std::string(config::action_name(a->tag)).c_str(), error_name(done.error()));
        continue;
      }
      performed = performed || *done;
      // A performable chain lists alternatives: the first that can be
      // performed is the one (Shift+PageUp adjusts a live selection, else
      // scrolls).
      if (performed && flags.performable) break;
    }
  }

  if (performed) {
    // Returned before the steps below, so that nothing more is done with a surface that was just
    // told to close.
    for (auto tag : {config::ActionTag::close_surface, config::ActionTag::close_tab, config::ActionTag::close_window})
      if (holds_action(value, tag)) return std::optional<KeyResult>{KeyResult::closed};
    if (holds_action(value, config::ActionTag::ignore)) {
      send_sequence_ended(s);
      kb.drop_queue();
      return std::optional<KeyResult>{KeyResult::ignored};
    }
  } else if (flags.performable || host_declines) {
    // The binding did not apply, so the key belongs to the program. Keys held back by the sequence
    // are flushed first, and the empty result then lets key_callback() encode this one, which
    // keeps them in typing order.
    s.keys.end_key_sequence(SequenceEnd::flush, SequenceMemory::retain);
    return std::optional<KeyResult>{};
  }

  // Reached also when the actions ran but reported nothing done, unless the binding is
  // performable. The trigger is remembered so that key_callback() swallows the matching release;
  // otherwise the program could see a release without its press.
  if (consumed) {
    send_sequence_ended(s);
    kb.drop_queue();
    kb.consumed_trigger = binding_hash(event);
    return std::optional<KeyResult>{KeyResult::consumed};
  }
  // An unconsumed binding has run its actions, and the key still goes on to the program.
  s.keys.end_key_sequence(SequenceEnd::flush, SequenceMemory::retain);
  return std::optional<KeyResult>{};
}

Result<std::optional<KeyResult>> handle_hit(Surface& s, const config::BindingSet::Entry& entry, const KeyInput& event) {
  if (entry.value.kind != config::BindingValue::Kind::leader) return handle_actions(s, entry.value, event);
  // Borrowed from the entry, so the binding set must outlive the pending sequence.
  s.keys.keyboard.sequence_set = entry.value.leader.get();
  // The key is encoded now, under the modes in force when it was typed, and kept in case the
  // sequence leads nowhere. encode_key() takes the terminal mutex, so bindings must be looked up
  // without holding it.
  auto request = s.keys.encode_key(event);
  if (!request) return request.error();
  if (*request) s.keys.keyboard.sequence_queue.push_back(**request);
  s.rt_app->perform_action(&s, act::key_sequence(entry.trigger));
  return std::optional<KeyResult>{KeyResult::consumed};
}

Result<std::optional<KeyResult>> lookup_binding(Surface& s, const KeyInput& event) {
  auto& kb = s.keys.keyboard;
  const auto& root = s.config.keybind.set;
  if (kb.sequence_set) {
    if (auto hit = find_binding(kb, root, event)) return handle_hit(s, *hit->entry, event);
    // A modifier press does not break a sequence: in ctrl+a followed by ctrl+b, pressing ctrl
    // again comes between the two. It is still encoded for the program.
    if (is_modifier_key(event.key)) return std::optional<KeyResult>{};
    if (sequence_miss_ignored(kb, root)) {
      send_sequence_ended(s);
      kb.sequence_set = nullptr;
      kb.drop_queue();
      return std::optional<KeyResult>{KeyResult::ignored};
    }
    // No binding continues the sequence: the keys held back go to the child, then the empty result
    // sends this key after them.
    s.keys.end_key_sequence(SequenceEnd::flush, SequenceMemory::retain);
    return std::optional<KeyResult>{};
  }
  auto hit = find_binding(kb, root, event);
  if (!hit) return std::optional<KeyResult>{};
  // The table is popped before the hit's actions run, so an action that activates another table
  // does not have it popped straight away.
  if (hit->pops_once_table) {
    config::Action pop;
    pop.tag = config::ActionTag::deactivate_key_table;
    if (auto popped = s.perform_binding_action(pop); !popped) return popped.error();
  }
  return handle_hit(s, *hit->entry, event);
}

}  // namespace

Result<KeyResult> Keys::key_callback(const KeyInput& input) {
  KeyInput event = input;
  // Remapped first, so that the release check, the binding lookup and the encoder work with the
  // same modifiers.
  if (!s_.config.key_remap.entries.empty()) event.mods = s_.config.key_remap.apply(event.mods);

  // Releases never look for a binding; they are only checked against the press a binding consumed.
  // For presses and repeats, an empty outcome means no binding kept the key, and it goes on to be
  // encoded.
  if (event.action == KeyAction::release) {
    if (keyboard.consumed_trigger && *keyboard.consumed_trigger == binding_hash(event)) return KeyResult::consumed;
  } else {
    auto outcome = lookup_binding(s_, event);
    if (!outcome) return outcome.error();
    if (*outcome) return **outcome;
  }

  // One hold of the terminal mutex for all the key reads and changes there.
  // It is let go before the write goes to the I/O thread, so that a full
  // mailbox blocks this thread and never the renderer.
  std::unique_lock lock(*s_.mutex);
  return type(event, lock);
}

Result<KeyResult> Keys::type(const KeyInput& event, std::unique_lock<std::mutex>& lock) {
  // The caller passes the terminal mutex held. It is released below before the write is queued; on
  // the earlier returns it is left to the caller's lock object.
  Surface& s = s_;
  terminal::Terminal& t = s.io->terminal;
  // While the program has locked the keyboard, the key is swallowed before any state changes.
  // Bindings have already had their turn in key_callback().
  if (s.config.vt_kam_allowed && t.modes.get(terminal::modes::mode::keyboard_action)) return KeyResult::consumed;

  if (s.config.mouse_hide_while_typing && event.action == KeyAction::press && !s.mouse.hidden &&
      !event.utf8.empty()) {
    s.mouse.hidden = true;
    s.rt_app->perform_action(&s, act::mouse_visibility(HALVANE_MOUSE_HIDDEN));
  }

  const bool tracking = t.mouse_event() != terminal::Terminal::MouseEvent::none;
  if (store_mods(event.mods, t)) {
    if (Status woken = s.wake_renderer(); !woken)
      log::warn("surface", "failed to notify renderer of mods change err=error.%s", error_name(woken.error()));
    bool refresh = false;
    // Without mouse tracking the links under the pointer are looked up again. With tracking and no
    // shift the pointer is the program's, so its shape is restored and the link display cleared.
    // With shift, links count only if the program does not capture shift.
    if (!tracking) {
      refresh = true;
    } else if (!shift_held(event.mods)) {
      s.rt_app->perform_action(&s, act::mouse_shape(uint32_t(t.mouse_shape)));
      s.rt_app->perform_action(&s, act::mouse_over_link({}));
      if (Status woken = s.wake_renderer(); !woken) return woken.error();
    } else {
      refresh = !shift_captured(s.config.mouse_shift_capture, program_shift_request(t));
    }
    if (refresh) {
      const auto pos = renderer::size::Coordinate::surface(s.rt_surface->cursor_x, s.rt_surface->cursor_y);
      const auto cell = pos.convert(renderer::size::Coordinate::Space::grid, s.size);
      if (Status refreshed = s.link_control.refresh(pos, cell, s.mouse.over_link); !refreshed)
        log::warn("surface", "failed to refresh links err=error.%s", error_name(refreshed.error()));
    }
  }

  if (is_shape_key(event.key) && !s.mouse.over_link && !s.mouse.hidden) {
    uint32_t shape = HALVANE_MOUSE_SHAPE_TEXT;
    // Tracking comes before alt: with both and no shift the shape is the default one, and the
    // crosshair appears only when tracking is off or shift is held.
    if (tracking && !shift_held(s.mouse.mods)) shape = HALVANE_MOUSE_SHAPE_DEFAULT;
    else if (s.mouse.mods.bits & Mods::alt) shape = HALVANE_MOUSE_SHAPE_CROSSHAIR;
    s.rt_app->perform_action(&s, act::mouse_shape(shape));
  }

  std::optional<KeyInput> last;
  // Kept for release_keys_on_focus_loss(). It is updated before encoding, so a key that yields no
  // bytes is recorded too.
  if (keyboard.last_key) last = keyboard.last_key->event;
  if (auto next = next_last_key(last, event)) keyboard.last_key = Keyboard::LastKey{*next, {}};
  else keyboard.last_key.reset();

  auto request = encode(event, t);
  if (!request) return request.error();
  // A key without bytes ends here and neither clears the selection nor scrolls.
  if (!*request) return KeyResult::ignored;
  termio::Message write = **request;

  // Typing clears the selection and scrolls down before its write is
  // queued: the write needs no lock, and the child sees the bytes no sooner.
  const bool typed = !s.child_exited && !is_modifier_key(event.key);
  Status cleared;
  // Escape clears the selection even when clearing on typing is turned off. A failure is held in
  // cleared and returned only after the write is queued, so the child still gets the key.
  if (typed && (s.config.selection_clear_on_typing || event.key == Key::escape))
    cleared = s.selection_control.set(std::nullopt);
  if (typed && cleared && s.config.scroll_to_bottom.has(config::ScrollToBottom::keystroke))
    t.screen().page_list.scroll(terminal::PageList::Scroll::to_active());
  lock.unlock();

  if (s.child_exited) {
    // Nothing will queue this message, so it must be released here. Once the child has exited, a
    // key that yields bytes closes the surface.
    termio::release(write);
    s.close();
    return KeyResult::closed;
  }
  // Read-only surfaces encode but write nothing: queue_io drops the write.
  s.queue_io(write, false);

  if (!typed) return KeyResult::consumed;
  if (!cleared) return cleared.error();
  if (Status woken = s.wake_renderer(); !woken) return woken.error();
  return KeyResult::consumed;
}

Result<std::optional<termio::Message>> Keys::encode_key(const KeyInput& event) {
  // For callers that do not hold the mutex. type() already holds it and calls encode() directly,
  // since a std::mutex cannot be locked twice by one thread.
  std::lock_guard lock(*s_.mutex);
  return encode(event, s_.io->terminal);
}

Result<std::optional<termio::Message>> Keys::encode(const KeyInput& event, const terminal::Terminal& t) {
  // The caller holds the terminal mutex, as the modes and the keyboard flags of the current screen
  // are read here.
  config::EncoderSettings settings;
  namespace mode = terminal::modes::mode;
  settings.cursor_key_application = t.modes.get(mode::cursor_keys);
  settings.keypad_key_application = t.modes.get(mode::keypad_keys);
  settings.backarrow_sends_backspace = t.modes.get(mode::backarrow_sends_bs);
  settings.ignore_keypad_with_numlock = t.modes.get(mode::ignore_keypad_with_numlock);
  settings.alt_esc_prefix = t.modes.get(mode::alt_esc_prefix);
  settings.modify_other_keys_state_2 = t.flags & terminal::Terminal::kModifyOtherKeys2;
  const auto& screen = t.screen();
  // Only the low five bits are kept: 0x25 becomes 0x05.
  settings.kitty_flags = screen.keyboard_flag_stack[screen.keyboard_flag_index] & 0x1F;
  settings.option_as_alt = s_.config.option_as_alt.value_or(
      config::linux_conventions::kAltIsMetaByDefault ? config::OptionAsAlt::true_ : config::OptionAsAlt::false_);
  std::string bytes;
  // A reservation, not a limit: 10 bytes of text reserve 76, while 40 bytes reserve 80.
  bytes.reserve(std::max<size_t>(event.utf8.size() * 2, 76));
  config::encode_key(bytes, event, settings);
  return write_request(bytes);
}

void Keys::end_key_sequence(SequenceEnd mode, SequenceMemory memory) {
  // The host is told and the set cleared even when no key is queued. A flush queues the held keys
  // in the order they were typed.
  send_sequence_ended(s_);
  keyboard.sequence_set = nullptr;
  if (keyboard.sequence_queue.empty()) return;
  if (mode == SequenceEnd::drop) {
    keyboard.drop_queue();
  } else {
    // queue_io drops (and releases) writes while the surface is read-only.
    for (auto& write : keyboard.take_queue()) s_.queue_io(write, false);
  }
  if (memory == SequenceMemory::free) keyboard.sequence_queue.shrink_to_fit();
}

bool Keys::deactivate_all_key_tables() {
  if (keyboard.table_stack.empty()) return false;
  // Swapping with an empty vector also gives the memory back, which clear() would not. With no
  // active table the host hears nothing and the result is false.
  std::vector<KeyTableEntry>().swap(keyboard.table_stack);
  s_.rt_app->perform_action(&s_, act::key_table(HALVANE_KEY_TABLE_DEACTIVATE_ALL));
  return true;
}

void Keys::mods_changed(Mods mods) {
  {
    // The lock covers only the stored state; the renderer is woken after its release, and only if
    // the modifiers changed.
    std::lock_guard lock(*s_.mutex);
    if (!store_mods(mods, s_.io->terminal)) return;
  }
  if (Status woken = s_.wake_renderer(); !woken)
    log::warn("surface", "failed to notify renderer of mods change err=error.%s", error_name(woken.error()));
}

bool Keys::store_mods(Mods mods, terminal::Terminal& t) {
  auto& mouse = s_.mouse;
  // The caller holds the terminal mutex and wakes the renderer when the result is true. Unchanged
  // modifiers return early and leave the link lookup and the dirty flag alone.
  if (mods.bits == mouse.mods.bits) return false;
  mouse.mods = mods.binding();
  // Whether the cell under the pointer is a link depends on the modifiers:
  // the next look there, even without leaving the cell, looks again.
  mouse.last_link_cell.reset();
  // The renderer's copy can differ from the stored one. With tracking on and shift not captured by
  // the program, shift only takes the mouse back from it, so ctrl+shift is shown to the renderer
  // as ctrl.
  Mods shown = mouse.mods;
  const bool tracking = t.mouse_event() != terminal::Terminal::MouseEvent::none;
  if (tracking && shift_held(mouse.mods) && !shift_captured(s_.config.mouse_shift_capture, program_shift_request(t)))
    shown.bits &= uint16_t(~Mods::shift);
  s_.renderer_state.mouse.mods = shown;
  t.flags |= terminal::Terminal::kDirtyClear;
  return true;
}

void Keys::release_keys_on_focus_loss() {
  if (!keyboard.last_key) return;
  // Copied out and reset first, because key_callback() updates last_key itself during the releases
  // below. That call also takes the terminal mutex, so it must not be held here.
  KeyInput event = keyboard.last_key->event;
  keyboard.last_key.reset();
  event.utf8 = {};
  event.action = KeyAction::release;
  const Key first = event.key;
  // Captures event by reference, so each release carries the modifiers still left at that point. A
  // failure is logged and the remaining keys are still released.
  auto release = [&](Key key) {
    KeyInput e = event;
    e.key = key;
    if (auto done = key_callback(e); !done)
      log::warn("surface", "error releasing key on focus loss err=error.%s", error_name(done.error()));
  };
  if (first != Key::unidentified) release(first);
  struct Modifier {
    uint16_t bit;
    Key right, left;
  };
  static constexpr Modifier kModifiers[] = {
      {Mods::shift, Key::shift_right, Key::shift_left},
      {Mods::ctrl, Key::control_right, Key::control_left},
      {Mods::alt, Key::alt_right, Key::alt_left},
      {Mods::super, Key::meta_right, Key::meta_left},
  };
  // The bits do not say which side was held, so both keys are released. For ctrl+shift+a, the
  // letter goes first with both modifiers, then the two shift keys with ctrl alone, then the two
  // control keys with none.
  for (const Modifier& m : kModifiers) {
    if (!(event.mods.bits & m.bit)) continue;
    event.mods.bits &= uint16_t(~m.bit);
    for (Key key : {m.right, m.left})
      if (key != first) release(key);
  }
}

}  // namespace halvane::surface
