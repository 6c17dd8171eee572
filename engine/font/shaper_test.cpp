/*
 * Checks the way from rows of terminal cells to glyphs in columns, then the parsing of feature
 * settings and the release thread. A shaping test builds its row with row, cluster and
 * spacer_tail, and shape_row drives the run iterator and the shaper in turn over it; the sprite
 * test fills run_state by hand instead. Expected glyphs are looked up in the face through
 * glyph_of, not written as numbers, so a difference from them shows that the font substituted a
 * glyph. The release thread tests share a counter and a list, which they reset before use.
 */
#include "font/shaper.h"

#include <gtest/gtest.h>
#include <hb.h>

#include <atomic>
#include <thread>

#include "font/run_iterator.h"
#include "font/shared_grid_set.h"
#include "font/testing/font_files.h"
#include "raster/sprite/grid_face.h"
#include "test_wait.h"
#include "platform/testing/process_state.h"

namespace halvane::font {
namespace {

using CellData = terminal::render::RenderState::CellData;
using terminal::Cell;
using halvane::testing::LogCapture;

// Comes to 13 pixels an em. The mark offset test below uses that 13 to turn font units into
// pixels, so the two must change together.
constexpr FaceSize kSize{13, 72, 72};

// One row of cells: a narrow cell per codepoint of `text`.
std::vector<CellData> row(std::u32string_view text) {
  std::vector<CellData> cells;
  for (char32_t cp : text) cells.push_back({Cell::with_codepoint(cp), {}, {}});
  return cells;
}

// A cell holding a grapheme cluster.
CellData cluster(std::u32string_view codepoints, bool wide) {
  // The first codepoint lives in the raw cell and the others in grapheme, so codepoints must hold
  // at least one.
  CellData c{Cell::with_codepoint(codepoints[0]), {}, {}};
  c.raw.set_content_tag(Cell::ContentTag::codepoint_grapheme);
  if (wide) c.raw.set_wide(Cell::Wide::wide);
  for (size_t i = 1; i < codepoints.size(); ++i) c.grapheme.push_back(codepoints[i]);
  return c;
}

// The second column of a wide cell, without a codepoint of its own. It belongs right after a
// cluster made with wide set.
CellData spacer_tail() {
  CellData c{Cell::with_codepoint(0), {}, {}};
  c.raw.set_wide(Cell::Wide::spacer_tail);
  return c;
}

struct Shaping : ::testing::Test {
  void SetUp() override {
    set.discover = false;
    grid = set.ref(config::Config{}, kSize).value().grid;
    shaper = std::move(Shaper::init({}).value());
  }
  struct Shaped {
    shaper::TextRun run;
    std::vector<shape::Cell> cells;
  };
  // Cuts a row into runs and shapes each before asking for the next, because next leaves the run's
  // text in the shaper's one run_state and the following call replaces it.
  std::vector<Shaped> shape_row(const std::vector<CellData>& cells, std::optional<uint16_t> cursor = std::nullopt,
                                std::optional<std::array<uint16_t, 2>> selection = std::nullopt) {
    shaper::RunIterator it(*shaper, *grid, cells, cursor, selection);
    std::vector<Shaped> out;
    for (;;) {
      auto run = it.next();
      EXPECT_TRUE(run.ok());
      // Stops on an error as well as at the row's end; the failed expectation above is already
      // recorded, and going on would read a missing run.
      if (!run.ok() || !run.value()) break;
      auto shaped = shaper->shape(**run);
      EXPECT_TRUE(shaped.ok());
      // Copied, because the span views the shaper's own storage, which the next shape call
      // overwrites.
      out.push_back({**run, std::vector<shape::Cell>(shaped->begin(), shaped->end())});
    }
    // Plays the end of a frame, so that the shaper is not destroyed with objects still in its
    // pool.
    shaper->flush_release_pool();
    return out;
  }
  // The glyph that face 0 maps the codepoint to before any OpenType feature has touched it.
  uint32_t glyph_of(uint32_t cp) { return grid->resolver.collection.get_face({0}).value()->glyph_index(cp); }

