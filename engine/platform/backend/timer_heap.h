// The loop's timers: an intrusive pairing heap ordered by deadline.
#pragma once

#include "platform/backend/completion.h"

namespace halvane::backend {

class TimerHeap {
 public:
  bool empty() const { return root_ == nullptr; }
  Timer* top() const { return root_; }
  void insert(Timer* timer);
  Timer* delete_min();
  void remove(Timer* timer);

 private:
  static bool less(const Timer* a, const Timer* b);
  static Timer* meld(Timer* a, Timer* b);
  static Timer* combine_siblings(Timer* first);
  Timer* root_ = nullptr;
};

}  // namespace halvane::backend
