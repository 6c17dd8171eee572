/*
 * Makes one EGL context on the first call and hands the same one to every later call; a failed
 * attempt is kept too, so it is never retried.
 */
#include "renderer/gl/testing/headless_context.h"

#include <gtest/gtest.h>

namespace halvane::renderer::gl::testing {

EglContext* context() {
  static Result<std::unique_ptr<EglContext>> made = EglContext::create();
  if (!made) {
    ADD_FAILURE() << "EGL could not create an OpenGL 4.3 core context on the surfaceless platform (error."
                  << error_name(made.error()) << "); Mesa's llvmpipe (libegl1-mesa, libgl1-mesa-dri) is needed";
    return nullptr;
  }
  EXPECT_TRUE(made.value()->make_current().ok());
  return made.value().get();
}

}  // namespace halvane::renderer::gl::testing
