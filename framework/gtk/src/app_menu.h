// The application menu of one window: a popup (F10 and the menu button) and the window's
// accelerators, which work whether the popup is open or not.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "fw/menu.h"

namespace fw::gtk {

// What the items do for the window they belong to.
struct MenuActions {
  std::function<void(const std::string& id)> own;  // the application's own items
  std::function<void(PredefinedItem)> predefined;  // standard items
};

struct WindowMenu {
  GtkWidget* popup = nullptr;       // GtkMenu, attached to the window
  GtkAccelGroup* accels = nullptr;  // added to the window
};

// Builds the popup and the accelerators and installs both on `window`, replacing what an
// earlier call installed.
void install_window_menu(GtkWindow* window, WindowMenu& current, const Menu& menu,
                         const std::string& app_name, std::shared_ptr<MenuActions> actions);
void remove_window_menu(GtkWindow* window, WindowMenu& current);

}  // namespace fw::gtk
