/*
 * Turns a font description into installed font files, best match first, with fontconfig finding
 * them and FreeType judging them. discover lists the fonts that fit, tries again with a resolved
 * name when a generic family finds nothing, then scores each candidate by opening its file and
 * sorts by score. The iterator opens the files again one at a time, so a caller that stops early
 * leaves the rest unopened. fontconfig_ready has to succeed before the other fontconfig calls, and
 * discover sees to that.
 */
#include "font/discovery.h"

#include <fontconfig/fontconfig.h>

#include FT_MULTIPLE_MASTERS_H

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <mutex>

#include "font/opentype/big_endian.h"
#include "font/opentype/os2.h"
#include "platform/log.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace halvane::font {

// The view refers to display_name, so it is valid no longer than this object and that string.
// Without an open font the result is an empty name, not an error.
Result<std::string_view> DeferredFace::name(std::span<char>) const {
  if (!font) return std::string_view();
  return std::string_view(display_name);
}

namespace discovery {
namespace {

constexpr const char* kScope = "discovery";

}  // namespace

// fontconfig's configuration is loaded once; FcFontList and FcFontSort on
// the current configuration are safe from several threads.
bool fontconfig_ready() {
  // A failed start is remembered: call_once does not run the lambda again, so later calls return
  // false too. Threads arriving during the first call wait for it to finish before they read
  // ready.
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
#ifdef __SANITIZE_ADDRESS__
    // fontconfig keeps part of its configuration where the leak checker cannot see it.
    __lsan::ScopedDisabler keep;
#endif
    ready = FcInit() == FcTrue;
  });
  return ready;
}

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The cast matters because tolower is undefined for negative values other than EOF, which a
  // signed char gives for bytes above 127.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
  return true;
}

bool contains_ignoring_case(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return false;
  for (size_t i = 0; i + needle.size() <= haystack.size(); ++i)
    if (equals_ignoring_case(haystack.substr(i, needle.size()), needle)) return true;
  return false;
}

// Names fontconfig's configuration resolves to installed families, rather
// than the name of an installed family.
bool is_generic_family(std::string_view family) {
  static constexpr std::array<std::string_view, 10> names = {
      "monospace", "mono", "sans-serif", "sans", "serif", "system-ui", "emoji", "math", "cursive", "fantasy"};
  for (auto name : names)
    if (equals_ignoring_case(family, name)) return true;
  return false;
}

// Reads the first value of the property and copies it, because the string belongs to the pattern.
// A missing property gives an empty string.
std::string pattern_string(FcPattern* pattern, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value) return {};
  return reinterpret_cast<const char*>(value);
}

// fontconfig leaves value alone when the property is missing, so the fallback survives without a
// check of the result.
int pattern_int(FcPattern* pattern, const char* object, int fallback) {
  int value = fallback;
  FcPatternGetInteger(pattern, object, 0, &value);
  return value;
}

Candidate candidate_of(FcPattern* font) {
  Candidate c;
  c.source.path = pattern_string(font, FC_FILE);
  c.source.index = pattern_int(font, FC_INDEX, 0);
  c.family = pattern_string(font, FC_FAMILY);
  c.style = pattern_string(font, FC_STYLE);
  c.full_name = pattern_string(font, FC_FULLNAME);
  // A font without a full name gets one from its parts: family Foo with style Bold becomes Foo
  // Bold, and without a style just Foo.
  if (c.full_name.empty()) c.full_name = c.style.empty() ? c.family : c.family + " " + c.style;
  c.weight = pattern_int(font, FC_WEIGHT, FC_WEIGHT_REGULAR);
  c.slant = pattern_int(font, FC_SLANT, FC_SLANT_ROMAN);
  c.spacing = pattern_int(font, FC_SPACING, FC_PROPORTIONAL);
  return c;
}

struct PatternDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

