#pragma once
// The OpenGL context the back end draws with. Headless runs (tests,
// benchmarks) use an EGL context without a surface; the desktop host hands
// in the context of its GL widget through the same interface.

#include <memory>

#include "platform/error.h"

namespace halvane::renderer::gl {

class Context {
 public:
  virtual ~Context() = default;
  // Binds the context to the calling thread.
  virtual Status make_current() = 0;
  // Unbinds it, so that another thread may draw with it next.
  virtual void release_current() = 0;
};

// OpenGL 4.3 core on EGL's surfaceless platform (Mesa; llvmpipe without a GPU).
class EglContext final : public Context {
 public:
  // NoGlContext, logged with EGL's error code, when no display or context
  // can be had.
  static Result<std::unique_ptr<EglContext>> create();
  ~EglContext() override;
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;

  Status make_current() override;
  void release_current() override;

 private:
  EglContext() = default;
  void* display_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace halvane::renderer::gl
