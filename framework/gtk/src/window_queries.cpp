// What a page may read of a window beyond sizes and state, and page-built popup menus.
#include "gtk_window.h"
#include "log.h"
#include "monitors.h"
#include "status.h"

namespace fw::gtk {
namespace {

void destroy_widget_later(GtkMenuShell* shell, gpointer) {
  // "deactivate" comes before the chosen item's "activate": the menu goes once both ran.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer widget) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(widget));
        g_object_unref(widget);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(shell), nullptr);
}

}  // namespace

Result<PhysicalPosition> GtkNativeWindow::inner_position() {
  if (state_->window == nullptr) return fail("window destroyed");
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(state_->window));
  if (native == nullptr) return fail("the window is not shown");
  int x = 0, y = 0;
  gdk_window_get_origin(native, &x, &y);
  int cx = 0, cy = 0;
  if (state_->overlay != nullptr) {
    (void)gtk_widget_translate_coordinates(state_->overlay, GTK_WIDGET(state_->window), 0, 0, &cx, &cy);
  }
  return PhysicalPosition{(x + cx) * state_->scale, (y + cy) * state_->scale};
}

Result<WindowTraits> GtkNativeWindow::traits() {
  if (state_->window == nullptr) return fail("window destroyed");
  WindowTraits t = state_->traits;
  t.resizable = gtk_window_get_resizable(state_->window) != 0;
  t.closable = gtk_window_get_deletable(state_->window) != 0;
  t.decorated = gtk_window_get_decorated(state_->window) != 0;
  t.enabled = gtk_widget_get_sensitive(GTK_WIDGET(state_->window)) != 0;
  if ((state_->state & GDK_WINDOW_STATE_ABOVE) != 0) t.always_on_top = true;
  return t;
}

Result<Theme> GtkNativeWindow::theme() {
  if (state_->window == nullptr) return fail("window destroyed");
  return state_->dark_theme.value_or(false) ? Theme::Dark : Theme::Light;
}

Result<std::optional<MonitorInfo>> GtkNativeWindow::current_monitor() {
  if (state_->window == nullptr) return fail("window destroyed");
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(state_->window));
  GdkDisplay* display = gdk_display_get_default();
  if (native == nullptr || display == nullptr) return std::optional<MonitorInfo>{};
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, native);
  if (monitor == nullptr) return std::optional<MonitorInfo>{};
  return std::optional(monitor_info(monitor));
}

Status GtkNativeWindow::popup_menu(const Submenu& menu, const std::map<std::string, bool>& checks,
                                   std::function<void(const std::string& id)> activated) {
  if (state_->window == nullptr) return fail("window destroyed");
  auto actions = std::make_shared<MenuActions>();
  actions->own = std::move(activated);
  actions->predefined = [weak = std::weak_ptr(state_)](PredefinedItem item) {
    if (auto s = weak.lock()) s->perform(item);
  };
  GtkWidget* popup = build_popup_menu(menu.entries, checks, state_->shared->app_name(), std::move(actions));
  gtk_menu_attach_to_widget(GTK_MENU(popup), GTK_WIDGET(state_->window), nullptr);
  g_signal_connect(popup, "deactivate", G_CALLBACK(destroy_widget_later), nullptr);
  GdkEvent* trigger = gtk_get_current_event();
  gtk_menu_popup_at_pointer(GTK_MENU(popup), trigger);
  if (trigger != nullptr) gdk_event_free(trigger);
  return {};
}

}  // namespace fw::gtk
