/*
 * Posts surface messages, tagged with the surface's id, to the application's bounded queue and
 * wakes the host to have them drained. The pushes differ in how they wait for room. A length of 0
 * means the queue did not take the message, so its heap bytes are freed here.
 */
#include "surface/mailbox.h"

#include "surface/embedded_app.h"

namespace halvane::apprt::surface {
namespace {

halvane::App::MailboxMessage entry_for(SurfaceId surface, const MailboxMessage& message) {
  halvane::App::MailboxMessage entry;
  entry.tag = halvane::App::MailboxMessage::Tag::surface_message;
  entry.surface = surface;
  entry.message = message;
  return entry;
}

}  // namespace

uint32_t Mailbox::push(MailboxMessage message, datastruct::PushTimeout timeout) const {
  const uint32_t length = app_->core().mailbox.push(entry_for(surface_, message), timeout);
  // The queued entry shares the heap pointer, so after a successful push the bytes belong to the
  // consumer and must not be freed here.
  if (length == 0) release(message);
  app_->wakeup();
  return length;
}

uint32_t Mailbox::push_releasing(MailboxMessage message, std::mutex& terminal_mutex) const {
  const auto entry = entry_for(surface_, message);
  uint32_t length = app_->core().mailbox.push(entry, datastruct::PushTimeout::instant());
  if (length == 0) {
    // The main thread must drain before anything fits, and its handlers may
    // need the terminal mutex to do so.
    app_->wakeup();
    terminal_mutex.unlock();
    length = app_->core().mailbox.push(entry, datastruct::PushTimeout::forever());
    // Taken again even if the push failed, since the caller still expects to own the lock.
    terminal_mutex.lock();
    if (length == 0) release(message);
  }
  app_->wakeup();
  return length;
}

uint32_t Mailbox::push_until(MailboxMessage message, const std::atomic<bool>& stop) const {
  const auto entry = entry_for(surface_, message);
  constexpr uint64_t kSliceNs = 20'000'000;
  uint32_t length = 0;
  while (!stop.load()) {
    length = app_->core().mailbox.push(entry, datastruct::PushTimeout::ns(kSliceNs));
    app_->wakeup();
    if (length != 0) return length;
  }
  release(message);
  return 0;
}

}  // namespace halvane::apprt::surface
