// The renderer thread's mailbox: a 64-slot queue and the wake-up that makes
// the renderer thread drain it. Any thread may send; only the renderer
// thread pops.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/datastruct/thread_mailbox.h"
#include "renderer/message.h"
#include "termio/links.h"

namespace halvane::renderer {

class Mailbox : public datastruct::ThreadMailbox<Message> {
 public:
  static Result<std::unique_ptr<Mailbox>> create();

  // Queues the message and wakes the renderer thread. `reset_cursor_blink`
  // never waits and is dropped when the queue is full; every other message
  // waits for room. `held` is the terminal mutex when the caller holds it:
  // it is released while waiting (the renderer thread needs it to finish its
  // frame and drain) and held again on return. False when the message was
  // dropped: the renderer thread stopped, cannot be woken, or is the sender.
  bool send(Message message, std::mutex* held = nullptr);

  // Use create().
  Mailbox();
};

// What the I/O side calls: wake-ups, cursor blink resets and resizes.
class MailboxLink : public termio::RendererLink {
 public:
  explicit MailboxLink(Mailbox& mailbox) : mailbox_(mailbox) {}
  void wakeup() override { mailbox_.notify(); }
  // Output that stops wakes the renderer: a frame it held back is due now.
  // One thread (the pty read thread) tells it.
  void output(bool arriving) override {
    const uint64_t run = output_run_.load(std::memory_order_relaxed);
    if (((run & 1) != 0) == arriving) return;
    output_run_.store(run + 1, std::memory_order_relaxed);
    if (!arriving) mailbox_.notify();
  }
  // Counts each start and each end of a run of output: odd while one is
  // under way, a new value for every run.
  uint64_t output_run() const { return output_run_.load(std::memory_order_relaxed); }
  // While the renderer holds a frame back (for its pace timer, or for the
  // display's next refresh), output needs no wake-up: a flood would wake it
  // for every read only to wait again.
  void output_changed() override {
    if (!frame_held_.load(std::memory_order_acquire)) mailbox_.notify();
  }
  void frame_held(bool held) { frame_held_.store(held, std::memory_order_release); }
  bool reset_cursor_blink() override { return mailbox_.send(Message::make(Message::Tag::reset_cursor_blink)); }
  void resize(const termio::Size& size) override {
    Message m = Message::make(Message::Tag::resize);
    m.size = size;
    mailbox_.send(m);
  }

 private:
  Mailbox& mailbox_;
  std::atomic<uint64_t> output_run_{0};
  std::atomic<bool> frame_held_{false};
};

}  // namespace halvane::renderer
