#include "renderer/gl/image_draw.h"

#include <vector>

namespace halvane::renderer::gl {

namespace {

// The frame's uniform block as the shaders read it (std140, 144 bytes);
// the 8- and 16-bit fields are read as the words that hold them.
constexpr const char* kUniforms = R"(
layout(std140, binding = 1) uniform Uniforms {
  mat4 projection_matrix;
  vec2 screen_size;
  vec2 cell_size;
  uint grid_size_packed;
  vec4 grid_padding;  // top, right, bottom, left
  uint padding_extend;
  float min_contrast;
  uint cursor_pos_packed;
  uint cursor_color_packed;
  uint bg_color_packed;
  uint flags_packed;  // cursor_wide, use_display_p3, use_linear_blending, use_linear_correction
};
bool useDisplayP3() { return ((flags_packed >> 8) & 0xFFu) != 0u; }
bool useLinearBlending() { return ((flags_packed >> 16) & 0xFFu) != 0u; }

vec3 srgbDecode(vec3 c) {
  return mix(pow((c + 0.055) / 1.055, vec3(2.4)), c / 12.92, lessThanEqual(c, vec3(0.04045)));
}
vec3 srgbEncode(vec3 c) {
  return mix(1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, 12.92 * c, lessThanEqual(c, vec3(0.0031308)));
}
// An 8-bit colour to what is blended, premultiplied.
vec4 convertColor(vec4 c) {
  vec3 rgb = srgbDecode(c.rgb);
  if (!useDisplayP3()) {
    rgb = rgb * mat3(vec3(0.822545409, 0.177358553, 0.0000208616257),
                     vec3(0.0331759416, 0.966882944, -0.0000707143918),
                     vec3(0.0171495043, 0.0724234134, 0.910822988));
  }
  if (!useLinearBlending()) rgb = srgbEncode(rgb);
  return vec4(rgb * c.a, c.a);
}
// A linear colour sampled from an sRGB texture, straight alpha, to what is blended.
vec4 finishSample(vec4 c) {
  vec3 rgb = useLinearBlending() ? c.rgb : srgbEncode(c.rgb);
  return vec4(rgb * c.a, c.a);
}
)";

constexpr const char* kImageVertex = R"(
layout(location = 0) in vec2 grid_pos;
layout(location = 1) in vec2 cell_offset;
layout(location = 2) in vec4 source_rect;
layout(location = 3) in vec2 dest_size;
layout(binding = 0) uniform sampler2D image;
out vec2 tex_coord;
void main() {
  vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
  vec2 pos = grid_pos * cell_size + cell_offset + corner * dest_size;
  gl_Position = projection_matrix * vec4(pos, 0.0, 1.0);
  tex_coord = (source_rect.xy + corner * source_rect.zw) / vec2(textureSize(image, 0));
}
)";

constexpr const char* kImageFragment = R"(
layout(binding = 0) uniform sampler2D image;
in vec2 tex_coord;
out vec4 out_color;
void main() { out_color = finishSample(texture(image, tex_coord)); }
)";

constexpr const char* kBgImageVertex = R"(
layout(location = 0) in float opacity;
layout(location = 1) in uint info;
flat out float v_opacity;
flat out uint v_info;
flat out vec4 v_bg;
out vec2 screen_px;
void main() {
  // One triangle over the whole target.
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
  gl_Position = vec4(p, 0.0, 1.0);
  // Back through the projection to grid pixels, then to target pixels.
  vec4 grid = inverse(projection_matrix) * vec4(p, 0.0, 1.0);
  screen_px = grid.xy + vec2(grid_padding.w, grid_padding.x);
  v_opacity = opacity;
  v_info = info;
  v_bg = convertColor(unpackUnorm4x8(bg_color_packed));
}
)";

constexpr const char* kBgImageFragment = R"(
layout(binding = 0) uniform sampler2D image;
flat in float v_opacity;
flat in uint v_info;
flat in vec4 v_bg;
in vec2 screen_px;
out vec4 out_color;
void main() {
  vec2 size = vec2(textureSize(image, 0));
  uint position = min(v_info & 0xFu, 8u);
  uint fit = (v_info >> 4) & 3u;
  bool repeat = (v_info & 0x40u) != 0u;
  vec2 ratio = screen_size / size;
  vec2 scale = vec2(1.0);  // none
  if (fit == 0u) scale = vec2(min(ratio.x, ratio.y));  // contain
  if (fit == 1u) scale = vec2(max(ratio.x, ratio.y));  // cover
  if (fit == 2u) scale = ratio;                        // stretch
  vec2 dest = size * scale;
  vec2 origin = (screen_size - dest) * vec2(float(position % 3u), float(position / 3u)) * 0.5;
  vec2 uv = (screen_px - origin) / dest;
  if (repeat) uv = mod(uv, 1.0);
  vec4 picture = vec4(0.0);
  if (all(greaterThanEqual(uv, vec2(0.0))) && all(lessThan(uv, vec2(1.0)))) {
    picture = texture(image, uv);
    picture.a *= v_opacity;
    picture = finishSample(picture);
  }
  out_color = picture + v_bg * (1.0 - picture.a);
}
)";

