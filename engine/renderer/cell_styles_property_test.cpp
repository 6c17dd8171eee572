// What is drawn is what the screen holds, as a property: random SGR colours
// (default, 16, 256 and RGB; inverse, faint, invisible), erases with a
// background set (cells that hold only a colour), palette and default colour
// changes, then for every cell the background and the text colour the
// rebuild draws are those the cell's own style gives with the terminal's
// colours at that moment.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "renderer/testing/cell_screen.h"

namespace halvane::renderer {
namespace {

using testing::TestRenderer;
using testing::TestScreen;

using RGB = terminal::RGB;

std::optional<RGB> resolve(const terminal::Terminal& t, const terminal::Color& c) {
  switch (c.tag) {
    case terminal::ColorTag::none: return std::nullopt;
    case terminal::ColorTag::palette: return t.colors.palette.current[c.value[0]];
    case terminal::ColorTag::rgb: return RGB{c.value[0], c.value[1], c.value[2]};
  }
  return std::nullopt;
}

std::string hex(std::optional<RGB> c, int alpha = 255) {
  if (!c) return "default";
  char buf[16];
  snprintf(buf, sizeof buf, "%02x%02x%02x%02x", c->r, c->g, c->b, alpha);
  return buf;
}

// A random piece of output: text, an SGR, an erase or a colour change.
std::string piece(std::mt19937& rng) {
  auto n = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto num = [](int v) { return std::to_string(v); };
  auto colour = [&](bool fg) {
    switch (n(0, 4)) {
      case 0: return num(fg ? 39 : 49);
      case 1: return num((fg ? 30 : 40) + n(0, 7));
      case 2: return num((fg ? 90 : 100) + n(0, 7));
      case 3: return num(fg ? 38 : 48) + ";5;" + num(n(0, 255));
      default: return num(fg ? 38 : 48) + ";2;" + num(n(0, 255)) + ";" + num(n(0, 255)) + ";" + num(n(0, 255));
    }
  };
  switch (n(0, 13)) {
    case 0: case 1: case 2: {
      std::string text;
      for (int i = n(1, 6); i > 0; --i) text += n(0, 4) ? static_cast<char>('a' + n(0, 25)) : ' ';
      return text;
    }
    case 3: case 4: return "\x1b[" + colour(true) + "m";
    case 5: case 6: return "\x1b[" + colour(false) + "m";
    case 7: return "\x1b[" + std::string(n(0, 1) ? "7" : "27") + "m";
    case 8: return "\x1b[" + std::string(n(0, 2) ? "0" : n(0, 1) ? "2" : "8") + "m";
    case 9: return "\x1b[" + num(n(1, 4)) + ";" + num(n(1, 12)) + "H";
    case 10: return "\x1b[" + num(n(0, 2)) + (n(0, 1) ? "K" : "J");
    case 11: return "\x1b[" + num(n(1, 5)) + "X";
    case 12: return "\x1b]4;" + num(n(0, 255)) + ";rgb:" + num(n(10, 99)) + "/" + num(n(10, 99)) + "/" + num(n(10, 99)) +
                    "\x1b\\";
    default: return std::string("\x1b]") + (n(0, 1) ? "10" : "11") + ";rgb:" + num(n(10, 99)) + "/" +
                    num(n(10, 99)) + "/" + num(n(10, 99)) + "\x1b\\";
  }
}

TEST(CellStylesProperty, EveryCellsBackgroundAndTextColourAreItsStyles) {
  TestRenderer r;
  for (char32_t c = 'a'; c <= 'z'; ++c) r.name_codepoint(c, std::string(1, static_cast<char>(c)));
  constexpr uint16_t kCols = 12, kRows = 4;
  for (unsigned seed = 0; seed < 150; ++seed) {
    TestScreen screen(kCols, kRows);
    // A snapshot belongs to one terminal: each seed's screen is new, and may
    // sit where the last one's pages were, which the old snapshot would take
    // for the same rows unchanged.
    r.state = {};
    std::mt19937 rng(seed);
    std::string bytes;
    for (int k = std::uniform_int_distribution<int>(1, 30)(rng); k > 0; --k) bytes += piece(rng);
    screen.feed(bytes);
    ASSERT_TRUE(r.frame(screen));
    const terminal::Terminal& t = screen.term;
    const std::optional<RGB> dfg = t.colors.foreground.get(), dbg = t.colors.background.get();
    const auto& contents = r.cells.contents();
    std::string escaped;
    for (const char c : bytes) escaped += c == 0x1b ? std::string("\\e") : std::string(1, c);
    for (uint16_t y = 0; y < kRows; ++y) {
      const auto pin = t.screen().page_list.pin(terminal::Point{terminal::Point::Tag::active, {0, y}});
      const terminal::Page& page = pin->node->page;
      const terminal::Cell* cells = page.get_cells(pin->row());
      for (uint16_t x = 0; x < kCols; ++x) {
        const terminal::Cell& c = cells[x];
        const terminal::Style style = c.style_id() ? page.style(c.style_id()) : terminal::Style{};
        std::optional<RGB> bg, fg = resolve(t, style.fg_color).value_or(*dfg);
        bool glyph = c.holds_codepoint() && c.codepoint() > ' ';
        if (c.content_tag() == terminal::Cell::ContentTag::bg_color_palette)
          bg = t.colors.palette.current[c.color_palette()];
        else if (c.content_tag() == terminal::Cell::ContentTag::bg_color_rgb) bg = c.color_rgb();
        else bg = resolve(t, style.bg_color);
        if (style.flags & terminal::Style::kInverse) {
          const std::optional<RGB> drawn_bg = fg;
          fg = bg.value_or(*dbg);
          bg = drawn_bg;
        }
        if (style.flags & terminal::Style::kInvisible) glyph = false;
        const int alpha = style.flags & terminal::Style::kFaint ? 0x80 : 0xff;
        const shaders::CellBg& drawn = contents.bg_cells[static_cast<size_t>(y) * contents.columns + x];
        const std::string drawn_bg = drawn[3] == 0 ? "default" : TestRenderer::hex(drawn);
        std::string drawn_fg = "none";
        for (const auto& text : contents.text[y + 1])
          if (text.grid_pos[0] == x && text.grid_pos[1] == y) drawn_fg = TestRenderer::hex(text.color);
        const std::string where = "seed " + std::to_string(seed) + " cell " + std::to_string(x) + "," +
                                  std::to_string(y) + " after " + escaped;
        EXPECT_EQ(drawn_bg, hex(bg)) << "background of " << where;
        EXPECT_EQ(drawn_fg, glyph ? hex(fg, alpha) : "none") << "text of " << where;
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace halvane::renderer
