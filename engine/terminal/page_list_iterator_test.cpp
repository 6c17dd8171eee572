/*
 * Checks the iterators over lists whose layout is known: chunk bounds against page boundaries,
 * rows and cells visited once and in order both ways, and prompts found from unmarked and
 * continuation rows. Rows of the long list carry consecutive labels, so a skipped or repeated row
 * shows up as a wrong label.
 */
#include <gtest/gtest.h>

#include <vector>

#include "terminal/page_list.h"
#include "terminal/testing/page_list_fixtures.h"

namespace halvane::terminal {
namespace {

using testing::label_of;
using Chunk = PageList::PageChunk;
using Dir = PageList::Direction;
using Pin = PageList::Pin;
using Tag = Point::Tag;

// A list of 24 active rows and 3,000 rows of history at 80 columns (582 rows
// a page), every row labelled 1, 2, ... from the top.
struct ManyPages : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 80, 24, 100'000'000));
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(list.grow());
    // The result of label_all is one past the last label, so rows is both the row count and the
    // last label: 3024, which at 582 a page takes six pages.
    rows = testing::label_all(list) - 1;
  }
  PageList list;
  uint32_t rows = 0;
};

TEST_F(ManyPages, PageIteratorChunksInBothDirections) {
  PageList::Node* a = list.first;
  PageList::Node* b = a->next;
  PageList::Node* c = b->next;
  const Point from{Tag::screen, {0, 5}};
  // Row 1166 is row 2 of the third page (2 * 582 = 1164), so the last chunk ends at 3.
  const Point to{Tag::screen, {0, 582 * 2 + 2}};
  auto down = list.page_iterator(Dir::down, from, to);
  EXPECT_EQ(down.next(), (Chunk{a, 5, 582}));
  EXPECT_EQ(down.next(), (Chunk{b, 0, 582}));
  EXPECT_EQ(down.next(), (Chunk{c, 0, 3}));
  EXPECT_EQ(down.next(), std::nullopt);
  auto up = list.page_iterator(Dir::up, from, to);
  EXPECT_EQ(up.next(), (Chunk{c, 0, 3}));
  EXPECT_EQ(up.next(), (Chunk{b, 0, 582}));
  EXPECT_EQ(up.next(), (Chunk{a, 5, 582}));
  EXPECT_EQ(up.next(), std::nullopt);

  auto inside = list.page_iterator(Dir::down, Point{Tag::screen, {0, 10}}, Point{Tag::screen, {0, 20}});
  EXPECT_EQ(inside.next(), (Chunk{a, 10, 21}));
  EXPECT_EQ(inside.next(), std::nullopt);
}

TEST_F(ManyPages, RowIteratorsVisitEveryRowOnce) {
  const struct {
    Point from;
    std::optional<Point> to;
    uint32_t first_label;
    uint32_t last_label;
  } ranges[] = {
      {Point{Tag::screen, {}}, std::nullopt, 1, rows},
      {Point{Tag::screen, {0, 570}}, Point{Tag::screen, {0, 1200}}, 571, 1201},  // starts and ends mid page
      {Point{Tag::history, {}}, std::nullopt, 1, rows - 24},
      {Point{Tag::active, {}}, std::nullopt, rows - 23, rows},
  };
  // Labels run one ahead of screen rows, so rows 570 to 1200 must give labels 571 to 1201, 631 in
  // all, across two page boundaries.
  for (const auto& r : ranges) {
    std::vector<uint32_t> seen;
    auto down = list.row_iterator(Dir::down, r.from, r.to);
    while (const auto row = down.next()) seen.push_back(label_of(*row));
    // Asserted first, since the loop below checks only as many labels as were seen: a walk that
    // stopped early would pass it.
    ASSERT_EQ(seen.size(), r.last_label - r.first_label + 1);
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], r.first_label + i) << i;

    seen.clear();
    auto up = list.row_iterator(Dir::up, r.from, r.to);
    while (const auto row = up.next()) seen.push_back(label_of(*row));
    ASSERT_EQ(seen.size(), r.last_label - r.first_label + 1);
    for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], r.last_label - i) << i;
  }
}

TEST(PageListIterators, HistoryOfAListWithoutHistoryIsEmpty) {
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 80, 24, 0));
  // All 24 rows are active, so the history area has no row to start from.
  auto it = list.row_iterator(Dir::down, Point{Tag::history, {}}, std::nullopt);
  EXPECT_EQ(it.next(), std::nullopt);
}

TEST(PageListIterators, CellIteratorCoversWholeRows) {
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 3, 2, 0));
  std::vector<std::pair<int, int>> down;
  auto d = list.cell_iterator(Dir::down);
  while (const auto c = d.next()) down.emplace_back(c->y, c->x);
  const std::vector<std::pair<int, int>> expected{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}};
  EXPECT_EQ(down, expected);
  std::vector<std::pair<int, int>> up;
  auto u = list.cell_iterator(Dir::up);
  while (const auto c = u.next()) up.emplace_back(c->y, c->x);
  const std::vector<std::pair<int, int>> reversed(expected.rbegin(), expected.rend());
  EXPECT_EQ(up, reversed);
}

TEST(PageListIterators, PromptIterators) {
  using SP = Row::SemanticPrompt;
  PageList list;
  ASSERT_TRUE(list.init(heap_allocator(), mmap_page_allocator(), 10, 8, 0));
  // Rows 1 to 3 are one prompt and row 5 is another; rows 0, 4, 6 and 7 have no mark.
  const SP marks[] = {SP::none, SP::prompt, SP::prompt_continuation, SP::prompt_continuation,
                      SP::none, SP::prompt, SP::none, SP::none};
  for (uint16_t y = 0; y < 8; ++y) list.first->page.get_row(y).set_semantic_prompt(marks[y]);

  PageList::PromptIterator down;
  down.current = Pin{list.first, 0, 0, false};
  down.direction = Dir::down;
  EXPECT_EQ(down.next()->y, 1);
  EXPECT_EQ(down.next()->y, 5);
  EXPECT_EQ(down.next(), std::nullopt);

  // Started below a two-row prompt, going up: the prompt row itself.
  PageList::PromptIterator up;
  up.current = Pin{list.first, 4, 0, false};
  up.direction = Dir::up;
  // Rows 3 and 2 are continuations, so the climb goes on to row 1. Above it only the unmarked row
  // 0 is left, and the walk ends.
  EXPECT_EQ(up.next()->y, 1);
  EXPECT_EQ(up.next(), std::nullopt);

  // Started on a continuation row, going down: that row.
  PageList::PromptIterator cont;
  cont.current = Pin{list.first, 3, 0, false};
  cont.direction = Dir::down;
  // Its prompt starts on row 1, but a walk down does not look above its start.
  EXPECT_EQ(cont.next()->y, 3);
}

}  // namespace
}  // namespace halvane::terminal
