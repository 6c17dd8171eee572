// Every face one grid may draw with, per style. Faces arrive loaded or
// deferred (loaded, sized and variation-adjusted on first use); fallback
// faces can be scaled so that one of their measures matches the primary face.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <variant>

#include "font/discovery.h"
#include "font/face.h"
#include "font/metrics.h"
#include "platform/error.h"

namespace halvane::font {

enum class FaceStyle : uint8_t { regular = 0, bold = 1, italic = 2, bold_italic = 3 };
inline constexpr size_t kFaceStyleCount = 4;
const char* face_style_name(FaceStyle style);

// Which measure of a face is matched to the primary face's.
enum class SizeMatch : uint8_t { none = 0, ic_width = 1, ex_height = 2, cap_height = 3, line_height = 4 };

// The face whose glyphs are drawn in code (box drawing, blocks, powerline).
// It is no face of a collection, so its index is one of the special values.
inline constexpr uint16_t kSpriteFaceIndex = 0xFFF8;

class Collection {
 public:
  // Bits 0-2 the style, bits 3-15 the position in that style's list; values
  // from kSpriteFaceIndex up are special handles.
  struct Index {
    uint16_t raw = 0;

    static constexpr uint16_t kSpecialStart = kSpriteFaceIndex;
    static constexpr size_t kMaxPerStyle = 8190;  // keeps ordinary indices below the special ones

    static Index of(FaceStyle style, size_t position) { return {uint16_t(position << 3 | uint16_t(style))}; }
    static Index sprite() { return {kSpriteFaceIndex}; }
    FaceStyle style() const { return FaceStyle(raw & 7); }
    size_t position() const { return raw >> 3; }
    bool special() const { return raw >= kSpecialStart; }
    bool operator==(const Index&) const = default;
  };

  struct AddOptions {
    FaceStyle style = FaceStyle::regular;
    SizeMatch size_match = SizeMatch::none;
    bool fallback = false;  // must match a codepoint's default presentation
  };

  struct Entry {
    std::variant<DeferredFace, Face> face;
    // Pending: the measure to match, the factor not yet computed.
    std::variant<SizeMatch, double> scale = SizeMatch::none;
    bool fallback = false;

    bool loaded() const { return std::holds_alternative<Face>(face); }
  };

  // An entry, or an alias to an entry of another style's list.
  using EntryOrAlias = std::variant<Entry, Entry*>;

  struct FaceLoadOptions {
    FaceSize size;
  };

  Collection() = default;
  Collection(Collection&&) = default;
  Collection& operator=(Collection&&) = default;

  Result<Index> add(Face face, AddOptions options);
  Result<Index> add_deferred(DeferredFace face, AddOptions options);

  // The loaded face at an index; SpecialHasNoFace, IndexOutOfBounds or a load error.
  Result<Face*> get_face(Index index);
  // The entry at an index (alias followed).
  Result<Entry*> get_entry(Index index);
  // The entry's face, loading a deferred one first. It lives as long as the collection.
  Result<Face*> get_face_from_entry(Entry& entry);

  // The factor a face's point size is multiplied by; 1 when the primary face
  // cannot be measured.
  double scale_factor(const FaceMeasurements& face, SizeMatch mode);

  // New faces owned by the caller: the entry's face slanted or emboldened.
  Result<Face> synthetic_italic(Entry& entry);
  Result<Face> synthetic_bold(Entry& entry);

  // Fills empty bold, italic and bold italic lists with synthetic faces or
  // aliases. Flags: bit 0 bold, bit 1 italic, bit 2 bold italic.
  Status fill_missing_styles(uint8_t synthetic_styles);

  std::deque<EntryOrAlias>& faces(FaceStyle style) { return faces_[size_t(style)]; }
  const std::deque<EntryOrAlias>& faces(FaceStyle style) const { return faces_[size_t(style)]; }
  static Entry& entry_of(EntryOrAlias& element) {
    return element.index() == 0 ? std::get<Entry>(element) : *std::get<Entry*>(element);
  }

  const Metrics::ModifierSet* metric_modifiers = nullptr;
  std::optional<Metrics> metrics;
  std::optional<FaceMeasurements> primary_metrics;
  std::optional<FaceLoadOptions> load_options;

 private:
  Result<Face> duplicate(Entry& entry, const char* what);

  // A deque never moves its elements on append, so aliases stay valid.
  std::deque<EntryOrAlias> faces_[kFaceStyleCount];
};

}  // namespace halvane::font
