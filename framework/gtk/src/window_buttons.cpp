/*
 * Draws and runs three coloured circles and a menu chevron in a small drawing area. Per-widget
 * state is attached to the widget as object data and found again by each signal handler. A primary
 * press on a circle marks it pressed, and the matching release over the same circle activates it;
 * the menu activates on the press. Presses outside any button go to the background callback.
 * Motion over the circle group shows their symbols.
 */
#include "window_buttons.h"

#include <cmath>
#include <optional>

#include "log.h"

namespace fw::gtk {
namespace window_buttons {

// Circle centres sit at FIRST_X + i·SPACING + 6, giving x = 19, 39 and 59 at y = 16, with a hit
// radius of 7. The menu hit is x in [68, 78) and |y − 16| ≤ 8. Circles are tested first.
bool hit(double x, double y, WindowButton& out) {
  const double cy = BAR_HEIGHT / 2.0;
  const double r = DIAMETER / 2.0 + 1.0;  // a pixel of slack around each circle
  for (int i = 0; i < 3; ++i) {
    double cx = FIRST_X + i * SPACING + DIAMETER / 2.0;
    if (std::hypot(x - cx, y - cy) <= r) {
      // The loop index maps to a button only because Close, Minimize and Zoom are the enum's first
      // three values, in that order.
      out = static_cast<WindowButton>(i);
      return true;
    }
  }
  if (x >= MENU_X && x < MENU_X + MENU_WIDTH && std::abs(y - cy) <= DIAMETER / 2.0 + 2.0) {
    out = WindowButton::Menu;
    return true;
  }
  return false;
}

}  // namespace window_buttons

namespace {

using namespace window_buttons;

// Per-widget state, owned by the widget through its object data. `enabled` covers only the three
// circles, indexed by button value; `pressed` is the circle awaiting release.
struct ButtonsState {
  WindowButtonsCallbacks callbacks;
  bool enabled[3] = {true, true, true};
  bool active = true;
  bool hovered = false;  // the pointer is over the three circles: show their symbols
  std::optional<WindowButton> pressed;
};

ButtonsState* state_of(GtkWidget* widget) {
  return static_cast<ButtonsState*>(g_object_get_data(G_OBJECT(widget), "fw-buttons"));
}

void circle(cairo_t* cr, double cx, double cy, double r, double red, double green, double blue) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_set_source_rgb(cr, red, green, blue);
  cairo_fill(cr);
}

void symbol(cairo_t* cr, WindowButton which, double cx, double cy) {
  cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
  cairo_set_line_width(cr, 1.1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  const double d = 2.6;
  switch (which) {
    case WindowButton::Close:
      cairo_move_to(cr, cx - d, cy - d);
      cairo_line_to(cr, cx + d, cy + d);
      cairo_move_to(cr, cx + d, cy - d);
      cairo_line_to(cr, cx - d, cy + d);
      break;
    case WindowButton::Minimize:
      cairo_move_to(cr, cx - d - 0.4, cy);
      cairo_line_to(cr, cx + d + 0.4, cy);
      break;
    case WindowButton::Zoom:
      cairo_move_to(cr, cx - d - 0.4, cy);
      cairo_line_to(cr, cx + d + 0.4, cy);
      cairo_move_to(cr, cx, cy - d - 0.4);
      cairo_line_to(cr, cx, cy + d + 0.4);
      break;
    case WindowButton::Menu:
      break;
  }
  cairo_stroke(cr);
}

gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer) {
  guarded("window buttons draw", [&] {
    ButtonsState* s = state_of(widget);
    if (s == nullptr) return;
    const double cy = BAR_HEIGHT / 2.0;
    const double r = DIAMETER / 2.0;
    // macOS colours; an inactive window shows grey circles until the pointer comes.
    constexpr double colours[3][3] = {{1.0, 0.373, 0.341}, {0.996, 0.737, 0.180}, {0.157, 0.784, 0.251}};
    for (int i = 0; i < 3; ++i) {
      double cx = FIRST_X + i * SPACING + r;
      // A pressed circle is drawn at 80% of its colour. A disabled circle stays grey and shows no
      // symbol, whether or not it is hovered or the window is active.
      double k = s->pressed && static_cast<int>(*s->pressed) == i ? 0.8 : 1.0;
      if (!s->enabled[i]) {
        circle(cr, cx, cy, r, 0.36, 0.36, 0.38);
        continue;
      }
      if (s->active || s->hovered) {
        circle(cr, cx, cy, r, colours[i][0] * k, colours[i][1] * k, colours[i][2] * k);
      } else {
        circle(cr, cx, cy, r, 0.36, 0.36, 0.38);
      }
      if (s->hovered) symbol(cr, static_cast<WindowButton>(i), cx, cy);
    }
    // The menu button: a small downward chevron.
    double mx = MENU_X + MENU_WIDTH / 2.0;
    cairo_set_source_rgba(cr, 1, 1, 1, s->pressed == WindowButton::Menu ? 0.95 : 0.6);
    cairo_set_line_width(cr, 1.4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, mx - 3.5, cy - 1.5);
    cairo_line_to(cr, mx, cy + 2.0);
    cairo_line_to(cr, mx + 3.5, cy - 1.5);
    cairo_stroke(cr);
  });
  return FALSE;
}

// Always returns TRUE, so no press on the widget reaches anything below it. Presses off the
// buttons of any type, double presses included, go to the background callback. Repeated presses on
// a button are ignored.
gboolean on_press(GtkWidget* widget, GdkEventButton* event, gpointer) {
  guarded("window buttons press", [&] {
    ButtonsState* s = state_of(widget);
    if (s == nullptr || event->button != GDK_BUTTON_PRIMARY) return;
    WindowButton which;
    if (!hit(event->x, event->y, which)) {
      if (s->callbacks.background_press) s->callbacks.background_press(*event);
      return;
    }
    if (event->type != GDK_BUTTON_PRESS) return;
    // The menu must be handled before the enabled check: `enabled` has only three entries, and the
    // menu never sets `pressed`.
    if (which == WindowButton::Menu) {
      // The menu opens on the press, like a menu bar's.
      if (s->callbacks.activated) s->callbacks.activated(which, *event);
      return;
    }
    if (!s->enabled[static_cast<int>(which)]) return;
    s->pressed = which;
    gtk_widget_queue_draw(widget);
  });
  return TRUE;
}

// Moving off before releasing cancels the press. The pressed mark is cleared and a redraw queued
// before the callback, since the callback may destroy this widget.
gboolean on_release(GtkWidget* widget, GdkEventButton* event, gpointer) {
  guarded("window buttons release", [&] {
    ButtonsState* s = state_of(widget);
    if (s == nullptr || event->button != GDK_BUTTON_PRIMARY || !s->pressed) return;
    WindowButton pressed = *s->pressed;
    s->pressed.reset();
    gtk_widget_queue_draw(widget);
    WindowButton which;
    if (hit(event->x, event->y, which) && which == pressed && s->callbacks.activated) {
      s->callbacks.activated(which, *event);  // may destroy the window: nothing after this
    }
  });
  return TRUE;
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer) {
  guarded("window buttons motion", [&] {
    ButtonsState* s = state_of(widget);
    if (s == nullptr) return;
    // The symbols show over the whole group, as on macOS.
    bool over = event->x >= FIRST_X - 2 && event->x < FIRST_X + 2 * SPACING + DIAMETER + 2 &&
                std::abs(event->y - BAR_HEIGHT / 2.0) <= DIAMETER / 2.0 + 2;
    if (over != s->hovered) {
      s->hovered = over;
      gtk_widget_queue_draw(widget);
    }
  });
  return FALSE;
}

gboolean on_leave(GtkWidget* widget, GdkEventCrossing*, gpointer) {
  guarded("window buttons leave", [&] {
    ButtonsState* s = state_of(widget);
    if (s != nullptr && s->hovered) {
      s->hovered = false;
      gtk_widget_queue_draw(widget);
    }
  });
  return FALSE;
}

}  // namespace

