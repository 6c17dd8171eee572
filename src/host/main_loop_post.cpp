#include "host/main_loop_post.h"

#include <glib.h>

namespace kavel::host {

void post_to_main_loop(std::function<void()> task) {
  // Sources of one priority run in the order they were added.
  g_main_context_invoke_full(
      g_main_context_default(), G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

bool on_main_loop() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace kavel::host
