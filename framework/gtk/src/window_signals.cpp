/*
 * Turns the window widget's GTK signals into updates of the shared WindowState and into window
 * events. connect_window_signals hands every handler the raw WindowState pointer; each handler
 * calls lock to get a shared_ptr back for the length of its call, so the state must already be
 * owned by a shared_ptr and is kept alive with the widget. Size, position, scale, focus and theme
 * events go out only when the value really changed. Window-state, allocation and press handlers
 * share the state fields that decide whether a press inside the content starts a resize.
 */
#include "window_signals.h"

#include "log.h"
#include "object_data.h"
#include "window_buttons.h"
#include "window_edges.h"
#include "window_theme.h"

namespace fw::gtk {
namespace {

// shared_from_this works only while some shared_ptr owns the state, which keep_with in
// connect_window_signals ensures for the widget's lifetime.
std::shared_ptr<WindowState> lock(gpointer data) {
  return static_cast<WindowState*>(data)->shared_from_this();
}

// The press in content coordinates (origin at the content's top-left corner).
std::optional<std::pair<double, double>> content_point(const WindowState& s, const GdkEventButton& e) {
  // The overlay must be realized, or it has no position inside the window to translate.
  if (s.window == nullptr || s.overlay == nullptr || !gtk_widget_get_realized(s.overlay)) return std::nullopt;
  gint x = 0, y = 0, ox = 0, oy = 0;
  if (!gtk_widget_translate_coordinates(s.overlay, GTK_WIDGET(s.window), 0, 0, &x, &y)) return std::nullopt;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(s.window)), &ox, &oy);
  // The overlay's origin in window coordinates plus the window's root origin gives the content's
  // root origin. Example: window at (100, 50), overlay at (0, 30) in it, press at root (110, 90)
  // gives (10, 10).
  return std::pair{e.x_root - (ox + x), e.y_root - (oy + y)};
}

// With a compositor GTK resizes from the invisible margin around the window; without
// one there is no margin, and the band inside the edges takes its place.
bool resizable_from_inside(const WindowState& s) {
  // In any of these states the window cannot be resized by dragging, so the band stays inert.
  constexpr int fixed = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED;
  // No buttons or a non-resizable window also disables the band.
  if (s.window == nullptr || s.buttons == nullptr || !gtk_window_get_resizable(s.window)) return false;
  if ((s.state & fixed) != 0) return false;
  return !gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(s.window)));
}

}  // namespace

bool on_content_press(WindowState& s, const GdkEventButton& e) {
  // Double and triple clicks are ignored entirely, and are not recorded as the last press either.
  if (e.type != GDK_BUTTON_PRESS) return false;
  // Every single press, of any button, is remembered before the filters below, so a later move can
  // use it.
  s.last_press = PointerPress{e.button, e.x_root, e.y_root, e.time};
  if (e.button != GDK_BUTTON_PRIMARY || !resizable_from_inside(s)) return false;
  auto point = content_point(s, e);
  if (!point) return false;
  // The edge is judged against the content's allocated width and height, stored by
  // on_content_allocate.
  auto edge = resize_edge_at(point->first, point->second, s.width, s.height);
  if (!edge) return false;
  gtk_window_begin_resize_drag(s.window, *edge, static_cast<gint>(e.button), static_cast<gint>(e.x_root),
                               static_cast<gint>(e.y_root), e.time);
  // true tells on_window_press to stop the event, so the content never sees a press that began a
  // resize.
  return true;
}

namespace {

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  guarded("delete-event", [&] { lock(data)->request_close(); });
  // TRUE stops GTK's default handler, which would destroy the window at once.
  return TRUE;  // request_close destroys the window itself when nobody prevented it
}

void on_destroy(GtkWidget*, gpointer data) {
  guarded("window destroy", [&] {
    auto s = lock(data);
    GtkSettings* settings = gtk_settings_get_default();
    // The settings object outlives the window, and its handlers carry the raw state pointer, so
    // they are disconnected here. Zeroed ids make a second pass a no-op.
    for (gulong& id : s->theme_handlers) {
      if (id != 0 && settings != nullptr) g_signal_handler_disconnect(settings, id);
      id = 0;
    }
    if (s->menu.accels != nullptr) {
      g_object_unref(s->menu.accels);
      s->menu.accels = nullptr;
    }
    s->menu.popup = nullptr;  // attached to the window: goes with it
    // The widget pointers are cleared before Destroyed, so listeners and later idle callbacks see
    // the window as gone.
    s->window = nullptr;
    s->overlay = nullptr;
    s->layout = nullptr;
    s->buttons = nullptr;
    s->emit(window_event::Destroyed{});
    s->hooks = NativeWindowHooks{};
  });
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  guarded("configure-event", [&] {
    auto s = lock(data);
    gint x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    std::pair<int, int> now{x, y};
    // Configure events also come for size-only changes; an unchanged position emits nothing.
    if (s->position == now) return;
    bool first = !s->position.has_value();
    s->position = now;
    // The first position is only recorded, not reported as a move. Later ones are scaled to
    // physical pixels: (10, 20) at scale 2 gives (20, 40).
    if (!first) s->emit(window_event::Moved{PhysicalPosition{x * s->scale, y * s->scale}});
  });
  return FALSE;
}

