// The window's menu and the predefined menu items it performs itself.
#include <webkit2/webkit2.h>

#include "about_dialog.h"
#include "gtk_window.h"
#include "window_buttons.h"

namespace fw::gtk {

// Does nothing without a window. With no menu in the shared backend, any installed menu is
// removed. Otherwise the actions hold only weak pointers, so the menu keeps neither the window
// state nor the backend alive; an item chosen after either is gone does nothing.
void WindowState::install_menu() {
  if (window == nullptr) return;
  if (!shared->menu) {
    remove_window_menu(window, menu);
    return;
  }
  std::weak_ptr<WindowState> weak = weak_from_this();
  auto actions = std::make_shared<MenuActions>();
  std::weak_ptr<BackendShared> backend = shared;
  actions->own = [backend](const std::string& id) {
    auto b = backend.lock();
    if (b && b->menu_activated) b->menu_activated(id);
  };
  actions->predefined = [weak](PredefinedItem item) {
    if (auto s = weak.lock()) s->perform(item);
  };
  install_window_menu(window, menu, *shared->menu, shared->app_name(), std::move(actions));
}

// Opens under the drawn menu button when the button bar is visible and realized. The rect spans x
// 68 to 78 and is 32 − 6 = 26 high, and the menu's top-left meets the rect's bottom-left.
// Otherwise it opens at the overlay's top-left, and failing that at the pointer.
void WindowState::popup_menu(const GdkEvent* trigger) {
  if (window == nullptr || menu.popup == nullptr) return;
  auto* popup = GTK_MENU(menu.popup);
  if (buttons != nullptr && gtk_widget_get_visible(buttons) && gtk_widget_get_realized(buttons)) {
    GdkRectangle rect{window_buttons::MENU_X, 0, window_buttons::MENU_WIDTH, window_buttons::BAR_HEIGHT - 6};
    gtk_menu_popup_at_rect(popup, gtk_widget_get_window(buttons), &rect, GDK_GRAVITY_SOUTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
  } else if (overlay != nullptr && gtk_widget_get_realized(overlay)) {
    gtk_menu_popup_at_widget(popup, overlay, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  } else {
    gtk_menu_popup_at_pointer(popup, trigger);
  }
}

void WindowState::perform(PredefinedItem item) {
  // Holds a strong reference first, so the state outlives an action such as closing that may drop
  // its last other owner.
  auto keep = shared_from_this();
  if (window == nullptr) return;
  // Editing commands go only to a focused web view; with focus anywhere else they do nothing.
  auto edit = [&](const char* command) {
    GtkWidget* focus = gtk_window_get_focus(window);
    if (focus != nullptr && WEBKIT_IS_WEB_VIEW(focus)) {
      webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(focus), command);
    }
  };
  switch (item) {
    case PredefinedItem::About:
      show_about(window, shared->info);
      break;
    case PredefinedItem::Hide:
    case PredefinedItem::Minimize:
      gtk_window_iconify(window);
      break;
    case PredefinedItem::Quit:
      if (shared->quit) shared->quit(0);
      break;
    case PredefinedItem::Undo:
      edit(WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case PredefinedItem::Redo:
      edit(WEBKIT_EDITING_COMMAND_REDO);
      break;
    case PredefinedItem::Cut:
      edit(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case PredefinedItem::Copy:
      edit(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case PredefinedItem::Paste:
      edit(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case PredefinedItem::SelectAll:
      edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case PredefinedItem::Fullscreen:
      // Fullscreen toggles from the window state bits recorded in `state`, while Maximize asks GTK
      // directly.
      if (state & GDK_WINDOW_STATE_FULLSCREEN) {
        gtk_window_unfullscreen(window);
      } else {
        gtk_window_fullscreen(window);
      }
      break;
    case PredefinedItem::Maximize:
      if (gtk_window_is_maximized(window)) {
        gtk_window_unmaximize(window);
      } else {
        gtk_window_maximize(window);
      }
      break;
    case PredefinedItem::CloseWindow:
      request_close();
      break;
    // These items have no action here and are ignored.
    case PredefinedItem::Services:
    case PredefinedItem::HideOthers:
    case PredefinedItem::ShowAll:
    case PredefinedItem::Separator:
      break;
  }
}

}  // namespace fw::gtk
