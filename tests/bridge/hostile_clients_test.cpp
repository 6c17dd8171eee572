// End-to-end: the bridge under clients that do not behave — too many
// connections, connections that never send a request, bodies it must not
// read, and an events socket that stops reading during a flood of output.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "dovrin_process.h"
#include "events_client.h"
#include "test_wait.h"

namespace bridge_test {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

int connect_to(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void send_text(int fd, const std::string& text) { ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size())); }

// What the server sends until it closes, or until `seconds` pass; `closed`
// tells which of the two happened.
std::string read_until_closed(int fd, double seconds, bool* closed = nullptr) {
  std::string got;
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  if (closed) *closed = false;
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// "SOFT HARD" of the process's descriptor limit.
std::string open_files_limit(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind("Max open files", 0) != 0) continue;
    std::istringstream fields(line.substr(14));
    std::string soft, hard;
    fields >> soft >> hard;
    return soft + " " + hard;
  }
  return "";
}

TEST(HostileClients, MoreConnectionsThanDescriptorsThenANormalCallAnswers) {
  struct Case {
    rlim_t soft, hard;
  };
  // 24: the process runs out of descriptors and must go on accepting after
  // a back-off. 64 of 512: the soft limit is raised and the cap refuses the rest.
  for (Case c : {Case{24, 24}, Case{64, 512}}) {
    SCOPED_TRACE(c.hard);
    DovrinProcess dovrin({}, std::make_pair(c.soft, c.hard));
    EXPECT_EQ(open_files_limit(dovrin.pid()), std::to_string(c.hard) + " " + std::to_string(c.hard));

    std::vector<int> idle;
    for (rlim_t i = 0; i < c.hard + 100; ++i) {
      int fd = connect_to(dovrin.port());
      if (fd >= 0) idle.push_back(fd);
    }
    EXPECT_GT(idle.size(), c.hard);
    for (int fd : idle) close(fd);

    // The closed connections are let go (or refused) at the bridge's own pace;
    // until then a connection may be refused too.
    HttpReply reply;
    auto deadline = Clock::now() + test_wait::kHangLimit;
    while (Clock::now() < deadline) {
      try {
        reply = dovrin.call("list_projects", "{}");
      } catch (const std::runtime_error&) {
        reply = HttpReply{};
      }
      if (reply.status == 200) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, "[]");
  }
}

