// The running set of user post-processing shaders and its rebuild.
#pragma once

#include "config/command_values.h"
#include "platform/error.h"
#include "renderer/gl/post_process.h"

namespace halvane::renderer::gl {

class CustomShaderSet {
 public:
  // Compiles and links every configured file. The new set replaces the
  // running one only when it is complete: a failed rebuild (logged) keeps the
  // old shaders running, and with none yet the renderer runs without.
  Status rebuild(const config::RepeatablePath& paths);

  const PostPipelines& pipelines() const { return pipelines_; }
  // Custom shaders are present: frames take the post-processing path.
  bool present() const { return !pipelines_.empty(); }

 private:
  PostPipelines pipelines_;
};

}  // namespace halvane::renderer::gl
