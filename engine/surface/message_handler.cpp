/*
 * Turns surface messages into host actions on the main thread. handle looks for the kind held by
 * the message and passes the matching action to rt.perform_action, while bells, command timing and
 * notifications first go through a check against the clock. The times of the last bell and the
 * last command start belong to each handler; the record of the last notification lives in the
 * application core. All times come from the clock given to the constructor, so differences are
 * meaningful only within that clock.
 */
#include "surface/message_handler.h"

#include <time.h>

#include <cstring>
#include <string>

#include "platform/log.h"
#include "surface/action.h"
#include "surface/embedded_app.h"
#include "terminal/wyhash.h"

namespace halvane::apprt::surface {
namespace {

constexpr uint64_t kBellIntervalNs = 100'000'000;
constexpr uint64_t kNotificationIntervalNs = 1'000'000'000;
// One nanosecond short of five seconds and compared with <=, so a repeat exactly five seconds
// later is shown again.
constexpr uint64_t kIdenticalNotificationNs = 4'999'999'999;

// The host's colour kind: a palette index, or -1/-2/-3 for the foreground,
// background and cursor; nothing for the colours the host does not track.
std::optional<int32_t> color_kind(const ColorChange& change) {
  switch (change.target) {
    case ColorChange::Target::palette:
      // Palette indexes are 0 to 255 and so never collide with the negative kinds.
      return change.value;
    case ColorChange::Target::dynamic:
      // 10, 11 and 12 become -1, -2 and -3.
      if (change.value >= 10 && change.value <= 12) return -(change.value - 9);
      return std::nullopt;
    case ColorChange::Target::special:
      return std::nullopt;
  }
  // Reached only if the target holds a value outside the enumeration.
  return std::nullopt;
}

}  // namespace

uint64_t monotonic_ns() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000 + static_cast<uint64_t>(now.tv_nsec);
}

