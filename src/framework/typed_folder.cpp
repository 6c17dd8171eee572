/*
 * Lets Return in GTK's folder chooser pick the folder typed. The key handler takes the text from
 * the location entry, resolves it against the chooser's current folder and calls the callback, or
 * leaves the key to GTK when no folder matches.
 */
#include "framework/typed_folder.h"

#include <gdk/gdkkeysyms.h>

#include <cstring>

#include "common/home_path.h"

namespace kavel::framework {

std::optional<std::filesystem::path> typed_folder(const std::string& text, const std::filesystem::path& current_folder) {
  // The loop stops at one character, so "/" survives while "/home/x//" becomes "/home/x".
  std::string trimmed = text;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  if (trimmed.empty()) return std::nullopt;
  std::filesystem::path path = expand_home(trimmed);
  if (path.is_relative()) path = current_folder / path;
  // With an error code, a path that cannot be examined counts as no folder instead of throwing.
  std::error_code ec;
  if (!std::filesystem::is_directory(path, ec)) return std::nullopt;
  return path.lexically_normal();
}

namespace {

// The entry's class is private to GTK, so only its type name can be compared.
bool is_location_entry(GtkWidget* widget) {
  return widget != nullptr && std::strcmp(G_OBJECT_TYPE_NAME(widget), "GtkFileChooserEntry") == 0;
}

gboolean on_key_press(GtkWidget* dialog, GdkEventKey* event, gpointer data) {
  if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter && event->keyval != GDK_KEY_ISO_Enter)
    return FALSE;
  // Return with Ctrl, Shift or Alt stays GTK's. Caps Lock is not in this mask and does not matter.
  if ((event->state & gtk_accelerator_get_default_mod_mask()) != 0) return FALSE;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog));
  if (!is_location_entry(focus)) return FALSE;
  char* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
  std::filesystem::path folder = current != nullptr ? current : "";
  g_free(current);
  // The inline completion's suggestion is the selected end of the text: the
  // folder typed comes first, the suggested one when only it exists.
  const char* text = gtk_entry_get_text(GTK_ENTRY(focus));
  int start = 0, end = 0;
  std::string typed = text;
  // The bounds count characters, not bytes, hence the UTF-8 helpers. For "/srv/photos/" with
  // "tos/" selected, start is 8 and end is 12, so "/srv/pho" is tried first and the full text
  // after it.
  if (gtk_editable_get_selection_bounds(GTK_EDITABLE(focus), &start, &end) &&
      end == static_cast<int>(g_utf8_strlen(text, -1)))
    typed.assign(text, static_cast<const char*>(g_utf8_offset_to_pointer(text, start)));
  auto chosen = typed_folder(typed, folder);
  if (!chosen) chosen = typed_folder(text, folder);
  if (!chosen) return FALSE;
  (*static_cast<std::function<void(std::string)>*>(data))(chosen->string());
  return TRUE;
}

}  // namespace

void choose_typed_folder_on_return(GtkWindow* dialog, std::function<void(std::string)>* chosen) {
  g_signal_connect(dialog, "key-press-event", G_CALLBACK(on_key_press), chosen);
}

GtkWindow* new_chooser_dialog(GList* before) {
  GtkWindow* found = nullptr;
  GList* now = gtk_window_list_toplevels();
  for (GList* w = now; w != nullptr && found == nullptr; w = w->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && g_list_find(before, w->data) == nullptr) found = GTK_WINDOW(w->data);
  // Frees only the list; the windows belong to GTK.
  g_list_free(now);
  return found;
}

}  // namespace kavel::framework
