#pragma once
// The renderer's kitty images and background picture on OpenGL: image
// textures (sRGB, so shaders read linear colour), uploads and releases once
// per frame, and one instanced quad per placement.

#include <memory>
#include <optional>

#include "renderer/gl/renderer.h"
#include "renderer/gl/texture.h"
#include "renderer/image_state.h"

namespace halvane::renderer::gl {

class ImageTexture final : public image::Texture {
 public:
  explicit ImageTexture(gl::Texture texture)
      : image::Texture(texture.width(), texture.height()), texture(std::move(texture)) {}
  gl::Texture texture;
};

// Makes sRGB RGBA textures, sampled linearly, from tightly packed rows, top
// row first; null when the driver refuses or the size is empty or too large.
image::TextureMaker image_texture_maker(uint32_t max_texture_size);

class Images final : public ImageDraws {
 public:
  explicit Images(uint32_t max_texture_size) : make_(image_texture_maker(max_texture_size)) {}

  // Both written by the frame update and configuration under the draw lock.
  image::State state;
  std::optional<image::Image> background_image;

  Status upload() override;
  Background background() const override;
  const gl::Texture* background_texture() const override;
  bool placements() const override { return !state.placements.empty() || !state.overlay_placements.empty(); }
  void draw(RenderPass& pass, const Pipeline& image_pipeline, const Buffer& uniforms, int group) override;

 private:
  image::TextureMaker make_;
};

}  // namespace halvane::renderer::gl
