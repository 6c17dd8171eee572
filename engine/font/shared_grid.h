// What every renderer with the same font configuration shares: the resolver
// with its collection, the two atlases, the grid metrics, and the caches that
// make the common case one read-locked lookup.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include "font/atlas.h"
#include "font/codepoint_resolver.h"
#include "font/glyph.h"
#include "font/metrics.h"

namespace halvane::font {

class SharedGrid {
 public:
  struct CodepointKey {
    FaceStyle style = FaceStyle::regular;
    uint32_t codepoint = 0;
    std::optional<Presentation> presentation;
    bool operator==(const CodepointKey&) const = default;
  };

  struct GlyphKey {
    Collection::Index index;
    uint32_t glyph = 0;
    Glyph::RenderOptions options;

    // Only these decide the rendering: index, glyph, cell width, thickening, constraint width.
    uint64_t packed() const;
    bool operator==(const GlyphKey& other) const { return glyph == other.glyph && packed() == other.packed(); }
  };

  struct Render {
    Glyph glyph;
    Presentation presentation = Presentation::text;  // emoji: in the colour atlas
  };

  // A grid over a built collection: fresh atlases, empty caches, and the
  // metrics of the primary face with the modifiers applied.
  // CannotLoadPrimaryFont when the collection has no usable regular face.
  // The sprite face must outlive the grid.
  static Result<std::unique_ptr<SharedGrid>> init(Collection collection, const Metrics::ModifierSet& modifiers,
                                                  const SpriteFace& sprite);
  explicit SharedGrid(const SpriteFace& sprite) : resolver(sprite) {}

  Result<std::optional<Collection::Index>> get_index(uint32_t codepoint, FaceStyle style,
                                                     std::optional<Presentation> presentation);
  Result<Render> render_glyph(Collection::Index index, uint32_t glyph, const Glyph::RenderOptions& options);
  Result<std::optional<Render>> render_codepoint(uint32_t codepoint, std::optional<Presentation> presentation,
                                                 const Glyph::RenderOptions& options);

  CodepointResolver resolver;
  std::unique_ptr<Atlas> atlas_grayscale;
  std::unique_ptr<Atlas> atlas_color;
  Metrics metrics;
  // Hits read; misses, face loading, rasterising and atlas growth write.
  mutable std::shared_mutex lock;

  // How many times each cache missed: for tests and the benchmark.
  size_t codepoint_misses() const { return codepoint_misses_; }
  size_t glyph_misses() const { return glyph_misses_; }

 private:
  struct CodepointKeyHash {
    size_t operator()(const CodepointKey& k) const;
  };
  struct GlyphKeyHash {
    size_t operator()(const GlyphKey& k) const;
  };
  std::unordered_map<CodepointKey, std::optional<Collection::Index>, CodepointKeyHash> codepoints_;
  std::unordered_map<GlyphKey, Render, GlyphKeyHash> glyphs_;
  size_t codepoint_misses_ = 0;
  size_t glyph_misses_ = 0;
};

}  // namespace halvane::font
