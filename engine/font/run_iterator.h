// Splits one row of the render snapshot into text runs: stretches of cells
// shaped together in one face. Runs break where the face, the style or the
// colour changes, at the cursor and the selection edges, and between the
// letter pairs "st", "fi" and "fl".
#pragma once

#include <array>
#include <optional>
#include <span>

#include "font/shaper.h"
#include "terminal/render.h"

namespace halvane::font::shaper {

class RunIterator {
 public:
  using CellData = terminal::render::RenderState::CellData;

  RunIterator(Shaper& shaper, SharedGrid& grid, std::span<const CellData> cells,
              std::optional<uint16_t> cursor_x = std::nullopt,
              std::optional<std::array<uint16_t, 2>> selection = std::nullopt)
      : shaper_(shaper), grid_(grid), cells_(cells), cursor_x_(cursor_x), selection_(selection) {}

  // The next run, its text left in the shaper's run state; none at the row's end.
  Result<std::optional<TextRun>> next();

 private:
  Shaper& shaper_;
  SharedGrid& grid_;
  std::span<const CellData> cells_;
  std::optional<uint16_t> cursor_x_;
  std::optional<std::array<uint16_t, 2>> selection_;
  size_t i_ = 0;
};

}  // namespace halvane::font::shaper