  // Declared before shaper and so destroyed after it: the shaper's cached fonts may still borrow
  // bytes from the faces of this set's grid.
  SharedGridSet set{sprite::grid_face()};
  SharedGrid* grid = nullptr;
  std::unique_ptr<Shaper> shaper;
};

std::vector<uint32_t> glyphs(const std::vector<shape::Cell>& cells) {
  std::vector<uint32_t> out;
  for (const auto& c : cells) out.push_back(c.glyph_index);
  return out;
}

std::vector<uint16_t> columns(const std::vector<shape::Cell>& cells) {
  std::vector<uint16_t> out;
  for (const auto& c : cells) out.push_back(c.x);
  return out;
}

TEST_F(Shaping, LigaturesGiveOneGlyphPerColumnInTheirContextualForms) {
  for (auto [text, a, b] : {std::tuple{U"->", U'-', U'>'}, std::tuple{U"!=", U'!', U'='}}) {
    auto runs = shape_row(row(text));
    // Neither pair is one of those that split runs, so both characters reach HarfBuzz together;
    // shaped apart they could not change each other.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].run.cells, 2);
    EXPECT_EQ(columns(runs[0].cells), (std::vector<uint16_t>{0, 1}));
    // The font's contextual alternates replace both glyphs of the pair.
    EXPECT_NE(runs[0].cells[0].glyph_index, glyph_of(a));
    EXPECT_NE(runs[0].cells[1].glyph_index, glyph_of(b));
  }
  // Turned off by configuration, the plain glyphs come back.
  shaper = std::move(Shaper::init(std::vector<std::string>{"-calt"}).value());
  // The new shaper starts with an empty font cache but works on the same grid, so the setting is
  // the sole difference from the runs above.
  auto plain = shape_row(row(U"->"));
  EXPECT_EQ(glyphs(plain[0].cells), (std::vector<uint32_t>{glyph_of('-'), glyph_of('>')}));
}

TEST_F(Shaping, CombiningMarkSharesItsBaseColumn) {
  std::vector<CellData> cells = row(U"a");
  cells.push_back(cluster(U"x\u0301", false));
  cells.push_back(row(U"b")[0]);
  auto runs = shape_row(cells);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].run.cells, 3);
  // Three cells give four glyphs: the acute keeps a glyph of its own and shares column 1 with the
  // "x".
  EXPECT_EQ(columns(runs[0].cells), (std::vector<uint16_t>{0, 1, 1, 2}));
  EXPECT_EQ(runs[0].cells[2].glyph_index, glyph_of(0x301));
  EXPECT_EQ(runs[0].cells[0].x_offset, 0);
  EXPECT_EQ(runs[0].cells[1].x_offset, 0);
  // The "b" starts at zero again, so the mark before it has not pushed the pen along.
  EXPECT_EQ(runs[0].cells[3].x_offset, 0);
}

// The mark sits where the font attaches it to its base, counted from its
// own column's start: the base's advance plus the mark's offset, as
// HarfBuzz places the pair in font units (1000 an em, 13 px here). The grave
// over "l" is moved 60 units left, most of a pixel.
TEST_F(Shaping, ACombiningMarkSitsAtTheFontsOffsetFromItsBase) {
  // The leading "a" moves the pair to column 1. In column 0 an offset wrongly counted from the
  // run's start would look the same.
  std::vector<CellData> cells = row(U"a");
  cells.push_back(cluster(U"l\u0300", false));
  auto runs = shape_row(cells);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].cells.size(), 3u);
  hb_blob_t* blob = hb_blob_create_from_file(testing::kJetBrainsRegular);
  hb_face_t* face = hb_face_create(blob, 0);
  // No scale is set, so HarfBuzz reports positions in the font's own units.
  hb_font_t* font = hb_font_create(face);
  hb_buffer_t* pair = hb_buffer_create();
  hb_buffer_add_utf32(pair, reinterpret_cast<const uint32_t*>(U"l\u0300"), 2, 0, 2);
  hb_buffer_guess_segment_properties(pair);
  hb_shape(font, pair, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(pair, &count);
  // The second position exists only if the pair stayed two glyphs; otherwise 0 stands in until the
  // assertion on count below.
  const int units = count == 2 ? pos[0].x_advance + pos[1].x_offset : 0;
  hb_buffer_destroy(pair);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  // Comes after the HarfBuzz objects are freed, since a failed ASSERT returns from the test at
  // once.
  ASSERT_EQ(count, 2u) << "the font composes the pair";
  // For example, -60 units make -0.78 pixels, which rounds to -1.
  EXPECT_EQ(runs[0].cells[2].x_offset, std::lround(units * 13 / 1000.0)) << units << " units";
  EXPECT_EQ(runs[0].cells[1].x_offset, 0);
}

