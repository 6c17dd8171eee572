// The I/O thread's mailbox: a 64-slot queue and the wake-up that makes the
// I/O thread drain it. Any thread may send; only the I/O thread pops.
#pragma once

#include <memory>
#include <mutex>

#include "platform/datastruct/thread_mailbox.h"
#include "termio/message.h"

namespace halvane::termio {

class Mailbox : public datastruct::ThreadMailbox<Message> {
 public:
  static Result<std::unique_ptr<Mailbox>> create();

  // Queues the message, waiting while the queue is full. `mutex` is the
  // terminal mutex when the caller holds it: it is released while waiting,
  // so the I/O thread can drain, and held again on return. A message is
  // dropped (counted and logged) only when the I/O thread cannot be woken,
  // has stopped taking messages, or is the sender itself.
  void send(Message message, std::mutex* mutex = nullptr) { (void)ThreadMailbox::send(message, mutex); }

  // Use create().
  Mailbox();
};

}  // namespace halvane::termio
