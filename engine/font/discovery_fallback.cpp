// The fallback side of discovery: fontconfig's own choice of a font for a
// codepoint, combined with the ranked search.
#include <fontconfig/fontconfig.h>

#include <mutex>

#include "font/collection.h"
#include "font/discovery.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace halvane::font::discovery {
namespace {

// The source face for the query's flags, as the collection's styles allow.
FaceStyle source_style(Collection& c, const Descriptor& q) {
  // Existence is judged per style, so a style the collection has no face for is passed over below.
  auto has = [&](FaceStyle s) { return !c.faces(s).empty(); };
  // A missing style steps down instead of failing, and bold is tried before italic: a bold italic
  // query over a collection with just regular and italic faces gets italic. Regular is returned
  // without a check, so the caller still has to test that list for emptiness.
  if (q.bold) {
    if (q.italic && has(FaceStyle::bold_italic)) return FaceStyle::bold_italic;
    if (has(FaceStyle::bold)) return FaceStyle::bold;
    if (q.italic && has(FaceStyle::italic)) return FaceStyle::italic;
    return FaceStyle::regular;
  }
  if (q.italic && has(FaceStyle::italic)) return FaceStyle::italic;
  return FaceStyle::regular;
}

// Puts a single chosen candidate in the same form as a ranked list. The iterator takes its own
// copy of the variations, so it does not depend on the query staying alive.
DiscoverIterator single(Candidate c, const Descriptor& q) {
  std::vector<Candidate> list;
  list.push_back(std::move(c));
  return DiscoverIterator(std::move(list), q.variations);
}

// Every codepoint some installed font has, gathered once: a codepoint outside
// it is answered without a search, which costs a full sort of the system's
// fonts each time. Null when it could not be gathered.
const FcCharSet* installed_coverage() {
  static std::once_flag once;
  static FcCharSet* all = nullptr;
  // Runs once per process, even when several threads arrive together. A failure is kept as well:
  // the pointer stays null, and fonts installed later do not change the answer.
  std::call_once(once, [] {
    if (!fontconfig_ready()) return;
#ifdef __SANITIZE_ADDRESS__
    // The merged set keeps its leaves where the leak checker cannot see them.
    __lsan::ScopedDisabler keep;
#endif
    FcPattern* pattern = FcPatternCreate();
    // An empty pattern matches every font, and the object set limits the listing to character
    // sets, the one property read below.
    FcObjectSet* objects = FcObjectSetBuild(FC_CHARSET, nullptr);
    FcFontSet* fonts = pattern && objects ? FcFontList(nullptr, pattern, objects) : nullptr;
    FcCharSet* sum = fonts ? FcCharSetCreate() : nullptr;
    for (int i = 0; sum && i < fonts->nfont; ++i) {
      FcCharSet* coverage = nullptr;
      if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &coverage) != FcResultMatch) continue;
      // A failed merge drops the partial sum, because a set lacking some fonts would make
      // codepoints that are installed look missing. The null also ends the loop.
      if (!FcCharSetMerge(sum, coverage, nullptr)) {
        FcCharSetDestroy(sum);
        sum = nullptr;
      }
    }
    // The coverage pointers belong to the patterns in this set, so it may go only after the
    // merging is done.
    if (fonts) FcFontSetDestroy(fonts);
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    all = sum;
  });
  return all;
}

// True only when the gathered set proves it. Zero, surrogates, values above 0x10FFFF and an
// unknown coverage give false, so such queries go on to the real search and its own error checks.
bool no_installed_font_has(uint32_t codepoint) {
  if (codepoint == 0 || (codepoint >= 0xD800 && codepoint <= 0xDFFF) || codepoint > 0x10FFFF) return false;
  const FcCharSet* all = installed_coverage();
  return all && !FcCharSetHasChar(all, codepoint);
}

}  // namespace

