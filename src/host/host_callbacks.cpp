#include "host/host_callbacks.h"

#include <gtk/gtk.h>

#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "common/main_loop.h"
#include "framework/services.h"
#include "framework/worker_pool.h"
#include "host/bridge_functions.h"
#include "host/engine.h"
#include "host/kavel_halvane_view.h"

namespace kavel::host {

// X11 has a selection clipboard besides the standard one: PRIMARY.
const halvane_host_callbacks kHostCallbacks = {
    nullptr, true, kavel_wakeup, kavel_action, kavel_read_clipboard, kavel_confirm_read_clipboard,
    kavel_write_clipboard, kavel_close_surface, kavel_performs,
};

bool may_open_url(const char* url) {
  if (url == nullptr || !g_uri_is_valid(url, G_URI_FLAGS_NONE, nullptr)) return false;
  g_autofree char* scheme = g_uri_parse_scheme(url);
  if (scheme == nullptr) return false;
  std::string s(scheme);
  for (char& c : s) c = char(g_ascii_tolower(c));
  if (s == "http" || s == "https" || s == "mailto") return true;
  if (s != "file") return false;
  g_autofree char* path = g_filename_from_uri(url, nullptr, nullptr);
  struct stat st;
  return path != nullptr && stat(path, &st) == 0;
}

GdkAtom selection_atom(halvane_clipboard_e clipboard) {
  // Selections and middle-click pastes use PRIMARY; copy and paste CLIPBOARD.
  return clipboard == HALVANE_CLIPBOARD_STANDARD ? GDK_SELECTION_CLIPBOARD : GDK_SELECTION_PRIMARY;
}

const char* plain_text_of(const halvane_clipboard_item* items, size_t count) {
  if (items == nullptr) return nullptr;
  for (size_t i = 0; i < count; ++i) {
    if (items[i].mime != nullptr && items[i].data != nullptr && std::strcmp(items[i].mime, "text/plain") == 0)
      return items[i].data;
  }
  return nullptr;
}

namespace {

// A request the engine handed over, answered once the user or the clipboard
// has spoken, if the view still exists then.
struct PendingRequest {
  std::weak_ptr<KavelHalvaneView*> view;
  void* request;
  std::string text;
  halvane_clipboard_request_e kind;
};

halvane_surface_t surface_of(const PendingRequest& pending) {
  auto alive = pending.view.lock();
  return alive && *alive != nullptr ? (*alive)->surface() : nullptr;
}

GtkClipboard* clipboard_of(KavelHalvaneView* view, halvane_clipboard_e clipboard) {
  return gtk_widget_get_clipboard(view->widget(), selection_atom(clipboard));
}

constexpr const char* kAskerWatch = "dovrin-asker-watch";

// A program's question goes with the program: once a reply would reach
// anyone else (it ended, another process joined its foreground or took it),
// the terminal was reset or the view has a new shell, the dialog closes
// unanswered (the program gets no reply; an Allow too late sends nothing).
void watch_asker(GtkWidget* dialog, PendingRequest* pending) {
  struct Watch {
    GtkWidget* dialog;
    PendingRequest* pending;
  };
  const guint id = g_timeout_add_full(
      G_PRIORITY_DEFAULT, 200,
      [](gpointer data) -> gboolean {
        const auto* w = static_cast<Watch*>(data);
        halvane_surface_t surface = surface_of(*w->pending);
        if (surface != nullptr && halvane_surface_clipboard_request_pending(surface, w->pending->request))
          return G_SOURCE_CONTINUE;
        g_object_set_data(G_OBJECT(w->dialog), kAskerWatch, nullptr);
        gtk_dialog_response(GTK_DIALOG(w->dialog), GTK_RESPONSE_NONE);
        return G_SOURCE_REMOVE;
      },
      new Watch{dialog, pending}, [](gpointer data) { delete static_cast<Watch*>(data); });
  g_object_set_data(G_OBJECT(dialog), kAskerWatch, GUINT_TO_POINTER(id));
}

// The question for the user: an unsafe paste, or a program reading the clipboard.
void ask_user(KavelHalvaneView* view, PendingRequest* pending) {
  GtkWidget* top = gtk_widget_get_toplevel(view->widget());
  GtkWindow* parent = GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
  bool paste = pending->kind == HALVANE_CLIPBOARD_REQUEST_PASTE;
  const char* question =
      paste ? "Paste text that may run commands?" : "Allow a program in the terminal to read the clipboard?";
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", question);
  gtk_window_set_title(GTK_WINDOW(dialog), question);
  std::string shown = pending->text.substr(0, 2000);
  if (pending->text.size() > shown.size()) shown += "\n…";
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog), "%s",
      paste ? ("The text holds line breaks or control characters, so pasting it can run commands at once:\n\n" +
               shown).c_str()
            : "The program would receive what the clipboard holds.");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, paste ? "_Paste" : "_Allow",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                     std::unique_ptr<PendingRequest> p(static_cast<PendingRequest*>(data));
                     if (const guint watch = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(d), kAskerWatch)))
                       g_source_remove(watch);
                     gtk_widget_destroy(GTK_WIDGET(d));
                     halvane_surface_t surface = surface_of(*p);
                     if (surface == nullptr) return;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       halvane_surface_complete_clipboard_request(surface, p->text.data(), p->text.size(), p->request, true);
                     } else if (p->kind == HALVANE_CLIPBOARD_REQUEST_PASTE) {
                       // An empty paste writes nothing and frees the request.
                       halvane_surface_complete_clipboard_request(surface, "", 0, p->request, true);
                     }
                     // A refused clipboard read stays unanswered: the program gets no reply.
                   }),
                   pending);
  if (!paste) watch_asker(dialog, pending);
  gtk_widget_show(dialog);
}

}  // namespace

}  // namespace kavel::host

