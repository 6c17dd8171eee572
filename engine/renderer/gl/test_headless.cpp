/*
 * Sets up GL without a window and lets tests draw into a texture and check single pixels. A
 * HeadlessContext has to be current before the other objects are made and must outlive them, as
 * their constructors and destructors call GL. A Target binds its framebuffer and viewport when
 * constructed, and clear and pixel work on whatever is bound, so the target made last is the one
 * in use.
 */
#include "renderer/gl/test_headless.h"

namespace halvane::renderer::gl::testing {

HeadlessContext::HeadlessContext() {
  display_ = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) return;
  // EGL creates OpenGL ES contexts unless desktop GL is bound first.
  eglBindAPI(EGL_OPENGL_API);
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context_ != EGL_NO_CONTEXT && !eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) {
    // Dropping the context here makes ok() false, so that covers a failed make-current too.
    eglDestroyContext(display_, context_);
    context_ = EGL_NO_CONTEXT;
  }
}

HeadlessContext::~HeadlessContext() {
  if (context_ != EGL_NO_CONTEXT) {
    // A context that is still current would only be marked for deletion, so it is unbound first.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }
  if (display_ != EGL_NO_DISPLAY) eglTerminate(display_);
}

Target::Target(uint32_t w, uint32_t h) : width(w), height(h) {
  glGenTextures(1, &texture_);
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
  glGenFramebuffers(1, &framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
  glViewport(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
}

Target::~Target() {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer_);
  glDeleteTextures(1, &texture_);
}

void Target::clear(float r, float g, float b, float a) {
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
  read_ = false;
}

// The first call reads the whole picture and later ones reuse it until clear, so finish drawing
// before asking for pixels. In a 10 x 4 target, (2, 0) is in GL's row 3, at byte (3 * 10 + 2) * 4
// = 128.
Rgba Target::pixel(uint32_t x, uint32_t y) {
  if (!read_) {
    pixels_.assign(size_t{width} * height * 4, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels_.data());
    read_ = true;
  }
  // GL's rows run bottom up; the top of the screen is the last one.
  const uint8_t* p = pixels_.data() + (size_t{height - 1 - y} * width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

shaders::Uniforms uniformsFor(uint32_t width, uint32_t height, float cell_width, float cell_height) {
  shaders::Uniforms u;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // Stored column by column, the translation last. For a width of 200, x = 0 maps to -1, 100 to 0
  // and 200 to 1; y = 0 maps to +1 and y = h to -1.
  u.projection_matrix = {2 / w, 0, 0, 0, 0, -2 / h, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
  u.screen_size = {w, h};
  u.cell_size = {cell_width, cell_height};
  u.bg_color = {0, 0, 0, 255};
  u.use_display_p3 = true;  // colours as given, so tests can name exact pixels
  return u;
}

UniformBuffer::UniformBuffer(const shaders::Uniforms& uniforms) {
  glGenBuffers(1, &buffer_);
  glBindBuffer(GL_UNIFORM_BUFFER, buffer_);
  // Copied once: later changes to the caller's struct don't reach the shaders.
  glBufferData(GL_UNIFORM_BUFFER, sizeof uniforms, &uniforms, GL_STATIC_DRAW);
  glBindBufferBase(GL_UNIFORM_BUFFER, 1, buffer_);
}

UniformBuffer::~UniformBuffer() { glDeleteBuffers(1, &buffer_); }

}  // namespace halvane::renderer::gl::testing
