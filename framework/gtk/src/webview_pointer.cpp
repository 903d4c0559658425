#include "webview_pointer.h"

#include "log.h"
#include "webview_shared.h"

namespace fw::gtk {
namespace {

// The mouse's side buttons: the engine has no page event of their own for them (it hands
// them to the page as primary-button presses), so the view goes back and forward itself,
// as browsers do, and the page sees neither the press nor the release.
constexpr guint BACK_BUTTON = 8;
constexpr guint FORWARD_BUTTON = 9;

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  // The page gets the press unless the window took it (a press on its resize band).
  return guarded_value("button-press", FALSE, [&]() -> gboolean {
    auto s = lock(data);
    if (event->button == BACK_BUTTON || event->button == FORWARD_BUTTON) {
      if (event->type == GDK_BUTTON_PRESS && s->view != nullptr) {
        if (event->button == BACK_BUTTON) {
          webkit_web_view_go_back(s->view);
        } else {
          webkit_web_view_go_forward(s->view);
        }
      }
      return TRUE;
    }
    return s->on_press && s->on_press(*event) ? TRUE : FALSE;
  });
}

gboolean on_side_button_release(GtkWidget*, GdkEventButton* event, gpointer) {
  return event->button == BACK_BUTTON || event->button == FORWARD_BUTTON ? TRUE : FALSE;
}

}  // namespace

void connect_pointer_signals(WebKitWebView* view, ViewState* state) {
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), state);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_side_button_release), state);
}

}  // namespace fw::gtk
