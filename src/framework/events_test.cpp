// The event hub with a connection that stops reading in the middle of a run's
// output, over a real socket: what the page reads once it reads again.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/events.h"
#include "test_wait.h"

namespace kavel::framework {
namespace {

using nlohmann::json;

constexpr std::int64_t kRun = 7;
constexpr std::size_t kBatchLines = 100;
// The newest lines of a run the connection's page keeps, as the page says.
constexpr std::size_t kPageLines = 2000;

// Line `n` of the run: its number, then filler so the queue fills quickly.
std::string line_text(std::int64_t n) { return std::to_string(n) + " " + std::string(100, 'x'); }

// Lines first..first+count-1 of the run's stdout, as the runner hands them
// over: line n is the stream's line of index n - 1.
OutputBatch lines_batch(std::int64_t first, std::size_t count, std::int64_t run = kRun) {
  std::string lines;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) lines += "\n";
    lines += line_text(first + static_cast<std::int64_t>(i));
  }
  const auto index = static_cast<std::size_t>(first - 1);
  json element = {
      {"event", "command-output"}, {"runId", run}, {"stream", "stdout"}, {"first", index}, {"lines", lines}};
  return {.run_id = run,
          .stream = "stdout",
          .messages = element.dump(),
          .count = count,
          .first = index};
}

// `count` lines of the run after the first `before`, only counted, as while
// every page is stalled.
OutputBatch skipped_batch(std::size_t before, std::size_t count) {
  return {
      .run_id = kRun, .stream = "stdout", .messages = "", .count = count, .first = before};
}

// What the page end of the socket has seen of the run: each line is the next
// number unless a marker said how many were dropped first. A line's index
// is its number less one; a marker's that of the last line it stands for.
struct SeenRun {
  std::int64_t run = kRun;
  std::int64_t next = 1, last = 0;
  std::size_t lines = 0, dropped = 0;
  std::size_t since_marker = 0;  // lines after the last marker
  bool in_order = true;
  std::size_t misplaced = 0;

  void line(const std::string& text, std::int64_t index) {
    if (text.starts_with("[")) {
      std::size_t n = std::stoul(text.substr(1));
      EXPECT_EQ(text, EventHub::dropped_line(n));
      dropped += n;
      since_marker = 0;
      next += static_cast<std::int64_t>(n);
      if (index != next - 2) ++misplaced;
      return;
    }
    last = std::stoll(text);
    if (last != next) in_order = false;
    if (index != last - 1) ++misplaced;
    ++next;
    ++lines;
    ++since_marker;
  }

  // One element of a message: the run's lines, markers too, come only as
  // batches of lines.
  void event(const json& e) {
    ASSERT_EQ(e, json({{"event", "command-output"},
                       {"runId", run},
                       {"stream", "stdout"},
                       {"first", e.value("first", -1)},
                       {"lines", e.value("lines", "")}}))
        << "not a batch of the run's lines";
    const std::string& lines_text = e["lines"].get_ref<const std::string&>();
    std::int64_t index = e["first"];
    for (std::size_t start = 0;;) {
      std::size_t end = std::min(lines_text.find('\n', start), lines_text.size());
      line(lines_text.substr(start, end - start), index++);
      if (end == lines_text.size()) break;
      start = end + 1;
    }
  }
};

// Takes the whole server frames (unmasked) at the front of `in`, each of
// their elements to the one of `seen` whose run it is.
void take_frames(std::string& in, const std::vector<SeenRun*>& seen) {
  for (;;) {
    if (in.size() < 2) return;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
    ASSERT_EQ(byte(0), 0x81) << "a final text frame";
    std::uint64_t length = byte(1) & 0x7F;
    std::size_t at = 2;
    if (length == 126) {
      if (in.size() < 4) return;
      length = (std::uint64_t{byte(2)} << 8) | byte(3);
      at = 4;
    } else if (length == 127) {
      if (in.size() < 10) return;
      length = 0;
      for (std::size_t i = 2; i < 10; ++i) length = (length << 8) | byte(i);
      at = 10;
    }
    if (in.size() < at + length) return;
    json message = json::parse(in.substr(at, length));
    if (!message.is_array()) message = json::array({message});
    for (const auto& e : message) {
      auto run = std::find_if(seen.begin(), seen.end(), [&](SeenRun* r) { return e.value("runId", -1) == r->run; });
      ASSERT_NE(run, seen.end()) << "a run nobody emitted: " << e.dump();
      (*run)->event(e);
      ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }
    in.erase(0, at + length);
  }
}

