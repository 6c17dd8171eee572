// Text runs to positioned glyphs with HarfBuzz: the run's UTF-16 text in the
// run's face with the configured OpenType features, read back as one glyph
// per cell column with its offsets inside that column.
#pragma once

#include <hb.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "font/release_thread.h"
#include "font/shared_grid.h"

namespace halvane::font {

namespace shape {
struct Cell {
  uint32_t glyph_index = 0;  // for special faces, the codepoint itself
  uint16_t x = 0;            // column from the run's first
  int16_t x_offset = 0;      // from the start of its column, pixels
  int16_t y_offset = 0;
  bool operator==(const Cell&) const = default;
};
}  // namespace shape

namespace shaper {
struct TextRun {
  uint64_t hash = 0;
  SharedGrid* grid = nullptr;
  uint16_t offset = 0;
  uint16_t cells = 0;
  Collection::Index font_index;
};
}  // namespace shaper

struct Feature {
  char tag[4] = {};
  uint32_t value = 1;
  bool operator==(const Feature& o) const { return std::equal(tag, tag + 4, o.tag) && value == o.value; }
};

// The entries of font-feature values, in order; invalid ones are logged and skipped.
std::vector<Feature> parse_features(std::span<const std::string> settings);

class Shaper {
 public:
  // The run's text, as the run iterator leaves it.
  struct Codepoint {
    uint32_t codepoint = 0;
    uint32_t cluster = 0;
  };
  struct RunState {
    std::vector<Codepoint> codepoints;
    std::vector<uint16_t> unicode;
    void reset() {
      codepoints.clear();
      unicode.clear();
    }
  };

  static Result<std::unique_ptr<Shaper>> init(std::span<const std::string> feature_settings);
  ~Shaper();
  Shaper(const Shaper&) = delete;
  Shaper& operator=(const Shaper&) = delete;

  // The glyphs of the run whose text is in run_state; valid until the next call.
  Result<std::span<const shape::Cell>> shape(const shaper::TextRun& run);
  // The glyphs of run_state's codepoints [first, last), whole cells of a run
  // in a face of its own, shaped alone in `script`; columns count from the
  // cell of `first`. Valid until the next call.
  Result<std::span<const shape::Cell>> shape_part(const shaper::TextRun& run, size_t first, size_t last,
                                                  hb_script_t script);
  // The script HarfBuzz guesses for the run's text, the one to shape its parts in.
  hb_script_t run_script() const;
  // After a shape: whether the text just shaped may be cut before its
  // codepoint i, the first of a cell (i == its length: after its end), each
  // side giving the same glyphs shaped alone: no lookup of the font reached
  // across that edge (HarfBuzz's unsafe-to-concat flag is clear).
  bool joins_at(size_t i) const { return i < edges_.size() && edges_[i] == Edge::joins; }
  // End of frame: the shaping objects made or dropped go to the release thread.
  void flush_release_pool();

  RunState run_state;
  const std::vector<hb_feature_t>& features() const { return features_with_ligatures_; }
  size_t pool_size() const { return release_pool_.size(); }

 private:
  Shaper() = default;
  Result<hb_font_t*> font_for(SharedGrid& grid, Collection::Index index);
  Result<std::span<const shape::Cell>> shape_text(const shaper::TextRun& run, size_t first, size_t last,
                                                  hb_script_t script);

  enum class Edge : uint8_t { inside, joins, blocked };  // inside: in the middle of a cluster

  std::vector<hb_feature_t> features_with_ligatures_;
  std::vector<hb_feature_t> features_;
  std::vector<shape::Cell> cells_;
  std::vector<Edge> edges_;  // one per codepoint of the text last shaped, and its end
  hb_buffer_t* buffer_ = nullptr;
  std::vector<hb_font_t*> font_cache_;  // by raw face index
  SharedGrid* cache_grid_ = nullptr;
  ReleasePool release_pool_;
  std::unique_ptr<ReleaseThread> release_thread_;
};

}  // namespace halvane::font
