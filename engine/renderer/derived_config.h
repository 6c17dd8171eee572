// The renderer's own copy of the settings it draws with, built on the main
// thread so the renderer thread never reads the configuration record or
// compiles a pattern. It owns everything it holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/error.h"
#include "platform/regex.h"

namespace halvane::renderer::generic {

// A link pattern, compiled, with when to highlight it.
struct Link {
  enum class Highlight : uint8_t { always = 0, hover = 1, always_mods = 2, hover_mods = 3 };
  regex::Regex regex;
  Highlight highlight = Highlight::always;
  config::Mods mods;
};

struct DerivedConfig {
  struct FontStyles {
    bool regular = true;
    bool bold = true;
    bool italic = true;
    bool bold_italic = true;
    bool operator==(const FontStyles&) const = default;
  };

  std::vector<Link> links;
  std::vector<std::string> font_features;
  std::vector<config::Path> custom_shaders;
  double cursor_opacity = 1.0;
  std::optional<config::Path> background_image;  // c_str() gives the NUL-terminated path
  double background_opacity = 1.0;
  config::Color foreground{0xff, 0xff, 0xff};
  float background_image_opacity = 1.0f;
  float min_contrast = 1.0f;
  std::optional<config::BoldColor> bold_color;
  config::Color background{0x28, 0x2c, 0x34};
  std::optional<config::TerminalColor> cursor_text;
  std::optional<config::TerminalColor> selection_background;
  std::optional<config::TerminalColor> selection_foreground;
  config::TerminalColor search_background{config::TerminalColor::Tag::color, {0xff, 0xe0, 0x82}};
  bool background_opacity_cells = false;
  config::TerminalColor search_selected_background{config::TerminalColor::Tag::color, {0xf2, 0xa5, 0x7e}};
  config::TerminalColor search_selected_foreground{config::TerminalColor::Tag::color, {0, 0, 0}};
  std::optional<config::TerminalColor> cursor_color;
  uint8_t faint_opacity = 128;
  bool font_shaping_break_cursor = true;
  config::WindowPaddingColor padding_color = config::WindowPaddingColor::background;
  FontStyles font_styles;
  config::TerminalColor search_foreground{config::TerminalColor::Tag::color, {0, 0, 0}};
  uint8_t thicken_strength = 255;
  config::BackgroundImagePosition background_image_position = config::BackgroundImagePosition::center;
  config::BackgroundImageFit background_image_fit = config::BackgroundImageFit::contain;
  bool background_image_repeat = false;
  bool thicken = false;
  bool vsync = true;
  config::WindowColorspace colorspace = config::WindowColorspace::srgb;
  config::AlphaBlending alpha_blending = config::AlphaBlending::native;
  config::BackgroundBlur background_blur;

  // The snapshot of `config`; a link pattern that does not compile fails the
  // whole snapshot with its error.
  static Result<DerivedConfig> init(const config::Config& config);
};

}  // namespace halvane::renderer::generic
