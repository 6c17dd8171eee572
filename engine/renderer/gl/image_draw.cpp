/*
 * Turns images held in memory into OpenGL textures and draws them into a render pass. The maker
 * returned by image_texture_maker() is stored in Images and handed to both the placed images and
 * the background picture, so their textures come out as ImageTexture, which the downcasts here
 * rely on. Images::upload() creates and releases textures and has to run before draw() and
 * background_texture() can offer anything new.
 */
#include "renderer/gl/image_draw.h"

#include "platform/log.h"

namespace halvane::renderer::gl {

namespace {

Error platform_error(image::Error error) {
  switch (error) {
    case image::Error::OutOfMemory: return Error::OutOfMemory;
    case image::Error::UploadFailed: return Error::GlFailed;
    default: return Error::InvalidArgument;
  }
}

}  // namespace

image::TextureMaker image_texture_maker(uint32_t max_texture_size) {
  return [max_texture_size](uint32_t width, uint32_t height,
                            std::span<const uint8_t> rgba) -> std::unique_ptr<image::Texture> {
    // Texture::init gets a bare pointer, so the length has to be checked here: 4 x 4 needs 64
    // bytes, and a longer span is accepted. Widening to size_t first keeps the product from
    // wrapping at 32 bits.
    if (width == 0 || height == 0 || width > max_texture_size || height > max_texture_size ||
        rgba.size() < size_t{width} * height * 4) {
      return nullptr;
    }
    Result<gl::Texture> texture = gl::Texture::init(PixelFormat::rgba8_unorm_srgb, width, height, rgba.data());
    if (!texture) return nullptr;
    // Scaled images read smoothly.
    glBindTexture(GL_TEXTURE_2D, texture->id());
    // GL's default minifying filter expects mipmaps; GL_LINEAR reads the base level alone.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    return std::make_unique<ImageTexture>(std::move(texture.value()));
  };
}

Status Images::upload() {
  state.upload_and_unload(make_);
  if (!background_image) return {};
  // Tested before needs_upload(), so a picture on its way out is dropped and background() then
  // answers none.
  if (background_image->unloading()) {
    background_image.reset();
    return {};
  }
  if (background_image->needs_upload()) {
    if (const image::Status st = background_image->upload(make_); !st) return platform_error(st.error());
  }
  return {};
}

ImageDraws::Background Images::background() const {
  if (!background_image) return Background::none;
  return background_image->state() == image::Image::State::ready ? Background::ready : Background::not_ready;
}

const gl::Texture* Images::background_texture() const {
  if (!background_image || background_image->texture() == nullptr) return nullptr;
  return &static_cast<const ImageTexture*>(background_image->texture())->texture;
}

void Images::draw(RenderPass& pass, const Pipeline& image_pipeline, const Buffer& uniforms, int group) {
  state.draw(static_cast<image::Layer>(group), [&](const image::Texture& texture, const shaders::Image& instance) {
    // One draw per placement with a buffer of its own: a buffer rewritten
    // within the frame could be read after the rewrite.
    Result<Buffer> buffer = Buffer::create(sizeof instance);
    Status st = buffer ? buffer->sync(&instance, sizeof instance) : Status(buffer.error());
    if (!st) {
      log::warn("renderer_image", "error uploading image placement err=error.%s", error_name(st.error()));
      // Leaves only the callback: this placement is skipped and the frame goes on.
      return;
    }
    pass.step({.pipeline = &image_pipeline,
               .uniforms = &uniforms,
               .buffers = {&buffer.value()},
               .textures = {&static_cast<const ImageTexture&>(texture).texture},
               .draw = {Primitive::triangle_strip, 4, 1}});
  });
}

}  // namespace halvane::renderer::gl
