#include "termio/mailbox.h"

#include "platform/log.h"

namespace halvane::termio {
namespace {

constexpr const char* kScope = "io_writer";
// How long one wait for room lasts before the sender looks again whether the
// I/O thread still drains.
constexpr uint64_t kWaitSliceNs = 20'000'000;

}  // namespace

Result<std::unique_ptr<Mailbox>> Mailbox::create() {
  auto wakeup = watcher::Async::init();
  if (!wakeup) return wakeup.error();
  std::unique_ptr<Mailbox> mailbox(new (std::nothrow) Mailbox());
  if (!mailbox) {
    wakeup->deinit();
    return Error::OutOfMemory;
  }
  mailbox->wakeup_ = *wakeup;
  return mailbox;
}

Mailbox::~Mailbox() {
  while (auto message = queue_.pop()) release(*message);
  wakeup_.deinit();
}

void Mailbox::drop(Message& message, const char* why) {
  const uint64_t total = dropped_.fetch_add(1) + 1;
  log::warn(kScope, "io message dropped tag=%u reason=%s dropped=%llu", static_cast<unsigned>(message.tag), why,
            static_cast<unsigned long long>(total));
  release(message);
}

void Mailbox::send(Message message, std::mutex* mutex) {
  if (queue_.push(message, datastruct::PushTimeout::instant()) != 0) return;

  // Full: the I/O thread must drain before anything fits.
  if (Status woken = wakeup_.notify(); !woken) {
    log::warn(kScope, "failed to wake up writer, data will be dropped err=error.%s", error_name(woken.error()));
    return drop(message, "wakeup");
  }
  // The consumer waiting on itself would never wake.
  if (std::this_thread::get_id() == consumer_.load()) return drop(message, "sender is the io thread");

  if (mutex) mutex->unlock();
  while (true) {
    if (queue_.push(message, datastruct::PushTimeout::ns(kWaitSliceNs)) != 0) break;
    if (closed_.load()) {
      drop(message, "io thread stopped");
      break;
    }
    if (Status woken = wakeup_.notify(); !woken) {
      log::warn(kScope, "failed to wake up writer, data will be dropped err=error.%s", error_name(woken.error()));
      drop(message, "wakeup");
      break;
    }
  }
  if (mutex) mutex->lock();
}

void Mailbox::notify() {
  if (Status woken = wakeup_.notify(); !woken) {
    log::warn(kScope, "failed to notify writer, data will be dropped err=error.%s", error_name(woken.error()));
  }
}

}  // namespace halvane::termio
