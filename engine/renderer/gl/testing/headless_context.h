#pragma once
// The headless context every GL test draws with. Without one the tests
// fail with EGL's reason; they never skip.

#include "renderer/gl/context.h"

namespace halvane::renderer::gl::testing {

// The process's context, current on the calling thread; null (with a test
// failure recorded) when EGL cannot make one.
EglContext* context();

}  // namespace halvane::renderer::gl::testing
