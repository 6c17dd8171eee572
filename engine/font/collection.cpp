/*
 * Holds the faces of each style, loads deferred ones on first use and makes up styles that are
 * missing. Each added face gets a scale factor that matches its measurements to the primary face,
 * the first regular one; for a deferred face this waits until get_face_from_entry loads it. A
 * style's list holds entries or pointers to entries of another style, and entry_of gives the entry
 * in both cases. Call fill_missing_styles after adding the configured faces, since it only fills
 * styles that are still empty.
 */
#include "font/collection.h"

#include FT_MULTIPLE_MASTERS_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/log.h"

namespace halvane::font {
namespace {

constexpr const char* kScope = "font_collection";

// Missing, zero and negative measurements all count as absent, and so does NaN.
bool usable(const std::optional<double>& v) { return v && *v > 0; }

// These estimates build on each other: with only an ascent of 16, the cap height becomes 12 and
// the x-height 9.
double cap_of(const FaceMeasurements& m) { return usable(m.cap_height) ? *m.cap_height : 0.75 * m.ascent; }
double ex_of(const FaceMeasurements& m) { return usable(m.ex_height) ? *m.ex_height : 0.75 * cap_of(m); }
double ic_of(const FaceMeasurements& m) {
  if (usable(m.ic_width)) return *m.ic_width;
  return std::min(2 * m.cell_width, usable(m.ascii_height) ? *m.ascii_height : 1.5 * cap_of(m));
}
// The descent is subtracted, so it is expected to be negative below the baseline: 12 - (-4) + 1
// gives 17.
double line_of(const FaceMeasurements& m) { return m.ascent - m.descent + m.line_gap; }

// The measure a face is matched by, falling through to one it has.
double measure(const FaceMeasurements& m, SizeMatch mode) {
  switch (mode) {
    case SizeMatch::ic_width: return ic_of(m);
    case SizeMatch::ex_height: return ex_of(m);
    case SizeMatch::cap_height: return cap_of(m);
    default: return line_of(m);
  }
}

// Steps down to a measurement the added face really has, so its own side of the ratio is not an
// estimate. A face with only a cap height, asked for ic_width, passes ex_height and ends at
// cap_height.
SizeMatch effective_mode(const FaceMeasurements& face, SizeMatch mode) {
  if (mode == SizeMatch::ic_width && !usable(face.ic_width)) mode = SizeMatch::ex_height;
  if (mode == SizeMatch::ex_height && !usable(face.ex_height)) mode = SizeMatch::cap_height;
  if (mode == SizeMatch::cap_height && !usable(face.cap_height)) mode = SizeMatch::line_height;
  return mode;
}

void apply_italic_skew(FT_Face face) {
  // The matrix is in 16.16 fixed point, where 0x10000 is 1. The second value shifts x in
  // proportion to height, which slants the glyph and leaves the baseline in place.
  FT_Matrix skew{0x10000, FT_Fixed(std::lround(Face::italic_skew * 0x10000)), 0, 0x10000};
  FT_Set_Transform(face, &skew, nullptr);
}

FaceSize scaled(FaceSize size, double factor) {
  size.points = float(size.points * factor);
  return size;
}

}  // namespace

const char* face_style_name(FaceStyle style) {
  switch (style) {
    case FaceStyle::regular: return "regular";
    case FaceStyle::bold: return "bold";
    case FaceStyle::italic: return "italic";
    case FaceStyle::bold_italic: return "bold_italic";
  }
  return "regular";
}

Result<Collection::Index> Collection::add(Face face, AddOptions options) {
  auto& list = faces(options.style);
  if (list.size() >= Index::kMaxPerStyle) return Error::CollectionFull;
  // The very first regular face has no primary to compare with yet, so its factor comes out as 1.
  const double factor = scale_factor(face.get_metrics(), options.size_match);
  // Every added face ends up at the collection's size, scaled by its factor.
  if (load_options) {
    if (!face.set_size(scaled(load_options->size, factor))) return Error::SetSizeFailed;
  }
  list.emplace_back(Entry{std::move(face), factor, options.fallback});
  return Index::of(options.style, list.size() - 1);
}

Result<Collection::Index> Collection::add_deferred(DeferredFace face, AddOptions options) {
  // Without load options there would be no size to load the face at later, so it is refused now.
  if (!load_options) return Error::DeferredLoadingUnavailable;
  auto& list = faces(options.style);
  if (list.size() >= Index::kMaxPerStyle) return Error::CollectionFull;
  // The match mode is stored in place of a factor, because the factor needs metrics that only a
  // loaded face gives.
  list.emplace_back(Entry{std::move(face), options.size_match, options.fallback});
  return Index::of(options.style, list.size() - 1);
}

Result<Collection::Entry*> Collection::get_entry(Index index) {
  if (index.special()) return Error::SpecialHasNoFace;
  auto& list = faces(index.style());
  if (index.position() >= list.size()) return Error::IndexOutOfBounds;
  return &entry_of(list[index.position()]);
}

Result<Face*> Collection::get_face(Index index) {
  auto entry = get_entry(index);
  if (!entry) return entry.error();
  return get_face_from_entry(*entry.value());
}

Result<Face*> Collection::get_face_from_entry(Entry& entry) {
  if (auto* face = std::get_if<Face>(&entry.face)) return face;
  if (!load_options) return Error::DeferredLoadingUnavailable;
  auto& deferred = std::get<DeferredFace>(entry.face);
  // A face of its own from the source, so a failure leaves the entry deferred.
  auto loaded = Face::init_source(deferred.source, load_options->size);
  if (!loaded) return loaded.error();
  Face face = std::move(loaded.value());
  if (auto set = face.set_variations(deferred.variations); !set) return set.error();
  double factor;
  // The scale holds either a finished factor or the mode to work one out from. The result replaces
  // the mode, so a later attempt reuses it.
  if (auto* stored = std::get_if<double>(&entry.scale)) {
    factor = *stored;
  } else {
    factor = scale_factor(face.get_metrics(), std::get<SizeMatch>(entry.scale));
    entry.scale = factor;
  }
  // The face was opened at the plain size, so it is resized only if the factor changes that.
  if (factor != 1.0) {
    if (auto resized = face.set_size(scaled(load_options->size, factor)); !resized) return resized.error();
  }
  // This replaces the DeferredFace that the deferred reference points to, so that reference must
  // not be used afterwards.
  entry.face = std::move(face);
  return &std::get<Face>(entry.face);
}

double Collection::scale_factor(const FaceMeasurements& face, SizeMatch mode) {
  if (mode == SizeMatch::none) return 1.0;
  if (!primary_metrics) {
    auto primary = get_face(Index::of(FaceStyle::regular, 0));
    if (!primary) return 1.0;
    // The primary's metrics are kept after the first use, so later factors are all measured
    // against the same values.
    primary_metrics = primary.value()->get_metrics();
  }
  const FaceMeasurements& p = *primary_metrics;
  const SizeMatch picked = effective_mode(face, mode);
  // Dividing by px_per_em makes the two faces comparable at different sizes. A primary cap height
  // of 14 at 20 px per em gives 0.7, a face with 12 at 20 gives 0.6, and the factor is about 1.17.
  const double primary_value = measure(p, picked) / p.px_per_em;
  const double face_value = measure(face, picked) / face.px_per_em;
  // The negated comparisons also catch NaN. Measurements that give no sensible ratio leave the
  // face unscaled.
  if (!(primary_value > 0) || !(face_value > 0) || !std::isfinite(primary_value / face_value)) return 1.0;
  return primary_value / face_value;
}

// Opens the entry's source a second time, so the changes made for a synthetic style do not touch
// the original. The size, axis values and italic skew are carried over, but synthetic_bold is not.
Result<Face> Collection::duplicate(Entry& entry, const char* what) {
  if (!load_options) return Error::DeferredLoadingUnavailable;
  auto source_face = get_face_from_entry(entry);
  if (!source_face) return source_face.error();
  const Face& from = *source_face.value();
  auto copy = Face::init_source(from.source(), from.size);
  if (!copy) return copy.error();
  Face face = std::move(copy.value());
  // Keep the source's axis values.
  FT_Face src = from.ft(), dst = face.ft();
  if (FT_HAS_MULTIPLE_MASTERS(src)) {
    FT_MM_Var* mm = nullptr;
    if (FT_Get_MM_Var(src, &mm) == 0) {
      std::vector<FT_Fixed> coords(mm->num_axis);
      if (FT_Get_Var_Design_Coordinates(src, mm->num_axis, coords.data()) == 0)
        FT_Set_Var_Design_Coordinates(dst, mm->num_axis, coords.data());
      // FreeType allocates the axis description, and it has to be released through the same
      // library.
      FT_Done_MM_Var(src->glyph->library, mm);
    }
  }
  // The skew is a transform set on one FT_Face and is not part of the font source, so the copy
  // needs it applied again.
  if (from.synthetic_italic) {
    apply_italic_skew(dst);
    face.synthetic_italic = true;
  }
  char buffer[256];
  if (auto family = face.name(buffer)) {
    log::info(kScope, "font synthetic %s created family=%.*s", what, int(family->size()), family->data());
  }
  return face;
}

Result<Face> Collection::synthetic_italic(Entry& entry) {
  auto face = duplicate(entry, "italic");
  if (!face) return face.error();
  apply_italic_skew(face->ft());
  face->synthetic_italic = true;
  return face;
}

Result<Face> Collection::synthetic_bold(Entry& entry) {
  auto face = duplicate(entry, "bold");
  if (!face) return face.error();
  // A stroke of one pixel up to 14 points, growing with the size.
  face->synthetic_bold = std::max(double(load_options->size.points) / 14.0, 1.0);
  return face;
}

Status Collection::fill_missing_styles(uint8_t synthetic_styles) {
  // The regular face to derive from: the first that loads and draws text.
  auto& regular = faces(FaceStyle::regular);
  Entry* source = nullptr;
  for (size_t i = 0; i < regular.size() && !source; ++i) {
    Entry& entry = entry_of(regular[i]);
    auto face = get_face_from_entry(entry);
    if (!face) {
      log::warn(kScope, "error loading regular entry=%zu err=error.%s", i, error_name(face.error()));
      continue;
    }
    // A colour face is accepted only if it has the letter A, which keeps a pure emoji font from
    // becoming the base of the text styles.
    if (!face.value()->color || face.value()->has_glyph('A')) source = &entry;
  }
  if (!source) return Error::DefaultUnavailable;

  auto append_face = [&](FaceStyle style, Face face) {
    faces(style).emplace_back(Entry{std::move(face), 1.0, false});
  };
  // An alias stores the address of the entry, so that entry must stay where it is for as long as
  // the alias is in use.
  auto append_alias = [&](FaceStyle style, Entry* to) { faces(style).emplace_back(to); };

  if (faces(FaceStyle::italic).empty()) {
    // In synthetic_styles bit 1 allows bold, 2 italic and 4 bold italic. A style that is not
    // allowed or cannot be made points to the regular face, so it does not stay empty.
    if (!(synthetic_styles & 2)) {
      log::info(kScope, "italic style not available and synthetic italic disabled");
      append_alias(FaceStyle::italic, source);
    } else if (auto face = synthetic_italic(*source)) {
      log::info(kScope, "synthetic italic face created");
      append_face(FaceStyle::italic, std::move(face.value()));
    } else {
      log::warn(kScope, "failed to create synthetic italic, italic style will not be available err=error.%s",
                error_name(face.error()));
      append_alias(FaceStyle::italic, source);
    }
  }

  // This is noted before the bold list is filled, because below only a bold face that was already
  // there may be skewed. Copying a synthetic bold would lose its stroke and give a plain italic.
  const bool had_bold = !faces(FaceStyle::bold).empty();
  if (!had_bold) {
    if (!(synthetic_styles & 1)) {
      log::info(kScope, "bold style not available and synthetic bold disabled");
      append_alias(FaceStyle::bold, source);
    } else if (auto face = synthetic_bold(*source)) {
      log::info(kScope, "synthetic bold face created");
      append_face(FaceStyle::bold, std::move(face.value()));
    } else {
      log::warn(kScope, "failed to create synthetic bold, bold style will not be available err=error.%s",
                error_name(face.error()));
      append_alias(FaceStyle::bold, source);
    }
  }

  if (faces(FaceStyle::bold_italic).empty()) {
    if (!(synthetic_styles & 4)) {
      log::info(kScope, "bold italic style not available and synthetic bold italic disabled");
      append_alias(FaceStyle::bold_italic, source);
      return {};
    }
    if (had_bold) {
      if (auto face = synthetic_italic(entry_of(faces(FaceStyle::bold).front()))) {
        log::info(kScope, "synthetic bold italic face created from bold");
        append_face(FaceStyle::bold_italic, std::move(face.value()));
        return {};
      }
    }
    // The italic list was filled above if it was empty, so front() is valid. If the italic is
    // synthetic, duplicate keeps its skew and the stroke is added to it.
    Entry& italic = entry_of(faces(FaceStyle::italic).front());
    if (auto face = synthetic_bold(italic)) {
      log::info(kScope, "synthetic bold italic face created from italic");
      append_face(FaceStyle::bold_italic, std::move(face.value()));
    } else {
      log::warn(kScope, "bold italic style not available, using italic font");
      // entry_of has already followed any alias, so this points to the real entry and not to
      // another alias.
      append_alias(FaceStyle::bold_italic, &italic);
    }
  }
  return {};
}

}  // namespace halvane::font
