/*
 * Compiles the configured custom shaders to GLSL and hands them to Shaders::init. At surface
 * creation bad custom shaders are tolerated; on a rebuild they are a failure, and the running set
 * is left untouched.
 */
#include "renderer/gl/shader_set.h"

#include <string>
#include <utility>
#include <vector>

#include "renderer/gl/custom_shader.h"

namespace halvane::renderer::gl {

Result<Shaders> init_shaders(PixelFormat format, const config::RepeatablePath& custom_shaders) {
  Result<std::vector<std::string>> sources = shadertoy::compile_all(custom_shaders);
  return Shaders::init(format, sources ? sources.value() : std::vector<std::string>{});
}

Status rebuild_shaders(Shaders& current, PixelFormat format, const config::RepeatablePath& custom_shaders) {
  Result<std::vector<std::string>> sources = shadertoy::compile_all(custom_shaders);
  if (!sources) return sources.error();
  Result<Shaders> rebuilt = Shaders::init(format, sources.value());
  if (!rebuilt) return rebuilt.error();
  // init succeeds even when post-processing pipelines failed, so the flag is checked too.
  if (rebuilt->post_failed) {
    rebuilt->deinit();
    return Error::GlFailed;
  }
  current.deinit();
  current = std::move(rebuilt.value());
  return {};
}

}  // namespace halvane::renderer::gl
