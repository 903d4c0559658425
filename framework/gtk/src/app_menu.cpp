/*
 * Turns a Menu, or a list of entries, into GTK menu widgets and accelerators. Builder::fill walks
 * the entries, making plain, check or separator items and recursing into submenus. Each item
 * signal and each accelerator closure gets its own heap ItemAction, which free_action deletes when
 * GTK releases it. install_window_menu first tears down what the WindowMenu held, then builds a
 * popup attached to the window and an accel group added to it. build_popup_menu builds a menu with
 * check states and no accelerators.
 */
#include "app_menu.h"

#include <optional>
#include <utility>
#include <variant>

#include "log.h"
#include "menu_model.h"

namespace fw::gtk {
namespace {

// What one item or accelerator does; owned by its signal or closure.
struct ItemAction {
  std::shared_ptr<MenuActions> actions;
  std::variant<std::string, PredefinedItem> what;

  // Own items go to actions->own with their id, and standard items to actions->predefined; an
  // empty function makes activation a no-op.
  void run() const {
    if (const auto* id = std::get_if<std::string>(&what)) {
      if (actions->own) actions->own(*id);
    } else if (actions->predefined) {
      actions->predefined(std::get<PredefinedItem>(what));
    }
  }
};

void free_action(gpointer data, GClosure*) {
  delete static_cast<ItemAction*>(data);
}

void on_item_activate(GtkMenuItem*, gpointer data) {
  guarded("menu item", [&] { static_cast<ItemAction*>(data)->run(); });
}

// Returning TRUE reports the key as handled to GTK.
gboolean on_accel(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  guarded("accelerator", [&] { static_cast<ItemAction*>(data)->run(); });
  return TRUE;
}

struct Builder {
  GtkAccelGroup* accels;  // nullptr: no accelerators (a popup)
  std::shared_ptr<MenuActions> actions;
  // A reference, so the Builder must not outlive the string; both callers use it only within the
  // call.
  const std::string& app_name;
  const std::map<std::string, bool>* checks = nullptr;

  void connect_keys(const std::vector<KeyBinding>& keys, const ItemAction& action) {
    for (const auto& k : keys) {
      // Each key gets its own copy of the action, because each closure frees its own data through
      // free_action.
      GClosure* closure = g_cclosure_new(G_CALLBACK(on_accel), new ItemAction(action), &free_action);
      gtk_accel_group_connect(accels, k.key, k.mods, GTK_ACCEL_VISIBLE, closure);
    }
  }

  // A check item is made only when checked has a value. Only the first key is shown on the label,
  // though connect_keys connects all of them.
  GtkWidget* item(const std::string& label, const std::vector<KeyBinding>& shown, bool enabled,
                  const ItemAction& action, std::optional<bool> checked = std::nullopt) {
    GtkWidget* widget = checked ? gtk_check_menu_item_new_with_label(label.c_str())
                                : gtk_menu_item_new_with_label(label.c_str());
    if (checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *checked ? TRUE : FALSE);
    if (!shown.empty()) {
      if (auto* accel_label = GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget)))) {
        gtk_accel_label_set_accel(accel_label, shown.front().key, shown.front().mods);
      }
    }
    gtk_widget_set_sensitive(widget, enabled ? TRUE : FALSE);
    // The signal owns this copy of the action; free_action deletes it when the handler is
    // disconnected or the widget destroyed.
    g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate), new ItemAction(action),
                          &free_action, G_CONNECT_DEFAULT);
    return widget;
  }

  void fill(GtkMenuShell* shell, const std::vector<MenuEntry>& entries) {
    for (const auto& entry : platform_entries(entries)) {
      GtkWidget* widget = nullptr;
      if (const auto* own = std::get_if<MenuItem>(&entry)) {
        ItemAction action{actions, own->id};
        // An accelerator string that yields no keys is logged and left out, so the item still
        // appears but without a shortcut.
        auto keys = own->accelerator.empty() ? std::vector<KeyBinding>{} : accelerator_keys(own->accelerator);
        if (!own->accelerator.empty() && keys.empty()) log_warn("unusable accelerator", own->accelerator);
        std::optional<bool> checked;
        // checks is set only by build_popup_menu; items not named in it stay plain items.
        if (checks != nullptr) {
          if (auto c = checks->find(own->id); c != checks->end()) checked = c->second;
        }
        widget = item(own->label, keys, own->enabled, action, checked);
        // Disabled items get no accelerator, and popups (accels null) get none at all.
        if (own->enabled && accels != nullptr) connect_keys(keys, action);
      } else if (const auto* pre = std::get_if<PredefinedItem>(&entry)) {
        if (*pre == PredefinedItem::Separator) {
          widget = gtk_separator_menu_item_new();
        } else {
          ItemAction action{actions, *pre};
          auto keys = predefined_keys(*pre);
          // Standard items are always enabled.
          widget = item(predefined_label(*pre, app_name), keys, true, action);
          // Editing keys go to the web view, which performs them itself (and lets the
          // page see them first).
          if (!predefined_keys_are_native(*pre) && accels != nullptr) connect_keys(keys, action);
        }
      } else if (const auto* sub = std::get_if<Submenu>(&entry)) {
        widget = gtk_menu_item_new_with_label(sub->title.c_str());
        GtkWidget* child = gtk_menu_new();
        // Recursion uses the same Builder, so nested items share its actions, accelerator group
        // and checks.
        fill(GTK_MENU_SHELL(child), sub->entries);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), child);
      }
      if (widget != nullptr) gtk_menu_shell_append(shell, widget);
    }
  }
};

}  // namespace

void remove_window_menu(GtkWindow* window, WindowMenu& current) {
  // Each pointer is reset after release, so a second call, or a call on an empty WindowMenu, does
  // nothing.
  if (current.accels != nullptr) {
    gtk_window_remove_accel_group(window, current.accels);
    g_object_unref(current.accels);
    current.accels = nullptr;
  }
  if (current.popup != nullptr) {
    gtk_widget_destroy(current.popup);
    current.popup = nullptr;
  }
}

void install_window_menu(GtkWindow* window, WindowMenu& current, const Menu& menu,
                         const std::string& app_name, std::shared_ptr<MenuActions> actions) {
  // Removing first takes the old accel group off the window; otherwise it would stay there
  // alongside the new one.
  remove_window_menu(window, current);
  GtkAccelGroup* accels = gtk_accel_group_new();
  GtkWidget* popup = gtk_menu_new();
  Builder builder{accels, std::move(actions), app_name};
  std::vector<MenuEntry> top;
  top.reserve(menu.submenus.size());
  // Each top-level submenu is copied into a MenuEntry, so fill treats the top level like any
  // nested list.
  for (const auto& sub : menu.submenus) top.emplace_back(sub);
  builder.fill(GTK_MENU_SHELL(popup), top);
  gtk_widget_show_all(popup);
  gtk_menu_attach_to_widget(GTK_MENU(popup), GTK_WIDGET(window), nullptr);
  gtk_window_add_accel_group(window, accels);
  current.popup = popup;
  current.accels = accels;
}

GtkWidget* build_popup_menu(const std::vector<MenuEntry>& entries, const std::map<std::string, bool>& checks,
                            const std::string& app_name, std::shared_ptr<MenuActions> actions) {
  GtkWidget* popup = gtk_menu_new();
  Builder builder{nullptr, std::move(actions), app_name, &checks};
  builder.fill(GTK_MENU_SHELL(popup), entries);
  gtk_widget_show_all(popup);
  return popup;
}

}  // namespace fw::gtk
