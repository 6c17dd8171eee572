/*
 * Feeds single messages to a MessageHandler and compares the actions that the recording host
 * receives. Time is a plain number owned by the fixture: the helper at() sets it in milliseconds,
 * clears the recorded actions, handles one message and returns what that message caused. State in
 * the handler and the application core lasts through a test, so the order and the times of the
 * calls within one test matter.
 */
#include "surface/message_handler.h"

#include <gtest/gtest.h>

#include "surface/embedded_app.h"
#include "surface/testing/recording_host.h"

namespace halvane::apprt::surface {
namespace {

using testing::FakeSurface;
using testing::RecordingHost;

constexpr uint64_t kMs = 1'000'000;

struct HandlerFixture : ::testing::Test {
  void SetUp() override {
    app = host.make_app();
    ASSERT_TRUE(app);
    surface.emplace(*app, testing::fake_handle(4));
    // Drops whatever was recorded while the application and the surface were set up.
    host.actions.clear();
  }
  // The surface was built on the application, so it is destroyed while the application still
  // exists.
  void TearDown() override { surface.reset(); }

  // Handles one message at the given time (ms) and returns what the host got.
  std::vector<testing::RecordedAction> at(uint64_t ms, MailboxMessage message) {
    // The message is a copy because handle may release it. Clearing the list first means the
    // result holds this message's actions alone.
    now = ms * kMs;
    host.actions.clear();
    EXPECT_TRUE(handler.handle(*app, *surface, settings, message));
    return host.actions;
  }

  RecordingHost host;
  std::unique_ptr<embedded::App> app;
  std::optional<FakeSurface> surface;
  uint64_t now = 0;
  // The lambda reads the fixture's time at each call, so changing now moves the handler's clock.
  MessageHandler handler{[this] { return now; }};
  MessageSettings settings;
};

TEST_F(HandlerFixture, EachKindBecomesItsHostAction) {
  struct Case {
    const char* name;
    MailboxMessage message;
    uint32_t kind;
  };
  const Case cases[] = {
      {"set_title", set_title("make"), HALVANE_ACTION_SET_TITLE},
      {"set_mouse_shape", SetMouseShape{8}, HALVANE_ACTION_MOUSE_SHAPE},
      {"renderer_health", RendererHealth{1}, HALVANE_ACTION_RENDERER_HEALTH},
      {"reserved_10", Reserved10{}, HALVANE_ACTION_RESERVED_21},
      {"progress_report", ProgressReport{1, 42}, HALVANE_ACTION_PROGRESS_REPORT},
      {"scrollbar_update", ScrollbarUpdate{100, 76, 24}, HALVANE_ACTION_SCROLLBAR_UPDATE},
      {"search_total", SearchTotal{std::nullopt}, HALVANE_ACTION_SEARCH_TOTAL},
      {"search_selected", SearchSelected{3}, HALVANE_ACTION_SEARCH_SELECTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = at(0, c.message);
    // A fatal check, because the next lines read the first element.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].action.kind, c.kind);
    EXPECT_EQ(got[0].target.kind, HALVANE_TARGET_SURFACE);
    EXPECT_EQ(got[0].target.surface, surface->handle());
  }
  // Set by the first case of the loop; none of the later cases is a title.
  EXPECT_EQ(surface->title, "make");
  EXPECT_EQ(at(0, SetMouseShape{8})[0].action.action.mouse_shape.shape, 8u);
  EXPECT_EQ(at(0, RendererHealth{1})[0].action.action.renderer_health.health, 1u);
  // Progress above 100 is capped, so 142 arrives as 100.
  EXPECT_EQ(at(0, ProgressReport{1, 142})[0].action.action.progress_report.progress, 100);
  // A missing total reaches the host as -1.
  EXPECT_EQ(at(0, SearchTotal{std::nullopt})[0].action.action.search_total.total, -1);
}

TEST_F(HandlerFixture, AConfiguredTitleIgnoresProgramTitles) {
  settings.title_fixed = true;
  EXPECT_TRUE(at(0, set_title("from program")).empty());
  // The title stays unset on the surface as well, not just unreported to the host.
  EXPECT_EQ(surface->title, std::nullopt);
}

TEST_F(HandlerFixture, TheWorkingDirectoryReachesTheHostAsText) {
  // 411 bytes do not fit the 255 inline ones, so this path takes the heap form.
  const std::string long_path = "/home/user/" + std::string(400, 'd');
  PwdChange heap;
  heap.path = Bytes::init({reinterpret_cast<const uint8_t*>(long_path.data()), long_path.size()}).value();
  // Copying the message copies the pointer and not the bytes, so the original must not be released
  // again here.
  auto got = at(0, heap);  // its heap bytes are freed by the handler
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, long_path);
  // An empty path is still passed on, as empty text, so the host learns that the directory is no
  // longer known.
  EXPECT_EQ(at(0, PwdChange{})[0].text, "");
}

TEST_F(HandlerFixture, BellsAreThrottledToOnePerHundredMilliseconds) {
  EXPECT_EQ(at(0, RingBell{}).size(), 1u);
  // The dropped bell at 50 ms leaves the reference at 0, so 100 ms rings. That moves the
  // reference, and 199 ms is 99 ms later and one too early.
  EXPECT_EQ(at(50, RingBell{}).size(), 0u);
  EXPECT_EQ(at(100, RingBell{}).size(), 1u);
  EXPECT_EQ(at(199, RingBell{}).size(), 0u);
}

TEST_F(HandlerFixture, NotificationsAreRateLimitedAndRepeatsSuppressed) {
  auto a = desktop_notification("A", "body");
  auto b = desktop_notification("B", "body");
  auto first = at(1000, a);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].text, "A");
  EXPECT_EQ(first[0].text2, "body");
  // Not recorded, which is why B can still be shown at 2500: the last notification on record is A.
  EXPECT_TRUE(at(1500, b).empty());     // within a second
  EXPECT_EQ(at(2500, b).size(), 1u);    // a second and a half after A
  EXPECT_TRUE(at(4000, b).empty());     // identical within five seconds
  // The dropped repeat at 4000 did not restart the wait, so the distance counts from 2500 and is
  // exactly 5000 ms.
  EXPECT_EQ(at(7500, b).size(), 1u);    // five seconds after the last shown
  // Only the latest text is remembered. A was shown before, but B was the last one, so just the
  // one-second limit applies, and 1100 ms have passed.
  EXPECT_EQ(at(8600, a).size(), 1u);    // different, past the second
  settings.desktop_notifications = false;
  // Both time limits are long over by now, so only the setting can hold this one back.
  EXPECT_TRUE(at(20000, b).empty());
}

