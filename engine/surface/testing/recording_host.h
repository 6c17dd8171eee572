// A host that records what the engine asks of it, and a surface stand-in that
// records the messages the application delivers to it.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "surface/app_surface.h"
#include "surface/embedded_app.h"

namespace halvane::testing {

struct RecordedAction {
  halvane_app_t app = nullptr;
  halvane_target target{};
  halvane_action action{};
  // Texts behind the payload's pointers, copied during the call.
  std::string text;
  std::string text2;
};

class RecordingHost {
 public:
  RecordingHost();
  ~RecordingHost();

  halvane_host_callbacks callbacks{};
  std::vector<RecordedAction> actions;
  std::atomic<uint64_t> wakeups{0};
  bool answer = false;  // what the action callback returns

  // An application built on these callbacks and the default configuration.
  std::unique_ptr<apprt::embedded::App> make_app();
  std::unique_ptr<apprt::embedded::App> make_app(const config::Config& config);

  // close_surface calls: the surface's user data and the confirmation flag.
  struct CloseRequest {
    void* userdata = nullptr;
    bool confirm = false;
  };
  std::vector<CloseRequest> close_requests;

  // The recorded actions of one kind.
  std::vector<RecordedAction> of(uint32_t kind) const;
};

class FakeSurface : public AppSurface {
 public:
  // Registers itself with the application, as a surface does when created.
  FakeSurface(apprt::embedded::App& app, halvane_surface_t handle);
  ~FakeSurface() override;

  // Leaves the application, as a surface does when freed.
  void leave();

  halvane_surface_t handle() override { return handle_; }
  Status handle_message(apprt::surface::MailboxMessage& message) override;
  void close() override { closed += 1; }
  Result<bool> perform_binding_action(const config::Action& action) override;
  void destroy() override {
    destroyed += 1;
    app_ = nullptr;
  }

  std::vector<apprt::surface::MailboxMessage> messages;
  std::vector<config::ActionTag> binding_actions;
  Status fail_next = {};
  int closed = 0;
  int destroyed = 0;

 private:
  apprt::embedded::App* app_;
  halvane_surface_t handle_;
};

// A distinct fake surface handle.
inline halvane_surface_t fake_handle(uintptr_t n) { return reinterpret_cast<halvane_surface_t>(0x1000 + n * 16); }

}  // namespace halvane::testing