GLuint compile(GLenum kind, const char* body, std::string& error) {
  const std::string source = std::string("#version 430 core\n") + kUniforms + body;
  const char* text = source.c_str();
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> log(static_cast<size_t>(length) + 1);
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    error = log.data();
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

GLuint link(const char* vertex, const char* fragment, std::string& error) {
  const GLuint vs = compile(GL_VERTEX_SHADER, vertex, error);
  if (vs == 0) return 0;
  const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment, error);
  if (fs == 0) {
    glDeleteShader(vs);
    return 0;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::vector<char> log(static_cast<size_t>(length) + 1);
    glGetProgramInfoLog(program, length, nullptr, log.data());
    error = log.data();
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

void floatAttribute(GLuint index, GLint size, size_t offset, GLsizei stride) {
  glEnableVertexAttribArray(index);
  glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
  glVertexAttribDivisor(index, 1);
}

// Premultiplied "over", as every pipeline that blends.
void blendOver() {
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

}  // namespace

ImageTexture::~ImageTexture() { glDeleteTextures(1, &name); }

image::TextureMaker imageTextureMaker() {
  return [](uint32_t width, uint32_t height, std::span<const uint8_t> rgba) -> std::unique_ptr<image::Texture> {
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    if (width == 0 || height == 0 || width > static_cast<uint32_t>(max_size) ||
        height > static_cast<uint32_t>(max_size) || rgba.size() < size_t{width} * height * 4) {
      return nullptr;
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glGetError() != GL_NO_ERROR) {
      glDeleteTextures(1, &name);
      return nullptr;
    }
    return std::make_unique<ImageTexture>(name, width, height);
  };
}

ImagePipelines::~ImagePipelines() {
  glDeleteProgram(image_program_);
  glDeleteProgram(bg_program_);
  glDeleteVertexArrays(1, &image_vao_);
  glDeleteVertexArrays(1, &bg_vao_);
  glDeleteBuffers(1, &image_buffer_);
  glDeleteBuffers(1, &bg_buffer_);
}

bool ImagePipelines::init(std::string& error) {
  image_program_ = link(kImageVertex, kImageFragment, error);
  if (image_program_ == 0) return false;
  bg_program_ = link(kBgImageVertex, kBgImageFragment, error);
  if (bg_program_ == 0) return false;

  glGenVertexArrays(1, &image_vao_);
  glGenBuffers(1, &image_buffer_);
  glBindVertexArray(image_vao_);
  glBindBuffer(GL_ARRAY_BUFFER, image_buffer_);
  glBufferData(GL_ARRAY_BUFFER, sizeof(shaders::Image), nullptr, GL_STREAM_DRAW);
  constexpr GLsizei kImageStride = sizeof(shaders::Image);
  floatAttribute(0, 2, offsetof(shaders::Image, grid_pos), kImageStride);
  floatAttribute(1, 2, offsetof(shaders::Image, cell_offset), kImageStride);
  floatAttribute(2, 4, offsetof(shaders::Image, source_rect), kImageStride);
  floatAttribute(3, 2, offsetof(shaders::Image, dest_size), kImageStride);

  glGenVertexArrays(1, &bg_vao_);
  glGenBuffers(1, &bg_buffer_);
  glBindVertexArray(bg_vao_);
  glBindBuffer(GL_ARRAY_BUFFER, bg_buffer_);
  glBufferData(GL_ARRAY_BUFFER, sizeof(shaders::BgImage), nullptr, GL_DYNAMIC_DRAW);
  constexpr GLsizei kBgStride = sizeof(shaders::BgImage);
  floatAttribute(0, 1, offsetof(shaders::BgImage, opacity), kBgStride);
  glEnableVertexAttribArray(1);
  glVertexAttribIPointer(1, 1, GL_UNSIGNED_BYTE, kBgStride,
                         reinterpret_cast<const void*>(offsetof(shaders::BgImage, info)));
  glVertexAttribDivisor(1, 1);

  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return true;
}

void ImagePipelines::drawLayer(const image::State& state, image::Layer layer) {
  if (state.layer(layer).empty()) return;
  glUseProgram(image_program_);
  glBindVertexArray(image_vao_);
  glBindBuffer(GL_ARRAY_BUFFER, image_buffer_);
  glActiveTexture(GL_TEXTURE0);
  blendOver();
  // Each placement is its own draw with its own instance data.
  state.draw(layer, [](const image::Texture& texture, const shaders::Image& instance) {
    glBufferData(GL_ARRAY_BUFFER, sizeof instance, &instance, GL_STREAM_DRAW);
    glBindTexture(GL_TEXTURE_2D, static_cast<const ImageTexture&>(texture).name);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, 1);
  });
  glBindVertexArray(0);
}

void ImagePipelines::drawBackground(const image::Texture& texture, const shaders::BgImage& record) {
  glUseProgram(bg_program_);
  glBindVertexArray(bg_vao_);
  glBindBuffer(GL_ARRAY_BUFFER, bg_buffer_);
  glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof record, &record);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, static_cast<const ImageTexture&>(texture).name);
  blendOver();
  glDrawArraysInstanced(GL_TRIANGLES, 0, 3, 1);
  glBindVertexArray(0);
}

}  // namespace halvane::renderer::gl
