// The application menu of one window: a popup (F10 and the menu button) and the window's
// accelerators, which work whether the popup is open or not.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// A floating GtkMenu of `entries` (no accelerators), for a popup that a page asked for.
// Items named in `checks` get a check mark, set or not.
GtkWidget* build_popup_menu(const std::vector<MenuEntry>& entries, const std::map<std::string, bool>& checks,
                            const std::string& app_name, std::shared_ptr<MenuActions> actions);

}  // namespace fw::gtk
