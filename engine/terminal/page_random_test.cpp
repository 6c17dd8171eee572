// Seeded random operation sequences over a few pages, checked against a plain
// model of their cells and by every page's own integrity check.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "terminal/page.h"
#include "terminal/testing/page_fixtures.h"

namespace halvane::terminal {
namespace {

using testing::OwnedPage;

// The variant keeps explicit string ids apart from implicit numeric ones, and the defaulted
// equality compares which alternative is held as well as its value. A page that turned the number
// 3 into the text "3" would therefore fail the comparison.
struct ModelLink {
  std::variant<std::string, uint32_t> id;
  std::string uri;
  bool operator==(const ModelLink&) const = default;
};

// A default-constructed ModelCell stands for a cleared cell: codepoint 0, no extra codepoints, no
// style and no link. The operations that blank a range rely on this.
struct ModelCell {
  uint32_t cp = 0;
  std::vector<uint32_t> extra;
  std::optional<Style> style;
  std::optional<ModelLink> link;
};

using ModelPage = std::vector<std::vector<ModelCell>>;

constexpr uint16_t kRows = 8;

Capacity roomy_capacity(uint16_t cols) { return Capacity{cols, kRows, 64, 48 * 16, 4096, 4096}; }

// Twelve style ids, two hyperlink ids, sixteen grapheme chunks.
Capacity tight_capacity(uint16_t cols) { return Capacity{cols, kRows, 16, 48 * 4, 256, 512}; }

// Page p and model_[p] must describe the same cells after each operation, so whatever changes one
// has to change the other. Cloning and rebuilding swap the page while leaving its model alone,
// which is how they prove that nothing visible changed.
class RandomPages {
 public:
  RandomPages(uint32_t seed, Capacity (*capacity)(uint16_t)) : rng_(seed) {
    // Two equal widths and one wider page let row copies run between like pages, and in both
    // directions between unlike ones.
    for (uint16_t cols : {12, 12, 16}) {
      pages_.push_back(std::make_unique<OwnedPage>(capacity(cols), kRows));
      model_.emplace_back(kRows, std::vector<ModelCell>(cols));
    }
  }

  void run(int steps) {
    for (int step = 0; step < steps; ++step) {
      step_ = step;
      // The case ranges are percentages: 45 write, 10 clear, 25 copy, 12 move, 4 clone and 4
      // rebuild.
      switch (pick(100)) {
        case 0 ... 44: write_cell(); break;
        case 45 ... 54: clear_range(); break;
        case 55 ... 79: copy_row(); break;
        case 80 ... 91: move_cells(); break;
        case 92 ... 95: clone_page(); break;
        default: rebuild_page(); break;
      }
      if (step % 25 == 0) check();
      // A failed ASSERT returns only from the helper it sits in, so the loop has to look for the
      // failure itself before it goes on with a page and model that may disagree.
      if (::testing::Test::HasFatalFailure()) return;
    }
    check();
  }

  int copies_failed = 0;
  int copies = 0;

 private:
  // Plain modulo on mt19937 gives the same sequence with every standard library, which the
  // standard distributions do not promise. n must not be zero.
  uint32_t pick(uint32_t n) { return rng_() % n; }
  Page& page(size_t i) { return **pages_[i]; }

  Style random_style() {
    Style s;
    // Twelve colours, each with or without bold, make 24 styles. A tight page has only twelve ids,
    // so add_style can run out there.
    s.fg_color = Color::palette(static_cast<uint8_t>(pick(12)));
    if (pick(3) == 0) s.flags |= Style::kBold;
    return s;
  }

  ModelLink random_link() {
    // Everything in the link follows from n, so equal draws repeat the same link and exercise
    // sharing. For n = 3 the id is the number 3 and the URI ends in 21 letters and "3"; for n = 4
    // the id is the string "id-4".
    const uint32_t n = pick(8);
    ModelLink l;
    if (n % 2 == 0) {
      l.id = "id-" + std::to_string(n);
    } else {
      l.id = n;
    }
    l.uri = "https://example.org/" + std::string(n * 7, 'p') + std::to_string(n);
    return l;
  }

