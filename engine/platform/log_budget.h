// A bound on the lines that outside input can make the engine repeat: a
// program's output runs through a stream without end, and every odd byte of
// `cat` of a binary would otherwise be a line in the user's system log.
//
// While a budget is in scope on a thread, each message (one format, or one
// fixed text) logged there passes kLinesPerMessage times; the line that uses
// the last of them is followed by one saying that the rest are dropped, and
// when the budget ends one line tells how many were.
#pragma once

#include <cstdint>

#include "platform/log.h"

namespace halvane::log {

class Budget {
 public:
  static constexpr uint32_t kLinesPerMessage = 10;
  // Messages counted apart; any further ones share one count.
  static constexpr uint32_t kMessages = 32;

  Budget() = default;
  ~Budget() { summarize(); }
  Budget(const Budget&) = delete;
  Budget& operator=(const Budget&) = delete;

  enum class Verdict { write, write_and_stop, drop };
  // Counts one line of `key` (a string literal: compared by address).
  Verdict admit(Level level, const char* scope, const char* key);

  // One line per message that dropped lines, then their counts start over.
  void summarize();

 private:
  struct Entry {
    const char* key = nullptr;  // null: the shared entry of further messages
    const char* scope = nullptr;
    Level level = Level::info;
    uint32_t written = 0;
    uint64_t dropped = 0;
  };
  Entry& entry(Level level, const char* scope, const char* key);

  Entry entries_[kMessages];
  uint32_t used_ = 0;
  Entry others_;
};

// Puts a budget in force on this thread for its lifetime (nested ones stack).
class BudgetScope {
 public:
  explicit BudgetScope(Budget& budget);
  ~BudgetScope();
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;

 private:
  Budget* previous_;
};

// The budget in force on this thread, or null.
Budget* current_budget();

}  // namespace halvane::log
