/*
 * Implements native windows on GTK. create_gtk_window builds a toplevel whose overlay holds a
 * GtkLayout where web views are placed, and can add an empty custom title bar with the framework's
 * own buttons. It applies the entry's options, connects the window signals, realizes the widget to
 * read its scale factor, and registers the WindowState in the backend's shared window list.
 * GtkNativeWindow forwards each call to the GtkWindow after alive() confirms that state->window is
 * still set. It converts between physical pixels and GTK's logical units with the integer scale.
 * emit and request_close hold a shared_ptr to the state, so a listener that drops the window
 * cannot free it mid-call.
 */
#include "gtk_window.h"

#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <cmath>
#include <cstring>
#include <utility>

#include "gtk_webview.h"
#include "log.h"
#include "object_data.h"
#include "status.h"
#include "window_button_bar.h"
#include "window_buttons.h"
#include "window_hints.h"
#include "window_signals.h"
#include "window_theme.h"

namespace fw::gtk {

// --- state

void WindowState::emit(const WindowEvent& event) {
  // A listener may release the last owner of this state; keeping a reference holds it alive until
  // the hook returns.
  auto keep = shared_from_this();
  auto hook = hooks.event;  // a listener may replace the hooks while it runs
  if (hook) hook(event);
}

void WindowState::request_close() {
  auto keep = shared_from_this();
  if (window == nullptr) return;
  CloseRequest request;
  // A listener may prevent the close, or destroy the window itself, so the window is checked again
  // before destroying it.
  emit(window_event::CloseRequested{&request});
  if (!request.prevented() && window != nullptr) gtk_widget_destroy(GTK_WIDGET(window));
}

// Before the first allocation, the window's own size is used. Once mapped, the allocated content
// size is shifted by how much the window has grown since that allocation: content 800x600
// allocated at window 800x640, with the window now 900x640, gives 900x600. An unmapped window that
// has been allocated reports the stored size.
PhysicalSize WindowState::inner_size() const {
  int w = width, h = height;
  if (!allocated && window != nullptr) {
    gtk_window_get_size(window, &w, &h);
  } else if (window != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window))) {
    int now_w = 0, now_h = 0;
    gtk_window_get_size(window, &now_w, &now_h);
    w += now_w - window_size_at_allocation.first;
    h += now_h - window_size_at_allocation.second;
  }
  return PhysicalSize{to_physical(w, scale), to_physical(h, scale)};
}

// --- native window

GtkNativeWindow::~GtkNativeWindow() {
  // The core has let go: no event may reach it any more.
  state_->hooks = NativeWindowHooks{};
  // Hooks were cleared first, so the destroy signals raised here reach no listener.
  if (state_->window != nullptr) gtk_widget_destroy(GTK_WIDGET(state_->window));
}

Status GtkNativeWindow::alive() const {
  if (state_->window == nullptr) return fail("window destroyed");
  return {};
}

Result<double> GtkNativeWindow::scale_factor() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  return static_cast<double>(state_->scale);
}

Result<PhysicalSize> GtkNativeWindow::inner_size() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  return state_->inner_size();
}

Result<PhysicalPosition> GtkNativeWindow::outer_position() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  gint x = 0, y = 0;
  gtk_window_get_position(state_->window, &x, &y);
  // GTK reports logical units: x 100 at scale 2 is reported as 200.
  return PhysicalPosition{x * state_->scale, y * state_->scale};
}

Result<PhysicalSize> GtkNativeWindow::outer_size() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  gint w = 0, h = 0;
  gtk_window_get_size(state_->window, &w, &h);
  return PhysicalSize{to_physical(w, state_->scale), to_physical(h, state_->scale)};
}

Result<bool> GtkNativeWindow::is_maximized() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  // These flags read the stored window state bits rather than querying GDK.
  return (state_->state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
}

Result<bool> GtkNativeWindow::is_minimized() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  return (state_->state & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> GtkNativeWindow::is_fullscreen() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  return (state_->state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Result<bool> GtkNativeWindow::is_visible() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  return gtk_widget_get_visible(GTK_WIDGET(state_->window)) != 0;
}

Result<bool> GtkNativeWindow::is_focused() {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  return gtk_window_is_active(state_->window) != 0;
}

std::string GtkNativeWindow::title() {
  if (state_->window == nullptr) return {};
  const char* title = gtk_window_get_title(state_->window);
  return title != nullptr ? title : "";
}

Status GtkNativeWindow::set_title(const std::string& title) {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_set_title(state_->window, title.c_str());
  return {};
}

Status GtkNativeWindow::minimize() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_iconify(state_->window);
  return {};
}

