// A surface's settings copy, its font size and its geometry.
#include <algorithm>
#include <cmath>

#include "config/finalize.h"
#include "platform/log.h"
#include "renderer/thread.h"
#include "surface/action.h"
#include "surface/app.h"
#include "surface/embedded_app.h"
#include "surface/embedded_surface.h"
#include "surface/surface.h"
#include "termio/derived_config.h"
#include "termio/termio.h"

namespace halvane {

namespace {

// The font settings of a grid key; everything else keeps its default.
config::Config font_settings(const config::Config& c) {
  // Starting from the defaults makes two configurations that differ only in other settings produce
  // the same font settings. The font size is left out too, since set_font_size passes it to the
  // grid set separately.
  config::Config f = config::clone(config::default_config());
  f.font_family = c.font_family;
  f.font_family_bold = c.font_family_bold;
  f.font_family_italic = c.font_family_italic;
  f.font_family_bold_italic = c.font_family_bold_italic;
  f.font_style = c.font_style;
  f.font_style_bold = c.font_style_bold;
  f.font_style_italic = c.font_style_italic;
  f.font_style_bold_italic = c.font_style_bold_italic;
  f.font_variation = c.font_variation;
  f.font_variation_bold = c.font_variation_bold;
  f.font_variation_italic = c.font_variation_italic;
  f.font_variation_bold_italic = c.font_variation_bold_italic;
  f.font_codepoint_map = c.font_codepoint_map;
  f.font_synthetic_style = c.font_synthetic_style;
  f.adjust_cell_width = c.adjust_cell_width;
  f.adjust_cell_height = c.adjust_cell_height;
  f.adjust_font_baseline = c.adjust_font_baseline;
  f.adjust_underline_position = c.adjust_underline_position;
  f.adjust_underline_thickness = c.adjust_underline_thickness;
  f.adjust_strikethrough_position = c.adjust_strikethrough_position;
  f.adjust_strikethrough_thickness = c.adjust_strikethrough_thickness;
  f.adjust_overline_position = c.adjust_overline_position;
  f.adjust_overline_thickness = c.adjust_overline_thickness;
  f.adjust_cursor_thickness = c.adjust_cursor_thickness;
  f.adjust_cursor_height = c.adjust_cursor_height;
  f.adjust_box_thickness = c.adjust_box_thickness;
  f.adjust_icon_height = c.adjust_icon_height;
  f.freetype_load_flags = c.freetype_load_flags;
  return f;
}

// Padding is in the host's points (its logical pixels), whatever the font's resolution.
uint32_t padding_px(uint32_t points, float content_scale) {
  // Both steps round down: 2 points at scale 1.5 give 108 dpi and 3 pixels, while at 1.25 they
  // give 90 dpi and 2.5, which becomes 2.
  const auto dpi = static_cast<uint16_t>(content_scale * 72.0f);
  return static_cast<uint32_t>(std::floor(static_cast<float>(points) * static_cast<float>(dpi) / 72.0f));
}

// Callers send their message first and notify afterwards, so the message is already queued when
// the IO side is woken.
void notify_io(termio::Termio& io) { io.mailbox->notify(); }

}  // namespace

// Builds the surface's own copy of the settings it uses. Compiling the links is the only step that
// reports an error, and it comes first, so a failure returns before anything else is copied.
Result<Surface::DerivedConfig> Surface::DerivedConfig::init(const config::Config& c) {
  DerivedConfig d;
  auto links = surface::compile_links(c.link.links);
  if (!links) return links.error();
  d.links = std::move(*links);
  d.font = font_settings(c);
  d.key_remap = c.key_remap;
  d.keybind = c.keybind;
  d.notify_after_ns = c.notify_on_command_finish_after.ns;
  // Only whether a title is configured is kept; update_config hands the title itself to the host.
  d.title_configured = c.title.has_value();
  d.selection_word_chars = c.selection_word_chars.codepoints;
  d.mouse_scroll_multiplier = c.mouse_scroll_multiplier;
  d.clipboard_codepoint_map = c.clipboard_codepoint_map;
  // Milliseconds to nanoseconds, widened before multiplying: 5000 ms is 5,000,000,000 ns, more
  // than 32 bits can hold.
  d.click_repeat_interval_ns = uint64_t(c.click_repeat_interval) * 1'000'000;
  // The horizontal pair is left then right, the vertical pair top then bottom.
  d.window_padding_right = c.window_padding_x.second;
  d.macos_non_native_fullscreen = c.macos_non_native_fullscreen;
  d.confirm_close = c.confirm_close_surface;
  d.font_size = c.font_size;
  d.abnormal_exit_runtime_ms = c.abnormal_command_exit_runtime;
  d.fullscreen = c.fullscreen;
  d.window_height = c.window_height;
  d.window_padding_left = c.window_padding_x.first;
  d.window_padding_bottom = c.window_padding_y.second;
  d.window_width = c.window_width;
  d.window_padding_top = c.window_padding_y.first;
  d.option_as_alt = c.macos_option_as_alt;
  d.clipboard_paste_bracketed_safe = c.clipboard_paste_bracketed_safe;
  d.clipboard_paste_protection = c.clipboard_paste_protection;
  d.selection_clear_on_copy = c.selection_clear_on_copy;
  d.selection_clear_on_typing = c.selection_clear_on_typing;
  d.clipboard_trim_trailing_spaces = c.clipboard_trim_trailing_spaces;
  d.middle_click_action = c.middle_click_action;
  d.wait_after_command = c.wait_after_command;
  d.mouse_shift_capture = c.mouse_shift_capture;
  d.mouse_reporting = c.mouse_reporting;
  d.mouse_hide_while_typing = c.mouse_hide_while_typing;
  d.right_click_action = c.right_click_action;
  d.window_padding_balance = c.window_padding_balance;
  d.copy_on_select = c.copy_on_select;
  d.vt_kam_allowed = c.vt_kam_allowed;
  d.clipboard_write = c.clipboard_write;
  d.title_report = c.title_report;
  d.clipboard_read = c.clipboard_read;
  d.link_previews = c.link_previews;
  d.scroll_to_bottom = c.scroll_to_bottom;
  d.notify_on_command_finish = c.notify_on_command_finish;
  d.notify_action = c.notify_on_command_finish_action;
  d.desktop_notifications = c.desktop_notifications;
  d.cursor_click_to_move = c.cursor_click_to_move;
  return d;
}

// Converts the configured padding to pixels, using the horizontal scale for left and right and the
// vertical one for top and bottom. It reads the current config and content scale on each call, so
// the result follows changes to either.
renderer::size::Padding Surface::explicit_padding() const {
  renderer::size::Padding p;
  const float sx = rt_surface->content_scale_x, sy = rt_surface->content_scale_y;
  p.top = padding_px(config.window_padding_top, sy);
  p.bottom = padding_px(config.window_padding_bottom, sy);
  p.left = padding_px(config.window_padding_left, sx);
  p.right = padding_px(config.window_padding_right, sx);
  return p;
}

// Applies a reloaded configuration: first to the surface's own copy, then to the font grid, then
// to the renderer and IO through their mailboxes, and last to the host.
void Surface::update_config(const config::Config& given) {
  std::optional<config::Config> conditional = config::change_conditional_state(given, config_conditional_state);
  // When a conditional variant exists, cfg refers to the local copy, so conditional has to live
  // until the end of the function.
  const config::Config& cfg = conditional ? *conditional : given;

  // Built aside and moved in only on success, so a failure here leaves the running settings as
  // they were.
  auto derived = DerivedConfig::init(cfg);
  if (!derived) {
    log::err("surface", "error updating configuration err=error.%s", error_name(derived.error()));
    return;
  }
  config = std::move(*derived);

  // If hiding was just switched off while the pointer is hidden, it is shown now rather than left
  // hidden under a setting that no longer applies.
  if (!config.mouse_hide_while_typing && mouse.hidden) {
    mouse.hidden = false;
    rt_app->perform_action(this, apprt::action::mouse_visibility(HALVANE_MOUSE_VISIBLE));
  }

  font::FaceSize next = font_size;
  if (font_size_adjusted) {
    log::info("surface", "font size manually adjusted, preserving previous size on config reload");
  } else {
    // Keeps the size between 1 and 255 points: a configured 0 becomes 1 and 300 becomes 255.
    next.points = std::clamp(cfg.font_size, 1.0f, 255.0f);
  }
  // Called even when the size is unchanged, because the font families or cell adjustments may
  // differ. It reads config.font and the padding settings, so it must follow the assignment of
  // config.
  if (Status s = set_font_size(next); !s) {
    log::err("surface", "error updating configuration err=error.%s", error_name(s.error()));
    return;
  }

  // Built before the allocations below, so an error return has nothing to free.
  auto renderer_config = renderer::generic::DerivedConfig::init(cfg);
  if (!renderer_config) {
    log::err("surface", "error updating configuration err=error.%s", error_name(renderer_config.error()));
    return;
  }
  auto* change = new renderer::ConfigChange{cfg.custom_shader_animation, std::move(*renderer_config)};
  auto* io_config = new termio::DerivedConfig(termio::DerivedConfig::from(cfg));

  renderer::Message rm = renderer::Message::make(renderer::Message::Tag::change_config);
  rm.config = change;
  renderer_thread->mailbox().send(rm);

  termio::Message im = termio::Message::make(termio::Message::Tag::change_config);
  im.config = io_config;
  io->mailbox->send(im);
  notify_io(*io);
  renderer_thread->mailbox().notify();

  // Without a configured title nothing is sent, so a reload does not clear the title in use.
  if (cfg.title) rt_app->perform_action(this, apprt::action::set_title(cfg.title->c_str()));
  // The pointer may refer to the local conditional copy, so it is good only until this function
  // returns.
  rt_app->perform_action(this, apprt::action::config_change(&cfg));
}

// Moves the surface to the grid for this size and the current font settings, then tells IO, the
// host and the renderer. If no grid can be had, it returns before the cell size, grid key or
// metrics change.
Status Surface::set_font_size(font::FaceSize next) {
  font_size = next;
  // The new reference is taken before the old one is given up, so a grid that serves both keys
  // stays referenced throughout.
  auto ref = app->font_grid_set.ref(config.font, font_size);
  if (!ref) return ref.error();

  size.cell = {ref->grid->metrics.cell_width, ref->grid->metrics.cell_height};
  // Balancing works from size, so the new cell has to be in place first. With balancing off,
  // size.padding keeps its present value.
  if (config.window_padding_balance != config::WindowPaddingBalance::false_) {
    renderer::size::balance_padding(size, explicit_padding(), config.window_padding_balance);
  }

  termio::Message resize_msg = termio::Message::make(termio::Message::Tag::resize);
  resize_msg.size = size;
  io->mailbox->send(resize_msg);
  notify_io(*io);

  recompute_initial_size();
  rt_app->perform_action(this, apprt::action::cell_size_change(size.cell.width, size.cell.height));

  // The renderer takes the new grid and gives up the old key's reference.
  renderer::Message m = renderer::Message::make(renderer::Message::Tag::font_grid);
  // The message carries the old key, so it must be filled in before font_grid_key is overwritten
  // below.
  m.font_grid = {&app->font_grid_set, ref->grid, font_grid_key};
  if (!renderer_thread->mailbox().send(m)) {
    // Never applied: the old reference is ours to drop.
    app->font_grid_set.deref(font_grid_key);
  }
  // Runs whether or not the send succeeded: the surface now holds the new key's reference and
  // drops it at the next change.
  font_grid_key = ref->key;
  font_metrics = ref->grid->metrics;
  renderer_thread->mailbox().notify();
  return {};
}

// Asks the host for a window that fits the configured grid, at least 10 columns by 4 rows. If
// either dimension is 0, nothing is asked.
void Surface::recompute_initial_size() {
  if (config.window_height == 0 || config.window_width == 0) return;
  const uint32_t rows = std::max<uint32_t>(config.window_height, 4);
  const uint32_t columns = std::max<uint32_t>(config.window_width, 10);
  const float sx = rt_surface->content_scale_x;
  const float sy = rt_surface->content_scale_y;
  // Rounded up so that a fraction of a pixel does not cost a column: 80 columns of 9 pixels are
  // 720, which at scale 1.75 is 411.4 and becomes 412 before padding.
  const uint32_t width = static_cast<uint32_t>(std::ceil(static_cast<float>(columns * size.cell.width) / sx)) +
                         size.padding.left + size.padding.right;
  const uint32_t height = static_cast<uint32_t>(std::ceil(static_cast<float>(rows * size.cell.height) / sy)) +
                          size.padding.top + size.padding.bottom;
  rt_app->perform_action(this, apprt::action::initial_size(width, height));
}

void Surface::resize(uint32_t width, uint32_t height) {
  // Stored before balancing, which works from size.
  size.screen = {width, height};
  if (config.window_padding_balance != config::WindowPaddingBalance::false_) {
    renderer::size::balance_padding(size, explicit_padding(), config.window_padding_balance);
  }

  const auto& p = size.padding;
  // At least 1, so a cell size of zero cannot cause a division by zero.
  const float cw = static_cast<float>(std::max<uint32_t>(size.cell.width, 1));
  const float ch = static_cast<float>(std::max<uint32_t>(size.cell.height, 1));
  // Padding wider than the window leaves no room rather than a negative width, which could not be
  // converted to an unsigned count.
  const float avail_w = std::max(0.0f, float(width) - float(p.left) - float(p.right));
  const float avail_h = std::max(0.0f, float(height) - float(p.top) - float(p.bottom));
  // Only whole cells count: 798 pixels less 4 on each side leave 790, and cells of 9 give 87
  // columns. The counts serve the warnings below; the message carries size itself.
  const auto columns = static_cast<uint32_t>(avail_w / cw);
  const auto rows = static_cast<uint32_t>(avail_h / ch);
  // Warns only when there is padding to blame; the resize goes ahead either way.
  if (columns < 5 && (p.left != 0 || p.right != 0)) {
    log::warn("surface", "WARNING: very small terminal grid detected with padding set. Is your padding reasonable?");
  }
  if (rows < 2 && (p.top != 0 || p.bottom != 0)) {
    log::warn("surface", "WARNING: very small terminal grid detected with padding set. Is your padding reasonable?");
  }

  termio::Message m = termio::Message::make(termio::Message::Tag::resize);
  m.size = size;
  io->mailbox->send(m);
  notify_io(*io);
}

}  // namespace halvane
