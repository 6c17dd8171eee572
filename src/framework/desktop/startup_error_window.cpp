/*
 * Turns a CatalogueProblem into a GTK message dialog. problem_dialog builds it unshown, and the
 * two callers differ in how they wait: one runs a nested loop until the user answers, the other
 * returns at once and leaves the dialog to a signal handler.
 */
#include "framework/desktop/startup_error_window.h"

#include <gtk/gtk.h>

namespace kavel::desktop {

namespace {

GtkWidget* problem_dialog(const CatalogueProblem& problem, GtkMessageType type) {
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_CLOSE, "%s", problem.title.c_str());
  // The texts are passed as arguments to "%s", so a percent sign in them is shown as it is.
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s\n\n%s", problem.detail.c_str(),
                                           problem.advice.c_str());
  // The title names the problem too: it is what a task bar lists.
  gtk_window_set_title(GTK_WINDOW(dialog), ("Dovrin: " + problem.title).c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  return dialog;
}

}  // namespace

void run_problem_window(const CatalogueProblem& problem) {
  GtkWidget* dialog = problem_dialog(problem, GTK_MESSAGE_ERROR);
  gtk_dialog_run(GTK_DIALOG(dialog));
  // gtk_dialog_run leaves the dialog alive, so it is destroyed here.
  gtk_widget_destroy(dialog);
}

void show_notice_window(const CatalogueProblem& notice) {
  GtkWidget* dialog = problem_dialog(notice, GTK_MESSAGE_WARNING);
  // problem_dialog makes every dialog modal; a notice must not block the app's other windows.
  gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace kavel::desktop