TEST_F(HandlerFixture, NotificationStateIsSharedByTheApplicationsSurfaces) {
  FakeSurface other(*app, testing::fake_handle(5));
  // This handler has its own bell and command state and shares only the clock and the application
  // with the first.
  MessageHandler other_handler([this] { return now; });
  EXPECT_EQ(at(1000, desktop_notification("A", "x")).size(), 1u);
  now = 1200 * kMs;
  host.actions.clear();
  auto b = desktop_notification("B", "y");
  MailboxMessage message = b;
  // Counted as handled although B comes 200 ms after A and nothing reaches the host.
  EXPECT_TRUE(other_handler.handle(*app, other, settings, message));
  EXPECT_TRUE(host.actions.empty());
}

TEST_F(HandlerFixture, CommandsAreTimedFromTheirLastStart) {
  EXPECT_TRUE(at(0, CommandFinished{0}).empty());  // no start
  EXPECT_TRUE(at(10, CommandStarted{}).empty());
  EXPECT_TRUE(at(20, CommandStarted{}).empty());
  auto done = at(70, CommandFinished{std::nullopt});
  ASSERT_EQ(done.size(), 1u);
  // Measured from the second start: 70 - 20 is 50 ms, where the first start would give 60.
  EXPECT_EQ(done[0].action.action.command_finished.duration, 50 * kMs);
  // An unknown exit code is passed on as -1.
  EXPECT_EQ(done[0].action.action.command_finished.exit_code, -1);
  EXPECT_TRUE(at(80, CommandFinished{1}).empty());  // the start was used up
}

TEST_F(HandlerFixture, OnlyTrackedColoursReachTheHost) {
  using T = ColorChange::Target;
  // Returns nothing when the host got no action, which sets an untracked colour apart from a
  // negative kind.
  auto kind_of = [&](ColorChange change) -> std::optional<int32_t> {
    auto got = at(0, change);
    if (got.empty()) return std::nullopt;
    return got[0].action.action.color_change.kind;
  };
  // 255 is the highest palette index and must come through as a positive number.
  EXPECT_EQ(kind_of({1, 2, 3, T::palette, 255}), 255);
  EXPECT_EQ(kind_of({1, 2, 3, T::dynamic, 10}), -1);
  EXPECT_EQ(kind_of({1, 2, 3, T::dynamic, 11}), -2);
  EXPECT_EQ(kind_of({1, 2, 3, T::dynamic, 12}), -3);
  // One past the tracked range of 10 to 12, so it is handled but causes no action.
  EXPECT_EQ(kind_of({1, 2, 3, T::dynamic, 13}), std::nullopt);
  EXPECT_EQ(kind_of({1, 2, 3, T::special, 0}), std::nullopt);
  auto got = at(0, ColorChange{7, 8, 9, T::palette, 4});
  EXPECT_EQ(got[0].action.action.color_change.r, 7);
  EXPECT_EQ(got[0].action.action.color_change.b, 9);
}

TEST_F(HandlerFixture, KindsThatNeedTheSurfaceAreLeftToIt) {
  // These eight and the fourteen kinds that handle accepts make up the 22 alternatives of the
  // message.
  const MailboxMessage left[] = {ReportTitle{}, ClipboardRead{}, ClipboardWrite{}, ApplyConfig{},
                                 Close{},       ChildExited{},   PasswordInput{},  SelectionScrollTick{}};
  // Copied from the array because handle takes a reference it may change.
  for (MailboxMessage message : left) {
    SCOPED_TRACE(static_cast<int>(kind(message)));
    EXPECT_FALSE(handler.handle(*app, *surface, settings, message));
  }
  EXPECT_TRUE(host.actions.empty());
}

}  // namespace
}  // namespace halvane::apprt::surface
