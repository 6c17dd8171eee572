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

struct ModelLink {
  std::variant<std::string, uint32_t> id;
  std::string uri;
  bool operator==(const ModelLink&) const = default;
};

struct ModelCell {
  uint32_t cp = 0;
  std::vector<uint32_t> extra;
  std::optional<Style> style;
  std::optional<ModelLink> link;
};

using ModelPage = std::vector<std::vector<ModelCell>>;

constexpr uint16_t kRows = 8;

Capacity roomyCapacity(uint16_t cols) { return Capacity{cols, kRows, 64, 48 * 16, 4096, 4096}; }

// Twelve style ids, two hyperlink ids, sixteen grapheme chunks.
Capacity tightCapacity(uint16_t cols) { return Capacity{cols, kRows, 16, 48 * 4, 256, 512}; }

class RandomPages {
 public:
  RandomPages(uint32_t seed, Capacity (*capacity)(uint16_t)) : rng_(seed) {
    for (uint16_t cols : {12, 12, 16}) {
      pages_.push_back(std::make_unique<OwnedPage>(capacity(cols), kRows));
      model_.emplace_back(kRows, std::vector<ModelCell>(cols));
    }
  }

  void run(int steps) {
    for (int step = 0; step < steps; ++step) {
      step_ = step;
      switch (pick(100)) {
        case 0 ... 44: writeCell(); break;
        case 45 ... 54: clearRange(); break;
        case 55 ... 79: copyRow(); break;
        case 80 ... 91: moveCells(); break;
        case 92 ... 95: clonePage(); break;
        default: rebuildPage(); break;
      }
      if (step % 25 == 0) check();
      if (::testing::Test::HasFatalFailure()) return;
    }
    check();
  }

  int copies_failed = 0;
  int copies = 0;

 private:
  uint32_t pick(uint32_t n) { return rng_() % n; }
  Page& page(size_t i) { return **pages_[i]; }

  Style randomStyle() {
    Style s;
    s.fg_color = Color::palette(static_cast<uint8_t>(pick(12)));
    if (pick(3) == 0) s.flags |= Style::kBold;
    return s;
  }

  ModelLink randomLink() {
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

  void writeCell() {
    const size_t p = pick(pages_.size());
    Page& pg = page(p);
    const uint16_t y = static_cast<uint16_t>(pick(pg.size.rows));
    const uint16_t x = static_cast<uint16_t>(pick(pg.size.cols));
    Row& row = pg.getRow(y);
    pg.clearCells(row, x, x + 1);
    ModelCell m;
    m.cp = 'a' + pick(26);
    Cell& cell = pg.getCells(row)[x];
    cell = Cell::withCodepoint(m.cp);

    if (pick(2) == 0) {
      const Style s = randomStyle();
      if (const auto id = pg.addStyle(s)) {
        cell.setStyleId(*id);
        row.setStyled(true);
        m.style = s;
      }
    }
    if (pick(4) == 0) {
      const uint32_t count = 1 + pick(6);
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t cp = 0x300 + pick(64);
        if (!pg.appendGrapheme(row, cell, cp)) break;
        m.extra.push_back(cp);
      }
    }
    if (pick(4) == 0) {
      const ModelLink l = randomLink();
      if (const auto id = pg.insertHyperlink(Hyperlink{l.id, l.uri})) {
        if (pg.setHyperlink(row, cell, *id)) m.link = l;
        pg.releaseHyperlink(*id);
      }
    }
    model_[p][y][x] = m;
  }

  void clearRange() {
    const size_t p = pick(pages_.size());
    Page& pg = page(p);
    const uint16_t y = static_cast<uint16_t>(pick(pg.size.rows));
    const uint16_t l = static_cast<uint16_t>(pick(pg.size.cols));
    const uint16_t r = static_cast<uint16_t>(l + 1 + pick(pg.size.cols - l));
    pg.clearCells(pg.getRow(y), l, r);
    for (uint16_t x = l; x < r; ++x) model_[p][y][x] = ModelCell{};
  }

  void copyRow() {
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
    const uint16_t xe = full ? dst.size.cols : static_cast<uint16_t>(xs + 1 + pick(limit - xs));
    const uint16_t end = std::min(xe, limit);
    ++copies;
    const Status st = dst.clonePartialRowFrom(src, dst.getRow(dy), src.getRow(sy), xs, xe);
    if (st) {
      for (uint16_t x = xs; x < end; ++x) model_[dp][dy][x] = model_[sp][sy][x];
      return;
    }
    // A failed copy leaves the page consistent with the row to be copied again;
    // here it is cleared instead.
    ++copies_failed;
    ASSERT_TRUE(testing::pageIsSound(dst)) << "step " << step_ << " after " << error_name(st.error());
    dst.clearCells(dst.getRow(dy), xs, end);
    for (uint16_t x = xs; x < end; ++x) model_[dp][dy][x] = ModelCell{};
  }

