/*
 * Feeds hand-made search events to deliver_search_event and inspects both queues, with no search
 * thread, terminal or drawing involved. The fixture owns a real renderer mailbox and an app whose
 * mailbox collects the host's messages. A test delivers events, drains both queues and compares
 * the messages in order. Popped renderer messages still own their heap copies, so each test
 * releases those that carry one.
 */
#include "surface/surface_search_events.h"

#include <gtest/gtest.h>

#include "surface/embedded_app.h"
#include "surface/testing/recording_host.h"

namespace halvane::surface {
namespace {

using Event = terminal::search::Thread::Event;
using terminal::highlight::Flattened;
using Tag = renderer::Message::Tag;

// Everything runs on the test's thread, and deliver uses the default wait of forever. A test must
// therefore queue few enough messages to fit, as nothing drains the mailboxes during a delivery.
class SearchEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app = host.make_app();
    ASSERT_TRUE(app);
    fake = std::make_unique<testing::FakeSurface>(*app, testing::fake_handle(1));
    surface_mailbox = std::make_unique<apprt::surface::Mailbox>(*app, fake->id);
    auto made = renderer::Mailbox::create();
    ASSERT_TRUE(made);
    renderer = std::move(*made);
  }
  // Messages a test left queued still own their matches, so they are released here before the
  // mailbox goes.
  void TearDown() override {
    while (auto m = renderer->pop()) renderer::release(*m);
    fake.reset();
  }

  // Empties the queue and hands the payloads to the caller; destroying the vector does not free
  // them.
  std::vector<renderer::Message> renderer_messages() {
    std::vector<renderer::Message> out;
    while (auto m = renderer->pop()) out.push_back(*m);
    return out;
  }
  std::vector<apprt::surface::MailboxMessage> host_messages() {
    std::vector<apprt::surface::MailboxMessage> out;
    while (auto m = app->core().mailbox.pop()) out.push_back(m->message);
    return out;
  }
  void deliver(const Event& e) { deliver_search_event(e, *renderer, *surface_mailbox); }

  // Members are destroyed in reverse order, so the host outlives the app, and the app outlives the
  // mailbox built on it.
  testing::RecordingHost host;
  std::unique_ptr<apprt::embedded::App> app;
  std::unique_ptr<testing::FakeSurface> fake;
  std::unique_ptr<apprt::surface::Mailbox> surface_mailbox;
  std::unique_ptr<renderer::Mailbox> renderer;
};

// The chunk's null pointer is never followed in these tests. The 7 is its serial, which the copy
// test reads back to show that the chunks were copied along with the columns.
Flattened match(uint16_t top_x, uint16_t bot_x) {
  Flattened f;
  f.chunks.push_back({nullptr, 7, 2, 3});
  f.top_x = top_x;
  f.bot_x = bot_x;
  return f;
}

TEST_F(SearchEventsTest, EndingClearsBothHighlightsAndTellsTheHostNone) {
  deliver(Event::of(Event::Tag::quit));
  auto r = renderer_messages();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].tag, Tag::search_selected_match);
  EXPECT_EQ(r[0].selected_match, nullptr);
  EXPECT_EQ(r[1].tag, Tag::search_viewport_matches);
  ASSERT_NE(r[1].viewport_matches, nullptr);
  EXPECT_TRUE(r[1].viewport_matches->empty());
  renderer::release(r[1]);

  auto h = host_messages();
  ASSERT_EQ(h.size(), 2u);
  ASSERT_TRUE(std::holds_alternative<apprt::surface::SearchTotal>(h[0]));
  EXPECT_FALSE(std::get<apprt::surface::SearchTotal>(h[0]).total);
  ASSERT_TRUE(std::holds_alternative<apprt::surface::SearchSelected>(h[1]));
  EXPECT_FALSE(std::get<apprt::surface::SearchSelected>(h[1]).index);
  // A lower bound, one wakeup for each of the two messages, so that extra wakeups do not fail the
  // test.
  EXPECT_GE(host.wakeups.load(), 2u);
}

TEST_F(SearchEventsTest, SelectedMatchIsCopiedAndLostSelectionSendsNone) {
  const Flattened found = match(4, 9);
  deliver(Event::selected_match(terminal::search::Thread::SelectedMatch{3, &found}));
  auto r = renderer_messages();
  ASSERT_EQ(r.size(), 1u);
  ASSERT_NE(r[0].selected_match, nullptr);
  EXPECT_NE(r[0].selected_match, &found) << "the renderer gets a copy of its own";
  EXPECT_EQ(r[0].selected_match->top_x, 4);
  EXPECT_EQ(r[0].selected_match->bot_x, 9);
  ASSERT_EQ(r[0].selected_match->chunks.size(), 1u);
  EXPECT_EQ(r[0].selected_match->chunks[0].serial, 7u);
  renderer::release(r[0]);
  auto h = host_messages();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(std::get<apprt::surface::SearchSelected>(h[0]).index, 3u);

  // The earlier messages were drained, so the single message expected on each queue below comes
  // from this event.
  deliver(Event::selected_match(std::nullopt));
  r = renderer_messages();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].tag, Tag::search_selected_match);
  EXPECT_EQ(r[0].selected_match, nullptr);
  h = host_messages();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_FALSE(std::get<apprt::surface::SearchSelected>(h[0]).index);
}

TEST_F(SearchEventsTest, TotalsAndViewportMatches) {
  deliver(Event::total_matches(12));
  deliver(Event::of(Event::Tag::complete));
  const std::vector<Flattened> visible = {match(0, 2), match(5, 6)};
  deliver(Event::viewport_matches(visible));
  deliver(Event::viewport_matches({}));

  auto h = host_messages();
  // Four events went in, but the total alone concerns the host: neither completion nor viewport
  // matches add a message.
  ASSERT_EQ(h.size(), 1u) << "completion tells nobody";
  EXPECT_EQ(std::get<apprt::surface::SearchTotal>(h[0]).total, 12u);
  auto r = renderer_messages();
  ASSERT_EQ(r.size(), 2u);
  ASSERT_EQ(r[0].viewport_matches->size(), 2u);
  // The second match, built with columns 5 and 6, is still second, so the copy keeps the order.
  EXPECT_EQ((*r[0].viewport_matches)[1].top_x, 5);
  EXPECT_TRUE(r[1].viewport_matches->empty()) << "an empty list clears the highlights";
  for (auto& m : r) renderer::release(m);
}

}  // namespace
}  // namespace halvane::surface
