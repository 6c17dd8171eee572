/*
 * Stands in for the two ends the application talks to: the host above it and the surfaces it
 * manages. RecordingHost fills a callback table with functions that append to its vectors, and
 * make_app() builds an application on that table, so the host must outlive the application.
 * FakeSurface joins an application on construction and keeps the messages delivered to it until it
 * is destroyed, and a test can make its next call fail through fail_next.
 */
#include "surface/testing/recording_host.h"

#include <gtest/gtest.h>

namespace halvane::testing {
namespace {

// Actions and close requests are recorded through this pointer; a close request's user data is the
// surface's, not the host's. Only one RecordingHost may be in use at a time.
RecordingHost* current = nullptr;

std::string text_or_empty(const char* text) { return text ? text : ""; }

bool on_action(halvane_app_t app, halvane_target target, halvane_action action) {
  // The stored action still holds the caller's raw pointers, so tests should read the copied texts
  // instead.
  RecordedAction recorded{app, target, action, {}, {}};
  switch (action.kind) {
    case HALVANE_ACTION_DESKTOP_NOTIFICATION:
      recorded.text = text_or_empty(action.action.desktop_notification.title);
      recorded.text2 = text_or_empty(action.action.desktop_notification.body);
      break;
    case HALVANE_ACTION_SET_TITLE:
    // Both title actions carry their text in the same set_title member.
    case HALVANE_ACTION_SET_TAB_TITLE:
      recorded.text = text_or_empty(action.action.set_title.title);
      break;
    case HALVANE_ACTION_PWD:
      recorded.text = text_or_empty(action.action.pwd.pwd);
      break;
    case HALVANE_ACTION_START_SEARCH:
      recorded.text = text_or_empty(action.action.start_search.needle);
      break;
    case HALVANE_ACTION_MOUSE_OVER_LINK:
      recorded.text.assign(action.action.mouse_over_link.url, action.action.mouse_over_link.len);
      break;
    case HALVANE_ACTION_KEY_TABLE:
      // The name is read only when a table is activated; for other kinds the text stays empty.
      if (action.action.key_table.kind == HALVANE_KEY_TABLE_ACTIVATE) {
        recorded.text.assign(action.action.key_table.name, action.action.key_table.len);
      }
      break;
    case HALVANE_ACTION_OPEN_URL:
      recorded.text.assign(action.action.open_url.url, action.action.open_url.len);
      break;
    default:
      break;
  }
  current->actions.push_back(recorded);
  return current->answer;
}

void on_close_surface(void* userdata, bool confirm) { current->close_requests.push_back({userdata, confirm}); }

// Counted atomically, so it holds up when called from another thread.
void on_wakeup(void* userdata) { static_cast<RecordingHost*>(userdata)->wakeups.fetch_add(1); }

}  // namespace

RecordingHost::RecordingHost() {
  // The table and this pointer both hold the object's address, so the host must not move while in
  // use.
  current = this;
  callbacks.userdata = this;
  callbacks.wakeup = on_wakeup;
  callbacks.action = on_action;
  callbacks.close_surface = on_close_surface;
}

RecordingHost::~RecordingHost() { current = nullptr; }

std::unique_ptr<apprt::embedded::App> RecordingHost::make_app() { return make_app(config::default_config()); }

std::vector<RecordedAction> RecordingHost::of(uint32_t kind) const {
  std::vector<RecordedAction> out;
  for (const RecordedAction& a : actions) {
    if (a.action.kind == kind) out.push_back(a);
  }
  return out;
}

std::unique_ptr<apprt::embedded::App> RecordingHost::make_app(const config::Config& config) {
  auto app = apprt::embedded::App::create(callbacks, config);
  // The error is read only when creation failed, because the macro evaluates the streamed text
  // only then. The caller gets null in that case.
  EXPECT_TRUE(app) << error_name(app.error());
  return app ? std::move(app.value()) : nullptr;
}

FakeSurface::FakeSurface(apprt::embedded::App& app, halvane_surface_t handle) : app_(&app), handle_(handle) {
  app.core().add_surface(*this);
}

FakeSurface::~FakeSurface() {
  // Leaves first, so the application no longer knows the fake when its messages are released.
  leave();
  for (auto& message : messages) apprt::surface::release(message);
}

void FakeSurface::leave() {
  // Makes a second call harmless: the destructor calls this again after an explicit leave(), and
  // destroy() has already cleared app_.
  if (!app_) return;
  app_->core().delete_surface(*app_, id);
  app_ = nullptr;
}

Status FakeSurface::handle_message(apprt::surface::MailboxMessage& message) {
  if (!fail_next.ok()) {
    // A failure is used up by one call. The message is released here because it never reaches the
    // vector the destructor cleans up.
    Status failure = fail_next;
    fail_next = {};
    apprt::surface::release(message);
    return failure;
  }
  // Kept with its owned bytes until the fake goes.
  messages.push_back(message);
  return {};
}

Result<bool> FakeSurface::perform_binding_action(const config::Action& action) {
  // Recorded before the failure check, so a call that is made to fail still shows up.
  binding_actions.push_back(action.tag);
  if (!fail_next.ok()) {
    Status failure = fail_next;
    fail_next = {};
    return failure.error();
  }
  return true;
}

}  // namespace halvane::testing
