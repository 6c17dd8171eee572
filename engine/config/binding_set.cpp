/*
 * Stores key bindings as an ordered list per set, with key sequences as nested sets, and keeps a
 * second map from action to trigger beside it. A binding text is parsed whole, then put_steps
 * walks its steps down, creating leaders on the way, and put_flags writes the leaf. The path to
 * that leaf stays in chain_parent_, so a "chain=" line depends on the line before it. Key events
 * are looked up in the same list, and format writes lines that must be read back in order.
 */
#include "config/binding_set.h"

#include "config/text.h"

namespace halvane::config {

// The nested set sits behind a unique_ptr, so copying has to clone it, and through its entries
// every set below it. A value without one keeps its null leader.
BindingValue::BindingValue(const BindingValue& o)
    : kind(o.kind), action(o.action), chain(o.chain), flags(o.flags) {
  if (o.leader) leader = std::make_unique<BindingSet>(*o.leader);
}

BindingValue& BindingValue::operator=(const BindingValue& o) {
  if (this != &o) *this = BindingValue(o);
  return *this;
}

// Fields the kind doesn't use are left out: a leaf turned into a chain still carries its old
// action, which must not decide equality.
bool BindingValue::operator==(const BindingValue& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::leader: return *leader == *o.leader;
    case Kind::leaf: return action == o.action && flags == o.flags;
    case Kind::chain: return chain == o.chain && flags == o.flags;
  }
  return false;
}

// Order matters for the bindings but not for the reverse pairs. Equal sizes plus a lookup of each
// pair are enough because set_reverse keeps one pair per action.
bool BindingSet::operator==(const BindingSet& o) const {
  if (!(bindings_ == o.bindings_) || reverse_.size() != o.reverse_.size()) return false;
  for (const auto& [action, trigger] : reverse_) {
    auto t = o.trigger_for(action);
    if (!t || !t->same(trigger)) return false;
  }
  return true;
}

void BindingSet::clear() {
  bindings_.clear();
  reverse_.clear();
  chain_parent_.clear();
}

BindingSet::Entry* BindingSet::find(const Trigger& trigger) {
  for (auto& e : bindings_)
    if (e.trigger == trigger) return &e;
  return nullptr;
}

const BindingSet::Entry* BindingSet::get(const Trigger& trigger) const {
  for (const auto& e : bindings_)
    if (e.trigger == trigger) return &e;
  return nullptr;
}

BindingSet::Entry& BindingSet::insert(const Trigger& trigger) {
  if (Entry* e = find(trigger)) return *e;
  bindings_.push_back(Entry{trigger, {}});
  return bindings_.back();
}

// Removal changes the order: taking index 1 from a, b, c, d leaves a, d, c, and both format and
// operator== go by that order.
void BindingSet::erase(size_t index) {
  // Swap removal: the last entry takes the freed place.
  if (index + 1 != bindings_.size()) bindings_[index] = std::move(bindings_.back());
  bindings_.pop_back();
}

std::optional<Trigger> BindingSet::trigger_for(const Action& action) const {
  for (const auto& [a, t] : reverse_)
    if (a == action) return t;
  return std::nullopt;
}

void BindingSet::set_reverse(const Action& action, const Trigger& trigger) {
  for (auto& [a, t] : reverse_) {
    if (a == action) {
      t = trigger;
      return;
    }
  }
  reverse_.emplace_back(action, trigger);
}

// Repairs the pair of an action that has just lost a binding. With ctrl+a and then ctrl+b bound to
// new_tab, removing ctrl+b makes the pair fall back to ctrl+a; with no other leaf the pair goes.
// The lost entry must already be out of bindings_ or no longer a leaf, or the search would find it
// again.
void BindingSet::fix_up(const Action& action, const Trigger& trigger) {
  for (size_t i = 0; i < reverse_.size(); i++) {
    if (!(reverse_[i].first == action)) continue;
    if (!reverse_[i].second.same(trigger)) return;
    for (const auto& e : bindings_) {
      if (e.value.kind == BindingValue::Kind::leaf && e.value.action == action) {
        reverse_[i].second = e.trigger;
        return;
      }
    }
    reverse_.erase(reverse_.begin() + i);
    return;
  }
}

