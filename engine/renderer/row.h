#pragma once
// Whether a row's background may reach into the window padding.

#include <span>

#include "terminal/render.h"

namespace halvane::renderer::row {

// True unless every cell carries an explicit background other than the
// default one and the row holds no prompt mark and no Powerline separator.
bool never_extend_bg(const terminal::Row& row, std::span<const terminal::render::RenderState::CellData> cells,
                     const terminal::Palette& palette, terminal::RGB default_bg);

}  // namespace halvane::renderer::row
