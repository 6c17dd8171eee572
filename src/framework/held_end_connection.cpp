/*
 * Gives a TCP connection an input stream that can hide its own end. Non-blocking reads pass
 * through a GIO filter stream to the socket's input, and an end or failure comes back as
 * would-block until a flag on the filter is set. The connection builds that filter once and keeps
 * it, so the flag set on release is the one later reads check.
 */
#include "framework/held_end_connection.h"

namespace kavel::framework {

namespace {

// ---- The input stream: the base's bytes, the end held back ----

struct HeldEndInput {
  GFilterInputStream parent;
  bool released;
};

struct HeldEndInputClass {
  GFilterInputStreamClass parent_class;
};

void held_end_input_pollable_init(GPollableInputStreamInterface* iface);

G_DEFINE_TYPE_WITH_CODE(HeldEndInput, held_end_input, G_TYPE_FILTER_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, held_end_input_pollable_init))

void held_end_input_init(HeldEndInput* self) { self->released = false; }

// Nothing is overridden, so a blocking read takes the filter's plain path and shows the end even
// before release.
void held_end_input_class_init(HeldEndInputClass*) {}

GPollableInputStream* base_of(GPollableInputStream* stream) {
  return G_POLLABLE_INPUT_STREAM(g_filter_input_stream_get_base_stream(G_FILTER_INPUT_STREAM(stream)));
}

gboolean can_poll(GPollableInputStream* stream) { return g_pollable_input_stream_can_poll(base_of(stream)); }

gboolean is_readable(GPollableInputStream* stream) { return g_pollable_input_stream_is_readable(base_of(stream)); }

GSource* create_source(GPollableInputStream* stream, GCancellable* cancellable) {
  // The wrapping source below watches the cancellable and calls back with this stream, so the base
  // source needs neither.
  GSource* base_source = g_pollable_input_stream_create_source(base_of(stream), nullptr);
  GSource* source = g_pollable_source_new_full(stream, base_source, cancellable);
  // The wrapping source holds its own reference to its child.
  g_source_unref(base_source);
  return source;
}

gssize read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
  GError* own = nullptr;
  const gssize n = g_pollable_input_stream_read_nonblocking(base_of(stream), buffer, count, nullptr, &own);
  // With count 4096, n = 0 is an end; n = -1 with would-block is not, and passes on unchanged.
  const bool ended = (n == 0 && count > 0) || (n < 0 && !g_error_matches(own, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK));
  if (ended && !reinterpret_cast<HeldEndInput*>(stream)->released) {
    // `own` is still null after a plain end, which g_clear_error accepts.
    g_clear_error(&own);
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK, "nothing to read yet");
    return -1;
  }
  if (own != nullptr) g_propagate_error(error, own);
  return n;
}

void held_end_input_pollable_init(GPollableInputStreamInterface* iface) {
  iface->can_poll = can_poll;
  iface->is_readable = is_readable;
  iface->create_source = create_source;
  iface->read_nonblocking = read_nonblocking;
}

// ---- The connection: a TCP connection whose input is the stream above ----

struct HeldEndConnection {
  GTcpConnection parent;
  // Owned; null until first asked for.
  GInputStream* input;
};

struct HeldEndConnectionClass {
  GTcpConnectionClass parent_class;
};

G_DEFINE_TYPE(HeldEndConnection, held_end_connection, G_TYPE_TCP_CONNECTION)

void held_end_connection_init(HeldEndConnection* self) { self->input = nullptr; }

GInputStream* get_input_stream(GIOStream* stream) {
  auto* self = reinterpret_cast<HeldEndConnection*>(stream);
  if (self->input == nullptr) {
    // Asked through the parent class, since the public getter would come back here without end.
    // The base is borrowed; the filter takes its own reference.
    GInputStream* base = G_IO_STREAM_CLASS(held_end_connection_parent_class)->get_input_stream(stream);
    self->input = G_INPUT_STREAM(g_object_new(held_end_input_get_type(), "base-stream", base, nullptr));
  }
  return self->input;
}

void dispose(GObject* object) {
  // Dispose may run more than once, so the pointer is nulled as well.
  g_clear_object(&reinterpret_cast<HeldEndConnection*>(object)->input);
  G_OBJECT_CLASS(held_end_connection_parent_class)->dispose(object);
}

void held_end_connection_class_init(HeldEndConnectionClass* klass) {
  G_IO_STREAM_CLASS(klass)->get_input_stream = get_input_stream;
  G_OBJECT_CLASS(klass)->dispose = dispose;
}

}  // namespace

GSocketConnection* held_end_connection_new(GSocket* socket) {
  return G_SOCKET_CONNECTION(g_object_new(held_end_connection_get_type(), "socket", socket, nullptr));
}

void held_end_connection_release(GSocketConnection* connection) {
  // This builds the filter if none exists yet, so release also works before the first read. The
  // cast requires a connection from held_end_connection_new.
  GInputStream* input = g_io_stream_get_input_stream(G_IO_STREAM(connection));
  reinterpret_cast<HeldEndInput*>(input)->released = true;
}

}  // namespace kavel::framework