// The parent is kept as a path of triggers and not as a pointer, since entries move when the lists
// change. Null means that the path is empty or no longer leads to an entry.
BindingSet::Entry* BindingSet::chain_parent_entry() {
  if (chain_parent_.empty()) return nullptr;
  BindingSet* set = this;
  for (size_t i = 0; i + 1 < chain_parent_.size(); i++) {
    Entry* e = set->find(chain_parent_[i]);
    if (!e || e->value.kind != BindingValue::Kind::leader) return nullptr;
    set = e->value.leader.get();
  }
  return set->find(chain_parent_.back());
}

Err BindingSet::put_flags(const Trigger& trigger, const Action& action, BindingFlags flags) {
  chain_parent_.clear();
  Entry* e = find(trigger);
  BindingValue leaf;
  leaf.kind = BindingValue::Kind::leaf;
  leaf.action = action;
  leaf.flags = flags;
  if (!e) {
    insert(trigger).value = std::move(leaf);
  } else if (e->value.kind == BindingValue::Kind::leaf) {
    if (!flags.performable) {
      // Drop the pair that names this trigger for its former action, or trigger_for would go on
      // offering it for an action it no longer runs.
      uint64_t h = hash_trigger(trigger);
      for (size_t i = 0; i < reverse_.size(); i++) {
        if (hash_trigger(reverse_[i].second) == h) {
          reverse_.erase(reverse_.begin() + i);
          break;
        }
      }
    }
    e->value = std::move(leaf);
  } else {
    e->value = std::move(leaf);
  }
  chain_parent_ = {find(trigger)->trigger};
  if (!flags.performable) set_reverse(action, find(trigger)->trigger);
  return Err::None;
}

Err BindingSet::append_chain(const Action& action) {
  Entry* e = chain_parent_entry();
  if (!e) return Err::InvalidFormat;  // no chain parent
  if (e->value.kind == BindingValue::Kind::leaf) {
    Action first = e->value.action;
    e->value.kind = BindingValue::Kind::chain;
    e->value.chain = {first, action};
    // The reverse map is fixed up in the set that holds the binding.
    BindingSet* holder = this;
    for (size_t i = 0; i + 1 < chain_parent_.size(); i++) holder = holder->find(chain_parent_[i])->value.leader.get();
    // This has to follow the change of kind: fix_up looks at leaves only, so the new chain can't
    // be picked again for its first action.
    holder->fix_up(first, e->trigger);
  } else if (e->value.kind == BindingValue::Kind::chain) {
    e->value.chain.push_back(action);
  } else {
    return Err::InvalidFormat;
  }
  return Err::None;
}

void BindingSet::remove(const Trigger& trigger) {
  chain_parent_.clear();
  for (size_t i = 0; i < bindings_.size(); i++) {
    if (!(bindings_[i].trigger == trigger)) continue;
    // Taken out of the list first, because fix_up needs its action and must not find the entry
    // itself.
    Entry removed = std::move(bindings_[i]);
    erase(i);
    if (removed.value.kind == BindingValue::Kind::leaf) fix_up(removed.value.action, removed.trigger);
    return;
  }
}

