/*
 * Builds and shows a GTK About dialog from AppInfo, setting only the fields that are non-empty;
 * the dialog destroys itself on any response.
 */
#include "about_dialog.h"

namespace fw::gtk {

void show_about(GtkWindow* parent, const AppInfo& info) {
  GtkWidget* dialog = gtk_about_dialog_new();
  auto* about = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about, info.product_name.c_str());
  if (!info.version.empty()) gtk_about_dialog_set_version(about, info.version.c_str());
  if (!info.description.empty()) gtk_about_dialog_set_comments(about, info.description.c_str());
  if (!info.authors.empty()) {
    // GTK takes a null-terminated array; the whole authors string goes in as a single entry.
    const char* authors[] = {info.authors.c_str(), nullptr};
    gtk_about_dialog_set_authors(about, authors);
  }
  if (parent != nullptr) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace fw::gtk
