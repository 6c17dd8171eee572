/*
 * Finds the face that draws a codepoint by trying sources in a fixed order and stopping at the
 * first hit. get_index runs the search, and has_codepoint decides for each candidate whether it
 * has the glyph in the wanted presentation. Faces found on the system are added to the collection
 * as deferred regular faces, so later lookups meet them there without another search. Both system
 * lookups also remember when they found nothing, while errors are not remembered and the lookup is
 * tried again.
 */
#include "font/codepoint_resolver.h"

#include <algorithm>

#include "platform/log.h"

namespace halvane::font {
namespace {

constexpr const char* kScope = "font_codepoint_resolver";

struct Range {
  uint32_t first, last;
};
constexpr Range kEmojiPresentation[] = {
#include "emoji_presentation.inc"
};

bool glyph_is_color(const Collection::Entry& entry, uint32_t codepoint) {
  // A loaded face is asked about this very glyph; a deferred one only whether it has colour glyphs
  // at all.
  if (const auto* face = std::get_if<Face>(&entry.face)) return face->is_color_glyph(face->glyph_index(codepoint));
  return std::get<DeferredFace>(entry.face).has_color_glyphs();
}

bool entry_has_glyph(const Collection::Entry& entry, uint32_t codepoint) {
  if (const auto* face = std::get_if<Face>(&entry.face)) return face->has_glyph(codepoint);
  return std::get<DeferredFace>(entry.face).has_glyph(codepoint);
}

}  // namespace

bool emoji_presentation(uint32_t codepoint) {
  // upper_bound finds the first range starting after the codepoint, so only the range before it
  // can contain it. This needs the table sorted by first and free of overlaps.
  auto it = std::upper_bound(std::begin(kEmojiPresentation), std::end(kEmojiPresentation), codepoint,
                             [](uint32_t cp, const Range& r) { return cp < r.first; });
  return it != std::begin(kEmojiPresentation) && codepoint <= (it - 1)->last;
}

bool has_codepoint(const Collection::Entry& entry, uint32_t codepoint, PresentationMode mode) {
  // A face that is not a fallback is accepted under default_ whatever its presentation, so a
  // configured face may draw an emoji codepoint as text. Fallback faces must match the
  // presentation.
  if (mode.kind == PresentationMode::Kind::any || (mode.kind == PresentationMode::Kind::default_ && !entry.fallback))
    return entry_has_glyph(entry, codepoint);
  const bool want_emoji = mode.presentation == Presentation::emoji;
  // A deferred face can only say whether it has colour glyphs at all.
  if (!entry.loaded()) {
    return std::get<DeferredFace>(entry.face).has_color_glyphs() == want_emoji && entry_has_glyph(entry, codepoint);
  }
  return entry_has_glyph(entry, codepoint) && glyph_is_color(entry, codepoint) == want_emoji;
}

CodepointMap CodepointMap::from_config(const config::RepeatableCodepointMap& map) {
  CodepointMap out;
  // Ranges and descriptors are paired by position, and a surplus on either side is ignored.
  for (size_t i = 0; i < map.ranges.size() && i < map.descriptors.size(); ++i) {
    Entry e;
    e.first = map.ranges[i].first;
    e.last = map.ranges[i].last;
    e.descriptor.family = map.descriptors[i].family;
    out.list.push_back(std::move(e));
  }
  return out;
}

std::optional<Collection::Index> CodepointResolver::from_codepoint_map(uint32_t codepoint) {
  if (!codepoint_map || codepoint_map->list.empty()) return std::nullopt;
  const CodepointMap::Entry* hit = nullptr;
  // Searching from the back lets a later entry override an earlier one that covers the same
  // codepoint.
  for (auto it = codepoint_map->list.rbegin(); it != codepoint_map->list.rend(); ++it) {
    if (codepoint >= it->first && codepoint <= it->last) {
      hit = &*it;
      break;
    }
  }
  if (!hit) return std::nullopt;

  // A cached face was found by its descriptor and not for this codepoint, so each use checks that
  // it has the glyph. The default mode accepts either presentation.
  auto check = [&](Collection::Index index) -> std::optional<Collection::Index> {
    auto entry = collection.get_entry(index);
    if (entry && has_codepoint(*entry.value(), codepoint, {})) return index;
    return std::nullopt;
  };
  const uint64_t key = hit->descriptor.hash_value();
  if (auto cached = descriptor_cache.find(key); cached != descriptor_cache.end()) {
    if (!cached->second) return std::nullopt;
    return check(*cached->second);
  }
  if (!discover) return std::nullopt;
  auto found = discovery::discover(hit->descriptor);
  auto first = found ? found->next() : Result<std::optional<DeferredFace>>(found.error());
  if (!first) {
    log::warn(kScope, "codepoint override failed codepoint=%u err=error.%s", codepoint, error_name(first.error()));
    return std::nullopt;
  }
  if (!first.value()) {
    log::warn(kScope, "font lookup for codepoint map failed codepoint=%u err=FontNotFound", codepoint);
    // An empty entry stops later codepoints with the same descriptor from repeating a lookup that
    // found nothing.
    descriptor_cache[key] = std::nullopt;
    return std::nullopt;
  }
  auto index = collection.add_deferred(std::move(*first.value()), {FaceStyle::regular, SizeMatch::ic_width, false});
  if (!index) {
    log::warn(kScope, "codepoint override failed codepoint=%u err=error.%s", codepoint, error_name(index.error()));
    return std::nullopt;
  }
  descriptor_cache[key] = index.value();
  return check(index.value());
}

std::optional<Collection::Index> CodepointResolver::from_fallback(uint32_t codepoint, PresentationMode mode) {
  if (!discover || !collection.load_options) return std::nullopt;
  // Kind and presentation take a byte each below the codepoint: U+1F600 with default_ and emoji
  // gives 0x1F6000101.
  const uint64_t miss_key = uint64_t(codepoint) << 16 | uint64_t(mode.kind) << 8 | uint64_t(mode.presentation);
  if (fallback_misses_.contains(miss_key)) return std::nullopt;
  discovery::Descriptor query;
  query.codepoint = codepoint;
  query.size = collection.load_options->size.points;
  auto it = fallback_search(collection, query);
  if (!it) return std::nullopt;
  for (;;) {
    auto next = it->next();
    if (!next) {
      log::warn(kScope, "fallback search failed with error err=error.%s", error_name(next.error()));
      return std::nullopt;
    }
    if (!next.value()) {
      fallback_misses_.insert(miss_key);
      return std::nullopt;
    }
    // The trial entry is marked as a fallback so that default_ mode checks its presentation, as it
    // will once the face is in the collection.
    Collection::Entry trial{std::move(*next.value()), 1.0, true};
    if (!has_codepoint(trial, codepoint, mode)) continue;
    auto& deferred = std::get<DeferredFace>(trial.face);
    char buffer[256];
    // The name is read for the log before the face is moved into the collection.
    auto name = deferred.name(buffer);
    const std::string shown = name ? std::string(name.value()) : "<error>";
    log::info(kScope, "found codepoint 0x%X in fallback face=%s", codepoint, shown.c_str());
    auto index = collection.add_deferred(std::move(deferred), {FaceStyle::regular, SizeMatch::ic_width, true});
    if (!index) return std::nullopt;
    return index.value();
  }
}

std::optional<Collection::Index> CodepointResolver::get_index(uint32_t codepoint, FaceStyle style,
                                                              std::optional<Presentation> presentation) {
  // A disabled style is answered by regular. Regular itself is not tested, which ends the
  // recursion.
  if (style != FaceStyle::regular && !styles[size_t(style)])
    return get_index(codepoint, FaceStyle::regular, presentation);
  if (auto mapped = from_codepoint_map(codepoint)) return mapped;
  if (sprite_->has_draw_fn(codepoint)) return Collection::Index::sprite();

  PresentationMode mode;
  if (presentation) {
    mode = {PresentationMode::Kind::explicit_, *presentation};
  } else {
    // Without an explicit request the codepoint's own default decides between emoji and text.
    mode = {PresentationMode::Kind::default_, emoji_presentation(codepoint) ? Presentation::emoji : Presentation::text};
  }

  auto& own = collection.faces(style);
  for (size_t i = 0; i < own.size(); ++i) {
    if (has_codepoint(Collection::entry_of(own[i]), codepoint, mode)) return Collection::Index::of(style, i);
  }

  if (style == FaceStyle::regular) {
    // The system is searched only from the regular style. Other styles arrive here through the
    // recursive call below, so one added face serves them all.
    if (auto found = from_fallback(codepoint, mode)) return found;
  } else if (auto regular = get_index(codepoint, FaceStyle::regular, presentation)) {
    return regular;
  }

  // As a last resort the presentation is ignored: a codepoint asked for as emoji may be drawn by a
  // regular face that has it only as text.
  auto& regular = collection.faces(FaceStyle::regular);
  for (size_t i = 0; i < regular.size(); ++i) {
    if (has_codepoint(Collection::entry_of(regular[i]), codepoint, {}))
      return Collection::Index::of(FaceStyle::regular, i);
  }
  return std::nullopt;
}

}  // namespace halvane::font
