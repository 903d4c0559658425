/*
 * Styles every framework window from one process-wide style sheet, and tells from the desktop
 * settings whether the active GTK theme is dark.
 */
#include "window_theme.h"

#include <gtk/gtk.h>

#include <cstring>

namespace fw::gtk {
namespace {

constexpr const char* CSS = R"css(
window.fw-window, window.fw-window.background, #fw-content { background-color: #020308; }
#fw-titlebar { min-height: 0; padding: 0; margin: 0; border: none; box-shadow: none; background: none; }
window.fw-window decoration { border-radius: 0; }
window.fw-window.solid-csd decoration { margin: 0; padding: 0; border: none; box-shadow: none; }
)css";

}  // namespace

void install_css_once() {
  // done is set only after the provider is added, so a call made before a screen exists is retried
  // by the next call.
  static bool done = false;
  if (done) return;
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) return;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, CSS, -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen holds its own reference to the provider, so this one can be dropped.
  g_object_unref(provider);
  done = true;
}

bool current_theme_dark() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  // Dark when the application prefers it, or the theme name marks a dark variant: "Adwaita-dark",
  // "Adwaita-Dark" and "Adwaita:dark" all count.
  bool dark = prefer_dark ||
              (name != nullptr && (g_str_has_suffix(name, "-dark") || g_str_has_suffix(name, "-Dark") ||
                                   std::strstr(name, ":dark") != nullptr));
  g_free(name);
  return dark;
}

}  // namespace fw::gtk
