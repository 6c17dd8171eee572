// Which face of a grid's collection draws a codepoint in a style and
// presentation: the codepoint map first, then the drawn glyphs, the style's
// own faces, fontconfig's fallback faces and finally any regular face.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config/enums.h"
#include "config/font_values.h"
#include "font/atlas.h"
#include "font/collection.h"
#include "font/glyph.h"
#include "font/sprite_face.h"

namespace halvane::font {

enum class Presentation : uint8_t { text = 0, emoji = 1 };

struct PresentationMode {
  enum class Kind : uint8_t { explicit_ = 0, default_ = 1, any = 2 };
  Kind kind = Kind::any;
  Presentation presentation = Presentation::text;
};

// Whether the entry's face has the codepoint in the way the mode asks.
bool has_codepoint(const Collection::Entry& entry, uint32_t codepoint, PresentationMode mode);

// Whether the codepoint is shown as emoji by default (Emoji_Presentation=Yes).
bool emoji_presentation(uint32_t codepoint);

// The user's codepoint-to-font overrides; later entries win.
struct CodepointMap {
  struct Entry {
    uint32_t first = 0, last = 0;
    discovery::Descriptor descriptor;
  };
  std::vector<Entry> list;
  static CodepointMap from_config(const config::RepeatableCodepointMap& map);
};

class CodepointResolver {
 public:
  // The sprite face must outlive the resolver.
  explicit CodepointResolver(const SpriteFace& sprite) : sprite_(&sprite) {}

  Collection collection;
  bool discover = true;  // false: no system font lookups at all
  const CodepointMap* codepoint_map = nullptr;
  // Descriptor hash → the face it found; present without a face: found nothing.
  std::unordered_map<uint64_t, std::optional<Collection::Index>> descriptor_cache;
  // The system's fallback search; tests put a counting one in its place.
  std::function<Result<discovery::DiscoverIterator>(Collection&, const discovery::Descriptor&)> fallback_search =
      discovery::discover_fallback;
  std::array<bool, kFaceStyleCount> styles = {true, true, true, true};
  // How FreeType hints the outlines of face glyphs.
  config::FreetypeLoadFlags load_flags;

  // Never fails: errors are logged and the search goes on.
  std::optional<Collection::Index> get_index(uint32_t codepoint, FaceStyle style,
                                             std::optional<Presentation> presentation);

  // Renders a glyph of a face (or, for the sprite index, a codepoint) into the atlas.
  Result<Glyph> render_glyph(Atlas& atlas, Collection::Index index, uint32_t glyph,
                             const Glyph::RenderOptions& options);

 private:
  std::optional<Collection::Index> from_codepoint_map(uint32_t codepoint);
  std::optional<Collection::Index> from_fallback(uint32_t codepoint, PresentationMode mode);

  const SpriteFace* sprite_;
  // Codepoint and presentation mode of fallback searches that found nothing:
  // every style falls back through regular, so one search answers them all.
  std::unordered_set<uint64_t> fallback_misses_;
};

}  // namespace halvane::font
