/*
 * Creates and binds an OpenGL context that has no window surface, so drawing needs a framebuffer
 * object. A new context is already current on the creating thread, and must be released there
 * before another thread can bind it.
 */
#include "renderer/gl/context.h"

#include <epoxy/egl.h>

#include "platform/log.h"

namespace halvane::renderer::gl {

namespace {

Error egl_failed(const char* what) {
  // The error code has to be fetched before any further EGL call replaces it.
  log::err("gl", "%s failed: EGL error 0x%x", what, static_cast<unsigned>(eglGetError()));
  return Error::NoGlContext;
}

}  // namespace

Result<std::unique_ptr<EglContext>> EglContext::create() {
  std::unique_ptr<EglContext> self(new EglContext());
  EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return egl_failed("eglGetPlatformDisplayEXT(surfaceless)");
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return egl_failed("eglInitialize");
  self->display_ = display;
  // EGL defaults to OpenGL ES, so without this the context would not be a desktop OpenGL one.
  if (!eglBindAPI(EGL_OPENGL_API)) return egl_failed("eglBindAPI(OpenGL)");
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 3,
                               EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  if (context == EGL_NO_CONTEXT) return egl_failed("eglCreateContext(OpenGL 4.3 core)");
  // Stored before make_current, so that the destructor frees the context if binding fails.
  self->context_ = context;
  if (Status s = self->make_current(); !s) return s.error();
  return self;
}

EglContext::~EglContext() {
  if (display_ == nullptr) return;
  if (context_ != nullptr) {
    // EGL only defers the destruction of a context that is still current, so it is unbound first.
    if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }
  // The display is shared by every context of the process; terminating it
  // here would pull it from under the others.
}

Status EglContext::make_current() {
  if (eglGetCurrentContext() == context_) return {};
  if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) return egl_failed("eglMakeCurrent");
  return {};
}

void EglContext::release_current() {
  // Another context that is current on this thread is left bound.
  if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

}  // namespace halvane::renderer::gl
