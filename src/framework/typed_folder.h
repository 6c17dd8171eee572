#pragma once
// Return on a folder typed into GTK's own chooser chooses that folder. GTK's
// location entry otherwise lets its completion decide: it appends "/" and
// then the folder's only subfolder, which Return chose instead; with several
// subfolders to offer, Return chose nothing.

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kavel::framework {

// The folder that the location entry's `text` names: "~" expanded, a relative
// path taken from `current_folder`, trailing slashes dropped; nothing when no
// such folder exists.
std::optional<std::filesystem::path> typed_folder(const std::string& text, const std::filesystem::path& current_folder);

// Watches `dialog`, GTK's folder chooser dialog: Return in its location entry
// on an existing folder calls `chosen` with it (and GTK does nothing more);
// anything else stays GTK's. `chosen` must outlive the dialog.
void choose_typed_folder_on_return(GtkWindow* dialog, std::function<void(std::string)>* chosen);

// The file chooser dialog among the toplevels that is not in `before`: the one
// GtkFileChooserNative made for itself since, when no portal stands in.
GtkWindow* new_chooser_dialog(GList* before);

}  // namespace kavel::framework
