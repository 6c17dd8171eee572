// Font discovery through fontconfig: a query (Descriptor) gives the installed
// fonts that satisfy it, ranked best first by a score of our own, handed out
// one at a time as deferred faces (opened, not yet sized or measured).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "font/face.h"
#include "font/hash_feed.h"
#include "font/freetype.h"
#include "platform/error.h"

namespace halvane::font {

class Collection;

namespace discovery {

struct Descriptor {
  std::optional<std::string> family;  // absent: any family
  std::optional<std::string> style;   // a style name such as "Bold Italic"; absent: any
  uint32_t codepoint = 0;             // a codepoint the font must have; 0: none
  float size = 0;                     // points; 0 or less: none
  bool bold = false;
  bool italic = false;
  bool monospace = false;
  std::vector<FontVariation> variations;  // applied when a found face is loaded

  void hash(HashFeed& feed) const;
  uint64_t hash_value() const {
    HashFeed feed;
    hash(feed);
    return feed.finish();
  }
};

// One installed font face that a query matched, as fontconfig lists it.
struct Candidate {
  FontSource source;
  std::string family;     // first family name
  std::string style;      // first style name
  std::string full_name;  // display name
  int weight = 0;         // fontconfig weight
  int slant = 0;          // fontconfig slant
  int spacing = 0;        // fontconfig spacing
};

// Packed ranking: a larger value is a better candidate.
struct Score {
  uint16_t glyph_count = 0;
  uint8_t style_closeness = 0;
  bool bold_match = false;
  bool italic_match = false;
  bool style_exact = false;
  bool monospace = false;
  bool codepoint = false;

  uint32_t packed() const {
    return uint32_t(glyph_count) | uint32_t(style_closeness) << 16 | uint32_t(bold_match) << 24 |
           uint32_t(italic_match) << 25 | uint32_t(style_exact) << 26 | uint32_t(monospace) << 27 |
           uint32_t(codepoint) << 28;
  }
  static Score score(const Descriptor& query, const Candidate& candidate);
};

// The wanted style words for a query, in order.
std::vector<std::string_view> wanted_style_words(const Descriptor& query);

}  // namespace discovery

// A discovered font that is not loaded yet: the opened face (unsized) and the
// query's variations. Without a face it has no font and an empty name.
class DeferredFace {
 public:
  FontSource source;
  freetype::FacePtr font;
  std::vector<FontVariation> variations;
  std::string display_name;

  bool has_font() const { return font != nullptr; }
  Result<std::string_view> name(std::span<char> buffer) const;
  bool has_glyph(uint32_t codepoint) const { return font && FT_Get_Char_Index(font.get(), codepoint) != 0; }
  bool has_color_glyphs() const { return font && FT_HAS_COLOR(font.get()); }
};

namespace discovery {

class DiscoverIterator {
 public:
  DiscoverIterator() = default;
  DiscoverIterator(std::vector<Candidate> list, std::vector<FontVariation> variations)
      : list_(std::move(list)), variations_(std::move(variations)) {}

  // The next candidate, opened; none when all were handed out. A font file
  // that cannot be opened is logged and passed over: trying it again could
  // never succeed.
  Result<std::optional<DeferredFace>> next();
  size_t count() const { return list_.size(); }
  const std::vector<Candidate>& list() const { return list_; }

 private:
  std::vector<Candidate> list_;
  std::vector<FontVariation> variations_;
  size_t index_ = 0;
};

// Loads fontconfig's configuration once; false when it cannot be loaded.
bool fontconfig_ready();

// The installed fonts matching the query, best first; empty when none.
Result<DiscoverIterator> discover(const Descriptor& query);

// The font fontconfig would fall back to for the query's codepoint, starting
// from the collection's face of the query's style; none when no installed
// font has it.
Result<std::optional<Candidate>> discover_codepoint(Collection& collection, const Descriptor& query);

// discover and discover_codepoint combined for a codepoint no loaded face has.
Result<DiscoverIterator> discover_fallback(Collection& collection, const Descriptor& query);

}  // namespace discovery
}  // namespace halvane::font
