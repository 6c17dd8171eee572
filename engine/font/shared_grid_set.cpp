/*
 * Turns font settings into a key and hands out one counted grid per distinct key. On a miss, ref
 * gathers the faces, builds a grid over them and stores it; deref gives a reference back and
 * erases the entry with the last one. The mutex guards the map and its counts; collection takes no
 * lock because ref calls it with the mutex held. A Ref points into the map, so it is valid only
 * until its entry is erased or the set is destroyed.
 */
#include "font/shared_grid_set.h"

#include "font/embedded.h"
#include "platform/log.h"

namespace halvane::font {
namespace {

constexpr const char* kScope = "font_shared_grid_set";

// Key equality calls this from its own loops, because std::vector's comparison would look for the
// operator in the descriptor's namespace and not find it here.
bool operator==(const discovery::Descriptor& a, const discovery::Descriptor& b) {
  return a.family == b.family && a.style == b.style && a.codepoint == b.codepoint && a.size == b.size &&
         a.bold == b.bold && a.italic == b.italic && a.monospace == b.monospace && a.variations == b.variations;
}

}  // namespace

// Flattens the family lists of the four styles into one vector, with style_ends marking where each
// run stops. Two regular families, one bold, no italic and one bold italic give the ends 2, 3, 3,
// 4; equal neighbours mean an empty run.
SharedGridSet::Key SharedGridSet::Key::from_config(const config::Config& config, FaceSize size) {
  Key key;
  struct StyleSettings {
    const config::RepeatableString& families;
    const config::FontStyle& style;
    const config::RepeatableFontVariation& variations;
    bool bold, italic;
  };
  // The rows must follow the order of FaceStyle: s indexes style_ends and styles, and collection
  // turns it back into a FaceStyle.
  const StyleSettings settings[kFaceStyleCount] = {
      {config.font_family, config.font_style, config.font_variation, false, false},
      {config.font_family_bold, config.font_style_bold, config.font_variation_bold, true, false},
      {config.font_family_italic, config.font_style_italic, config.font_variation_italic, false, true},
      {config.font_family_bold_italic, config.font_style_bold_italic, config.font_variation_bold_italic, true, true},
  };
  for (size_t s = 0; s < kFaceStyleCount; ++s) {
    const auto& st = settings[s];
    const bool named = st.style.tag == config::FontStyle::Tag::name;
    for (const auto& family : st.families.list) {
      discovery::Descriptor d;
      d.family = family;
      if (named) d.style = st.style.name;
      d.variations = st.variations.list;
      d.size = size.points;
      // A style asked for by name already picks the face, so the bold and italic flags are left
      // off beside it.
      d.bold = st.bold && !named;
      d.italic = st.italic && !named;
      key.descriptors.push_back(std::move(d));
    }
    key.style_ends[s] = key.descriptors.size();
    // Regular keeps its default of true, so a false setting cannot switch it off.
    if (s > 0) key.styles[s] = st.style.tag != config::FontStyle::Tag::false_;
  }
  key.codepoint_map = CodepointMap::from_config(config.font_codepoint_map);
  key.metric_modifiers = modifier_set(config);
  key.font_size = size;
  key.synthetic_styles = uint8_t(config.font_synthetic_style.bits);
  key.load_flags = config.freetype_load_flags;
  return key;
}

// Leaves out style_ends, styles, synthetic_styles and load_flags: keys that differ only there get
// the same hash, and operator== tells them apart. Any field fed here must also be compared there,
// or equal keys could hash differently.
uint64_t SharedGridSet::Key::hash() const {
  HashFeed feed;
  feed.value(font_size.points);
  feed.value(font_size.xdpi);
  feed.value(font_size.ydpi);
  feed.value(uint64_t(descriptors.size()));
  for (const auto& d : descriptors) d.hash(feed);
  feed.value(uint64_t(codepoint_map.list.size()));
  for (const auto& e : codepoint_map.list) {
    for (uint32_t cp : {e.first, e.last}) {
      // Three bytes hold any Unicode codepoint, lowest byte first: 0x1F600 is fed as 00 F6 01.
      const uint8_t bytes[3] = {uint8_t(cp), uint8_t(cp >> 8), uint8_t(cp >> 16)};
      feed.bytes(bytes, 3);
    }
    e.descriptor.hash(feed);
  }
  feed.value(uint32_t(metric_modifiers.size()));
  for (const auto& [k, m] : metric_modifiers) {
    feed.value(uint8_t(k));
    hash_modifier(m, feed);
  }
  return feed.finish();
}

bool SharedGridSet::Key::operator==(const Key& o) const {
  // The lengths come first because the loops below index both keys by this key's sizes.
  if (descriptors.size() != o.descriptors.size() || codepoint_map.list.size() != o.codepoint_map.list.size())
    return false;
  for (size_t i = 0; i < descriptors.size(); ++i)
    if (!(descriptors[i] == o.descriptors[i])) return false;
  for (size_t i = 0; i < codepoint_map.list.size(); ++i) {
    const auto &a = codepoint_map.list[i], &b = o.codepoint_map.list[i];
    if (a.first != b.first || a.last != b.last || !(a.descriptor == b.descriptor)) return false;
  }
  return style_ends == o.style_ends && metric_modifiers == o.metric_modifiers && font_size == o.font_size &&
         synthetic_styles == o.synthetic_styles && styles == o.styles && load_flags == o.load_flags;
}

// Destroys even grids that are still referenced, so no Ref may be used after the set is gone.
SharedGridSet::~SharedGridSet() {
  std::lock_guard guard(lock_);
  map_.clear();
}

// Adds the configured faces in descriptor order, then fills missing styles, then adds the built-in
// fonts. The order matters, since SharedGrid::init measures the regular face at position 0. A
// family that is not found is logged and skipped, while an error from discovery or loading ends
// the build.
Result<Collection> SharedGridSet::collection(const Key& key) {
  Collection c;
  c.load_options = Collection::FaceLoadOptions{key.font_size};

  bool any_regular = false;
  size_t begin = 0;
  for (size_t s = 0; s < kFaceStyleCount; ++s) {
    const FaceStyle style = FaceStyle(s);
    for (size_t i = begin; i < key.style_ends[s]; ++i) {
      const auto& d = key.descriptors[i];
      std::optional<DeferredFace> found;
      // With discovery off, found stays empty, so each configured family is logged as missing and
      // skipped.
      if (discover) {
        auto it = discovery::discover(d);
        if (!it) return it.error();
        auto first = it->next();
        if (!first) return first.error();
        found = std::move(first.value());
        // Variations can supply the weight or slant themselves, so a family without a separate
        // bold or italic face gets a second search with both flags dropped and the variations
        // kept.
        if (!found && style != FaceStyle::regular && !d.variations.empty()) {
          discovery::Descriptor plain = d;
          plain.bold = plain.italic = false;
          auto again = discovery::discover(plain);
          if (!again) return again.error();
          auto retry = again->next();
          if (!retry) return retry.error();
          found = std::move(retry.value());
        }
      }
      if (!found) {
        log::warn(kScope, "font-family %s not found: %s", face_style_name(style), d.family ? d.family->c_str() : "");
        continue;
      }
      char buffer[256];
      // The name is read before found is moved from below. If that fails, the precision of 0
      // prints an empty name.
      auto name = found->name(buffer);
      log::info(kScope, "font %s: %.*s", face_style_name(style), int(name ? name->size() : 0),
                name ? name->data() : "");
      auto added = c.add_deferred(std::move(*found), {style, SizeMatch::none, false});
      if (!added) return added.error();
      if (style == FaceStyle::regular) any_regular = true;
    }
    begin = key.style_ends[s];
  }

  // This must run before the built-in fonts go in: they cover all four styles, so afterwards none
  // would count as missing. Without a configured regular face nothing is filled in here.
  if (any_regular) {
    bool missing = false;
    for (auto style : {FaceStyle::bold, FaceStyle::italic, FaceStyle::bold_italic})
      missing |= c.faces(style).empty();
    if (missing) {
      if (auto filled = c.fill_missing_styles(key.synthetic_styles); !filled) return filled.error();
    }
  }

  // The built-in fonts, always there as fallbacks (and as the primary face
  // when no configured family was found).
  struct Builtin {
    std::span<const uint8_t> bytes;
    FaceStyle style;
    SizeMatch match;
  };
  const Builtin builtins[] = {
      {embedded::jetbrains_mono_regular(), FaceStyle::regular, SizeMatch::ic_width},
      {embedded::jetbrains_mono_bold(), FaceStyle::bold, SizeMatch::ic_width},
      {embedded::jetbrains_mono_italic(), FaceStyle::italic, SizeMatch::ic_width},
      {embedded::jetbrains_mono_bold_italic(), FaceStyle::bold_italic, SizeMatch::ic_width},
      {embedded::symbols(), FaceStyle::regular, SizeMatch::none},
      {embedded::emoji(), FaceStyle::regular, SizeMatch::none},
  };
  // These are loaded at once, unlike the deferred faces above, and one failure fails the whole
  // build.
  for (const auto& b : builtins) {
    auto face = Face::init(b.bytes, key.font_size);
    if (!face) return face.error();
    auto added = c.add(std::move(face.value()), {b.style, b.match, true});
    if (!added) return added.error();
  }
  return c;
}

Result<SharedGridSet::Ref> SharedGridSet::ref(const config::Config& config, FaceSize size) {
  Key key = Key::from_config(config, size);
  std::lock_guard guard(lock_);
  if (auto it = map_.find(key); it != map_.end()) {
    it->second.ref += 1;
    // Both pointers survive later insertions, since std::unordered_map does not move its nodes
    // when it rehashes.
    return Ref{&it->first, it->second.grid.get()};
  }
  // The lock is held for the whole build, so one key is built once.
  auto built = collection(key);
  // Failures return before the map is touched, so they leave no entry and the next ref tries
  // again.
  if (!built) return built.error();
  auto grid = SharedGrid::init(std::move(built.value()), key.metric_modifiers, sprite_);
  if (!grid) return grid.error();
  // The plain pointer is taken before ownership moves into the map.
  SharedGrid* g = grid.value().get();
  auto [it, inserted] = map_.emplace(std::move(key), ReffedGrid{std::move(grid.value()), 1});
  // The resolver reads the key's codepoint map, which lives in the map node.
  g->resolver.codepoint_map = &it->first.codepoint_map;
  // These are set before the mutex is released, so no other caller of ref gets a half-configured
  // grid.
  g->resolver.discover = discover;
  g->resolver.styles = it->first.styles;
  g->resolver.load_flags = it->first.load_flags;
  return Ref{&it->first, g};
}

// Matches by address, not by value, so an equal key stored elsewhere is ignored. With two
// references, the first call lowers the count to 1 and the second erases grid and key, after which
// the pointer is dangling.
void SharedGridSet::deref(const Key* key) {
  if (!key) return;
  std::lock_guard guard(lock_);
  for (auto it = map_.begin(); it != map_.end(); ++it) {
    if (&it->first != key) continue;
    if (it->second.ref > 1) {
      it->second.ref -= 1;
    } else {
      map_.erase(it);
    }
    return;
  }
}

size_t SharedGridSet::count() const {
  std::lock_guard guard(lock_);
  return map_.size();
}

// Matches by address like deref, and gives 0 for a key that is not in the set.
uint32_t SharedGridSet::ref_count(const Key* key) const {
  std::lock_guard guard(lock_);
  for (const auto& [k, v] : map_)
    if (&k == key) return v.ref;
  return 0;
}

}  // namespace halvane::font
