/*
 * Handles zoom shortcuts on a web view. A key press with Ctrl held, and neither Alt nor Super,
 * steps the zoom level up or down or resets it to 1.0, but only while the view's state has zoom
 * hotkeys on. Returning TRUE stops the key there; FALSE lets it reach the page.
 */
#include "webview_zoom_keys.h"

#include "fw/zoom_steps.h"
#include "log.h"
#include "webview_shared.h"

namespace fw::gtk {
namespace {

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  return guarded_value("key-press", FALSE, [&]() -> gboolean {
    auto s = lock(data);
    if (!s->zoom_hotkeys) return FALSE;
    GdkModifierType mods =
        static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
    if ((mods & GDK_CONTROL_MASK) == 0 || (mods & (GDK_MOD1_MASK | GDK_SUPER_MASK)) != 0) return FALSE;
    auto* view = WEBKIT_WEB_VIEW(widget);
    double current = webkit_web_view_get_zoom_level(view);
    switch (event->keyval) {
      case GDK_KEY_plus:
      case GDK_KEY_equal:
      case GDK_KEY_KP_Add:
        webkit_web_view_set_zoom_level(view, zoom_step_up(current));
        return TRUE;
      case GDK_KEY_minus:
      case GDK_KEY_underscore:
      case GDK_KEY_KP_Subtract:
        webkit_web_view_set_zoom_level(view, zoom_step_down(current));
        return TRUE;
      case GDK_KEY_0:
      case GDK_KEY_KP_0:
        webkit_web_view_set_zoom_level(view, 1.0);
        return TRUE;
      default:
        return FALSE;
    }
  });
}

}  // namespace

void connect_zoom_keys(WebKitWebView* view, ViewState* state) {
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), state);
}

}  // namespace fw::gtk
