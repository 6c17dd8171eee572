#include "renderer/shaping_cache.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "font/run_iterator.h"
#include "renderer/testing/cell_screen.h"

namespace halvane::renderer {
namespace {

using testing::TestRenderer;
using testing::TestScreen;

std::vector<font::shape::Cell> cells(uint32_t glyph) { return {font::shape::Cell{glyph, 0, 0, 0}}; }

TEST(ShapingCache, NinthRunOfASetEvictsTheLeastRecentlyUsed) {
  ShapingCache cache;
  // Nine hashes sharing the low byte 0x42.
  auto hash = [](uint64_t i) { return (i << 8) | 0x42; };
  for (uint64_t i = 0; i < 8; ++i) ASSERT_NE(cache.put(hash(i), cells(uint32_t(i))), nullptr);
  // Using run 0 again makes run 1 the least recently used.
  ASSERT_NE(cache.get(hash(0)), nullptr);
  EXPECT_EQ(cache.set_hashes(0x42).back(), hash(0));
  cache.put(hash(8), cells(8));
  EXPECT_EQ(cache.get(hash(1)), nullptr);
  for (uint64_t i : {0, 2, 3, 4, 5, 6, 7, 8}) {
    auto* hit = cache.get(hash(i));
    ASSERT_NE(hit, nullptr) << i;
    EXPECT_EQ((*hit)[0].glyph_index, i);
  }
  EXPECT_EQ(cache.size(), 8u);
  // Other sets are untouched.
  EXPECT_EQ(cache.get(0x43), nullptr);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.get(hash(0)), nullptr);
}

// Rows of every kind of text, each edited in place a few times. After every
// edit, each run of the row, with the cursor nowhere and on each column in
// turn (a run of its own, which cuts the runs around it), comes out of a
// cache that has seen all the rows before it exactly as a shaper of its own
// shapes it fresh.
TEST(ShapingCache, EditedRowsShapeAsTheyDoFresh) {
  struct Case {
    const char* name;
    std::vector<std::string> edits;  // fed one after the other to a row
  };
  const std::vector<Case> cases = {
      {"words",
       {"the quick brown fox jumps over the lazy dog while hijklmn waits", "\x1b[1;5Hslow", "\x1b[1;11Hxjx",
        "\x1b[1;30Hjk", "\x1b[1;1Hzyxwvutsrqponmlkjihgf"}},
      {"ligatures",
       {"let x = a -> b; if (x != y) return x >= y; // done", "\x1b[1;12Hq", "\x1b[1;12H-", "\x1b[1;5Hfoo==bar=>",
        "\x1b[1;30H  ", "\x1b[1;20H'%.cpp'"}},
      // Punctuation alone, then in ligatures: no letter gives the runs a script.
      {"ligature halves",
       {"- > = ! < |", "\x1b[1;1H->", "\x1b[1;1H!=", "\x1b[1;4H=>", "\x1b[1;1H<|>", "\x1b[1;1Ha->b != c"}},
      {"cjk",
       {"\xe6\xbc\xa2\xe5\xad\x97 mixed \xe4\xb8\xad\xe6\x96\x87\xe3\x83\x86\xe3\x82\xad text \xed\x95\x9c",
        "\x1b[1;1H\xe5\xad\x97", "\x1b[1;8Habc", "\x1b[1;3Hx"}},
      {"emoji",
       {"ok \xf0\x9f\x98\x80 fine \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd family "
        "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 done",
        "\x1b[1;4H\xf0\x9f\x9a\x80", "\x1b[1;1Hno", "\x1b[1;9Hx\xe2\x9c\x93"}},
      {"sprites",
       {"\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x80\xe2\x94\xac\xe2\x94\x80\xe2\x94\x90 ab\xe2\x94\x82"
        "cd "
        "\xe2\x96\x88\xe2\x96\x88 x",
        "\x1b[1;2Hq", "\x1b[1;2H\xe2\x94\x80", "\x1b[1;9H\xe2\x94\xbc"}},
      {"scripts and marks",
       {"abc \xd0\xba\xd0\xbe\xd1\x82 def x\xcc\x81 e\xcc\x88\xcc\x88 \xce\xb1\xce\xb2\xce\xb3 end",
        "\x1b[1;5H\xd0\xb4\xd0\xbe\xd0\xbc", "\x1b[1;1H\xd0\xb6", "\x1b[1;14Hy"}},
  };
  TestRenderer r;
  auto fresh = std::move(font::Shaper::init({}).value());
  ShapingCache cache;
  for (const Case& c : cases) {
    TestScreen screen(64, 1);
    for (const std::string& edit : c.edits) {
      screen.feed(edit);
      ASSERT_TRUE(r.state.update(screen.term));
      const auto& cells = r.state.row_data[0].cells;
      std::vector<std::optional<uint16_t>> cursors = {std::nullopt};
      for (uint16_t x = 0; x < 40; ++x) cursors.push_back(x);
      for (std::optional<uint16_t> cursor : cursors) {
        SCOPED_TRACE(std::string(c.name) + " after \"" + edit + "\", cursor " +
                     (cursor ? std::to_string(*cursor) : "none"));
        font::shaper::RunIterator runs(*r.shaper, *r.grid, cells, cursor);
        for (;;) {
          auto run = runs.next();
          ASSERT_TRUE(run.ok());
          if (!run.value()) break;
          auto cached = cache.shape(*r.shaper, **run);
          ASSERT_TRUE(cached.ok());
          const std::vector<font::shape::Cell> got(cached->begin(), cached->end());
          fresh->run_state = r.shaper->run_state;
          auto want = fresh->shape(**run);
          ASSERT_TRUE(want.ok());
          EXPECT_EQ(got, std::vector<font::shape::Cell>(want->begin(), want->end()))
              << "run at column " << run.value()->offset << " of " << run.value()->cells << " cells";
        }
      }
    }
  }
  fresh->flush_release_pool();
}

}  // namespace
}  // namespace halvane::renderer