Status GtkNativeWindow::unminimize() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_deiconify(state_->window);
  return {};
}

Status GtkNativeWindow::maximize() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_maximize(state_->window);
  return {};
}

Status GtkNativeWindow::unmaximize() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_unmaximize(state_->window);
  return {};
}

Status GtkNativeWindow::show() {
  if (auto ok = alive(); !ok) return ok;
  gtk_widget_show(GTK_WIDGET(state_->window));
  return {};
}

Status GtkNativeWindow::hide() {
  if (auto ok = alive(); !ok) return ok;
  gtk_widget_hide(GTK_WIDGET(state_->window));
  return {};
}

Status GtkNativeWindow::set_focus() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_present_with_time(state_->window, gtk_get_current_event_time());
  return {};
}

Status GtkNativeWindow::present(const std::string& activation_token) {
  if (auto ok = alive(); !ok) return ok;
  // Without a token, this is ordinary focus using the current event's time.
  if (activation_token.empty()) return set_focus();
    // A posted task has no event time of its own, and window managers that prevent focus
    // stealing ignore a request without one. The token of the launch that asked says that
    // the user did ask: on X11 it names the startup sequence and carries the time of the
    // user's action; on Wayland it is an xdg-activation token.
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(state_->window));
  // On a Wayland display the token is also handed to the display, so the present request can use
  // it.
  if (GDK_IS_WAYLAND_DISPLAY(display))
    gdk_wayland_display_set_startup_notification_id(display, activation_token.c_str());
#endif
  gtk_window_set_startup_id(state_->window, activation_token.c_str());
  gtk_window_present_with_time(state_->window, GDK_CURRENT_TIME);
  return {};
}

Status GtkNativeWindow::set_fullscreen(bool fullscreen) {
  if (auto ok = alive(); !ok) return ok;
  if (fullscreen) {
    gtk_window_fullscreen(state_->window);
  } else {
    gtk_window_unfullscreen(state_->window);
  }
  return {};
}

Status GtkNativeWindow::set_position(PhysicalPosition position) {
  if (auto ok = alive(); !ok) return ok;
  // Physical pixels become logical units: 300 at scale 2 moves the window to 150.
  gtk_window_move(state_->window, position.x / state_->scale, position.y / state_->scale);
  return {};
}

Status GtkNativeWindow::set_size(PhysicalSize size) {
  if (auto ok = alive(); !ok) return ok;
  // Zero is rejected, but the integer division may still reach zero; the result is then raised to
  // 1. For example, width 1 at scale 2 becomes 0 and then 1, and width 3 at scale 2 becomes 1.
  if (size.width == 0 || size.height == 0) return fail("window size must not be zero");
  auto scale = static_cast<std::uint32_t>(state_->scale);
  gtk_window_resize(state_->window, static_cast<gint>(std::max<std::uint32_t>(1, size.width / scale)),
                    static_cast<gint>(std::max<std::uint32_t>(1, size.height / scale)));
  return {};
}

Status GtkNativeWindow::request_close() {
  if (auto ok = alive(); !ok) return ok;
  state_->request_close();
  return {};
}

Status GtkNativeWindow::destroy() {
  if (auto ok = alive(); !ok) return ok;
  gtk_widget_destroy(GTK_WIDGET(state_->window));
  return {};
}

Status GtkNativeWindow::start_dragging() {
  if (auto ok = alive(); !ok) return ok;
  const auto& press = state_->last_press;
  // Dragging needs a recorded press; the position, button and time are all taken from it.
  if (!press) return fail("no pointer press to move the window with");
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(state_->window));
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (gdk_window == nullptr || pointer == nullptr) return fail("window not shown");
  GdkModifierType mask = static_cast<GdkModifierType>(0);
  gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &mask);
  // The message from the page comes after the press; a button already released means
  // the click is over and there is nothing to move.
  guint held = press->button == GDK_BUTTON_PRIMARY ? GDK_BUTTON1_MASK : GDK_BUTTON3_MASK;
  // A released button returns success without starting a move.
  if ((mask & held) == 0) return {};
  gtk_window_begin_move_drag(state_->window, static_cast<gint>(press->button),
                             static_cast<gint>(press->x_root), static_cast<gint>(press->y_root), press->time);
  return {};
}

