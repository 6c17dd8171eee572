/*
 * Parses font feature settings and turns the text in run_state into positioned glyphs with
 * HarfBuzz. The run iterator fills run_state first; shape and shape_part then clear cells_ and
 * edges_ and hand over to shape_text, so the span they return views cells_ and ends with the next
 * call. shape_text takes its font from font_for, which caches one per face index for a single grid
 * at a time, and notes in edges_ where the text may be cut. Fonts dropped on a change of grid wait
 * in release_pool_ until flush_release_pool passes them to the release thread.
 */
#include "font/shaper.h"

#include FT_MULTIPLE_MASTERS_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

#include "platform/log.h"

namespace halvane::font {
namespace {

constexpr const char* kScope = "font_shaper";

bool blank(char c) { return c == ' ' || c == '\t'; }
bool quote(char c) { return c == '"' || c == '\''; }

// One entry from `text` at `i`; advances i past the entry and its comma.
std::optional<Feature> parse_entry(std::string_view text, size_t& i) {
  const size_t start = i;
  // Gives up on this entry alone: the rest up to the comma is skipped and logged, and parsing goes
  // on behind it.
  auto fail = [&]() -> std::optional<Feature> {
    while (i < text.size() && text[i] != ',') ++i;
    // Without this step parse_features would call again on the same comma and never end.
    if (i < text.size()) ++i;
    log::warn(kScope, "failed to parse font feature setting: \"%.*s\"", int(i - start), text.data() + start);
    return std::nullopt;
  };
  auto at_end = [&] { return i >= text.size() || text[i] == ','; };
  auto finish = [&](Feature f) -> std::optional<Feature> {
    if (i < text.size()) ++i;  // the comma
    return f;
  };
  while (i < text.size() && blank(text[i])) ++i;
  Feature f;
  // A sign already sets the value, so a signed entry may not carry another: "-liga on" fails.
  bool signed_entry = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    signed_entry = true;
    f.value = text[i] == '+' ? 1 : 0;
    ++i;
  }
  // Quotes are passed over without counting, so "'liga'" gives the tag liga. A comma or the end
  // before the fourth character fails, as in "ss1".
  for (int n = 0; n < 4;) {
    if (at_end()) return fail();
    if (quote(text[i])) {
      ++i;
      continue;
    }
    f.tag[n++] = text[i++];
  }
  if (signed_entry) {
    while (i < text.size() && (blank(text[i]) || quote(text[i]))) ++i;
    if (!at_end()) return fail();
    return finish(f);
  }
  while (i < text.size() && (blank(text[i]) || quote(text[i]) || text[i] == '=')) ++i;
  if (at_end()) return finish(f);
  if (std::isdigit(uint8_t(text[i]))) {
    uint64_t value = 0;
    while (i < text.size() && std::isdigit(uint8_t(text[i]))) {
      value = value * 10 + uint64_t(text[i++] - '0');
      // Checked at each digit, so value is at most UINT32_MAX before the next multiplication and
      // cannot overflow 64 bits. 99999999999 stops at its tenth digit.
      if (value > UINT32_MAX) return fail();
    }
    // No blank may follow a number, so "liga=1 " fails, though one may follow on or off.
    if (!at_end()) return fail();
    f.value = uint32_t(value);
    return finish(f);
  }
  // Matches a prefix without regard to case; w must be lower case. What follows the word is
  // checked by the caller, which turns down "only" after matching "on".
  auto word = [&](std::string_view w) {
    if (text.size() - i < w.size()) return false;
    for (size_t k = 0; k < w.size(); ++k)
      if (std::tolower(uint8_t(text[i + k])) != w[k]) return false;
    return true;
  };
  for (auto [w, v] : {std::pair<std::string_view, uint32_t>{"off", 0}, {"on", 1}}) {
    if (!word(w)) continue;
    i += w.size();
    while (i < text.size() && blank(text[i])) ++i;
    if (!at_end()) return fail();
    f.value = v;
    return finish(f);
  }
  return fail();
}

hb_feature_t to_harfbuzz(const Feature& f) {
  hb_feature_t out{};
  out.tag = HB_TAG(f.tag[0], f.tag[1], f.tag[2], f.tag[3]);
  out.value = f.value;
  out.start = HB_FEATURE_GLOBAL_START;
  out.end = HB_FEATURE_GLOBAL_END;
  return out;
}

// Gives hb_font_destroy the void* signature that the release pool's entries call.
void destroy_font(void* font) { hb_font_destroy(static_cast<hb_font_t*>(font)); }

}  // namespace

