#pragma once
// Test helpers for cell building: a real terminal fed with escape sequences,
// a font grid over the embedded fonts with the sprite face, and instances
// written as readable lines ("L1 0,0 'H' 102030ff a0 b0") so whole frames can
// be compared with a list checked by hand.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "font/shared_grid_set.h"
#include "raster/sprite/grid_face.h"
#include "renderer/cell_rebuild.h"
#include "platform/allocator.h"
#include "terminal/page_allocator.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"

namespace halvane::renderer::testing {

inline constexpr terminal::RGB kBackground{0x10, 0x20, 0x30};
inline constexpr terminal::RGB kForeground{0xC0, 0xC0, 0xC0};

class TestScreen {
 public:
  TestScreen(uint16_t cols, uint16_t rows) {
    terminal::Terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    o.colors.background.default_ = o.colors.background.override_ = kBackground;
    o.colors.foreground.default_ = o.colors.foreground.override_ = kForeground;
    EXPECT_TRUE(term.init(heap_allocator(), terminal::mmap_page_allocator(), o));
    stream = std::make_unique<vt::Stream<vt::TerminalHandler>>(vt::TerminalHandler(term));
  }
  ~TestScreen() { term.deinit(); }
  void feed(std::string_view bytes) {
    stream->next_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }

  terminal::Terminal term;
  std::unique_ptr<vt::Stream<vt::TerminalHandler>> stream;
};

// The renderer's side: grid, shaper, configuration, uniforms and the cells.
class TestRenderer {
 public:
  TestRenderer() : set(font::sprite::grid_face()) {
    set.discover = false;
    grid = set.ref(config::Config{}, font::FaceSize{13, 72, 72}).value().grid;
    shaper = std::move(font::Shaper::init({}).value());
  }
  ~TestRenderer() { shaper->flush_release_pool(); }

  // One frame update: the snapshot refreshed, the cells rebuilt, and the
  // snapshot's change marked as seen, as the frame update does.
  Status frame(TestScreen& screen, std::optional<CursorStyle> cursor = std::nullopt,
               std::optional<std::span<const PreeditCodepoint>> preedit = std::nullopt,
               const LinkCells* links = nullptr) {
    if (!state.update(screen.term)) return Error::OutOfMemory;
    return rebuild(cursor, preedit, links);
  }
  // The rebuild alone, on the snapshot as it stands.
  Status rebuild(std::optional<CursorStyle> cursor = std::nullopt,
                 std::optional<std::span<const PreeditCodepoint>> preedit = std::nullopt,
                 const LinkCells* links = nullptr) {
    RebuildInput in{state, *grid, *shaper, config, uniforms, focused, preedit, cursor, links};
    const Status s = cells.rebuild_cells(in);
    state.dirty = terminal::render::RenderState::Dirty::false_;
    return s;
  }

  // Every instance of every list, list by list, as one line each.
  std::string text_lines() {
    std::string out;
    const auto& text = cells.contents().text;
    for (size_t l = 0; l < text.size(); ++l)
      for (const auto& t : text[l]) out += "L" + std::to_string(l) + " " + describe(t) + "\n";
    return out;
  }

  // The background entries, leaving out the transparent default ones.
  std::string bg_lines() {
    std::string out;
    const auto& c = cells.contents();
    for (size_t i = 0; i < c.bg_cells.size(); ++i) {
      const auto& b = c.bg_cells[i];
      if (b == shaders::CellBg{} || b == shaders::CellBg{kBackground.r, kBackground.g, kBackground.b, 0}) continue;
      out += std::to_string(i % c.columns) + "," + std::to_string(i / c.columns) + " " + hex(b) + "\n";
    }
    return out;
  }

  static std::string hex(const std::array<uint8_t, 4>& c) {
    char buf[16];
    snprintf(buf, sizeof buf, "%02x%02x%02x%02x", c[0], c[1], c[2], c[3]);
    return buf;
  }

  // "x,y name color aN bN": the glyph named by what renders to the same
  // atlas region (a codepoint's glyph or a sprite) with its cell and
  // constraint widths.
  std::string describe(const shaders::CellText& t) {
    std::string s = std::to_string(t.grid_pos[0]) + "," + std::to_string(t.grid_pos[1]) + " " + glyph_name(t) + " " +
                    hex(t.color) + " a" + std::to_string(t.atlas) + " b" + std::to_string(t.bools);
    return s;
  }

  std::string glyph_name(const shaders::CellText& t) {
    if (t.glyph_size[0] == 0 || t.glyph_size[1] == 0) return "empty";
    const Key key{t.atlas, t.glyph_pos[0], t.glyph_pos[1], t.glyph_size[0], t.glyph_size[1]};
    if (auto it = names.find(key); it != names.end()) return it->second;
    return "?";
  }

  // Names what a codepoint renders to in each cell and constraint width.
  void name_codepoint(uint32_t cp, std::string label, font::FaceStyle style = font::FaceStyle::regular);
  void name_sprites();
  void name_lock_cursor();

  font::SharedGridSet set;
  font::SharedGrid* grid = nullptr;
  std::unique_ptr<font::Shaper> shaper;
  CellConfig config;
  shaders::Uniforms uniforms;
  bool focused = true;
  terminal::render::RenderState state;
  CellRebuilder cells;

 private:
  using Key = std::tuple<uint8_t, uint32_t, uint32_t, uint32_t, uint32_t>;
  void name(const font::SharedGrid::Render& r, const std::string& label) {
    if (r.glyph.width == 0 || r.glyph.height == 0) return;
    names.emplace(Key{uint8_t(r.presentation == font::Presentation::emoji), r.glyph.atlas_x, r.glyph.atlas_y,
                      r.glyph.width, r.glyph.height},
                  label);
  }
  std::map<Key, std::string> names;
};

}  // namespace halvane::renderer::testing