struct StalledConnection : ::testing::Test {
  GMainContext* context = g_main_context_new();
  int page = -1;
  std::int64_t emitted = 0;

  StalledConnection() { g_main_context_push_thread_default(context); }
  ~StalledConnection() override {
    if (page >= 0) close(page);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  // The hub's end of a socket pair as a connection; the other end is `page`.
  GIOStream* connection() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    page = fds[1];
    fcntl(page, F_SETFL, fcntl(page, F_GETFL) | O_NONBLOCK);
    GSocket* socket = g_socket_new_from_fd(fds[0], nullptr);
    GIOStream* stream = G_IO_STREAM(g_socket_connection_factory_create_connection(socket));
    g_object_unref(socket);
    return stream;
  }

  // Bytes the socket pair holds before the hub's own queue grows.
  std::size_t socket_buffers() const {
    int sndbuf = 0, rcvbuf = 0;
    socklen_t size = sizeof sndbuf;
    getsockopt(page, SOL_SOCKET, SO_SNDBUF, &sndbuf, &size);
    size = sizeof rcvbuf;
    getsockopt(page, SOL_SOCKET, SO_RCVBUF, &rcvbuf, &size);
    return static_cast<std::size_t>(sndbuf) + static_cast<std::size_t>(rcvbuf);
  }

  void emit_lines(EventHub& hub, std::size_t count) {
    hub.emit_output(lines_batch(emitted + 1, count));
    emitted += static_cast<std::int64_t>(count);
  }

  // A connection to `hub` whose page keeps `kept` lines of a run and reads
  // nothing: once the hub's queue is full, each turn waits for the hub's next
  // look, until it has held the queue long enough to give up. Then the
  // runner is asked for as many of the newest lines as that page keeps.
  void stall(EventHub& hub, std::size_t kept = kPageLines) {
    GIOStream* stream = connection();
    hub.add_connection("main", stream, kept);
    g_object_unref(stream);
    ASSERT_EQ(hub.output_lines_wanted(), kAllOutputLines);
    const std::size_t filled = kEventQueueBytes + socket_buffers();
    std::size_t bytes = 0;
    while (hub.output_lines_wanted() == kAllOutputLines) {
      emit_lines(hub, kBatchLines);
      bytes += kBatchLines * line_text(emitted).size();
      g_main_context_iteration(context, bytes > filled);
    }
    ASSERT_EQ(hub.output_lines_wanted(), kept);
  }

  // The page reads again, up to the last line emitted.
  void read_all(SeenRun& seen, std::string& in) {
    read_until([&] { return seen.next == emitted + 1; }, {&seen}, in);
  }

  // The page reads again, until `done`.
  void read_until(const std::function<bool()>& done, const std::vector<SeenRun*>& seen, std::string& in) {
    auto deadline = std::chrono::steady_clock::now() + test_wait::kHangLimit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      while (g_main_context_iteration(context, FALSE)) {
      }
      char buf[65536];
      ssize_t n = recv(page, buf, sizeof buf, 0);
      if (n > 0) {
        in.append(buf, static_cast<std::size_t>(n));
        take_frames(in, seen);
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
      } else {
        ASSERT_TRUE(n < 0 && errno == EAGAIN) << "the hub closed the connection";
        pollfd p{page, POLLIN, 0};
        poll(&p, 1, 10);
      }
    }
  }
};