std::vector<Feature> parse_features(std::span<const std::string> settings) {
  std::vector<Feature> out;
  for (const auto& setting : settings) {
    size_t i = 0;
    // Ends because parse_entry moves i forward on each call, whether it succeeds or fails.
    while (i < setting.size()) {
      if (auto f = parse_entry(setting, i)) out.push_back(*f);
    }
  }
  return out;
}

Result<std::unique_ptr<Shaper>> Shaper::init(std::span<const std::string> feature_settings) {
  std::unique_ptr<Shaper> s(new (std::nothrow) Shaper());
  if (!s) return Error::OutOfMemory;
  const auto features = parse_features(feature_settings);
  // liga goes first because HarfBuzz lets the later of two settings for one tag win, so a
  // configured "-liga" still turns it off. features_ leaves this default out, for faces with
  // no_default_features set.
  Feature liga;
  std::copy_n("liga", 4, liga.tag);
  s->features_with_ligatures_.push_back(to_harfbuzz(liga));
  for (const auto& f : features) {
    s->features_with_ligatures_.push_back(to_harfbuzz(f));
    s->features_.push_back(to_harfbuzz(f));
  }
  s->buffer_ = hb_buffer_create();
  // hb_buffer_create returns an inert buffer rather than null when memory runs out, so a null
  // check would miss the failure.
  if (!hb_buffer_allocation_successful(s->buffer_)) return Error::OutOfMemory;
  auto thread = ReleaseThread::start();
  if (!thread) return thread.error();
  s->release_thread_ = std::move(thread.value());
  return s;
}

Shaper::~Shaper() {
  // Cached fonts are destroyed right here, not through the pool; empty slots are indices never
  // asked for or whose font could not be made.
  for (hb_font_t* font : font_cache_)
    if (font) hb_font_destroy(font);
  if (!release_pool_.empty()) {
    log::warn(kScope, "BUG: CFRelease pool was not empty, releasing remaining objects");
    for (const auto& object : release_pool_) object.release();
  }
  hb_buffer_destroy(buffer_);
  release_thread_.reset();
}

void Shaper::flush_release_pool() { release_thread_->flush(release_pool_); }