Result<std::optional<Candidate>> discover_codepoint(Collection& collection, const Descriptor& query) {
  if (query.codepoint >= 0xD800 && query.codepoint <= 0xDFFF) return Error::Utf8CannotEncodeSurrogateHalf;
  if (query.codepoint > 0x10FFFF) return Error::CodepointTooLarge;
  if (!fontconfig_ready()) return Error::OutOfMemory;
  const FaceStyle style = source_style(collection, query);
  // Catches the regular style that source_style returns unchecked; front() below needs at least
  // one entry.
  if (collection.faces(style).empty()) return Error::IndexOutOfBounds;
  auto face = collection.get_face_from_entry(Collection::entry_of(collection.faces(style).front()));
  if (!face) return face.error();
  FT_Face source = face.value()->ft();

  // fontconfig's fallback order starting from the source face's family and style.
  FcPattern* pattern = FcPatternCreate();
  FcCharSet* set = FcCharSetCreate();
  if (!pattern || !set) {
    if (pattern) FcPatternDestroy(pattern);
    if (set) FcCharSetDestroy(set);
    return Error::OutOfMemory;
  }
  if (source->family_name)
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(source->family_name));
  // Weight and slant come from the face that was found, not from the query: a bold query that
  // stepped down to a regular face is sorted as regular.
  FcPatternAddInteger(pattern, FC_WEIGHT, (source->style_flags & FT_STYLE_FLAG_BOLD) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, (source->style_flags & FT_STYLE_FLAG_ITALIC) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // The character set makes the sort favour fonts with this codepoint but does not filter out the
  // others, hence the check in the loop.
  FcCharSetAddChar(set, query.codepoint);
  FcPatternAddCharSet(pattern, FC_CHARSET, set);
  // fontconfig expects both substitutions on a pattern before it is sorted or matched.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  // FcFalse turns trimming off, so fonts that add no coverage over earlier ones stay listed. A
  // null set skips the loop and gives none.
  FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  std::optional<Candidate> found;
  for (int i = 0; fonts && i < fonts->nfont && !found; ++i) {
    FcCharSet* coverage = nullptr;
    if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &coverage) != FcResultMatch ||
        !FcCharSetHasChar(coverage, query.codepoint))
      continue;
    FcChar8* file = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
    Candidate c;
    // Strings are copied here, since the pointers belong to patterns that are freed with the set
    // below.
    c.source.path = reinterpret_cast<const char*>(file);
    int index = 0;
    FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index);
    c.source.index = index;
    FcChar8* text = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &text) == FcResultMatch)
      c.family = reinterpret_cast<const char*>(text);
    if (FcPatternGetString(fonts->fonts[i], FC_STYLE, 0, &text) == FcResultMatch)
      c.style = reinterpret_cast<const char*>(text);
    if (FcPatternGetString(fonts->fonts[i], FC_FULLNAME, 0, &text) == FcResultMatch)
      c.full_name = reinterpret_cast<const char*>(text);
    // Family "DejaVu Sans" with style "Bold" becomes "DejaVu Sans Bold"; without a style the
    // family stands alone.
    if (c.full_name.empty()) c.full_name = c.family + (c.style.empty() ? "" : " " + c.style);
    FcPatternGetInteger(fonts->fonts[i], FC_WEIGHT, 0, &c.weight);
    FcPatternGetInteger(fonts->fonts[i], FC_SLANT, 0, &c.slant);
    FcPatternGetInteger(fonts->fonts[i], FC_SPACING, 0, &c.spacing);
    found = std::move(c);
  }
  if (fonts) FcFontSetDestroy(fonts);
  FcCharSetDestroy(set);
  FcPatternDestroy(pattern);
  return found;
}

Result<DiscoverIterator> discover_fallback(Collection& collection, const Descriptor& query) {
  if (no_installed_font_has(query.codepoint)) return DiscoverIterator({}, query.variations);
  // Ideographs: the system's choice knows the reader's language better than a score.
  if (query.codepoint >= 0x4E00 && query.codepoint <= 0x9FFF) {
    auto cascade = discover_codepoint(collection, query);
    if (!cascade) return cascade.error();
    if (cascade.value()) return single(std::move(*cascade.value()), query);
  }
  auto found = discover(query);
  if (!found) return found.error();
  // Without a codepoint an empty list is final, as there is nothing to ask fontconfig's fallback
  // for.
  if (found->count() > 0 || query.codepoint == 0) return found;
  auto cascade = discover_codepoint(collection, query);
  if (!cascade) return cascade.error();
  if (cascade.value()) return single(std::move(*cascade.value()), query);
  return found;
}

}  // namespace halvane::font::discovery