  void moveCells() {
    const size_t p = pick(pages_.size());
    Page& pg = page(p);
    const uint16_t sy = static_cast<uint16_t>(pick(pg.size.rows));
    const uint16_t dy = static_cast<uint16_t>((sy + 1 + pick(pg.size.rows - 1)) % pg.size.rows);
    const uint16_t len = static_cast<uint16_t>(1 + pick(pg.size.cols));
    const uint16_t sl = static_cast<uint16_t>(pick(pg.size.cols - len + 1));
    const uint16_t dl = static_cast<uint16_t>(pick(pg.size.cols - len + 1));
    pg.moveCells(pg.getRow(sy), sl, pg.getRow(dy), dl, len);
    for (uint16_t i = 0; i < len; ++i) {
      model_[p][dy][dl + i] = model_[p][sy][sl + i];
      model_[p][sy][sl + i] = ModelCell{};
    }
  }

  void clonePage() {
    const size_t p = pick(pages_.size());
    auto copy = page(p).clone(mmapPageAllocator());
    ASSERT_TRUE(copy);
    pages_[p] = std::make_unique<OwnedPage>(*copy);
  }

  // A fresh page of the same capacity takes every row: ids are handed out anew.
  void rebuildPage() {
    const size_t p = pick(pages_.size());
    Page& old = page(p);
    auto fresh = std::make_unique<OwnedPage>(old.capacity, old.size.rows);
    for (uint16_t y = 0; y < old.size.rows; ++y) {
      const Status st = (**fresh).clonePartialRowFrom(old, (**fresh).getRow(y), old.getRow(y), 0, old.size.cols);
      ASSERT_TRUE(st) << "step " << step_ << ": " << error_name(st.error());
    }
    pages_[p] = std::move(fresh);
  }

  void check() {
    for (size_t p = 0; p < pages_.size(); ++p) {
      const Page& pg = page(p);
      ASSERT_TRUE(testing::pageIsSound(pg, Page::RefCheck::exact)) << "page " << p << " step " << step_;
      for (uint16_t y = 0; y < pg.size.rows; ++y) {
        const Cell* cs = pg.getCells(pg.getRow(y));
        for (uint16_t x = 0; x < pg.size.cols; ++x) checkCell(pg, cs[x], model_[p][y][x], p, x, y);
      }
    }
  }

  void checkCell(const Page& pg, const Cell& c, const ModelCell& m, size_t p, uint16_t x, uint16_t y) {
    const auto where = [&] {
      return "page " + std::to_string(p) + " (" + std::to_string(x) + "," + std::to_string(y) + ") step " +
             std::to_string(step_);
    };
    ASSERT_EQ(c.codepoint(), m.cp) << where();
    std::vector<uint32_t> extra;
    if (const auto cps = pg.lookupGrapheme(c)) extra.assign(cps->begin(), cps->end());
    ASSERT_EQ(extra, m.extra) << where();
    ASSERT_EQ(c.styleId() != 0, m.style.has_value()) << where();
    if (m.style) {
      ASSERT_TRUE(pg.style(c.styleId()).eql(*m.style)) << where();
    }
    ASSERT_EQ(c.hyperlink(), m.link.has_value()) << where();
    if (m.link) {
      const auto& e = pg.hyperlinkEntry(*pg.lookupHyperlink(c));
      ModelLink got;
      if (e.kind == hyperlink::IdKind::implicit) {
        got.id = e.id.implicit;
      } else {
        got.id = std::string(e.idText(pg));
      }
      got.uri = std::string(e.uriText(pg));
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
    RandomPages pages(seed, roomyCapacity);
    pages.run(5000);
    if (HasFatalFailure()) return;
    EXPECT_GT(pages.copies, 1000);
  }
}

// Tight pages make copies fail part-way; every page must stay sound.
TEST(PageRandom, FailedCopiesLeavePagesSound) {
  for (uint32_t seed : {3u, 99u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomPages pages(seed, tightCapacity);
    pages.run(4000);
    if (HasFatalFailure()) return;
    EXPECT_GT(pages.copies_failed, 20);
  }
}

}  // namespace
}  // namespace halvane::terminal
