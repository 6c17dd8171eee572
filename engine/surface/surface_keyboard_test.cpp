/*
 * Checks the keyboard decisions one at a time with hand-built events and small binding sets,
 * without a surface. Two helpers feed the tests: one fills in an event, the other parses binding
 * lines into a set. The lookup and catch-all tests change one Keyboard step by step, so their
 * expectations depend on the order of the statements. The queue test also carries the ownership
 * rule: whoever takes the messages out has to release them.
 */
#include "surface/surface_keyboard.h"

#include <gtest/gtest.h>

#include <string>

namespace halvane::surface {
namespace {

using config::Key;
using config::KeyAction;
using config::KeyInput;
using config::Mods;

// The modifiers are raw bits, so a test can mix in lock and side bits that a binding does not look
// at.
KeyInput key(Key k, uint16_t mods = 0, KeyAction action = KeyAction::press, std::string_view text = {},
             uint32_t unshifted = 0) {
  KeyInput e;
  e.key = k;
  e.mods = Mods{mods};
  e.action = action;
  e.utf8 = text;
  e.unshifted_codepoint = unshifted;
  return e;
}

// A rejected line is reported with its text and the rest are still parsed. Order matters, since a
// chain line adds to the binding put before it.
config::BindingSet set_of(std::initializer_list<const char*> lines) {
  config::BindingSet set;
  for (const char* line : lines) EXPECT_EQ(set.parse_and_put(line), config::Err::None) << line;
  return set;
}

TEST(KeyboardState, BindingHashIgnoresActionTextAndLockBits) {
  const uint64_t press = binding_hash(key(Key::key_c, Mods::ctrl, KeyAction::press, "c", 'c'));
  // Differs from the press in action, text, caps lock and the side of ctrl, and must still hash
  // alike, or a release could not be matched to its press.
  EXPECT_EQ(binding_hash(key(Key::key_c, Mods::ctrl | Mods::caps_lock | Mods::ctrl_right, KeyAction::release, {}, 'c')),
            press);
  // Each of these three changes one hashed input: the modifiers, then the codepoint, then the key.
  EXPECT_NE(binding_hash(key(Key::key_c, Mods::ctrl | Mods::shift, KeyAction::release, {}, 'c')), press);
  EXPECT_NE(binding_hash(key(Key::key_c, Mods::ctrl, KeyAction::release, {}, 0)), press);
  EXPECT_NE(binding_hash(key(Key::key_v, Mods::ctrl, KeyAction::release, {}, 'c')), press);
}

TEST(KeyboardState, ModifierAndShapeKeys) {
  for (Key k : {Key::alt_left, Key::alt_right, Key::control_left, Key::control_right, Key::meta_left, Key::meta_right,
                Key::shift_left, Key::shift_right})
    EXPECT_TRUE(is_modifier_key(k)) << config::key_name(k);
  EXPECT_FALSE(is_modifier_key(Key::caps_lock));
  EXPECT_FALSE(is_modifier_key(Key::key_a));
  EXPECT_TRUE(is_shape_key(Key::alt_left));
  EXPECT_TRUE(is_shape_key(Key::shift_right));
  EXPECT_FALSE(is_shape_key(Key::control_left));
}

TEST(KeyboardState, LastKeyRecord) {
  struct Row {
    const char* name;
    std::optional<Key> last;
    KeyInput event;
    std::optional<Key> want;  // the recorded key, none for no record
  };
  const Row rows[] = {
      {"press is recorded", std::nullopt, key(Key::key_a, 0, KeyAction::press, "a"), Key::key_a},
      {"repeat is recorded", Key::key_b, key(Key::key_a, 0, KeyAction::repeat, "a"), Key::key_a},
      {"unidentified press without mods", Key::key_a, key(Key::unidentified), std::nullopt},
      {"unidentified press with mods", std::nullopt, key(Key::unidentified, Mods::shift), Key::unidentified},
      {"release without a record", std::nullopt, key(Key::key_a, Mods::shift, KeyAction::release), std::nullopt},
      {"release of the recorded key", Key::key_a, key(Key::key_a, 0, KeyAction::release), std::nullopt},
      {"release of the recorded key, mods held", Key::key_a, key(Key::key_a, Mods::shift, KeyAction::release),
       Key::unidentified},
      {"release of unidentified, mods held", Key::key_a, key(Key::unidentified, Mods::alt, KeyAction::release),
       Key::unidentified},
      {"release of another key", Key::key_a, key(Key::key_b, 0, KeyAction::release), Key::key_b},
  };
  for (const Row& row : rows) {
    std::optional<KeyInput> last;
    // The old record needs only a key, because next_last_key reads nothing else from it.
    if (row.last) last = key(*row.last);
    auto got = next_last_key(last, row.event);
    // Stops at the first mismatch, since the checks below read both optionals and one of them
    // would be empty.
    ASSERT_EQ(got.has_value(), row.want.has_value()) << row.name;
    if (!got) continue;
    EXPECT_EQ(got->key, *row.want) << row.name;
    EXPECT_TRUE(got->utf8.empty()) << row.name;
    // The modifiers come from the new event and not from the old record, even when the key is
    // replaced by unidentified.
    EXPECT_EQ(got->mods, row.event.mods) << row.name;
  }
}

TEST(KeyboardState, ShiftCapture) {
  using config::MouseShiftCapture;
  // The first four cases set the request against the setting: always and never win over it, while
  // true_ and false_ give way. The last two have no request, so the setting decides.
  EXPECT_TRUE(shift_captured(MouseShiftCapture::always, false));
  EXPECT_FALSE(shift_captured(MouseShiftCapture::never, true));
  EXPECT_TRUE(shift_captured(MouseShiftCapture::false_, true));
  EXPECT_FALSE(shift_captured(MouseShiftCapture::true_, false));
  EXPECT_TRUE(shift_captured(MouseShiftCapture::true_, std::nullopt));
  EXPECT_FALSE(shift_captured(MouseShiftCapture::false_, std::nullopt));
}

TEST(KeyboardState, LookupOrder) {
  // ctrl+t is bound in the root and in both tables, so the text that comes back shows which set
  // answered.
  auto root = set_of({"ctrl+a>x=text:root-seq", "ctrl+b=text:root", "ctrl+t=text:root-t"});
  auto lower = set_of({"ctrl+t=text:lower", "ctrl+l=text:lower-l"});
  auto top = set_of({"ctrl+t=text:top"});
  Keyboard kb;
  // Captures the keyboard by reference, so each call sees the tables and the sequence as they are
  // at that moment.
  auto text_of = [&](const KeyInput& e) -> std::string {
    auto hit = find_binding(kb, root, e);
    if (!hit) return "miss";
    if (hit->entry->value.kind == config::BindingValue::Kind::leader) return "leader";
    return hit->entry->value.action.str + (hit->pops_once_table ? " once" : "");
  };
  EXPECT_EQ(text_of(key(Key::key_b, Mods::ctrl, KeyAction::press, {}, 'b')), "root");
  EXPECT_EQ(text_of(key(Key::key_a, Mods::ctrl, KeyAction::press, {}, 'a')), "leader");

  // The entries point at the local sets, which are declared before the keyboard and so outlive it.
  kb.table_stack.push_back({&lower, "lower", true});
  kb.table_stack.push_back({&top, "top", false});
  EXPECT_EQ(text_of(key(Key::key_t, Mods::ctrl, KeyAction::press, {}, 't')), "top");
  // A once table that is not on top does not pop.
  EXPECT_EQ(text_of(key(Key::key_l, Mods::ctrl, KeyAction::press, {}, 'l')), "lower-l");
  // Neither table binds ctrl+b, so the search passes both and ends in the root.
  EXPECT_EQ(text_of(key(Key::key_b, Mods::ctrl, KeyAction::press, {}, 'b')), "root");
  kb.table_stack.back().once = true;
  EXPECT_EQ(text_of(key(Key::key_t, Mods::ctrl, KeyAction::press, {}, 't')), "top once");

  // A pending sequence is the only set asked.
  kb.sequence_set = root.get_event(key(Key::key_a, Mods::ctrl, KeyAction::press, {}, 'a'))->value.leader.get();
  EXPECT_EQ(text_of(key(Key::key_x, 0, KeyAction::press, "x")), "root-seq");
  // Bound in three sets, yet it misses, because the pending sequence binds only x.
  EXPECT_EQ(text_of(key(Key::key_t, Mods::ctrl, KeyAction::press, {}, 't')), "miss");
}

TEST(KeyboardState, SequenceMissCatchAll) {
  Keyboard kb;
  auto plain = set_of({"ctrl+a>x=text:x"});
  // No set has a catch-all here, and finding none counts as not ignored.
  EXPECT_FALSE(sequence_miss_ignored(kb, plain));
  auto ignoring = set_of({"catch_all=ignore"});
  EXPECT_TRUE(sequence_miss_ignored(kb, ignoring));
  // Only the catch-all without modifiers counts.
  auto with_mods = set_of({"ctrl+catch_all=ignore"});
  EXPECT_FALSE(sequence_miss_ignored(kb, with_mods));
  // The first one found decides: a table's catch-all that writes hides the root's ignore.
  auto table = set_of({"catch_all=text:t"});
  kb.table_stack.push_back({&table, "t", false});
  EXPECT_FALSE(sequence_miss_ignored(kb, ignoring));
  auto chain = set_of({"catch_all=text:t", "chain=ignore"});
  // This table goes above the one whose catch-all writes, so it is found first. Its ignore is the
  // second action of the chain, which shows that the whole chain is searched and not just its
  // head.
  kb.table_stack.push_back({&chain, "c", false});
  EXPECT_TRUE(sequence_miss_ignored(kb, plain));
}

TEST(KeyboardState, QueueOwnsLongWrites) {
  Keyboard kb;
  auto small = write_request("ab");
  // 60 bytes is over the inline limit of 38, so this write has to own a heap copy.
  auto big = write_request(std::string(60, 'x'));
  auto none = write_request("");
  ASSERT_TRUE(small && big && none);
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ((*small)->tag, termio::Message::Tag::write_small);
  EXPECT_EQ((*big)->tag, termio::Message::Tag::write_alloc);
  EXPECT_EQ((*big)->write.slice().size(), 60u);
  // The pushes hand the payloads to the queue, so the locals are not released again later.
  kb.sequence_queue.push_back(**small);
  kb.sequence_queue.push_back(**big);
  auto taken = kb.take_queue();
  EXPECT_TRUE(kb.sequence_queue.empty());
  ASSERT_EQ(taken.size(), 2u);
  // take_queue gave these messages to the test, and the keyboard's destructor will no longer free
  // them.
  for (auto& m : taken) termio::release(m);
  // Dropping frees the heap copy (the sanitizer build reports a leak otherwise).
  kb.sequence_queue.push_back(*write_request(std::string(40, 'y')).value());
  kb.drop_queue();
  EXPECT_TRUE(kb.sequence_queue.empty());
}

TEST(KeyboardState, FontSizeSteps) {
  EXPECT_EQ(increased_font_size(255, 1), 255);
  EXPECT_EQ(increased_font_size(12, 300), 255);
  // The delta of -5 is raised to 0, so the size stays at 12 and does not drop to 7.
  EXPECT_EQ(increased_font_size(12, -5), 12);
  // 1 - 1 would give 0, and the lower bound brings it back to 1.
  EXPECT_EQ(decreased_font_size(1, 1), 1);
  EXPECT_EQ(decreased_font_size(12, 2), 10);
  EXPECT_EQ(clamped_font_size(0), 1);
  EXPECT_EQ(clamped_font_size(400), 255);
}

}  // namespace
}  // namespace halvane::surface
