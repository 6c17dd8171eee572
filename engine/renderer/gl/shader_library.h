#pragma once
// The built-in shaders: GLSL 430 functions, vertex and fragment, that the
// pipelines are built from; the text's also in a plain-colour form (sRGB
// colours blended as stored, no contrast floor) that leaves out the colour
// arithmetic, which a software rasteriser would pay for per vertex and pixel. Uniforms are the std140 block at
// binding 1, cell backgrounds the storage buffer at binding 2, per-instance
// records vertex buffer 0, textures and samplers bound by unit.

#include <string>

#include "renderer/gl/pipeline.h"

namespace halvane::renderer::gl {

ShaderLibrary builtin_library();

// The full-screen triangle, for post-processing pipelines built elsewhere.
const std::string& full_screen_vertex_source();

}  // namespace halvane::renderer::gl
