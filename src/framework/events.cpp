#include "framework/events.h"

#include <malloc.h>

#include <algorithm>
#include <deque>

#include <nlohmann/json.hpp>

#include "common/main_loop.h"

namespace kavel::framework {

namespace {

// After a burst of this many bytes, free memory is given back to the system
// once the burst is over.
constexpr std::size_t kTrimAfterBytes = 4 * 1024 * 1024;
constexpr guint kTrimCheckMs = 500;

}  // namespace

EventHub::EventHub(GMainContext* main_context) : main_context_(g_main_context_ref(main_context)) {}

EventHub::~EventHub() {
  connections_.clear();
  if (retry_ != nullptr) {
    g_source_destroy(retry_);
    g_source_unref(retry_);
  }
  if (trim_timer_ != 0) {
    if (GSource* s = g_main_context_find_source_by_id(main_context_, trim_timer_)) g_source_destroy(s);
  }
  g_main_context_unref(main_context_);
}

std::string EventHub::message_text(const std::string& event, const nlohmann::ordered_json& payload) {
  nlohmann::ordered_json message;
  message["event"] = event;
  message["payload"] = payload;
  return message.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string EventHub::dropped_line(std::size_t count) {
  return "[" + std::to_string(count) + (count == 1 ? " line dropped]" : " lines dropped]");
}

void EventHub::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  Pending pending;
  pending.text = message_text(event, payload);
  post(std::move(pending));
}

void EventHub::emit_to(const std::string& window, const std::string& event,
                       const nlohmann::ordered_json& payload) {
  if (window.empty()) return;
  Pending pending;
  pending.window = window;
  pending.text = message_text(event, payload);
  post(std::move(pending));
}

void EventHub::emit_output(OutputBatch batch) {
  if (batch.count == 0) return;
  post({.window = "",
        .text = std::move(batch.messages),
        .count = batch.count,
        .output = true,
        .run_id = batch.run_id,
        .stream = std::move(batch.stream),
        .first = batch.first});
}

// The text is made by the caller so the payload need not outlive the call;
// libsoup and the sockets are used from the main loop only, so the write is
// handed over: one flush per main-loop turn takes everything that waits.
void EventHub::post(Pending pending) {
  bool on_main_loop = g_main_context_is_owner(main_context_);
  bool schedule;
  {
    std::unique_lock lock(mutex_);
    // A thread that floods output waits for the main loop rather than growing
    // the queue (the main loop itself never waits).
    if (pending.output && !on_main_loop)
      room_.wait(lock, [this] { return pending_bytes_ < kHandOffBytes; });
    pending_bytes_ += pending.text.size();
    pending_.push_back(std::move(pending));
    schedule = !flush_scheduled_;
    flush_scheduled_ = true;
  }
  if (!schedule) return;
  post_to_main_loop([this] { flush(); }, Post::now_on_loop, main_context_);
}

void EventHub::add_connection(const std::string& window, GIOStream* stream, std::size_t kept_lines) {
  auto connection = std::make_unique<Connection>();
  Connection* c = connection.get();
  c->window = window;
  c->kept_lines = kept_lines;
  c->socket = std::make_unique<EventSocket>(
      stream,
      [this, c](bool empty) {
        if (empty) {
          c->dropping = false;
          send_missed(*c);
        }
        update_lines_wanted();
        // Held output goes on as soon as the connection has room again.
        if (!in_flush_ && retry_ != nullptr && c->socket->queued() <= kEventQueueBytes) flush();
      },
      [this] {
        update_lines_wanted();
        if (sweep_scheduled_) return;
        sweep_scheduled_ = true;
        // Later, never at once: the socket is still inside its own call.
        post_to_main_loop([this] { sweep_closed(); }, Post::when_idle, main_context_);
      });
  connections_.push_back(std::move(connection));
  update_lines_wanted();
}

void EventHub::sweep_closed() {
  sweep_scheduled_ = false;
  std::erase_if(connections_, [](const auto& c) { return !c->socket->is_open(); });
}

void EventHub::update_lines_wanted() {
  std::size_t wanted = 0;
  for (const auto& c : connections_) {
    if (!c->socket->is_open()) continue;
    if (!c->dropping) {
      wanted = kAllOutputLines;
      break;
    }
    // A stalled connection still keeps the newest lines its page keeps.
    wanted = std::max(wanted, c->kept_lines);
  }
  lines_wanted_.store(wanted, std::memory_order_relaxed);
}

namespace {

// One message of `parts`, each holding `count` events: a lone event as it
// is, several as a JSON array.
std::vector<std::string_view> message_parts(const std::vector<std::string_view>& parts, std::size_t count) {
  if (count == 1) return parts;
  std::vector<std::string_view> out;
  out.reserve(parts.size() * 2 + 1);
  out.push_back("[");
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back(",");
    out.push_back(parts[i]);
  }
  out.push_back("]");
  return out;
}

// Counts `count` lines up to the stream's index `end` as missed.
void add_missed(auto& missed, std::size_t count, std::size_t end) {
  missed.count += count;
  missed.end = std::max(missed.end, end);
}

}  // namespace

