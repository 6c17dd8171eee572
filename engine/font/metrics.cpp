/*
 * Turns a face's fractional measurements into whole-pixel cell geometry, then bends that geometry
 * by the user's adjustments. calc builds the base values, modifier_set collects the settings that
 * are present, and apply runs them over the metrics in key order. Changes are made in place, so
 * applying the same set twice compounds it. Integer results go through saturating conversions, and
 * lower limits keep sizes at one or more.
 */
#include "font/metrics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace halvane::font {
namespace {

// A measurement of zero, below zero or NaN counts as absent, so calc falls back to an estimate.
bool valid(const std::optional<double>& v) { return v && *v > 0; }

// Rounds half away from zero and stops at the u32 range.
uint32_t to_u32(double v) {
  const double r = std::round(v);
  // The negated test also catches NaN, which has no defined conversion to an integer.
  if (!(r > 0)) return 0;
  if (r >= double(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return uint32_t(r);
}

int32_t to_i32(double v) {
  const double r = std::round(v);
  if (r <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (r >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int32_t(r);
}

// Adding in double keeps a negative delta from wrapping: 3 with -5 gives 0, not a huge unsigned
// value.
uint32_t add_u32(uint32_t v, double delta) { return to_u32(double(v) + delta); }
int32_t add_i32(int32_t v, double delta) { return to_i32(double(v) + delta); }

// A factor below zero, from a cut of more than 100%, acts as zero.
double factor_of(const Metrics::Modifier& m) { return std::max(m.percent, 0.0); }

void modify_u32(uint32_t& v, const Metrics::Modifier& m) {
  v = m.tag == Metrics::Modifier::Tag::percent ? to_u32(double(v) * factor_of(m)) : add_u32(v, m.absolute);
}

void modify_f64(double& v, const Metrics::Modifier& m) {
  v = m.tag == Metrics::Modifier::Tag::percent ? v * factor_of(m) : v + m.absolute;
}

}  // namespace

Metrics Metrics::calc(const FaceMeasurements& m) {
  // Each estimate feeds the next: an ascent of 12 alone gives cap 9, ex 6.75 and an underline
  // 1.0125 thick, which is later rounded up to 2 pixels.
  const double cap = valid(m.cap_height) ? *m.cap_height : 0.75 * m.ascent;
  const double ex = valid(m.ex_height) ? *m.ex_height : 0.75 * cap;
  const double ul_thick = valid(m.underline_thickness) ? *m.underline_thickness : 0.15 * ex;
  const double st_thick = valid(m.strikethrough_thickness) ? *m.strikethrough_thickness : ul_thick;
  // Heights above the baseline.
  const double ul_pos = m.underline_position ? *m.underline_position : -ul_thick;
  // Positions are tested only for presence, since zero and negative values are meaningful. The
  // fallback is the upper edge of a line centred on half the ex height.
  const double st_pos = m.strikethrough_position ? *m.strikethrough_position : (ex + st_thick) / 2;

  // Descent is negative below the baseline, so subtracting it adds height. Ascent 12, descent -3.4
  // and gap 1 give 16.4, rounded to 16; the baseline goes from 3.9 to 4 and face_y becomes 0.1.
  const double face_height = m.ascent - m.descent + m.line_gap;
  const double height = std::round(face_height);
  const double face_baseline = m.line_gap / 2 - m.descent;
  // The rounding slack is shared between the top and the bottom of the cell.
  const double baseline = std::round(face_baseline - (height - face_height) / 2);

  Metrics r;
  r.cell_width = std::max<uint32_t>(to_u32(m.cell_width), 1);
  r.cell_height = std::max<uint32_t>(to_u32(height), 1);
  r.cell_baseline = to_u32(baseline);
  // height - baseline is the distance from the cell's top to the baseline, which flips an upward
  // position into a downward one: 12 with an underline at -1 gives 13.
  r.underline_position = to_u32((height - baseline) - ul_pos);
  r.strikethrough_position = to_u32((height - baseline) - st_pos);
  r.underline_thickness = std::max<uint32_t>(to_u32(std::ceil(ul_thick)), 1);
  r.strikethrough_thickness = std::max<uint32_t>(to_u32(std::ceil(st_thick)), 1);
  r.overline_position = 0;
  r.overline_thickness = r.underline_thickness;
  r.box_thickness = r.underline_thickness;
  r.cursor_thickness = 1;
  r.cursor_height = r.cell_height;
  r.face_y = baseline - face_baseline;
  r.face_width = std::max(m.cell_width, 1.0);
  r.face_height = std::max(face_height, 1.0);
  r.icon_height = r.face_height;
  r.icon_height_single = std::max((r.face_height + 2 * cap) / 3, 1.0);
  return r;
}

void Metrics::apply_one(Key key, const Modifier& m) {
  switch (key) {
    case Key::cell_width:
      modify_u32(cell_width, m);
      cell_width = std::max<uint32_t>(cell_width, 1);
      break;
    case Key::cell_height: {
      const uint32_t old = cell_height;
      modify_u32(cell_height, m);
      cell_height = std::max<uint32_t>(cell_height, 1);
      if (cell_height == old) break;
      // Keep the content centred in the new height.
      const double half = (double(cell_height) - double(old)) / 2;
      // This is the face_y of a perfectly centred face. When the change is odd, the spare pixel
      // goes to the side that brings the face nearer to it. Growing 16 to 19 with face height 16.4
      // and face_y 0.1 compares 0.1 with -0.2, so the bottom gains 1 and the top 2. Floor and ceil
      // of the same half always add up to the full change.
      const double centre = (double(old) - face_height) / 2;
      const double to_baseline = face_y > centre ? std::floor(half) : std::ceil(half);
      const double to_top = face_y > centre ? std::ceil(half) : std::floor(half);
      cell_baseline = add_u32(cell_baseline, to_baseline);
      face_y += to_baseline;
      underline_position = add_u32(underline_position, to_top);
      strikethrough_position = add_u32(strikethrough_position, to_top);
      overline_position = add_i32(overline_position, to_top);
      break;
    }
    case Key::cell_baseline: modify_u32(cell_baseline, m); break;
    case Key::underline_position: modify_u32(underline_position, m); break;
    case Key::underline_thickness: modify_u32(underline_thickness, m); break;
    case Key::strikethrough_position: modify_u32(strikethrough_position, m); break;
    case Key::strikethrough_thickness: modify_u32(strikethrough_thickness, m); break;
    case Key::overline_position:
      // Kept signed, because an overline may sit above the cell's top.
      overline_position = m.tag == Modifier::Tag::percent ? to_i32(double(overline_position) * factor_of(m))
                                                          : add_i32(overline_position, m.absolute);
      break;
    case Key::overline_thickness: modify_u32(overline_thickness, m); break;
    case Key::box_thickness: modify_u32(box_thickness, m); break;
    case Key::cursor_thickness: modify_u32(cursor_thickness, m); break;
    case Key::cursor_height: modify_u32(cursor_height, m); break;
    case Key::icon_height:
      modify_f64(icon_height, m);
      // Both heights change here; icon_height_single has a later key, so its own modifier works on
      // this result.
      modify_f64(icon_height_single, m);
      break;
    case Key::icon_height_single: modify_f64(icon_height_single, m); break;
    case Key::face_width: modify_f64(face_width, m); break;
    case Key::face_height: modify_f64(face_height, m); break;
    case Key::face_y: modify_f64(face_y, m); break;
  }
}

void Metrics::apply(const ModifierSet& modifiers) {
  // Key order matters: cell_height moves the baseline and lines before their own modifiers run, so
  // a percentage scales the shifted position. The limits below wait until the loop ends; apply_one
  // by itself enforces only those of the cell's width and height.
  for (const auto& [key, modifier] : modifiers) apply_one(key, modifier);
  icon_height = std::max(icon_height, 1.0);
  icon_height_single = std::max(icon_height_single, 1.0);
  face_width = std::max(face_width, 1.0);
  face_height = std::max(face_height, 1.0);
  // Positions are left out because zero is valid for them.
  for (uint32_t* v : {&underline_thickness, &strikethrough_thickness, &overline_thickness, &box_thickness,
                      &cursor_thickness, &cursor_height})
    *v = std::max<uint32_t>(*v, 1);
}

void hash_modifier(const Metrics::Modifier& modifier, HashFeed& feed) {
  // The tag goes first so that the payload's bytes are read as one kind only. Values are fed as
  // raw memory, so changing a field's type changes the hash.
  feed.value(uint8_t(modifier.tag));
  if (modifier.tag == Metrics::Modifier::Tag::absolute) {
    feed.value(modifier.absolute);
  } else {
    feed.value(modifier.percent);
  }
}

Metrics::ModifierSet modifier_set(const config::Config& config) {
  Metrics::ModifierSet set;
  auto put = [&](Metrics::Key key, const std::optional<config::MetricModifier>& value) {
    // An unset option adds no entry and leaves its metric alone. The order of the calls below is
    // irrelevant, since the map sorts by key.
    if (value) set[key] = *value;
  };
  using K = Metrics::Key;
  put(K::cell_width, config.adjust_cell_width);
  put(K::cell_height, config.adjust_cell_height);
  put(K::cell_baseline, config.adjust_font_baseline);
  put(K::underline_position, config.adjust_underline_position);
  put(K::underline_thickness, config.adjust_underline_thickness);
  put(K::strikethrough_position, config.adjust_strikethrough_position);
  put(K::strikethrough_thickness, config.adjust_strikethrough_thickness);
  put(K::overline_position, config.adjust_overline_position);
  put(K::overline_thickness, config.adjust_overline_thickness);
  put(K::cursor_thickness, config.adjust_cursor_thickness);
  put(K::cursor_height, config.adjust_cursor_height);
  put(K::box_thickness, config.adjust_box_thickness);
  put(K::icon_height, config.adjust_icon_height);
  return set;
}

}  // namespace halvane::font
