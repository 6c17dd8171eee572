/*
 * Checks the heap from outside: deadlines must come out in ascending order even after timers are
 * removed from arbitrary places, and equal deadlines must come out in insertion order. The timers
 * belong to the test and the heap only links them.
 */
#include "platform/backend/timer_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace halvane::backend {
namespace {

TEST(TimerHeap, DeleteMinYieldsDeadlinesInOrderAfterRandomRemovals) {
  std::mt19937 random(7);
  // Sized once and not resized, since the heap holds pointers to these elements.
  std::vector<Timer> timers(500);
  TimerHeap heap;
  for (auto& timer : timers) {
    // 500 draws from 1000 values make ties likely.
    timer.next = {0, static_cast<int64_t>(random() % 1000)};
    heap.insert(&timer);
  }
  // Remove a third of them from wherever they sit.
  std::vector<int64_t> kept;
  for (size_t i = 0; i < timers.size(); ++i) {
    if (i % 3 == 0) {
      heap.remove(&timers[i]);
    } else {
      kept.push_back(timers[i].next.nanoseconds);
    }
  }
  std::sort(kept.begin(), kept.end());
  std::vector<int64_t> popped;
  while (Timer* timer = heap.delete_min()) popped.push_back(timer->next.nanoseconds);
  // Only deadline values are compared, so the order among tied timers doesn't matter here.
  EXPECT_EQ(popped, kept);
  EXPECT_TRUE(heap.empty());
}

TEST(TimerHeap, TiesKeepTheEarlierInsertOnTop) {
  Timer first, second;
  first.next = second.next = {1, 0};
  TimerHeap heap;
  heap.insert(&first);
  heap.insert(&second);
  EXPECT_EQ(heap.delete_min(), &first);
  EXPECT_EQ(heap.delete_min(), &second);
}

}  // namespace
}  // namespace halvane::backend
