/*
 * Builds write messages and frees what they and configuration messages own.
 */
#include "termio/message.h"

#include "termio/derived_config.h"

namespace halvane::termio {

Message Message::stable(std::string_view text) {
  Message m;
  m.tag = Tag::write_stable;
  // Only borrowed, so the text must outlive the message, as a literal does.
  m.write = WriteData::borrowed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  return m;
}

Result<Message> write_req(std::span<const uint8_t> bytes) {
  auto data = WriteData::init(bytes);
  if (!data) return data.error();
  Message m;
  m.write = *data;
  m.tag = m.write.tag == WriteData::Tag::alloc ? Message::Tag::write_alloc : Message::Tag::write_small;
  return m;
}

void release(Message& message) {
  if (message.tag == Message::Tag::write_alloc) message.write.deinit();
  if (message.tag == Message::Tag::change_config) {
    // Needs derived_config.h: message.h only forward-declares the type, and a delete needs the
    // complete one to run its destructor.
    delete message.config;
    message.config = nullptr;
  }
}

}  // namespace halvane::termio
