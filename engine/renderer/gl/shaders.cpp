#include "renderer/gl/shaders.h"

#include <cstddef>
#include <utility>

#include "platform/log.h"
#include "renderer/gl/shader_library.h"
#include "renderer/gpu_records.h"

namespace halvane::renderer::gl {

namespace {

using shaders::BgImage;
using shaders::CellText;
using shaders::Image;

VertexLayout cell_text_layout() {
  return {{{2, GL_UNSIGNED_INT, offsetof(CellText, glyph_pos)},
           {2, GL_UNSIGNED_INT, offsetof(CellText, glyph_size)},
           {2, GL_SHORT, offsetof(CellText, bearings)},
           {2, GL_UNSIGNED_SHORT, offsetof(CellText, grid_pos)},
           {4, GL_UNSIGNED_BYTE, offsetof(CellText, color)},
           {1, GL_UNSIGNED_BYTE, offsetof(CellText, atlas)},
           {1, GL_UNSIGNED_BYTE, offsetof(CellText, bools)}},
          sizeof(CellText)};
}

VertexLayout cell_bg_layout() {
  return {{{4, GL_SHORT, offsetof(shaders::CellBgRect, bounds)}, {1, GL_UNSIGNED_INT, offsetof(shaders::CellBgRect, color)}},
          sizeof(shaders::CellBgRect)};
}

VertexLayout image_layout() {
  return {{{2, GL_FLOAT, offsetof(Image, grid_pos)},
           {2, GL_FLOAT, offsetof(Image, cell_offset)},
           {4, GL_FLOAT, offsetof(Image, source_rect)},
           {2, GL_FLOAT, offsetof(Image, dest_size)}},
          sizeof(Image)};
}

VertexLayout bg_image_layout() {
  return {{{1, GL_FLOAT, offsetof(BgImage, opacity)}, {1, GL_UNSIGNED_BYTE, offsetof(BgImage, info)}},
          sizeof(BgImage)};
}

Result<std::vector<Pipeline>> build_post_pipelines(const ShaderLibrary& builtin, PixelFormat format,
                                             const std::vector<std::string>& sources) {
  std::vector<Pipeline> pipelines;
  for (const std::string& source : sources) {
    ShaderLibrary custom;
    custom.add("main0", ShaderLibrary::Stage::fragment, source);
    Result<Pipeline> pipeline =
        Pipeline::init("full_screen_vertex", "main0", builtin, custom, {format, false});
    if (!pipeline) return pipeline.error();
    pipelines.push_back(std::move(pipeline.value()));
  }
  return pipelines;
}

}  // namespace

bool plain_colors(const shaders::Uniforms& u) {
  return !u.use_display_p3 && !u.use_linear_blending && !u.use_linear_correction && !(u.min_contrast > 1.0f);
}

PixelFormat target_format(Blending blending) {
  return blending == Blending::native ? PixelFormat::bgra8_unorm : PixelFormat::bgra8_unorm_srgb;
}

Result<Shaders> Shaders::init(PixelFormat format, const std::vector<std::string>& post_sources) {
  Shaders set;
  set.library = builtin_library();
  const Attachment blended{format, true}, opaque{format, false};
  const VertexLayout text = cell_text_layout(), cell_bg = cell_bg_layout(), image = image_layout(),
                     bg_image = bg_image_layout();
  struct Build {
    Pipeline* pipeline;
    const char* vertex;
    const char* fragment;
    Attachment attachment;
    const VertexLayout* layout;
  };
  const Build builds[] = {
      {&set.cell_bg_pipeline, "cell_bg_vertex", "cell_bg_fragment", blended, &cell_bg},
      {&set.cell_bg_opaque_pipeline, "cell_bg_vertex", "cell_bg_fragment", opaque, &cell_bg},
      {&set.cell_text_pipeline, "cell_text_vertex", "cell_text_fragment", blended, &text},
      {&set.cell_text_plain_pipeline, "cell_text_plain_vertex", "cell_text_plain_fragment", blended, &text},
      {&set.image_pipeline, "image_vertex", "image_fragment", blended, &image},
      {&set.bg_image_pipeline, "bg_image_vertex", "bg_image_fragment", blended, &bg_image},
  };
  for (const Build& build : builds) {
    Result<Pipeline> pipeline =
        Pipeline::init(build.vertex, build.fragment, set.library, set.library, build.attachment, build.layout);
    if (!pipeline) return pipeline.error();
    *build.pipeline = std::move(pipeline.value());
  }
  if (!post_sources.empty()) {
    Result<std::vector<Pipeline>> post = build_post_pipelines(set.library, format, post_sources);
    if (post) {
      set.post_pipelines = std::move(post.value());
    } else {
      log::warn("gl", "error initializing postprocess shaders err=error.%s", error_name(post.error()));
      set.post_failed = true;
    }
  }
  set.released = false;
  return set;
}

void Shaders::deinit() {
  if (released) return;
  released = true;
  cell_bg_pipeline = {};
  cell_bg_opaque_pipeline = {};
  cell_text_pipeline = {};
  cell_text_plain_pipeline = {};
  image_pipeline = {};
  bg_image_pipeline = {};
  post_pipelines.clear();
  library = {};
}

}  // namespace halvane::renderer::gl
