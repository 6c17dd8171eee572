/*
 * Builds the built-in pipelines from one table and a post-processing pipeline for each custom
 * shader. init makes the table rows that ordinary frames need and leaves the others at program 0;
 * ready, called before a draw, makes such a pipeline through the same build method. The set keeps
 * its library and format because these late builds need them. deinit empties the library, so from
 * then on the released flag makes ready refuse.
 */
#include "renderer/gl/shaders.h"

#include <malloc.h>

#include <cstddef>
#include <utility>

#include "platform/log.h"
#include "renderer/gl/shader_library.h"
#include "renderer/gl/text_corners.h"
#include "renderer/gpu_records.h"

namespace halvane::renderer::gl {

namespace {

using shaders::BgImage;
using shaders::Image;

// Offsets and stride follow the record when its fields move, but the component counts and GL
// types, here and in the layouts below, are written by hand and must match the fields.
VertexLayout cell_bg_layout() {
  return {{{4, GL_SHORT, offsetof(shaders::CellBgRect, bounds)}, {1, GL_UNSIGNED_INT, offsetof(shaders::CellBgRect, color)}},
          sizeof(shaders::CellBgRect)};
}

VertexLayout text_layout() {
  return {{{2, GL_SHORT, offsetof(TextCorner, position)},
           {2, GL_UNSIGNED_SHORT, offsetof(TextCorner, atlas_pos)},
           {4, GL_UNSIGNED_BYTE, offsetof(TextCorner, color)},
           {2, GL_UNSIGNED_SHORT, offsetof(TextCorner, grid_pos)},
           {2, GL_UNSIGNED_BYTE, offsetof(TextCorner, atlas)}},
          sizeof(TextCorner),
          true};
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

// Each source has the same entry name, main0, so each gets a library of its own; the vertex
// function comes from the built-in one. The first failure returns at once and destroys the
// pipelines made so far: the result is all or none.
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

// A min_contrast of exactly 1 is still plain, 1.1 is not. The negated comparison makes a NaN count
// as plain.
bool plain_colors(const shaders::Uniforms& u) {
  return !u.use_display_p3 && !u.use_linear_blending && !u.use_linear_correction && !(u.min_contrast > 1.0f);
}

PixelFormat target_format(Blending blending) {
  return blending == Blending::native ? PixelFormat::bgra8_unorm : PixelFormat::bgra8_unorm_srgb;
}

namespace {

// The pipeline is a pointer to member, so one constant table serves every Shaders object.
struct Build {
  Pipeline Shaders::*pipeline;
  const char* vertex;
  const char* fragment;
  bool blending;
  VertexLayout (*layout)();
  // Built with its first draw: images, colour conversions, colour glyphs and
  // translucent backgrounds are rare, and llvmpipe keeps about a megabyte of
  // compiled code for each pipeline.
  bool on_first_draw;
};

// init builds two of these rows, the opaque background and the plain grayscale text. A pipeline
// without a row makes build return InvalidArgument; a new one also needs its reset in deinit.
const Build kBuilds[] = {
    {&Shaders::cell_bg_pipeline, "cell_bg_vertex", "cell_bg_fragment", true, cell_bg_layout, true},
    {&Shaders::cell_bg_opaque_pipeline, "cell_bg_vertex", "cell_bg_fragment", false, cell_bg_layout, false},
    {&Shaders::cell_text_pipeline, "cell_text_vertex", "cell_text_fragment", true, text_layout, true},
    {&Shaders::cell_text_grayscale_pipeline, "cell_text_vertex", "cell_text_grayscale_fragment", true, text_layout,
     true},
    {&Shaders::cell_text_plain_pipeline, "cell_text_plain_vertex", "cell_text_plain_fragment", true, text_layout,
     true},
    {&Shaders::cell_text_plain_grayscale_pipeline, "cell_text_plain_vertex", "cell_text_plain_grayscale_fragment", true,
     text_layout, false},
    {&Shaders::image_pipeline, "image_vertex", "image_fragment", true, image_layout, true},
    {&Shaders::bg_image_pipeline, "bg_image_vertex", "bg_image_fragment", true, bg_image_layout, true},
};

// Mesa keeps the GLSL compiler's built-in functions after a compile, about
// seven megabytes: pipelines are built rarely, so the compiler goes once they
// are made and comes back with the next that needs it. The freed memory lies
// among live blocks, which free() never hands back to the system.
void release_compiler() {
  glReleaseShaderCompiler();
  malloc_trim(0);
}

}  // namespace

// Finds the row by address, so `which` must point at a member of this very set. The member is
// assigned only on success: after a failure it stays unbuilt and the next ready tries again.
Status Shaders::build(const void* which) {
  for (const Build& b : kBuilds) {
    Pipeline& pipeline = this->*b.pipeline;
    if (&pipeline != which) continue;
    const VertexLayout layout = b.layout();
    Result<Pipeline> built = Pipeline::init(b.vertex, b.fragment, library, library, {format, b.blending}, &layout);
    if (!built) return built.error();
    pipeline = std::move(built.value());
    return {};
  }
  return Error::InvalidArgument;
}

Status Shaders::ready(Pipeline& pipeline) {
  // Checked first because deinit also leaves the programs at 0, and a build would then start from
  // an empty library.
  if (released) return Error::Defunct;
  if (pipeline.program() != 0) return {};
  const Status built = build(&pipeline);
  release_compiler();
  return built;
}

Result<Shaders> Shaders::init(PixelFormat format, const std::vector<std::string>& post_sources) {
  Shaders set;
  set.library = builtin_library();
  set.format = format;
  for (const Build& b : kBuilds) {
    if (b.on_first_draw) continue;
    if (Status s = set.build(&(set.*b.pipeline)); !s) return s.error();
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
  release_compiler();
  // Cleared last, so a set abandoned at an earlier return never counts as live.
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
  cell_text_grayscale_pipeline = {};
  cell_text_plain_grayscale_pipeline = {};
  image_pipeline = {};
  bg_image_pipeline = {};
  post_pipelines.clear();
  library = {};
}

}  // namespace halvane::renderer::gl