TEST_F(Shaping, EmojiZwjSequenceTakesTwoCellsAndOneColourGlyph) {
  std::vector<CellData> cells = {cluster(U"\U0001F469\u200D\U0001F4BB", true), spacer_tail()};
  auto more = row(U"ok");
  cells.insert(cells.end(), more.begin(), more.end());
  auto runs = shape_row(cells);
  // The emoji needs another face than the letters, so the row splits there, and the spacer tail
  // counts towards the emoji's two cells.
  ASSERT_EQ(runs.size(), 2u);
  const auto& emoji = runs[0];
  EXPECT_EQ(emoji.run.offset, 0);
  EXPECT_EQ(emoji.run.cells, 2);
  ASSERT_EQ(emoji.cells.size(), 1u);
  EXPECT_EQ(emoji.cells[0].x, 0);
  Face* face = grid->resolver.collection.get_face(emoji.run.font_index).value();
  EXPECT_TRUE(face->is_color_glyph(emoji.cells[0].glyph_index));
  EXPECT_NE(emoji.cells[0].glyph_index, face->glyph_index(0x1F469));  // the sequence's own glyph
  Glyph::RenderOptions options;
  options.grid_metrics = grid->metrics;
  auto render = grid->render_glyph(emoji.run.font_index, emoji.cells[0].glyph_index, options).value();
  EXPECT_EQ(render.presentation, Presentation::emoji);
  // The text after it continues two columns further.
  EXPECT_EQ(runs[1].run.offset, 2);
  EXPECT_EQ(runs[1].run.cells, 2);
}

TEST_F(Shaping, SpriteRunsAreTheirCodepoints) {
  shaper->run_state.reset();
  // Each record is a codepoint and its column. Both codepoints fit one UTF-16 unit, so no zero
  // record is needed for a second half.
  shaper->run_state.codepoints = {{0x2500, 0}, {0x2502, 1}};
  shaper->run_state.unicode = {0x2500, 0x2502};
  auto cells = shaper->shape({0, grid, 0, 2, Collection::Index::sprite()}).value();
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0], (shape::Cell{0x2500, 0, 0, 0}));
  EXPECT_EQ(cells[1], (shape::Cell{0x2502, 1, 0, 0}));
  shaper->run_state.reset();
  // Empty text in an ordinary face has to return before the shaper looks at a first record.
  EXPECT_TRUE(shaper->shape({0, grid, 0, 0, {0}}).value().empty());
}

// The runs of a row as {offset, cells}.
std::vector<std::pair<uint16_t, uint16_t>> spans(const std::vector<Shaping::Shaped>& runs) {
  std::vector<std::pair<uint16_t, uint16_t>> out;
  for (const auto& r : runs) out.emplace_back(r.run.offset, r.run.cells);
  return out;
}