// The fonts whose properties equal the query's (family, style, codepoint, spacing).
Result<std::vector<Candidate>> list_fonts(const Descriptor& query, const std::optional<std::string>& family) {
  PatternPtr pattern(FcPatternCreate());
  if (!pattern) return Error::OutOfMemory;
  // Adding a property can fail for lack of memory; failures are gathered in ok and checked once
  // before the pattern is used. Properties the query leaves open are not added and so do not
  // restrict the list.
  bool ok = true;
  if (family) ok &= FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family->c_str()));
  if (query.style)
    ok &= FcPatternAddString(pattern.get(), FC_STYLE, reinterpret_cast<const FcChar8*>(query.style->c_str()));
  if (query.monospace) ok &= FcPatternAddInteger(pattern.get(), FC_SPACING, FC_MONO);
  if (query.codepoint != 0) {
    FcCharSet* set = FcCharSetCreate();
    if (!set) return Error::OutOfMemory;
    ok &= FcCharSetAddChar(set, query.codepoint) && FcPatternAddCharSet(pattern.get(), FC_CHARSET, set);
    // The pattern holds its own reference to the set, so this one is released whether or not the
    // add succeeded.
    FcCharSetDestroy(set);
  }
  if (!ok) return Error::OutOfMemory;
  // FcFontList returns just the properties named here. Whatever candidate_of reads must be in this
  // list, or it silently gets its fallback; without FC_WEIGHT, for instance, a bold font would
  // read as regular.
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FULLNAME, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT,
                                          FC_SPACING, nullptr);
  if (!objects) return Error::OutOfMemory;
  FcFontSet* set = FcFontList(nullptr, pattern.get(), objects);
  FcObjectSetDestroy(objects);
  std::vector<Candidate> out;
  if (!set) return out;
  for (int i = 0; i < set->nfont; ++i) {
    Candidate c = candidate_of(set->fonts[i]);
    // Scoring and loading both open the file by its path, so an entry without one cannot be used.
    if (c.source.path.empty()) continue;
    // Bold and italic work as traits: any face at least bold, any slanted face.
    if (query.bold && c.weight < FC_WEIGHT_BOLD) continue;
    if (query.italic && c.slant == FC_SLANT_ROMAN) continue;
    out.push_back(std::move(c));
  }
  FcFontSetDestroy(set);
  // fontconfig's list order is its cache's; a fixed order keeps equal scores stable.
  std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) {
    return a.source.path != b.source.path ? a.source.path < b.source.path : a.source.index < b.source.index;
  });
  return out;
}

// The installed family fontconfig's configuration picks for a generic name.
std::optional<std::string> resolve_generic_family(const std::string& family) {
  PatternPtr pattern(FcPatternCreate());
  if (!pattern) return std::nullopt;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // Both substitutions must run before FcFontMatch: the first applies the configured aliases that
  // lead from a generic name to real families, the second fills in defaults for what the pattern
  // leaves unset.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result;
  PatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
  if (!match) return std::nullopt;
  std::string resolved = pattern_string(match.get(), FC_FAMILY);
  if (resolved.empty()) return std::nullopt;
  return resolved;
}

}  // namespace

// The length fed after a text marks where it ends, so family "ab" with style "c" feeds different
// bytes from "a" with "bc". An empty text feeds a length of 0, an absent one nothing. The order of
// the fields is part of the result.
void Descriptor::hash(HashFeed& feed) const {
  auto text = [&](const std::optional<std::string>& t) {
    if (!t) return;
    feed.bytes(t->data(), t->size());
    feed.value(uint64_t(t->size()));
  };
  text(family);
  text(style);
  feed.value(codepoint);
  feed.value(size);
  feed.value(uint8_t(bold));
  feed.value(uint8_t(italic));
  feed.value(uint8_t(monospace));
  feed.value(uint64_t(variations.size()));
  for (const auto& v : variations) {
    feed.value(v.id);
    feed.value(int64_t(v.value));
  }
}

// The first word has a special role: Score::score compares the whole style name with it for
// style_exact, whereas all the words count towards closeness. A style in the query replaces the
// derived words, and its view points into the query, which must outlive the result.
std::vector<std::string_view> wanted_style_words(const Descriptor& query) {
  if (query.style) return {*query.style};
  if (query.bold && query.italic) return {"bold italic", "bold", "italic", "oblique"};
  if (query.bold) return {"bold", "upright"};
  if (query.italic) return {"italic", "regular", "oblique"};
  return {"regular", "upright"};
}

