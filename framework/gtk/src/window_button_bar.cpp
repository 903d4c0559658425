/*
 * Creates the drawn window buttons for a window and adds them to its overlay. It wires their
 * clicks to closing, minimising, toggling maximise and opening the window menu. Presses between
 * the buttons go first to the content's press handling, then double presses toggle maximise and
 * single presses start a window move. The callbacks hold the window state only weakly.
 */
#include "window_button_bar.h"

#include "window_buttons.h"
#include "window_signals.h"

namespace fw::gtk {

void build_buttons(WindowState& s, const WindowEntry& entry) {
  std::weak_ptr<WindowState> weak = s.weak_from_this();
  WindowButtonsCallbacks callbacks;
  callbacks.activated = [weak](WindowButton which, const GdkEventButton& event) {
    auto s = weak.lock();
    if (!s || s->window == nullptr) return;
    switch (which) {
      case WindowButton::Close:
        s->request_close();
        break;
      case WindowButton::Minimize:
        gtk_window_iconify(s->window);
        break;
      case WindowButton::Zoom:
        s->perform(PredefinedItem::Maximize);
        break;
      case WindowButton::Menu:
        s->popup_menu(reinterpret_cast<const GdkEvent*>(&event));
        break;
    }
  };
  // A press the content handler takes, such as one that began a resize, goes no further. A double
  // press toggles maximise, and a single press moves the window using the event's button, root
  // coordinates and time.
  callbacks.background_press = [weak](const GdkEventButton& event) {
    auto s = weak.lock();
    if (!s || s->window == nullptr) return;
    if (on_content_press(*s, event)) return;
    if (event.type == GDK_2BUTTON_PRESS) {
      s->perform(PredefinedItem::Maximize);
    } else if (event.type == GDK_BUTTON_PRESS) {
      gtk_window_begin_move_drag(s->window, static_cast<gint>(event.button), static_cast<gint>(event.x_root),
                                 static_cast<gint>(event.y_root), event.time);
    }
  };
  s.buttons = make_window_buttons(
      std::move(callbacks),
      WindowButtonsEnabled{entry.closable, entry.minimizable, entry.maximizable && entry.resizable});
  gtk_overlay_add_overlay(GTK_OVERLAY(s.overlay), s.buttons);
}

}  // namespace fw::gtk
