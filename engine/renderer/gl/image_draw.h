#pragma once
// The image and background-image pipelines on OpenGL: image textures (sRGB,
// so shaders read linear colour), one instanced quad per placement, and the
// full-target triangle that lays the background picture over the
// background colour. Call everything with the renderer's context current,
// the frame's uniform block bound at binding 1 and its target bound.

#include <epoxy/gl.h>

#include <memory>
#include <string>

#include "renderer/gpu_records.h"
#include "renderer/image_state.h"

namespace halvane::renderer::gl {

// An RGBA image texture; deleted with the object.
class ImageTexture : public image::Texture {
 public:
  ImageTexture(GLuint name, uint32_t width, uint32_t height) : Texture(width, height), name(name) {}
  ~ImageTexture() override;
  GLuint name;
};

// Makes GL_SRGB8_ALPHA8 textures from tightly packed RGBA rows, top row first.
image::TextureMaker imageTextureMaker();

class ImagePipelines {
 public:
  ImagePipelines() = default;
  ImagePipelines(const ImagePipelines&) = delete;
  ImagePipelines& operator=(const ImagePipelines&) = delete;
  ~ImagePipelines();

  // Compiles both programs; false with the compiler's or linker's message.
  bool init(std::string& error);

  // One draw per drawable placement of the layer.
  void drawLayer(const image::State& state, image::Layer layer);
  // The picture placed by `record`'s info bits, at its opacity, over the
  // uniform block's background colour.
  void drawBackground(const image::Texture& texture, const shaders::BgImage& record);

 private:
  GLuint image_program_ = 0;
  GLuint bg_program_ = 0;
  GLuint image_vao_ = 0;
  GLuint image_buffer_ = 0;
  GLuint bg_vao_ = 0;
  GLuint bg_buffer_ = 0;
};

}  // namespace halvane::renderer::gl
