#pragma once
// The server side of one /events WebSocket after its handshake. It writes
// text messages through a queue whose size the event hub can see (libsoup's
// own connection hides it, so a reader that stalls would grow it without
// bound), and it answers the client's ping and close frames. Main loop only.

#include <gio/gio.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kavel::framework {

class EventSocket {
 public:
  // Takes a reference on `stream`. `on_written` runs after the socket took
  // queued bytes, told whether the queue is now empty; `on_closed` once, when
  // the stream is closed. Neither may destroy the socket from inside the call.
  EventSocket(GIOStream* stream, std::function<void(bool empty)> on_written, std::function<void()> on_closed);
  ~EventSocket();
  EventSocket(const EventSocket&) = delete;
  EventSocket& operator=(const EventSocket&) = delete;

  // Queues one text message made of `parts` laid end to end and writes what
  // the socket takes now.
  void send_text(const std::vector<std::string_view>& parts);
  // Bytes queued but not yet taken by the socket.
  std::size_t queued() const { return out_.size() - sent_; }
  bool is_open() const { return !closed_; }
  // When the socket last took bytes (or the queue was last empty).
  std::chrono::steady_clock::time_point last_progress() const { return last_progress_; }
  // Sends a close frame (after what is queued) and closes. `code` is a
  // WebSocket close code.
  void close(unsigned short code);
  // Closes at once, dropping what is queued: for a reader that is gone.
  void drop() { shut(); }

 private:
  static gboolean on_readable(GObject*, gpointer self);
  static gboolean on_writable(GObject*, gpointer self);
  void read_frames();
  void handle_frame(unsigned opcode, std::string_view payload);
  void queue_frame(unsigned opcode, std::size_t length);
  void write_out();
  void shut();

  GIOStream* stream_;
  GPollableInputStream* in_stream_;
  GPollableOutputStream* out_stream_;
  GSource* read_source_ = nullptr;
  GSource* write_source_ = nullptr;
  std::function<void(bool)> on_written_;
  std::function<void()> on_closed_;
  std::string in_;     // client bytes not yet parsed into frames
  std::string out_;    // framed bytes; those before sent_ are written
  std::size_t sent_ = 0;
  std::chrono::steady_clock::time_point last_progress_ = std::chrono::steady_clock::now();
  bool close_sent_ = false;
  bool closed_ = false;
};

}  // namespace kavel::framework