TEST(HostileClients, ConnectionsWithoutATokenAreClosedSoonAndThoseWithOneStay) {
  DovrinProcess dovrin;
  EventsClient page;
  ASSERT_TRUE(page.connect(dovrin.port(), dovrin.main_token()));
  int silent = connect_to(dovrin.port());
  int half = connect_to(dovrin.port());
  ASSERT_GE(silent, 0);
  ASSERT_GE(half, 0);
  send_text(half, "POST /ipc/list_projects HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(dovrin.port()) + "\r\n");

  bool closed = false;
  read_until_closed(silent, test_wait::kHangSeconds, &closed);
  EXPECT_TRUE(closed) << "a connection that never sent anything stays open";
  read_until_closed(half, test_wait::kHangSeconds, &closed);
  EXPECT_TRUE(closed) << "a connection that stopped inside its headers stays open";
  close(silent);
  close(half);
  // The page's events socket, open longer than those, still gets events.
  dovrin.call_ok("plugin:event|emit", {{"event", "ping"}, {"payload", 1}});
  auto message = page.next();
  ASSERT_TRUE(message);
  EXPECT_EQ(json::parse(*message), json({{"event", "ping"}, {"payload", 1}}));
}

TEST(HostileClients, EventsSocketsThatCloseLeaveTheOthersServed) {
  DovrinProcess dovrin;
  EventsClient leaving, staying;
  ASSERT_TRUE(leaving.connect(dovrin.port(), dovrin.main_token()));
  ASSERT_TRUE(staying.connect(dovrin.port(), dovrin.main_token()));
  leaving.close();
  dovrin.call_ok("plugin:event|emit", {{"event", "ping"}, {"payload", 2}});
  auto message = staying.next();
  ASSERT_TRUE(message);
  EXPECT_EQ(json::parse(*message), json({{"event", "ping"}, {"payload", 2}}));
  EXPECT_EQ(dovrin.call("list_projects", "{}").status, 200);
}

TEST(HostileClients, RequestsAreRefusedFromTheirHeadersWithoutReadingTheBody) {
  DovrinProcess dovrin;
  const std::string host = "Host: 127.0.0.1:" + std::to_string(dovrin.port()) + "\r\n";
  const std::string token = "X-Dovrin-Token: " + dovrin.main_token() + "\r\n";
  const std::string json = "Content-Type: application/json\r\n";
  const std::string huge = "Content-Length: 100000000\r\n";
  struct Case {
    const char* name;
    std::string head;
    const char* status;
  };
  const Case cases[] = {
      {"no token", "POST /ipc/list_projects HTTP/1.1\r\n" + host + json + huge, "403"},
      {"two tokens, one right",
       "POST /ipc/list_projects HTTP/1.1\r\n" + host + token + "X-Dovrin-Token: x\r\n" + json + huge, "403"},
      {"the right token twice", "POST /ipc/list_projects HTTP/1.1\r\n" + host + token + token + json + huge, "403"},
      {"another host", "POST /ipc/list_projects HTTP/1.1\r\nHost: evil.example\r\n" + token + json + huge, "403"},
      {"two hosts", "POST /ipc/list_projects HTTP/1.1\r\n" + host + host + token + json + huge, "403"},
      {"a body larger than the command takes", "POST /ipc/list_projects HTTP/1.1\r\n" + host + token + json + huge,
       "413"},
      {"a backup larger than a restore takes",
       "POST /ipc/restore_backup HTTP/1.1\r\n" + host + token + json + "Content-Length: 1073741825\r\n", "413"},
      {"an image larger than images may be",
       "POST /ipc/import_note_image_bytes HTTP/1.1\r\n" + host + token + json + "Content-Length: 40000000\r\n", "413"},
      {"a body of unknown length",
       "POST /ipc/list_projects HTTP/1.1\r\n" + host + token + json + "Transfer-Encoding: chunked\r\n", "411"},
      {"a body sent to a page file", "GET /index.html HTTP/1.1\r\n" + host + huge, "413"},
      {"events without a token", "GET /events HTTP/1.1\r\n" + host + huge, "403"},
  };
  for (const Case& c : cases) {
    int fd = connect_to(dovrin.port());
    ASSERT_GE(fd, 0);
    send_text(fd, c.head + "\r\n");
    // Answered with only the headers sent: the body was never waited for.
    std::string answer = read_until_closed(fd, test_wait::kHangSeconds);
    EXPECT_EQ(answer.substr(0, 12), std::string("HTTP/1.1 ") + c.status) << c.name << ": " << answer;
    close(fd);
  }
  // A body within the limit of the one command that takes whole documents is read.
  auto reply = dovrin.call("restore_backup", json::object({{"json", std::string(9'000'000, ' ') + "{}"}}).dump());
  EXPECT_EQ(reply.status, 400) << reply.body;
  EXPECT_NE(reply.body, "\"the request body is too large\"");
}

TEST(HostileClients, TheListenQueueIsTheSystemsLargest) {
  DovrinProcess dovrin;
  int somaxconn = 0;
  std::ifstream("/proc/sys/net/core/somaxconn") >> somaxconn;
  auto ss = dovrin_test::run_program({"ss", "-ltnH", "sport = :" + std::to_string(dovrin.port())});
  ASSERT_EQ(ss.exit_code, 0);
  std::istringstream fields(ss.output);
  std::string state, recv_q, send_q;
  fields >> state >> recv_q >> send_q;
  EXPECT_EQ(send_q, std::to_string(somaxconn)) << ss.output;
}

// Follows the output lines of one run as one events client saw them: each
// line is the next number unless a marker said how many were dropped first.
struct SeenRun {
  int64_t next = 1;
  size_t lines = 0, dropped = 0, markers = 0;
  int64_t last = 0;  // the last line seen, as a number
  bool finished = false;
  bool in_order = true;
};

SeenRun follow(EventsClient& client, int64_t run_id, double seconds) {
  SeenRun seen;
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (!seen.finished && Clock::now() < deadline) {
    auto message = client.next(0.5);
    if (!message) continue;
    auto event = json::parse(*message);
    if (event["payload"]["runId"] != run_id) continue;
    if (event["event"] == "command-finished") {
      seen.finished = true;
      continue;
    }
    std::string line = event["payload"]["line"];
    if (line.starts_with("[")) {
      ++seen.markers;
      size_t n = std::stoul(line.substr(1));
      EXPECT_EQ(line, "[" + std::to_string(n) + (n == 1 ? " line dropped]" : " lines dropped]"));
      seen.dropped += n;
      seen.next += static_cast<int64_t>(n);
      continue;
    }
    seen.last = std::stoll(line);
    if (seen.last != seen.next) seen.in_order = false;
    ++seen.next;
    ++seen.lines;
  }
  return seen;
}

TEST(HostileClients, AStalledEventsSocketMissesLinesAndIsToldHowMany) {
  DovrinProcess dovrin;
  EventsClient reader;
  ASSERT_TRUE(reader.connect(dovrin.port(), dovrin.main_token()));
  EventsClient stalled;
  ASSERT_TRUE(stalled.connect(dovrin.port(), dovrin.main_token()));
  auto project = dovrin.call_ok("create_project", {{"input", {{"name", "P"}, {"localPath", dovrin.home().string()}}}});
  auto run = [&](const std::string& command) {
    return dovrin
        .call_ok("run_command", {{"projectId", project["id"]}, {"command", command}, {"cwd", dovrin.home().string()}})
        .get<int64_t>();
  };

  // Small enough for the queue of a socket that reads late: nothing is lost,
  // and the lines come in far fewer messages than events.
  int64_t small = run("seq 1 5000");
  SeenRun got = follow(reader, small, test_wait::kHangSeconds);
  EXPECT_TRUE(got.finished);
  EXPECT_EQ(got.lines, 5000u);
  EXPECT_EQ(got.dropped, 0u);
  EXPECT_TRUE(got.in_order);
  EXPECT_LT(reader.frames(), 1000u);
  got = follow(stalled, small, test_wait::kHangSeconds);
  EXPECT_EQ(got.lines, 5000u);
  EXPECT_TRUE(got.in_order);

  // Far more than a socket holds: the stalled one reads nothing until the run
  // has ended, then gets the lines queued before it fell behind, one marker
  // counting those it missed, the run's newest lines and the end of the run.
  // Lines of 160 digits: 16 MB however compactly the lines are sent.
  const int64_t total = 100'000;
  int64_t big = run("seq -f %0160.0f 1 " + std::to_string(total));
  SeenRun live = follow(reader, big, test_wait::kHangSeconds);
  EXPECT_TRUE(live.finished);
  EXPECT_TRUE(live.in_order);
  EXPECT_EQ(live.lines + live.dropped, size_t(total));
  SeenRun late = follow(stalled, big, test_wait::kHangSeconds);
  EXPECT_TRUE(late.finished);
  EXPECT_TRUE(late.in_order);
  EXPECT_GT(late.dropped, 0u);
  EXPECT_GE(late.markers, 1u);
  EXPECT_EQ(late.lines + late.dropped, size_t(total));
  EXPECT_EQ(late.last, total);
  EXPECT_EQ(live.last, total);
  EXPECT_EQ(sqlite3_query(dovrin.database(), "SELECT status FROM command_runs WHERE id = " + std::to_string(big) + ";"),
            "success\n");
}

}  // namespace
}  // namespace bridge_test
