/*
 * Makes WebKit contexts with the library's ephemeral constructor.
 */
#include "framework/desktop/web_context.h"

namespace kavel::desktop {

WebKitWebContext* new_private_web_context() { return webkit_web_context_new_ephemeral(); }

}  // namespace kavel::desktop
