#pragma once
// The context both web views share. The page's address carries its window's
// token, and WebKit keys its caches and website data by address: all of it
// stays in memory, so nothing WebKit writes to disk can show the token to
// another account.

#include <webkit2/webkit2.h>

namespace kavel::desktop {

// A new context whose website data and caches live in memory only; the
// caller holds one reference.
WebKitWebContext* new_private_web_context();

}  // namespace kavel::desktop
