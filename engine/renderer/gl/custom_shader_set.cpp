/*
 * Compiles the files and builds their pipelines into locals first, so an early return on either
 * failure leaves the running set untouched.
 */
#include "renderer/gl/custom_shader_set.h"

#include "renderer/gl/custom_shader.h"

namespace halvane::renderer::gl {

Status CustomShaderSet::rebuild(const config::RepeatablePath& paths) {
  Result<std::vector<std::string>> sources = shadertoy::compile_all(paths);
  if (!sources) return sources.error();
  Result<PostPipelines> pipelines = PostPipelines::build(*sources);
  if (!pipelines) return pipelines.error();
  pipelines_ = std::move(*pipelines);
  return {};
}

}  // namespace halvane::renderer::gl