TEST_F(Shaping, RunsBreakAtLetterPairsCursorSelectionAndStyle) {
  using Spans = std::vector<std::pair<uint16_t, uint16_t>>;
  EXPECT_EQ(spans(shape_row(row(U"first"))), (Spans{{0, 1}, {1, 3}, {4, 1}}));  // f|irs|t
  // The pairs are lower case: "Fi" holds together while "st" is cut.
  EXPECT_EQ(spans(shape_row(row(U"Fist"))), (Spans{{0, 3}, {3, 1}}));
  // Neither the capitals nor the space breaks the run; the one cut falls between "f" and "l", at
  // column 4.
  EXPECT_EQ(spans(shape_row(row(U"ST fl"))), (Spans{{0, 4}, {4, 1}}));
  // The cursor's cell becomes a run by itself, leaving one on each side.
  EXPECT_EQ(spans(shape_row(row(U"abcde"), 2)), (Spans{{0, 2}, {2, 1}, {3, 2}}));
  // Both selection bounds are inclusive: {1, 2} covers columns 1 and 2.
  EXPECT_EQ(spans(shape_row(row(U"abcde"), std::nullopt, std::array<uint16_t, 2>{1, 2})),
            (Spans{{0, 1}, {1, 2}, {3, 2}}));
  EXPECT_EQ(spans(shape_row(row(U"abcde"), std::nullopt, std::array<uint16_t, 2>{0, 0})), (Spans{{0, 5}}));

  // A different foreground colour breaks; a different background does not.
  auto cells = row(U"abcd");
  cells[1].raw.set_style_id(1);
  cells[1].style.bg_color = terminal::Color::palette(4);
  cells[2].raw.set_style_id(2);
  cells[2].style.fg_color = terminal::Color::palette(1);
  // Cells 0 and 1 stay together though their style ids differ, so it is the colour that counts and
  // not the id. Cell 3 has the default colour again and starts its own run.
  EXPECT_EQ(spans(shape_row(cells)), (Spans{{0, 2}, {2, 1}, {3, 1}}));

  // An invisible cell ends the run and is skipped.
  cells = row(U"abcd");
  cells[1].raw.set_style_id(3);
  cells[1].style.flags = terminal::Style::kInvisible;
  // The second run starts at column 2, so the hidden cell belongs to neither run.
  EXPECT_EQ(spans(shape_row(cells)), (Spans{{0, 1}, {2, 2}}));
}

TEST_F(Shaping, TrailingBlanksFormNoRunAndInnerBlanksAreSpaces) {
  auto cells = row(U"a");
  // The row becomes "a", two blanks, "b", two blanks. The run ends with the "b", which makes four
  // cells.
  cells.resize(6, CellData{Cell::with_codepoint(0), {}, {}});
  cells[3] = row(U"b")[0];
  auto runs = shape_row(cells);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].run.cells, 4);
  EXPECT_EQ(runs[0].cells[1].glyph_index, glyph_of(' '));
  // Equal text in the same face hashes alike wherever it is.
  auto left = shape_row(row(U"xy"));
  auto right = shape_row(row(U"axy"), 0);  // the cursor on "a" cuts "xy" off
  // The two runs start at columns 0 and 1, so equal hashes show that the offset plays no part in
  // them.
  EXPECT_EQ(left[0].run.hash, right.back().run.hash);
  EXPECT_TRUE(shape_row({}).empty());
  EXPECT_TRUE(shape_row(std::vector<CellData>(4, CellData{Cell::with_codepoint(0), {}, {}})).empty());
}

TEST_F(Shaping, UncoveredClusterFallsBackToTheReplacementCharacter) {
  // U+10FFFD is a private use codepoint that the fonts here do not cover. The whole cell turns
  // into one replacement glyph, and the "a" is not kept beside it.
  auto runs = shape_row({cluster(U"a\U0010FFFD", false)});
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].cells.size(), 1u);
  EXPECT_EQ(runs[0].cells[0].glyph_index, glyph_of(0xFFFD));
}

