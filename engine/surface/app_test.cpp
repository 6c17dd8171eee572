/*
 * Drives the application core on one thread with a recording host and fake surfaces, without a
 * window or a terminal. Tests queue messages through a surface's Mailbox or directly in the core's
 * own, and nothing is delivered until tick() drains that one shared queue. What comes out is read
 * back from host.actions or from the lists and counters of the fake surfaces. Other tests call the
 * core's action and deletion methods directly, and the last two need no host at all.
 */
#include "surface/app.h"

#include <gtest/gtest.h>

#include <optional>

#include "surface/action.h"
#include "surface/mailbox.h"
#include "surface/testing/recording_host.h"

namespace halvane {
namespace {

using apprt::surface::Mailbox;
using testing::FakeSurface;
using testing::RecordingHost;
using Tag = App::MailboxMessage::Tag;

// The path is held in allocated bytes that the message owns, so whoever takes it off the queue, or
// drops it, has to release them. The check is EXPECT rather than ASSERT because a fatal assertion
// cannot be used in a function that returns a value.
apprt::surface::PwdChange heap_pwd(std::string_view path) {
  apprt::surface::PwdChange message;
  auto bytes = apprt::surface::Bytes::init({reinterpret_cast<const uint8_t*>(path.data()), path.size()});
  EXPECT_TRUE(bytes);
  message.path = bytes.value();
  return message;
}

// Queues an application message without going through a surface's Mailbox. A push result of 0
// means nothing was queued. The ASSERT leaves only this helper, so the calling test carries on
// with its own checks after a failure.
void post(App& app, Tag tag, SurfaceId surface = 0) {
  App::MailboxMessage entry;
  entry.tag = tag;
  entry.surface = surface;
  ASSERT_NE(app.mailbox.push(entry, datastruct::PushTimeout::instant()), 0u);
}

struct AppFixture : ::testing::Test {
  void SetUp() override {
    app = host.make_app();
    ASSERT_TRUE(app);
  }
  App& core() { return app->core(); }
  // Reduces the recorded actions to their kinds, so one comparison checks number and order
  // together.
  std::vector<uint32_t> kinds() const {
    std::vector<uint32_t> out;
    for (const auto& a : host.actions) out.push_back(a.action.kind);
    return out;
  }

