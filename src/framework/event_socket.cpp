/*
 * Frames and queues WebSocket messages on a non-blocking stream and parses the frames that come
 * back. Sending appends to out_ and calls write_out at once; what the stream refuses waits for a
 * writable source that calls write_out again. In the other direction on_readable fills in_,
 * read_frames cuts whole frames out of it, and handle_frame answers through the same queue.
 * Closing has two stages: close_sent_ once a close frame is queued, then closed_ when shut ends
 * the stream.
 */
#include "framework/event_socket.h"

#include <algorithm>
#include <cstdint>

namespace kavel::framework {

namespace {

constexpr unsigned kOpContinuation = 0x0, kOpText = 0x1, kOpBinary = 0x2, kOpClose = 0x8,
                   kOpPing = 0x9, kOpPong = 0xA;
constexpr unsigned short kCloseProtocolError = 1002, kCloseTooBig = 1009;
// The page sends nothing but control frames; anything bigger is not a page.
constexpr std::size_t kMaxClientFrame = 64 * 1024;
// An emptied queue keeps at most this much room, so a burst's memory goes back.
constexpr std::size_t kKeptCapacity = 64 * 1024;
constexpr std::size_t kReadSize = 4096;

// The caller keeps the reference it got by creating the source, and drop_source gives it back.
GSource* attach(GSource* source, GSourceFunc callback, gpointer self) {
  g_source_set_callback(source, callback, self, nullptr);
  g_source_attach(source, g_main_context_get_thread_default());
  return source;
}

void drop_source(GSource*& source) {
  if (source == nullptr) return;
  g_source_destroy(source);
  g_source_unref(source);
  source = nullptr;
}

}  // namespace

EventSocket::EventSocket(GIOStream* stream, std::function<void(bool)> on_written, std::function<void()> on_closed)
    : stream_(G_IO_STREAM(g_object_ref(stream))),
      in_stream_(G_POLLABLE_INPUT_STREAM(g_io_stream_get_input_stream(stream))),
      out_stream_(G_POLLABLE_OUTPUT_STREAM(g_io_stream_get_output_stream(stream))),
      on_written_(std::move(on_written)),
      on_closed_(std::move(on_closed)) {
  read_source_ = attach(g_pollable_input_stream_create_source(in_stream_, nullptr),
                        G_SOURCE_FUNC(on_readable), this);
}

// Unlike shut, this does not call on_closed_, and bytes still queued are lost.
EventSocket::~EventSocket() {
  drop_source(read_source_);
  drop_source(write_source_);
  if (!g_io_stream_is_closed(stream_)) g_io_stream_close(stream_, nullptr, nullptr);
  g_object_unref(stream_);
}

void EventSocket::queue_frame(unsigned opcode, std::size_t length) {
  // Server frames are never masked.
  out_.push_back(static_cast<char>(0x80 | opcode));
  // The length takes one of three forms: 100 is the single byte 100, 300 is 126 then 0x01 0x2C,
  // and 70000 is 127 then eight bytes, high byte first.
  if (length < 126) {
    out_.push_back(static_cast<char>(length));
  } else if (length <= 0xFFFF) {
    out_.push_back(static_cast<char>(126));
    out_.push_back(static_cast<char>(length >> 8));
    out_.push_back(static_cast<char>(length & 0xFF));
  } else {
    out_.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8)
      out_.push_back(static_cast<char>((static_cast<std::uint64_t>(length) >> shift) & 0xFF));
  }
}

void EventSocket::send_text(const std::vector<std::string_view>& parts) {
  if (closed_ || close_sent_) return;
  std::size_t length = 0;
  for (auto part : parts) length += part.size();
  // Nothing was waiting, so the progress clock starts afresh; otherwise the quiet time before this
  // message would count as a stall.
  if (sent_ == out_.size()) {
    out_.clear();
    sent_ = 0;
    last_progress_ = std::chrono::steady_clock::now();
  }
  // Ten bytes is the longest header: two, plus eight of extended length.
  out_.reserve(out_.size() + length + 10);
  queue_frame(kOpText, length);
  for (auto part : parts) out_.append(part);
  write_out();
}

void EventSocket::close(unsigned short code) {
  if (closed_ || close_sent_) return;
  queue_frame(kOpClose, 2);
  out_.push_back(static_cast<char>(code >> 8));
  out_.push_back(static_cast<char>(code & 0xFF));
  // Set before write_out, which shuts the stream once the queue is empty and this is true. From
  // here on send_text queues nothing.
  close_sent_ = true;
  write_out();
}

// Writes until the queue is empty, the stream would block, or an error shuts the socket. It is
// entered both from the senders and from on_writable.
void EventSocket::write_out() {
  std::size_t sent_before = sent_;
  while (!closed_ && sent_ < out_.size()) {
    GError* error = nullptr;
    gssize n = g_pollable_output_stream_write_nonblocking(out_stream_, out_.data() + sent_, out_.size() - sent_,
                                                          nullptr, &error);
    if (n < 0) {
      bool would_block = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
      g_error_free(error);
      if (!would_block) return shut();
      // A source may still be armed from an earlier call; a second one would leak the first.
      if (write_source_ == nullptr)
        write_source_ = attach(g_pollable_output_stream_create_source(out_stream_, nullptr),
                               G_SOURCE_FUNC(on_writable), this);
      // Written bytes at the front are given back once they are a large part.
      bool progress = sent_ > sent_before;
      // With 700 KiB of 1 MiB written the front is erased; with 100 KiB written it stays, since
      // moving the large remainder would cost more than it frees.
      if (sent_ > kKeptCapacity && sent_ * 2 > out_.size()) {
        out_.erase(0, sent_);
        sent_ = 0;
      }
      if (progress && on_written_) on_written_(false);
      return;
    }
    sent_ += static_cast<std::size_t>(n);
    if (n > 0) last_progress_ = std::chrono::steady_clock::now();
  }
  if (closed_) return;
  // The source goes and the queue is reset before on_written_ runs, because that callback may call
  // send_text and arm a new source.
  drop_source(write_source_);
  out_.clear();
  sent_ = 0;
  // clear() keeps the capacity, so a large buffer is swapped for an empty one.
  if (out_.capacity() > kKeptCapacity) std::string().swap(out_);
  if (close_sent_) return shut();
  if (on_written_) on_written_(true);
}

