// Renders a reference image with pycairo (raster/testdata/cairo_render.py) for the
// golden-image comparisons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halvane::raster::testing {

// Whether the build found a Python that imports cairo; if not, `why` says
// what is missing, for the test to skip with.
bool cairo_available(std::string* why);

// ARGB32 words of the scene, or empty (with a message in `error`) when pycairo
// cannot run.
std::vector<uint32_t> cairo_render(const std::string& scene_json, int width, int height, std::string* error);

// Largest channel difference between two images of the same size, and how
// many pixels differ by more than `tolerance`.
struct ImageDiff {
  int worst = 0;
  size_t over = 0;
};
ImageDiff compare_argb(const uint32_t* ours, const std::vector<uint32_t>& reference, int tolerance);

}  // namespace halvane::raster::testing
