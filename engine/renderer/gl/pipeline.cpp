/*
 * Builds OpenGL programs from named shader sources and owns the results. Pipeline::init() looks up
 * one vertex and one fragment source in the libraries, compiles and links them, then records the
 * vertex layout in a vertex array. Failures to find, compile or link go through check_error(),
 * which logs the message, and reach the caller as GlFailed. Creating, replacing and destroying a
 * pipeline all call GL, so its context must be current.
 */
#include "renderer/gl/pipeline.h"

#include <string>
#include <utility>

#include "platform/log.h"

namespace halvane::renderer::gl {

void ShaderLibrary::add(std::string name, Stage stage, std::string source) {
  functions_.push_back({std::move(name), stage, std::move(source)});
}

// The first entry of a name wins, so a later one added under the same name is not found. The
// pointer leads into the vector and may dangle after the next add().
const ShaderLibrary::Function* ShaderLibrary::find(std::string_view name) const {
  for (const Function& function : functions_) {
    if (function.name == name) return &function;
  }
  return nullptr;
}

namespace {

std::string info_log(GLuint object, bool program) {
  GLint length = 0;
  if (program) {
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  } else {
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  }
  // GL's length counts the closing null, which the driver also writes. A log of "bad" and a
  // newline reports 5, and trimming the end leaves "bad".
  std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) {
    if (program) {
      glGetProgramInfoLog(object, length, nullptr, text.data());
    } else {
      glGetShaderInfoLog(object, length, nullptr, text.data());
    }
  }
  while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
  return text;
}

// A compiled shader object, or 0 with the error logged.
GLuint compile(const ShaderLibrary& library, std::string_view name, ShaderLibrary::Stage stage) {
  const ShaderLibrary::Function* function = library.find(name);
  // A function of the right name but the wrong stage counts as missing.
  if (function == nullptr || function->stage != stage) {
    const std::string message = "no " + std::string(stage == ShaderLibrary::Stage::vertex ? "vertex" : "fragment") +
                                " function named " + std::string(name);
    (void)Pipeline::check_error(message.c_str());
    return 0;
  }
  const GLuint shader = glCreateShader(stage == ShaderLibrary::Stage::vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
  const char* text = function->source.c_str();
  // Without a length array GL reads up to the closing null, hence c_str(). GL copies the text
  // during the call.
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled != GL_TRUE) {
    // The log belongs to the shader object, so it is read before the delete.
    const std::string message = function->name + ": " + info_log(shader, false);
    (void)Pipeline::check_error(message.c_str());
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

// Zero marks a default or moved-from pipeline, which owns nothing and makes no GL call here.
Pipeline::~Pipeline() {
  if (program_ != 0) glDeleteProgram(program_);
  if (vertex_array_ != 0) glDeleteVertexArrays(1, &vertex_array_);
}

// Taking the names and leaving zero behind keeps a single owner, so the program is not deleted
// twice.
Pipeline::Pipeline(Pipeline&& other) noexcept
    : program_(std::exchange(other.program_, 0)),
      vertex_array_(std::exchange(other.vertex_array_, 0)),
      stride_(other.stride_),
      attachment_(other.attachment_),
      drawn_(other.drawn_) {}

Pipeline& Pipeline::operator=(Pipeline&& other) noexcept {
  if (this != &other) {
    this->~Pipeline();
    program_ = std::exchange(other.program_, 0);
    vertex_array_ = std::exchange(other.vertex_array_, 0);
    stride_ = other.stride_;
    attachment_ = other.attachment_;
    drawn_ = other.drawn_;
  }
  return *this;
}

Status Pipeline::check_error(const char* description) {
  if (description == nullptr) return {};
  log::err("gl", "gl error=%s", description);
  return Error::GlFailed;
}

Result<Pipeline> Pipeline::init(std::string_view vertex_name, std::string_view fragment_name,
                                const ShaderLibrary& vertex_library, const ShaderLibrary& fragment_library,
                                Attachment attachment, const VertexLayout* layout) {
  const GLuint vertex = compile(vertex_library, vertex_name, ShaderLibrary::Stage::vertex);
  if (vertex == 0) return Error::GlFailed;
  const GLuint fragment = compile(fragment_library, fragment_name, ShaderLibrary::Stage::fragment);
  if (fragment == 0) {
    // No Pipeline owns the vertex shader yet, so it has to be freed by hand.
    glDeleteShader(vertex);
    return Error::GlFailed;
  }
  // From here on this local owns what is created, so a failed link frees the program on return.
  Pipeline pipeline;
  pipeline.attachment_ = attachment;
  pipeline.program_ = glCreateProgram();
  glAttachShader(pipeline.program_, vertex);
  glAttachShader(pipeline.program_, fragment);
  glLinkProgram(pipeline.program_);
  GLint linked = GL_FALSE;
  glGetProgramiv(pipeline.program_, GL_LINK_STATUS, &linked);
  // Detached, the shaders are deleted now rather than with the program:
  // Mesa keeps each one's compiled form (about a megabyte) while attached.
  glDetachShader(pipeline.program_, vertex);
  glDetachShader(pipeline.program_, fragment);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  // The status was read above, so the shaders are freed on both paths before it is judged.
  if (linked != GL_TRUE) {
    const std::string message = std::string(vertex_name) + " + " + std::string(fragment_name) + ": " +
                                info_log(pipeline.program_, true);
    return check_error(message.c_str()).error();
  }

  // Core profiles draw only with a vertex array bound, even without inputs.
  glGenVertexArrays(1, &pipeline.vertex_array_);
  // Without a layout stride_ stays 0, and has_vertex_layout() answers false.
  if (layout != nullptr) {
    glBindVertexArray(pipeline.vertex_array_);
    for (size_t i = 0; i < layout->attributes.size(); ++i) {
      const VertexAttribute& a = layout->attributes[i];
      const auto location = static_cast<GLuint>(i);
      glEnableVertexAttribArray(location);
      if (a.type == GL_FLOAT) {
        glVertexAttribFormat(location, a.components, a.type, GL_FALSE, a.offset);
      } else {
        glVertexAttribIFormat(location, a.components, a.type, a.offset);
      }
      // Every attribute reads from binding 0, so one buffer holds whole records. No buffer is
      // attached here; stride_ is kept for whoever binds one.
      glVertexAttribBinding(location, 0);
    }
    // A divisor of 1 moves to the next record once an instance, 0 once a vertex.
    glVertexBindingDivisor(0, layout->per_vertex ? 0 : 1);
    glBindVertexArray(0);
    pipeline.stride_ = layout->stride;
  }
  return pipeline;
}

}  // namespace halvane::renderer::gl
