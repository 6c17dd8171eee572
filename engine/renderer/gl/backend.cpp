/*
 * Assembles the OpenGL back end on a surfaceless EGL context. The device is queried while the
 * context is current, and the context is then released so that another thread can bind it for
 * drawing.
 */
#include "renderer/gl/backend.h"

#include <epoxy/gl.h>

namespace halvane::renderer::gl {

Result<std::unique_ptr<Backend>> Backend::create_headless(const Options& options) {
  Result<std::unique_ptr<EglContext>> made = EglContext::create();
  if (!made) return made.error();
  std::unique_ptr<Context> context = std::move(made.value());
  if (Status s = context->make_current(); !s) return s.error();
  std::unique_ptr<Backend> backend(new Backend());
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  // A failed query leaves max_size at 0; the limit then falls back to 1 and is never zero.
  backend->max_texture_size = max_size > 0 ? static_cast<uint32_t>(max_size) : 1u;
  backend->reads_top_down = epoxy_has_gl_extension("GL_MESA_pack_invert");
  // Must follow the GL queries above, which need a current context.
  context->release_current();
  backend->context = std::move(context);
  backend->layer.set_contents_scale(options.content_scale);
  backend->blending = options.blending;
  if (options.vsync) backend->display_link = std::make_unique<DisplayLink>();
  return backend;
}

Result<Target> Backend::init_target(uint32_t width, uint32_t height) const {
  return Target::init(target_format(), width, height);
}

}  // namespace halvane::renderer::gl
