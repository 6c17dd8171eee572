#pragma once
// The bridge's TCP connections as libsoup is handed them. libsoup never lets
// go of a kept-alive connection whose end it read between two requests, and
// the connection can no longer be taken from it then. So while libsoup has
// the connection, the end of the stream (or a read error) reads as "nothing
// yet": the listener sees the end on the socket and takes the connection from
// libsoup, which it still can. For the connection's next owner, the end reads
// as the end again.

#include <gio/gio.h>

namespace kavel::framework {

GSocketConnection* held_end_connection_new(GSocket* socket);

// From now on the end of the stream reads as such.
void held_end_connection_release(GSocketConnection* connection);

}  // namespace kavel::framework
