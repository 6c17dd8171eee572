// A headless OpenGL 4.3 core context (EGL surfaceless; llvmpipe in CI) made
// current on the calling thread for the lifetime of the object.
#pragma once

#include <epoxy/egl.h>
#include <epoxy/gl.h>

namespace halvane::testing {

class EglTestContext {
 public:
  EglTestContext() {
    display_ = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) return;
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context_ != EGL_NO_CONTEXT) current_ = eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
  }
  ~EglTestContext() {
    if (display_ == EGL_NO_DISPLAY) return;
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    eglTerminate(display_);
  }
  EglTestContext(const EglTestContext&) = delete;
  EglTestContext& operator=(const EglTestContext&) = delete;

  bool ok() const { return current_ == EGL_TRUE; }

  // One context for the whole test process, current on the main thread. It
  // lives until exit: llvmpipe keeps per-context JIT state that only a live
  // context keeps reachable for the leak checker.
  static EglTestContext& shared() {
    static EglTestContext* context = new EglTestContext;
    return *context;
  }

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  EGLBoolean current_ = EGL_FALSE;
};

}  // namespace halvane::testing
