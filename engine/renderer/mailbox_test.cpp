#include "renderer/mailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "termio/testing/pty_session.h"

namespace halvane::renderer {
namespace {

using termio::testing::wait_until;
using Tag = Message::Tag;

std::unique_ptr<Mailbox> make_mailbox() {
  auto m = Mailbox::create();
  EXPECT_TRUE(m);
  return std::move(*m);
}

void fill(Mailbox& mailbox) {
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(mailbox.send(Message::make(Tag::focus, true)));
  ASSERT_EQ(mailbox.size(), 64u);
}

TEST(RendererMailbox, AFullMailboxDropsTheBlinkResetButMakesOthersWait) {
  auto mailbox = make_mailbox();
  fill(*mailbox);
  EXPECT_FALSE(mailbox->send(Message::make(Tag::reset_cursor_blink)));
  EXPECT_EQ(mailbox->dropped(), 1u);

  std::atomic<bool> sent{false};
  std::thread sender([&] {
    Message m = Message::make(Tag::visible, false);
    sent.store(mailbox->send(m));
  });
  // Still full: the sender has to wait for the consumer.
  EXPECT_EQ(mailbox->size(), 64u);
  EXPECT_FALSE(sent.load());
  ASSERT_TRUE(mailbox->pop());
  sender.join();
  EXPECT_TRUE(sent.load());
  EXPECT_EQ(mailbox->size(), 64u);
}

// A producer holding the terminal mutex waits for room without it, so a
// consumer that needs the mutex before it drains can go on.
TEST(RendererMailbox, ASenderHoldingTheTerminalMutexReleasesItWhileWaiting) {
  auto mailbox = make_mailbox();
  fill(*mailbox);
  std::mutex terminal_mutex;
  std::atomic<bool> sender_done{false};
  std::atomic<bool> held_on_return{false};
  std::thread sender([&] {
    terminal_mutex.lock();
    mailbox->send(Message::make(Tag::visible, false), &terminal_mutex);
    held_on_return.store(!terminal_mutex.try_lock());
    terminal_mutex.unlock();
    sender_done.store(true);
  });
  std::thread consumer([&] {
    // Like a frame update: the terminal mutex first, then the drain.
    while (!sender_done.load()) {
      { std::lock_guard lock(terminal_mutex); }
      while (mailbox->pop()) {
      }
    }
  });
  EXPECT_TRUE(wait_until([&] { return sender_done.load(); }));
  sender.join();
  consumer.join();
  EXPECT_TRUE(held_on_return.load());
}

TEST(RendererMailbox, AWaitingSenderGivesUpOnceTheRendererStopped) {
  auto mailbox = make_mailbox();
  fill(*mailbox);
  std::mutex terminal_mutex;
  std::atomic<int> result{-1};
  std::atomic<bool> started{false};
  std::thread sender([&] {
    std::lock_guard lock(terminal_mutex);
    started.store(true);
    Message m = Message::make(Tag::change_config);
    m.config = new ConfigChange();  // freed by the drop; ASan reports a leak otherwise
    result.store(mailbox->send(m, &terminal_mutex) ? 1 : 0);
  });
  // The sender lets go of the mutex only once it waits for room.
  ASSERT_TRUE(wait_until([&] {
    if (!started.load() || !terminal_mutex.try_lock()) return false;
    terminal_mutex.unlock();
    return true;
  }));
  EXPECT_EQ(result.load(), -1);
  mailbox->close();
  EXPECT_TRUE(wait_until([&] { return result.load() != -1; }));
  sender.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_FALSE(mailbox->send(Message::make(Tag::focus, false)));
}

TEST(RendererMailbox, TheConsumerNeverWaitsOnItself) {
  auto mailbox = make_mailbox();
  fill(*mailbox);
  mailbox->set_consumer(std::this_thread::get_id());
  EXPECT_FALSE(mailbox->send(Message::make(Tag::focus, false)));
}

}  // namespace
}  // namespace halvane::renderer
