/*
 * Finds which face draws a codepoint and renders glyphs into one of two atlases, remembering both
 * answers. Each lookup tries its cache under the shared lock, then takes the exclusive lock and
 * looks again before doing the work, so a result another thread stored meanwhile is reused. A grid
 * must come from init, which supplies the atlases and metrics that rendering needs.
 * render_codepoint chains the two lookups and asks the face for the glyph number in between.
 */
#include "font/shared_grid.h"

#include <mutex>

#include "font/hash_feed.h"

namespace halvane::font {

// Lays the fields side by side: index from bit 0, glyph from 16, cell width at 48, thickening at
// 50, its strength from 51, constraint width at 59. Index 1, glyph 5 and cell width 2, with the
// rest zero, give 0x0002000000050001. An absent cell width packs like 0.
uint64_t SharedGrid::GlyphKey::packed() const {
  const uint64_t cell_width = options.cell_width ? (*options.cell_width & 3) : 0;
  return uint64_t(index.raw) | uint64_t(glyph) << 16 | cell_width << 48 | uint64_t(options.thicken) << 50 |
         uint64_t(options.thicken_strength) << 51 | uint64_t(options.constraint_width & 3) << 59;
}

// Starts from packed(), which equality compares too, so equal keys hash alike. Multiplying carries
// bits only upward; the shifts bring high ones, such as the cell width, back down.
size_t SharedGrid::GlyphKeyHash::operator()(const GlyphKey& k) const {
  uint64_t x = k.packed();
  x ^= x >> 32;
  x *= 0xBEA225F9EB34556DULL;
  x ^= x >> 29;
  x *= 0xBEA225F9EB34556DULL;
  x ^= x >> 32;
  x *= 0xBEA225F9EB34556DULL;
  x ^= x >> 29;
  return size_t(x);
}

size_t SharedGrid::CodepointKeyHash::operator()(const CodepointKey& k) const {
  HashFeed feed;
  feed.value(uint8_t(k.style));
  feed.value(k.codepoint);
  if (k.presentation) feed.value(uint8_t(*k.presentation));
  return size_t(feed.finish());
}

Result<std::unique_ptr<SharedGrid>> SharedGrid::init(Collection collection, const Metrics::ModifierSet& modifiers,
                                                     const SpriteFace& sprite) {
  auto grid = std::make_unique<SharedGrid>(sprite);
  auto gray = Atlas::create(512, Atlas::Format::grayscale);
  auto color = Atlas::create(512, Atlas::Format::bgra);
  if (!gray || !color) return Error::OutOfMemory;
  grid->atlas_grayscale = std::move(gray.value());
  grid->atlas_color = std::move(color.value());
  grid->codepoints_.reserve(256);
  grid->glyphs_.reserve(128);

  // The face is measured while the collection is still local. The move into the resolver comes
  // last, after collection and grid both have their metrics.
  auto primary = collection.get_face(Collection::Index::of(FaceStyle::regular, 0));
  if (!primary) return Error::CannotLoadPrimaryFont;
  const FaceMeasurements measured = primary.value()->get_metrics();
  collection.primary_metrics = measured;
  Metrics metrics = Metrics::calc(measured);
  metrics.apply(modifiers);
  collection.metrics = metrics;
  grid->metrics = metrics;
  grid->resolver.collection = std::move(collection);
  return grid;
}

Result<std::optional<Collection::Index>> SharedGrid::get_index(uint32_t codepoint, FaceStyle style,
                                                               std::optional<Presentation> presentation) {
  const CodepointKey key{style, codepoint, presentation};
  {
    std::shared_lock read(lock);
    if (auto it = codepoints_.find(key); it != codepoints_.end()) return it->second;
  }
  std::unique_lock write(lock);
  if (auto it = codepoints_.find(key); it != codepoints_.end()) return it->second;
  ++codepoint_misses_;
  // An empty answer is cached like any other, so a codepoint that resolves to nothing is searched
  // for once. Errors are not cached: the next call tries again.
  const auto index = resolver.get_index(codepoint, style, presentation);
  // Readers may only see indices whose faces are loaded.
  if (index && !index->special()) {
    auto face = resolver.collection.get_face(*index);
    if (!face) return face.error();
  }
  try {
    codepoints_.emplace(key, index);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return index;
}

Result<SharedGrid::Render> SharedGrid::render_glyph(Collection::Index index, uint32_t glyph,
                                                    const Glyph::RenderOptions& options) {
  // The key holds the caller's options, before the emoji and special-index changes below, so the
  // same request finds it again.
  GlyphKey key{index, glyph, options};
  {
    std::shared_lock read(lock);
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
  }
  std::unique_lock write(lock);
  if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
  ++glyph_misses_;

  Presentation presentation = Presentation::text;
  // Special indices have no face to ask; they stay text and so go to the grayscale atlas.
  if (!index.special()) {
    auto face = resolver.collection.get_face(index);
    if (!face) return face.error();
    if (glyph <= 0xFFFF && face.value()->is_color_glyph(glyph)) presentation = Presentation::emoji;
  }
  Atlas& atlas = presentation == Presentation::emoji ? *atlas_color : *atlas_grayscale;
  Glyph::RenderOptions effective = options;
  if (presentation == Presentation::emoji) effective.constraint = emoji_constraint();
  // Drawn glyphs are made for this grid's cell, whatever the caller passed.
  if (index.special()) effective.grid_metrics = metrics;

  auto rendered = resolver.render_glyph(atlas, index, glyph, effective);
  // A full atlas is doubled, say from 512 to 1024, and the glyph tried once more; a second failure
  // goes to the caller.
  if (!rendered && rendered.error() == Error::AtlasFull) {
    if (auto grown = atlas.grow(atlas.size() * 2); !grown) return grown.error();
    rendered = resolver.render_glyph(atlas, index, glyph, effective);
  }
  if (!rendered) return rendered.error();
  const Render render{rendered.value(), presentation};
  try {
    glyphs_.emplace(key, render);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return render;
}

Result<std::optional<SharedGrid::Render>> SharedGrid::render_codepoint(uint32_t codepoint,
                                                                       std::optional<Presentation> presentation,
                                                                       const Glyph::RenderOptions& options) {
  auto index = get_index(codepoint, FaceStyle::regular, presentation);
  if (!index) return index.error();
  if (!index.value()) return std::optional<Render>{};
  uint32_t glyph = 0;
  {
    // get_index has released its lock by now, so reading the collection needs a new one. It must
    // end with this block: render_glyph locks for itself, and one thread may not take a
    // std::shared_mutex twice.
    std::shared_lock read(lock);
    if (index.value()->special()) return Error::SpecialHasNoFace;
    auto entry = resolver.collection.get_entry(*index.value());
    if (!entry) return entry.error();
    const Face* face = std::get_if<Face>(&entry.value()->face);
    if (!face) return Error::IndexOutOfBounds;
    glyph = face->glyph_index(codepoint);
  }
  // Glyph 0 is the font's missing-glyph shape, so it is reported as nothing to draw.
  if (glyph == 0) return std::optional<Render>{};
  auto render = render_glyph(*index.value(), glyph, options);
  if (!render) return render.error();
  return std::optional<Render>(render.value());
}

}  // namespace halvane::font