  void write_cell() {
    const size_t p = pick(pages_.size());
    Page& pg = page(p);
    const uint16_t y = static_cast<uint16_t>(pick(pg.size.rows));
    const uint16_t x = static_cast<uint16_t>(pick(pg.size.cols));
    Row& row = pg.get_row(y);
    // The old contents must be cleared before the cell is overwritten. Assigning a new value
    // directly would lose the style id and the grapheme and link marks without giving back what
    // they refer to, and the exact reference check would then fail.
    pg.clear_cells(row, x, x + 1);
    ModelCell m;
    m.cp = 'a' + pick(26);
    Cell& cell = pg.get_cells(row)[x];
    cell = Cell::with_codepoint(m.cp);

    if (pick(2) == 0) {
      const Style s = random_style();
      // The reference that add_style returns passes to the cell, so nothing is released here. When
      // the set is full, both cell and model stay unstyled.
      if (const auto id = pg.add_style(s)) {
        cell.set_style_id(*id);
        row.set_styled(true);
        m.style = s;
      }
    }
    if (pick(4) == 0) {
      const uint32_t count = 1 + pick(6);
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t cp = 0x300 + pick(64);
        // Codepoints appended before a failure stay in the page, so the model records each one
        // only after it has gone in.
        if (!pg.append_grapheme(row, cell, cp)) break;
        m.extra.push_back(cp);
      }
    }
    if (pick(4) == 0) {
      const ModelLink l = random_link();
      if (const auto id = pg.insert_hyperlink(Hyperlink{l.id, l.uri})) {
        if (pg.set_hyperlink(row, cell, *id)) m.link = l;
        // The reference from insert_hyperlink belongs to this function, while the cell holds its
        // own. It is dropped whether or not set_hyperlink succeeded.
        pg.release_hyperlink(*id);
      }
    }
    model_[p][y][x] = m;
  }

  void clear_range() {
    const size_t p = pick(pages_.size());
    Page& pg = page(p);
    const uint16_t y = static_cast<uint16_t>(pick(pg.size.rows));
    const uint16_t l = static_cast<uint16_t>(pick(pg.size.cols));
    // r is exclusive and lies between l + 1 and the column count: with 12 columns and l = 9 it is
    // 10, 11 or 12.
    const uint16_t r = static_cast<uint16_t>(l + 1 + pick(pg.size.cols - l));
    pg.clear_cells(pg.get_row(y), l, r);
    for (uint16_t x = l; x < r; ++x) model_[p][y][x] = ModelCell{};
  }

  void copy_row() {
    const size_t sp = pick(pages_.size());
    const size_t dp = pick(pages_.size());
    Page& src = page(sp);
    Page& dst = page(dp);
    const uint16_t sy = static_cast<uint16_t>(pick(src.size.rows));
    uint16_t dy = static_cast<uint16_t>(pick(dst.size.rows));
    if (sp == dp && sy == dy) dy = (dy + 1) % dst.size.rows;
    const uint16_t limit = std::min(src.size.cols, dst.size.cols);
    const bool full = pick(2) == 0;
    const uint16_t xs = full ? 0 : static_cast<uint16_t>(pick(limit));
    // A full copy passes the destination's width even if the source is narrower. From 12 columns
    // into 16, xe is 16 but end is 12, so the model expects columns 12 to 15 to keep their
    // contents.
    const uint16_t xe = full ? dst.size.cols : static_cast<uint16_t>(xs + 1 + pick(limit - xs));
    const uint16_t end = std::min(xe, limit);
    ++copies;
    const Status st = dst.clone_partial_row_from(src, dst.get_row(dy), src.get_row(sy), xs, xe);
    if (st) {
      for (uint16_t x = xs; x < end; ++x) model_[dp][dy][x] = model_[sp][sy][x];
      return;
    }
    // A failed copy leaves the page consistent with the row to be copied again;
    // here it is cleared instead.
    ++copies_failed;
    ASSERT_TRUE(testing::page_is_sound(dst)) << "step " << step_ << " after " << error_name(st.error());
    dst.clear_cells(dst.get_row(dy), xs, end);
    for (uint16_t x = xs; x < end; ++x) model_[dp][dy][x] = ModelCell{};
  }

  void move_cells() {
    const size_t p = pick(pages_.size());
    Page& pg = page(p);
    const uint16_t sy = static_cast<uint16_t>(pick(pg.size.rows));
    // The offset from sy is 1 to rows - 1, so the two rows always differ. With 8 rows, sy = 6 and
    // a draw of 3 give (6 + 1 + 3) % 8 = 2. The model loop below depends on this, since it blanks
    // each source cell as it goes.
    const uint16_t dy = static_cast<uint16_t>((sy + 1 + pick(pg.size.rows - 1)) % pg.size.rows);
    const uint16_t len = static_cast<uint16_t>(1 + pick(pg.size.cols));
    const uint16_t sl = static_cast<uint16_t>(pick(pg.size.cols - len + 1));
    const uint16_t dl = static_cast<uint16_t>(pick(pg.size.cols - len + 1));
    pg.move_cells(pg.get_row(sy), sl, pg.get_row(dy), dl, len);
    for (uint16_t i = 0; i < len; ++i) {
      model_[p][dy][dl + i] = model_[p][sy][sl + i];
      model_[p][sy][sl + i] = ModelCell{};
    }
  }

