/*
 * Ties the shared thread mailbox to renderer messages: dropped ones are handed to release, and
 * each send also wakes the consumer.
 */
#include "renderer/mailbox.h"

namespace halvane::renderer {
namespace {

const datastruct::ThreadMailbox<Message>::Traits kTraits{
    "renderer_thread",
    "failed to wake up renderer, message dropped",
    "error notifying renderer wakeup",
    "renderer message dropped",
    release,
    [](const Message& m) { return static_cast<unsigned>(m.tag); },
};

}  // namespace

Mailbox::Mailbox() : ThreadMailbox(kTraits) {}

Result<std::unique_ptr<Mailbox>> Mailbox::create() { return make<Mailbox>(); }

bool Mailbox::send(Message message, std::mutex* held) {
  const bool wait = message.tag != Message::Tag::reset_cursor_blink;
  const bool stored = ThreadMailbox::send(message, held, wait);
  // Runs even when the message was not stored, so a full queue still gets its consumer woken.
  notify();
  return stored;
}

}  // namespace halvane::renderer