using kavel::host::KavelHalvaneView;
using kavel::host::PendingRequest;

extern "C" void kavel_wakeup(void* userdata) {
  // Each wake-up queues one tick; a tick that finds nothing does nothing.
  kavel::post_to_main_loop([userdata] { kavel_tick(userdata); }, kavel::Post::later);
}

extern "C" void kavel_tick(void*) {
  if (halvane_app_t app = kavel::host::engine_app()) halvane_app_tick(app);
}

extern "C" bool kavel_action(halvane_app_t, halvane_target target, halvane_action action) {
  if (action.kind == HALVANE_ACTION_SHOW_CHILD_EXITED) {
    if (target.kind == HALVANE_TARGET_SURFACE) kavel::host::shell_exited(target.surface, action.action.child_exited.exit_code);
    // The page says it, with what a key does here (start the next shell);
    // the engine's own line would say a key closes the terminal.
    return true;
  }
  if (action.kind != HALVANE_ACTION_OPEN_URL || action.action.open_url.url == nullptr) return false;
  std::string url(action.action.open_url.url, action.action.open_url.len);
  if (url.find('\0') != std::string::npos || !kavel::host::may_open_url(url.c_str())) return false;
  // Finding and starting the handler reads files and may ask the session
  // bus: not on the main loop, which the terminals need.
  kavel::framework::run_on_worker_logged([url] { kavel::framework::open_with_desktop_handler(url); }, "terminal link");
  return true;
}

namespace {

// Answers a paste request with what the clipboard held.
void complete_paste(gpointer pending, std::string_view text) {
  std::unique_ptr<kavel::host::PendingRequest> p(static_cast<kavel::host::PendingRequest*>(pending));
  if (halvane_surface_t surface = kavel::host::surface_of(*p)) {
    halvane_surface_complete_clipboard_request(surface, text.data(), text.size(), p->request, false);
  }
}

}  // namespace