// A message that a setting or a limit suppresses still counts as handled and returns true, so the
// caller does not try it again.
bool MessageHandler::handle(embedded::App& rt, AppSurface& surface, const MessageSettings& settings,
                            MailboxMessage& message) {
  if (auto* m = std::get_if<SetTitle>(&message)) {
    // A configured title wins over what programs set.
    if (!settings.title_fixed) rt.perform_action(&surface, action::set_title(m->title));
  } else if (auto* m = std::get_if<SetMouseShape>(&message)) {
    rt.perform_action(&surface, action::mouse_shape(m->shape));
  } else if (auto* m = std::get_if<DesktopNotification>(&message)) {
    notify(rt, surface, settings, *m);
  } else if (auto* m = std::get_if<RendererHealth>(&message)) {
    log::warn("surface", "renderer health status change status=%s", m->status == 0 ? "healthy" : "unhealthy");
    rt.perform_action(&surface,
                      action::renderer_health(m->status == 0 ? HALVANE_RENDERER_HEALTHY : HALVANE_RENDERER_UNHEALTHY));
  } else if (std::holds_alternative<Reserved10>(message)) {
    rt.perform_action(&surface, action::make(HALVANE_ACTION_RESERVED_21));
  } else if (auto* m = std::get_if<ColorChange>(&message)) {
    if (auto kind = color_kind(*m)) rt.perform_action(&surface, action::color_change(*kind, m->r, m->g, m->b));
  } else if (auto* m = std::get_if<PwdChange>(&message)) {
    auto bytes = m->path.slice();
    // The payload has a length but no terminator, so it is copied into a string before the host
    // gets a C string.
    const std::string path(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    rt.perform_action(&surface, action::pwd(path.c_str()));
    // Of the kinds handled here only this one can own heap bytes. A ClipboardWrite falls through
    // to the final branch and keeps its data for the caller.
    release(message);
  } else if (std::holds_alternative<RingBell>(message)) {
    const uint64_t now = clock_();
    // A dropped bell does not move the stored time, so a steady stream still rings: with bells at
    // 0, 50 and 100 ms, the first and the last are heard.
    if (last_bell_ns_ && now - *last_bell_ns_ < kBellIntervalNs) return true;
    last_bell_ns_ = now;
    rt.perform_action(&surface, action::make(HALVANE_ACTION_RING_BELL));
  } else if (auto* m = std::get_if<ProgressReport>(&message)) {
    rt.perform_action(&surface,
                      action::progress_report(static_cast<halvane_action_progress_state_e>(m->state), m->progress));
  } else if (std::holds_alternative<CommandStarted>(message)) {
    // Overwrites an earlier start that never finished, so the duration counts from the latest one.
    command_started_ns_ = clock_();
  } else if (auto* m = std::get_if<CommandFinished>(&message)) {
    if (!command_started_ns_) return true;
    const uint64_t duration = clock_() - *command_started_ns_;
    // Used up here, so a second finish without a new start reports nothing instead of a time that
    // is too long.
    command_started_ns_.reset();
    rt.perform_action(&surface, action::command_finished(m->exit_code, duration));
  } else if (auto* m = std::get_if<ScrollbarUpdate>(&message)) {
    rt.perform_action(&surface, action::scrollbar_update(m->total, m->offset, m->length));
  } else if (auto* m = std::get_if<SearchTotal>(&message)) {
    rt.perform_action(&surface, action::search_total(m->total));
  } else if (auto* m = std::get_if<SearchSelected>(&message)) {
    rt.perform_action(&surface, action::search_selected(m->index));
  } else {
    return false;
  }
  return true;
}

// The checks run in order: the setting, then the one-second limit for any text, then the longer
// limit for the same text. Only a notification that passes all of them is recorded and shown.
void MessageHandler::notify(embedded::App& rt, AppSurface& surface, const MessageSettings& settings,
                            const DesktopNotification& message) {
  if (!settings.desktop_notifications) {
    log::info("surface",
              "application attempted to display a desktop notification, but 'desktop-notifications' is disabled");
    return;
  }
  // The fields are NUL-terminated by construction; strnlen guards a sender
  // that filled them whole.
  const size_t title_len = strnlen(message.title, sizeof(message.title));
  const size_t body_len = strnlen(message.body, sizeof(message.body));

  // Shared by every surface of the application.
  auto& last = rt.core().last_notification;
  const uint64_t now = clock_();
  // Joins the stored seconds and nanoseconds into one number that can be compared with the clock.
  const uint64_t last_ns = static_cast<uint64_t>(last.seconds) * 1'000'000'000 + static_cast<uint64_t>(last.nanoseconds);
  // Before the first notification the record is not valid, so no limit applies to it.
  if (last.valid && now - last_ns < kNotificationIntervalNs) {
    log::warn("surface", "rate limiting desktop notifications");
    return;
  }
  // Large enough for both fields at full length, since strnlen never returns more than the size of
  // a field.
  char joined[sizeof(message.title) + sizeof(message.body)];
  std::memcpy(joined, message.title, title_len);
  std::memcpy(joined + title_len, message.body, body_len);
  const uint64_t hash = terminal::wyhash(0, joined, title_len + body_len);
  if (last.valid && last.hash == hash && now - last_ns <= kIdenticalNotificationNs) {
    log::warn("surface", "suppressing identical desktop notification");
    return;
  }
  // Written only for a notification that goes out. Dropped ones do not extend the wait, and a
  // program that keeps repeating itself gets through again once the time is over.
  last.seconds = static_cast<int64_t>(now / 1'000'000'000);
  last.nanoseconds = static_cast<int64_t>(now % 1'000'000'000);
  last.valid = true;
  last.hash = hash;

  // The copies add a terminator even where a sender filled a field to its last byte.
  const std::string title(message.title, title_len), body(message.body, body_len);
  rt.perform_action(&surface, action::desktop_notification(title.c_str(), body.c_str()));
}

}  // namespace halvane::apprt::surface