// Handles one step per call and recurses into the leader for the rest. landed returns the triggers
// from this set down to the leaf. result tells the caller how to go on: put carries the path up,
// unbound lets an emptied leader be removed, and quiet ends that removal.
Err BindingSet::put_steps(const std::vector<Trigger>& steps, size_t index, const Action& action, BindingFlags flags,
                          bool chain, PutResult& result, std::vector<Trigger>& landed) {
  landed.clear();
  if (chain) {
    if (action.tag == ActionTag::unbind) return Err::InvalidFormat;
    // landed stays empty for a chain, so the parent survives and further chain lines can follow.
    result = PutResult::put;
    return append_chain(action);
  }
  const Trigger& t = steps[index];
  if (index + 1 == steps.size()) {
    if (action.tag == ActionTag::unbind) {
      remove(t);
      result = PutResult::unbound;
      return Err::None;
    }
    put_flags(t, action, flags);
    landed = {find(t)->trigger};
    result = PutResult::put;
    return Err::None;
  }
  Entry* e = find(t);
  std::vector<Trigger> sub;
  PutResult r;
  if (e && e->value.kind == BindingValue::Kind::leader) {
    Trigger stored = e->trigger;
    Err err = e->value.leader->put_steps(steps, index + 1, action, flags, false, r, sub);
    if (err != Err::None) return err;
    e = find(t);
    if (r == PutResult::unbound) {
      // Unbinding a>b when b was the only continuation removes a too, and passing unbound up lets
      // the leader above make the same check.
      if (e->value.leader->empty()) {
        remove(t);
        result = PutResult::unbound;
      } else {
        result = PutResult::quiet;
      }
      return Err::None;
    }
    result = r;
    if (r == PutResult::put) {
      landed = {stored};
      landed.insert(landed.end(), sub.begin(), sub.end());
    }
    return Err::None;
  }
  std::optional<BindingValue> displaced;
  if (e) {
    displaced = e->value;
    remove(t);
  }
  BindingValue leader;
  leader.kind = BindingValue::Kind::leader;
  leader.leader = std::make_unique<BindingSet>();
  insert(t).value = std::move(leader);
  Err err = find(t)->value.leader->put_steps(steps, index + 1, action, flags, false, r, sub);
  // Unbinding a>b while a is a plain binding gets here: leader a was created, held no b, and now
  // has to give way to the old binding of a.
  if (err != Err::None || r == PutResult::unbound) {
    remove(t);
    if (displaced) {
      // Put the binding the new leader displaced back as it was.
      const Action& first = displaced->kind == BindingValue::Kind::leaf ? displaced->action : displaced->chain[0];
      // put_flags also sets the chain parent, which append_chain needs to add the remaining
      // actions.
      put_flags(t, first, displaced->flags);
      if (displaced->kind == BindingValue::Kind::chain)
        for (size_t i = 1; i < displaced->chain.size(); i++) append_chain(displaced->chain[i]);
    }
    if (err != Err::None) return err;
    result = PutResult::quiet;
    return Err::None;
  }
  result = PutResult::put;
  landed = {find(t)->trigger};
  landed.insert(landed.end(), sub.begin(), sub.end());
  return Err::None;
}

Err BindingSet::parse_and_put(std::string_view text) {
  BindingFlags flags;
  bool seen[4] = {false, false, false, false};
  bool any_prefix = false;
  while (true) {
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) break;
    std::string_view piece = text.substr(0, colon);
    int which = piece == "all" ? 0 : piece == "global" ? 1 : piece == "unconsumed" ? 2 : piece == "performable" ? 3 : -1;
    // The first piece that isn't a prefix ends the loop, so the colon in ctrl+a=new_split:right is
    // left to the action.
    if (which < 0) break;
    if (seen[which]) return Err::InvalidFormat;
    seen[which] = true;
    any_prefix = true;
    if (which == 0) flags.all = true;
    if (which == 1) flags.global = true;
    if (which == 2) flags.consumed = false;
    if (which == 3) flags.performable = true;
    text.remove_prefix(colon + 1);
  }
  if (any_prefix && text.empty()) return Err::InvalidFormat;
  size_t sep = std::string_view::npos;
  // An equals sign followed by = or + is itself part of the trigger. In ctrl+==new_tab the sign at
  // index 5 is passed over and the one at index 6 separates, leaving the trigger ctrl+=.
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '=') continue;
    if (i + 1 == text.size() || (text[i + 1] != '=' && text[i + 1] != '+')) {
      sep = i;
      break;
    }
  }
  if (sep == std::string_view::npos) return Err::InvalidFormat;
  std::string_view trigger_text = text.substr(0, sep);
  Action action;
  Err err = parse_action(text.substr(sep + 1), action);
  if (err != Err::None) return err;

  bool chain = trigger_text == "chain";
  // A chained action runs under the flags of the binding it joins, so it can't bring its own.
  if (chain && any_prefix) return Err::InvalidFormat;
  std::vector<Trigger> steps;
  if (!chain) {
    size_t start = 0;
    while (true) {
      size_t gt = trigger_text.find('>', start);
      std::string_view step = trigger_text.substr(start, gt == std::string_view::npos ? gt : gt - start);
      if (step.empty()) return Err::InvalidFormat;
      Trigger t;
      if (parse_trigger_step(step, t) != Err::None) return Err::InvalidFormat;
      steps.push_back(t);
      if (gt == std::string_view::npos) break;
      start = gt + 1;
    }
    if (steps.size() > 1 && (flags.all || flags.global)) return Err::InvalidFormat;
  }

  PutResult result;
  std::vector<Trigger> landed;
  err = put_steps(steps, 0, action, flags, chain, result, landed);
  if (err != Err::None) return err;
  // Puts inside nested sets record only their own part of the path, so the full path is set here,
  // in the set that received the text. An empty landed means a chain line, which keeps the parent
  // it extended.
  if (result == PutResult::put) {
    if (!landed.empty()) chain_parent_ = landed;
  } else {
    chain_parent_.clear();
  }
  return Err::None;
}

