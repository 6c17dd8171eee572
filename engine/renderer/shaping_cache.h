#pragma once
// Shaped text kept by hash, so that text shaped once is not shaped again.
// Two tables of sets picked by the hash's low bits, 8 entries each, least
// recently used first and replaced first: whole runs, and the cells of runs,
// from which a run that changed is put together when HarfBuzz said that each
// of its cells shapes alone as it does beside others (no lookup of the font
// reached across the cell's edges). Ligatures, kerning and contextual forms
// block those edges, so such runs are shaped whole.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "font/shaper.h"

namespace halvane::renderer {

class ShapingCache {
 public:
  static constexpr size_t kSets = 256;
  static constexpr size_t kWays = 8;

  // The glyphs of `run`, whose text is in the shaper's run state: a run seen
  // before from the cache; a new one from its cached cells where they join,
  // shaping only the stretches between those, or whole when there are many
  // such stretches or the edge of one does not join. Valid until the next
  // call.
  Result<std::span<const font::shape::Cell>> shape(font::Shaper& shaper, const font::shaper::TextRun& run);

  // Whole runs by run hash. A hit becomes the most recently used entry of
  // its set. The cells stay valid until the next get, put or shape.
  const std::vector<font::shape::Cell>* get(uint64_t hash);
  // Keeps a copy, evicting the set's least recently used entry when full.
  // Null when the copy could not be allocated.
  const std::vector<font::shape::Cell>* put(uint64_t hash, std::span<const font::shape::Cell> cells);
  void clear();

  size_t size() const;
  // The hashes of a set of runs, least recently used first (for tests).
  std::vector<uint64_t> set_hashes(uint8_t set) const;

 private:
  struct Entry {
    uint64_t hash = 0;
    std::vector<font::shape::Cell> cells;
    // A cell's edges: whether it joins the text before it and after it.
    bool joins_before = false;
    bool joins_after = false;
  };
  // Sets are allocated on the first put, so a cache that failed to get
  // them only misses.
  class Table {
   public:
    explicit Table(size_t sets) : sets_count_(sets) {}
    Entry* get(uint64_t hash);
    Entry* put(uint64_t hash, std::span<const font::shape::Cell> cells);
    void clear();
    size_t size() const;
    std::vector<uint64_t> set_hashes(size_t set) const;

   private:
    struct Set {
      std::array<Entry, kWays> entries;
      uint8_t count = 0;
    };
    size_t sets_count_;
    std::vector<Set> sets_;
  };
  // A cell of the run being shaped: its codepoints [first, last) in the run
  // state, and its cached glyphs [glyphs_begin, glyphs_end) of found_ when
  // it was found.
  struct RunCell {
    size_t first = 0;
    size_t last = 0;
    bool found = false;
    bool joins_before = false;
    bool joins_after = false;
    size_t glyphs_begin = 0;
    size_t glyphs_end = 0;
  };

  uint64_t cell_key(const font::Shaper& shaper, const font::shaper::TextRun& run, hb_script_t script, size_t first,
                    size_t last);
  void find_cells(const font::Shaper& shaper, const font::shaper::TextRun& run, hb_script_t script);
  // Between cells k - 1 and k: both cached, and their edges join.
  bool cut_before(size_t k) const;
  // The run from its cells into joined_; false when it is better shaped whole.
  Result<bool> join(font::Shaper& shaper, const font::shaper::TextRun& run, hb_script_t script);
  // Keeps the cells of codepoints [first, last) just shaped (their glyphs
  // `shaped`, columns from `first`'s) whose edges inside that text join.
  void keep_cells(const font::Shaper& shaper, const font::shaper::TextRun& run, hb_script_t script, size_t first,
                  size_t last, std::span<const font::shape::Cell> shaped);
  Result<std::span<const font::shape::Cell>> keep(uint64_t hash, std::span<const font::shape::Cell> cells);

  Table runs_{kSets};
  Table cells_{kSets * 4};
  // Where a stretch of the run being joined begins: its cell, the glyphs
  // joined before it and whether those join what follows.
  struct Mark {
    size_t cell = 0;
    size_t glyphs = 0;
    bool joins = false;
  };
  std::vector<RunCell> run_cells_;
  std::vector<Mark> marks_;
  std::vector<font::shape::Cell> found_;
  std::vector<uint32_t> key_;
  std::vector<font::shape::Cell> joined_;
  std::vector<font::shape::Cell> slice_;
};

}  // namespace halvane::renderer
