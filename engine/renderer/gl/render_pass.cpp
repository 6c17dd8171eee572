/*
 * Turns a render pass into GL calls: begin binds the target and limits drawing to the damaged
 * rows, step issues one draw, and end unbinds what later code could disturb. GL state is global,
 * so each step sets its own program, vertex array and blending, while the scissor set by begin
 * holds for the whole pass.
 */
#include "renderer/gl/render_pass.h"

#include <algorithm>

namespace halvane::renderer::gl {

RenderPass RenderPass::begin(const RenderAttachment& attachment) {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, attachment.target->framebuffer());
  glViewport(0, 0, static_cast<GLsizei>(attachment.target->width()), static_cast<GLsizei>(attachment.target->height()));
  // sRGB targets encode what the shaders write; plain ones are unaffected.
  glEnable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_DEPTH_TEST);
  const int32_t height = static_cast<int32_t>(attachment.target->height());
  const Damage rows = attachment.rows.within(height);
  if (attachment.rows.covers(height)) {
    glDisable(GL_SCISSOR_TEST);
  } else {
    // GL counts rows from the bottom.
    glEnable(GL_SCISSOR_TEST);
    // Of 100 rows, damage from 10 to 30 gives y = 70 and a height of 20. The scissor is set before
    // the clear because glClear obeys it.
    glScissor(0, rows.empty() ? 0 : height - rows.bottom, static_cast<GLsizei>(attachment.target->width()),
              rows.bottom - rows.top);
  }
  if (attachment.clear) {
    const auto& c = attachment.clear_color;
    glClearColor(static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), static_cast<float>(c[3]));
    glClear(GL_COLOR_BUFFER_BIT);
  }
  return RenderPass(attachment.target);
}

void RenderPass::step(const Step& step) {
  if (step.draw.instance_count == 0) return;
  const Pipeline& pipeline = *step.pipeline;
  glUseProgram(pipeline.program());
  glBindVertexArray(pipeline.vertex_array());
  if (pipeline.attachment().blending) {
    glEnable(GL_BLEND);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // Colours are expected premultiplied by alpha: 0.5 at alpha 0.5 over 1.0 gives 0.5 + 0.5 x 1.0
    // = 1.0.
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  } else {
    glDisable(GL_BLEND);
  }
  if (step.buffers[0] != nullptr && pipeline.has_vertex_layout()) {
    glBindVertexBuffer(0, step.buffers[0]->id(), 0, static_cast<GLsizei>(pipeline.stride()));
  }
  for (size_t i = 1; i < step.buffers.size(); ++i) {
    if (step.buffers[i] != nullptr) {
      glBindBufferBase(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(i + 1), step.buffers[i]->id());
    }
  }
  if (step.uniforms != nullptr) glBindBufferBase(GL_UNIFORM_BUFFER, 1, step.uniforms->id());
  for (size_t i = 0; i < step.textures.size(); ++i) {
    if (step.textures[i] != nullptr) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
      glBindTexture(step.textures[i]->target(), step.textures[i]->id());
    }
    // Bound even when it is 0, so that a sampler from an earlier step does not override this
    // texture's own parameters.
    glBindSampler(static_cast<GLuint>(i), step.samplers[i]);
  }
  const GLenum mode = step.draw.primitive == Primitive::triangle ? GL_TRIANGLES : GL_TRIANGLE_STRIP;
  if (step.indices != nullptr) {
    // The binding is the vertex array's: the next draw with it binds its own.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, step.indices->id());
    // 1,500 indices go out as 1,020 and then 480, the second run starting at byte 4,080.
    for (uint32_t first = 0; first < step.draw.vertex_count; first += kIndicesPerDraw) {
      const uint32_t count = std::min(kIndicesPerDraw, step.draw.vertex_count - first);
      glDrawElementsInstanced(mode, static_cast<GLsizei>(count), GL_UNSIGNED_INT,
                              reinterpret_cast<const void*>(uintptr_t{first} * sizeof(uint32_t)),
                              static_cast<GLsizei>(step.draw.instance_count));
    }
  } else {
    glDrawArraysInstanced(mode, 0, static_cast<GLsizei>(step.draw.vertex_count),
                          static_cast<GLsizei>(step.draw.instance_count));
  }
  // Steps without instances returned earlier, so the flag records a real draw.
  if (!pipeline.drawn()) {
    pipeline.set_drawn();
    drew_first_ = true;
  }
}

void RenderPass::end() {
  // A scissor left on would also clip later clears and blits outside the pass.
  glDisable(GL_SCISSOR_TEST);
  glBindVertexArray(0);
  glUseProgram(0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  (void)target_;
}

}  // namespace halvane::renderer::gl
