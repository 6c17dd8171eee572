/*
 * Limits how often a message is logged while a budget is in force on the current thread.
 * BudgetScope installs a budget and puts the previous one back at its end, so scopes nest; admit
 * counts each line against its message, and summarize reports what was dropped and starts the
 * counts afresh.
 */
#include "platform/log_budget.h"

#include <cstring>

namespace halvane::log {
namespace {

thread_local Budget* in_force = nullptr;

bool same_scope(const char* a, const char* b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

}  // namespace

Budget* current_budget() { return in_force; }

BudgetScope::BudgetScope(Budget& budget) : previous_(in_force) { in_force = &budget; }
BudgetScope::~BudgetScope() { in_force = previous_; }

Budget::Entry& Budget::entry(Level level, const char* scope, const char* key) {
  for (uint32_t i = 0; i < used_; ++i) {
    Entry& e = entries_[i];
    // Keys are compared by address, scopes by their text.
    if (e.key == key && e.level == level && same_scope(e.scope, scope)) return e;
  }
  // Once the table is full, further messages share one entry and thus one allowance.
  if (used_ == kMessages) return others_;
  Entry& fresh = entries_[used_++];
  fresh = Entry{key, scope, level, 0, 0};
  return fresh;
}

Budget::Verdict Budget::admit(Level level, const char* scope, const char* key) {
  Entry& e = entry(level, scope, key);
  if (e.written == kLinesPerMessage) {
    ++e.dropped;
    return Verdict::drop;
  }
  ++e.written;
  // The line that reaches the limit is still written. With a limit of 3, the verdicts run write,
  // write, write_and_stop, then drop.
  return e.written == kLinesPerMessage ? Verdict::write_and_stop : Verdict::write;
}

void Budget::summarize() {
  // The summaries themselves are not counted against any budget.
  Budget* const outer = in_force;
  in_force = nullptr;
  for (uint32_t i = 0; i < used_; ++i) {
    Entry& e = entries_[i];
    if (e.dropped != 0) {
      write(e.level, e.scope, "dropped %llu more lines like \"%s\"", static_cast<unsigned long long>(e.dropped), e.key);
    }
    e.written = 0;
    e.dropped = 0;
  }
  if (others_.dropped != 0) {
    write(Level::warning, nullptr, "dropped %llu more lines of messages that repeated too often",
          static_cast<unsigned long long>(others_.dropped));
  }
  others_ = Entry{};
  used_ = 0;
  in_force = outer;
}

}  // namespace halvane::log
