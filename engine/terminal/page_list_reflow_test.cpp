// The reflow against a plain model of it: every source cell laid out one at
// a time at the new width, with what it owns in its page compared by value.
// Random scrollbacks of narrow and wide text, graphemes, styles, links,
// protected cells, background-colour blanks, soft-wrapped and blank lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "terminal/testing/page_list_fixtures.h"
#include "terminal/testing/text_screen.h"

namespace halvane::terminal {
namespace {

using testing::TextScreen;
using Tag = sgr::Attribute::Tag;
using Wide = Cell::Wide;

constexpr uint64_t kStyleBits = uint64_t{0xFFFF} << 26;
constexpr uint64_t kLinkBit = uint64_t{1} << 45;

// A cell by value: its word without the page-local style id and link bit,
// and what those and its grapheme stand for.
struct Model {
  uint64_t raw = 0;
  std::vector<uint32_t> grapheme;
  std::optional<Style> style;
  std::string link;

  bool operator==(const Model& o) const {
    const bool same_style = style.has_value() == o.style.has_value() && (!style || style->eql(*o.style));
    return raw == o.raw && grapheme == o.grapheme && same_style && link == o.link;
  }
};

Model model_of(const Page& page, const Cell& c) {
  Model m;
  m.raw = c.raw & ~(kStyleBits | kLinkBit);
  if (const auto extra = page.lookup_grapheme(c)) m.grapheme.assign(extra->begin(), extra->end());
  if (c.style_id() != 0) m.style = page.style(c.style_id());
  if (const auto id = page.lookup_hyperlink(c)) m.link = std::string(page.hyperlink_entry(*id).uri_text(page));
  return m;
}

Model with_wide(Wide w, bool protected_ = false) {
  Cell c;
  c.set_wide(w);
  c.set_protected(protected_);
  return Model{c.raw, {}, std::nullopt, {}};
}

struct ModelRow {
  std::vector<Model> cells;
  bool wrap = false;
  bool continuation = false;
  bool placeholder = false;  // holds a kitty image placeholder
  Row::SemanticPrompt prompt = Row::SemanticPrompt::none;
  std::vector<uint16_t> pins;  // columns of tracked pins other than the cursor's
  std::optional<uint16_t> cursor;
  bool operator==(const ModelRow& o) const {
    return cells == o.cells && wrap == o.wrap && continuation == o.continuation && placeholder == o.placeholder &&
           prompt == o.prompt;
  }
};

std::vector<ModelRow> rows_of(const Screen& s) {
  std::vector<ModelRow> rows;
  auto it = s.page_list.row_iterator(PageList::Direction::down, Point{Point::Tag::screen, {0, 0}}, std::nullopt);
  while (const auto r = it.next()) {
    const Page& page = r->node->page;
    const Row& row = r->row();
    ModelRow m;
    const Cell* cs = page.get_cells(row);
    for (uint16_t x = 0; x < page.size.cols; ++x) m.cells.push_back(model_of(page, cs[x]));
    m.wrap = row.wrap();
    m.continuation = row.wrap_continuation();
    m.placeholder = row.kitty_virtual_placeholder();
    m.prompt = row.semantic_prompt();
    for (const PageList::Pin* p : s.page_list.tracked_pins) {
      if (p->node != r->node || p->y != r->y) continue;
      if (p == s.cursor.pin) {
        m.cursor = p->x;
      } else {
        m.pins.push_back(p->x);
      }
    }
    rows.push_back(std::move(m));
  }
  return rows;
}

bool has_content(const Model& m) {
  Cell c;
  c.raw = m.raw;
  const bool colour =
      c.content_tag() == Cell::ContentTag::bg_color_palette || c.content_tag() == Cell::ContentTag::bg_color_rgb;
  return colour || (c.holds_codepoint() && c.codepoint() != 0) || c.wide() != Wide::narrow;
}

// The reflow one cell at a time, as the rows of the list read from the top.
std::vector<ModelRow> reflow_model(const std::vector<ModelRow>& src, uint16_t cols) {
  std::vector<ModelRow> out(1);
  out.back().cells.resize(cols);
  uint16_t x = 0;
  bool pending = false;
  uint64_t owed = 0;
  const auto new_row = [&] {
    out.emplace_back();
    out.back().cells.resize(cols);
    x = 0;
    pending = false;
  };
  const auto advance = [&] {
    if (x + 1 >= cols) {
      pending = true;
    } else {
      ++x;
    }
  };
  for (const ModelRow& r : src) {
    const auto old_cols = static_cast<uint16_t>(r.cells.size());
    uint16_t len = 0;
    if (r.wrap) {
      len = old_cols;
    } else {
      for (uint16_t i = old_cols; i > 0 && len == 0; --i) {
        if (has_content(r.cells[i - 1])) len = i;
      }
      if (len == 0 && r.prompt != Row::SemanticPrompt::none) len = 1;
    }
    for (const uint16_t px : r.pins) {
      if (px >= len) len = std::max<uint16_t>(len, static_cast<uint16_t>(std::min<int>(px, cols - 1 - x) + 1));
    }
    if (r.cursor) len = std::max<uint16_t>(len, static_cast<uint16_t>(*r.cursor + 1));
    len = std::min(len, old_cols);
    if (len == 0) {
      if (!r.continuation) ++owed;
      continue;
    }
    for (; owed > 0; --owed) new_row();
    out.back().prompt = r.prompt;
    for (uint16_t i = 0; i < len;) {
      if (pending) {
        out.back().wrap = true;
        new_row();
        out.back().prompt = r.prompt;
        out.back().continuation = true;
      }
      const Model& m = r.cells[i];
      Cell c;
      c.raw = m.raw;
      const bool colour =
          c.content_tag() == Cell::ContentTag::bg_color_palette || c.content_tag() == Cell::ContentTag::bg_color_rgb;
      if (colour) {
        out.back().cells[x] = m;
        advance();
        ++i;
      } else if (c.wide() == Wide::spacer_head || (c.wide() == Wide::spacer_tail && cols == 1)) {
        ++i;
      } else if (c.wide() == Wide::wide && cols == 1) {
        out.back().cells[x] = Model{};
        advance();
        i = static_cast<uint16_t>(i + 2);
      } else if (c.wide() == Wide::wide && x + 1 >= cols) {
        out.back().cells[x] = with_wide(Wide::spacer_head);
        pending = true;
      } else {
        out.back().cells[x] = m;
        if (c.is_kitty_placeholder()) out.back().placeholder = true;
        advance();
        ++i;
        if (c.wide() == Wide::wide && i >= old_cols) {
          out.back().cells[x] = with_wide(Wide::spacer_tail, c.protected_());
          advance();
        }
      }
    }
    if (!r.wrap) ++owed;
  }
  return out;
}

void print_random_scrollback(TextScreen& t, std::mt19937& rng) {
  const std::vector<std::string> narrow = {"a", "b", "z", " ", "e\xcc\x81", "\xe2\x9d\xa4\xef\xb8\x8f", "q",
                                           "\xf4\x8e\xbb\xae"};  // the last: the kitty placeholder
  const std::vector<std::string> wide = {"\xe4\xb8\x80", "\xf0\x9f\x98\x80", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"};
  for (int line = 0; line < 450; ++line) {
    const uint32_t shape = rng() % 10;
    const int len = shape == 0 ? 0 : shape < 4 ? static_cast<int>(rng() % 20) : static_cast<int>(rng() % 260);
    for (int i = 0; i < len; ++i) {
      const uint32_t roll = rng() % 200;
      Status st;
      if (roll < 4) st = t.set_attribute(sgr::Attribute::with_index(Tag::fg_256, static_cast<uint8_t>(rng())));
      if (roll >= 4 && roll < 6) st = t.set_attribute(sgr::Attribute::with_index(Tag::bg_256, 1 + rng() % 8));
      if (roll >= 6 && roll < 9) st = t.set_attribute(sgr::Attribute::of(Tag::unset));
      if (roll == 9) st = t.screen().start_hyperlink("https://h/" + std::to_string(rng() % 7), std::nullopt);
      ASSERT_TRUE(st);
      if (roll == 10 || roll == 11) t.screen().end_hyperlink();
      if (roll == 12) t.screen().cursor.protected_ = !t.screen().cursor.protected_;
      if (roll == 13) t.erase_chars(static_cast<uint16_t>(1 + rng() % 6));  // blanks, coloured when a bg is set
      if (roll >= 170) {
        ASSERT_TRUE(t.print_string(wide[rng() % wide.size()]));
      } else {
        ASSERT_TRUE(t.print_string(narrow[rng() % narrow.size()]));
      }
    }
    if (rng() % 8 == 0) t.erase_chars(static_cast<uint16_t>(1 + rng() % 30));  // a coloured or styled tail
    ASSERT_TRUE(t.set_attribute(sgr::Attribute::of(Tag::unset)));
    t.screen().end_hyperlink();
    t.screen().cursor.protected_ = false;
    ASSERT_TRUE(t.print_string("\n"));
  }
}

// Each width from the one before: what the reflow leaves is what the model
// lays out from the rows before it, and the rows added below are blank.
// Every page whole, and the screen's rows `expected` and then blank rows of
// `cols` cells.
void expect_rows(Screen& s, const std::vector<ModelRow>& expected, uint16_t cols) {
  for (auto* n = s.page_list.first; n != nullptr; n = n->next) ASSERT_TRUE(n->page.verify_integrity());
  const auto after = rows_of(s);
  ASSERT_GE(after.size(), expected.size());
  ModelRow blank;
  blank.cells.resize(cols);
  for (size_t y = 0; y < after.size(); ++y) {
    SCOPED_TRACE(y);
    ASSERT_EQ(after[y], y < expected.size() ? expected[y] : blank);
  }
}

TEST(ReflowModelTest, EveryCellLandsWhereTheCellByCellLayoutPutsIt) {
  for (const uint32_t seed : {1u, 2u}) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    TextScreen t(80, 12, 100'000'000);
    print_random_scrollback(t, rng);
    ASSERT_GE(testing::page_count(t.screen().page_list), 2u);
    for (const uint16_t cols : {79, 81, 40, 200, 7, 1, 2, 120, 80}) {
      SCOPED_TRACE(cols);
      const auto before = rows_of(t.screen());
      const auto expected = reflow_model(before, cols);
      ASSERT_TRUE(t.resize(cols, 12));
      ASSERT_NO_FATAL_FAILURE(expect_rows(t.screen(), expected, cols));
    }
  }
}

// Text without styles, graphemes or links: narrow and wide characters,
// protected cells, soft-wrapped, short and blank lines, over many pages.
void print_plain_scrollback(TextScreen& t, std::mt19937& rng, int lines) {
  const std::vector<std::string> wide = {"\xe4\xb8\x80", "\xf0\x9f\x98\x80"};
  for (int line = 0; line < lines; ++line) {
    const uint32_t shape = rng() % 10;
    const int len = shape == 0 ? 0 : shape < 4 ? static_cast<int>(rng() % 20) : static_cast<int>(rng() % 260);
    std::string text;
    for (int i = 0; i < len; ++i) {
      const uint32_t roll = rng() % 100;
      if (roll < 15) {
        text += wide[rng() % wide.size()];
      } else {
        text += static_cast<char>(roll < 25 ? ' ' : 'a' + roll % 26);
      }
    }
    if (rng() % 16 == 0) t.screen().cursor.protected_ = !t.screen().cursor.protected_;
    ASSERT_TRUE(t.print_string(text + "\n"));
  }
  t.screen().cursor.protected_ = false;
}

std::vector<const std::byte*> blocks_of(const PageList& list) {
  std::vector<const std::byte*> blocks;
  for (auto* n = list.first; n != nullptr; n = n->next) blocks.push_back(n->page.memory.ptr);
  return blocks;
}

// A plain scrollback lays its new pages out in the blocks of the pages it
// has read: what they held before must not show through, not in the rows a
// reflow writes, nor in those it leaves blank, nor in the rows output adds
// after it. The cursor stands inside the last line and a pin in the history.
TEST(ReflowModelTest, PlainScrollbackLandsWhereTheModelPutsItInTheBlocksItLeaves) {
  std::mt19937 rng(7);
  TextScreen t(80, 12, 100'000'000);
  print_plain_scrollback(t, rng, 1500);
  ASSERT_TRUE(t.print_string("the last line, where the cursor stays"));
  t.cursor_left(9);
  auto pin = t.screen().page_list.track_pin(testing::pin_at(t.screen(), 5, 1500));
  ASSERT_TRUE(pin);
  ASSERT_GE(testing::page_count(t.screen().page_list), 4u);
  for (const uint16_t cols : {79, 81, 40, 200, 7, 2, 120, 80}) {
    SCOPED_TRACE(cols);
    const auto before = rows_of(t.screen());
    const auto expected = reflow_model(before, cols);
    const auto old_blocks = blocks_of(t.screen().page_list);
    const uint32_t at_cursor = t.screen().cursor.pin->cell().codepoint();
    const uint32_t at_pin = (*pin)->cell().codepoint();
    ASSERT_TRUE(t.resize(cols, 12));
    EXPECT_EQ(t.screen().cursor.pin->cell().codepoint(), at_cursor);
    EXPECT_EQ((*pin)->cell().codepoint(), at_pin);
    ASSERT_NO_FATAL_FAILURE(expect_rows(t.screen(), expected, cols));
    const auto new_blocks = blocks_of(t.screen().page_list);
    EXPECT_TRUE(std::any_of(new_blocks.begin(), new_blocks.end(), [&](const std::byte* b) {
      return std::find(old_blocks.begin(), old_blocks.end(), b) != old_blocks.end();
    })) << "the new pages reuse the blocks of the old";
  }
  // Rows that output adds after the reflow start blank.
  const auto rows_before = rows_of(t.screen()).size();
  for (int i = 0; i < 700; ++i) ASSERT_TRUE(t.print_string("\n"));
  const auto rows = rows_of(t.screen());
  ModelRow blank;
  blank.cells.resize(80);
  for (size_t y = rows_before; y < rows.size(); ++y) {
    SCOPED_TRACE(y);
    ASSERT_EQ(rows[y], blank);
  }
}

// However little page memory is left, a reflow of plain text that reuses its
// blocks either ends as a reflow with all the memory it wants does, or fails
// before it changed anything: it never runs out half-way.
TEST(ReflowModelTest, PlainReflowWithLittleMemoryEndsWholeOrNotAtAll) {
  const auto fill = [](TextScreen& t) {
    // Full rows, each two at 79 columns: the new pages outnumber the old.
    for (int i = 0; i < 1200; ++i) {
      std::string line = "line " + std::to_string(i) + " ";
      line.resize(80, static_cast<char>('a' + i % 26));
      ASSERT_TRUE(t.print_string(line + "\n"));
    }
    ASSERT_TRUE(t.print_string("last"));
  };
  TextScreen reference(80, 10, 100'000'000);
  fill(reference);
  ASSERT_TRUE(reference.resize(79, 10));
  const std::string reflowed = testing::frame_text(reference.screen(), Point::Tag::screen);
  for (int remaining = 0; remaining < 16; ++remaining) {
    SCOPED_TRACE(remaining);
    testing::FailingPageAllocator pages;
    TextScreen t(80, 10, 100'000'000, pages);
    ASSERT_TRUE(t.started());
    fill(t);
    ASSERT_GE(testing::page_count(t.screen().page_list), 2u);
    const std::string before = testing::frame_text(t.screen(), Point::Tag::screen);
    pages.remaining = remaining;
    if (t.resize(79, 10)) {
      EXPECT_EQ(testing::frame_text(t.screen(), Point::Tag::screen), reflowed);
    } else {
      EXPECT_EQ(t.screen().page_list.cols, 80);
      EXPECT_EQ(testing::frame_text(t.screen(), Point::Tag::screen), before);
    }
    EXPECT_TRUE(testing::pins_are_valid(t.screen().page_list));
    for (auto* n = t.screen().page_list.first; n != nullptr; n = n->next) ASSERT_TRUE(n->page.verify_integrity());
  }
}

}  // namespace
}  // namespace halvane::terminal
