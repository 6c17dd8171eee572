#include "platform/backend/timer_heap.h"

namespace halvane::backend {

bool TimerHeap::less(const Timer* a, const Timer* b) { return deadline_ns(a->next) < deadline_ns(b->next); }

// a is the new or left node; on a tie b stays on top.
Timer* TimerHeap::meld(Timer* a, Timer* b) {
  if (!a) return b;
  if (!b) return a;
  if (less(a, b)) {
    // b's right siblings move to a.
    a->sibling = b->sibling;
    if (a->sibling) a->sibling->prev = a;
    b->sibling = a->child;
    if (b->sibling) b->sibling->prev = b;
    b->prev = a;
    a->child = b;
    return a;
  }
  b->prev = a->prev;
  a->prev = b;
  a->sibling = b->child;
  if (a->sibling) a->sibling->prev = a;
  b->child = a;
  return b;
}

Timer* TimerHeap::combine_siblings(Timer* first) {
  if (!first) return nullptr;
  // Pass 1: meld pairs left to right, keeping the winners in a list.
  Timer* winners = nullptr;  // linked backwards through `prev`
  Timer* current = first;
  while (current) {
    Timer* a = current;
    Timer* b = a->sibling;
    Timer* rest = b ? b->sibling : nullptr;
    a->sibling = nullptr;
    a->prev = nullptr;
    if (b) {
      b->sibling = nullptr;
      b->prev = nullptr;
    }
    Timer* winner = meld(a, b);
    winner->sibling = nullptr;
    winner->prev = winners;
    winners = winner;
    current = rest;
  }
  // Pass 2: from the last winner back to the first, meld into the heap.
  Timer* heap = nullptr;
  while (winners) {
    Timer* earlier = winners->prev;
    winners->prev = nullptr;
    heap = heap ? meld(winners, heap) : winners;
    heap->prev = nullptr;
    heap->sibling = nullptr;
    winners = earlier;
  }
  return heap;
}

void TimerHeap::insert(Timer* timer) {
  timer->child = timer->prev = timer->sibling = nullptr;
  root_ = meld(timer, root_);
  root_->prev = nullptr;
  root_->sibling = nullptr;
}

Timer* TimerHeap::delete_min() {
  Timer* min = root_;
  if (!min) return nullptr;
  root_ = combine_siblings(min->child);
  min->child = min->prev = min->sibling = nullptr;
  return min;
}

void TimerHeap::remove(Timer* timer) {
  if (timer == root_) {
    delete_min();
    return;
  }
  // Unlink from the parent's child list or from the left sibling.
  if (timer->prev) {
    if (timer->prev->child == timer) {
      timer->prev->child = timer->sibling;
    } else {
      timer->prev->sibling = timer->sibling;
    }
  }
  if (timer->sibling) timer->sibling->prev = timer->prev;
  Timer* children = timer->child;
  timer->child = timer->prev = timer->sibling = nullptr;
  if (children) {
    children->prev = nullptr;
    Timer* subtree = combine_siblings(children);
    root_ = meld(subtree, root_);
    root_->prev = nullptr;
    root_->sibling = nullptr;
  }
}

}  // namespace halvane::backend
