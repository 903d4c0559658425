// What a page may read of a window beyond sizes and state, and page-built popup menus.
#include <memory>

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

// The event a popup is opened for: the current one, or else one standing for the page's
// request, at the point and with no button held, so that GTK has a time and a device.
GdkEvent* popup_trigger(GdkWindow* window, GdkDevice* pointer, const GdkRectangle& at) {
  if (GdkEvent* current = gtk_get_current_event()) return current;
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  event->button.window = GDK_WINDOW(g_object_ref(window));
  event->button.send_event = TRUE;
  event->button.time = GDK_CURRENT_TIME;
  event->button.x = at.x;
  event->button.y = at.y;
  event->button.button = 0;
  if (pointer != nullptr) gdk_event_set_device(event, pointer);
  return event;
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
                                   std::function<void(const std::string& id)> activated,
                                   std::optional<PhysicalPosition> at) {
  if (state_->window == nullptr) return fail("window destroyed");
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(state_->window));
  if (native == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(state_->window)))
    return fail("the window is not shown");
  auto actions = std::make_shared<MenuActions>();
  actions->own = std::move(activated);
  actions->predefined = [weak = std::weak_ptr(state_)](PredefinedItem item) {
    if (auto s = weak.lock()) s->perform(item);
  };
  GtkWidget* popup = build_popup_menu(menu.entries, checks, state_->shared->app_name(), std::move(actions));
  gtk_menu_attach_to_widget(GTK_MENU(popup), GTK_WIDGET(state_->window), nullptr);
  g_signal_connect(popup, "deactivate", G_CALLBACK(destroy_widget_later), nullptr);
  // A page's call comes with no input event of its own: the menu is placed on the window at
  // a point, and GTK takes the seat's pointer for its grab.
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(native)));
  GdkRectangle rect{0, 0, 1, 1};
  if (at) {
    int ox = 0, oy = 0;
    if (state_->overlay != nullptr)
      (void)gtk_widget_translate_coordinates(state_->overlay, GTK_WIDGET(state_->window), 0, 0, &ox, &oy);
    const int scale = state_->scale > 0 ? state_->scale : 1;
    rect.x = ox + at->x / scale;
    rect.y = oy + at->y / scale;
  } else if (pointer != nullptr) {
    (void)gdk_window_get_device_position(native, pointer, &rect.x, &rect.y, nullptr);
  }
  const std::unique_ptr<GdkEvent, decltype(&gdk_event_free)> trigger(popup_trigger(native, pointer, rect),
                                                                     &gdk_event_free);
  gtk_menu_popup_at_rect(GTK_MENU(popup), native, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         trigger.get());
  return {};
}

}  // namespace fw::gtk
