#pragma once
// The shader set the renderer draws with: the built-in library, its
// pipelines, and one post-processing pipeline per compiled custom shader.

#include <string>
#include <vector>

#include "platform/error.h"
#include "renderer/gl/pipeline.h"
#include "renderer/gl/texture.h"
#include "renderer/gpu_records.h"

namespace halvane::renderer::gl {

// The configured alpha-blending mode.
enum class Blending : uint8_t { native = 0, linear = 1, linear_corrected = 2 };

// Whether the uniforms draw text in the plain-colour pipeline: native
// blending, sRGB colours and no minimum contrast.
bool plain_colors(const shaders::Uniforms& uniforms);

// Every pipeline and render target uses this format: an sRGB one when
// blending happens in linear space.
PixelFormat target_format(Blending blending);

struct Shaders {
  ShaderLibrary library;
  Pipeline cell_bg_pipeline;
  // The same without blending, for backgrounds that are all opaque: a
  // software rasteriser then writes the pixels without reading them.
  Pipeline cell_bg_opaque_pipeline;
  Pipeline cell_text_pipeline;
  // For uniforms that ask for no colour conversion (`plain_colors`).
  Pipeline cell_text_plain_pipeline;
  // Both for frames without colour glyphs, the common case: they leave out
  // the colour atlas, which costs a software rasteriser in every pixel.
  Pipeline cell_text_grayscale_pipeline;
  Pipeline cell_text_plain_grayscale_pipeline;
  Pipeline image_pipeline;
  Pipeline bg_image_pipeline;
  std::vector<Pipeline> post_pipelines;
  bool released = true;
  // Custom shaders were given but could not all be built: the set runs
  // without post-processing.
  bool post_failed = false;

  // Builds the set for `format`. `post_sources` are GLSL 430 fragment
  // shaders (entry "main0" after translation: the function's name, its
  // source a complete shader) drawn after the terminal, in order. A failure
  // of the built-in pipelines is returned; a failure among the post-processing
  // ones is logged and leaves that list empty.
  static Result<Shaders> init(PixelFormat format, const std::vector<std::string>& post_sources = {});

  // Releases every pipeline once; a second call does nothing.
  void deinit();

  // Builds `pipeline`, one of this set's, unless it is built: the blended
  // background, colour-converting text, plain text with colour glyphs,
  // image and background-image pipelines that init leaves for their first
  // draw. Call it with the context current.
  Status ready(Pipeline& pipeline);

  PixelFormat format = PixelFormat::invalid;

 private:
  Status build(const void* pipeline);
};

}  // namespace halvane::renderer::gl
