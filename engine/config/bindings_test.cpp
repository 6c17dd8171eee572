// Triggers, binding sets, key tables, the default bindings and remapping.
#include <cmath>
#include <gtest/gtest.h>

#include "config/config.h"

namespace halvane::config {
namespace {

// Reads one trigger step for use in other checks. A failed parse is a non-fatal failure that
// prints the text; the trigger is still returned, so the test goes on and may report more.
Trigger trig(std::string_view text) {
  Trigger t;
  EXPECT_EQ(parse_trigger_step(text, t), Err::None) << text;
  return t;
}

// Builds a trigger without the parser, so that parse results are compared with something the
// grammar code did not produce. uni_t does the same for code points.
Trigger phys_t(Key key, uint16_t mods = 0) { return Trigger{{TriggerKey::Kind::physical, uint32_t(key)}, Mods{mods}}; }
Trigger uni_t(uint32_t cp, uint16_t mods = 0) { return Trigger{{TriggerKey::Kind::unicode, cp}, Mods{mods}}; }

TEST(Triggers, StepGrammar) {
  struct Case {
    const char* text;
    std::optional<Trigger> expected;  // nullopt: InvalidFormat
  };
  // The key may stand before or after its modifiers. A step with modifiers alone gets the
  // unidentified key, so ctrl and ctrl+ read alike, while ctrl++ names the plus key and a bare ++
  // is refused. A modifier may not repeat, even under an alias: ctrl+control+a fails just as
  // shift+shift+a does. Ctrl+a fails too, because modifier words are not folded the way key names
  // such as ENTER are.
  const Case cases[] = {
      {"a", uni_t('a')},
      {"A", uni_t('a')},  // equal after folding
      {"KeyA", phys_t(Key::key_a)},
      {"key_a", phys_t(Key::key_a)},
      {"enter", phys_t(Key::enter)},
      {"Enter", phys_t(Key::enter)},
      {"ENTER", phys_t(Key::enter)},
      {"ArrowUp", phys_t(Key::arrow_up)},
      {"NumpadAdd", phys_t(Key::numpad_add)},
      {"LaunchApp2", phys_t(Key::launch_app_2)},
      {"Digit1", phys_t(Key::digit_1)},
      {"caps_lock+a", uni_t('a', Mods::caps_lock)},
      {"CapsLock", phys_t(Key::caps_lock)},
      {"ctrl+shift+a", uni_t('a', Mods::ctrl | Mods::shift)},
      {"a+ctrl", uni_t('a', Mods::ctrl)},
      {"cmd+opt+x", uni_t('x', Mods::super | Mods::alt)},
      {"ctrl++", uni_t('+', Mods::ctrl)},
      {"+", uni_t('+')},
      {"ctrl+", phys_t(Key::unidentified, Mods::ctrl)},
      {"ctrl", phys_t(Key::unidentified, Mods::ctrl)},
      {"a+", uni_t('a')},
      {"one", uni_t('1')},
      {"physical:one", phys_t(Key::digit_1)},
      {"physical:apostrophe", phys_t(Key::quote)},
      {"grave_accent", phys_t(Key::backquote)},
      {"kp_enter", phys_t(Key::numpad_enter)},
      {"\xc3\xa9", uni_t(0xE9)},
      {"\xc3\x89", uni_t(0xE9)},
      {"catch_all", Trigger{{TriggerKey::Kind::catch_all, 0}, {}}},
      {"ctrl+a+b", std::nullopt},
      {"shift+shift+a", std::nullopt},
      {"ctrl+control+a", std::nullopt},
      {"++", std::nullopt},
      {"physical:plus", std::nullopt},
      {"hyper+a", std::nullopt},
      {"Ctrl+a", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Trigger t;
    Err err = parse_trigger_step(c.text, t);
    if (!c.expected) {
      EXPECT_EQ(err, Err::InvalidFormat);
      continue;
    }
    ASSERT_EQ(err, Err::None);
    EXPECT_TRUE(t == *c.expected);
    // Triggers that compare equal must hash alike, or a lookup by hash would miss a binding.
    EXPECT_EQ(hash_trigger(t), hash_trigger(*c.expected));
  }
  Trigger t;
  EXPECT_EQ(parse_trigger_step(std::string(129, 'K'), t), Err::InvalidFormat);
  // One is a code point and the other a place on the keyboard, so they stay two triggers even on
  // layouts where that key types a.
  EXPECT_FALSE(trig("a") == trig("KeyA"));
  // Full case folding would turn U+00DF into two letters. A trigger holds one code point, so this
  // one has to stay as it is.
  EXPECT_TRUE(trig("\xc3\x9f") == uni_t(0xDF));
  EXPECT_EQ(key_from_w3c("AudioVolumeUp"), Key::audio_volume_up);
  EXPECT_EQ(key_from_name("paste"), Key::paste);
  // Pins the numbers of two enumerators, so that inserting or reordering keys ahead of them fails
  // here.
  EXPECT_EQ(size_t(Key::paste), 175u);
  EXPECT_EQ(size_t(Key::escape), 120u);
}

struct BindCase {
  const char* text;
  Err err;
};

TEST(BindingSet, BindingTextErrors) {
  // In ctrl+==csi:A the first equals sign is the key and the second ends the trigger. The action's
  // error wins over the trigger's: bogus+x=no_such_action gives InvalidAction although bogus is no
  // modifier. A sequence may be unconsumed but not global, and a flag may not be given twice.
  const BindCase cases[] = {
      {"ctrl+a=ignore", Err::None},
      {"ctrl+==csi:A", Err::None},
      {"performable:global:ctrl+a=ignore", Err::None},
      {"unconsumed:a>b=ignore", Err::None},
      {">a=ignore", Err::InvalidFormat},
      {"a>=ignore", Err::InvalidFormat},
      {"a>>b=ignore", Err::InvalidFormat},
      {"global:a>b=ignore", Err::InvalidFormat},
      {"all:all:a=ignore", Err::InvalidFormat},
      {"unconsumed:", Err::InvalidFormat},
      {"global:chain=ignore", Err::InvalidFormat},
      {"a=no_such_action", Err::InvalidAction},
      {"bogus+x=no_such_action", Err::InvalidAction},
      {"a=ignore:x", Err::InvalidFormat},
      {"a", Err::InvalidFormat},
      {"=ignore", Err::InvalidFormat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    BindingSet set;
    EXPECT_EQ(set.parse_and_put(c.text), c.err);
    if (c.err != Err::None) {
      // A refused text must leave nothing behind, not even the first step of a sequence that goes
      // wrong later, as in a>>b.
      EXPECT_TRUE(set.empty());
    }
  }
  BindingSet set;
  ASSERT_EQ(set.parse_and_put("ctrl+==csi:A"), Err::None);
  const auto* e = set.get(uni_t('=', Mods::ctrl));
  ASSERT_TRUE(e);
  EXPECT_EQ(format_action(e->value.action), "csi:A");
}

// The "=" key ahead of a later step is written so that it does not end the
// trigger.
TEST(BindingSet, AnEqualsKeyInASequenceReadsBack) {
  BindingSet set;
  // The plus after the equals key adds nothing to the trigger, just as a+ reads as a.
  ASSERT_EQ(set.parse_and_put("ctrl+=+>c=new_window"), Err::None);
  std::vector<std::string> lines;
  set.format("", lines);
  ASSERT_EQ(lines.size(), 1u);
  BindingSet again;
  ASSERT_EQ(again.parse_and_put(lines[0]), Err::None) << lines[0];
  std::vector<std::string> lines_again;
  again.format("", lines_again);
  // Writing the reread set must give the same text, so the written form is stable from the first
  // pass on.
  EXPECT_EQ(lines_again, lines);
  EXPECT_NE(again.get(uni_t('=', Mods::ctrl)), nullptr);
}

// A number too large for a float is infinity, and written back so that it
// reads as infinity again.
TEST(BindingSet, AnInfiniteParameterIsWrittenSoThatItReadsBack) {
  for (const char* sign : {"", "-"}) {
    SCOPED_TRACE(sign);
    BindingSet set;
    // Sixty digits make about 2.2e59, far beyond the largest float of about 3.4e38.
    ASSERT_EQ(set.parse_and_put(std::string("a=increase_font_size:") + sign + std::string(60, '2')), Err::None);
    std::vector<std::string> lines;
    set.format("", lines);
    ASSERT_EQ(lines.size(), 1u);
    BindingSet again;
    ASSERT_EQ(again.parse_and_put(lines[0]), Err::None) << lines[0];
    EXPECT_TRUE(std::isinf(again.get(trig("a"))->value.action.f32));
    // The sign has to survive as well: the first character of sign is a minus in one round and the
    // terminating NUL in the other.
    EXPECT_EQ(again.get(trig("a"))->value.action.f32 < 0, *sign == '-');
  }
}

TEST(BindingSet, SequencesChainsAndUnbind) {
  BindingSet s;
  ASSERT_EQ(s.parse_and_put("a=text:x"), Err::None);
  // Unbinding a sequence must not turn the leaf on a into a leader on the way to a step that is
  // not bound.
  ASSERT_EQ(s.parse_and_put("a>b=unbind"), Err::None);
  ASSERT_EQ(s.get(trig("a"))->value.kind, BindingValue::Kind::leaf);  // nothing changed
  EXPECT_EQ(s.get(trig("a"))->value.action.str, "x");

  // Binding a longer sequence does replace the leaf: a now leads to a nested set that holds b, and
  // text:x is gone.
  ASSERT_EQ(s.parse_and_put("a>b=text:y"), Err::None);
  const auto* a = s.get(trig("a"));
  ASSERT_EQ(a->value.kind, BindingValue::Kind::leader);
  ASSERT_TRUE(a->value.leader->get(trig("b")));
  ASSERT_EQ(s.parse_and_put("chain=new_tab"), Err::None);  // extends a>b
  // The chain line names no trigger; it goes to the binding stored last, here the one inside the
  // leader. The pointer taken before that line is read again, so the test also relies on the entry
  // being changed in place.
  EXPECT_EQ(a->value.leader->get(trig("b"))->value.kind, BindingValue::Kind::chain);
  // The reverse replacement: a plain binding on a drops the whole nested set, a>b included.
  ASSERT_EQ(s.parse_and_put("a=text:z"), Err::None);
  EXPECT_EQ(s.get(trig("a"))->value.kind, BindingValue::Kind::leaf);

  ASSERT_EQ(s.parse_and_put("x>y=ignore"), Err::None);
  ASSERT_EQ(s.parse_and_put("x>y=unbind"), Err::None);
  // Removing the last step of a leader removes the leader too. Otherwise x would still be taken as
  // the start of a sequence that leads nowhere.
  EXPECT_FALSE(s.get(trig("x")));

  ASSERT_EQ(s.parse_and_put("ctrl+a=new_tab"), Err::None);
  ASSERT_EQ(s.parse_and_put("chain=close_surface"), Err::None);
  const auto* chained = s.get(trig("ctrl+a"));
  ASSERT_EQ(chained->value.kind, BindingValue::Kind::chain);
  // The action that was the leaf becomes the first link and the chained one follows it, in the
  // order of the lines.
  ASSERT_EQ(chained->value.chain.size(), 2u);
  EXPECT_EQ(chained->value.chain[1].tag, ActionTag::close_surface);
  // unbind removes a binding and is no action to run, so it cannot be a link.
  EXPECT_EQ(s.parse_and_put("chain=unbind"), Err::InvalidFormat);
  // The chained action left the action-to-trigger map.
  Action new_tab;
  new_tab.tag = ActionTag::new_tab;
  // The other new_tab, chained to a>b, went with its leader when a was bound again, so ctrl+a is
  // the only binding that could still answer here.
  EXPECT_FALSE(s.trigger_for(new_tab));
  BindingSet empty;
  // With nothing stored before it, a chain line has no binding to extend.
  EXPECT_EQ(empty.parse_and_put("chain=ignore"), Err::InvalidFormat);
}

TEST(BindingSet, EventLookup) {
  BindingSet s;
  ASSERT_EQ(s.parse_and_put("shift+a=text:A"), Err::None);
  ASSERT_EQ(s.parse_and_put("ctrl+b=text:B"), Err::None);
  ASSERT_EQ(s.parse_and_put("caps_lock+c=text:C"), Err::None);
  ASSERT_EQ(s.parse_and_put("catch_all=ignore"), Err::None);
  KeyInput shifted{KeyAction::press, Key::key_a, Mods{Mods::shift}, {}, "A", 'a', false};
  // The event carries the text A beside the code point a. The binding shift+a is found through the
  // code point and the modifier.
  ASSERT_TRUE(s.get_event(shifted));
  EXPECT_EQ(s.get_event(shifted)->value.action.str, "A");
  // Caps lock in the event does not get in the way of the ctrl+b binding.
  KeyInput ctrl_caps{KeyAction::press, Key::key_b, Mods{Mods::ctrl | Mods::caps_lock}, {}, "", 'b', false};
  EXPECT_EQ(s.get_event(ctrl_caps)->value.action.str, "B");
  KeyInput caps{KeyAction::press, Key::key_c, Mods{Mods::caps_lock}, {}, "C", 'c', false};
  EXPECT_EQ(s.get_event(caps)->value.action.tag, ActionTag::ignore);  // caps_lock bindings are never found
  KeyInput alt_z{KeyAction::press, Key::key_z, Mods{Mods::alt}, {}, "", 'z', false};
  EXPECT_EQ(s.get_event(alt_z)->value.action.tag, ActionTag::ignore);  // catch_all without modifiers
  // On AZERTY the key that sits where Q does writes a: a writing key is found by its place.
  ASSERT_EQ(s.parse_and_put("ctrl+key_q=text:Q"), Err::None);
  KeyInput azerty_q{KeyAction::press, Key::key_a, Mods{Mods::ctrl}, {}, "", 'a', false};
  // The event names key_a by what the layout writes and key_q by where the key sits; the binding
  // on key_q has to follow the second.
  azerty_q.physical_key = Key::key_q;
  ASSERT_TRUE(s.get_event(azerty_q));
  EXPECT_EQ(s.get_event(azerty_q)->value.action.str, "Q");
}

TEST(Keybinds, TriggersOfKeysNamedLikeModifiersWriteBackAsTheKeys) {
  // Only the exact word caps_lock is the modifier; capS_lock and CapsLock name the key. The writer
  // therefore needs a spelling of the key that does not read back as the modifier.
  for (const char* text : {"capS_lock", "ctrl+CapsLock", "Num_Lock", "caps_lock+num_lock+a"}) {
    Trigger t, back;
    ASSERT_EQ(parse_trigger_step(text, t), Err::None) << text;
    ASSERT_EQ(parse_trigger_step(format_trigger(t), back), Err::None) << format_trigger(t);
    EXPECT_TRUE(back.same(t)) << text << " wrote " << format_trigger(t);
  }
}

TEST(Keybinds, DefaultsTablesAndClear) {
  Config c;
  // A reference into c, not a copy: the checks of the untouched defaults have to come before the
  // first line that edits c.
  const Keybinds& d = c.keybind;
  // Linux: the four scroll rows join the adjust-selection rows as chains.
  EXPECT_EQ(d.set.bindings().size(), 89u);
  // Asks for the one trigger reported for an action, the lookup opposite to get(), and gives
  // "none" where there is none.
  auto reverse = [&](const Keybinds& k, const char* action_text) {
    Action a;
    EXPECT_EQ(parse_action(action_text, a), Err::None);
    auto t = k.set.trigger_for(a);
    return t ? format_trigger(*t) : std::string("none");
  };
  EXPECT_EQ(reverse(d, "goto_tab:1"), "shift+ctrl+1");
  EXPECT_EQ(reverse(d, "jump_to_prompt:-1"), "shift+ctrl+arrow_up");
  EXPECT_EQ(reverse(d, "toggle_fullscreen"), "ctrl+super+f");
  EXPECT_EQ(reverse(d, "previous_tab"), "shift+ctrl+alt+[");
  EXPECT_EQ(reverse(d, "copy_to_clipboard:mixed"), "copy");
  EXPECT_EQ(reverse(d, "adjust_selection:left"), "none");
  EXPECT_EQ(reverse(d, "undo"), "none");
  // The parameter is kept as the four characters written in the binding; the escape is not
  // expanded when the binding is stored.
  EXPECT_EQ(d.set.get(trig("super+arrow_right"))->value.action.str, "\\x05");

  // The action is also bound to the copy key. Unbinding one of its triggers must not lose the
  // other from the reverse lookup.
  ASSERT_EQ(parse_into_field(c, "keybind", "shift+ctrl+c=unbind"), Err::None);
  EXPECT_EQ(reverse(c.keybind, "copy_to_clipboard:mixed"), "copy");
  EXPECT_FALSE(c.keybind.set.get(trig("shift+ctrl+c")));

  // A chain line before any other extends the last default (alt+arrow_right).
  Config chained;
  ASSERT_EQ(parse_into_field(chained, "keybind", "chain=new_tab"), Err::None);
  EXPECT_EQ(chained.keybind.set.get(trig("alt+arrow_right"))->value.kind, BindingValue::Kind::chain);

  ASSERT_EQ(parse_into_field(c, "keybind", "t/ctrl+a=ignore"), Err::None);
  // This line has no table prefix, yet it extends the binding in t, because the line before it
  // went there. The prefixed form t/chain= is refused below.
  ASSERT_EQ(parse_into_field(c, "keybind", "chain=new_tab"), Err::None);
  BindingSet* t = c.keybind.table("t");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->get(trig("ctrl+a"))->value.kind, BindingValue::Kind::chain);
  EXPECT_EQ(parse_into_field(c, "keybind", "t/chain=ignore"), Err::InvalidFormat);
  // Table names may hold spaces and capitals, and flags follow the slash.
  ASSERT_EQ(parse_into_field(c, "keybind", "My Table/global:a=ignore"), Err::None);
  EXPECT_TRUE(c.keybind.table("My Table")->get(trig("a"))->value.flags.global);
  // Here the slash is the key. Read as a table name, ctrl+ would leave =ignore as the binding,
  // which is an invalid format, so success shows the right reading.
  ASSERT_EQ(parse_into_field(c, "keybind", "ctrl+/=ignore"), Err::None);
  ASSERT_EQ(parse_into_field(c, "keybind", "/=ignore"), Err::None);
  EXPECT_TRUE(c.keybind.set.get(trig("/")));
  // Nothing after the slash empties the table but keeps it, so table() still finds it.
  ASSERT_EQ(parse_into_field(c, "keybind", "t/"), Err::None);
  EXPECT_TRUE(c.keybind.table("t")->empty());

  // A sequence whose second key activates a table: the table's bindings wait.
  ASSERT_EQ(parse_into_field(c, "keybind", "ctrl+x>w=activate_key_table:window"), Err::None);
  // The table is filled after the key that activates it, which works because the action stores
  // only the table's name.
  ASSERT_EQ(parse_into_field(c, "keybind", "window/h=goto_split:left"), Err::None);
  ASSERT_EQ(parse_into_field(c, "keybind", "window/escape=deactivate_key_table"), Err::None);
  const auto* leader = c.keybind.set.get(trig("ctrl+x"));
  ASSERT_EQ(leader->value.kind, BindingValue::Kind::leader);
  EXPECT_EQ(leader->value.leader->get(trig("w"))->value.action.str, "window");
  EXPECT_EQ(c.keybind.table("window")->get(trig("h"))->value.action.tag, ActionTag::goto_split);

  ASSERT_EQ(parse_into_field(c, "keybind", "clear"), Err::None);
  EXPECT_TRUE(c.keybind.set.empty());
  EXPECT_TRUE(c.keybind.tables.empty());
  // An empty value brings the defaults back, whereas a missing value is an error. The comparison
  // below leaves out last_table, so an earlier chain target does not disturb it.
  ASSERT_EQ(parse_into_field(c, "keybind", ""), Err::None);
  EXPECT_EQ(c.keybind, Keybinds::defaults());
  EXPECT_EQ(parse_into_field(c, "keybind", Value()), Err::ValueRequired);
}

TEST(Keybinds, FormatsBackToItself) {
  // The defaults, written out after "clear", give the same set.
  Keybinds defaults = Keybinds::defaults();
  Lines lines;
  defaults.set.format("", lines);
  // The 89 triggers give a line each, and the four chained scroll actions add a chain line each:
  // 93.
  ASSERT_EQ(lines.size(), 93u);
  Keybinds rebuilt;
  // rebuilt starts empty, so the lines alone must carry everything. They have to be replayed in
  // order, since a chain line extends the one before it.
  for (const auto& line : lines) ASSERT_EQ(parse_cli(rebuilt, line), Err::None) << line;
  EXPECT_EQ(rebuilt, defaults);
  // The defaults must be spelled as the writer spells them, with shift+ctrl and not ctrl+shift,
  // for example.
  for (size_t i = 0; i < lines.size(); i++) EXPECT_EQ(lines[i], default_binding_lines()[i]);

  Config c;
  // Covers a sequence, a chain on it, a flag, a table binding and an empty table, which needs a
  // line of its own to survive.
  for (const char* v : {"a>b=text:y", "chain=new_tab", "unconsumed:ctrl+q=quit", "t/x=ignore", "e/"})
    ASSERT_EQ(parse_into_field(c, "keybind", v), Err::None) << v;
  Config back;
  ASSERT_EQ(parse_into_field(back, "keybind", ""), Err::None);
  // back already holds the defaults, so the written lines must give the right result when replayed
  // over a filled set.
  for (const auto& line : format_field(c, "keybind")) ASSERT_EQ(parse_into_field(back, "keybind", line), Err::None);
  EXPECT_EQ(back.keybind, c.keybind);
}

TEST(KeyRemap, TableAndApply) {
  struct Case {
    std::vector<const char*> lines;
    uint16_t in;
    uint16_t out;
  };
  // A source without a side matches both sides, and its side bit goes away with it. A source with
  // a side leaves the other side alone. With ctrl=super and alt=ctrl, pressing both gives super
  // and alt: one remap is applied, and alt is left as it was. When two lines name the same source,
  // the later one wins.
  const Case cases[] = {
      {{"ctrl=super"}, Mods::ctrl, Mods::super},
      {{"ctrl=super"}, Mods::ctrl | Mods::ctrl_right, Mods::super},
      {{"right_alt=ctrl"}, Mods::alt | Mods::alt_right, Mods::ctrl},
      {{"right_alt=ctrl"}, Mods::alt, Mods::alt},
      {{"ctrl=right_super"}, Mods::ctrl, Mods::super | Mods::super_right},
      {{"ctrl=super", "ctrl=alt"}, Mods::ctrl | Mods::ctrl_right, Mods::alt},
      {{"ctrl=super", "alt=ctrl"}, Mods::ctrl | Mods::alt, Mods::super | Mods::alt},
      {{"ctrl=super"}, Mods::caps_lock, Mods::caps_lock},
      {{"_ctrl=alt"}, Mods::ctrl, Mods::alt},
  };
  for (const auto& c : cases) {
    RemapSet set;
    for (const char* line : c.lines) ASSERT_EQ(parse_cli(set, line), Err::None) << line;
    EXPECT_EQ(set.apply(Mods{c.in}).bits, c.out) << c.lines[0];
  }
  RemapSet set;
  ASSERT_EQ(parse_cli(set, "ctrl=super"), Err::None);
  ASSERT_EQ(parse_cli(set, "ctrl=alt"), Err::None);
  // A source without a side is stored as two entries, one per side. The second line replaces both,
  // so the count stays at two.
  EXPECT_EQ(set.entries.size(), 2u);
  // The side goes in front, so alt_left is refused, and neither letter case nor a leading blank is
  // forgiven.
  for (const char* bad : {"ctrl", "ctrl=hyper", "caps_lock=ctrl", "alt_left=ctrl", "Left_ctrl=alt", " ctrl=alt"})
    EXPECT_EQ(parse_cli(set, bad), Err::InvalidValue) << bad;
  EXPECT_EQ(set.entries.size(), 2u);
  ASSERT_EQ(parse_cli(set, ""), Err::None);
  EXPECT_TRUE(set.entries.empty());
  // The mask takes part in RemapSet equality, so a stale one would make an emptied set differ from
  // a fresh one.
  EXPECT_EQ(set.mask, 0);
}

}  // namespace
}  // namespace halvane::config
