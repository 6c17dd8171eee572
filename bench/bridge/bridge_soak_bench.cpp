// `dovrin --headless` for an hour (DOVRIN_SOAK_SECONDS) under a client that
// behaves like a page clicked through again and again: a few kept-alive
// connections carrying calls and dropped after a while, the events socket
// reopened on every "reload", and now and then a connection abandoned inside
// a request, inside an answer, or with a reset. Every minute the process's
// open descriptors and resident size are sampled; the rows give the end
// beside the start. Loopback only; the run ends by itself. Before it, a call
// on a kept-alive connection is timed beside a call on a new connection.
//   make bench-bridge-soak   (DOVRIN_SOAK_SECONDS=60 for a short run)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/bench_table.h"
#include "bench/support/bridge_client.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::Bridge;
using bench::Connection;

std::string call(const Bridge& b, const std::string& command) { return bench::call_request(b, command); }

std::string events(const Bridge& b) {
  return "GET /events?token=" + b.token + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(b.port) +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Version: 13\r\n\r\n";
}

struct Sample {
  double descriptors = 0;
  double rss_mib = 0;
};

Sample sample(pid_t pid) {
  Sample s;
  const std::string proc = "/proc/" + std::to_string(pid);
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) ++s.descriptors;
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) s.rss_mib = std::stod(line.substr(6)) / 1024;
  return s;
}

// One click-through of the page: its calls over its kept connections, a
// reload with a new events socket, and one connection left in a bad state.
void click_through(const Bridge& b, std::vector<std::unique_ptr<Connection>>& kept, std::unique_ptr<Connection>& socket,
                   long round) {
  for (auto& c : kept)
    for (const char* command : {"list_projects", "get_settings", "list_all_tags"}) {
      c->send_all(call(b, command));
      if (c->answer().status != 200) throw std::runtime_error(std::string(command) + " failed");
    }
  // The browser drops an idle connection now and then and opens another.
  kept[static_cast<size_t>(round) % kept.size()] = std::make_unique<Connection>(b.port);
  socket = std::make_unique<Connection>(b.port);
  socket->send_all(events(b));
  if (socket->answer().status != 101) throw std::runtime_error("the events socket was refused");
  Connection left(b.port);
  switch (round % 3) {
    case 0: left.send_all(call(b, "list_projects").substr(0, 40)); break;
    case 1:
      left.send_all("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(b.port) + "\r\n\r\n");
      left.some_bytes();
      break;
    default:
      left.send_all(call(b, "list_projects"));
      left.answer();
      left.reset();
  }
}

// Median time of a call, `kept` on one connection or each on a new one.
double median_call_ms(const Bridge& b, bool kept) {
  std::unique_ptr<Connection> one = std::make_unique<Connection>(b.port);
  return bench::median_ms(200, [&] {
    if (!kept) one = std::make_unique<Connection>(b.port);
    one->send_all(call(b, "list_projects"));
    if (one->answer().status != 200) throw std::runtime_error("list_projects failed");
  });
}

}  // namespace

int main() {
  const char* seconds_text = std::getenv("DOVRIN_SOAK_SECONDS");
  const long seconds = seconds_text != nullptr ? std::atol(seconds_text) : 3600;
  bench::ScratchDir home;
  const Bridge b = bench::start_bridge(bench::build_root() / "dovrin", home.path());
  bench::row("bridge: a call on a kept-alive connection", median_call_ms(b, true), median_call_ms(b, false), "ms",
             "a call on a new connection");
  std::vector<std::unique_ptr<Connection>> kept;
  for (int i = 0; i < 6; ++i) kept.push_back(std::make_unique<Connection>(b.port));
  std::unique_ptr<Connection> socket;
  click_through(b, kept, socket, 0);
  const Sample first = sample(b.pid);
  Sample last = first;
  const auto begin = Clock::now();
  auto next_sample = begin + std::chrono::minutes(1);
  long rounds = 1;
  int status = 0;
  try {
    while (Clock::now() - begin < std::chrono::seconds(seconds)) {
      click_through(b, kept, socket, rounds++);
      if (Clock::now() < next_sample) continue;
      next_sample += std::chrono::minutes(1);
      last = sample(b.pid);
      std::printf("%5.0f s  %ld rounds  %.0f descriptors  %.1f MiB\n",
                  std::chrono::duration<double>(Clock::now() - begin).count(), rounds, last.descriptors, last.rss_mib);
      std::fflush(stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bridge soak: %s after %ld rounds\n", e.what(), rounds);
    status = 1;
  }
  last = sample(b.pid);
  bench::stop_bridge(b);
  const std::string after = " after " + std::to_string(seconds) + " s of page traffic";
  bench::row("bridge soak: open descriptors" + after, last.descriptors, first.descriptors, "", "at the start");
  bench::row("bridge soak: resident size" + after, last.rss_mib, first.rss_mib, "MiB", "at the start");
  return status;
}
