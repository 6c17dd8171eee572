// Binding sets: triggers bound to actions, key sequences through nested sets,
// chained actions, the action-to-trigger map and key-event lookup.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/action.h"
#include "config/keys.h"

namespace halvane::config {

struct BindingFlags {
  bool consumed = true;
  bool all = false;
  bool global = false;
  bool performable = false;
  bool operator==(const BindingFlags&) const = default;
};

class BindingSet;

struct BindingValue {
  enum class Kind : uint8_t { leader, leaf, chain };
  Kind kind = Kind::leaf;
  std::unique_ptr<BindingSet> leader;  // leader: the continuations
  Action action;                       // leaf
  std::vector<Action> chain;           // chain: two or more actions
  BindingFlags flags;                  // leaf and chain

  BindingValue() = default;
  BindingValue(const BindingValue& other);
  BindingValue& operator=(const BindingValue& other);
  BindingValue(BindingValue&&) = default;
  BindingValue& operator=(BindingValue&&) = default;
  bool operator==(const BindingValue& other) const;
};

class BindingSet {
 public:
  struct Entry {
    Trigger trigger;
    BindingValue value;
    bool operator==(const Entry& o) const { return trigger.same(o.trigger) && value == o.value; }
  };

  BindingSet() = default;
  BindingSet(const BindingSet& other) = default;
  BindingSet& operator=(const BindingSet& other) = default;
  BindingSet(BindingSet&&) = default;
  BindingSet& operator=(BindingSet&&) = default;

  // One binding text: "[prefix:]...trigger[>trigger]...=action" or "chain=action".
  Err parse_and_put(std::string_view text);
  Err put_flags(const Trigger& trigger, const Action& action, BindingFlags flags);
  Err append_chain(const Action& action);
  void remove(const Trigger& trigger);

  // The entry a key event finds, or null.
  const Entry* get_event(const KeyInput& event) const;
  const Entry* get(const Trigger& trigger) const;
  // The trigger most recently bound to an equal action.
  std::optional<Trigger> trigger_for(const Action& action) const;

  const std::vector<Entry>& bindings() const { return bindings_; }
  bool empty() const { return bindings_.empty(); }
  // A clone of a record starts without a chain parent.
  void forget_chain_parent() { chain_parent_.clear(); }
  void clear();

  // Writes every binding as lines `parse_and_put` reads back, each prefixed.
  void format(const std::string& prefix, std::vector<std::string>& out) const;

  // Same bindings in the same order and the same action-to-trigger pairs.
  bool operator==(const BindingSet& other) const;

 private:
  enum class PutResult { put, unbound, quiet };
  Entry* find(const Trigger& trigger);
  Entry& insert(const Trigger& trigger);
  void erase(size_t index);
  void fix_up(const Action& action, const Trigger& trigger);
  void set_reverse(const Action& action, const Trigger& trigger);
  Entry* chain_parent_entry();
  Err put_steps(const std::vector<Trigger>& steps, size_t index, const Action& action, BindingFlags flags,
                bool chain, PutResult& result, std::vector<Trigger>& landed);

  std::vector<Entry> bindings_;
  std::vector<std::pair<Action, Trigger>> reverse_;
  // Leader triggers down to the leaf most recently put, then the leaf's trigger.
  std::vector<Trigger> chain_parent_;
};

}  // namespace halvane::config