// The widget owns its state and deletes it when destroyed. Handlers get no user data and look the
// state up from the widget. The event mask is needed because a drawing area receives none of these
// events by default. Start alignment keeps the 78 × 32 area in the overlay's top-left corner.
GtkWidget* make_window_buttons(WindowButtonsCallbacks callbacks, WindowButtonsEnabled enabled) {
  GtkWidget* area = gtk_drawing_area_new();
  auto* s = new ButtonsState;
  s->callbacks = std::move(callbacks);
  s->enabled[0] = enabled.close;
  s->enabled[1] = enabled.minimize;
  s->enabled[2] = enabled.zoom;
  g_object_set_data_full(G_OBJECT(area), "fw-buttons", s,
                         [](gpointer p) { delete static_cast<ButtonsState*>(p); });
  gtk_widget_set_size_request(area, WIDTH, BAR_HEIGHT);
  gtk_widget_set_halign(area, GTK_ALIGN_START);
  gtk_widget_set_valign(area, GTK_ALIGN_START);
  gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                  GDK_LEAVE_NOTIFY_MASK);
  g_signal_connect(area, "draw", G_CALLBACK(on_draw), nullptr);
  g_signal_connect(area, "button-press-event", G_CALLBACK(on_press), nullptr);
  g_signal_connect(area, "button-release-event", G_CALLBACK(on_release), nullptr);
  g_signal_connect(area, "motion-notify-event", G_CALLBACK(on_motion), nullptr);
  g_signal_connect(area, "leave-notify-event", G_CALLBACK(on_leave), nullptr);
  gtk_widget_set_name(area, "fw-window-buttons");
  return area;
}

// Accepts a null widget, and redraws only when the value changes.
void set_window_buttons_active(GtkWidget* buttons, bool active) {
  ButtonsState* s = buttons != nullptr ? state_of(buttons) : nullptr;
  if (s == nullptr || s->active == active) return;
  s->active = active;
  gtk_widget_queue_draw(buttons);
}

}  // namespace fw::gtk
