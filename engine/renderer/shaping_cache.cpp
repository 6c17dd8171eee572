/*
 * Looks a run up by its hash; on a miss it tries to build the run from cached cells, and shapes it
 * whole when that fails or would take too many shaper calls. shape drives this: join finds the
 * cells, shapes the stretches that need it and gathers the glyphs in joined_, while keep_cells
 * stores cells for later runs and keep stores the finished run. A hit is decided by the hash
 * alone; the text is not compared. Scratch vectors are members reused from call to call, and a
 * returned span may point into one.
 */
#include "renderer/shaping_cache.h"

#include <algorithm>
#include <new>

#include "platform/log.h"
#include "terminal/wyhash.h"

namespace halvane::renderer {
namespace {

constexpr const char* kScope = "generic_renderer";
// A call to HarfBuzz costs about what this many more codepoints in one call
// cost: a run with more stretches to shape for each of its codepoints is
// shaped at once.
constexpr size_t kCallCodepoints = 32;
// How often a run's stretches may take in the one before theirs.
constexpr size_t kWidenings = 4;

using font::shape::Cell;

}  // namespace

ShapingCache::Entry* ShapingCache::Table::get(uint64_t hash) {
  if (sets_.empty()) return nullptr;
  // The mask needs a power of two, which both set counts are: hash 261 goes to set 5 of 256, and
  // to set 261 of 1024.
  Set& set = sets_[hash & (sets_count_ - 1)];
  // Searching from the newest end finds the latest entry when put has stored the same hash more
  // than once.
  for (size_t i = set.count; i-- > 0;) {
    if (set.entries[i].hash != hash) continue;
    // Move it to the most recently used end; the ones after it move down.
    std::rotate(set.entries.begin() + i, set.entries.begin() + i + 1, set.entries.begin() + set.count);
    return &set.entries[set.count - 1];
  }
  return nullptr;
}

ShapingCache::Entry* ShapingCache::Table::put(uint64_t hash, std::span<const Cell> cells) {
  std::vector<Cell> copy;
  // Both allocations come before the set is touched, so a failure leaves its entries and their
  // order as they were.
  try {
    if (sets_.empty()) sets_.resize(sets_count_);
    copy.assign(cells.begin(), cells.end());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  Set& set = sets_[hash & (sets_count_ - 1)];
  if (set.count == kWays) {
    // Brings the least recently used entry to the last slot, which the assignment below then
    // overwrites.
    std::rotate(set.entries.begin(), set.entries.begin() + 1, set.entries.end());
    --set.count;
  }
  Entry& entry = set.entries[set.count++];
  entry = Entry{hash, std::move(copy)};
  return &entry;
}

// Swapping with an empty vector gives the memory back, which clearing would not; the next put
// allocates the sets again.
void ShapingCache::Table::clear() { std::vector<Set>().swap(sets_); }

size_t ShapingCache::Table::size() const {
  size_t n = 0;
  for (const Set& set : sets_) n += set.count;
  return n;
}

std::vector<uint64_t> ShapingCache::Table::set_hashes(size_t index) const {
  std::vector<uint64_t> out;
  if (index >= sets_.size()) return out;
  const Set& set = sets_[index];
  for (size_t i = 0; i < set.count; ++i) out.push_back(set.entries[i].hash);
  return out;
}

const std::vector<Cell>* ShapingCache::get(uint64_t hash) {
  const Entry* e = runs_.get(hash);
  return e ? &e->cells : nullptr;
}

const std::vector<Cell>* ShapingCache::put(uint64_t hash, std::span<const Cell> cells) {
  const Entry* e = runs_.put(hash, cells);
  return e ? &e->cells : nullptr;
}

void ShapingCache::clear() {
  runs_.clear();
  cells_.clear();
}

size_t ShapingCache::size() const { return runs_.size(); }

std::vector<uint64_t> ShapingCache::set_hashes(uint8_t set) const { return runs_.set_hashes(set); }

Result<std::span<const Cell>> ShapingCache::shape(font::Shaper& shaper, const font::shaper::TextRun& run) {
  if (const Entry* hit = runs_.get(run.hash)) return std::span<const Cell>(hit->cells);
  // Special faces are not shaped.
  if (run.font_index.special()) {
    auto cells = shaper.shape(run);
    if (!cells) return cells.error();
    return keep(run.hash, cells.value());
  }
  const hb_script_t script = shaper.run_script();
  // An error ends the call, while false only means that the run has to be shaped whole.
  auto joined = join(shaper, run, script);
  if (!joined) return joined.error();
  if (joined.value()) return keep(run.hash, joined_);
  auto whole = shaper.shape(run);
  if (!whole) return whole.error();
  // Has to come before any further shaping, because it asks the shaper about edges inside the text
  // just shaped.
  keep_cells(shaper, run, script, 0, shaper.run_state.codepoints.size(), whole.value());
  return keep(run.hash, whole.value());
}

// A cell's key: its codepoints in the run's script and face.
uint64_t ShapingCache::cell_key(const font::Shaper& shaper, const font::shaper::TextRun& run, hb_script_t script,
                                size_t first, size_t last) {
  // The column is left out of the key, so a cell is found again wherever it stands in a run.
  key_.clear();
  key_.push_back(uint32_t(script));
  key_.push_back(run.font_index.raw);
  for (size_t i = first; i < last; ++i) key_.push_back(shaper.run_state.codepoints[i].codepoint);
  return terminal::wyhash(0, key_.data(), key_.size() * sizeof(key_[0]));
}

void ShapingCache::find_cells(const font::Shaper& shaper, const font::shaper::TextRun& run, hb_script_t script) {
  const auto& codepoints = shaper.run_state.codepoints;
  run_cells_.clear();
  found_.clear();
  for (size_t first = 0; first < codepoints.size();) {
    size_t last = first + 1;
    while (last < codepoints.size() && codepoints[last].cluster == codepoints[first].cluster) ++last;
    RunCell cell{first, last};
    if (const Entry* e = cells_.get(cell_key(shaper, run, script, first, last))) {
      cell.found = true;
      cell.joins_before = e->joins_before;
      cell.joins_after = e->joins_after;
      cell.glyphs_begin = found_.size();
      // Copied because a later get can reorder the set and a put during join can evict the entry.
      // Ranges are kept as indices, since found_ may move as it grows.
      found_.insert(found_.end(), e->cells.begin(), e->cells.end());
      cell.glyphs_end = found_.size();
    }
    run_cells_.push_back(cell);
    first = last;
  }
}

bool ShapingCache::cut_before(size_t k) const {
  const RunCell& a = run_cells_[k - 1];
  const RunCell& b = run_cells_[k];
  return a.found && b.found && a.joins_after && b.joins_before;
}

// Stretches run from cut to cut: a cached cell alone is taken as it is, any
// other stretch is shaped alone, and joins where HarfBuzz says its edges do.
Result<bool> ShapingCache::join(font::Shaper& shaper, const font::shaper::TextRun& run, hb_script_t script) {
  const auto& codepoints = shaper.run_state.codepoints;
  try {
    find_cells(shaper, run, script);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const size_t n = run_cells_.size();
  // A cut needs both neighbours cached. With cells A to E where only C is missing and the other
  // edges join, the stretches are A, BCD and E, and one of them needs shaping.
  auto stretch_end = [&](size_t s) {
    size_t t = s + 1;
    while (t < n && !cut_before(t)) ++t;
    return t;
  };
  size_t to_shape = 0;
  for (size_t s = 0; s < n; s = stretch_end(s))
    if (stretch_end(s) - s > 1 || !run_cells_[s].found) ++to_shape;
  // One stretch is worth a separate call from 32 codepoints in the run, two from 64. With nothing
  // to shape, any length passes.
  if (to_shape * kCallCodepoints > codepoints.size()) return false;

  joined_.clear();
  marks_.clear();
  bool joins = true;  // the text so far may be followed by another
  // Counted over the whole run, not for each stretch: the fifth widening gives up.
  size_t widened = 0;
  try {
    for (size_t s = 0; s < n;) {
      const size_t t = stretch_end(s);
      Mark mark{s, joined_.size(), joins};
      std::span<const Cell> glyphs;
      const RunCell* cell = &run_cells_[s];
      // joins is tested again here because the stretch before may just have been shaped and found
      // not to join.
      if (t - s == 1 && cell->found && (s == 0 || (joins && cell->joins_before))) {
        glyphs = std::span<const Cell>(found_).subspan(cell->glyphs_begin, cell->glyphs_end - cell->glyphs_begin);
        joins = cell->joins_after;
      } else {
        // HarfBuzz tells whether a text joins what comes before it, but
        // after it only by the edges inside: the next cell is shaped with it.
        const size_t last = run_cells_[t - 1].last;
        const size_t shaped_last = t < n ? run_cells_[t].last : last;
        auto part = shaper.shape_part(run, cell->first, shaped_last, script);
        if (!part) return part.error();
        // Both sides of the seam must join. Each round starts one stretch earlier and keeps the
        // same end, until they do or the run's start is reached.
        while (s > 0 && !(joins && shaper.joins_at(0))) {
          // A lookup looked back past the stretch: it takes in the one before.
          if (marks_.empty() || ++widened > kWidenings) return false;
          // Going back to the mark drops the glyphs that stretch had added, as shaping it again
          // yields them anew.
          mark = marks_.back();
          marks_.pop_back();
          joined_.resize(mark.glyphs);
          joins = mark.joins;
          s = mark.cell;
          cell = &run_cells_[s];
          part = shaper.shape_part(run, cell->first, shaped_last, script);
          if (!part) return part.error();
        }
        joins = shaper.joins_at(last - cell->first);
        glyphs = part.value();
        keep_cells(shaper, run, script, cell->first, shaped_last, glyphs);
        // Cuts off the glyphs of the extra cell. For a stretch over columns 4 to 6 shaped together
        // with column 7, end_column is 2 and glyphs at x 3 are left out.
        const uint32_t end_column = codepoints[last - 1].cluster - codepoints[cell->first].cluster;
        size_t count = 0;
        while (count < glyphs.size() && glyphs[count].x <= end_column) ++count;
        glyphs = glyphs.first(count);
      }
      // Glyph columns count from the stretch's start: x 2 in a stretch starting at column 4
      // becomes 6. Cached cells are stored with x 0 and land on their own column.
      const uint32_t column = codepoints[cell->first].cluster;
      for (const Cell& c : glyphs) joined_.push_back({c.glyph_index, uint16_t(c.x + column), c.x_offset, c.y_offset});
      marks_.push_back(mark);
      s = t;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void ShapingCache::keep_cells(const font::Shaper& shaper, const font::shaper::TextRun& run, hb_script_t script,
                              size_t first, size_t last, std::span<const Cell> shaped) {
  const auto& codepoints = shaper.run_state.codepoints;
  const uint32_t base = codepoints[first].cluster;
  // The glyphs are in column order: each cell's are those of its column.
  size_t at = 0;
  for (size_t from = first; from < last;) {
    size_t to = from + 1;
    while (to < last && codepoints[to].cluster == codepoints[from].cluster) ++to;
    const uint32_t column = codepoints[from].cluster - base;
    const size_t begin = at;
    while (at < shaped.size() && shaped[at].x == column) ++at;
    const bool before = shaper.joins_at(from - first), after = shaper.joins_at(to - first);
    // Inner edges must join, but an outer edge need not: its flag is stored, and cut_before or
    // join turns the cell down later. A column without glyphs is not kept.
    if ((from == first || before) && (to == last || after) && begin < at) {
      // Failing to cache a cell only means shaping it again later, so the exception stops here.
      try {
        slice_.clear();
        for (size_t i = begin; i < at; ++i)
          slice_.push_back({shaped[i].glyph_index, 0, shaped[i].x_offset, shaped[i].y_offset});
        if (Entry* e = cells_.put(cell_key(shaper, run, script, from, to), slice_)) {
          e->joins_before = before;
          e->joins_after = after;
        }
      } catch (const std::bad_alloc&) {
      }
    }
    from = to;
  }
}

Result<std::span<const Cell>> ShapingCache::keep(uint64_t hash, std::span<const Cell> cells) {
  // Without a cached copy the caller still gets the glyphs, straight from the buffer they were
  // passed in.
  if (const Entry* kept = runs_.put(hash, cells)) return std::span<const Cell>(kept->cells);
  log::warn(kScope, "error caching font shaping results err=error.OutOfMemory");
  return cells;
}

}  // namespace halvane::renderer
