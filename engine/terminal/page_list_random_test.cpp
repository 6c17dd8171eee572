// Seeded random operations on a page list whose page allocator fails now and
// then: the list's invariants hold after every step, every tracked pin stays
// on a live row, and pins keep their text through growth and page copies.

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "terminal/page_list.h"
#include "terminal/testing/page_list_fixtures.h"
#include "terminal/testing/page_fixtures.h"
#include "platform/testing/process_state.h"

namespace halvane::terminal {
namespace {

using Pin = PageList::Pin;
using Tag = Point::Tag;

// Refuses about one allocation in eight and passes the others, and every free, to the mmap
// allocator. It draws from the same generator that picks the operations, so a seed fixes the
// failures too and a failing run can be repeated. It keeps a reference, so the generator must
// outlive it.
class FlakyPageAllocator final : public PageAllocator {
 public:
  explicit FlakyPageAllocator(std::mt19937& rng) : rng_(rng) {}
  std::byte* allocate(size_t len) override {
    if (rng_() % 8 == 0) return nullptr;
    return mmap_page_allocator().allocate(len);
  }
  void free(std::byte* block, size_t len) override { mmap_page_allocator().free(block, len); }

 private:
  std::mt19937& rng_;
};

::testing::AssertionResult list_is_sound(const PageList& list, bool check_pages) {
  uint64_t rows = 0;
  uint64_t bytes = 0;
  for (auto* n = list.first; n != nullptr; n = n->next) {
    if (n->next != nullptr && n->next->prev != n) return ::testing::AssertionFailure() << "broken links";
    if (n->serial < list.min_serial) return ::testing::AssertionFailure() << "serial below min_serial";
    rows += n->page.size.rows;
    // A page is charged at least 589824 bytes, however small its memory; a larger page is charged
    // its own length.
    bytes += n->page.memory.len <= 589824 ? 589824 : n->page.memory.len;
    if (const auto r = check_pages ? n->page.verify_integrity() : Result<void, IntegrityError>(); !r) {
      return ::testing::AssertionFailure() << "page: " << error_name(r.error());
    }
  }
  if (rows != list.total_rows) return ::testing::AssertionFailure() << "total_rows " << list.total_rows << " != " << rows;
  if (bytes != list.page_bytes) return ::testing::AssertionFailure() << "page_bytes";
  if (list.tracked_pins.count(list.viewport_pin) == 0) return ::testing::AssertionFailure() << "viewport pin untracked";
  return testing::pins_are_valid(list);
}

TEST(PageListRandom, InvariantsAndPinsHoldUnderFailures) {
  for (uint32_t seed : {5u, 17u, 123u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // Declared before the list, so it is still there when the list is destroyed and gives its
    // pages back.
    FlakyPageAllocator pages(rng);
    halvane::testing::LogCapture quiet;
    PageList list;
    Status init;
    do {
      // 234 rows a page, at most four pages: pruning starts after some 900 rows.
      init = list.init(heap_allocator(), pages, 200, 10, 4 * 589824);
    } while (!init);
    uint32_t counter = 1;
    std::map<Pin*, uint32_t> labels;  // tracked pin -> label of its row
    int pruned = 0;

    // Erasing rows can put a pin on another row, so the operations that erase or reset take the
    // labels afresh. Growth, capacity changes, scrolling and scroll_clear do not call this: there
    // a pin must still read the label it had.
    const auto relabel = [&] {
      for (auto& [p, l] : labels) l = testing::label_of(*p);
    };
    for (int step = 0; step < 6000; ++step) {
      const uint64_t min_serial = list.min_serial;
      // Out of 1000: 700 grow, 60 add or drop a pin, 20 enlarge a page, 60 scroll, and the rest
      // erase, clear or reset.
      const uint32_t op = rng() % 1000;
      if (op < 700) {
        // Only a grow that succeeded adds a row, so only then is a label used up.
        if (list.grow()) testing::label(testing::last_row(list), counter++);
      } else if (op < 760) {
        auto p = list.pin(Point{Tag::screen, {static_cast<uint16_t>(rng() % 200),
                                              static_cast<uint32_t>(rng() % list.total_rows)}});
        ASSERT_TRUE(p);
        if (labels.size() < 8) {
          if (auto t = list.track_pin(*p)) labels[*t] = testing::label_of(**t);
        } else {
          auto it = labels.begin();
          std::advance(it, rng() % labels.size());
          list.untrack_pin(it->first);
          labels.erase(it);
        }
      } else if (op < 780) {
        auto* node = list.first;
        for (uint32_t k = rng() % 4; k > 0 && node->next != nullptr; --k) node = node->next;
        if (node->page.capacity.styles < 1024) {
          (void)list.increase_capacity(node, static_cast<PageList::CapacityField>(rng() % 4));
        }
      } else if (op < 840) {
        // The cast comes before the subtraction: in the generator's unsigned type, 50 - 100 would
        // wrap to a huge value. The range is -100 to 99.
        list.scroll(PageList::Scroll::delta_rows(static_cast<int64_t>(rng() % 200) - 100));
      } else if (op < 842) {
        // Rare, so the list reaches its limit in between.
        if (rng() % 8 == 0) list.erase_rows(Point{Tag::history, {}}, std::nullopt);
        relabel();
      } else if (op < 880) {
        list.erase_rows(Point{Tag::active, {0, static_cast<uint32_t>(rng() % 10)}}, std::nullopt);
        relabel();
      } else if (op < 950) {
        const uint32_t y = static_cast<uint32_t>(rng() % list.total_rows);
        (void)list.erase_row_bounded(Point{Tag::screen, {0, y}}, rng() % 700);
        relabel();
      } else if (op < 997) {
        (void)list.scroll_clear();
      } else if (rng() % 8 == 0) {
        (void)list.reset();
        relabel();
      }
      // A min_serial that rises during a grow means a page was pruned; erasures and resets are
      // left out of the count.
      if (op < 700 && list.min_serial != min_serial) ++pruned;
      // Links and totals are checked after each step, page contents only on every twentieth, 300
      // times a seed.
      ASSERT_TRUE(list_is_sound(list, step % 20 == 0)) << "step " << step << " op " << op;
      ASSERT_GE(list.total_rows, list.rows) << "step " << step;
      for (const auto& [p, l] : labels) {
        if (p->garbage) continue;  // its row was pruned or the list reset
        ASSERT_EQ(testing::label_of(*p), l) << "step " << step << " op " << op;
      }
      // An owner whose pin lost its row takes it where it is now.
      for (auto& [p, l] : labels) {
        if (p->garbage) {
          p->garbage = false;
          l = testing::label_of(*p);
        }
      }
    }
    // Shows that the run reached the page limit, so the checks above covered pruning as well.
    EXPECT_GT(pruned, 3) << list.total_rows << " rows, " << testing::page_count(list) << " pages, " << list.page_bytes
                         << " bytes, grows " << counter;
  }
}

}  // namespace
}  // namespace halvane::terminal