Score Score::score(const Descriptor& query, const Candidate& candidate) {
  Score s;
  auto opened = freetype::open(candidate.source);
  // A file that does not open keeps the default score and stays in the list; the iterator logs it
  // and skips it later.
  if (!opened) return s;
  freetype::FacePtr face(opened.value());
  FT_Face ft = face.get();

  // Clamped before narrowing, since a count of 65536 would otherwise wrap to 0.
  s.glyph_count = uint16_t(std::min<FT_Long>(ft->num_glyphs, 65535));
  if (query.codepoint != 0) s.codepoint = FT_Get_Char_Index(ft, query.codepoint) != 0;

  s.monospace = candidate.spacing == FC_MONO;
  // fontconfig, the head table and the OS/2 table are combined with or, so one of them calling the
  // face bold is enough. The axes of a variable face are read last and overwrite that verdict.
  bool bold = candidate.weight >= FC_WEIGHT_BOLD;
  bool italic = candidate.slant != FC_SLANT_ROMAN;

  if (std::string head = freetype::table(ft, "head"); !head.empty()) {
    if (head.size() < 54) {
      log::warn(kScope, "error parsing head table: error.%s", error_name(Error::EndOfStream));
    } else {
      const uint16_t mac_style = opentype::be_u16(head, 44);
      bold |= (mac_style & 1) != 0;
      italic |= (mac_style & 2) != 0;
    }
  }
  if (std::string bytes = freetype::table(ft, "OS/2"); !bytes.empty()) {
    auto os2 = opentype::OS2::init(bytes);
    if (!os2) {
      log::warn(kScope, "error parsing OS/2 table: error.%s", error_name(os2.error()));
    } else {
      bold |= (os2->fsSelection & opentype::OS2::fs_bold) != 0;
      italic |= (os2->fsSelection & opentype::OS2::fs_italic) != 0;
    }
  }

  // A variable face says its style through its current axis values.
  FT_MM_Var* mm = nullptr;
  if (FT_HAS_MULTIPLE_MASTERS(ft) && FT_Get_MM_Var(ft, &mm) == 0) {
    std::vector<FT_Fixed> coords(mm->num_axis);
    const bool have_coords = FT_Get_Var_Design_Coordinates(ft, mm->num_axis, coords.data()) == 0;
    bool seen_ital = false;
    for (FT_UInt a = 0; a < mm->num_axis; ++a) {
      // Axis values are 16.16 fixed point: 45875200 / 65536 is a weight of 700. If the current
      // coordinates cannot be read, the axis default is used.
      const double value = (have_coords ? coords[a] : mm->axis[a].def) / 65536.0;
      const uint32_t tag = uint32_t(mm->axis[a].tag);
      if (tag == freetype::tag("wght")) {
        bold = value > 600;
      } else if (tag == freetype::tag("ital")) {
        italic = value > 0.5;
        // The ital axis outranks slnt in either order: a later ital overwrites the verdict from
        // slnt, and an earlier one sets this flag so that slnt is ignored.
        seen_ital = true;
      } else if (tag == freetype::tag("slnt") && !seen_ital) {
        italic = value <= -5;
      }
    }
    FT_Done_MM_Var(ft->glyph->library, mm);
  }
  // This is equality, not a minimum: a bold face fails to match a query that did not ask for bold.
  s.bold_match = bold == query.bold;
  s.italic_match = italic == query.italic;

  const std::string_view style = candidate.style.size() <= 128 ? std::string_view(candidate.style) : "";
  const auto words = wanted_style_words(query);
  s.style_exact = !words.empty() && equals_ignoring_case(style, words[0]);
  // Counts the characters of the style name that no wanted word accounts for. For a bold query,
  // "Condensed Bold" has 14, less 4 for "bold" leaves 10, and the closeness is 245. Wanted words
  // can overlap, as "bold italic" and "bold" do, so the subtraction stops at 0 where the unsigned
  // value would wrap.
  size_t unexplained = style.size();
  for (auto word : words) {
    if (contains_ignoring_case(style, word)) unexplained = unexplained > word.size() ? unexplained - word.size() : 0;
  }
  s.style_closeness = uint8_t(255 - std::min<size_t>(unexplained, 255));
  return s;
}

Result<std::optional<DeferredFace>> DiscoverIterator::next() {
  while (index_ < list_.size()) {
    const Candidate& c = list_[index_];
    auto opened = freetype::open(c.source);
    // Advancing before the check means that a file that fails to open is passed over and not tried
    // again. The reference c stays valid, as the list itself does not change.
    ++index_;
    if (!opened) {
      log::warn(kScope, "cannot open font file %s: error.%s", c.source.path.c_str(), error_name(opened.error()));
      continue;
    }
    DeferredFace face;
    face.source = c.source;
    face.font.reset(opened.value());
    face.variations = variations_;
    face.display_name = c.full_name;
    return std::optional<DeferredFace>(std::move(face));
  }
  return std::optional<DeferredFace>{};
}

Result<DiscoverIterator> discover(const Descriptor& query) {
  if (!fontconfig_ready()) return Error::OutOfMemory;
  auto list = list_fonts(query, query.family);
  if (!list) return list.error();
  // Resolving is limited to generic names because FcFontMatch returns the nearest font whatever it
  // is asked for, so a misspelt family would bring up an unrelated one. An installed family that
  // really bears a generic name is found by the first listing and wins.
  if (list->empty() && query.family && is_generic_family(*query.family)) {
    if (auto resolved = resolve_generic_family(*query.family)) {
      list = list_fonts(query, resolved);
      if (!list) return list.error();
    }
  }
  // Each candidate is scored once; a stable sort keeps the list order among equals.
  std::vector<std::pair<uint32_t, Candidate>> scored;
  scored.reserve(list->size());
  // Scoring and std::move(c) can share one call: std::move is just a cast, and the candidate is
  // moved inside emplace_back, after the score has been computed.
  for (auto& c : list.value()) scored.emplace_back(Score::score(query, c).packed(), std::move(c));
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Candidate> sorted;
  sorted.reserve(scored.size());
  for (auto& [score, c] : scored) sorted.push_back(std::move(c));
  return DiscoverIterator(std::move(sorted), query.variations);
}

}  // namespace discovery
}  // namespace halvane::font