void EventHub::keep_in_tail(Connection& c, const Pending& p) {
  if (c.kept_lines == 0) return count_skipped(c, p);
  Tail& tail = c.tails[p.run_id];
  tail.batches.push_back(p);
  tail.lines += p.count;
  tail.bytes += p.text.size();
  // The run's oldest batch goes once its others alone are enough: a page
  // keeps as many lines of each run, so one run's flood takes nothing of
  // another's.
  while (tail.batches.size() > 1 &&
         (tail.lines - tail.batches.front().count >= c.kept_lines || tail.bytes > kKeptTailBytes)) {
    Pending& old = tail.batches.front();
    add_missed(c.missed[{old.run_id, old.stream}], old.count, old.first + old.count);
    tail.lines -= old.count;
    tail.bytes -= old.text.size();
    tail.batches.pop_front();
  }
}

void EventHub::count_skipped(Connection& c, const Pending& p) {
  Missed& missed = c.missed[{p.run_id, p.stream}];
  add_missed(missed, p.count, p.first + p.count);
  // The tail's lines of this run and stream came before the skipped ones, so
  // they are counted with them: told after the marker they would stand out
  // of order.
  auto tail = c.tails.find(p.run_id);
  if (tail == c.tails.end()) return;
  std::erase_if(tail->second.batches, [&](const Pending& old) {
    if (old.stream != p.stream) return false;
    missed.count += old.count;
    tail->second.lines -= old.count;
    tail->second.bytes -= old.text.size();
    return true;
  });
}

std::size_t EventHub::take_missed(Connection& c, std::deque<std::string>& markers,
                                  std::vector<std::string_view>& parts) {
  std::size_t count = 0;
  for (const auto& [key, missed] : c.missed) {
    std::string& marker = markers.emplace_back();
    open_output_element(marker, key.first, key.second, missed.end - 1, dropped_line(missed.count));
    close_output_element(marker);
    parts.push_back(marker);
    ++count;
  }
  c.missed.clear();
  for (auto& [run, tail] : c.tails) {
    for (Pending& p : tail.batches) {
      markers.push_back(std::move(p.text));
      parts.push_back(markers.back());
      count += p.count;
    }
  }
  c.tails.clear();
  return count;
}

void EventHub::send_missed(Connection& c) {
  if ((c.missed.empty() && c.tails.empty()) || !c.socket->is_open()) return;
  std::deque<std::string> markers;
  std::vector<std::string_view> parts;
  std::size_t count = take_missed(c, markers, parts);
  c.socket->send_text(message_parts(parts, count));
}

bool EventHub::output_held() {
  auto now = std::chrono::steady_clock::now();
  bool held = false;
  for (auto& c : connections_) {
    if (!c->socket->is_open() || c->dropping || c->socket->queued() <= kEventQueueBytes) continue;
    if (now - c->socket->last_progress() > kEventStall) {
      c->dropping = true;
    } else {
      held = true;
    }
  }
  return held;
}

void EventHub::flush() {
  if (retry_ != nullptr) {
    g_source_destroy(retry_);
    g_source_unref(retry_);
    retry_ = nullptr;
  }
  if (output_held()) {
    // Looked at again shortly: the connection drains, or counts as stalled.
    retry_ = g_timeout_source_new(50);
    g_source_set_callback(
        retry_,
        [](gpointer self) -> gboolean {
          static_cast<EventHub*>(self)->flush();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(retry_, main_context_);
    return;
  }
  std::vector<Pending> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(pending_);
    pending_bytes_ = 0;
    flush_scheduled_ = false;
  }
  room_.notify_all();
  if (taken.empty()) return;

  in_flush_ = true;
  std::size_t bytes = 0;
  for (const auto& p : taken) bytes += p.text.size();
  std::deque<std::string> markers;
  std::vector<std::string_view> parts;
  for (auto& c : connections_) {
    if (!c->socket->is_open()) continue;
    parts.clear();
    markers.clear();
    std::size_t count = 0;
    for (const auto& p : taken) {
      if (!p.window.empty() && p.window != c->window) continue;
      if (p.output && p.text.empty()) {
        count_skipped(*c, p);
        continue;
      }
      if (p.output && c->dropping) {
        keep_in_tail(*c, p);
        continue;
      }
      // What was missed is told before anything that came after it.
      count += take_missed(*c, markers, parts);
      parts.push_back(p.text);
      count += p.count;
    }
    if (count > 0) c->socket->send_text(message_parts(parts, count));
    if (c->socket->is_open() && c->socket->queued() > kEventQueueCloseBytes) c->socket->drop();
  }
  in_flush_ = false;
  update_lines_wanted();
  note_burst(bytes + taken.size() * 1024);
}

void EventHub::note_burst(std::size_t bytes) {
  burst_bytes_ += bytes;
  if (trim_timer_ != 0 || burst_bytes_ < kTrimAfterBytes) return;
  GSource* timer = g_timeout_source_new(kTrimCheckMs);
  g_source_set_callback(
      timer,
      [](gpointer self) -> gboolean {
        auto* hub = static_cast<EventHub*>(self);
        if (hub->burst_bytes_ > 0) {
          hub->burst_bytes_ = 0;
          return G_SOURCE_CONTINUE;
        }
        hub->trim_timer_ = 0;
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  trim_timer_ = g_source_attach(timer, main_context_);
  g_source_unref(timer);
}

}  // namespace kavel::framework