extern "C" bool kavel_read_clipboard(void* userdata, halvane_clipboard_e clipboard, void* request) {
  KavelHalvaneView* view = KavelHalvaneView::from_userdata(userdata);
  if (view == nullptr || view->surface() == nullptr) return false;
  // Asked without a nested main loop: the engine call that asks has returned
  // by the time the text arrives.
  auto* pending = new PendingRequest{view->liveness(), request, {}, HALVANE_CLIPBOARD_REQUEST_PASTE};
  // UTF-8 text with its length first, so that nothing after a NUL byte is
  // lost; GTK's text request (a C string) only for owners that offer no
  // UTF8_STRING (Latin-1 STRING, say).
  gtk_clipboard_request_contents(
      kavel::host::clipboard_of(view, clipboard), gdk_atom_intern_static_string("UTF8_STRING"),
      [](GtkClipboard* from, GtkSelectionData* data, gpointer pending) {
        const gint length = data != nullptr ? gtk_selection_data_get_length(data) : -1;
        if (length < 0) {
          gtk_clipboard_request_text(from, [](GtkClipboard*, const char* text, gpointer pending) {
            complete_paste(pending, text != nullptr ? text : "");
          }, pending);
          return;
        }
        complete_paste(pending, std::string_view(reinterpret_cast<const char*>(gtk_selection_data_get_data(data)),
                                                 size_t(length)));
      },
      pending);
  return true;
}

extern "C" void kavel_confirm_read_clipboard(void* userdata, const char* text, uintptr_t len, void* request,
                                             halvane_clipboard_request_e kind) {
  KavelHalvaneView* view = KavelHalvaneView::from_userdata(userdata);
  if (view == nullptr || view->surface() == nullptr) return;
  if (kind != HALVANE_CLIPBOARD_REQUEST_PASTE && kind != HALVANE_CLIPBOARD_REQUEST_OSC_52_READ) return;
  std::string value = text != nullptr ? std::string(text, len) : std::string();
  kavel::host::ask_user(view, new PendingRequest{view->liveness(), request, std::move(value), kind});
}

extern "C" void kavel_write_clipboard(void* userdata, halvane_clipboard_e clipboard,
                                      const halvane_clipboard_item* items, size_t count, bool confirm) {
  KavelHalvaneView* view = KavelHalvaneView::from_userdata(userdata);
  if (view == nullptr || confirm) return;
  // Only plain text: other types (text/html) are never written.
  if (const char* text = kavel::host::plain_text_of(items, count))
    gtk_clipboard_set_text(kavel::host::clipboard_of(view, clipboard), text, -1);
}

extern "C" bool kavel_performs(void*, uint32_t action_kind) { return action_kind == HALVANE_ACTION_OPEN_URL; }

namespace {

using Liveness = std::weak_ptr<KavelHalvaneView*>;

// Closing ends the shell: asked first, as GNOME Terminal asks, while a
// program other than the shell runs in it. Closing is the default answer.
void ask_to_close(KavelHalvaneView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(view->widget());
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", "Close this terminal?");
  gtk_window_set_title(GTK_WINDOW(dialog), "Close this terminal?");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           "A program is still running in it. Closing the terminal ends it.");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "C_lose Terminal", GTK_RESPONSE_ACCEPT,
                         nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                          gtk_widget_destroy(GTK_WIDGET(d));
                          auto alive = static_cast<Liveness*>(data)->lock();
                          if (response == GTK_RESPONSE_ACCEPT && alive && *alive != nullptr)
                            kavel::host::close_requested(*alive);
                        }),
                        new Liveness(view->liveness()),
                        [](gpointer data, GClosure*) { delete static_cast<Liveness*>(data); }, GConnectFlags(0));
  gtk_widget_show(dialog);
}

struct CloseRequest {
  Liveness view;
  bool confirm;
};

}  // namespace

extern "C" void kavel_close_surface(void* userdata, bool needs_confirmation) {
  KavelHalvaneView* view = KavelHalvaneView::from_userdata(userdata);
  if (view == nullptr || !view->takes_close()) return;
  // Keys typed after the close are the next shell's, also those GTK hands
  // over before the close below runs.
  if (!needs_confirmation) view->hold_keys();
  // Later, on the main loop: the engine is in the middle of a call now.
  kavel::post_to_main_loop(
      [request = CloseRequest{view->liveness(), needs_confirmation}] {
        auto alive = request.view.lock();
        if (alive && *alive != nullptr) {
          if (request.confirm) ask_to_close(*alive);
          else kavel::host::close_requested(*alive);
        }
      },
      kavel::Post::later);
}