TEST(Features, EntriesAndTheirValues) {
  struct Case {
    const char* setting;
    std::vector<std::pair<std::string, uint32_t>> features;
    size_t warnings;
  };
  // The rejected entries are a value after a sign, a tag of three characters, a value that is
  // neither number nor word, a blank after a number and a number beyond 32 bits. In the last case
  // the empty entry between two commas costs a warning, and both neighbours survive.
  const Case cases[] = {
      {"liga", {{"liga", 1}}, 0},       {"+liga", {{"liga", 1}}, 0},     {"liga=1", {{"liga", 1}}, 0},
      {"liga 1", {{"liga", 1}}, 0},     {"liga on", {{"liga", 1}}, 0},   {"liga = 1", {{"liga", 1}}, 0},
      {"-liga", {{"liga", 0}}, 0},      {"liga=0", {{"liga", 0}}, 0},    {"liga OFF", {{"liga", 0}}, 0},
      {"ss01=2", {{"ss01", 2}}, 0},     {"+liga=1", {}, 1},              {"-liga on", {}, 1},
      {"ss1", {}, 1},                   {"liga=x", {}, 1},               {"liga=1 ", {}, 1},
      {"liga=99999999999", {}, 1},      {"-liga, calt=0", {{"liga", 0}, {"calt", 0}}, 0},
      {"liga=1,,calt", {{"liga", 1}, {"calt", 1}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    // A fresh capture for each case, so that warnings of earlier ones are not counted.
    LogCapture log;
    const std::string settings[] = {c.setting};
    auto parsed = parse_features(settings);
    std::vector<std::pair<std::string, uint32_t>> got;
    // The tag is four bytes with no terminator, so its length must be given.
    for (const auto& f : parsed) got.emplace_back(std::string(f.tag, 4), f.value);
    EXPECT_EQ(got, c.features);
    EXPECT_EQ(log.lines().size(), c.warnings);
  }
  LogCapture log;
  const std::string bad[] = {"ab,liga"};
  EXPECT_EQ(parse_features(bad).size(), 1u);
  // The quoted text takes in the comma that ended the entry.
  EXPECT_TRUE(log.has("font_shaper: failed to parse font feature setting: \"ab,\""));
}

std::atomic<int> released{0};
std::vector<int> order;
std::mutex order_mutex;
// The pointer is just a number in disguise, to be read back from order. It is stored before the
// counter rises, so whoever sees released reach 6 finds six numbers in the list.
void count_release(void* p) {
  std::lock_guard lock(order_mutex);
  order.push_back(int(reinterpret_cast<intptr_t>(p)));
  released++;
}

bool wait_for(const std::function<bool()>& condition) {
  return test_wait::until(condition, std::chrono::milliseconds(1));
}

TEST(ReleaseThread, BatchesAreReleasedInOrderOffTheCallingThread) {
  released = 0;
  order.clear();
  auto thread = std::move(ReleaseThread::start().value());
  ReleasePool empty;
  thread->flush(empty);
  // With the thread held, all three batches have to wait. The zero checked below then shows that
  // flush itself released nothing on this thread.
  thread->hold_for_testing(true);
  for (int batch = 0; batch < 3; ++batch) {
    ReleasePool pool = {{count_release, reinterpret_cast<void*>(intptr_t(batch * 10 + 1))},
                        {count_release, reinterpret_cast<void*>(intptr_t(batch * 10 + 2))}};
    thread->flush(pool);
    EXPECT_TRUE(pool.empty());
  }
  EXPECT_EQ(released.load(), 0);
  thread->hold_for_testing(false);
  // Three batches of two objects each; their numbers are 1, 2, then 11, 12, then 21, 22.
  ASSERT_TRUE(wait_for([] { return released.load() == 6; }));
  std::lock_guard lock(order_mutex);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 11, 12, 21, 22}));
}

TEST(ReleaseThread, EverythingQueuedAtStopIsStillReleased) {
  released = 0;
  {
    auto thread = std::move(ReleaseThread::start().value());
    thread->hold_for_testing(true);
    for (int batch = 0; batch < 70; ++batch) {
      // Past 64 queued batches the hand-over releases on the calling thread.
      ReleasePool pool = {{count_release, reinterpret_cast<void*>(intptr_t(1))}};
      thread->flush(pool);
    }
    // The thread is held, so these 6 are the batches beyond the 64 that were queued, 70 in all,
    // released inside flush.
    EXPECT_EQ(released.load(), 6);
  }
  // Leaving the scope destroys the thread while it is still held; the destructor has to release
  // the other 64 before it returns.
  EXPECT_EQ(released.load(), 70);
}

}  // namespace
}  // namespace halvane::font
