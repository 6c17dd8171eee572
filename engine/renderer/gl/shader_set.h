// Building the renderer's shader set with the user's custom shaders, at
// surface creation and on configuration changes.
#pragma once

#include "config/command_values.h"
#include "platform/error.h"
#include "renderer/gl/shaders.h"
#include "renderer/gl/texture.h"

namespace halvane::renderer::gl {

// The custom shaders compiled, then the whole set. Custom shaders that fail
// (logged) are dropped as a whole and the set runs without them; a failure
// of the built-in pipelines is returned.
Result<Shaders> init_shaders(PixelFormat format, const config::RepeatablePath& custom_shaders);

// Rebuilds `current` for a changed configuration. The new set replaces it
// only when complete: when a custom shader or any pipeline fails (logged,
// and returned) the old set keeps running.
Status rebuild_shaders(Shaders& current, PixelFormat format, const config::RepeatablePath& custom_shaders);

}  // namespace halvane::renderer::gl
