#include "renderer/cell_rebuild.h"

namespace halvane::renderer {

Status CellRebuilder::rebuildCells(const RebuildInput&) { return {}; }

}  // namespace halvane::renderer
