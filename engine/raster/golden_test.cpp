// Fills and strokes rendered by the rasteriser and by pycairo at the same
// size, compared pixel by pixel. Cairo's anti-aliasing measures coverage
// finer than our 4 x 4 samples, so edge pixels may differ by up to 2/16 of
// full coverage plus rounding (tolerance 36 of 255 per channel); inside and
// outside the shapes both must agree exactly, which the mean difference
// bounds. Without anti-aliasing both use the pixel-centre rule.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "raster/path.h"
#include "raster/testing/cairo_reference.h"

namespace halvane::raster {
namespace {

// One drawing command, read both by to_json and by play. For dash, args holds the offset first and
// the lengths after it.
struct Op {
  std::string name;
  std::vector<double> args;
  std::string word;  // for the settings that take a name
};

struct Scene {
  // A borrowed pointer: the characters must outlive the scene.
  const char* title;
  int width, height;
  std::vector<Op> ops;
  // Largest difference accepted per channel, out of 255.
  int tolerance;
};

// Writes the scene as the JSON that the cairo side reads, one array per command: name, numbers,
// then the word if there is one. Strings are not escaped, so names and words must hold no quotes
// or backslashes.
std::string to_json(const Scene& s) {
  std::ostringstream out;
  // 17 significant digits bring a double back exactly, so both renderers work from the same
  // coordinates.
  out.precision(17);
  out << "{\"width\": " << s.width << ", \"height\": " << s.height << ", \"ops\": [";
  for (size_t i = 0; i < s.ops.size(); ++i) {
    const Op& op = s.ops[i];
    out << (i ? ", " : "") << "[\"" << op.name << "\"";
    // The lengths form a nested list ahead of the offset: args {2, 6, 4} become ["dash", [6, 4],
    // 2].
    if (op.name == "dash") {
      out << ", [";
      for (size_t k = 1; k < op.args.size(); ++k) out << (k > 1 ? ", " : "") << op.args[k];
      out << "], " << op.args[0];
    } else {
      for (double a : op.args) out << ", " << a;
    }
    if (!op.word.empty()) out << ", \"" << op.word << "\"";
    out << "]";
  }
  out << "]}";
  return out.str();
}

// Plays the scene on our context; fill and stroke consume the path as
// cairo's do.
void play(const Scene& s, Surface& surface, std::vector<double>& dash_storage) {
  Context ctx = Context::init(heap_allocator(), surface);
  auto fresh_path = [&] { ctx.path = Path{}; };
  for (const Op& op : s.ops) {
    const auto& a = op.args;
    if (op.name == "rgba") {
      // Maps 0..1 to the nearest byte.
      auto c = [](double v) { return static_cast<uint32_t>(std::lround(v * 255)); };
      const uint32_t alpha = c(a[3]);
      // Colours are multiplied by the exact alpha and rounded once: {0.9, 0.1, 0.1, 0.5} gives
      // alpha 128, red 115 and green and blue 13, the word 0x80730D0D.
      ctx.pattern = Pattern::solid(
          {alpha << 24 | c(a[0] * a[3]) << 16 | c(a[1] * a[3]) << 8 | c(a[2] * a[3]), PixelFormat::argb});
    } else if (op.name == "move_to") {
      ASSERT_EQ(ctx.move_to(a[0], a[1]), Error::None);
    } else if (op.name == "line_to") {
      ASSERT_EQ(ctx.line_to(a[0], a[1]), Error::None);
    } else if (op.name == "curve_to") {
      ASSERT_EQ(ctx.curve_to(a[0], a[1], a[2], a[3], a[4], a[5]), Error::None);
    } else if (op.name == "arc") {
      ASSERT_EQ(ctx.arc(a[0], a[1], a[2], a[3], a[4]), Error::None);
    } else if (op.name == "close_path") {
      ASSERT_EQ(ctx.close_path(), Error::None);
    } else if (op.name == "fill") {
      ASSERT_EQ(ctx.fill(), Error::None);
      fresh_path();
    } else if (op.name == "stroke") {
      ASSERT_EQ(ctx.stroke(), Error::None);
      fresh_path();
    } else if (op.name == "set_line_width") {
      ctx.line_width = a[0];
    } else if (op.name == "line_cap") {
      // Unrecognised words fall back to butt here, and to miter, non_zero and default_ in the
      // settings below.
      ctx.line_cap = op.word == "round" ? CapMode::round : op.word == "square" ? CapMode::square : CapMode::butt;
    } else if (op.name == "line_join") {
      ctx.line_join = op.word == "round" ? JoinMode::round : op.word == "bevel" ? JoinMode::bevel : JoinMode::miter;
    } else if (op.name == "fill_rule") {
      ctx.fill_rule = op.word == "even_odd" ? FillRule::even_odd : FillRule::non_zero;
    } else if (op.name == "antialias") {
      ctx.anti_aliasing = op.word == "none" ? AntiAliasMode::none : AntiAliasMode::default_;
    } else if (op.name == "dash") {
      // The lengths are kept in the caller's vector, which outlives ctx.
      dash_storage.assign(a.begin() + 1, a.end());
      ctx.dashes = dash_storage;
      ctx.dash_offset = a[0];
    }
  }
  ctx.deinit();
}

Op word(const char* name, const char* w) { return Op{name, {}, w}; }

// Five points on a circle of radius 26 around (32, 32), starting at the top, (32, 6). Each step
// turns 144 degrees and so skips a neighbour, which makes the edges cross. The middle pentagon is
// wound twice: non-zero fills it and even-odd leaves it empty, which tells the two rules apart.
std::vector<Op> star() {
  std::vector<Op> ops;
  for (int i = 0; i < 5; ++i) {
    const double angle = -M_PI / 2 + i * 4 * M_PI / 5;
    ops.push_back({i == 0 ? "move_to" : "line_to", {32 + 26 * std::cos(angle), 32 + 26 * std::sin(angle)}, ""});
  }
  ops.push_back({"close_path", {}, ""});
  return ops;
}

std::vector<Scene> scenes() {
  std::vector<Scene> out;
  // Takes head by value, so shared lists such as black and zigzag are not altered.
  auto with = [](std::vector<Op> head, const std::vector<Op>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const std::vector<Op> black = {{"rgba", {0, 0, 0, 1}, ""}};
  out.push_back({"star, non-zero", 64, 64, with(with(black, star()), {{"fill", {}, ""}}), 36});
  out.push_back({"star, even-odd", 64, 64,
                 with(with(with(black, {word("fill_rule", "even_odd")}), star()), {{"fill", {}, ""}}), 36});
  // Tolerance 0: with one sample per pixel there is no partial coverage to differ on.
  out.push_back({"star, no anti-aliasing", 64, 64,
                 with(with(with(black, {word("antialias", "none"), word("fill_rule", "even_odd")}), star()),
                      {{"fill", {}, ""}}),
                 0});
  // Two sub-paths in a single fill. The second rgba replaces the black set just before it.
  out.push_back({"circle and curve fill", 64, 48,
                 with(black, {{"rgba", {0.2, 0.4, 0.8, 1}, ""},
                              {"arc", {20, 24, 15, 0, 2 * M_PI}, ""},
                              {"close_path", {}, ""},
                              {"move_to", {38, 40}, ""},
                              {"curve_to", {40, 0, 60, 0, 62, 40}, ""},
                              {"close_path", {}, ""},
                              {"fill", {}, ""}}),
                 36});
  // Left open so that both ends show a cap, while the three inner points show joins.
  const std::vector<Op> zigzag = {
      {"move_to", {8, 40}, ""}, {"line_to", {20, 10}, ""}, {"line_to", {32, 40}, ""}, {"line_to", {44, 12}, ""},
      {"line_to", {56, 40}, ""}};
  // Nine scenes, one for each pairing of join and cap.
  for (const char* join : {"miter", "round", "bevel"})
    for (const char* cap : {"butt", "round", "square"}) {
      static std::vector<std::string> titles;
      titles.push_back(std::string("zigzag, ") + join + " joins, " + cap + " caps");
      out.push_back({titles.back().c_str(), 64, 48,
                     with(with(black, {{"set_line_width", {6}, ""}, word("line_join", join), word("line_cap", cap)}),
                          with(zigzag, {{"stroke", {}, ""}})),
                     36});
    }
  // Offset 2 starts the pattern 2 into its first dash, leaving 4 of its 6 units. The round caps
  // have radius 2, so on a straight stretch the caps from both sides would just meet across a gap
  // of 4.
  out.push_back({"dashed curve with round caps", 64, 48,
                 with(black, {{"set_line_width", {4}, ""},
                              word("line_cap", "round"),
                              {"dash", {2, 6, 4}, ""},
                              {"move_to", {6, 40}, ""},
                              {"curve_to", {10, 0, 54, 0, 58, 40}, ""},
                              {"stroke", {}, ""}}),
                 36});
  // No corner, the start included, lies on a dash boundary: there a dash
  // starts with a cap where cairo turns the corner with a join.
  out.push_back({"dashed closed rectangle", 48, 44,
                 with(black, {{"set_line_width", {3}, ""},
                              {"dash", {0, 7, 3}, ""},
                              {"move_to", {6, 6}, ""},
                              {"line_to", {40, 6}, ""},
                              {"line_to", {40, 36}, ""},
                              {"line_to", {6, 36}, ""},
                              {"close_path", {}, ""},
                              {"stroke", {}, ""}}),
                 36});
  // Translucent paint shows up double painting: if the sides were composited one by one, pixels
  // shared at a corner would come out denser than the rest.
  out.push_back({"closed triangle stroke, translucent", 48, 48,
                 with(black, {{"rgba", {0.9, 0.1, 0.1, 0.5}, ""},
                              {"set_line_width", {5}, ""},
                              {"move_to", {8, 40}, ""},
                              {"line_to", {24, 6}, ""},
                              {"line_to", {40, 40}, ""},
                              {"close_path", {}, ""},
                              {"stroke", {}, ""}}),
                 36});
  return out;
}

TEST(Golden, MatchesPycairo) {
  // Without pycairo there is no reference, so the test is skipped with the reason and does not
  // fail.
  if (std::string why; !testing::cairo_available(&why)) GTEST_SKIP() << why;
  for (const Scene& scene : scenes()) {
    Surface s = *Surface::init(heap_allocator(), PixelFormat::argb, scene.width, scene.height);
    std::vector<double> dashes;
    // An ASSERT that fails inside play returns from play alone, not from this test.
    play(scene, s, dashes);
    std::string error;
    const auto reference = testing::cairo_render(to_json(scene), scene.width, scene.height, &error);
    // An empty picture means the reference render failed; stopping here also keeps the mean below
    // from dividing by zero.
    ASSERT_FALSE(reference.empty()) << error;
    const auto diff = testing::compare_argb(s.words(), reference, scene.tolerance);
    // Adds up the differences of all four channels, including those within tolerance.
    uint64_t total = 0;
    for (size_t i = 0; i < reference.size(); ++i)
      for (int shift = 0; shift < 32; shift += 8)
        total += std::abs(int((s.words()[i] >> shift) & 0xFF) - int((reference[i] >> shift) & 0xFF));
    const double mean = static_cast<double>(total) / (reference.size() * 4);
    // The limit for single channels catches a wrong edge, however few pixels it touches.
    EXPECT_EQ(diff.over, 0u) << scene.title << ": worst channel difference " << diff.worst;
    // With GOLDEN_TRACE set, a scene over its tolerance lists all its unequal pixels, including
    // those within tolerance.
    if (getenv("GOLDEN_TRACE") && diff.over)
      for (size_t i = 0; i < reference.size(); ++i)
        if (s.words()[i] != reference[i])
          fprintf(stderr, "  (%zu,%zu) ours %08x cairo %08x\n", i % scene.width, i / scene.width, s.words()[i], reference[i]);
    // Catches small errors spread over an area, which the tolerance of 36 would let through. A 64
    // x 64 scene has 16384 channel values, so the differences must add up to less than 16384.
    EXPECT_LT(mean, 1.0) << scene.title;
    s.deinit(heap_allocator());
  }
}

}  // namespace
}  // namespace halvane::raster
