/*
 * Frees a message's owned payloads and nulls the pointers, so a second release deletes only nulls.
 */
#include "renderer/message.h"

namespace halvane::renderer {

void release(Message& message) {
  delete message.config;
  message.config = nullptr;
  delete message.viewport_matches;
  message.viewport_matches = nullptr;
  delete message.selected_match;
  message.selected_match = nullptr;
}

}  // namespace halvane::renderer
