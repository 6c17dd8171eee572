/*
 * Stands in for the GPU when image state is tested. FakeGpu hands out a maker whose textures keep
 * their pixels and count themselves in and out of live, while the draw_layer helpers turn a
 * state's draw calls into lists that a test can compare.
 */
#pragma once
// Test helpers: a texture maker that counts what is alive, and the records
// of one drawn layer.

#include <memory>
#include <string>
#include <vector>

#include "renderer/image_state.h"

namespace halvane::renderer::image::testing {

// Holds a reference to its maker's counter, so the FakeGpu must outlive its textures.
struct CountedTexture : Texture {
  CountedTexture(uint32_t w, uint32_t h, std::vector<uint8_t> px, int& live)
      : Texture(w, h), pixels(std::move(px)), live(live) {
    ++live;
  }
  ~CountedTexture() override { --live; }
  std::vector<uint8_t> pixels;
  int& live;
};

struct FakeGpu {
  int live = 0;
  int made = 0;
  bool fail = false;

  // The maker captures this, so the FakeGpu must stay in place while it is used. A failed call
  // returns null and leaves both counts alone; made never falls, unlike live.
  TextureMaker maker() {
    return [this](uint32_t w, uint32_t h, std::span<const uint8_t> rgba) -> std::unique_ptr<Texture> {
      if (fail) return nullptr;
      ++made;
      return std::make_unique<CountedTexture>(w, h, std::vector<uint8_t>(rgba.begin(), rgba.end()), live);
    };
  }
};

// The texture is borrowed and valid only as long as its owner keeps it.
struct Drawn {
  const Texture* texture = nullptr;
  shaders::Image instance;
};

inline std::vector<Drawn> draw_layer(const State& state, Layer layer) {
  std::vector<Drawn> out;
  state.draw(layer, [&](const Texture& t, const shaders::Image& i) { out.push_back({&t, i}); });
  return out;
}

// "grid 2,3 offset 0,0 source 0,0,4,2 size 4,2", for readable comparisons.
inline std::string describe(const shaders::Image& r) {
  // std::to_string writes six decimals: 2.000000 is cut to "2." and then "2", while 0.500000
  // becomes "0.5".
  const auto n = [](float v) {
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
  };
  return "grid " + n(r.grid_pos[0]) + "," + n(r.grid_pos[1]) + " offset " + n(r.cell_offset[0]) + "," +
         n(r.cell_offset[1]) + " source " + n(r.source_rect[0]) + "," + n(r.source_rect[1]) + "," +
         n(r.source_rect[2]) + "," + n(r.source_rect[3]) + " size " + n(r.dest_size[0]) + "," + n(r.dest_size[1]);
}

inline std::vector<std::string> describe_layer(const State& state, Layer layer) {
  std::vector<std::string> out;
  for (const Drawn& d : draw_layer(state, layer)) out.push_back(describe(d.instance));
  return out;
}

}  // namespace halvane::renderer::image::testing
