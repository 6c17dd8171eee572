#pragma once
// A render pipeline: one linked GLSL program, the vertex layout of its
// per-instance (or per-vertex) records, and the blend state and target format it draws
// with. Pipelines are immutable and shared by every frame.

#include <epoxy/gl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "renderer/gl/texture.h"

namespace halvane::renderer::gl {

// Named GLSL 430 shader stages, each a complete shader (version line and
// main included).
class ShaderLibrary {
 public:
  enum class Stage : uint8_t { vertex, fragment };
  struct Function {
    std::string name;
    Stage stage;
    std::string source;
  };

  void add(std::string name, Stage stage, std::string source);
  const Function* find(std::string_view name) const;
  bool empty() const { return functions_.empty(); }

 private:
  std::vector<Function> functions_;
};

// One vertex attribute: its location is its index in the layout.
struct VertexAttribute {
  GLint components;
  GLenum type;  // GL_FLOAT, or an integer type read as an integer vector
  uint32_t offset;
};

struct VertexLayout {
  std::vector<VertexAttribute> attributes;
  uint32_t stride;
  // One record a vertex rather than one an instance.
  bool per_vertex = false;
};

// The colour attachment a pipeline draws into.
struct Attachment {
  PixelFormat format;
  bool blending;
};

class Pipeline {
 public:
  Pipeline() = default;
  ~Pipeline();
  Pipeline(Pipeline&& other) noexcept;
  Pipeline& operator=(Pipeline&& other) noexcept;
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  // Compiles and links the vertex function of one library with the
  // fragment function of another. Blending on is premultiplied "over".
  // GlFailed, with the compiler's or linker's message logged, on failure.
  static Result<Pipeline> init(std::string_view vertex_name, std::string_view fragment_name,
                               const ShaderLibrary& vertex_library, const ShaderLibrary& fragment_library,
                               Attachment attachment, const VertexLayout* layout = nullptr);

  // Success without a description; otherwise logs "gl error=" and it at
  // error level and gives GlFailed.
  static Status check_error(const char* description);

  GLuint program() const { return program_; }
  GLuint vertex_array() const { return vertex_array_; }
  uint32_t stride() const { return stride_; }
  bool has_vertex_layout() const { return stride_ != 0; }
  Attachment attachment() const { return attachment_; }
  // Whether it has drawn yet: llvmpipe compiles its code with the first draw.
  bool drawn() const { return drawn_; }
  void set_drawn() const { drawn_ = true; }

 private:
  GLuint program_ = 0;
  GLuint vertex_array_ = 0;
  uint32_t stride_ = 0;
  Attachment attachment_{PixelFormat::invalid, false};
  mutable bool drawn_ = false;
};

}  // namespace halvane::renderer::gl
