// The renderer of one surface: its snapshot of the terminal, its derived
// configuration, the cell contents it builds for the GPU and the uniforms of
// the next frame. The renderer thread drives it; drawing goes through the
// back end behind GraphicsApi.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "config/keys.h"
#include "font/shaper.h"
#include "font/shared_grid.h"
#include "kitty/graphics_exec.h"
#include "platform/error.h"
#include "renderer/cell_rebuild.h"
#include "renderer/derived_config.h"
#include "renderer/gpu_records.h"
#include "renderer/graphics_api.h"
#include "renderer/message.h"
#include "renderer/size.h"
#include "terminal/highlight.h"
#include "terminal/render.h"
#include "terminal/terminal_types.h"

namespace halvane::renderer {

// The pointer as the surface last saw it, in viewport cells.
struct Mouse {
  std::optional<terminal::Point::Coordinate> point;
  config::Mods mods;
};

// What the surface shares with its renderer; everything here is read under
// `mutex`, the terminal mutex.
struct State {
  std::mutex* mutex = nullptr;
  terminal::Terminal* terminal = nullptr;
  std::optional<std::vector<PreeditCodepoint>> preedit;
  Mouse mouse;
  // The terminal's kitty images; null: no images are drawn.
  kitty::Graphics* kitty = nullptr;
};

namespace generic {

class Renderer {
 public:
  using DerivedConfig = generic::DerivedConfig;

  struct Options {
    DerivedConfig config;
    font::SharedGrid* font_grid = nullptr;
    size::Size size;
    GraphicsApi* api = nullptr;
  };
  static Result<std::unique_ptr<Renderer>> create(Options options);

  // Copies the terminal into the snapshot under the terminal mutex, works
  // out links and search highlights on the copy, and rebuilds the changed
  // cells under the draw lock. Fails only when the snapshot or the preedit
  // copy runs out of memory.
  Status update_frame(State& state, bool cursor_blink_visible);
  // Draws what was built last through the back end.
  Status draw_frame(bool sync);

  // Messages of the renderer thread.
  void set_focus(bool focused);
  void set_font_grid(const FontGridChange& change);
  void set_padding(const size::Padding& padding);
  // Under the draw lock: projection, screen size and grid padding from `size`.
  void apply_screen_uniforms();
  Status change_config(DerivedConfig&& config);
  void set_search_viewport_matches(std::vector<terminal::highlight::Flattened>* matches);
  void set_search_selected_match(terminal::highlight::Flattened* match);

  // Under the draw lock: the cell contents, the uniforms and the size.
  std::mutex draw_lock;
  GraphicsApi* api = nullptr;
  font::SharedGrid* font_grid = nullptr;
  std::unique_ptr<font::Shaper> shaper;
  DerivedConfig config;
  CellConfig cell_config;
  terminal::render::RenderState snapshot;
  CellRebuilder cells;
  shaders::Uniforms uniforms;
  size::Size size;
  bool focused = true;
  bool focus_changed = false;
  // The last frame update showed a cursor that blinks (DEC mode 12).
  bool cursor_blinks = false;

  // Frame update bookkeeping.
  struct Scrollbar {
    uint64_t total = 0;
    uint64_t offset = 0;
    uint64_t length = 0;
    bool operator==(const Scrollbar&) const = default;
  };
  uint64_t update_counter = 0;
  Scrollbar scrollbar;
  bool scrollbar_changed = false;  // cleared once the scrollbar is posted
  // Posts the scrollbar to the surface without waiting; false when it could
  // not (a full mailbox), so the next draw tries again. Under the draw lock.
  std::function<bool(const Scrollbar&)> post_scrollbar;
  bool search_highlights_dirty = false;
  std::unique_ptr<std::vector<terminal::highlight::Flattened>> search_viewport_matches;
  std::unique_ptr<terminal::highlight::Flattened> search_selected_match;

  // After this many updates the snapshot starts anew, returning the memory
  // a once larger screen needed.
  static constexpr uint64_t kSnapshotRenewal = 100'000;

 private:
  Renderer() = default;
  void apply_config_uniforms();
  void update_search_highlights(bool snapshot_changed);
  // Under the terminal mutex: the kitty placements of this frame.
  void update_images(State& state, bool snapshot_changed);
};

// The cell colours and options of a derived configuration.
CellConfig cell_config_for(const DerivedConfig& config);

// The cursor to draw this frame, or none.
std::optional<CursorStyle> cursor_style(const terminal::render::RenderState& snapshot, bool preedit, bool focused,
                                        bool cursor_blink_visible);

// Every viewport cell of the OSC 8 hyperlink under the pointer while exactly
// the super key is held. Under the terminal mutex: it reads the live pages.
Status add_hovered_hyperlink(const terminal::render::RenderState& snapshot, const Mouse& mouse, LinkCells& out);
// The cells of the configured link patterns' matches in the viewport, as
// each pattern's highlight mode asks. Cells found before an error stay.
Status add_regex_links(const terminal::render::RenderState& snapshot, const std::vector<Link>& links,
                       const Mouse& mouse, LinkCells& out);

// The pixel-to-clip projection with the grid's top-left corner at the origin.
std::array<float, 16> projection(const size::Size& size);

}  // namespace generic
}  // namespace halvane::renderer