Result<hb_font_t*> Shaper::font_for(SharedGrid& grid, Collection::Index index) {
  // The cache is keyed by face index alone, so without this an index in the new grid would find
  // the old grid's font.
  if (&grid != cache_grid_) {
    // Fonts of another grid's faces go to the release thread.
    for (hb_font_t* font : font_cache_)
      if (font) release_pool_.push_back({destroy_font, font});
    font_cache_.clear();
    cache_grid_ = &grid;
  }
  // Slots below a new index are filled with null, meaning not built yet. Index 3 in an empty cache
  // makes four slots.
  if (font_cache_.size() <= index.raw) font_cache_.resize(size_t(index.raw) + 1, nullptr);
  if (hb_font_t* cached = font_cache_[index.raw]) return cached;

  // Held until the return, as entry, face and source all point into the grid's collection. A cache
  // hit returns before it.
  std::shared_lock read(grid.lock);
  auto entry = grid.resolver.collection.get_entry(index);
  if (!entry) return entry.error();
  const Face* face = std::get_if<Face>(&entry.value()->face);
  if (!face) return Error::IndexOutOfBounds;  // a run's face is always loaded by the grid
  const FontSource& source = face->source();
  // Bytes held in memory are lent to HarfBuzz, not copied, so they must outlive the font.
  hb_blob_t* blob = source.path.empty()
                        ? hb_blob_create(reinterpret_cast<const char*>(source.bytes.data()),
                                         unsigned(source.bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr)
                        : hb_blob_create_from_file_or_fail(source.path.c_str());
  if (!blob) return Error::OutOfMemory;
  // The low 16 bits pick the face in the file and the bits above a named instance counted from 1,
  // with 0 for none, as in FreeType. 0x20001 is face 1 with HarfBuzz's instance 1, which counts
  // from 0.
  hb_face_t* hb_face = hb_face_create(blob, unsigned(source.index & 0xFFFF));
  // Drops just this function's reference: the face keeps the blob and, below, the font keeps the
  // face.
  hb_blob_destroy(blob);
  hb_font_t* font = hb_font_create(hb_face);
  hb_face_destroy(hb_face);
  if (font == hb_font_get_empty()) return Error::OutOfMemory;
  // 64 units a pixel, which shape_text divides out again; 13 pixels give a scale of 832.
  const int scale = int(std::lround(face->size.pixels() * 64));
  hb_font_set_scale(font, scale, scale);
  if (const long instance = source.index >> 16; instance > 0) hb_font_set_var_named_instance(font, unsigned(instance - 1));
  FT_Face ft = face->ft();
  // Copies the axis positions set on the FreeType face, so that advances match the glyphs drawn
  // from it. FreeType's values are 16.16 fixed point: 0x2BC0000 becomes 700.
  if (FT_HAS_MULTIPLE_MASTERS(ft)) {
    FT_MM_Var* mm = nullptr;
    if (FT_Get_MM_Var(ft, &mm) == 0) {
      std::vector<FT_Fixed> coords(mm->num_axis);
      if (FT_Get_Var_Design_Coordinates(ft, mm->num_axis, coords.data()) == 0) {
        std::vector<float> design(coords.size());
        for (size_t a = 0; a < coords.size(); ++a) design[a] = float(coords[a] / 65536.0);
        hb_font_set_var_coords_design(font, design.data(), unsigned(design.size()));
      }
      FT_Done_MM_Var(ft->glyph->library, mm);
    }
  }
  if (face->synthetic_italic) hb_font_set_synthetic_slant(font, float(Face::italic_skew));
  font_cache_[index.raw] = font;
  return font;
}

// A part cut from a run may hold digits or signs alone and would be guessed differently from the
// whole. A run with no script of its own gives HB_SCRIPT_INVALID, which shape_text takes as none
// given.
hb_script_t Shaper::run_script() const {
  // As hb_buffer_guess_segment_properties: the first codepoint whose script is its own.
  hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
  for (const auto& cp : run_state.codepoints) {
    if (cp.codepoint == 0) continue;  // the second half of a surrogate pair
    const hb_script_t script = hb_unicode_script(funcs, cp.codepoint);
    if (script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN) return script;
  }
  return HB_SCRIPT_INVALID;
}

Result<std::span<const shape::Cell>> Shaper::shape(const shaper::TextRun& run) {
  cells_.clear();
  edges_.clear();
  // Special faces skip HarfBuzz: the codepoint serves as the glyph. edges_ stays empty, so
  // joins_at is false throughout.
  if (run.font_index.special()) {
    for (const auto& cp : run_state.codepoints)
      if (cp.codepoint != 0) cells_.push_back({cp.codepoint, uint16_t(cp.cluster), 0, 0});
    return std::span<const shape::Cell>(cells_);
  }
  // shape_text reads the first record, so empty text must stop here.
  if (run_state.unicode.empty()) return std::span<const shape::Cell>(cells_);
  return shape_text(run, 0, run_state.codepoints.size(), HB_SCRIPT_INVALID);
}

Result<std::span<const shape::Cell>> Shaper::shape_part(const shaper::TextRun& run, size_t first, size_t last,
                                                        hb_script_t script) {
  cells_.clear();
  edges_.clear();
  if (run.font_index.special() || first >= last || last > run_state.codepoints.size()) return Error::IndexOutOfBounds;
  return shape_text(run, first, last, script);
}

Result<std::span<const shape::Cell>> Shaper::shape_text(const shaper::TextRun& run, size_t first, size_t last,
                                                        hb_script_t script) {
  auto font = font_for(*run.grid, run.font_index);
  if (!font) return font.error();
  bool no_default_features = false;
  {
    // font_for has let go of its own shared lock by now, so this does not lock twice.
    std::shared_lock read(run.grid->lock);
    if (auto face = run.grid->resolver.collection.get_entry(run.font_index))
      if (const Face* f = std::get_if<Face>(&face.value()->face)) no_default_features = f->no_default_features;
  }
  const auto& features = no_default_features ? features_ : features_with_ligatures_;

  hb_buffer_clear_contents(buffer_);
  hb_buffer_set_flags(buffer_, HB_BUFFER_FLAG_PRODUCE_UNSAFE_TO_CONCAT);
  // The codepoints and the UTF-16 units go one for one, and so do HarfBuzz's clusters.
  const size_t length = last - first;
  // HarfBuzz gets the part as the whole text, so letters beyond its edges have no influence and
  // clusters count from first.
  hb_buffer_add_utf16(buffer_, run_state.unicode.data() + first, int(length), 0, int(length));
  // Direction and script are set before the guess, which fills in just what is unset. Left to
  // right keeps columns rising with the text even for right-to-left scripts.
  hb_buffer_set_direction(buffer_, HB_DIRECTION_LTR);
  if (script != HB_SCRIPT_INVALID) hb_buffer_set_script(buffer_, script);
  hb_buffer_guess_segment_properties(buffer_);
  hb_shape(font.value(), buffer_, features.data(), unsigned(features.size()));

  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer_, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer_, nullptr);
  cells_.reserve(count);
  const std::span<const Codepoint> records(run_state.codepoints.data() + first, length);
  const uint32_t base = records[0].cluster;
  edges_.assign(length + 1, Edge::inside);
  auto blocks = [&](unsigned g) {
    return (hb_glyph_info_get_glyph_flags(&info[g]) & HB_GLYPH_FLAG_UNSAFE_TO_CONCAT) != 0;
  };
  uint32_t current = 0, largest = 0;
  int64_t cell_start = 0, running = 0;
  bool non_monotonic = false;
  for (unsigned g = 0; g < count; ++g) {
    // A glyph's cluster is an index into records, whose own cluster is the column. For "a", "x"
    // with an acute, "b", the glyph clusters 0, 1, 1, 3 give columns 0, 1, 1, 2.
    const size_t at = std::min<size_t>(info[g].cluster, records.size() - 1);
    const uint32_t c = records[at].cluster - base;
    // A glyph of a cell's later codepoint alone may land in the column before.
    size_t cell = at;
    while (cell > 0 && records[cell - 1].cluster - base == c) --cell;
    // One glyph is enough to block its cell's edge, and a blocked edge never returns to joins.
    if (blocks(g) || cell != at) {
      edges_[cell] = Edge::blocked;
    } else if (edges_[cell] == Edge::inside) {
      edges_[cell] = Edge::joins;
    }
    if (c != current) {
      // Only the glyph of a cluster's first codepoint opens a new cell.
      size_t k = at;
      while (k > 0 && records[k - 1].codepoint == 0) --k;
      // The walk back passes the zero halves of surrogate pairs to reach a real codepoint. A
      // joiner after an emoji in the same cell is therefore not first.
      const bool first_of_cluster = k == 0 || records[k - 1].cluster - base != c;
      if (c > largest && first_of_cluster) {
        cell_start = running;
        current = c;
      }
    }
    if (c < largest) non_monotonic = true;
    // The pen position less the column's start: a mark with the pen at 1024, an offset of -64 and
    // its column starting at 512 sits at 7 pixels.
    const double x = (running + pos[g].x_offset - cell_start) / 64.0;
    const double y = pos[g].y_offset / 64.0;
    cells_.push_back({info[g].codepoint, uint16_t(current), int16_t(std::lround(x)), int16_t(std::lround(y))});
    running += pos[g].x_advance;
    largest = std::max(largest, c);
  }
  // A lookup that looked past the end marks the glyphs from where it stood to the end.
  edges_.back() = count > 0 && !blocks(count - 1) ? Edge::joins : Edge::blocked;
  if (non_monotonic)
    std::stable_sort(cells_.begin(), cells_.end(), [](const shape::Cell& a, const shape::Cell& b) { return a.x < b.x; });
  return std::span<const shape::Cell>(cells_);
}

}  // namespace halvane::font