TEST_F(StalledConnection, ReadsItsRunsLinesInOrderAroundTheDropMarker) {
  EventHub hub(context);
  ASSERT_NO_FATAL_FAILURE(stall(hub));

  // While stalled, the runner hands over the newest lines and counts the
  // ones it skipped between them.
  emit_lines(hub, kBatchLines);
  hub.emit_output(skipped_batch(static_cast<std::size_t>(emitted), 5000));
  emitted += 5000;
  emit_lines(hub, kBatchLines);

  SeenRun seen;
  std::string in;
  ASSERT_NO_FATAL_FAILURE(read_all(seen, in));
  EXPECT_EQ(seen.last, emitted);
  EXPECT_TRUE(seen.in_order);
  EXPECT_GE(seen.dropped, 5000u);
  EXPECT_EQ(seen.lines + seen.dropped, static_cast<std::size_t>(emitted));
  EXPECT_EQ(seen.misplaced, 0u);
  EXPECT_TRUE(in.empty());
}

// More than a run log keeps, while stalled: the oldest batches make way for
// a marker, and every line still tells its place in the stream.
TEST_F(StalledConnection, KeepsTheIndicesOfTheNewestLinesItWasHeldBackFrom) {
  EventHub hub(context);
  ASSERT_NO_FATAL_FAILURE(stall(hub));
  const std::int64_t stalled_at = emitted;
  for (std::size_t i = 0; i < 3 * kPageLines / kBatchLines; ++i) emit_lines(hub, kBatchLines);

  SeenRun seen;
  std::string in;
  ASSERT_NO_FATAL_FAILURE(read_all(seen, in));
  EXPECT_EQ(seen.last, emitted);
  EXPECT_TRUE(seen.in_order);
  EXPECT_GE(seen.dropped, 2 * kPageLines - kBatchLines);
  EXPECT_GE(seen.lines, std::min<std::size_t>(kPageLines, static_cast<std::size_t>(emitted - stalled_at)));
  EXPECT_EQ(seen.misplaced, 0u);
}

// After the marker a stalled connection gets as many of the newest lines as
// its page keeps (within the batch that takes it over), none when it keeps
// none: the page holds just what it is sent.
class StalledPageKeeps : public StalledConnection, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(StalledPageKeeps, AsManyOfTheNewestLinesAsItsPageKeeps) {
  const std::size_t kept = GetParam();
  EventHub hub(context);
  ASSERT_NO_FATAL_FAILURE(stall(hub, kept));
  for (std::size_t i = 0; i < 30; ++i) emit_lines(hub, kBatchLines);

  SeenRun seen;
  std::string in;
  ASSERT_NO_FATAL_FAILURE(read_all(seen, in));
  EXPECT_EQ(seen.next, emitted + 1);
  EXPECT_TRUE(seen.in_order);
  EXPECT_EQ(seen.misplaced, 0u);
  EXPECT_GT(seen.dropped, 0u);
  EXPECT_GE(seen.since_marker, kept);
  EXPECT_LT(seen.since_marker, kept + (kept > 0 ? kBatchLines : 1));
  if (kept > 0) {
    EXPECT_EQ(seen.last, emitted);
  }
}

// A run that printed a little before another one floods: once caught up,
// the page still ends with the newest lines of each run, as many as it
// keeps of a run, and the quiet one misses nothing.
TEST_F(StalledConnection, EndsWithTheNewestLinesOfEveryRun) {
  constexpr std::size_t kKept = 300;
  EventHub hub(context);
  ASSERT_NO_FATAL_FAILURE(stall(hub, kKept));
  SeenRun quiet{.run = kRun + 1};
  hub.emit_output(lines_batch(1, 5, quiet.run));
  for (std::size_t i = 0; i < 30; ++i) emit_lines(hub, kBatchLines);

  SeenRun seen;
  std::string in;
  ASSERT_NO_FATAL_FAILURE(read_until([&] { return seen.next == emitted + 1 && quiet.next == 6; }, {&seen, &quiet}, in));
  EXPECT_EQ(quiet.lines, 5u);
  EXPECT_EQ(quiet.last, 5);
  EXPECT_EQ(seen.last, emitted);
  EXPECT_GE(seen.since_marker, kKept);
  EXPECT_TRUE(seen.in_order && quiet.in_order);
  EXPECT_EQ(seen.misplaced + quiet.misplaced, 0u);
}

INSTANTIATE_TEST_SUITE_P(Kept, StalledPageKeeps, ::testing::Values(std::size_t{0}, std::size_t{300}, std::size_t{1000}));

}  // namespace
}  // namespace kavel::framework
