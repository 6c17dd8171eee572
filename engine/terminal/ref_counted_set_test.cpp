#include "terminal/ref_counted_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "terminal/page.h"
#include "terminal/testing/page_fixtures.h"

namespace halvane::terminal {
namespace {

using testing::OwnedPage;
using testing::page_is_sound;

Style style_n(uint32_t n) {
  Style s;
  s.fg_color = Color::rgb(RGB{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 7});
  return s;
}

struct StyleSetTest : ::testing::Test {
  OwnedPage page{testing::small_capacity(8, 2), 2};  // 128 buckets, 104 items
  StyleSet& set() { return page->styles; }
  std::byte* base() { return page->base(); }
  uint16_t ref(uint16_t id) { return set().item(base(), id).ref; }
};

TEST_F(StyleSetTest, HoldsAtMost103ValuesThenNeedsRehashOrIsFull) {
  for (uint32_t i = 1; i <= 103; ++i) {
    const auto id = page->add_style(style_n(i));
    ASSERT_TRUE(id) << i << " " << error_name(id.error());
    ASSERT_EQ(*id, i);
  }
  EXPECT_EQ(page->add_style(style_n(500)).error(), Error::OutOfMemory);  // all 103 alive
  for (uint16_t id = 1; id <= 11; ++id) page->release_style(id);         // 92 alive
  EXPECT_EQ(page->add_style(style_n(501)).error(), Error::NeedsRehash);
  EXPECT_TRUE(page_is_sound(*page));

  // 93 alive is 90 %: full, not a rehash.
  OwnedPage other(testing::small_capacity(8, 2), 2);
  for (uint32_t i = 1; i <= 103; ++i) ASSERT_TRUE(other->add_style(style_n(i)));
  for (uint16_t id = 1; id <= 10; ++id) other->release_style(id);
  EXPECT_EQ(other->add_style(style_n(502)).error(), Error::OutOfMemory);
}

TEST_F(StyleSetTest, EqualValuesShareAnIdAndDeadOnesNeverMatch) {
  const auto a = page->add_style(style_n(1));
  const auto b = page->add_style(style_n(2));
  EXPECT_EQ(*page->add_style(style_n(1)), *a);
  EXPECT_EQ(ref(*a), 2);
  page->release_style(*a);
  page->release_style(*a);
  EXPECT_EQ(set().living, 1u);
  EXPECT_EQ(set().lookup_context(base(), style_n(1), {}), std::nullopt);
  // Re-added before being trimmed: its probe path meets its own dead item.
  const auto again = page->add_style(style_n(1));
  EXPECT_EQ(*again, *a);
  EXPECT_EQ(ref(*a), 1);
  EXPECT_EQ(set().next_id, 3);
  EXPECT_EQ(*b, 2);
  EXPECT_TRUE(page_is_sound(*page));
}

TEST_F(StyleSetTest, ReleasedHighestIdIsTrimmedAndReused) {
  ASSERT_TRUE(page->add_style(style_n(1)));
  const auto b = page->add_style(style_n(2));
  page->release_style(*b);
  const auto c = page->add_style(style_n(3));
  EXPECT_EQ(*c, *b);
  EXPECT_EQ(set().next_id, 3);
  EXPECT_TRUE(set().lookup_context(base(), style_n(3), {}));
  EXPECT_FALSE(set().lookup_context(base(), style_n(2), {}));
}

TEST_F(StyleSetTest, InsertionTakesALowerDeadIdOnItsPath) {
  // Two styles with the same home bucket.
  const uint64_t mask = set().layout.table_mask;
  uint32_t first = 1, second = 2;
  while ((style_n(first).hash() & mask) != (style_n(second).hash() & mask)) ++second;
  const auto a = page->add_style(style_n(first));
  ASSERT_TRUE(page->add_style(style_n(9000)));  // keeps a from being trimmed
  page->release_style(*a);
  const uint16_t next = set().next_id;
  const auto b = page->add_style(style_n(second));
  EXPECT_EQ(*b, *a);
  EXPECT_EQ(set().next_id, next);
  EXPECT_TRUE(page_is_sound(*page));
}

// Values of one home bucket line up one after another: those past the
// first steps of a probe, and those behind a released one, are still found.
TEST_F(StyleSetTest, ValuesOfOneHomeBucketAreFoundAtEveryProbeLength) {
  const uint64_t mask = set().layout.table_mask;
  const uint64_t home = style_n(1).hash() & mask;
  std::vector<uint32_t> values;
  for (uint32_t n = 1; values.size() < 9; ++n) {
    if ((style_n(n).hash() & mask) == home) values.push_back(n);
  }
  std::vector<uint16_t> ids;
  for (const uint32_t v : values) ids.push_back(*page->add_style(style_n(v)));
  EXPECT_GE(set().max_psl, 8);
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(set().lookup_context(base(), style_n(values[i]), {}), ids[i]) << i;
    EXPECT_EQ(*page->add_style(style_n(values[i])), ids[i]) << i;
    EXPECT_EQ(ref(ids[i]), 2) << i;
  }
  // Dead in the middle of the line: the rest are found, it is not.
  page->release_style(ids[2], 2);
  EXPECT_EQ(set().lookup_context(base(), style_n(values[2]), {}), std::nullopt);
  for (size_t i = 3; i < values.size(); ++i) EXPECT_EQ(set().lookup_context(base(), style_n(values[i]), {}), ids[i]);
  EXPECT_TRUE(page_is_sound(*page));
  // Deleted at the front: the others shift back a step and stay found.
  page->release_style(ids[0], 2);
  set().delete_item(base(), ids[0], {});
  for (size_t i = 1; i < values.size(); ++i) {
    if (i != 2) {
      EXPECT_EQ(set().lookup_context(base(), style_n(values[i]), {}), ids[i]) << i;
    }
  }
  EXPECT_TRUE(page_is_sound(*page));
}

TEST_F(StyleSetTest, AddWithIdKeepsOrChangesTheId) {
  const auto a = page->add_style(style_n(1));
  const auto b = page->add_style(style_n(2));
  ASSERT_TRUE(page->add_style(style_n(3)));

  // Alive and equal: granted, one more reference.
  auto r = set().add_with_id_context(base(), style_n(2), *b, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, std::nullopt);
  EXPECT_EQ(ref(*b), 2);

  // Alive but different: an ordinary add.
  r = set().add_with_id_context(base(), style_n(4), *a, {});
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ(**r, 4);

  // Dead: the value takes the preferred id.
  page->release_style(*a);
  r = set().add_with_id_context(base(), style_n(77), *a, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, std::nullopt);
  EXPECT_TRUE(set().item(base(), *a).value.eql(style_n(77)));
  EXPECT_EQ(ref(*a), 1);

  // Beyond the ids handed out: an ordinary add.
  r = set().add_with_id_context(base(), style_n(78), 50, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(**r, 5);
  EXPECT_TRUE(page_is_sound(*page));
}

// Scripts over values placed by their home bucket: `{home, k}` is the k-th
// value whose home bucket is `home` buckets after a fixed one.
struct Placed {
  int home = 0;
  int k = 0;
  bool operator<(const Placed& o) const { return home != o.home ? home < o.home : k < o.k; }
};
enum class Op : uint8_t { add, release, revive, erase, find };
struct Step {
  Op op;
  Placed value;
  int id = -1;  // add: the id it gets (-1: any new one); find: the id found (0: none)
};
struct ScriptCase {
  const char* name;
  std::vector<Step> steps;
};

// The cases a set must get right at its edges: what a released value leaves
// behind in the table, which id a new value takes, and what a probe still
// finds past buckets that changed hands.
TEST_F(StyleSetTest, ScriptsOfAddsReleasesAndReuses) {
  const auto a = [](int k) { return Placed{0, k}; };
  const auto b = [](int k) { return Placed{4, k}; };
  const std::vector<ScriptCase> cases = {
      {"a released value is not found, and comes back under its own id",
       {{Op::add, a(0), 1},
        {Op::add, b(0), 2},
        {Op::release, a(0)},
        {Op::find, a(0), 0},
        {Op::add, a(0), 1},
        {Op::find, a(0), 1}}},
      {"a value of the same home takes the dead bucket and its lower id",
       {{Op::add, a(0), 1},
        {Op::add, b(0), 2},
        {Op::release, a(0)},
        {Op::add, a(1), 1},
        {Op::find, a(1), 1},
        {Op::find, b(0), 2}}},
      {"the highest id released is handed back",
       {{Op::add, a(0), 1}, {Op::add, b(0), 2}, {Op::release, b(0)}, {Op::add, b(1), 2}, {Op::find, b(0), 0}}},
      {"a dead bucket further from its home than the new value is passed over: values behind it stay found",
       {{Op::add, a(0), 1},
        {Op::add, a(1), 2},
        {Op::add, a(2), 3},
        {Op::add, a(3), 4},
        {Op::add, a(4), 5},
        {Op::add, a(5), 6},
        {Op::release, a(4)},
        {Op::add, b(0)},
        {Op::find, a(5), 6},
        {Op::add, a(5), 6},
        {Op::find, b(0), 7},
        {Op::find, a(4), 0}}},
      {"a dead value given references again is found again, not added twice",
       {{Op::add, a(0), 1},
        {Op::add, b(0), 2},
        {Op::release, a(0)},
        {Op::revive, a(0)},
        {Op::find, a(0), 1},
        {Op::add, a(0), 1},
        {Op::add, a(1), 3}}},
      {"a deletion shifts the values behind it back, the dead with the living",
       {{Op::add, a(0), 1},
        {Op::add, a(1), 2},
        {Op::add, a(2), 3},
        {Op::add, a(3), 4},
        {Op::add, b(0), 5},
        {Op::release, a(2)},
        {Op::release, a(0)},
        {Op::erase, a(0)},
        {Op::find, a(1), 2},
        {Op::find, a(2), 0},
        {Op::find, a(3), 4},
        {Op::find, b(0), 5},
        {Op::add, a(2), 3},
        {Op::find, a(3), 4}}},
  };

  const uint64_t mask = set().layout.table_mask;
  const uint64_t origin = style_n(1).hash() & mask;
  std::map<Placed, uint32_t> values;
  const auto value_of = [&](Placed p) {
    auto& v = values[p];
    if (v != 0) return style_n(v);
    int seen = -1;
    for (uint32_t n = 1;; ++n) {
      if ((style_n(n).hash() & mask) == ((origin + p.home) & mask) && ++seen == p.k) {
        v = n;
        return style_n(n);
      }
    }
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedPage fresh(testing::small_capacity(8, 2), 2);
    Page& p = *fresh;
    std::map<Placed, uint16_t> ids;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& st = c.steps[i];
      SCOPED_TRACE(i);
      const Style v = value_of(st.value);
      switch (st.op) {
        case Op::add: {
          const auto id = p.add_style(v);
          ASSERT_TRUE(id);
          if (st.id >= 0) {
            EXPECT_EQ(*id, st.id);
          }
          ids[st.value] = *id;
          break;
        }
        case Op::release: p.release_style(ids.at(st.value)); break;
        case Op::revive: p.styles.use(p.base(), ids.at(st.value)); break;
        case Op::erase: p.styles.delete_item(p.base(), ids.at(st.value), {}); break;
        case Op::find: {
          const auto found = p.styles.lookup_context(p.base(), v, {});
          EXPECT_EQ(found.value_or(0), st.id);
          break;
        }
      }
      ASSERT_TRUE(page_is_sound(p));
    }
  }
}

TEST_F(StyleSetTest, RandomAddsAndReleasesKeepTheSetSound) {
  std::mt19937 rng(1234);
  std::map<uint32_t, std::pair<uint16_t, uint32_t>> model;  // value -> id, refs
  for (int step = 0; step < 20000; ++step) {
    const uint32_t v = rng() % 160;
    auto it = model.find(v);
    const uint32_t op = rng() % 4;
    if (op == 3 && it != model.end()) {
      // Several references at once, as a run of cells takes them.
      const auto count = static_cast<uint16_t>(rng() % 3);
      set().use(base(), it->second.first, count);
      it->second.second += count;
      continue;
    }
    if (op < 2 || it == model.end()) {
      const auto id = page->add_style(style_n(v));
      if (!id) {
        ASSERT_TRUE(id.error() == Error::OutOfMemory || id.error() == Error::NeedsRehash);
        continue;
      }
      if (it != model.end()) {
        ASSERT_EQ(*id, it->second.first) << step;
        ++it->second.second;
      } else {
        for (const auto& [other, entry] : model) ASSERT_NE(entry.first, *id) << step;
        model[v] = {*id, 1};
      }
    } else {
      const auto count = static_cast<uint16_t>(1 + rng() % std::min<uint32_t>(3, it->second.second));
      page->release_style(it->second.first, count);
      it->second.second -= count;
      if (it->second.second == 0) model.erase(it);
    }
    if (step % 500 == 0) {
      ASSERT_TRUE(page_is_sound(*page)) << step;
    }
  }
  EXPECT_EQ(set().living, model.size());
  for (const auto& [v, entry] : model) {
    EXPECT_EQ(ref(entry.first), entry.second);
    EXPECT_EQ(set().lookup_context(base(), style_n(v), {}), entry.first);
  }
  EXPECT_TRUE(page_is_sound(*page));
}

}  // namespace
}  // namespace halvane::terminal