// Resized goes out after the allocation, not inside it: listeners lay their web views out
// again, and size requests made during an allocation are lost.
gboolean emit_resized(gpointer data) {
  guarded("resized", [&] {
    // A copy of the heap shared_ptr keeps the state alive inside this call; the destroy notify
    // deletes the heap one.
    auto s = *static_cast<std::shared_ptr<WindowState>*>(data);
    // Cleared first, so an allocation during the emit can schedule a new report.
    s->resize_pending = false;
    if (s->window == nullptr) return;
    // Sizes that changed and changed back before this ran emit nothing.
    if (s->reported_width == s->width && s->reported_height == s->height) return;
    s->reported_width = s->width;
    s->reported_height = s->height;
    s->emit(window_event::Resized{s->inner_size()});
  });
  return G_SOURCE_REMOVE;
}

void on_content_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  guarded("size-allocate", [&] {
    auto s = lock(data);
    s->allocated = true;
    s->width = allocation->width;
    s->height = allocation->height;
    if (s->window != nullptr) {
      // The outer window size at this allocation is stored alongside the content size.
      gtk_window_get_size(s->window, &s->window_size_at_allocation.first,
                          &s->window_size_at_allocation.second);
    }
    // resize_pending coalesces many allocations into one idle callback; an allocation matching the
    // last report schedules none.
    if (s->resize_pending || (s->width == s->reported_width && s->height == s->reported_height)) return;
    s->resize_pending = true;
    // Before the next redraw; the window's data keeps the state alive until it runs.
    g_idle_add_full(GDK_PRIORITY_REDRAW - 1, &emit_resized, new std::shared_ptr<WindowState>(s),
                    [](gpointer p) { delete static_cast<std::shared_ptr<WindowState>*>(p); });
  });
}

void on_scale(GtkWidget* widget, GParamSpec*, gpointer data) {
  guarded("notify::scale-factor", [&] {
    auto s = lock(data);
    int scale = gtk_widget_get_scale_factor(widget);
    // Values below 1 are treated as bogus and ignored, as are repeats.
    if (scale == s->scale || scale < 1) return;
    s->scale = scale;
    s->emit(window_event::ScaleFactorChanged{static_cast<double>(scale), s->inner_size()});
  });
}

void on_active(GtkWidget* widget, GParamSpec*, gpointer data) {
  guarded("notify::is-active", [&] {
    auto s = lock(data);
    bool active = gtk_window_is_active(GTK_WINDOW(widget));
    if (active == s->focused) return;
    s->focused = active;
    // The title bar buttons follow the active state.
    set_window_buttons_active(s->buttons, active);
    s->emit(window_event::Focused{active});
  });
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  guarded("window-state-event", [&] {
    auto s = lock(data);
    // The full bitmask is kept; resizable_from_inside reads it.
    s->state = event->new_window_state;
    if (s->buttons != nullptr) {
      // The buttons leave with the title bar in full screen, as on macOS.
      gtk_widget_set_visible(s->buttons, (s->state & GDK_WINDOW_STATE_FULLSCREEN) == 0);
    }
  });
  return FALSE;
}

gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  return guarded_value("key-press-event", FALSE, [&]() -> gboolean {
    auto s = lock(data);
    GdkModifierType mods =
        static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
    if (event->keyval == GDK_KEY_F10 && mods == 0 && s->menu.popup != nullptr) {
      // TRUE consumes the key; any other key returns FALSE and propagates.
      s->popup_menu(reinterpret_cast<GdkEvent*>(event));
      return TRUE;
    }
    return FALSE;
  });
}

gboolean on_window_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  return guarded_value("button-press-event", FALSE,
                       [&]() -> gboolean { return on_content_press(*lock(data), *event) ? TRUE : FALSE; });
}

// Both theme settings share this handler; the dark flag is computed again and reported only when
// it flips.
void on_theme(GObject*, GParamSpec*, gpointer data) {
  guarded("theme change", [&] {
    auto s = lock(data);
    bool dark = current_theme_dark();
    if (s->dark_theme == dark) return;
    s->dark_theme = dark;
    s->emit(window_event::ThemeChanged{dark ? Theme::Dark : Theme::Light});
  });
}

}  // namespace

void connect_window_signals(const std::shared_ptr<WindowState>& s, GtkWidget* widget) {
  WindowState* raw = s.get();
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), raw);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), raw);
  g_signal_connect(widget, "configure-event", G_CALLBACK(on_configure), raw);
  g_signal_connect(widget, "notify::scale-factor", G_CALLBACK(on_scale), raw);
  g_signal_connect(widget, "notify::is-active", G_CALLBACK(on_active), raw);
  g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), raw);
  g_signal_connect(widget, "key-press-event", G_CALLBACK(on_key_press), raw);
  g_signal_connect(widget, "button-press-event", G_CALLBACK(on_window_press), raw);
  // The size that matters is the overlay's content area, not the window's, so s->overlay must
  // already be set.
  g_signal_connect(s->overlay, "size-allocate", G_CALLBACK(on_content_allocate), raw);
  // The handlers' state lives as long as the widget, whoever lets go first.
  keep_with(widget, "fw-window-state", s);
  if (GtkSettings* settings = gtk_settings_get_default()) {
    // Seeded now, so the first notification compares against the theme at connect time.
    s->dark_theme = current_theme_dark();
    s->theme_handlers[0] =
        g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme), raw);
    s->theme_handlers[1] = g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme), raw);
  }
}

}  // namespace fw::gtk
