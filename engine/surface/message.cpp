/*
 * Builds messages whose texts live in fixed arrays and frees the two kinds that can own heap
 * bytes.
 */
#include "surface/message.h"

#include <cstring>

namespace halvane::apprt::surface {

void copy_text(char* field, size_t capacity, std::string_view text) {
  // Without this, capacity - 1 would wrap around to a huge number.
  if (capacity == 0) return;
  size_t length = text.size();
  if (length > capacity - 1) {
    length = capacity - 1;
    // Back off over continuation bytes to the start of the cut character.
    while (length > 0 && (static_cast<uint8_t>(text[length]) & 0xC0) == 0x80) length -= 1;
  }
  std::memcpy(field, text.data(), length);
  // At least one byte is left to clear, which gives the terminator, and no stale bytes travel with
  // the message.
  std::memset(field + length, 0, capacity - length);
}

SetTitle set_title(std::string_view title) {
  SetTitle message;
  copy_text(message.title, sizeof(message.title), title);
  return message;
}

DesktopNotification desktop_notification(std::string_view title, std::string_view body) {
  DesktopNotification message;
  copy_text(message.title, sizeof(message.title), title);
  copy_text(message.body, sizeof(message.body), body);
  return message;
}

void release(MailboxMessage& message) {
  if (auto* write = std::get_if<ClipboardWrite>(&message)) write->data.deinit();
  if (auto* pwd = std::get_if<PwdChange>(&message)) pwd->path.deinit();
}

}  // namespace halvane::apprt::surface