  void clone_page() {
    const size_t p = pick(pages_.size());
    auto copy = page(p).clone(mmap_page_allocator());
    ASSERT_TRUE(copy);
    pages_[p] = std::make_unique<OwnedPage>(*copy);
  }

  // A fresh page of the same capacity takes every row: ids are handed out anew.
  void rebuild_page() {
    const size_t p = pick(pages_.size());
    Page& old = page(p);
    auto fresh = std::make_unique<OwnedPage>(old.capacity, old.size.rows);
    for (uint16_t y = 0; y < old.size.rows; ++y) {
      const Status st = (**fresh).clone_partial_row_from(old, (**fresh).get_row(y), old.get_row(y), 0, old.size.cols);
      ASSERT_TRUE(st) << "step " << step_ << ": " << error_name(st.error());
    }
    // The old page is replaced only after all its rows have been copied, because they are read
    // from it until then.
    pages_[p] = std::move(fresh);
  }

  void check() {
    for (size_t p = 0; p < pages_.size(); ++p) {
      const Page& pg = page(p);
      // Exact counting is possible here because no operation keeps a reference of its own once it
      // has returned.
      ASSERT_TRUE(testing::page_is_sound(pg, Page::RefCheck::exact)) << "page " << p << " step " << step_;
      for (uint16_t y = 0; y < pg.size.rows; ++y) {
        const Cell* cs = pg.get_cells(pg.get_row(y));
        for (uint16_t x = 0; x < pg.size.cols; ++x) check_cell(pg, cs[x], model_[p][y][x], p, x, y);
      }
    }
  }

  void check_cell(const Page& pg, const Cell& c, const ModelCell& m, size_t p, uint16_t x, uint16_t y) {
    const auto where = [&] {
      return "page " + std::to_string(p) + " (" + std::to_string(x) + "," + std::to_string(y) + ") step " +
             std::to_string(step_);
    };
    ASSERT_EQ(c.codepoint(), m.cp) << where();
    std::vector<uint32_t> extra;
    if (const auto cps = pg.lookup_grapheme(c)) extra.assign(cps->begin(), cps->end());
    ASSERT_EQ(extra, m.extra) << where();
    // Ids change when a page is rebuilt, so only their presence is compared, 0 meaning unstyled;
    // the style itself is then compared by value.
    ASSERT_EQ(c.style_id() != 0, m.style.has_value()) << where();
    if (m.style) {
      ASSERT_TRUE(pg.style(c.style_id()).eql(*m.style)) << where();
    }
    ASSERT_EQ(c.hyperlink(), m.link.has_value()) << where();
    if (m.link) {
      const auto& e = pg.hyperlink_entry(*pg.lookup_hyperlink(c));
      ModelLink got;
      if (e.kind == hyperlink::IdKind::implicit) {
        got.id = e.id.implicit;
      } else {
        got.id = std::string(e.id_text(pg));
      }
      got.uri = std::string(e.uri_text(pg));
      ASSERT_EQ(got, *m.link) << where();
    }
  }

  std::mt19937 rng_;
  std::vector<std::unique_ptr<OwnedPage>> pages_;
  std::vector<ModelPage> model_;
  int step_ = 0;
};

TEST(PageRandom, OperationSequencesMatchTheModel) {
  for (uint32_t seed : {1u, 7u, 42u, 2026u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomPages pages(seed, roomy_capacity);
    pages.run(5000);
    if (HasFatalFailure()) return;
    // About a quarter of 5000 steps are copies, some 1250, so this floor shows that the sequence
    // really exercised them.
    EXPECT_GT(pages.copies, 1000);
  }
}

// Tight pages make copies fail part-way; every page must stay sound.
TEST(PageRandom, FailedCopiesLeavePagesSound) {
  for (uint32_t seed : {3u, 99u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomPages pages(seed, tight_capacity);
    pages.run(4000);
    if (HasFatalFailure()) return;
    // Without enough failed copies the test would pass without having reached the path it is meant
    // to cover.
    EXPECT_GT(pages.copies_failed, 20);
  }
}

}  // namespace
}  // namespace halvane::terminal
