/*
 * Cuts a row of terminal cells into runs that can be shaped in one go with a single face. Each
 * call of next() resumes where the last one ended, skips invisible cells and extends the run until
 * the selection, the cursor, a style change, certain letter pairs or another face ends it. Code
 * points go to the shaper's run state and, with their cell offsets, into the run's hash. The run
 * state is reset by the next run, so a run has to be shaped before asking for another.
 */
#include "font/run_iterator.h"

#include "font/hash_feed.h"
#include "platform/surrogate.h"

namespace halvane::font::shaper {
namespace {

using terminal::Cell;
using terminal::Style;

constexpr uint32_t kKittyPlaceholder = 0x10EEEE;

bool is_empty(const Cell& c) {
  // Wide cells and their spacers count as content, so trimming the row's end stops at them.
  if (c.wide() != Cell::Wide::narrow) return false;
  if (!c.holds_codepoint()) return false;  // a background-colour cell
  return c.codepoint() == 0;
}

bool plain_codepoint(const Cell& c) { return c.content_tag() == Cell::ContentTag::codepoint; }

// Other style attributes are not compared, so a change in them does not split a run.
bool same_run_style(const Style& a, const Style& b) {
  return a.flags == b.flags && a.fg_color.eql(b.fg_color) && a.underline_color.eql(b.underline_color);
}

FaceStyle face_style_of(const Style& s) {
  const bool bold = s.flags & Style::kBold, italic = s.flags & Style::kItalic;
  if (bold && italic) return FaceStyle::bold_italic;
  if (bold) return FaceStyle::bold;
  if (italic) return FaceStyle::italic;
  return FaceStyle::regular;
}

// These select a presentation or join neighbours, so no face is asked to cover them.
bool joiner(uint32_t cp) { return cp == 0xFE0E || cp == 0xFE0F || cp == 0x200D; }

}  // namespace

Result<std::optional<TextRun>> RunIterator::next() {
  size_t limit = cells_.size();
  while (limit > 0 && is_empty(cells_[limit - 1].raw)) --limit;
  if (i_ >= limit) return std::optional<TextRun>{};
  while (i_ < limit && cells_[i_].raw.style_id() != 0 && (cells_[i_].style.flags & Style::kInvisible)) ++i_;
  if (i_ >= limit) return std::optional<TextRun>{};

  auto& state = shaper_.run_state;
  state.reset();
  HashFeed hasher;
  const size_t start = i_;
  // Style id 0 means the default style, and cell.style is not consulted for it.
  const Style run_style = cells_[start].raw.style_id() == 0 ? Style{} : cells_[start].style;
  const FaceStyle font_style = face_style_of(run_style);
  Collection::Index run_index{0};

  auto add = [&](uint32_t cp, uint32_t cluster) {
    hasher.value(cp);
    hasher.value(cluster);
    uint16_t units[2];
    const bool pair = surrogate_pair_for(cp, units);
    state.unicode.push_back(units[0]);
    state.codepoints.push_back({cp, cluster});
    // A second UTF-16 unit gets a filler entry, which keeps both arrays the same length: U+1F600
    // adds two units and the entries {0x1F600, cluster} and {0, cluster}.
    if (pair) {
      state.unicode.push_back(units[1]);
      state.codepoints.push_back({0, cluster});
    }
  };

  size_t j = start;
  for (; j < limit; ++j) {
    const CellData& cell = cells_[j];
    const Cell raw = cell.raw;
    if (selection_ && j > start) {
      const auto [first, last] = *selection_;
      // A selection from 3 to 5 breaks at 3 and at 6.
      if ((j == first && first != 0) || (last != 0 && j == size_t(last) + 1)) break;
    }
    // Spacers add no code point but still count towards the run's cells.
    if (raw.wide() == Cell::Wide::spacer_tail || raw.wide() == Cell::Wide::spacer_head) continue;
    if (j > start) {
      const Cell prev = cells_[j - 1].raw;
      if (plain_codepoint(prev) && plain_codepoint(raw)) {
        const uint32_t a = prev.codepoint(), b = raw.codepoint();
        // Splitting these pairs keeps the font from merging them into a ligature.
        if ((a == 's' && b == 't') || (a == 'f' && (b == 'i' || b == 'l'))) break;
      }
      if (prev.style_id() != raw.style_id()) {
        const Style style = raw.style_id() == 0 ? Style{} : cell.style;
        // Different ids may still look alike where it matters, so the styles themselves decide.
        if (!same_run_style(style, run_style)) break;
      }
    }

    std::optional<Presentation> presentation;
    const bool grapheme = raw.has_grapheme() && !cell.grapheme.empty();
    if (grapheme) {
      if (cell.grapheme[0] == 0xFE0E) presentation = Presentation::text;
      if (cell.grapheme[0] == 0xFE0F) presentation = Presentation::emoji;
    } else if (cursor_x_) {
      const size_t c = *cursor_x_;
      // Puts the cell under the cursor in a run of its own: with the cursor at 5, a run from 2
      // ends before 5, and one from 5 ends before 6. Clusters with extra code points skip this.
      if ((start == c && j == c + 1) || (start < c && j == c)) break;
    }

    // The face of the cell, the whole cluster included.
    const bool blank_cell = !raw.holds_codepoint() || raw.codepoint() == 0 || raw.codepoint() == kKittyPlaceholder;
    std::optional<Collection::Index> face;
    uint32_t fallback_cp = 0;
    if (blank_cell) {
      auto found = grid_.get_index(' ', font_style, presentation);
      if (!found) return found.error();
      face = found.value();
    } else if (!grapheme) {
      auto found = grid_.get_index(raw.codepoint(), font_style, presentation);
      if (!found) return found.error();
      face = found.value();
    } else {
      std::vector<Collection::Index> candidates;
      bool missing = false;
      auto base = grid_.get_index(raw.codepoint(), font_style, presentation);
      if (!base) return base.error();
      if (base.value()) candidates.push_back(*base.value()); else missing = true;
      for (uint32_t cp : cell.grapheme) {
        // One code point without a face means no candidate can cover the cluster.
        if (missing) break;
        if (joiner(cp)) continue;
        auto part = grid_.get_index(cp, font_style, std::nullopt);
        if (!part) return part.error();
        if (part.value()) candidates.push_back(*part.value()); else missing = true;
      }
      if (!missing) {
        std::shared_lock read(grid_.lock);
        for (const auto& candidate : candidates) {
          if (candidate.special()) continue;
          auto entry = grid_.resolver.collection.get_entry(candidate);
          if (!entry) continue;
          PresentationMode mode;
          if (presentation) mode = {PresentationMode::Kind::explicit_, *presentation};
          // The requested presentation binds only the base; the other code points are accepted in
          // the default mode.
          bool covers = has_codepoint(*entry.value(), raw.codepoint(), mode);
          for (uint32_t cp : cell.grapheme)
            if (covers && !joiner(cp)) covers = has_codepoint(*entry.value(), cp, {});
          if (covers) {
            face = candidate;
            break;
          }
        }
      }
    }
    if (!face) {
      // No face covers the whole cell, so it is shown as the replacement character, or else as a
      // space.
      for (uint32_t cp : {0xFFFDu, uint32_t(' ')}) {
        auto found = grid_.get_index(cp, font_style, presentation);
        if (!found) return found.error();
        if (found.value()) {
          face = found.value();
          fallback_cp = cp;
          break;
        }
      }
      if (!face) face = Collection::Index{0};
    }
    if (j == start) {
      run_index = *face;
    } else if (*face != run_index) {
      break;
    }

    // Offsets count from the run's start, so the same text hashes alike anywhere in the row.
    const uint32_t cluster = uint32_t(j - start);
    if (fallback_cp != 0) {
      add(fallback_cp, cluster);
    } else if (blank_cell) {
      add(' ', cluster);
    } else {
      add(raw.codepoint(), cluster);
      // Presentation selectors are dropped, having already guided the choice of face, but U+200D
      // stays for the shaper.
      if (grapheme)
        for (uint32_t cp : cell.grapheme)
          if (cp != 0xFE0E && cp != 0xFE0F) add(cp, cluster);
    }
  }

  const uint64_t cell_count = j - start;
  hasher.value(cell_count);
  hasher.value(run_index.raw);
  // No break applies to the first cell, so each run moves forward by at least one.
  i_ = j;
  return std::optional<TextRun>(TextRun{hasher.finish(), &grid_, uint16_t(start), uint16_t(cell_count), run_index});
}

}  // namespace halvane::font::shaper