gboolean EventSocket::on_writable(GObject*, gpointer self) {
  auto* socket = static_cast<EventSocket*>(self);
  // write_out drops this source when the queue is empty.
  g_source_ref(socket->write_source_);
  // The extra reference keeps the old source's address from being reused, so the comparison below
  // can tell it from a new source armed during write_out.
  GSource* source = socket->write_source_;
  socket->write_out();
  bool still_armed = socket->write_source_ == source;
  g_source_unref(source);
  return still_armed ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean EventSocket::on_readable(GObject*, gpointer self) {
  auto* socket = static_cast<EventSocket*>(self);
  char buf[kReadSize];
  // Reads until the stream would block, parsing after each chunk, so in_ carries only what
  // read_frames left over.
  for (;;) {
    GError* error = nullptr;
    gssize n = g_pollable_input_stream_read_nonblocking(socket->in_stream_, buf, sizeof buf, nullptr, &error);
    if (n < 0) {
      bool would_block = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
      g_error_free(error);
      if (would_block) return G_SOURCE_CONTINUE;
      socket->shut();
      return G_SOURCE_REMOVE;
    }
    // Zero bytes means that the client has ended its side.
    if (n == 0) {
      socket->shut();
      return G_SOURCE_REMOVE;
    }
    socket->in_.append(buf, static_cast<std::size_t>(n));
    socket->read_frames();
    if (socket->closed_) return G_SOURCE_REMOVE;
  }
}

// Takes whole frames off the front of in_ and returns when the next one is incomplete, to be
// called again after more bytes arrive.
void EventSocket::read_frames() {
  while (!closed_) {
    if (in_.size() < 2) return;
    auto byte = [this](std::size_t i) { return static_cast<unsigned char>(in_[i]); };
    unsigned opcode = byte(0) & 0x0F;
    bool masked = (byte(1) & 0x80) != 0;
    std::uint64_t length = byte(1) & 0x7F;
    std::size_t at = 2;
    if (length == 126) {
      if (in_.size() < 4) return;
      // The bytes 0x01 0x2C give 300.
      length = (std::uint64_t{byte(2)} << 8) | byte(3);
      at = 4;
    } else if (length == 127) {
      if (in_.size() < 10) return;
      length = 0;
      for (std::size_t i = 2; i < 10; ++i) length = (length << 8) | byte(i);
      at = 10;
    }
    // Every client frame is masked; a frame without a mask is not a browser's.
    if (!masked) return close(kCloseProtocolError);
    // Checked before the sum below, which a 64-bit length near its maximum would overflow.
    if (length > kMaxClientFrame) return close(kCloseTooBig);
    if (in_.size() < at + 4 + length) return;
    const unsigned char* mask = reinterpret_cast<const unsigned char*>(in_.data() + at);
    std::string payload = in_.substr(at + 4, length);
    // The four mask bytes repeat along the payload: byte 5 is combined with mask byte 1.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
    // payload is a copy, so it outlives this erase and a shut that empties in_.
    in_.erase(0, at + 4 + length);
    handle_frame(opcode, payload);
  }
}

void EventSocket::handle_frame(unsigned opcode, std::string_view payload) {
  switch (opcode) {
    case kOpPing:
      if (close_sent_) return;
      // A control frame carries at most 125 bytes; the length and the text appended below are cut
      // alike so that the header stays true.
      queue_frame(kOpPong, std::min<std::size_t>(payload.size(), 125));
      out_.append(payload.substr(0, 125));
      return write_out();
    case kOpClose:
      // Answer with the same code; the stream closes once it is written.
      if (close_sent_) return shut();
      // The first two bytes are the code, high byte first: 0x03 0xE8 is 1000, which also stands in
      // when the client gave none.
      close(payload.size() >= 2 ? static_cast<unsigned short>((static_cast<unsigned char>(payload[0]) << 8) |
                                                              static_cast<unsigned char>(payload[1]))
                                : 1000);
      return;
    case kOpText:
    case kOpBinary:
    case kOpContinuation:
    case kOpPong:
      return;  // the page has nothing to say over this socket
    default:
      return close(kCloseProtocolError);
  }
}

void EventSocket::shut() {
  if (closed_) return;
  // Set first, so a call that comes back here returns at once and on_closed_ runs only once.
  closed_ = true;
  drop_source(write_source_);
  // The read source may be the caller; it is removed by its own return value.
  if (read_source_ != nullptr) {
    g_source_destroy(read_source_);
    g_source_unref(read_source_);
    read_source_ = nullptr;
  }
  g_io_stream_close(stream_, nullptr, nullptr);
  std::string().swap(out_);
  std::string().swap(in_);
  sent_ = 0;
  // Last, when the sources are gone and queued() is 0.
  if (on_closed_) on_closed_();
}

}  // namespace kavel::framework
