// The GTK file dialogs of desktop mode, in a file of their own so that a
// program that never shows one does not link GTK.

#include <gtk/gtk.h>

#include "common/main_loop.h"
#include "framework/hosts.h"
#include "framework/typed_folder.h"

namespace kavel::framework {

namespace {

struct PendingDialog {
  GtkFileChooserNative* dialog;
  std::function<void(DialogResult)> done;
  std::function<void(std::string)> typed;  // a folder chosen by Return in the location entry
};

void finish(PendingDialog* pending, DialogResult result) {
  pending->done(std::move(result));
  g_object_unref(pending->dialog);
  delete pending;
}

// A hidden native dialog sends no response: the typed folder is the answer.
// It is given from the main loop, after the key press that chose it.
void choose_typed(PendingDialog* pending, std::string folder) {
  gtk_native_dialog_hide(GTK_NATIVE_DIALOG(pending->dialog));
  post_to_main_loop(
      [pending, folder = std::move(folder)]() mutable {
        DialogResult result;
        result.paths.push_back(std::move(folder));
        finish(pending, std::move(result));
      },
      Post::when_idle);
}

void on_response(GtkNativeDialog* native, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  DialogResult result;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(native));
    for (GSList* f = files; f != nullptr; f = f->next) {
      char* path = g_file_get_path(G_FILE(f->data));
      if (path != nullptr) result.paths.emplace_back(path);
      g_free(path);
    }
    g_slist_free_full(files, g_object_unref);
  }
  finish(pending, std::move(result));
}

}  // namespace

void GtkDialogHost::show(const std::string& window, const DialogOptions& options,
                         std::function<void(DialogResult)> done) {
  GtkFileChooserAction action = options.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = options.title.value_or(options.save ? "Save" : "Open");
  GList* before = gtk_window_list_toplevels();
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), parent_of_ ? parent_of_(window) : nullptr, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, !options.save && options.multiple);
  if (options.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (options.default_path) {
    GFile* file = g_file_new_for_path(options.default_path->c_str());
    if (g_file_query_file_type(file, G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY) {
      gtk_file_chooser_set_current_folder_file(chooser, file, nullptr);
    } else if (options.save) {
      GFile* parent = g_file_get_parent(file);
      if (parent != nullptr && g_file_query_exists(parent, nullptr))
        gtk_file_chooser_set_current_folder_file(chooser, parent, nullptr);
      if (parent != nullptr) g_object_unref(parent);
      char* name = g_file_get_basename(file);
      gtk_file_chooser_set_current_name(chooser, name);
      g_free(name);
    } else {
      gtk_file_chooser_set_file(chooser, file, nullptr);
    }
    g_object_unref(file);
  } else {
    // GTK opens on "Recent" otherwise, where a folder chooser has nothing to
    // choose and its Open button stays disabled.
    gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  }
  for (const auto& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  auto* pending = new PendingDialog{dialog, std::move(done), {}};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  if (action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) {
    if (GtkWindow* shown = new_chooser_dialog(before)) {
      pending->typed = [pending](std::string folder) { choose_typed(pending, std::move(folder)); };
      choose_typed_folder_on_return(shown, &pending->typed);
    }
  }
  g_list_free(before);
}

}  // namespace kavel::framework