  // Must stay declared before the application: members are destroyed in reverse order, so the host
  // is still there while the application is torn down.
  RecordingHost host;
  std::unique_ptr<apprt::embedded::App> app;
};

// The tick on an empty queue shows that starting up by itself asks nothing of the host.
TEST_F(AppFixture, StartsAsTheEmbedderExpects) {
  EXPECT_TRUE(core().focused);
  EXPECT_TRUE(core().first_surface_pending);
  EXPECT_EQ(core().surface_count(), 0u);
  EXPECT_FALSE(core().last_notification.valid);
  EXPECT_EQ(core().conditional_state.os, config::ConditionalState::Os::linux_);
  core().tick(*app);
  EXPECT_TRUE(host.actions.empty());
}

TEST_F(AppFixture, MessagesReachTheirSurfaceInOrder) {
  FakeSurface a(*app, testing::fake_handle(1)), b(*app, testing::fake_handle(2));
  // Both mailboxes feed the same queue and differ only in the id they stamp on a message. That is
  // why the pushes below return the growing lengths 1, 2 and 3 rather than counting separately for
  // each surface.
  Mailbox to_a(*app, a.id), to_b(*app, b.id);
  EXPECT_EQ(to_a.push(apprt::surface::RingBell{}, datastruct::PushTimeout::instant()), 1u);
  EXPECT_EQ(to_b.push(heap_pwd(std::string(400, 'p')), datastruct::PushTimeout::instant()), 2u);
  EXPECT_EQ(to_a.push(apprt::surface::set_title("one"), datastruct::PushTimeout::forever()), 3u);
  // One wakeup for each push: the host is expected to tick in answer, and no tick has run yet.
  EXPECT_EQ(host.wakeups.load(), 3u);
  core().tick(*app);
  // Surface a gets its bell and then its title, in the order they were pushed, although b's
  // message stood between them in the queue.
  ASSERT_EQ(a.messages.size(), 2u);
  EXPECT_EQ(apprt::surface::kind(a.messages[0]), 15);
  EXPECT_STREQ(std::get<apprt::surface::SetTitle>(a.messages[1]).title, "one");
  ASSERT_EQ(b.messages.size(), 1u);
  EXPECT_EQ(std::get<apprt::surface::PwdChange>(b.messages[0]).path.slice().size(), 400u);
  EXPECT_EQ(core().mailbox.size(), 0u);
}

TEST_F(AppFixture, AMessageForAFreedSurfaceIsDroppedEvenWhenAnotherTakesItsPlace) {
  std::optional<FakeSurface> surface;
  surface.emplace(*app, testing::fake_handle(1));
  const SurfaceId old_id = surface->id;
  // The mailbox keeps the old id, so both messages pushed through it stay addressed to the surface
  // that is about to go.
  Mailbox mailbox(*app, old_id);
  // A heap payload: dropping it must still free it (the leak checker watches).
  mailbox.push(heap_pwd(std::string(300, 'x')), datastruct::PushTimeout::instant());
  mailbox.push(apprt::surface::RingBell{}, datastruct::PushTimeout::instant());

  // Resetting and filling the same optional reuses its storage, which is what puts the second
  // surface at the first one's address. Matching by address would deliver the old messages to it.
  surface.reset();
  // A new surface at the very same address gets a new id.
  surface.emplace(*app, testing::fake_handle(1));
  EXPECT_NE(surface->id, old_id);

  // Discards what was recorded while the surfaces came and went, so the check after the tick sees
  // just the effect of the stale messages.
  host.actions.clear();
  core().tick(*app);
  EXPECT_TRUE(surface->messages.empty());
  EXPECT_TRUE(host.actions.empty());
  EXPECT_EQ(core().mailbox.size(), 0u);
}

// A quit ends the tick that handles it. The bell queued behind it is neither lost nor delivered
// early: it waits for the second tick.
TEST_F(AppFixture, QuitLeavesLaterMessagesForTheNextTick) {
  FakeSurface surface(*app, testing::fake_handle(1));
  post(core(), Tag::quit);
  Mailbox(*app, surface.id).push(apprt::surface::RingBell{}, datastruct::PushTimeout::instant());
  core().tick(*app);
  EXPECT_EQ(kinds(), std::vector<uint32_t>{HALVANE_ACTION_QUIT});
  EXPECT_EQ(host.actions[0].target.kind, HALVANE_TARGET_APP);
  EXPECT_TRUE(surface.messages.empty());
  core().tick(*app);
  EXPECT_EQ(surface.messages.size(), 1u);
}

// The failing message has already left the queue, so it is not tried again: of two messages one
// remains after the first tick, and the second tick delivers the bell.
TEST_F(AppFixture, AFailingMessageStopsTheTickUntilTheNext) {
  FakeSurface surface(*app, testing::fake_handle(1));
  Mailbox mailbox(*app, surface.id);
  mailbox.push(apprt::surface::CommandStarted{}, datastruct::PushTimeout::instant());
  mailbox.push(apprt::surface::RingBell{}, datastruct::PushTimeout::instant());
  surface.fail_next = Error::OutOfMemory;
  core().tick(*app);
  EXPECT_TRUE(surface.messages.empty());
  EXPECT_EQ(core().mailbox.size(), 1u);
  core().tick(*app);
  ASSERT_EQ(surface.messages.size(), 1u);
  EXPECT_EQ(apprt::surface::kind(surface.messages[0]), 15);
}

TEST_F(AppFixture, ApplicationMessagesBecomeHostActions) {
  FakeSurface surface(*app, testing::fake_handle(3));
  post(core(), Tag::open_config);
  post(core(), Tag::new_window, surface.id);
  post(core(), Tag::new_window, 0);
  post(core(), Tag::redraw_surface, surface.id);
  // One surface exists, so its id plus 100 belongs to none, and the message is dropped without an
  // action.
  post(core(), Tag::redraw_surface, surface.id + 100);  // not alive: nothing
  post(core(), Tag::close, surface.id);
  post(core(), Tag::close, surface.id + 100);
  core().tick(*app);
  // Seven messages give four actions. The two for a surface that is not alive vanish, and the
  // close for the living one calls its close() instead of going to the host. A new window names
  // its surface as target when it has one and the application when the id is 0.
  ASSERT_EQ(kinds(), (std::vector<uint32_t>{HALVANE_ACTION_OPEN_CONFIG, HALVANE_ACTION_NEW_WINDOW,
                                            HALVANE_ACTION_NEW_WINDOW, HALVANE_ACTION_RENDER}));
  EXPECT_EQ(host.actions[0].target.kind, HALVANE_TARGET_APP);
  EXPECT_EQ(host.actions[1].target.kind, HALVANE_TARGET_SURFACE);
  EXPECT_EQ(host.actions[1].target.surface, surface.handle());
  EXPECT_EQ(host.actions[2].target.kind, HALVANE_TARGET_APP);
  EXPECT_EQ(host.actions[3].target.surface, surface.handle());
  EXPECT_EQ(surface.closed, 1);
}

TEST_F(AppFixture, DeletingTheLastSurfaceTellsTheHostNoneIsPresent) {
  FakeSurface a(*app, testing::fake_handle(1)), b(*app, testing::fake_handle(2));
  core().set_focused_surface(b.id);
  b.leave();
  // Focus falls back to 0 when the focused surface leaves; it is not passed on to the one that
  // remains.
  EXPECT_EQ(core().focused_surface(), 0u);
  EXPECT_TRUE(host.actions.empty());
  EXPECT_EQ(core().find_surface(a.id), &a);
  a.leave();
  ASSERT_EQ(kinds(), std::vector<uint32_t>{HALVANE_ACTION_SURFACES_PRESENT});
  EXPECT_EQ(host.actions[0].action.action.surfaces_present.present, 0u);
  EXPECT_EQ(host.actions[0].target.kind, HALVANE_TARGET_APP);
  // An unknown surface when the list is already empty asks again.
  core().delete_surface(*app, 999);
  // The host is told whenever the list is empty after a deletion, whether or not the id was found,
  // so the count goes from 1 to 2.
  EXPECT_EQ(host.actions.size(), 2u);
}

TEST_F(AppFixture, ApplicationScopedActionsGoToTheHost) {
  struct Case {
    AppScopedAction action;
    // No value means the action is accepted without anything being sent to the host.
    std::optional<uint32_t> kind;
  };
  const Case cases[] = {
      {AppScopedAction::ignore, std::nullopt},
      {AppScopedAction::unbind, std::nullopt},
      {AppScopedAction::new_window, HALVANE_ACTION_NEW_WINDOW},
      {AppScopedAction::show_gtk_inspector, HALVANE_ACTION_SHOW_GTK_INSPECTOR},
      {AppScopedAction::open_config, HALVANE_ACTION_OPEN_CONFIG},
      {AppScopedAction::reload_config, HALVANE_ACTION_RELOAD_CONFIG},
      {AppScopedAction::close_all_windows, HALVANE_ACTION_CLOSE_ALL_WINDOWS},
      {AppScopedAction::toggle_quick_terminal, HALVANE_ACTION_TOGGLE_QUICK_TERMINAL},
      {AppScopedAction::toggle_visibility, HALVANE_ACTION_TOGGLE_VISIBILITY},
      {AppScopedAction::check_for_updates, HALVANE_ACTION_CHECK_FOR_UPDATES},
      {AppScopedAction::undo, HALVANE_ACTION_UNDO},
      {AppScopedAction::redo, HALVANE_ACTION_REDO},
      {AppScopedAction::quit, HALVANE_ACTION_QUIT},
  };
  for (const Case& c : cases) {
    // Names the failing case, since all of them share the same assertions.
    SCOPED_TRACE(static_cast<int>(c.action));
    host.actions.clear();
    core().perform_action(*app, c.action);
    if (!c.kind) {
      EXPECT_TRUE(host.actions.empty());
      continue;
    }
    ASSERT_EQ(host.actions.size(), 1u);
    EXPECT_EQ(host.actions[0].action.kind, *c.kind);
    EXPECT_EQ(host.actions[0].target.kind, HALVANE_TARGET_APP);
    // The whole 24-byte payload has to be zero, not just the field an action uses. For
    // reload_config, zero is the value that asks for a hard reload.
    const uint8_t zero[24] = {};
    EXPECT_EQ(std::memcmp(host.actions[0].action.action.bytes, zero, 24), 0) << "reload_config is hard";
  }
}

// The clear fails on a but still reaches b, and the copy after it still reaches both. Quit belongs
// to the application, so it goes to the host once and shows up in neither surface's list.
TEST_F(AppFixture, ChainedActionsReachEverySurfaceDespiteAFailure) {
  FakeSurface a(*app, testing::fake_handle(1)), b(*app, testing::fake_handle(2));
  a.fail_next = Error::Unexpected;
  config::Action clear, quit, copy;
  clear.tag = config::ActionTag::clear_screen;
  quit.tag = config::ActionTag::quit;
  copy.tag = config::ActionTag::copy_to_clipboard;
  const config::Action actions[] = {clear, quit, copy};
  core().perform_all_chained_action(*app, actions);
  using T = config::ActionTag;
  EXPECT_EQ(a.binding_actions, (std::vector<T>{T::clear_screen, T::copy_to_clipboard}));
  EXPECT_EQ(b.binding_actions, (std::vector<T>{T::clear_screen, T::copy_to_clipboard}));
  EXPECT_EQ(kinds(), std::vector<uint32_t>{HALVANE_ACTION_QUIT});
}

TEST_F(AppFixture, DestroyingTheApplicationReleasesItsSurfacesAndQueuedMessages) {
  FakeSurface surface(*app, testing::fake_handle(1));
  Mailbox(*app, surface.id).push(heap_pwd(std::string(500, 'z')), datastruct::PushTimeout::instant());
  // Destroys the application with a surface still registered and a message still queued. The
  // surface must be told exactly once, and the 500 queued bytes must be released without a tick.
  app.reset();
  EXPECT_EQ(surface.destroyed, 1);
}

// The grids surfaces draw with come from the application's set: its drawn
// glyphs (cursors, decorations, box drawing) must have ink.
TEST(AppFontGrids, DrawTheSpritesInCode) {
  App app;
  app.font_grid_set.discover = false;
  // Takes a reference to the grid, which the deref with the same key at the end gives back.
  auto ref = app.font_grid_set.ref(config::default_config(), font::FaceSize{13, 96, 96});
  ASSERT_TRUE(ref.ok());
  font::SharedGrid& grid = *ref->grid;
  font::Glyph::RenderOptions options;
  options.grid_metrics = grid.metrics;
  options.cell_width = 1;
  // The first three values lie above 0x10FFFF, the end of Unicode, so they cannot clash with a
  // character in any text. 0x2500 and 0x2588 are ordinary characters, a box drawing line and the
  // full block, that must be drawn in code as well.
  for (uint32_t cp : {0x200007u, 0x200000u, 0x200005u, 0x2500u, 0x2588u}) {
    auto index = grid.get_index(cp, font::FaceStyle::regular, std::nullopt);
    // A lookup can succeed and still find no glyph, so both the result and the value in it are
    // checked before use.
    ASSERT_TRUE(index.ok() && index.value());
    EXPECT_EQ(*index.value(), font::Collection::Index::sprite()) << std::hex << cp;
    auto render = grid.render_glyph(font::Collection::Index::sprite(), cp, options);
    ASSERT_TRUE(render.ok()) << std::hex << cp;
    EXPECT_GT(render->glyph.width, 0u) << std::hex << cp;
    EXPECT_GT(render->glyph.height, 0u) << std::hex << cp;
  }
  app.font_grid_set.deref(ref->key);
}

// Actions that need a particular surface, such as opening a tab or closing a surface, give no
// value here and are left to the surfaces.
TEST(AppScoped, OnlyApplicationActionsAreScoped) {
  EXPECT_EQ(app_scoped(config::ActionTag::quit), AppScopedAction::quit);
  EXPECT_EQ(app_scoped(config::ActionTag::reload_config), AppScopedAction::reload_config);
  EXPECT_EQ(app_scoped(config::ActionTag::new_tab), std::nullopt);
  EXPECT_EQ(app_scoped(config::ActionTag::close_surface), std::nullopt);
}

}  // namespace
}  // namespace halvane
