// The step between the terminal and the GPU: a snapshot under the terminal
// mutex, links and search highlights on the copy, cells under the draw lock.
#include <cmath>
#include <string>

#include "config/linux_conventions.h"
#include "platform/log.h"
#include "platform/utf8_append.h"
#include "renderer/generic.h"
#include "renderer/image_state.h"
#include "terminal/terminal.h"

namespace halvane::renderer::generic {
namespace {

constexpr const char* kScope = "generic_renderer";
using terminal::render::RenderState;
using Coordinate = terminal::Point::Coordinate;

// Reads the live page list, so the caller holds the terminal mutex. All three values are in rows,
// with the offset counted from the top of the scrollback.
Renderer::Scrollbar read_scrollbar(const terminal::PageList& list) {
  Renderer::Scrollbar s;
  s.total = list.total_rows;
  s.length = list.rows;
  switch (list.viewport) {
    case terminal::PageList::Viewport::top: s.offset = 0; break;
    // With 100 rows in total and 24 on screen the offset is 76. The test keeps the subtraction
    // from going below zero when there is no scrollback.
    case terminal::PageList::Viewport::active: s.offset = s.total > list.rows ? s.total - list.rows : 0; break;
    case terminal::PageList::Viewport::pin:
      if (list.viewport_pin_row) {
        // The stored row is used when there is one; otherwise the pin is converted to a screen
        // coordinate. If neither yields a row, the offset keeps its default.
        s.offset = *list.viewport_pin_row;
      } else if (list.viewport_pin) {
        if (const auto p = list.point_from_pin(terminal::Point::Tag::screen, *list.viewport_pin)) s.offset = p->coord.y;
      }
      break;
  }
  return s;
}

// Every viewport cell of the hyperlink under the pointer, when the pointer
// rests on one with exactly the link modifier held. Under the terminal mutex.
}  // namespace

// Resolves the link under the pointer first, then compares every hyperlink cell of the snapshot
// with it. The snapshot's row pins lead into the terminal's live pages, which is why the mutex is
// needed although most of the data is a copy.
Status add_hovered_hyperlink(const RenderState& snapshot, const Mouse& mouse, LinkCells& out) {
  if (!mouse.point || mouse.mods.binding().bits != config::linux_conventions::kLinkMods) return {};
  const Coordinate at = *mouse.point;
  // Guards the indexing below against a pointer position outside the copied grid.
  if (at.y >= snapshot.rows || at.x >= snapshot.cols || at.y >= snapshot.row_data.size()) return {};
  const RenderState::Row& hovered_row = snapshot.row_data[at.y];
  if (at.x >= hovered_row.cells.size() || !hovered_row.cells[at.x].raw.hyperlink()) return {};
  const terminal::Page& hovered_page = hovered_row.pin.node->page;
  const terminal::Cell& hovered_cell = hovered_page.get_cells(hovered_row.pin.row())[at.x];
  const auto hovered_id = hovered_page.lookup_hyperlink(hovered_cell);
  if (!hovered_id) return {};
  const auto& hovered = hovered_page.hyperlink_entry(*hovered_id);
  try {
    for (uint32_t y = 0; y < snapshot.row_data.size(); ++y) {
      const RenderState::Row& row = snapshot.row_data[y];
      if (row.pin.node == nullptr) continue;
      const terminal::Page& page = row.pin.node->page;
      const terminal::Cell* live = page.get_cells(row.pin.row());
      // One index walks both the copied row and the live page, so the smaller width bounds it.
      const uint16_t n = std::min<uint16_t>(static_cast<uint16_t>(row.cells.size()), page.size.cols);
      for (uint16_t x = 0; x < n; ++x) {
        if (!row.cells[x].raw.hyperlink()) continue;
        const auto id = page.lookup_hyperlink(live[x]);
        if (!id) continue;
        // The viewport can span several pages and an id is looked up in its own page, so the
        // entries are compared together with their pages instead of by id. Separate runs of cells
        // that belong to the same link therefore light up together.
        if (terminal::hyperlink::PageEntry::eql(page.hyperlink_entry(*id), page, hovered, hovered_page)) {
          out.insert(Coordinate{x, y});
        }
      }
    }
  } catch (const std::bad_alloc&) {
    // The set may be partly filled here; update_frame clears it on an error.
    return Error::OutOfMemory;
  }
  return {};
}

// The viewport as text, with the cell of every byte.
struct ViewportText {
  std::string bytes;
  // Runs parallel to bytes: cells[i] is the cell that bytes[i] came from. Whatever appends to one
  // must append as many entries to the other, or matches would light the wrong cells.
  std::vector<Coordinate> cells;
};

namespace {

Status build_viewport_text(const RenderState& snapshot, ViewportText& out) {
  try {
    for (uint32_t y = 0; y < snapshot.row_data.size(); ++y) {
      const RenderState::Row& row = snapshot.row_data[y];
      for (uint16_t x = 0; x < row.cells.size(); ++x) {
        const RenderState::CellData& cell = row.cells[x];
        const size_t before = out.bytes.size();
        const uint32_t cp = cell.raw.holds_codepoint() ? cell.raw.codepoint() : 0;
        // 0x10FFFF is the last Unicode code point, the highest that UTF-8 may encode.
        if (cp > 0x10FFFF) return Error::CodepointTooLarge;
        append_utf8(out.bytes, cp);
        for (uint32_t extra : cell.grapheme) {
          if (extra > 0x10FFFF) return Error::CodepointTooLarge;
          append_utf8(out.bytes, extra);
        }
        // The coordinate is repeated for every byte the cell added, combining code points
        // included. A cell holding a two-byte character gets two entries.
        out.cells.insert(out.cells.end(), out.bytes.size() - before, Coordinate{x, y});
      }
      // A row that wraps gets no newline, so a pattern can match a URL that runs on into the next
      // row. The newline's own coordinate is one past the last column, for example 20 in a row of
      // 20 cells.
      if (!row.raw.wrap()) {
        out.bytes += '\n';
        out.cells.push_back(Coordinate{static_cast<uint16_t>(row.cells.size()), y});
      }
    }
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return {};
}

}  // namespace

// Needs only the copied snapshot, so update_frame calls it after releasing the terminal mutex. It
// adds to the set without clearing it, keeping the hyperlink cells already found.
Status add_regex_links(const RenderState& snapshot, const std::vector<Link>& links, const Mouse& mouse,
                       LinkCells& out) {
  ViewportText text;
  if (Status s = build_viewport_text(snapshot, text); !s) return s;
  const bool present = mouse.point.has_value();
  for (const Link& link : links) {
    // The modifiers must be equal, not merely included: an extra shift makes this false.
    const bool mods_match = mouse.mods.binding() == link.mods.binding();
    const bool hover = link.highlight == Link::Highlight::hover || link.highlight == Link::Highlight::hover_mods;
    bool search = true;
    // Decides before any searching whether the link can show at all. Both hover kinds require a
    // pointer position, and the loop below relies on that when it dereferences mouse.point.
    switch (link.highlight) {
      case Link::Highlight::always: break;
      case Link::Highlight::hover: search = present; break;
      case Link::Highlight::always_mods: search = mods_match; break;
      case Link::Highlight::hover_mods: search = present && mods_match; break;
    }
    if (!search) continue;
    size_t position = 0;
    while (position < text.bytes.size()) {
      auto region = link.regex.search(std::string_view(text.bytes).substr(position));
      if (!region) {
        // A mismatch only means that this pattern has no further matches. Any other error ends the
        // whole call and leaves the cells added so far in the set.
        if (region.error() == Error::Mismatch) break;
        return region.error();
      }
      // The match offsets count from the start of the substring, so the position is added back to
      // index the whole text.
      const size_t begin = position + static_cast<size_t>(region->begin(0));
      const size_t end = position + static_cast<size_t>(region->end(0));
      bool take = !hover;
      for (size_t i = begin; hover && i < end; ++i) take = take || text.cells[i] == *mouse.point;
      try {
        for (size_t i = begin; take && i < end; ++i) out.insert(text.cells[i]);
      } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
      }
      // An empty match would find itself again.
      position = end > position ? end : position + 1;
    }
  }
  return {};
}

// The order of the tests sets which rule wins, so they can't be rearranged freely. An empty result
// means that no cursor is drawn.
std::optional<CursorStyle> cursor_style(const RenderState& snapshot, bool preedit, bool focused,
                                        bool cursor_blink_visible) {
  const RenderState::Cursor& c = snapshot.cursor;
  if (!c.viewport) return std::nullopt;
  // Comes before the visibility test, so text being composed has a block cursor even when the
  // program has hidden its own.
  if (preedit) return CursorStyle::block;
  if (c.password_input) return CursorStyle::lock;
  if (!c.visible) return std::nullopt;
  // Comes before the blink test, so the hollow cursor of an unfocused window stays steady.
  if (!focused) return CursorStyle::block_hollow;
  if (c.blinking && !cursor_blink_visible) return std::nullopt;
  switch (c.visual_style) {
    case terminal::Screen::VisualStyle::bar: return CursorStyle::bar;
    case terminal::Screen::VisualStyle::block: return CursorStyle::block;
    case terminal::Screen::VisualStyle::underline: return CursorStyle::underline;
    case terminal::Screen::VisualStyle::block_hollow: return CursorStyle::block_hollow;
  }
  return CursorStyle::block;
}

// Must run after the snapshot is updated and before the cells are rebuilt, because the highlights
// are stored in the snapshot.
void Renderer::update_search_highlights(bool snapshot_changed) {
  if (!search_highlights_dirty && !snapshot_changed) return;
  search_highlights_dirty = false;
  // Removes the earlier highlights first, so a match that no longer exists disappears even when
  // nothing replaces it.
  snapshot.clear_highlights();
  if (search_selected_match) {
    // The selected match carries tag 1 and the other matches tag 0, which tells them apart in the
    // rows.
    if (auto s = snapshot.update_highlights_flattened(1, {*search_selected_match}); !s) {
      log::warn(kScope, "error updating search selected highlight err=error.%s", terminal::error_name(s.error()));
    }
  }
  if (search_viewport_matches) {
    if (auto s = snapshot.update_highlights_flattened(0, *search_viewport_matches); !s) {
      log::warn(kScope, "error updating search highlights err=error.%s", terminal::error_name(s.error()));
    }
  }
}

// Called with the terminal mutex held, and takes draw_lock inside it. That sets the lock order:
// code holding draw_lock must not wait for the terminal mutex, or the two could deadlock.
void Renderer::update_images(State& state, bool snapshot_changed) {
  image::State* images = api ? api->image_state() : nullptr;
  if (images == nullptr || state.kitty == nullptr) return;
  terminal::Terminal& t = *state.terminal;
  const kitty::ImageStorage& storage = state.kitty->active(t);
  // Placements are pinned to cells, so they move with the text; placeholder
  // cells are found anew on every update.
  const bool shown = !storage.placements.empty() || !images->placements.empty();
  // Scrolling the viewport leaves the image storage clean, so a changed snapshot is reason enough
  // when placements exist. Without any of these reasons the draw lock is left alone.
  if (!t.screen().image_storage.dirty && !images->has_virtual_placements && !(shown && snapshot_changed)) return;
  std::lock_guard lock(draw_lock);
  images->kitty_update(t, storage, size.cell.width, size.cell.height);
  // The placements are part of the frame.
  cells.cells_rebuilt = true;
}

// Only running out of memory while copying is returned as an error. Failures in links, highlights
// or the cell rebuild are logged and the frame goes on without them. The locals declared before
// the first block carry what the later stages need out of the locked section.
Status Renderer::update_frame(State& state, bool cursor_blink_visible) {
  // Starting from an empty snapshot makes the update below copy everything again. The counter is 1
  // after such a frame, since the increment follows the reset.
  if (update_counter >= kSnapshotRenewal) {
    snapshot = RenderState{};
    update_counter = 0;
  }
  update_counter += 1;

  std::optional<std::vector<PreeditCodepoint>> preedit;
  LinkCells link_cells;
  Mouse mouse;
  Scrollbar bar;
  bool snapshot_changed = false;
  {
    std::unique_lock lock(*state.mutex);
    terminal::Terminal& t = *state.terminal;
    // The program draws a frame in pieces: keep showing the last whole one.
    if (t.modes.get(terminal::modes::mode::synchronized_output)) return {};

    // The snapshot only fails to copy for want of memory.
    if (auto s = snapshot.update(t); !s) return Error::OutOfMemory;
    // Taken now because a successful rebuild further down resets the dirty mark, while the shader
    // notice after it still needs the answer.
    snapshot_changed = snapshot.dirty != RenderState::Dirty::false_;
    const RenderState::Cursor& c = snapshot.cursor;
    // True only when blinking would alter the picture: cursor_style ignores the blink phase for
    // preedit and password input, and draws nothing for a hidden cursor.
    cursor_blinks = c.viewport && c.visible && c.blinking && !c.password_input && !state.preedit;
    if (snapshot_changed) t.flags |= terminal::Terminal::kSearchViewportDirty;
    bar = read_scrollbar(t.screen().page_list);
    try {
      preedit = state.preedit;
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
    update_images(state, snapshot_changed);
    if (Status s = add_hovered_hyperlink(snapshot, state.mouse, link_cells); !s) {
      log::warn(kScope, "error searching for OSC8 links err=error.%s", error_name(s.error()));
      // Drops a partial result, so that a link is not lit in only some of its cells.
      link_cells.clear();
    }
    // The copy lets the regex search run after the mutex is released.
    mouse = state.mouse;
  }

  if (!config.links.empty()) {
    if (Status s = add_regex_links(snapshot, config.links, mouse, link_cells); !s) {
      log::warn(kScope, "error searching for regex links err=error.%s", error_name(s.error()));
    }
  }
  update_search_highlights(snapshot_changed);

  {
    std::lock_guard lock(draw_lock);
    if (font_grid && shaper) {
      std::optional<std::span<const PreeditCodepoint>> preedit_span;
      // The span points into the local preedit vector, which outlives the rebuild.
      if (preedit) preedit_span = std::span<const PreeditCodepoint>(*preedit);
      const RebuildInput input{snapshot,     *font_grid,
                               *shaper,      cell_config,
                               uniforms,     focused,
                               preedit_span, cursor_style(snapshot, preedit.has_value(), focused, cursor_blink_visible),
                               &link_cells};
      if (Status s = cells.rebuild_cells(input); !s) {
        log::warn(kScope, "error rebuilding GPU cells err=error.%s", error_name(s.error()));
      } else {
        // Reached only on success, so a failed rebuild leaves the mark set.
        snapshot.dirty = RenderState::Dirty::false_;
      }
    }
    // The flag is only ever raised here, never lowered, so a change that hasn't been posted yet
    // survives later updates in which the scrollbar stays the same.
    if (!(bar == scrollbar)) {
      scrollbar = bar;
      scrollbar_changed = true;
    }
    const bool glass = config.background_blur.tag == config::BackgroundBlur::Tag::macos_glass_regular ||
                       config.background_blur.tag == config::BackgroundBlur::Tag::macos_glass_clear;
    const auto& bg = snapshot.colors.background;
    // An opacity of 0.5 gives 127.5, which rounds to 128. The glass styles take alpha 0 whatever
    // the configured opacity is.
    uniforms.bg_color = {bg.r, bg.g, bg.b,
                         glass ? uint8_t{0} : static_cast<uint8_t>(std::round(config.background_opacity * 255.0))};
    if (api && snapshot_changed && api->custom_shader_count() > 0) api->terminal_changed(*this);
  }
  if (shaper) shaper->flush_release_pool();
  return {};
}

}  // namespace halvane::renderer::generic