// The first candidate that is bound wins, ending with catch_all under the held modifiers and then
// without them. The entry may be a leader, whose set holds the possible next keys.
const BindingSet::Entry* BindingSet::get_event(const KeyInput& event) const {
  Mods m = event.mods.binding();
  auto lookup = [&](TriggerKey key, Mods mods) { return get(Trigger{key, mods}); };
  // A key of the writing block (letters, digits, punctuation) is bound by
  // where it sits, so that a binding keeps its place on every layout; any
  // other key (tab, page_up, f1) by what the keymap names it.
  if (!is_writing_key(event.key))
    if (auto e = lookup({TriggerKey::Kind::physical, uint32_t(event.key)}, m)) return e;
  if (is_writing_key(event.physical_key))
    if (auto e = lookup({TriggerKey::Kind::physical, uint32_t(event.physical_key)}, m)) return e;
  if (!event.utf8.empty()) {
    size_t i = 0;
    uint32_t cp;
    // The text counts only if it is a single code point; one with more left after the first is
    // skipped.
    if (decode_utf8(event.utf8, i, cp) && i == event.utf8.size())
      if (auto e = lookup({TriggerKey::Kind::unicode, cp}, m)) return e;
  }
  if (event.unshifted_codepoint != 0)
    if (auto e = lookup({TriggerKey::Kind::unicode, event.unshifted_codepoint}, m)) return e;
  if (auto e = lookup({TriggerKey::Kind::catch_all, 0}, m)) return e;
  if (m.bits != 0)
    if (auto e = lookup({TriggerKey::Kind::catch_all, 0}, Mods{})) return e;
  return nullptr;
}

namespace {

std::string flag_prefix(const BindingFlags& f) {
  std::string out;
  if (f.all) out += "all:";
  if (f.global) out += "global:";
  if (!f.consumed) out += "unconsumed:";
  if (f.performable) out += "performable:";
  return out;
}

// String parameters are written as stored, so they read back unchanged.
std::string action_line(const Action& action) {
  if (action_param(action.tag).kind == ParamKind::string) return std::string(action_name(action.tag)) + ":" + action.str;
  return format_action(action);
}

// sequence collects the steps so far, such as ctrl+a>. Chain lines go directly behind their
// binding, since reading them back extends the binding put last. They carry no table name, because
// parse_cli refuses one before chain=.
void format_set(const BindingSet& set, const std::string& table, const std::string& sequence,
                std::vector<std::string>& out) {
  for (const auto& e : set.bindings()) {
    std::string trigger = sequence + format_trigger(e.trigger);
    const BindingValue& v = e.value;
    if (v.kind == BindingValue::Kind::leader) {
      // An "=" before ">" would read as the end of the trigger; "=+" is the
      // same key and belongs to the trigger.
      format_set(*v.leader, table, trigger + (trigger.ends_with('=') ? "+>" : ">"), out);
      continue;
    }
    const Action& first = v.kind == BindingValue::Kind::leaf ? v.action : v.chain[0];
    out.push_back(table + flag_prefix(v.flags) + trigger + "=" + action_line(first));
    if (v.kind == BindingValue::Kind::chain)
      for (size_t i = 1; i < v.chain.size(); i++) out.push_back("chain=" + action_line(v.chain[i]));
  }
}

}  // namespace

void BindingSet::format(const std::string& prefix, std::vector<std::string>& out) const {
  format_set(*this, prefix, "", out);
}

}  // namespace halvane::config
