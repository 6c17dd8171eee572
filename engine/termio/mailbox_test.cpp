// The I/O mailbox and its messages: inline and heap writes, waiting for room
// without holding the terminal mutex, and the counted drops.
#include "termio/mailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "termio/testing/pty_session.h"

namespace halvane::termio {
namespace {

using testing::wait_until;

TEST(Message, WritesUpTo38BytesTravelInline) {
  auto empty = write_req(std::string_view());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->tag, Message::Tag::write_small);
  EXPECT_EQ(empty->write.slice().size(), 0u);

  auto inline38 = write_req(std::string(38, 'a'));
  ASSERT_TRUE(inline38);
  EXPECT_EQ(inline38->tag, Message::Tag::write_small);
  EXPECT_EQ(inline38->write.slice().size(), 38u);

  // One byte past the inline capacity of 38, so the bytes go to the heap.
  auto heap39 = write_req(std::string(39, 'b'));
  ASSERT_TRUE(heap39);
  EXPECT_EQ(heap39->tag, Message::Tag::write_alloc);
  ASSERT_EQ(heap39->write.slice().size(), 39u);
  EXPECT_EQ(heap39->write.slice()[38], 'b');
  // This message never enters a mailbox, so the test frees the heap copy itself.
  release(*heap39);
}

// The style field serves as a serial number here, so popped messages show their order.
Message numbered(uint8_t n) {
  Message m = Message::make(Message::Tag::size_report);
  m.size_report_style = n;
  return m;
}

// Expects a fresh mailbox: these 64 sends, numbered 0 to 63, take every slot, and a further one
// would have to wait.
void fill(Mailbox& mailbox) {
  for (int i = 0; i < 64; ++i) mailbox.send(numbered(static_cast<uint8_t>(i)));
  ASSERT_EQ(mailbox.size(), 64u);
}

TEST(Mailbox, FullQueueReleasesTheTerminalMutexWhileWaiting) {
  auto mailbox = Mailbox::create();
  ASSERT_TRUE(mailbox);
  Mailbox& mb = **mailbox;
  fill(mb);
  std::mutex terminal_mutex;
  std::atomic<bool> sent{false};
  std::thread producer([&] {
    // Held when send is called: send releases the mutex to wait and takes it back, so the guard
    // still has a held mutex to unlock.
    std::lock_guard lock(terminal_mutex);
    mb.send(numbered(200), &terminal_mutex);
    sent = true;
  });
  // The producer waits inside send without the mutex, so it can be taken.
  ASSERT_TRUE(wait_until([&] {
    if (!terminal_mutex.try_lock()) return false;
    terminal_mutex.unlock();
    return !sent.load();
  }));
  std::vector<uint8_t> order;
  // Popping makes room for message 200, which may be queued after a pass has emptied the queue, so
  // passes repeat until the send has returned.
  ASSERT_TRUE(wait_until([&] {
    while (auto m = mb.pop()) order.push_back(m->size_report_style);
    return sent.load() && mb.size() == 0;
  }));
  producer.join();
  while (auto m = mb.pop()) order.push_back(m->size_report_style);
  ASSERT_EQ(order.size(), 65u);
  EXPECT_EQ(order.front(), 0);
  EXPECT_EQ(order.back(), 200);
  EXPECT_EQ(mb.dropped(), 0u);
}

TEST(Mailbox, SendingToAStoppedConsumerDropsAndCounts) {
  auto mailbox = Mailbox::create();
  ASSERT_TRUE(mailbox);
  Mailbox& mb = **mailbox;
  fill(mb);
  // Once closed, a full queue no longer makes the sender wait: the message is dropped instead.
  mb.close();
  auto big = write_req(std::string(100, 'x'));
  ASSERT_TRUE(big);
  mb.send(*big);  // its heap bytes are freed with the drop
  EXPECT_EQ(mb.dropped(), 1u);
  EXPECT_EQ(mb.size(), 64u);
}

TEST(Mailbox, TheConsumerNeverWaitsOnItself) {
  auto mailbox = Mailbox::create();
  ASSERT_TRUE(mailbox);
  Mailbox& mb = **mailbox;
  fill(mb);
  // Nothing else pops here, so waiting for room on this thread would never end.
  mb.set_consumer(std::this_thread::get_id());
  mb.send(numbered(1));
  EXPECT_EQ(mb.dropped(), 1u);
}

}  // namespace
}  // namespace halvane::termio
