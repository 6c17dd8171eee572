#pragma once
// One render pass into a target and the draws inside it. A draw step binds
// what it names by index: buffer 0 as the vertex buffer (records a vertex
// or an instance, as the pipeline's layout says), the
// uniforms at uniform binding 1, the following buffers as storage buffers
// 2, 3, ...; texture and sampler i to texture unit i.

#include <epoxy/gl.h>

#include <array>
#include <cstdint>

#include "renderer/damage.h"
#include "renderer/gl/buffer.h"
#include "renderer/gl/pipeline.h"
#include "renderer/gl/target.h"
#include "renderer/gl/texture.h"

namespace halvane::renderer::gl {

struct RenderAttachment {
  const Target* target = nullptr;
  bool clear = false;
  std::array<double, 4> clear_color{0, 0, 0, 0};
  // The pixel rows drawn (clearing included), from the top; the rest of the
  // target keeps what it held.
  Damage rows = Damage::everything();
};

enum class Primitive : uint8_t { triangle, triangle_strip };

struct Draw {
  Primitive primitive = Primitive::triangle;
  // With an index buffer, the count of indices drawn from its start.
  uint32_t vertex_count = 0;
  uint32_t instance_count = 0;
};

// llvmpipe's draw module cuts an indexed draw into runs of 1,023 indices and
// takes a run for rectangles only when it holds whole boxes of six; any other
// run is drawn as triangles, at about one and a half times the cost.
inline constexpr uint32_t kIndicesPerDraw = 170 * 6;

struct Step {
  const Pipeline* pipeline = nullptr;
  const Buffer* uniforms = nullptr;
  // Absent (null) entries leave their index unbound.
  std::array<const Buffer*, 4> buffers{};
  std::array<const Texture*, 4> textures{};
  std::array<GLuint, 4> samplers{};
  // 32-bit vertex indices, when the draw goes through them; it must hold
  // `draw.vertex_count` of them. They are drawn in runs of
  // `kIndicesPerDraw`, so a list of boxes (six indices each) stays whole
  // boxes in every run.
  const Buffer* indices = nullptr;
  Draw draw;
};

class RenderPass {
 public:
  // Binds the attachment's target for drawing, cleared when asked.
  static RenderPass begin(const RenderAttachment& attachment);

  // One draw; a step of no instances does nothing at all.
  void step(const Step& step);

  void end();

  // Whether a step drew a pipeline's first draw.
  bool drew_first() const { return drew_first_; }

 private:
  explicit RenderPass(const Target* target) : target_(target) {}
  const Target* target_;
  bool drew_first_ = false;
};

}  // namespace halvane::renderer::gl