Result<std::unique_ptr<NativeWebView>> GtkNativeWindow::add_child(NativeWebViewSpec spec, Bounds bounds) {
  if (auto ok = alive(); !ok) return std::unexpected(ok.error());
  // Weak, so a web view's press handler does not keep the window state alive. After the state is
  // gone, presses are reported as not handled.
  std::weak_ptr<WindowState> weak = state_;
  auto on_press = [weak](const GdkEventButton& event) {
    auto s = weak.lock();
    return s && on_content_press(*s, event);
  };
  // Every window's views use the one web context from the shared engine, and are placed in this
  // window's layout.
  auto view = create_webview(state_->shared->web_engine().context(), state_->layout, std::move(spec), bounds,
                             std::move(on_press));
  if (!view) return std::unexpected(view.error());
  // The window buttons stay above every web view.
  return std::unique_ptr<NativeWebView>(std::move(*view));
}

Result<std::unique_ptr<GtkNativeWindow>> create_gtk_window(const WindowEntry& entry, const Image& icon,
                                                           NativeWindowHooks hooks,
                                                           std::shared_ptr<BackendShared> shared) {
  // Fails before any state or widget is created.
  if (gdk_display_get_default() == nullptr) return fail("no display");
  install_css_once();
  auto s = std::make_shared<WindowState>();
  s->hooks = std::move(hooks);
  s->shared = std::move(shared);

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* window = GTK_WINDOW(widget);
  s->window = window;
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), "fw-window");
  gtk_window_set_title(window, entry.title.c_str());

  // A custom title bar is used only for decorated windows whose style is not Visible.
  bool own_title_bar = entry.decorations && entry.title_bar_style != TitleBarStyle::Visible;
  if (!entry.decorations) {
    gtk_window_set_decorated(window, FALSE);
  } else if (own_title_bar) {
    // An empty title bar: the window keeps its decorations (frame, resizing, shadows
    // where there is a compositor) and the content reaches the top edge.
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_name(bar, "fw-titlebar");
    // Keeps gtk_widget_show_all from showing the empty bar's children later; the bar itself still
    // serves as the window's title bar.
    gtk_widget_set_no_show_all(bar, TRUE);
    gtk_window_set_titlebar(window, bar);
  }

  s->overlay = gtk_overlay_new();
  gtk_widget_set_name(s->overlay, "fw-content");
  GtkWidget* layout = gtk_layout_new(nullptr, nullptr);
  gtk_widget_set_name(layout, "fw-content");
  // Lets the layout receive button presses on content that no web view covers.
  gtk_widget_add_events(layout, GDK_BUTTON_PRESS_MASK);
  s->layout = GTK_LAYOUT(layout);
  gtk_container_add(GTK_CONTAINER(s->overlay), layout);
  gtk_container_add(GTK_CONTAINER(window), s->overlay);
  if (own_title_bar) build_buttons(*s, entry);

  apply_size(window, s->overlay, entry);
  // Width and height are stored in logical units, both as the current and as the reported size.
  s->width = s->reported_width = logical(entry.width);
  s->height = s->reported_height = logical(entry.height);
  // A position is used only when both x and y are given. Otherwise centring applies if asked for,
  // else the window manager decides.
  if (entry.x && entry.y) {
    gtk_window_move(window, logical(*entry.x), logical(*entry.y));
  } else if (entry.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  s->traits = WindowTraits{entry.always_on_top, entry.closable,    entry.decorations, true,
                           entry.maximizable,   entry.minimizable, entry.resizable};
  if (!entry.closable) gtk_window_set_deletable(window, FALSE);
  if (entry.always_on_top) gtk_window_set_keep_above(window, TRUE);
  if (entry.skip_taskbar) gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_focus_on_map(window, entry.focus ? TRUE : FALSE);
  if (GdkPixbuf* pixbuf = pixbuf_of(icon)) {
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }
  if (entry.maximized) gtk_window_maximize(window);
  if (entry.fullscreen) gtk_window_fullscreen(window);

  connect_window_signals(s, widget);

  // Realized before restrict_window_functions and before the scale is read, since both need the
  // GdkWindow. The scale is raised to at least 1 so that later divisions are defined.
  gtk_widget_realize(widget);
  restrict_window_functions(widget, entry);
  s->scale = std::max(1, gtk_widget_get_scale_factor(widget));
  // Registered before install_menu, so set_menu can reach this window later through the shared
  // list.
  s->shared->windows.push_back(s);
  s->install_menu();
  // A window that is not visible stays hidden until show() is called.
  if (entry.visible) gtk_widget_show_all(widget);
  return std::make_unique<GtkNativeWindow>(std::move(s));
}

}  // namespace fw::gtk
